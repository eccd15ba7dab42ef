// The composition root: construction, observers, the snapshot fan-out, availability and the
// genre-menu content.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "AppContextTestSupport.hpp"
#include "CatalogIDs.hpp"
#include "ControllerAccess.hpp"
#include "Core/InstanceLock.hpp"
#include "Core/Paths.hpp"
#include "Feeds/BundledFeed.hpp"
#include "MPV/LibMPV.hpp"
#include "Playback/PlainDisplay.hpp"
#include "Shell/App/AppContext.hpp"
#include "Support/TempDir.hpp"
#include "Support/FreshProcessProbe.hpp"
#include "Support/TestSupport.hpp"

namespace {

using appcontexttest::Fixture;
using picker::PlaybackPhase;
using State = playback::EngineStatus::State;

using shelltest::genreID;
using shelltest::streamID;

// Pins the exact wording: the feed error puts a prefix before the loader's own description, the
// engine error puts another before the message it was given, and a usage error is passed through
// unchanged. A change to any of these texts has to be made here too.
TEST(AppContextError, DescriptionsAreTheTextsShownToTheUser)
{
    const auto feedError = feeds::FeedLoadError::unreadable("/opt/feed.json");
    struct Row {
        shell::AppContextError error;
        std::string text;
    };
    const std::vector<Row> rows = {
        {shell::AppContextError::feed(feedError), "Quillbox can't read its station list: " + feedError.description()},
        {shell::AppContextError::engine("mpv_initialize failed"),
         "Quillbox can't start its audio engine: mpv_initialize failed"},
        {shell::AppContextError::usage("vardle: bad value"), "vardle: bad value"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.error.description(), row.text);
    }
}

// Both kinds of observer draw their tokens from one counter, which is why removeObserver needs no
// hint about which list a token belongs to. The kinds differ at registration: observe calls its
// observer before it returns, while observeAvailability leaves the count at 0.
TEST(AppContextObservers, TokensCountUpAcrossBothListsAndObserveCallsAtOnce)
{
    Fixture f;
    auto& context = f.make();
    int snapshots = 0;
    int availability = 0;
    EXPECT_EQ(context.observe([&](const playback::PlayerSnapshot&) { ++snapshots; }), 1);
    EXPECT_EQ(snapshots, 1);
    EXPECT_EQ(context.observeAvailability([&] { ++availability; }), 2);
    EXPECT_EQ(availability, 0);
    EXPECT_EQ(context.observe([](const playback::PlayerSnapshot&) {}), 3);
    // Token 2 is free again but is not handed out: the next registration gets 4, one past the
    // highest so far. An old token therefore can't come to remove somebody else's observer.
    context.removeObserver(2);
    EXPECT_EQ(context.observeAvailability([] {}), 4);
}

// The first observer removes the second while a snapshot is being handed round. The removal takes
// effect from the next snapshot, so the fan-out has to cope with its list changing under it.
TEST(AppContextObservers, FanOutRunsInOrderAndARemovedObserverStillGetsThatSnapshot)
{
    Fixture f;
    auto& context = f.make();
    std::vector<std::string> seen;
    // Declared ahead of the first observer because that lambda holds it by reference; the real
    // token is stored only once the second registration has returned.
    shell::AppContext::Token second = 0;
    context.observe([&](const playback::PlayerSnapshot& s) {
        seen.push_back("a:" + std::string(picker::toString(s.phase)));
        if (s.phase == PlaybackPhase::playing) {
            context.removeObserver(second);
        }
    });
    second = context.observe(
        [&](const playback::PlayerSnapshot& s) { seen.push_back("b:" + std::string(picker::toString(s.phase))); });
    // Drops the entries made by the immediate calls at registration, so that the comparison below
    // covers published snapshots alone.
    seen.clear();

    f.publish([](auto& s) { s.phase = PlaybackPhase::playing; });
    f.publish([](auto& s) { s.phase = PlaybackPhase::paused; });
    // "b:playing" is there although a removed b just before b's turn; "b:paused" is missing
    // because by then the removal counts.
    EXPECT_EQ(seen, (std::vector<std::string>{"a:playing", "b:playing", "a:paused"}));

    context.removeObserver(99); // unknown: ignored
    f.publish([](auto& s) { s.phase = PlaybackPhase::idle; });
    EXPECT_EQ(seen.back(), "a:idle");
}

// The key is made of engine state, phase and failures in a row, joined by slashes, as in
// "ready/playing/0". A snapshot whose key equals the last one leaves the stored availability as it
// is, even when that is out of date.
TEST(AppContextAvailability, TheTriggerKeyDecidesWhetherASnapshotRefreshes)
{
    Fixture f;
    auto& context = f.make();
    const auto lofi = genreID("lofi");

    f.publish([](auto& s) {
        s.engine.state = State::ready;
        s.phase = PlaybackPhase::playing;
        s.failuresInARow = 0;
    });
    EXPECT_EQ(context.lastAvailabilityTrigger(), "ready/playing/0");
    ASSERT_EQ(context.availability().size(), 2u);
    // The count has to start above zero, otherwise the later drop to 0 would prove nothing.
    const auto before = context.availability().at(lofi).eligible;
    ASSERT_GT(before, 0);

    // The bans change what a computation would find; only a new key computes again.
    playback::ControllerAccess::library(f.controller()).ban(streamID("yt:lofimix0001"));
    playback::ControllerAccess::library(f.controller()).ban(streamID("radio:nightowl"));
    // Only the text differs, so the key stays "ready/playing/0" and the count is still the one
    // from before the bans.
    f.publish([](auto& s) { s.statusText = "other text, same key"; });
    EXPECT_EQ(context.availability().at(lofi).eligible, before);

    // Going from 0 to 1 failures makes a new key, and the computation it sets off is the first to
    // see both bans: lofi has nothing left to play.
    f.publish([](auto& s) { s.failuresInARow = 1; });
    EXPECT_EQ(context.lastAvailabilityTrigger(), "ready/playing/1");
    EXPECT_EQ(context.availability().at(lofi).eligible, 0);

    // The unban by itself computes nothing. The move to the failed phase changes the middle part
    // of the key, and that brings the station back into the count.
    playback::ControllerAccess::library(f.controller()).unban(streamID("radio:nightowl"));
    f.publish([](auto& s) { s.phase = PlaybackPhase::failed; });
    EXPECT_EQ(context.lastAvailabilityTrigger(), "ready/failed/1");
    EXPECT_GT(context.availability().at(lofi).eligible, 0);
}

// Availability observers hear of changed results, not of computations. Besides the trigger key and
// direct calls, a repeat driven by the sleeper computes every 30, which is how changes that
// publish no new key are picked up.
TEST(AppContextAvailability, AnEqualResultCallsNoObserverAndTheRepeatPicksUpChanges)
{
    Fixture f;
    auto& context = f.make();
    int changes = 0;
    context.observeAvailability([&] { ++changes; });

    context.refreshAvailability();
    playbacktest::drain();
    // Taken as a base instead of a fixed number, since it doesn't matter here whether the first
    // refresh already counted as a change. The second refresh finds the same result and must add
    // nothing.
    const int base = changes;
    context.refreshAvailability();
    playbacktest::drain();
    EXPECT_EQ(changes, base);

    f.controller().ban(streamID("yt:lofimix0001"));
    f.controller().ban(streamID("radio:nightowl"));
    // The bans alone call no observer. At 29 the repeat is still waiting, and one more makes the
    // full 30, so exactly one change is reported for the two bans together.
    f.sleeper->advance(29);
    playbacktest::drain();
    EXPECT_EQ(changes, base);
    f.sleeper->advance(1);
    playbacktest::drain();
    EXPECT_EQ(changes, base + 1);
    EXPECT_EQ(context.availability().at(genreID("lofi")).eligible, 0);

    // The repeat keeps going, and stops at shutdown.
    f.controller().unban(streamID("radio:nightowl"));
    // A second full interval shows that the repeat sets itself up again after it has run, with the
    // unban as the change it finds.
    f.sleeper->advance(30);
    playbacktest::drain();
    EXPECT_EQ(changes, base + 2);
    // Shutdown has to end both ways in. The ban after it would alter the result, yet neither 60
    // more on the sleeper, enough for two intervals, nor a direct refresh calls an observer. The
    // pending count of 0 shows that no sleep was left behind.
    context.shutdown();
    playbacktest::drain();
    f.controller().ban(streamID("radio:nightowl"));
    f.sleeper->advance(60);
    playbacktest::drain();
    context.refreshAvailability();
    playbacktest::drain();
    EXPECT_EQ(changes, base + 2);
    EXPECT_EQ(f.sleeper->pendingCount(), 0u);
}

// Settings handed in before construction must be in force when make returns. The controller is
// asked for shuffle, repeat and the equalizer; the balance is looked for among the calls the
// player received.
TEST(AppContextConstruction, SavedAudioAndModeSettingsReachTheController)
{
    struct Row {
        double balance;
        bool balanceSet;
    };
    // A balance of 0 is the centre and is expected to cause no setBalance call at all, while -0.25
    // must arrive as that very value.
    for (const auto& row : {Row{0, false}, Row{-0.25, true}}) {
        Fixture f;
        f.settings->balance = row.balance;
        f.settings->shuffle = true;
        f.settings->repeat = true;
        f.settings->equalizer.enabled = true;
        f.settings->equalizer.preamp = 3;
        auto& context = f.make();
        EXPECT_TRUE(context.controller().shuffleGenres());
        EXPECT_TRUE(context.controller().repeatStream());
        EXPECT_EQ(context.controller().equalizer(), f.settings->equalizer);
        bool balanceCalled = false;
        for (const auto& call : f.harness.player->calls()) {
            if (call.name == "setBalance") {
                balanceCalled = true;
                EXPECT_EQ(call.value, row.balance);
            }
        }
        EXPECT_EQ(balanceCalled, row.balanceSet) << row.balance;
        // Applying the settings must not alter them on the way: the context still reports what it
        // was given.
        EXPECT_EQ(context.settings(), *f.settings);
    }
}

// Construction writes one app.launch metric and one log line, both checked with and without mute.
TEST(AppContextConstruction, RecordsTheLaunchAndLogsIt)
{
    for (const bool mute : {false, true}) {
        // Stands before the fixture so that it is already capturing while the context is built,
        // and is destroyed after the fixture is gone.
        playbacktest::LogCapture logs;
        Fixture f;
        if (mute) {
            // Has to be in the environment before make, because the context takes its mute state
            // from there while it is built.
            f.environment["VARDLE_MUTE"] = "1";
        }
        f.launch.automation = "/tmp/script.json";
        auto& context = f.make();
        EXPECT_EQ(context.muted(), mute);
        const auto launches = f.metrics("app.launch");
        // Stops the test unless there is exactly one line, as the checks below index the first.
        ASSERT_EQ(launches.size(), 1u);
        EXPECT_EQ(launches[0]["version"], "0.1.0-dev");
        EXPECT_EQ(launches[0]["muted"], mute);
        EXPECT_EQ(launches[0]["automation"], true);
        EXPECT_EQ(launches[0]["feedRevision"], 1);
        EXPECT_EQ(launches[0]["profile"], true);
        EXPECT_EQ(launches[0]["pid"], 4242);
        // The expected text is put together from the same profile path the context uses, for
        // example "..., muted true, feed r1" in the second round.
        const std::string line = "launch: profile " + f.harness.paths.appSupport.string() + ", muted "
                                 + (mute ? "true" : "false") + ", feed r1";
        EXPECT_TRUE(logs.contains(line, "app")) << line;
    }
}

TEST(AppContextConstruction, SettingsComeFromTheProfileWhenNotHandedIn)
{
    Fixture f;
    // Without settings from the fixture the context has to read the profile's file, so the file is
    // written before make is called.
    f.settings.reset();
    {
        // The inner block closes the stream, which puts the JSON on disk before the context reads
        // it.
        std::ofstream out(playback::AppSettings::file(f.harness.paths));
        out << R"({"version":1,"volume":35,"shuffle":true})";
    }
    auto& context = f.make();
    EXPECT_EQ(context.settings().volume, 35);
    EXPECT_TRUE(context.controller().shuffleGenres());
}

// Goes through the real create function instead of the fixture, because the point is that a feed
// that can't be parsed comes back as an error value of the Feed kind.
TEST(AppContextConstruction, ABrokenOverrideFeedFailsWithTheStationListText)
{
#ifndef VARDLE_DEBUG_BUILD
    GTEST_SKIP() << "the feed override is honoured by debug builds only";
#else
    testsupport::TempDir home;
    const auto feed = home.path() / "feed.json";
    {
        std::ofstream out(feed);
        out << "{ not json";
    }
    const auto paths = core::Paths::profile(home.path() / "profile");
    std::filesystem::create_directories(paths.appSupport);
    core::LaunchArguments launch;
    launch.feed = feed.string();
    auto context = shell::AppContext::create(launch, paths, nullptr);
    // Must be an assertion that stops the test: reading error() from a result that holds a value
    // is undefined.
    ASSERT_FALSE(context.has_value());
    EXPECT_TRUE(std::holds_alternative<shell::AppContextError::Feed>(context.error().value));
    EXPECT_TRUE(context.error().description().starts_with("Quillbox can't read its station list: "))
        << context.error().description();
#endif
}

// Builds the root through create with a real profile directory, lock and feed file, then follows
// it through shutdown.
TEST(AppContextConstruction, TheLiveRootBuildsOnATemporaryProfile)
{
#ifndef VARDLE_DEBUG_BUILD
    GTEST_SKIP() << "needs the debug builds' feed override and engine switch to stay off the network";
#else
    // One test, one process: the variables do not leak into other tests.
    ::setenv("VARDLE_MUTE", "1", 1);
    ::setenv("VARDLE_ENGINE_MODE", "disabled", 1);
    testsupport::TempDir home;
    const auto paths = core::Paths::profile(home.path() / "profile");
    // The directories are made by hand before the lock is taken in this profile and before the
    // metrics file is written under its logs.
    std::filesystem::create_directories(paths.appSupport);
    std::filesystem::create_directories(paths.logs);
    core::LaunchArguments launch;
    launch.feed = std::string(VARDLE_FIXTURES_DIR) + "/feed.json";
    auto lock = core::InstanceLock::acquire(paths);
    ASSERT_TRUE(lock.has_value());
    // The lock is shared between the root and the test. Because the test keeps its own reference,
    // the lock object outlives the root's use of it and can be asked below whether it is still
    // held.
    std::shared_ptr<core::InstanceLock> held = std::move(*lock);
    auto context = shell::AppContext::create(launch, paths, held);
    ASSERT_TRUE(context.has_value()) << context.error().description();
    auto& root = **context;
    EXPECT_TRUE(root.muted());
    // With the feed taken from the override file, construction must not have started a download.
    EXPECT_FALSE(root.feeds().isFetching());
    const auto launches = playbacktest::metricLines(paths.logs / "metrics.jsonl", "app.launch");
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0]["muted"], true);
    EXPECT_EQ(launches[0]["automation"], false);
    EXPECT_TRUE(playbacktest::metricLines(paths.logs / "metrics.jsonl", "faults").empty());

    root.shutdown();
    // Since the test still owns a reference, the lock can't have been freed by the object's
    // destruction: shutdown has to release it explicitly. That happens through the event loop,
    // hence the wait.
    EXPECT_TRUE(playbacktest::drainUntil([&] { return !held->isHeld(); }));
    EXPECT_EQ(playbacktest::metricLines(paths.logs / "metrics.jsonl", "app.quit").size(), 1u);
    ::unsetenv("VARDLE_MUTE");
    ::unsetenv("VARDLE_ENGINE_MODE");
