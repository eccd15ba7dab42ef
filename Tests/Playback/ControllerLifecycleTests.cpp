/*
 * Checks how the controller prepares, reacts to player and network events, saves its state, writes
 * the debug record, shuts down and handles genre commands and error notes. Each test builds a
 * harness of fakes, sets its configuration, feed and any files on disk before make(), and then
 * drives the controller through public calls or through ControllerAccess, which reaches its inner
 * state. Results are read from snapshots, metric lines, log lines and the JSON files. Time comes
 * from the harness clock and scheduler, so delays pass only when a test moves them, and
 * asynchronous work runs while a test drains or waits.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include "ControllerAccess.hpp"
#include "ControllerTestSupport.hpp"
#include "Core/FileBytes.hpp"
#include "Picker/SessionFile.hpp"
#include "Picker/StateFile.hpp"

namespace {

using namespace playback;
using namespace playbacktest;
using picker::PlaybackPhase;
using Access = playback::ControllerAccess;

// Runs the asynchronous debugState() to its end and returns a copy of the result. The controller
// is a parameter of the lambda and not a capture, because the lambda object is gone after this
// statement while the coroutine still runs; parameters live in the coroutine's own frame.
PlaybackDebugState debugStateOf(PlaybackController& controller)
{
    auto task = [](PlaybackController& c) -> QCoro::Task<std::optional<PlaybackDebugState>> {
        auto state = co_await c.debugState();
        co_return state;
    }(controller);
    return *QCoro::waitFor(std::move(task));
}

// Malformed JSON throws here, so a test fails at the read instead of comparing against an empty
// value. Tests that expect no file check for its existence first.
nlohmann::json readJson(const std::filesystem::path& path)
{
    return nlohmann::json::parse(core::FileBytes::read(path).value());
}

// ---- preparation and the audio fault ----

TEST(ControllerPreparation, RunsOnce)
{
    ControllerHarness h;
    auto controller = h.make();
    // Starts the preparation without waiting. The two prepare() calls then have to join or reuse
    // it, which the single "playback.ready" line shows.
    Access::ensurePrepared(*controller);
    QCoro::waitFor(controller->prepare());
    QCoro::waitFor(controller->prepare());
    const auto ready = h.metrics("playback.ready");
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0]["engine"], "missing"); // no provider
    EXPECT_EQ(ready[0]["feedRevision"], 1);
    EXPECT_EQ(ready[0]["streams"], 4);
    // The whole list is compared, so the resolver must have been told exactly once that there is
    // no engine.
    EXPECT_EQ(h.resolver->engines, std::vector<std::optional<std::filesystem::path>>{std::nullopt});
    EXPECT_EQ(controller->snapshot().engine.state, EngineStatus::State::missing);
}

TEST(ControllerPreparation, DisabledEngineMode)
{
    ControllerHarness h;
    h.configuration.engineMode = EngineMode::disabled;
    // A provider is present on purpose: the empty call list then follows from the disabled mode
    // and not from a missing provider.
    h.useEngines = true;
    auto controller = h.make();
    QCoro::waitFor(controller->prepare());
    EXPECT_EQ(controller->snapshot().engine.state, EngineStatus::State::disabled);
    EXPECT_TRUE(h.engines->calls.empty());
}

// A failure of the player's startup checks puts the controller into a lasting fault. The failures
// are joined with "; " into one text, which appears in the metric, the snapshot and the log.
TEST(ControllerPreparation, StartupGuardFailuresLatchTheAudioFault)
{
    ControllerHarness h;
    LogCapture logs;
    h.player->startupFailures = {"a", "b"};
    auto controller = h.make();
    QCoro::waitFor(controller->prepare());

    const auto guard = h.metrics("guard");
    ASSERT_EQ(guard.size(), 1u);
    EXPECT_EQ(guard[0]["ok"], false);
    EXPECT_EQ(guard[0]["failures"], "a; b");
    ASSERT_TRUE(controller->snapshot().lastError);
    EXPECT_EQ(controller->snapshot().lastError->kind, "audioEngine");
    EXPECT_EQ(controller->snapshot().lastError->stage, "guard");
    EXPECT_EQ(controller->snapshot().audioEngineError, "a; b");
    bool logged = false;
    // The lines are searched by hand because category and level matter too: the message has to be
    // logged as a fault of "playback", not merely appear somewhere.
    for (const auto& line : logs.lines())
        logged = logged
                 || (line.category == "playback" && line.level == core::LogLevel::fault
                     && line.message == "AUDIO ENGINE ERROR: a; b");
    EXPECT_TRUE(logged);

    // A second fault changes nothing.
    Access::raiseAudioFault(*controller, "c");
    // The first fault stays. The later "c" neither replaces the text nor writes a second guard
    // line, so the original cause remains visible.
    EXPECT_EQ(controller->snapshot().audioEngineError, "a; b");
    EXPECT_EQ(h.metrics("guard").size(), 1u);

    // Commands only publish from now on.
    controller->start(gid("jazz"));
    // The command is turned away before it takes a user serial, so the phase and the serial are
    // both untouched.
    EXPECT_EQ(controller->phase(), PlaybackPhase::idle);
    EXPECT_EQ(Access::userSerial(*controller), 0);
    QCoro::waitFor(controller->writeDebugStateNow());
    EXPECT_EQ(readJson(h.paths.debugState())["state"], "audioEngineError");
}

// ---- player events ----

TEST(ControllerEvents, EventsOfOtherLoadsAreIgnored)
{
    // The event carries load 1 while the attempt waits for load 2. The end of a load that has
    // already been replaced must not fail its successor, so neither the error nor the phase may
    // change.
    ControllerHarness h;
    auto controller = h.make();
    setSession(*controller, PlaybackPhase::buffering, "radio:nightowl");
    auto& attempt = Access::attempt(*controller);
    // The attempt is put together by hand in the loading stage, so the test does not depend on a
    // pick or on the player starting a load.
    attempt.emplace(1, *controller->currentStream(), PlaybackController::Trigger::now("selectGenre"), 0, false);
    attempt->stage = PlaybackController::Stage::loading;
    attempt->loadID = PlayerLoadID(2);
    Access::handle(*controller,
                   PlayerEvent::ended(PlayerLoadID(1), PlayerEndReason::error("gone", picker::FailureClass::engine)));
    EXPECT_FALSE(controller->snapshot().lastError);
    EXPECT_EQ(controller->phase(), PlaybackPhase::buffering);
}

// The player classes the error as an engine failure, but the stream is a radio station, for which
// the controller reports "unavailable". The failure is recorded with the station's source and ID.
TEST(ControllerEvents, AnEngineErrorOfAStationIsUnavailable)
{
    ControllerHarness h;
    auto controller = h.make();
    setSession(*controller, PlaybackPhase::buffering, "radio:nightowl");
    auto& attempt = Access::attempt(*controller);
    attempt.emplace(1, *controller->currentStream(), PlaybackController::Trigger::now("selectGenre"), 0, false);
    attempt->stage = PlaybackController::Stage::loading;
    attempt->loadID = PlayerLoadID(3);
    bool timerCancelled = false;
    attempt->timer = h.scheduler->schedule(20, [] {});
    // Keeps its own handle to the timer, because handling the event moves the session on and may
    // replace the attempt together with its timer member.
    const auto timer = attempt->timer;
    Access::handle(
        *controller,
        PlayerEvent::ended(PlayerLoadID(3), PlayerEndReason::error("HTTP error 403", picker::FailureClass::engine)));
    timerCancelled = timer->isCancelled();
    // The load's 20 s timer has to be cancelled along with the failed load; otherwise it could
    // fire later against whatever plays next.
    EXPECT_TRUE(timerCancelled);
    const auto& error = controller->snapshot().lastError;
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, "unavailable");
    EXPECT_EQ(error->stage, "load");
    const auto failures = h.metrics("failure");
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0]["kind"], "unavailable");
    EXPECT_EQ(failures[0]["source"], "radio");
    EXPECT_EQ(failures[0]["streamId"], "radio:nightowl");
    // The session counted the failure and moved on.
    EXPECT_EQ(controller->snapshot().failuresInARow, 1);
}

// A stream that ends by itself is recorded under its own "eof" metric with the stream's ID. The
// event's load ID must match the attempt's, or it would be ignored as belonging to another load.
TEST(ControllerEvents, EndOfFileRecordsEof)
{
    ControllerHarness h;
    auto controller = h.make();
    setSession(*controller, PlaybackPhase::playing, "yt:jazzmix0001");
    auto& attempt = Access::attempt(*controller);
    attempt.emplace(1, *controller->currentStream(), PlaybackController::Trigger::now("selectGenre"), 0, false);
    attempt->stage = PlaybackController::Stage::playing;
    attempt->loadID = PlayerLoadID(1);
    Access::handle(*controller, PlayerEvent::ended(PlayerLoadID(1), PlayerEndReason::endOfFile()));
    const auto eof = h.metrics("eof");
    ASSERT_EQ(eof.size(), 1u);
    EXPECT_EQ(eof[0]["streamId"], "yt:jazzmix0001");
}

// ---- network ----

TEST(ControllerNetwork, TheFirstStatusRecordsNothingALossRecordsLost)
{
    // The first status is only a starting point, even though it reports no connection: there is
    // nothing before it to compare with. After it, going online counts as "restored" and going
    // offline as "lost".
    ControllerHarness h;
    h.useNetwork = true;
    auto controller = h.make();
    QCoro::waitFor(controller->prepare());
    h.network->send(networkPath(false));
    // Each status is awaited before the next is sent, so every change is judged against the one
    // directly before it.
    drainUntil([&] { return Access::networkStatus(*controller).has_value(); });
    EXPECT_TRUE(h.metrics("network").empty());
    h.network->send(networkPath(true));
    drainUntil([&] { return h.metrics("network").size() == 1; });
    h.network->send(networkPath(false));
    drainUntil([&] { return h.metrics("network").size() == 2; });
    const auto network = h.metrics("network");
    ASSERT_EQ(network.size(), 2u);
    EXPECT_EQ(network[0]["change"], "restored");
    EXPECT_EQ(network[1]["change"], "lost");
    EXPECT_EQ(network[1]["path"], networkPath(false).signature());
    // Shutdown stops the listener.
    QCoro::waitFor(controller->shutdown());
    // The listener goes away asynchronously, so the drain is needed before counting.
    drain();
    EXPECT_EQ(h.network->listenerCount(), 0u);
}

// ---- persistence ----

TEST(ControllerPersistence, SessionFileOfATuningSession)
{
    ControllerHarness h;
    auto controller = h.make();
    // Tuning counts as playing in the saved session, so wasPlaying is true although no sound has
    // been heard yet.
    setSession(*controller, PlaybackPhase::tuning, "yt:jazzmix0001");
    Access::lastPosition(*controller).timePos = 754;
    controller->persistNow();
    const auto session = readJson(h.paths.sessionFile());
    EXPECT_EQ(session["version"], 1);
    // The map of redirect hops is left out when it is empty; the next test shows it with an entry.
    EXPECT_FALSE(session.contains("radioRedirectHops"));
    // The whole object is compared, so an additional or missing key fails too. The savedAt value
    // comes from the harness clock.
    const nlohmann::json last = {{"genre", "jazz"},
                                 {"positionSec", 754},
                                 {"savedAt", "2026-12-15T11:00:00Z"},
                                 {"stream", "yt:jazzmix0001"},
                                 {"wasPlaying", true}};
    EXPECT_EQ(session["last"], last);
    EXPECT_TRUE(std::filesystem::exists(h.paths.libraryFile()));
}

// For a paused radio station wasPlaying is false and the position is left out, although 30 s had
// been noted. The redirect hops are stored as an object keyed by the stream ID.
TEST(ControllerPersistence, PausedStationsAndHops)
{
    ControllerHarness h;
    auto controller = h.make();
    setSession(*controller, PlaybackPhase::paused, "radio:nightowl");
    Access::lastPosition(*controller).timePos = 30;
    Access::radioHops(*controller)[sid("radio:nightowl")] = 2;
    controller->persistNow();
    const auto session = readJson(h.paths.sessionFile());
    EXPECT_EQ(session["last"]["wasPlaying"], false);
    EXPECT_FALSE(session["last"].contains("positionSec"));
    EXPECT_EQ(session["radioRedirectHops"], (nlohmann::json{{"radio:nightowl", 2}}));
}

TEST(ControllerPersistence, AnIdleRunKeepsTheLastSession)
{
    ControllerHarness h;
    const picker::LastSession last{gid("lofi"), sid("yt:lofimix0001"), 12.5, true,
                                   core::dateFromSeconds(1'700'000'000)};
    // The file must exist before the controller is made, since the last session is taken from it.
    // An idle controller has no session of its own and has to write the loaded one back unchanged,
    // or starting and quitting would lose it.
    ASSERT_TRUE(picker::StateFile::save(
        picker::SessionFile::make(picker::PickerState{}, last, std::nullopt, std::nullopt), h.paths.sessionFile()));
    auto controller = h.make();
    controller->persistNow();
    EXPECT_EQ(readJson(h.paths.sessionFile())["last"], last.encode());
}

TEST(ControllerPersistence, WithoutPersistenceNothingIsWritten)
{
    ControllerHarness h;
    h.configuration.persistState = false;
    auto controller = h.make();
    // A pending save stands in here to show that persistNow() returns before touching anything:
    // with persistence off it neither writes a file nor cancels the scheduled work.
    Access::persistWork(*controller) = h.scheduler->schedule(2, [] {});
    controller->persistNow();
    EXPECT_FALSE(std::filesystem::exists(h.paths.sessionFile()));
    EXPECT_FALSE(Access::persistWork(*controller)->isCancelled());
}

TEST(ControllerPersistence, AnUnwritableSessionFileStillSavesTheLibrary)
{
    ControllerHarness h;
    LogCapture logs;
    // A directory at the file's path makes the save fail whatever the permissions of the user
    // running the tests.
    std::filesystem::create_directories(h.paths.sessionFile());
    auto controller = h.make();
    controller->persistNow();
    EXPECT_TRUE(logs.contains("cannot save session state: "));
    // The failed session save is logged and counted once, and it does not stop the library from
    // being written after it. The two files succeed or fail independently.
    EXPECT_EQ(controller->debugCounters().unhandledErrors, 1);
    EXPECT_TRUE(std::filesystem::exists(h.paths.libraryFile()));
}

TEST(ControllerPersistence, ACorruptedLibraryIsSetAsideBeforeTheFirstSave)
{
    ControllerHarness h;
    {
        // The stream is a temporary, so it is closed and its text flushed at the end of this
        // statement, before the controller reads the file.
        std::ofstream(h.paths.libraryFile()) << "{\"favourites\": [oops";
    }
    auto controller = h.make();
    controller->persistNow();
    // The unreadable file is kept under a name with the time of the clock, byte for byte, and only
    // then does a new library take its place. Overwriting it directly would destroy whatever a
    // user could still recover from it.
    const auto aside = h.paths.appSupport / "library.json.unreadable-2026-12-15T11:00:00Z";
    ASSERT_TRUE(std::filesystem::exists(aside));
    EXPECT_EQ(core::FileBytes::read(aside).value(), "{\"favourites\": [oops");
    EXPECT_EQ(readJson(h.paths.libraryFile())["version"], 1);
}

// ---- the debug state ----

TEST(ControllerDebugState, ProgressIsWrittenOnceFiveSecondsAfterTheFirst)
{
    // Progress alone is written slowly. The first change of position asks for a write 5 s later,
    // and the changes that follow must neither bring it forward nor push it back.
    ControllerHarness h;
    auto controller = h.make();
    setSession(*controller, PlaybackPhase::playing, "yt:jazzmix0001");
    Access::publish(*controller);
    // Lets the write for the first publish happen and then removes the file, so that any file
    // found later comes from the progress updates.
    step(*h.scheduler, 0.25);
    std::filesystem::remove(h.paths.debugState());
    const double start = core::secondsSince1970(h.clock->now());
    for (int i = 1; i <= 50; ++i) {
        Access::lastPosition(*controller).timePos = i;
        Access::publish(*controller);
        // No step follows the last publish, so 49 steps of 0.099 s have passed when the loop ends,
        // 4.851 s in all, and the file must still be absent.
        if (i < 50)
            step(*h.scheduler, 0.099);
    }
    EXPECT_FALSE(std::filesystem::exists(h.paths.debugState()));
    // Covers the remaining 0.149 s to the 5 s mark. The extra microsecond keeps rounding in the
    // sum of the steps from stopping just short of it.
    step(*h.scheduler, 5 - 49 * 0.099 + 1e-6);
    ASSERT_TRUE(std::filesystem::exists(h.paths.debugState()));
    EXPECT_NEAR(readJson(h.paths.debugState())["updatedAt"].get<double>() - start, 5, 1e-3);
}

// A slow write is already pending when something other than the position changes. The faster write
// has to replace it instead of waiting for it or adding to it.
TEST(ControllerDebugState, ARealChangeIsWrittenAQuarterSecondLater)
{
    ControllerHarness h;
    auto controller = h.make();
    setSession(*controller, PlaybackPhase::playing, "yt:jazzmix0001");
    Access::publish(*controller);
    step(*h.scheduler, 0.25);
    std::filesystem::remove(h.paths.debugState());
    const double start = core::secondsSince1970(h.clock->now());
    for (int i = 1; i <= 20; ++i) {
        Access::lastPosition(*controller).timePos = i;
        Access::publish(*controller);
        // Twenty steps of 0.1 s bring the time to 2 s, still before the slow write at 5 s. The
        // real change then comes at 2 s and its write at 2.25 s.
        step(*h.scheduler, 0.1);
    }
    controller->setShellPresence(AppPresenceDebugInfo{});
    Access::volume(*controller) = 10;
    Access::publish(*controller);
    step(*h.scheduler, 0.25);
    ASSERT_TRUE(std::filesystem::exists(h.paths.debugState()));
    const auto written = readJson(h.paths.debugState());
    EXPECT_NEAR(written["updatedAt"].get<double>() - start, 2.25, 1e-3);
    EXPECT_EQ(written["snapshot"]["volume"], 10);
    // The slow write the first progress asked for does not come any more.
    step(*h.scheduler, 3);
    // The time is now 5.25 s, past the moment of the slow write, yet updatedAt still shows 2.25 s.
    // The quick write already contained the latest position, so the slow one was dropped.
    EXPECT_NEAR(readJson(h.paths.debugState())["updatedAt"].get<double>() - start, 2.25, 1e-3);
}

TEST(ControllerDebugState, TheSameShellStateIsWrittenOnce)
{
    ControllerHarness h;
    auto controller = h.make();
    // The same object is passed twice, so the second call differs in nothing and has to be
    // recognised as equal by value.
    const AppSkinDebugInfo skin{"base", "Base", "builtIn", std::nullopt, {}, {}};
    controller->setShellState(skin, std::nullopt);
    step(*h.scheduler, 0.25);
    ASSERT_TRUE(std::filesystem::exists(h.paths.debugState()));
    std::filesystem::remove(h.paths.debugState());
    controller->setShellState(skin, std::nullopt);
    // A full second is four times the delay of a quick write, so a scheduled one would have
    // appeared by now.
    step(*h.scheduler, 1);
    EXPECT_FALSE(std::filesystem::exists(h.paths.debugState()));
    controller->setShellState(std::nullopt, std::nullopt); // an absent skin after a present one is a change
    step(*h.scheduler, 0.25);
    EXPECT_TRUE(std::filesystem::exists(h.paths.debugState()));
}

// The record of a controller that has done nothing: library and breakers are present even then,
// while the fields that need a stream, a prefetch, a proxy or a resume plan stay absent rather
// than holding empty values.
TEST(ControllerDebugState, RecordContents)
{
    ControllerHarness h;
    auto controller = h.make();
    auto state = debugStateOf(*controller);
    EXPECT_EQ(state.state, "idle");
    EXPECT_FALSE(state.source);
    EXPECT_FALSE(state.ttfaMs);
    ASSERT_TRUE(state.library);
    ASSERT_TRUE(state.breakers);
    EXPECT_FALSE(state.prefetched);
    EXPECT_FALSE(state.proxy);
    EXPECT_FALSE(state.resumePlan);
    EXPECT_EQ(state.updatedAt, h.clock->now());
    EXPECT_EQ(state.snapshot, controller->snapshot());
}

// The order matters: playback is paused first, then the player is shut down, and the debug file
// ends in the state "shutdown". A second call must not repeat any of it.
TEST(ControllerShutdown, PausesWritesAndReports)
{
    ControllerHarness h;
    auto controller = h.make();
    setSession(*controller, PlaybackPhase::playing, "yt:jazzmix0001");
    Access::publish(*controller);
    // An open snapshot stream gives the shutdown a subscriber to remove; without it the empty list
    // at the end would prove nothing.
    auto stream = controller->snapshots();
    QCoro::waitFor(controller->shutdown());
    QCoro::waitFor(controller->shutdown());
    const auto names = h.player->callNames();
    const auto pause = std::ranges::find(names, "pause");
    const auto shutdown = std::ranges::find(names, "shutdown");
    ASSERT_NE(pause, names.end());
    // Positions in the call list are compared, so pause has to come earlier. If shutdown were
    // missing, this check alone would still pass; the count on the next line covers that.
    EXPECT_LT(pause, shutdown);
    EXPECT_EQ(h.player->shutdownCount(), 1);
    EXPECT_EQ(readJson(h.paths.debugState())["state"], "shutdown");
    const auto report = h.metrics("playback.shutdown");
    ASSERT_EQ(report.size(), 1u);
    EXPECT_TRUE(report[0].contains("streamsStarted"));
    EXPECT_TRUE(report[0].contains("failures"));
    EXPECT_TRUE(report[0].contains("unhandledErrors"));
    EXPECT_TRUE(Access::subscribers(*controller).empty());
    EXPECT_TRUE(std::filesystem::exists(h.paths.sessionFile()));
    // Later requests schedule nothing.
    Access::scheduleDebugState(*controller, true);
    // Either there is no debug work at all or what is left has been cancelled. A write after the
    // shutdown would replace the final "shutdown" state.
    EXPECT_FALSE(Access::debugWork(*controller) && !Access::debugWork(*controller)->isCancelled());
}

// The quit saves the state just before the controller's shutdown; the shutdown writes again only
// a file whose state changed since, or whose save is no longer recent.
TEST(ControllerShutdown, RewritesOnlyWhatChangedSinceTheQuitsSave)
{
    // The change runs between the quit's save and the shutdown; the two flags say which file the
    // shutdown must then write again.
    struct Case {
        std::string name;
        std::function<void(PlaybackController&, ControllerHarness&)> change;
        bool sessionWritten;
        bool libraryWritten;
    };
    // Position and favourite each touch only their own file. The last two rows enclose the age
    // limit: a session saved 1 s ago is still recent, one saved 3 s ago is not. The library has no
    // such limit and is written only after a change.
    const std::vector<Case> cases = {
        {"nothing", [](PlaybackController&, ControllerHarness&) {}, false, false},
        {"the position", [](PlaybackController& c, ControllerHarness&) { Access::lastPosition(c).timePos = 900; }, true,
         false},
        {"a favourite", [](PlaybackController& c, ControllerHarness&) { c.toggleFavourite(sid("yt:jazzmix0001")); },
         false, true},
        {"3 s later", [](PlaybackController&, ControllerHarness& h) { h.clock->advance(3); }, true, false},
        {"1 s later", [](PlaybackController&, ControllerHarness& h) { h.clock->advance(1); }, false, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        ControllerHarness h;
        auto controller = h.make();
        setSession(*controller, PlaybackPhase::playing, "yt:jazzmix0001");
        Access::lastPosition(*controller).timePos = 754;
        controller->persistNow();
        const std::string marker = "not rewritten";
        // Both files are overwritten behind the controller's back. If the marker is still there
        // after the shutdown, the file was not written, which would not show if the old and the
        // new contents were equal.
        for (const auto& file : {h.paths.sessionFile(), h.paths.libraryFile()})
            std::ofstream(file, std::ios::trunc) << marker;
        test.change(*controller, h);
        QCoro::waitFor(controller->shutdown());
        const std::string session = core::FileBytes::read(h.paths.sessionFile()).value();
        const std::string library = core::FileBytes::read(h.paths.libraryFile()).value();
        EXPECT_EQ(session != marker, test.sessionWritten);
        EXPECT_EQ(library != marker, test.libraryWritten);
        if (test.sessionWritten) {
            const auto last = nlohmann::json::parse(session)["last"];
            EXPECT_EQ(last["wasPlaying"], true);
            // A rewritten session carries the time of the shutdown, so after the 3 s advance it
            // differs from the first save; for the position change the clock has not moved.
            EXPECT_EQ(last["savedAt"], test.name == "3 s later" ? "2026-12-15T11:00:03Z" : "2026-12-15T11:00:00Z");
        }
    }
}

// A quit can silence the player early through pauseForShutdown(), and the shutdown that follows
// must not pause again. If the session was already paused, neither of the two sends a pause.
TEST(ControllerShutdown, AQuitsEarlyPauseIsTheShutdownsOnlyPause)
{
    for (const auto phase : {PlaybackPhase::playing, PlaybackPhase::paused}) {
        SCOPED_TRACE(static_cast<int>(phase));
        ControllerHarness h;
        auto controller = h.make();
        setSession(*controller, phase, "yt:jazzmix0001");
        controller->pauseForShutdown();
        const auto before = h.player->callNames();
        QCoro::waitFor(controller->shutdown());
        const auto names = h.player->callNames();
        const auto pauses = std::ranges::count(names, std::string("pause"));
        EXPECT_EQ(pauses, phase == PlaybackPhase::playing ? 1 : 0);
        // The count from before the shutdown equals the final one, so the only pause came from the
        // early call.
        EXPECT_EQ(std::ranges::count(before, std::string("pause")), pauses);
        EXPECT_EQ(h.player->shutdownCount(), 1);
    }
}

// ---- genres, surprise, notes ----

TEST(ControllerGenres, SurpriseWithNothingPlayable)
{
    ControllerHarness h;
    // The only genre holds a single mix, and mixes need the engine, so no genre is left to choose.
    // With a radio station in the feed the surprise would have something to play.
    h.feed = makeFeed({genre("jazz", "Jazz")}, {mix("jazzmix0001", {"jazz"})});
    auto controller = h.make(); // the engine is not ready: no mix can play
    controller->surpriseMe();
    drainUntil([&] { return controller->snapshot().lastError.has_value(); });
    const auto& error = controller->snapshot().lastError;
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, "unavailable");
    EXPECT_EQ(error->message, "no genre has a playable stream");
    EXPECT_EQ(error->stage, "pick");
    // The error belongs to the choice of a genre and not to a stream, so no stream ID is given.
    EXPECT_FALSE(error->streamId);
    EXPECT_EQ(controller->phase(), PlaybackPhase::idle);
}

TEST(ControllerGenres, SurpriseStartsAPlayableGenre)
{
    ControllerHarness h;
    // A fixed seed makes the random choice of genre the same in every run.
    h.configuration.randomSeed = 1;
    auto controller = h.make();
    // The pick that follows runs on: watch what the genre start itself published.
    std::vector<PlayerSnapshot> published;
    controller->setOnSnapshot([&](const PlayerSnapshot& snapshot) { published.push_back(snapshot); });
    controller->surpriseMe();
    // The surprise takes the first serial when it is called, and the genre start it leads to takes
    // the second. Reaching 2 therefore means that a genre was found and started.
    ASSERT_TRUE(drainUntil([&] { return Access::userSerial(*controller) == 2; }));
    // Looks for the first snapshot that is no longer idle, since the current phase may already
    // have moved on by the time it could be read.
    const auto started = std::find_if(published.begin(), published.end(),
                                      [](const PlayerSnapshot& s) { return s.phase != PlaybackPhase::idle; });
    ASSERT_NE(started, published.end());
    EXPECT_EQ(started->phase, PlaybackPhase::tuning);
    EXPECT_TRUE(started->genre);
    EXPECT_EQ(Access::userSerial(*controller), 2); // the surprise and the genre start
}

// With this feed a surprise would end in the "no genre has a playable stream" error, as the test
// above shows. Raising the serial before the drain makes the waiting surprise outdated, so it must
// stop without recording that error.
TEST(ControllerGenres, OnlyTheLatestSurpriseActs)
{
    ControllerHarness h;
    h.feed = makeFeed({genre("jazz", "Jazz")}, {mix("jazzmix0001", {"jazz"})});
    auto controller = h.make();
    controller->surpriseMe();
    Access::userSerial(*controller) += 1; // a newer command came in
    drain();
    EXPECT_FALSE(controller->snapshot().lastError);
}

// An unknown genre is ignored without using a serial, which is why the serial is 1 and not 2 after
// the valid start. A genre start also leaves favourites mode and sets the preparation going, and
// it leaves no trigger pending.
TEST(ControllerGenres, StartDispatchesWithItsTrigger)
{
    ControllerHarness h;
    auto controller = h.make();
    controller->start(gid("nosuch"));
    EXPECT_EQ(controller->phase(), PlaybackPhase::idle);
    Access::favouritesMode(*controller) = true;
    controller->start(gid("jazz"));
    EXPECT_EQ(controller->phase(), PlaybackPhase::tuning);
    EXPECT_FALSE(controller->favouritesMode());
    EXPECT_EQ(Access::userSerial(*controller), 1);
    EXPECT_FALSE(Access::pendingTrigger(*controller));
    EXPECT_TRUE(Access::preparation(*controller).isValid());
}

TEST(ControllerGenres, PrefetchOfAStationNeedsNoResolver)
{
    ControllerHarness h;
    auto controller = h.make();
    // The mix's resolve is held, so its prefetch is still resolving when looked at.
    h.resolver->script(
        sid("yt:jazzmix0001"),
        FakeResolver::Answer::success(FakeResolver::resolution(*controller->catalog().stream(sid("yt:jazzmix0001"))))
            .onRelease());
    const auto station = *controller->catalog().stream(sid("radio:nightowl"));
    // A station is ready at once because there is nothing to resolve, so the resolver sees no
    // call. The prefetch still counts and is recorded with its purpose.
    Access::startPrefetch(*controller, station, gid("jazz"), resolver::ResolvePurpose::hover);
    ASSERT_TRUE(Access::prefetch(*controller));
    EXPECT_EQ(Access::prefetch(*controller)->state, PlaybackController::Prefetch::State::ready);
    EXPECT_TRUE(h.resolver->calls.empty());
    const auto picks = h.metrics("prefetch.pick");
    ASSERT_EQ(picks.size(), 1u);
    EXPECT_EQ(picks[0]["purpose"], "hover");
    EXPECT_EQ(picks[0]["source"], "radio");
    EXPECT_EQ(controller->debugCounters().prefetches, 1);

    const auto mix = *controller->catalog().stream(sid("yt:jazzmix0001"));
    // The mix takes the place of the station's prefetch and, with its answer held, stays in
    // resolving until the release below.
    Access::startPrefetch(*controller, mix, gid("jazz"), resolver::ResolvePurpose::prefetch);
    EXPECT_EQ(Access::prefetch(*controller)->state, PlaybackController::Prefetch::State::resolving);
    ASSERT_EQ(h.resolver->calls.size(), 1u);
    EXPECT_EQ(h.resolver->calls[0].purpose, resolver::ResolvePurpose::prefetch);
    // A resolving prefetch counts as ready in the pick context.
    const auto context = Access::context(*controller, resolver::ResolverStatus{}, true);
    EXPECT_TRUE(context.cachedResolutions.contains(mix.id()));
    h.resolver->release();
    drain();
    EXPECT_EQ(Access::prefetch(*controller)->state, PlaybackController::Prefetch::State::ready);
}

TEST(ControllerGenres, PreresolveOneGenreAtATime)
{
    ControllerHarness h;
    h.feed = makeFeed({genre("jazz", "Jazz"), genre("lofi", "Lo-Fi Beats")},
                      {mix("jazzmix0001", {"jazz"}), mix("lofimix0001", {"lofi"})});
    // The preparation that preresolve starts checks the engine: it must find one.
    h.useEngines = true;
    h.engines->currentReadiness = resolver::EngineReadiness::ready("2026.01.02", "/opt/engine/2026.01.02/engine");
    auto controller = h.make();
    h.resolver->currentStatus.youtubeTokens = 5;
    h.resolver->fallback =
        FakeResolver::Answer::success(FakeResolver::resolution(mix("lofimix0001", {"lofi"}))).onRelease();

    // A pick that starts meanwhile makes the pre-resolution give way.
    controller->preresolve(gid("lofi"));
    // Raised before the drain, while the pre-resolution is still waiting, to stand for a pick that
    // began in between. The pre-resolution compares the token when it continues and gives up
    // without a prefetch.
    Access::pickToken(*controller) += 1;
    drain();
    EXPECT_FALSE(Access::prefetch(*controller));

    // The mixes can only be pre-resolved with a ready engine, so this makes sure that the run
    // above did not give way merely for lack of one.
    ASSERT_EQ(Access::engineStatus(*controller).state, EngineStatus::State::ready);
    controller->preresolve(gid("lofi"));
    drain();
    ASSERT_TRUE(Access::prefetch(*controller));
    EXPECT_EQ(Access::prefetch(*controller)->genre, gid("lofi"));
    // One call in total: the first pre-resolution, which gave way, did not reach the resolver.
    ASSERT_EQ(h.resolver->calls.size(), 1u);
    EXPECT_EQ(h.resolver->calls[0].purpose, resolver::ResolvePurpose::hover);
    // While that one resolves, another genre is not pre-resolved.
    controller->preresolve(gid("jazz"));
    drain();
    EXPECT_EQ(Access::prefetch(*controller)->genre, gid("lofi"));
    // The request for jazz is dropped and not queued, and the running prefetch for lofi is left
    // alone.
    EXPECT_EQ(h.resolver->calls.size(), 1u);
    h.resolver->release();
    drain();
}

// The stored error keeps all 500 characters, while the metric carries only 300, which keeps a long
// message from swelling the metrics file. Without a stream the streamId key is left out instead of
// being written empty.
TEST(ControllerNotes, LongMessagesAreCutInTheMetricOnly)
{
    ControllerHarness h;
    auto controller = h.make();
    const std::string message(500, 'x');
    Access::note(*controller, "transient", message, std::nullopt, "resolve", std::string("timeout"));
    EXPECT_EQ(Access::lastError(*controller)->message, message);
    const auto failures = h.metrics("failure");
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0]["message"].get<std::string>().size(), 300u);
    EXPECT_EQ(failures[0]["reason"], "timeout");
    EXPECT_FALSE(failures[0].contains("streamId"));
}

// A deferral is no failure: it is kept as the last error, so the state can show it, but it
// produces neither a metric nor a log line.
TEST(ControllerNotes, DeferralsAreOnlyStored)
{
    ControllerHarness h;
    LogCapture logs;
    auto controller = h.make();
    Access::note(*controller, "deferred", "availableAt", std::nullopt, "resolve");
    EXPECT_EQ(Access::lastError(*controller)->kind, "deferred");
    EXPECT_TRUE(h.metrics("failure").empty());
    EXPECT_TRUE(logs.messages().empty());
}

// Errors reported by the shell take the same path as the controller's own: they appear in the
// snapshot without a further call and are recorded once as a failure.
TEST(ControllerNotes, ShellErrorsPublish)
{
    ControllerHarness h;
    auto controller = h.make();
    controller->noteShellError("skinRejected", "not a skin", "skin");
    ASSERT_TRUE(controller->snapshot().lastError);
    EXPECT_EQ(controller->snapshot().lastError->kind, "skinRejected");
    EXPECT_EQ(h.metrics("failure").size(), 1u);
    EXPECT_EQ(controller->renderBridge(), nullptr);
}

} // namespace
