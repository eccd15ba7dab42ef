/*
 * Checks the small records around resolving: the memory of which tier to start with, the error
 * texts, the status report, the defaults of the resolving interface and the saved state file.
 * Decoding a record is strict and refuses it when a required member is missing or of the wrong
 * kind, whereas loading the state file turns such a refusal into the default state. Dates are
 * counted from one fixed moment, so that limits and fractions can be checked exactly.
 */
#include "Resolver/Resolution/ResolverState.hpp"
#include "Resolver/Resolution/ResolverStatus.hpp"
#include "Resolver/Resolution/StreamResolveError.hpp"
#include "Resolver/Resolution/StreamResolving.hpp"
#include "Resolver/Resolution/TierAdaptation.hpp"

#include <gtest/gtest.h>

#include "Core/FileBytes.hpp"
#include "ResolverTestSupport.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestSupport.hpp"

using namespace resolver;
using catalog::SourceKind;
using catalog::StreamID;

namespace {

const core::Date t0 = core::dateFromSeconds(1'740'852'245); // 2025-03-01 18:04:05 UTC

core::Date afterT0(double seconds)
{
    return core::addSeconds(t0, seconds);
}

// The first rescue only raises the count to 1 and returns false. The second, at 100 s, returns
// true, sets the preference to 100 + 86400 s and puts the count back to 0, so the day runs from
// the second rescue and not from the first.
TEST(TierAdaptation, TwoRescuesInARowSetTheDayLongPreference)
{
    TierAdaptation tier;
    EXPECT_FALSE(tier.recordStepUp(true, afterT0(0)));
    EXPECT_EQ(tier.rescuedFailures, 1);
    EXPECT_FALSE(tier.preferTier2Until);
    EXPECT_TRUE(tier.recordStepUp(true, afterT0(100)));
    EXPECT_EQ(tier.rescuedFailures, 0);
    EXPECT_EQ(tier.preferTier2Until, afterT0(100 + 86400));
    EXPECT_EQ(tier.startTier(afterT0(101)), ResolveTier::quickjs);
}

TEST(TierAdaptation, ATier1SuccessBetweenRescuesPreventsTheAdaptation)
{
    TierAdaptation tier;
    tier.recordStepUp(true, afterT0(0));
    // The success sets the count back to 0, so the next rescue makes it 1 again and not 2.
    tier.recordTier1Success();
    EXPECT_FALSE(tier.recordStepUp(true, afterT0(10)));
    EXPECT_EQ(tier.rescuedFailures, 1);
    EXPECT_FALSE(tier.preferTier2Until);
}

TEST(TierAdaptation, AFailedStepUpChangesNothing)
{
    // Starting from 1 makes both a wrong reset and a wrong increment visible.
    TierAdaptation tier{1, std::nullopt};
    EXPECT_FALSE(tier.recordStepUp(false, afterT0(0)));
    EXPECT_EQ(tier, (TierAdaptation{1, std::nullopt}));
}

TEST(TierAdaptation, ThePreferenceEndsExactlyAtItsDate)
{
    // The end date is exclusive: at 49.999 s tier 2 is still preferred, at 50 s it is not.
    TierAdaptation tier{0, afterT0(50)};
    EXPECT_TRUE(tier.prefersTier2(afterT0(49.999)));
    // expire() returns true just when it removes a date that has been reached. It returns false
    // before that date, and again afterwards when nothing is left to remove.
    EXPECT_FALSE(tier.expire(afterT0(49)));
    // A tier 1 success clears the count of rescues but leaves a running preference alone.
    tier.recordTier1Success();
    EXPECT_EQ(tier.preferTier2Until, afterT0(50));
    EXPECT_FALSE(tier.prefersTier2(afterT0(50)));
    EXPECT_EQ(tier.startTier(afterT0(50)), ResolveTier::jsless);
    EXPECT_TRUE(tier.expire(afterT0(50)));
    EXPECT_FALSE(tier.preferTier2Until);
    EXPECT_FALSE(tier.expire(afterT0(60)));
}

TEST(TierAdaptation, AStoredCountAtTheTopOfItsRangeDoesNotOverflow)
{
    // Adding 1 to INT64_MAX is signed overflow, which C++ leaves undefined. A count read from a
    // file can be this large, and it has to act like a count of 1: the preference is set and the
    // count goes back to 0.
    TierAdaptation tier{INT64_MAX, std::nullopt};
    EXPECT_TRUE(tier.recordStepUp(true, afterT0(0)));
    EXPECT_EQ(tier.rescuedFailures, 0);
}

TEST(TierAdaptation, DecodesWithoutAPreferenceAndRefusesAMissingCount)
{
    // The count is required and has to be a whole number. The preference may be missing, but a
    // text in its place refuses the whole record.
    EXPECT_EQ(TierAdaptation::decode({{"rescuedFailures", 1}}), (TierAdaptation{1, std::nullopt}));
    EXPECT_FALSE(TierAdaptation::decode({{"preferTier2Until", 5.0}}));
    EXPECT_FALSE(TierAdaptation::decode({{"rescuedFailures", 1.5}}));
    EXPECT_FALSE(TierAdaptation::decode({{"rescuedFailures", 1}, {"preferTier2Until", "soon"}}));
    // An unset preference is left out, not written as null.
    EXPECT_EQ(TierAdaptation{}.encode().dump(), R"({"rescuedFailures":0})");
}

TEST(StreamResolveError, Texts)
{
    struct Case {
        StreamResolveError error;
        std::string text;
    };
    // The pause date is printed in UTC with its fraction cut off: 0.75 s past 18:04:05 still reads
    // 18:04:05.
    const Case cases[] = {
        {StreamResolveError::notResolvable(SourceKind::radio), "radio is not resolved"},
        {StreamResolveError::noToken(ResolvePurpose::hover), "no YouTube token for hover"},
        {StreamResolveError::noToken(ResolvePurpose::userPick), "no YouTube token for userPick"},
        {StreamResolveError::sourceBlocked(SourceKind::youtube, core::addSeconds(t0, 0.75)),
         "youtube paused until 2025-03-01 18:04:05 +0000"},
        {StreamResolveError::engineMissing(), "yt-dlp is not installed"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.error.description(), c.text);
    EXPECT_EQ(dateDescription(core::dateFromSeconds(0)), "1970-01-01 00:00:00 +0000");
}

TEST(StreamResolveError, EqualityLooksOnlyAtTheCaseValues)
{
    EXPECT_EQ(StreamResolveError::noToken(ResolvePurpose::hover), StreamResolveError::noToken(ResolvePurpose::hover));
    EXPECT_NE(StreamResolveError::noToken(ResolvePurpose::hover), StreamResolveError::noToken(ResolvePurpose::retry));
    // The date is part of the comparison, so two pauses of the same source that end one second
    // apart are different errors.
    EXPECT_NE(StreamResolveError::sourceBlocked(SourceKind::youtube, afterT0(0)),
              StreamResolveError::sourceBlocked(SourceKind::youtube, afterT0(1)));
    EXPECT_EQ(StreamResolveError::engineMissing(), StreamResolveError::engineMissing());
    EXPECT_NE(StreamResolveError::engineMissing(), StreamResolveError::notResolvable(SourceKind::radio));
}

TEST(ResolverStatus, EncodesThePreferenceOnlyWhenPresentAndRequiresTheRest)
{
    ResolverStatus status;
    status.youtubeTokens = 2;
    status.readyIDs = {*StreamID::fromRawValue("yt:jfKfPfyJRdk")};
    status.cachedIDs = {*StreamID::fromRawValue("yt:jfKfPfyJRdk"), *StreamID::fromRawValue("sc:a/b")};
    status.openSources = {SourceKind::youtube};
    status.engineReady = true;
    auto json = status.encode();
    EXPECT_FALSE(json.contains("preferTier2Until"));
    // Sources are written by name, so a saved report does not depend on the order of the enum.
    EXPECT_EQ(json["openSources"], nlohmann::json::array({"youtube"}));
    EXPECT_EQ(ResolverStatus::decode(json), status);

    status.preferTier2Until = core::addSeconds(t0, 0.5);
    json = status.encode();
    // Dates are written as seconds since 1970 and keep their fraction.
    EXPECT_EQ(json["preferTier2Until"], 1'740'852'245.5);
    EXPECT_EQ(ResolverStatus::decode(json), status);

    // Removes one required member at a time from a complete record, so each failure can be blamed
    // on that key alone.
    for (const char* key : {"quickJS", "engineReady", "youtubeTokens", "readyIDs", "cachedIDs", "openSources"}) {
        auto missing = json;
        missing.erase(key);
        EXPECT_FALSE(ResolverStatus::decode(missing)) << key;
    }
    auto badSource = json;
    // One unknown source name refuses the whole report; the entry is not skipped.
    badSource["openSources"] = {"tv"};
    EXPECT_FALSE(ResolverStatus::decode(badSource));
}

// A conformer with only the required operations.
class MinimalResolving final : public StreamResolving {
public:
    QCoro::Task<StreamResolveResult> resolve(catalog::StreamRef, ResolvePurpose, core::CancellationToken) override
    {
        co_return std::unexpected(StreamResolveError::engineMissing());
    }
    std::optional<ResolvedStream> cached(const StreamID&) override { return std::nullopt; }
    ResolverStatus status() override { return {}; }
    std::vector<StreamID> networkPathChanged() override { return {}; }
    void evict(const StreamID&) override { }
    void clearCache() override { }
    QCoro::Task<void> setEngine(std::optional<std::filesystem::path>) override { co_return; }
};

TEST(StreamResolving, DefaultsSpendFreelyAndWarmUpNothing)
{
    // The class above does not override spendToken or warmUp, so these two calls reach the
    // defaults of the interface: the token is granted and the warm-up has no result.
    MinimalResolving resolving;
    EXPECT_TRUE(resolving.spendToken(ResolvePurpose::hover));
    EXPECT_FALSE(testsupport::run(resolving.warmUp("1")));
}

TEST(ResolverState, AStateWithoutPauseOrBucketSavesOnlyVersionAndTier)
{
    testsupport::TempDir dir;
    // Neither folder exists yet, so save() has to create both.
    const auto file = dir / "deep/er/resolver.json";
    ASSERT_TRUE(ResolverState{}.save(file));
    const auto text = core::FileBytes::read(file);
    ASSERT_TRUE(text);
    // Compares the exact text: sorted keys, two spaces of indent and a final newline. An unset
    // pause or bucket must leave no trace.
    EXPECT_EQ(*text, "{\n  \"tier\": {\n    \"rescuedFailures\": 0\n  },\n  \"version\": 1\n}\n");
}

TEST(ResolverState, DatesRoundTripWithTheirFractions)
{
    testsupport::TempDir dir;
    const auto file = dir / "resolver.json";
    ResolverState state;
    // 0.25, 0.5 and 0.125 are exact in binary, so plain equality after the round trip is a fair
    // test.
    state.tier = {1, core::addSeconds(t0, 0.25)};
    state.youtubeBlockedUntil = core::addSeconds(t0, 0.5);
    state.bucket = TokenBucket::stored(2, core::addSeconds(t0, 0.125));
    ASSERT_TRUE(state.save(file));
    EXPECT_EQ(ResolverState::load(file), state);
}

TEST(ResolverState, FilesThatAreNotUsableGiveTheDefaultState)
{
    testsupport::TempDir dir;
    const auto file = dir / "resolver.json";
    // The values here differ from the defaults, so a load that kept the readable parts of a
    // refused file would be noticed.
    const std::string good = R"("tier":{"rescuedFailures":1},"youtubeBlockedUntil":5,"bucket":{"tokens":1,"anchor":3})";
    // Most rows spoil one thing in an otherwise usable record. The "beyond the clock" rows are
    // valid JSON numbers that lie outside the range of dates load() accepts.
    const std::pair<const char*, std::string> cases[] = {
        {"newer version", R"({"version":2,)" + good + "}"},
        {"no tier", R"({"version":1,"youtubeBlockedUntil":5,"bucket":{"tokens":1,"anchor":3}})"},
        {"no version", "{" + good + "}"},
        {"bad bucket", R"({"version":1,"tier":{"rescuedFailures":1},"bucket":{"tokens":1}})"},
        {"bad pause", R"({"version":1,"tier":{"rescuedFailures":1},"youtubeBlockedUntil":"x"})"},
        {"not json", "{\"version\":1,"},
        {"a pause beyond the clock", R"({"version":1,"tier":{"rescuedFailures":1},"youtubeBlockedUntil":1e300})"},
        {"an anchor beyond the clock",
         R"({"version":1,"tier":{"rescuedFailures":1},"bucket":{"tokens":1,"anchor":-5e9}})"},
        {"a preference beyond the clock", R"({"version":1,"tier":{"rescuedFailures":1,"preferTier2Until":9e18}})"},
        {"an array", "[]"},
    };
    for (const auto& [name, text] : cases) {
        resolvertest::writeFile(file, text);
        EXPECT_EQ(ResolverState::load(file), ResolverState{}) << name;
    }
    // A missing file is treated like an unusable one and is not an error.
    EXPECT_EQ(ResolverState::load(dir / "missing.json"), ResolverState{});
}

TEST(ResolverState, OlderAndMinimalRecordsAreUsedAsStored)
{
    testsupport::TempDir dir;
    const auto file = dir / "resolver.json";
    // A lower version is accepted and kept at 0, not raised to 1, and the unknown member "extra"
    // is ignored.
    resolvertest::writeFile(file, R"({"version":0,"tier":{"rescuedFailures":1},"youtubeBlockedUntil":5,"extra":[]})");
    auto state = ResolverState::load(file);
    EXPECT_EQ(state.version, 0);
    EXPECT_EQ(state.tier.rescuedFailures, 1);
    EXPECT_EQ(state.youtubeBlockedUntil, core::dateFromSeconds(5));

    // A file with just the version and a zero count equals the default state, so such a file
    // cannot be told apart from a missing one.
    resolvertest::writeFile(file, R"({"version":1,"tier":{"rescuedFailures":0}})");
    EXPECT_EQ(ResolverState::load(file), ResolverState{});
}

} // namespace