#endif
}

TEST(AppContextGenreMenu, ContentFollowsTheControllerAndTheAvailability)
{
    Fixture f;
    // The feed is replaced before make, since the context is built from it. jazz and lofi share
    // the radio station, and each has one YouTube stream of its own.
    f.harness.feed = playbacktest::makeFeed(
        {playbacktest::genre("jazz", "Jazz", 1), playbacktest::genre("lofi", "Lo-Fi Beats", 2)},
        {playbacktest::mix("jazzmix0001", {"jazz"}),
         playbacktest::stream(catalog::SourceKind::youtubeLive, "ytl:@lofilive", "@lofilive", catalog::StreamKind::live,
                              {"lofi"}, "Beats to Study", "Lofi Girl"),
         playbacktest::radio("nightowl", {"jazz", "lofi"})});
    auto& context = f.make();
    auto& library = playback::ControllerAccess::library(f.controller());
    // Three plays in the order jazz mix, lofi live, radio. The menu lists them last played first,
    // so the radio station is expected at index 0 and the jazz mix at 2.
    library.recordPlay(streamID("yt:jazzmix0001"), genreID("jazz"), f.harness.clock->now());
    library.recordPlay(streamID("ytl:@lofilive"), genreID("lofi"), f.harness.clock->now());
    library.recordPlay(streamID("radio:nightowl"), genreID("jazz"), f.harness.clock->now());
    f.controller().toggleFavourite(streamID("yt:jazzmix0001"));
    f.editSnapshot([&](auto& s) { s.genre = genreID("jazz"); });

    auto content = context.genreMenuContent(true);
    ASSERT_EQ(content.recent.size(), 3u);
    EXPECT_EQ(content.recent[0].id, streamID("radio:nightowl"));
    EXPECT_EQ(content.recent[0].tag, "FM");
    EXPECT_EQ(content.recent[0].title, playback::PlainDisplay::stationName(playback::StreamInfo::from(
                                           *f.controller().catalog().stream(streamID("radio:nightowl")))));
    EXPECT_EQ(content.recent[1].tag, "YT");
    // The feed gives "Beats to Study" and "Lofi Girl" in that order; the menu's title turns them
    // round and joins them with a dash.
    EXPECT_EQ(content.recent[1].title, "Lofi Girl - Beats to Study");
    EXPECT_EQ(content.recent[2].tag, "YT");
    EXPECT_EQ(content.favouritesCount, 1);
    EXPECT_FALSE(content.favouritesActive);
    // The expected rows are built by the menu model itself, here with an empty availability, so
    // this checks which genre and flag the context passes on and not how a row looks.
    EXPECT_EQ(content.rows, playback::GenreMenuModel::items(f.controller().genres(), {}, genreID("jazz"), true));

    // Favourites mode: no genre is current.
    f.editSnapshot([&](auto& s) { s.favouritesMode = true; });
    content = context.genreMenuContent(false);
    EXPECT_TRUE(content.favouritesActive);
    EXPECT_EQ(content.rows, playback::GenreMenuModel::items(f.controller().genres(), {}, std::nullopt, false));

    // The rows carry the last computed availability.
    f.controller().ban(streamID("ytl:@lofilive"));
    f.controller().ban(streamID("radio:nightowl"));
    context.refreshAvailability();
    playbacktest::drain();
    content = context.genreMenuContent(false);
    EXPECT_EQ(content.rows,
              playback::GenreMenuModel::items(f.controller().genres(), context.availability(), std::nullopt, false));
    EXPECT_FALSE(context.availability().at(genreID("lofi")).isPlayable());
}

} // namespace

