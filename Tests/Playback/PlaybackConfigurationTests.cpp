/*
 * Fixes the defaults and small pure rules the playback controller is set up with: the
 * configuration of a profile and its timings, the parser for fault settings, the random generator,
 * and the narrowing of the engine section to the allowed sources. These are value functions, so
 * the tests compare inputs with results and need no player or scheduler. Other behaviour leans on
 * the exact values: the debounce and suspension times and the first seeded draw are relied on by
 * the controller tests as well.
 */
#include <gtest/gtest.h>

#include "Playback/PlaybackConfiguration.hpp"
#include "Playback/PlaybackController.hpp"
#include "Playback/PlaybackRandom.hpp"

namespace {

using namespace playback;
using catalog::SourceKind;

TEST(PlaybackConfiguration, DefaultsOfTheProfile)
{
    const PlaybackConfiguration configuration(core::Paths::profile("/tmp/profile"));
    EXPECT_EQ(configuration.engineMode, EngineMode::automatic);
    EXPECT_TRUE(configuration.prefetchEnabled);
    EXPECT_FALSE(configuration.allowedSources);
    EXPECT_TRUE(configuration.writeDebugState);
    EXPECT_TRUE(configuration.persistState);
    EXPECT_FALSE(configuration.assertOnGuardFailure);
    EXPECT_EQ(configuration.volume, 100);
    EXPECT_EQ(configuration.maxDeferralsInARow, 8);
    EXPECT_FALSE(configuration.randomSeed);
    EXPECT_EQ(configuration.faults, PlaybackFaults::none());
    EXPECT_TRUE(configuration.engineUpdates);
    EXPECT_TRUE(configuration.radioRedirectCheck);
    const PlaybackTimings& t = configuration.timings;
    // The timings are copied in a fixed order and compared by position with the list below, so a
    // new timing has to be inserted at the same place in both. The two integer limits are cast to
    // double to fit the same vector.
    const std::vector<double> got = {t.resolveTimeout,
                                     t.firstAudioTimeout,
                                     t.prefetchDelay,
                                     t.persistDebounce,
                                     t.liveReloadAfter,
                                     t.suspendOutputAfter,
                                     t.debugStateDebounce,
                                     t.debugStateProgressInterval,
                                     t.positionRefresh,
                                     t.flashDuration,
                                     t.offlineDebounce,
                                     t.offlineDebouncePlaying,
                                     t.refreshBeforeExpiry,
                                     t.refreshRetry,
                                     static_cast<double>(t.refreshAttempts),
                                     t.recoveryMinimumPlay,
                                     static_cast<double>(t.recoveryLimit),
                                     t.recoveryWindow,
                                     t.stalledReloadTimeout,
                                     t.prematureEndMargin,
                                     t.launchUpdateDelay,
                                     t.dailyUpdateInterval};
    const std::vector<double> want = {15, 20,  10, 2, 30, 30, 0.25, 5,  1,  2,  2,
                                      10, 600, 60, 3, 5,  3,  600,  10, 30, 30, 86400};
    EXPECT_EQ(got, want);
}

// One floating-point and one integer field are changed in turn, starting again from the defaults
// in between, so that the second inequality comes from the limit of 4 alone.
TEST(PlaybackConfiguration, TimingsCompareEveryField)
{
    EXPECT_EQ(PlaybackTimings(), PlaybackTimings());
    PlaybackTimings changed;
    changed.dailyUpdateInterval = 1;
    EXPECT_NE(changed, PlaybackTimings());
    changed = PlaybackTimings();
    changed.recoveryLimit = 4;
    EXPECT_NE(changed, PlaybackTimings());
}

// Mode names match by exact spelling and case. Anything else, the empty text included, gives no
// value and not a default mode.
TEST(PlaybackConfiguration, EngineModeRawValuesAreExact)
{
    EXPECT_EQ(engineModeFromString("automatic"), EngineMode::automatic);
    EXPECT_EQ(engineModeFromString("install"), EngineMode::install);
    EXPECT_EQ(engineModeFromString("disabled"), EngineMode::disabled);
    EXPECT_EQ(engineModeFromString("Install"), std::nullopt);
    EXPECT_EQ(engineModeFromString(""), std::nullopt);
    EXPECT_EQ(toString(EngineMode::install), "install");
}

TEST(PlaybackFaults, ParseTable)
{
    struct Case {
        std::string text;
        PlaybackFaults want;
    };
    const PlaybackFaults none = PlaybackFaults::none();
    // Items are separated by commas, and blank ones are skipped. A known name without a usable
    // pair gets 15 and 25. A pair is usable when the first number is above zero and below the
    // second, so 10/5 and 0/10 fall back, and so does 5/3600, whose second number is too large.
    // Text between the outer numbers is passed over, as in 5/x/10. The last usable pair wins: 6/12
    // replaces 5/10, but 12/6 leaves the earlier 5/10 standing and does not reset it to 15/25.
    const std::vector<Case> cases = {
        {"", none},
        {" , ,\t,", none},
        {"stream:expire", {true, 15, 25}},
        {"  stream:expire=5/10\t", {true, 5, 10}},
        {"\u00a0stream:expire=5/10\u2003", {true, 5, 10}}, // other space separators are blanks too
        {"stream:expire=10/5", {true, 15, 25}},
        {"stream:expire=0/10", {true, 15, 25}},
        {"stream:expire=5/3600", {true, 15, 25}},
        {"stream:expire=5/x/10", {true, 5, 10}},
        {"stream:expire=5//10", {true, 5, 10}},
        {"stream:expire=7", {true, 15, 25}},
        {"stream:expire=", {true, 15, 25}},
        {"stream:expired", none},
        {"stream:expirex=5/10", none},
        {"net:offline=5", none},
        {"stream:expire=5/10,stream:expire=6/12", {true, 6, 12}},
        {"stream:expire=5/10,stream:expire=12/6", {true, 5, 10}},
        {"net:offline,stream:expire=1.5/2.5", {true, 1.5, 2.5}},
        {"\nstream:expire", none}, // a line break is not a blank
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlaybackFaults::parse(c.text), c.want) << c.text;
}

// The text given here would parse to 5 and 10 in the table above. Getting none shows that from
// ignores the variables it is handed.
TEST(PlaybackFaults, TheEnvironmentIsNeverRead)
{
    EXPECT_EQ(PlaybackFaults::from({{"VARDLE_FAULT", "stream:expire=5/10"}}), PlaybackFaults::none());
}

// These are the first two outputs of SplitMix64 for seed 0. Pinning them keeps seeded runs
// repeatable across builds; two generators that merely agree with each other would not notice a
// changed algorithm.
TEST(PlaybackRandom, SeedZeroGivesTheFirstSplitMixOutput)
{
    PlaybackRandom random(std::uint64_t{0});
    EXPECT_EQ(random.next(), 0xE220A8397B1DCDAFull);
    EXPECT_EQ(random.next(), 0x6E789E6AA1B965F4ull);
}

TEST(PlaybackRandom, OneSeedOneSequence)
{
    PlaybackRandom a(std::uint64_t{42});
    PlaybackRandom b(std::uint64_t{42});
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(a.next(), b.next());
}

TEST(PlaybackRandom, WithoutASeedTheSystemDraws)
{
    PlaybackRandom a(std::nullopt);
    PlaybackRandom b(std::nullopt);
    EXPECT_FALSE(a.seeded);
    // Four 64-bit draws of two sources agreeing would be a broken generator.
    bool differ = false;
    // Once a difference is found the short circuit stops drawing from both generators, so one
    // differing pair is enough.
    for (int i = 0; i < 4; ++i)
        differ = differ || a.next() != b.next();
    EXPECT_TRUE(differ);
}

// Without a set of allowed sources the section comes back untouched. The config lists a single
// source, and no entries are added for the others.
TEST(EffectiveEngine, AbsentAllowedSourcesKeepTheSection)
{
    catalog::EngineConfig config;
    config.sources = {{SourceKind::youtube, false}};
    EXPECT_EQ(PlaybackController::effectiveEngine(config, std::nullopt), config);
}

// With a set, the result names all five kinds explicitly, so no later lookup has to fall back to a
// default. The pin is carried over unchanged.
TEST(EffectiveEngine, EveryKindGetsAnExplicitEntry)
{
    catalog::EngineConfig config;
    config.pin = catalog::EnginePin{"2026.01.01", std::string(64, 'a')};
    const auto result = PlaybackController::effectiveEngine(config, std::set<SourceKind>{SourceKind::radio});
    const std::map<SourceKind, bool> want = {{SourceKind::youtube, false},
                                             {SourceKind::youtubeLive, false},
                                             {SourceKind::soundcloud, false},
                                             {SourceKind::mixcloud, false},
                                             {SourceKind::radio, true}};
    EXPECT_EQ(result.sources, want);
    EXPECT_EQ(result.pin, config.pin);

    // An empty set is not the same as no set: it allows nothing, so all five entries are present
    // and off.
    const auto none = PlaybackController::effectiveEngine(config, std::set<SourceKind>{});
    EXPECT_EQ(none.sources.size(), 5u);
    for (const auto& [kind, on] : none.sources)
        EXPECT_FALSE(on) << toString(kind);
}

// The set can switch sources off but not on. YouTube is off in the input, so allowing it changes
// nothing, and live streams without an entry of their own follow YouTube and stay off too.
// Mixcloud has no entry and is allowed, so it is on; SoundCloud is not in the set, so it is off.
TEST(EffectiveEngine, TheInputDecidesTheFallbackOfLiveStreams)
{
    catalog::EngineConfig config;
    config.sources = {{SourceKind::youtube, false}};
    const auto result = PlaybackController::effectiveEngine(
        config, std::set<SourceKind>{SourceKind::youtube, SourceKind::youtubeLive, SourceKind::mixcloud});
    EXPECT_FALSE(result.sources.at(SourceKind::youtube));
    EXPECT_FALSE(result.sources.at(SourceKind::youtubeLive));
    EXPECT_TRUE(result.sources.at(SourceKind::mixcloud));
    EXPECT_FALSE(result.sources.at(SourceKind::soundcloud));
}

} // namespace