namespace {

// Marks the process that is meant to run the probe. Its presence is what counts; the value is not
// looked at.
constexpr const char* libmpvProbeVariable = "VARDLE_TEST_APPCONTEXT_LIBMPV_PROBE";

// Looks for a library among the files mapped into this process, as Linux lists them in
// /proc/self/maps. The match is on part of a name, so "libSDL2" also finds names with a version
// after it. If the list can't be opened the text is empty and the answer is false.
bool mapped(const std::string& library)
{
    std::ifstream in("/proc/self/maps");
    const std::string maps{std::istreambuf_iterator<char>(in), {}};
    return maps.find(library) != std::string::npos;
}

} // namespace

// Run by the test below in a fresh process, where nothing has opened libmpv yet.
TEST(AppContextLibMPVProbe, LibmpvOpensOnlyOnceAStreamIsBeingChosen)
{
    if (!std::getenv(libmpvProbeVariable))
        GTEST_SKIP() << "run by AppContextLibMPV.AStoppedPlayerDoesNotOpenLibmpv";
    Fixture f;
    f.make();
    // None of these phases is choosing or playing a stream. All four are published before the
    // one-second wait, which therefore covers them together.
    for (const auto phase : {PlaybackPhase::idle, PlaybackPhase::paused, PlaybackPhase::offline, PlaybackPhase::failed})
        f.publish([phase](auto& s) { s.phase = phase; });
    // A preload would have opened it within this second: opening takes a fraction of it.
    EXPECT_FALSE(testsupport::spinUntil([] { return mpv::LibMPV::loaded() != nullptr; }, std::chrono::seconds(1)));
    // Nor do the audio output's libraries load while no player engine has tried the output.
    for (const char* library : {"libSDL2", "libpulse.so", "libasound.so"})
        EXPECT_FALSE(mapped(library)) << library;

    // Tuning is the phase that has to set off the opening. It needn't be finished when publish
    // returns, so the check polls, with a limit wide enough for a slow machine.
    f.publish([](auto& s) { s.phase = PlaybackPhase::tuning; });
    EXPECT_TRUE(testsupport::spinUntil([] { return mpv::LibMPV::loaded() != nullptr; }, std::chrono::seconds(30)));
}

// A library opened by an earlier test stays visible to the whole process, so the probe gets a
// process of its own, and the variable keeps it from skipping itself there.
TEST(AppContextLibMPV, AStoppedPlayerDoesNotOpenLibmpv)
{
    testsupport::expectFreshProcessPasses("AppContextLibMPVProbe.*", {{libmpvProbeVariable, "1"}});
}

namespace {

// Counts the load calls the player has received. Observers note this number when they are called,
// which turns it into a clock: 0 means before the load, 1 means after it.
std::size_t loadsGiven(const appcontexttest::Fixture& f)
{
    return static_cast<std::size_t>(
        std::ranges::count_if(f.harness.player->calls(), [](const auto& call) { return call.name == "load"; }));
}

// While a pick is under way, snapshots for ordinary observers are held back until the stream's
// first audio, then handed over in order with none left out. Observers registered with
// Delivery::atOnce are not held.
TEST(AppContextObservers, APickReachesThePlayerBeforeTheObserversSeeItAndTheyStillSeeEveryStateInOrder)
{
    struct Row {
        std::string name;
        std::function<void(playback::PlaybackController&)> start;
    };
    const std::vector<Row> rows = {
        {"a station", [](auto& controller) { controller.play(streamID("radio:nightowl")); }},
        {"a genre of stations", [](auto& controller) { controller.start(genreID("night")); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        // With a single station in the genre, starting the genre can only pick that one, so both
        // rows end in the same load.
        f.harness.feed = playbacktest::makeFeed({playbacktest::genre("night", "Night", 1)},
                                                {playbacktest::radio("nightowl", {"night"})});
        f.harness.hosts->map("radio.quillbox-e2e.net", {"93.184.216.34"});
        auto& context = f.make();
        QCoro::waitFor(f.controller().prepare());
        struct Seen {
            PlaybackPhase phase;
            std::size_t loads;
        };
        std::vector<Seen> early;
        // Uses the default delivery, the one that is held back. The clear after it removes the
        // snapshot given at registration.
        context.observe([&](const playback::PlayerSnapshot& s) { early.push_back({s.phase, loadsGiven(f)}); });
        early.clear();
        // A follower that acts in the command's turn sees the same states, ahead of the load.
        std::vector<Seen> atOnce;
        context.observe(
            [&](const playback::PlayerSnapshot& s) {
                atOnce.push_back({s.phase, loadsGiven(f)});
            },
            shell::AppContext::Delivery::atOnce);
        atOnce.clear();

        row.start(f.controller());
        // The pick is being made or its station's host looked up: the windows have not drawn it yet.
        EXPECT_TRUE(early.empty());
        ASSERT_FALSE(atOnce.empty());
        EXPECT_EQ(atOnce.front().loads, 0u);
        // One that comes meanwhile starts from the newest snapshot, not from those held back.
        std::vector<PlaybackPhase> late;
        context.observe([&](const playback::PlayerSnapshot& s) { late.push_back(s.phase); });
        ASSERT_EQ(late.size(), 1u);
        // Given to the player, the load is not drawn until its first audio either.
        ASSERT_TRUE(playbacktest::drainUntil([&] { return loadsGiven(f) == 1; }));
        // Gives a delivery made too early the chance to show up before the list is checked to be
        // still empty.
        playbacktest::drain();
        EXPECT_TRUE(early.empty());
        f.harness.player->sendFirstAudio();
        ASSERT_TRUE(playbacktest::drainUntil([&] { return !early.empty(); }));
        playbacktest::drain();

        ASSERT_EQ(loadsGiven(f), 1u);
        EXPECT_EQ(early.back().phase, PlaybackPhase::playing);
        // Even states that arose before the load are seen with a count of 1, which shows they were
        // delivered afterwards.
        for (const auto& seen : early) {
            EXPECT_EQ(seen.loads, 1u) << picker::toString(seen.phase);
        }
        // An idle entry at the front would mean that a state from before the pick had been handed
        // over.
        EXPECT_NE(early.front().phase, PlaybackPhase::idle);
        EXPECT_NE(late.front(), PlaybackPhase::idle);
        EXPECT_EQ(late.back(), f.controller().snapshot().phase);
        EXPECT_EQ(early.back().phase, f.controller().snapshot().phase);
        const auto phases = [](const std::vector<Seen>& seen) {
            std::vector<PlaybackPhase> result;
            for (const auto& one : seen) {
                result.push_back(one.phase);
            }
            return result;
        };
        // The two lists differ in when they were filled, not in content: holding back must neither
        // drop, merge nor reorder states.
        EXPECT_EQ(phases(atOnce), phases(early));
    }
}

TEST(AppContextObservers, APickWhoseHostIsNotFoundIsShownAtOnceWithItsStatesInOrder)
{
    Fixture f; // no host mapped: its lookup fails
    auto& context = f.make();
    QCoro::waitFor(f.controller().prepare());
    std::vector<PlaybackPhase> seen;
    context.observe([&](const playback::PlayerSnapshot& s) {
        // Folds neighbouring snapshots of the same phase into one entry, as only the sequence of
        // phases matters here.
        if (seen.empty() || seen.back() != s.phase) {
            seen.push_back(s.phase);
        }
    });
    seen.clear();
    f.controller().play(streamID("radio:nightowl"));
    // The failed lookup's own state ends the hold.
    ASSERT_TRUE(playbacktest::drainUntil([&] { return !seen.empty(); }));
    // No load was given, so it was the failure and neither a load nor first audio that released
    // the held states.
    EXPECT_EQ(loadsGiven(f), 0u);
    EXPECT_NE(seen.front(), PlaybackPhase::idle);
}

TEST(AppContextObservers, APickWhoseHostLookupHangsIsShownOnceTheBoundHasPassed)
{
    Fixture f;
    f.harness.hosts->map("radio.quillbox-e2e.net", {"93.184.216.34"});
    // With the gate in place and started, the lookup waits until finish is called, so neither an
    // answer nor a failure can end the hold.
    f.harness.hosts->gate.emplace();
    f.harness.hosts->gate->start();
    auto& context = f.make();
    QCoro::waitFor(f.controller().prepare());
    std::vector<PlaybackPhase> seen;
    context.observe([&](const playback::PlayerSnapshot& s) { seen.push_back(s.phase); });
    seen.clear();
    f.controller().play(streamID("radio:nightowl"));
    EXPECT_TRUE(seen.empty());
    // Only the event loop runs: the fixture's sleeper is never advanced.
    ASSERT_TRUE(testsupport::spinUntil([&] { return !seen.empty(); }));
    EXPECT_EQ(loadsGiven(f), 0u);
    EXPECT_NE(seen.front(), PlaybackPhase::idle);
    // Remembered to check that the list doesn't shrink; how many more states follow once the
    // lookup is let go is left open.
    const std::size_t shown = seen.size();
    f.harness.hosts->gate->finish();
    ASSERT_TRUE(playbacktest::drainUntil([&] { return loadsGiven(f) == 1u; }));
    playbacktest::drain();
    // What came after the bound is shown at once again, up to the newest state.
    EXPECT_GE(seen.size(), shown);
    EXPECT_EQ(seen.back(), f.controller().snapshot().phase);
    f.harness.hosts->gate.reset();
}

} // namespace
