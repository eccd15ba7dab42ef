// Recovery, reload, prefetch and mode paths driven through the whole attempt pipeline: real
// session events, the fake resolver and player, first audio from the player's event stream.
#include <utility>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include "ControllerAccess.hpp"
#include "ControllerTestSupport.hpp"

namespace {

using namespace playback;
using namespace playbacktest;
using picker::PlaybackPhase;
using Access = playback::ControllerAccess;

// Shared by playable() and the paused-station test, so the host given to that radio is one the
// fake host map can answer for.
const std::string stationHost = "radio.quillbox-e2e.net";

// A harness whose site streams can be picked and whose station host resolves.
void playable(ControllerHarness& h)
{
    // Called before make() wherever it is used, so the controller starts with tokens for site
    // streams and a station host that resolves.
    h.resolver->currentStatus.youtubeTokens = 10;
    h.hosts->map(stationHost, {"93.184.216.34"});
}

// Prepares the controller and marks the engine ready, as after a finished install.
void prepared(PlaybackController& controller)
{
    // The order matters: the wait finishes prepare(), the drain runs what it queued, and only then
    // is the state written. Writing ready earlier would let that queued work run after it and
    // possibly replace it.
    QCoro::waitFor(controller.prepare());
    drain();
    Access::engineStatus(controller).state = EngineStatus::State::ready;
}

// Counts over the whole call history, so the number never falls. Tests use it as a marker: take
// the count, act, then wait until it has grown.
std::size_t loads(ControllerHarness& h)
{
    std::size_t count = 0;
    for (const auto& name : h.player->callNames())
        count += name == "load" ? 1 : 0;
    return count;
}

// Searches from the newest call backwards, so after a reload it gives the reload's request and not
// the first one. With no load in the history it gives nullopt, which is why some tests assert it
// before reading the options.
std::optional<PlayerLoadRequest> lastLoad(ControllerHarness& h)
{
    for (auto call = h.player->calls().rbegin(); call != h.player->calls().rend(); ++call)
        if (call->name == "load")
            return call->request;
    return std::nullopt;
}

// Waits for the next load of the player and lets it reach first audio.
bool reachFirstAudio(ControllerHarness& h, PlaybackController& controller, std::size_t loadsBefore)
{
    // loadsBefore is the number of loads the test has already accounted for: 0 for the first
    // stream, 1 for the load after it. The strict comparison means a load that has already
    // happened passes at once, while an old one is not taken for the new one.
    if (!drainUntil([&] { return loads(h) > loadsBefore; }))
        return false;
    // Sent only once the load is there, since first audio has to belong to a load the player has
    // been given.
    h.player->sendFirstAudio();
    return drainUntil([&] {
        // The attempt is fetched anew on each poll, because a reload or skip replaces it. It is
        // tested for being set before its stage is read, and both the phase and the stage must say
        // playing.
        const auto& attempt = Access::attempt(controller);
        return controller.phase() == PlaybackPhase::playing && attempt
               && attempt->stage == PlaybackController::Stage::playing;
    });
}

// A controller over `feed`, with the player made, that has started the jazz genre.
std::unique_ptr<PlaybackController> startedOnJazz(ControllerHarness& h, feeds::LoadedFeed feed)
{
    // Resolver, hosts and feed are filled in before make(), so the controller is built over them.
    // start() only sets the pipeline going: on return nothing has necessarily been loaded, and
    // callers wait for the load themselves.
    playable(h);
    h.feed = std::move(feed);
    auto controller = h.make();
    prepared(*controller);
    controller->start(gid("jazz"));
    return controller;
}

// A controller playing the first of two jazz mixes, past its first audio; null if it never got there.
std::unique_ptr<PlaybackController> playingJazzMix(ControllerHarness& h)
{
    // Tests that need to know which of the two mixes was picked read currentStream() and do not
    // assume an order.
    auto controller = startedOnJazz(
        h, makeFeed({genre("jazz", "Jazz")}, {mix("jazzmix0001", {"jazz"}), mix("jazzmix0002", {"jazz"})}));
    // GoogleTest's ASSERT macros return from a void function and cannot be used here, so failure
    // is passed on as null. Each caller asserts the pointer before using it.
    if (!reachFirstAudio(h, *controller, 0))
        return nullptr;
    return controller;
}

// The same with two jazz radio stations.
std::unique_ptr<PlaybackController> playingJazzRadio(ControllerHarness& h)
{
    auto controller =
        startedOnJazz(h, makeFeed({genre("jazz", "Jazz")}, {radio("nightowl", {"jazz"}), radio("daybreak", {"jazz"})}));
    if (!reachFirstAudio(h, *controller, 0))
        return nullptr;
    return controller;
}

} // namespace

TEST(ControllerRecoveryFlow, APausedStationReloadsWithTheLiveReloadTrigger)
{
    ControllerHarness h;
    playable(h);
    h.configuration.radioRedirectCheck = false;
    h.feed = makeFeed({genre("jazz", "Jazz")}, {radio("nightowl", {"jazz"}, stationHost)});
    auto controller = h.make();
    prepared(*controller);
    controller->start(gid("jazz"));
    ASSERT_TRUE(reachFirstAudio(h, *controller, 0));
    // Copied by value, because the reload replaces the attempt this is read from.
    const auto firstGeneration = Access::attempt(*controller)->generation;

    controller->pause();
    drain();
    ASSERT_EQ(controller->phase(), PlaybackPhase::paused);
    // Only the clock is moved, by 31 s; the scheduler is not stepped. The length of the pause is
    // therefore judged from the clock when play() is called, not by a timer that ran during it.
    h.clock->set(core::addSeconds(h.clock->now(), 31));
    controller->play();
    // Checked with no drain after play(), so the decision to reload must be made inside the call
    // itself. The load that follows is asynchronous and is waited for.
    ASSERT_EQ(h.metrics("liveReload").size(), 1u);
    ASSERT_TRUE(drainUntil([&] { return loads(h) == 2; }));
    const auto& attempt = Access::attempt(*controller);
    ASSERT_TRUE(attempt);
    // A changed generation proves that a whole new attempt was made rather than the paused one
    // being continued.
    EXPECT_NE(attempt->generation, firstGeneration);
    EXPECT_EQ(attempt->trigger.name, "liveReload");
    EXPECT_TRUE(attempt->trigger.reload);
    // The reload's first audio is no new stream.
    h.player->sendFirstAudio();
    ASSERT_TRUE(drainUntil([&] { return controller->phase() == PlaybackPhase::playing; }));
    // Two loads but one stream started: a reload continues the same listening and must not raise
    // this counter.
    EXPECT_EQ(controller->debugCounters().streamsStarted, 1);
    EXPECT_EQ(h.metrics("ttfa").back()["trigger"], "liveReload");
}

TEST(ControllerRecoveryFlow, AMidStreamFailureReloadsAtThePositionAndResumes)
{
    ControllerHarness h;
    auto controller = startedOnJazz(h, makeFeed({genre("jazz", "Jazz")}, {mix("jazzmix0001", {"jazz"})}));
    ASSERT_TRUE(reachFirstAudio(h, *controller, 0));

    // Six seconds of play is long enough for the failure to be recovered. The next test fails at
    // 4.9 s and gets a report instead, so the two hold the limit from both sides.
    step(*h.scheduler, 6);
    // A fraction that needs two decimals, so that the test can tell the exact position handed to
    // the player from the rounded one written to the metric.
    h.player->currentPosition.timePos = 754.25;
    // Created before the failure is sent, so that the line written while handling it is captured.
    LogCapture log;
    h.player->sendEnded(PlayerEndReason::error("HTTP error 403 Forbidden", picker::FailureClass::transient));
    ASSERT_TRUE(drainUntil([&] { return loads(h) == 2; }));
    EXPECT_TRUE(log.contains("mid-stream failure on yt:jazzmix0001 (HTTP error 403 Forbidden): reloading"));
    EXPECT_TRUE(h.metrics("failure").empty());
    const auto& attempt = Access::attempt(*controller);
    ASSERT_TRUE(attempt);
    EXPECT_EQ(attempt->trigger.name, "recover");
    EXPECT_TRUE(attempt->trigger.reload);
    // The reload starts where the stream stopped.
    ASSERT_TRUE(lastLoad(h));
    EXPECT_EQ(lastLoad(h)->options.start, 754.25);
    // A reload that has merely been handed to the player does not yet count as resumed; the metric
    // has to wait for its first audio.
    EXPECT_TRUE(h.metrics("recover.resumed").empty());

    // The position moves on a little, so the saved and resumed values differ and cannot be swapped
    // unnoticed. Saved 754.25 is reported as 754.3, while the load above got 754.25 unrounded;
    // 754.5 already has one decimal and stays.
    h.player->currentPosition.timePos = 754.5;
    h.player->sendFirstAudio();
    ASSERT_TRUE(drainUntil([&] { return !h.metrics("recover.resumed").empty(); }));
    const auto resumed = h.metrics("recover.resumed");
    ASSERT_EQ(resumed.size(), 1u);
    EXPECT_EQ(resumed[0]["streamId"], "yt:jazzmix0001");
    // Exact: the metric carries the decimal itself, not 754.3000000000001.
    EXPECT_EQ(resumed[0]["savedPosition"].get<double>(), 754.3);
    EXPECT_EQ(resumed[0]["resumedPosition"].get<double>(), 754.5);
    EXPECT_FALSE(Access::recovering(*controller));
    EXPECT_EQ(controller->phase(), PlaybackPhase::playing);
    EXPECT_EQ(controller->debugCounters().streamsStarted, 1);
}

TEST(ControllerRecoveryFlow, AFailureInTheFirstSecondsIsReportedNotRecovered)
{
    ControllerHarness h;
    auto controller = playingJazzMix(h);
    ASSERT_TRUE(controller);
    // The failure class is the same transient one as in the reload test; what differs is that only
    // 4.9 s have passed since first audio. It goes to the session as a failure, and neither the
    // metric nor the counter shows a recovery.
    step(*h.scheduler, 4.9);
    h.player->sendEnded(PlayerEndReason::error("boom", picker::FailureClass::transient));
    drain();
    EXPECT_TRUE(h.metrics("recover").empty());
    EXPECT_EQ(h.metrics("failure").size(), 1u);
    EXPECT_EQ(controller->debugCounters().recoveries, 0);
}

TEST(ControllerRecoveryFlow, PlayingASiteStreamPrefetchesTheNextOfTheGenre)
{
    ControllerHarness h;
    auto controller = playingJazzMix(h);
    ASSERT_TRUE(controller);
    // Kept as a copy of the id, since next() at the end of the test changes the current stream.
    const auto playing = controller->currentStream()->id();
    // The two steps bracket the moment of the pick: at 9.5 s after first audio there must be none,
    // and at 10 s it is made.
    step(*h.scheduler, 9.5);
    EXPECT_TRUE(h.metrics("prefetch.pick").empty());
    step(*h.scheduler, 0.5);
    // Waits for the finishing metric rather than the pick, because resolving the picked stream
    // takes further turns of the event loop.
    ASSERT_TRUE(drainUntil([&] { return !h.metrics("prefetch").empty(); }));
    const auto picks = h.metrics("prefetch.pick");
    ASSERT_EQ(picks.size(), 1u);
    EXPECT_NE(picks[0]["streamId"], playing.rawValue());
    EXPECT_EQ(picks[0]["source"], "youtube");
    EXPECT_EQ(picks[0]["genre"], "jazz");
    EXPECT_EQ(picks[0]["purpose"], "prefetch");
    const auto done = h.metrics("prefetch");
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0]["ok"], true);
    EXPECT_EQ(done[0]["streamId"], picks[0]["streamId"]);
    // These are checked for presence only, so the test does not depend on timing or on which way
    // the stream was resolved.
    for (const char* key : {"ms", "tier", "fromCache"})
        EXPECT_TRUE(done[0].contains(key)) << key;
    ASSERT_TRUE(Access::prefetch(*controller));
    EXPECT_EQ(Access::prefetch(*controller)->state, PlaybackController::Prefetch::State::ready);

    // "next" takes the prefetched stream.
    const auto before = loads(h);
    // The id is compared with the earlier pick, so the prefetched stream has to be the one that is
    // loaded next.
    controller->next();
    ASSERT_TRUE(drainUntil([&] { return loads(h) > before; }));
    EXPECT_EQ(controller->currentStream()->id().rawValue(), picks[0]["streamId"]);
}

TEST(ControllerRecoveryFlow, RepeatReplaysAnEndedMixWithTheRepeatTrigger)
{
    ControllerHarness h;
    playable(h);
    h.feed =
        makeFeed({genre("jazz", "Jazz")}, {mix("jazzmix0001", {"jazz"}, std::nullopt), mix("jazzmix0002", {"jazz"})});
    auto controller = h.make();
    prepared(*controller);
    controller->setRepeatStream(true);
    controller->start(gid("jazz"));
    ASSERT_TRUE(reachFirstAudio(h, *controller, 0));
    const auto ended = controller->currentStream()->id();
    // The last known position is written directly: 3599 s in, with no duration. The end must be
    // treated as the end of the mix even though there is no length to compare the position with.
    Access::lastPosition(*controller).timePos = 3599;
    Access::lastPosition(*controller).duration = std::nullopt;
    const auto serial = Access::userSerial(*controller);
    h.player->sendEnded(PlayerEndReason::endOfFile());
    ASSERT_TRUE(drainUntil([&] { return loads(h) == 2; }));
    const auto& attempt = Access::attempt(*controller);
    ASSERT_TRUE(attempt);
    // The feed holds another jazz mix, so getting the same id back shows that repeat won over the
    // usual move to the next stream.
    EXPECT_EQ(attempt->stream.id(), ended);
    EXPECT_EQ(attempt->trigger.name, "repeat");
    // A repeat is a fresh start from the user's side, unlike a recovery: it is not marked as a
    // reload, and the user serial goes up by exactly one.
    EXPECT_FALSE(attempt->trigger.reload);
    EXPECT_EQ(Access::userSerial(*controller), serial + 1);
}

TEST(ControllerRecoveryFlow, APlayOfAnUnknownIdDoesNothing)
{
    ControllerHarness h;
    playable(h);
    auto controller = h.make();
    int published = 0;
    // Installed before the call, so that even one needless snapshot would be counted.
    controller->setOnSnapshot([&](const PlayerSnapshot&) { ++published; });
    controller->play(sid("yt:unknownunkn"), 12.0);
    drain();
    EXPECT_EQ(controller->phase(), PlaybackPhase::idle);
    EXPECT_FALSE(controller->currentStream());
    EXPECT_FALSE(Access::attempt(*controller));
    EXPECT_FALSE(Access::pendingStart(*controller));
    EXPECT_EQ(Access::userSerial(*controller), 0);
    EXPECT_TRUE(h.resolver->calls.empty());
    EXPECT_EQ(published, 0);

    // A saved copy of a stream that left the catalogue still plays.
    const auto gone = mix("leftleftlef", {"jazz"});
    // The favourite holds only the id; remember() supplies the stream itself. With no feed set in
    // this test, the remembered copy is what play() can find under that id.
    Access::library(*controller).favourites = {gone.id()};
    Access::library(*controller).remember(gone);
    controller->play(gone.id(), std::nullopt);
    // Read straight after play() without a drain: the chosen stream and the user serial are set
    // within the call, although the engine was never prepared here.
    ASSERT_TRUE(controller->currentStream());
    EXPECT_EQ(controller->currentStream()->id(), gone.id());
    EXPECT_EQ(Access::userSerial(*controller), 1);
}

TEST(ControllerRecoveryFlow, LiveStreamsNeverSeek)
{
    ControllerHarness h;
    const auto live = stream(catalog::SourceKind::youtubeLive, "ytl:@jazzlive", "@jazzlive", catalog::StreamKind::live,
                             {"jazz"}, "Jazz Live", "Live Creator", 3600);
    h.feed = makeFeed({genre("jazz", "Jazz")}, {live, mix("jazzmix0001", {"jazz"})});
    auto controller = h.make();
    // Session and position are written by hand, so no playback is needed. The position is made as
    // favourable as possible, seekable with a duration of 3600 s, which leaves the live kind of
    // the stream as the reason to refuse.
    auto& session = Access::session(*controller);
    session.phase = PlaybackPhase::playing;
    session.genre = gid("jazz");
    session.current = live;
    auto& position = Access::lastPosition(*controller);
    position.timePos = 100.0;
    position.duration = 3600.0;
    position.seekable = true;
    EXPECT_FALSE(controller->canSeek());
    controller->seekToSeconds(10);
    controller->seekToFraction(0.5);
    EXPECT_FALSE(controller->skip(true));
    // All three ways of seeking were tried above; the position, the metrics and the player's call
    // list must each show no trace of them.
    EXPECT_EQ(Access::lastPosition(*controller).timePos, 100.0);
    EXPECT_TRUE(h.metrics("seek").empty());
    for (const auto& name : h.player->callNames())
        EXPECT_NE(name, "seek");

    // The same position in a mix seeks.
    session.current = *controller->catalog().stream(sid("yt:jazzmix0001"));
    EXPECT_TRUE(controller->canSeek());
    controller->seekToSeconds(10);
    EXPECT_EQ(h.metrics("seek").size(), 1u);
}

TEST(ControllerRecoveryFlow, TheExpiryFaultFailsTheFirstPlayOnceAndReloads)
{
    ControllerHarness h;
    playable(h);
    // Here the refresh is due at 15 s and the fault at 25 s after first audio. The steps follow
    // that: 15, then 9.5 to reach 24.5 with no fault yet, then 0.5 to reach 25.
    h.configuration.faults = PlaybackFaults(true, 15, 25);
    h.feed = makeFeed({genre("jazz", "Jazz")}, {mix("jazzmix0001", {"jazz"})});
    auto controller = h.make();
    prepared(*controller);
    controller->start(gid("jazz"));
    ASSERT_TRUE(reachFirstAudio(h, *controller, 0));

    // The refresh comes first, then the fault at 25 s.
    step(*h.scheduler, 15);
    ASSERT_EQ(h.metrics("refresh").size(), 1u);
    EXPECT_EQ(h.metrics("refresh")[0]["ok"], true);
    step(*h.scheduler, 9.5);
    EXPECT_TRUE(h.metrics("fault.streamExpire").empty());
    // Set just before the fault so its uses can be told apart: the fault metric gives it in whole
    // seconds, 24.6 as 25, while the reload must start at 24.6 exactly.
    h.player->currentPosition.timePos = 24.6;
    step(*h.scheduler, 0.5);
    const auto faults = h.metrics("fault.streamExpire");
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(faults[0]["streamId"], "yt:jazzmix0001");
    EXPECT_EQ(faults[0]["position"], 25);
    const auto recoveries = h.metrics("recover");
    ASSERT_EQ(recoveries.size(), 1u);
    EXPECT_EQ(recoveries[0]["reason"], "HTTP error 403 Forbidden (VARDLE_FAULT=stream:expire)");
    EXPECT_TRUE(h.metrics("failure").empty());

    ASSERT_TRUE(reachFirstAudio(h, *controller, 1));
    EXPECT_EQ(Access::attempt(*controller)->trigger.name, "recover");
    EXPECT_EQ(lastLoad(h)->options.start, 24.6);
    EXPECT_EQ(h.metrics("recover.resumed").size(), 1u);

    // The reload of the same stream is not faulted again.
    step(*h.scheduler, 30);
    EXPECT_EQ(h.metrics("fault.streamExpire").size(), 1u);
    EXPECT_EQ(h.metrics("recover").size(), 1u);
    EXPECT_EQ(controller->phase(), PlaybackPhase::playing);
}

TEST(ControllerRecoveryFlow, PreviousGoesBackThroughTheStreamsThatPlayed)
{
    ControllerHarness h;
    playable(h);
    h.feed = makeFeed({genre("jazz", "Jazz")},
                      {mix("jazzmix0001", {"jazz"}), mix("jazzmix0002", {"jazz"}), mix("jazzmix0003", {"jazz"})});
    auto controller = h.make();
    prepared(*controller);
    const std::vector<std::string> played = {"yt:jazzmix0001", "yt:jazzmix0002", "yt:jazzmix0003"};
    // The index doubles as the count of earlier loads, as each round adds one. Waiting for first
    // audio in each round matters because the history is of streams that played, not of streams
    // that were merely picked.
    for (std::size_t i = 0; i < played.size(); ++i) {
        controller->play(sid(played[i]));
        ASSERT_TRUE(reachFirstAudio(h, *controller, i)) << played[i];
        ASSERT_EQ(controller->currentStream()->id(), sid(played[i]));
    }
    controller->previous();
    ASSERT_TRUE(reachFirstAudio(h, *controller, 3));
    EXPECT_EQ(controller->currentStream()->id(), sid("yt:jazzmix0002"));
    EXPECT_EQ(Access::attempt(*controller)->trigger.name, "previous");
    // The second step back must reach the first mix. If going back had recorded the third mix as
    // the latest one played, the test would bounce between two streams.
    controller->previous();
    ASSERT_TRUE(reachFirstAudio(h, *controller, 4));
    EXPECT_EQ(controller->currentStream()->id(), sid("yt:jazzmix0001"));
}

TEST(ControllerRecoveryFlow, AnOfflineEpisodeReloadsTheStreamWhereItStopped)
{
    const auto path = [](bool satisfied) {
        core::NetworkPathStatus status;
        status.isSatisfied = satisfied;
        status.interfaces = {"eth0/ethernet"};
        if (satisfied)
            status.gateways = {"192.0.2.1"};
        return status;
    };
    ControllerHarness h;
    playable(h);
    h.useNetwork = true;
    h.feed = makeFeed({genre("jazz", "Jazz")}, {mix("jazzmix0001", {"jazz"})});
    auto controller = h.make();
    prepared(*controller);
    // A working path is delivered and seen before playback starts, so the later unsatisfied one is
    // a real change from online to offline.
    h.network->send(path(true));
    ASSERT_TRUE(drainUntil([&] { return Access::networkStatus(*controller).has_value(); }));
    controller->start(gid("jazz"));
    ASSERT_TRUE(reachFirstAudio(h, *controller, 0));

    step(*h.scheduler, 30);
    // The position at the time of the loss. The offline metric gives it as whole seconds, 42, and
    // the reload after the network returns must start at the full 42.4.
    h.player->currentPosition.timePos = 42.4;
    h.network->send(path(false));
    step(*h.scheduler, 10);
    ASSERT_EQ(controller->phase(), PlaybackPhase::offline);
    EXPECT_EQ(h.metrics("offline").at(0)["position"], 42);
    // The player is stopped while offline, so the return needs a new load and cannot simply
    // continue the old one.
    EXPECT_EQ(h.player->callNames().back(), "stop");

    step(*h.scheduler, 2);
    h.network->send(path(true));
    ASSERT_TRUE(reachFirstAudio(h, *controller, 1));
    EXPECT_EQ(lastLoad(h)->options.start, 42.4);
    EXPECT_EQ(Access::attempt(*controller)->trigger.name, "networkRestored");
    EXPECT_TRUE(Access::attempt(*controller)->trigger.reload);
    EXPECT_EQ(h.metrics("online").size(), 1u);
    EXPECT_EQ(h.metrics("ttfa").back()["trigger"], "networkRestored");
    // Coming back online continues the same stream, so like the other reloads it is not counted as
    // a new start.
    EXPECT_EQ(controller->debugCounters().streamsStarted, 1);
}

TEST(ControllerRecoveryFlow, ARefreshThatEndsAfterASkipChangesNothing)
{
    ControllerHarness h;
    playable(h);
    h.feed = makeFeed({genre("jazz", "Jazz")}, {mix("jazzmix0001", {"jazz"}), mix("jazzmix0002", {"jazz"})});
    auto controller = h.make();
    prepared(*controller);
    // Both mixes expire in 300 s: each refresh is due 1 s after first audio and is held.
    for (const auto* id : {"yt:jazzmix0001", "yt:jazzmix0002"}) {
        // Each mix gets two scripted answers, used in order: the first lets it play at once, the
        // second is for the refresh and stays held until release(). Both mixes are scripted
        // because either one may be picked first.
        auto resolution = FakeResolver::resolution(*controller->catalog().stream(sid(id)));
        resolution.stream.expiresAt = core::secondsSince1970(h.clock->now()) + 300;
        h.resolver->script(sid(id), FakeResolver::Answer::success(resolution));
        h.resolver->script(sid(id), FakeResolver::Answer::success(resolution).onRelease());
    }
    controller->start(gid("jazz"));
    ASSERT_TRUE(reachFirstAudio(h, *controller, 0));
    const auto first = controller->currentStream()->id();
    step(*h.scheduler, 1);
    // Proves that the refresh is really under way before the skip; otherwise the empty checks at
    // the end would pass without testing anything.
    ASSERT_EQ(Access::attempt(*controller)->refreshTries, 1);

    controller->next();
    ASSERT_TRUE(reachFirstAudio(h, *controller, 1));
    ASSERT_NE(controller->currentStream()->id(), first);
    // Let go only after the other mix is playing, so the late answer arrives when its attempt has
    // already been replaced.
    h.resolver->release();
    drain();
    // The old attempt's refresh was cancelled with it and is dropped without a line.
    EXPECT_TRUE(h.metrics("refresh").empty());
    EXPECT_FALSE(Access::attempt(*controller)->refreshed);
    EXPECT_EQ(controller->debugCounters().refreshes, 0);
}

TEST(ControllerRecoveryFlow, APausedSiteLiveStreamIsResolvedAgainAtTheLiveEdge)
{
    ControllerHarness h;
    playable(h);
    const auto live = stream(catalog::SourceKind::youtubeLive, "ytl:@jazzlive", "@jazzlive", catalog::StreamKind::live,
                             {"jazz"}, "Jazz Live", "Live Creator");
    h.feed = makeFeed({genre("jazz", "Jazz")}, {live});
    auto controller = h.make();
    prepared(*controller);
    controller->start(gid("jazz"));
    ASSERT_TRUE(reachFirstAudio(h, *controller, 0));
    // Taken before the pause. One more call after the reload shows that the stream was resolved
    // again, not loaded from the earlier answer.
    const auto resolves = h.resolver->calls.size();
    controller->pause();
    drain();
    // The fraction checks the rounding: a pause of 45.4 s is reported as 45.
    h.clock->set(core::addSeconds(h.clock->now(), 45.4));
    controller->play();
    const auto reloads = h.metrics("liveReload");
    ASSERT_EQ(reloads.size(), 1u);
    EXPECT_EQ(reloads[0]["source"], "youtube-live");
    EXPECT_EQ(reloads[0]["pausedSec"], 45);
    ASSERT_TRUE(reachFirstAudio(h, *controller, 1));
    EXPECT_EQ(h.resolver->calls.size(), resolves + 1);
    EXPECT_EQ(Access::attempt(*controller)->trigger.name, "liveReload");
    // No start position for a live stream.
    EXPECT_FALSE(lastLoad(h)->options.start);
}

TEST(ControllerRecoveryFlow, TheFourthFailureWithinTheWindowIsReported)
{
    ControllerHarness h;
    auto controller = playingJazzMix(h);
    ASSERT_TRUE(controller);
    const auto failing = controller->currentStream()->id();
    // Each round plays for 10 s, long enough to be recovered and not reported. Its reload is load
    // number i + 2, hence i + 1 as the count before it, and the stream must stay the same
    // throughout.
    for (std::size_t i = 0; i < 3; ++i) {
        step(*h.scheduler, 10);
        h.player->sendEnded(PlayerEndReason::error("dropped", picker::FailureClass::transient));
        ASSERT_TRUE(reachFirstAudio(h, *controller, i + 1)) << i;
        EXPECT_EQ(controller->currentStream()->id(), failing);
    }
    EXPECT_EQ(h.metrics("recover.resumed").size(), 3u);
    EXPECT_TRUE(h.metrics("failure").empty());

    step(*h.scheduler, 10);
    h.player->sendEnded(PlayerEndReason::error("dropped", picker::FailureClass::transient));
    drain();
    const auto recoveries = h.metrics("recover");
    ASSERT_EQ(recoveries.size(), 4u);
    // Compares the whole object, so an extra or missing field fails the test. The timestamp is
    // taken from the record itself because its value is not the point here.
    EXPECT_EQ(recoveries[3], (nlohmann::json{{"event", "recover"},
                                             {"ts", recoveries[3]["ts"]},
                                             {"streamId", failing.rawValue()},
                                             {"ok", false},
                                             {"reason", "limit"}}));
    // The session hears of this one.
    const auto failures = h.metrics("failure");
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0]["streamId"], failing.rawValue());
    // There are four recover metrics but three recoveries: an attempt refused by the limit is
    // logged and not counted.
    EXPECT_EQ(controller->debugCounters().recoveries, 3);
}

TEST(ControllerRecoveryFlow, ALaunchResumeOfAMixStartsAtItsPosition)
{
    ControllerHarness h;
    playable(h);
    h.feed = makeFeed({genre("jazz", "Jazz")}, {mix("jazzmix0001", {"jazz"}), mix("jazzmix0002", {"jazz"})});
    auto controller = h.make();
    prepared(*controller);
    // Resumes the second mix of the feed, so that simply starting the genre at its first entry
    // would not pass. The start position reaches the player as 754.9 and the resume metric as 755.
    controller->resume(ResumePlan::stream(gid("jazz"), sid("yt:jazzmix0002"), 754.9),
                       PlaybackController::launchFadeSeconds);
    ASSERT_TRUE(reachFirstAudio(h, *controller, 0));
    EXPECT_EQ(controller->currentStream()->id(), sid("yt:jazzmix0002"));
    EXPECT_EQ(loads(h), 1u);
    EXPECT_EQ(lastLoad(h)->options.start, 754.9);
    EXPECT_EQ(Access::attempt(*controller)->trigger.name, "resume");
    const auto ttfa = h.metrics("ttfa");
    ASSERT_EQ(ttfa.size(), 1u);
    EXPECT_EQ(ttfa[0]["trigger"], "resume");
    EXPECT_EQ(h.metrics("resume").at(0)["startAt"], 755);
    // The stream's genre pick gave way: nothing else was resolved for playing.
    for (const auto& call : h.resolver->calls) {
        // Calls made for other purposes, such as a prefetch, may concern the other mix and are
        // left out of the check.
        if (call.purpose == resolver::ResolvePurpose::userPick) {
            EXPECT_EQ(call.stream, sid("yt:jazzmix0002"));
        }
    }
}

// A pick made while the sound device is gone waits for it: the player says the output is lost,
// the first-audio wait does not run out against the station, and it starts again in full once
// the output is back.
TEST(ControllerRecoveryFlow, APickWaitingForALostOutputBlamesNoStation)
{
    ControllerHarness h;
    auto controller = startedOnJazz(
        h, makeFeed({genre("jazz", "Jazz")}, {mix("jazzmix0001", {"jazz"}), mix("jazzmix0002", {"jazz"})}));
    ASSERT_TRUE(drainUntil([&] { return loads(h) == 1; }));
    ASSERT_EQ(controller->phase(), PlaybackPhase::buffering);
    // Output events carry the id of the load they concern, so it is read from the player once the
    // load exists.
    const PlayerLoadID load = *h.player->current();

    const std::string loss = "audio output lost: SDL_OpenAudioDevice failed: Connection refused";
    // The fake's stored state and the event are changed together, here and on the return, so that
    // reading the player cannot contradict what the event said.
    h.player->currentOutputLoss = loss;
    h.player->send(PlayerEvent::outputChanged(load, loss));
    ASSERT_TRUE(drainUntil([&] { return controller->snapshot().audioEngineError == loss; }));
    EXPECT_EQ(controller->snapshot().stateName(), "audioEngineError");
    EXPECT_EQ(controller->snapshot().statusText, PlayerSnapshot::audioEngineErrorText);
    // More than twice the 20 s first-audio wait. Without the hold, the mix would have been
    // reported as failed and another load tried.
    step(*h.scheduler, 45);
    EXPECT_TRUE(h.metrics("failure").empty());
    EXPECT_EQ(loads(h), 1u);
    EXPECT_EQ(controller->phase(), PlaybackPhase::buffering);

    h.player->currentOutputLoss.reset();
    h.player->send(PlayerEvent::outputChanged(load, std::nullopt));
    ASSERT_TRUE(drainUntil([&] { return !controller->snapshot().audioEngineError; }));
    EXPECT_EQ(controller->snapshot().stateName(), "buffering");
    // At 19 s after the return nothing may fail, and 1.5 s later, at 20.5 s, the wait has run out.
    // Had any of the time before or during the loss been counted, the failure would have come
    // earlier.
    step(*h.scheduler, 19);
    EXPECT_TRUE(h.metrics("failure").empty());
    step(*h.scheduler, 1.5);
    const auto failures = h.metrics("failure");
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0]["message"], "no audio within 20 s");
}

TEST(ControllerRecoveryFlow, APickWaitingForALostOutputPlaysWhenItComesBack)
{
    ControllerHarness h;
    auto controller = startedOnJazz(h, makeFeed({genre("jazz", "Jazz")}, {mix("jazzmix0001", {"jazz"})}));
    ASSERT_TRUE(drainUntil([&] { return loads(h) == 1; }));
    const PlayerLoadID load = *h.player->current();
    h.player->send(PlayerEvent::outputChanged(load, "audio output lost: gone"));
    // Longer than the 20 s wait, so the pick survives only if the loss suspends it. The sound then
    // comes right after the return and the start counts as an ordinary one, with a single ttfa
    // metric.
    step(*h.scheduler, 30);
    h.player->send(PlayerEvent::outputChanged(load, std::nullopt));
    h.player->sendFirstAudio();
    ASSERT_TRUE(drainUntil([&] { return controller->phase() == PlaybackPhase::playing; }));
    EXPECT_EQ(controller->snapshot().stateName(), "playing");
    EXPECT_TRUE(h.metrics("failure").empty());
    EXPECT_EQ(h.metrics("ttfa").size(), 1u);
}

// The output's loss and return reach the snapshot as the player reports them, without waiting
// for the position tick.
TEST(ControllerRecoveryFlow, ALostOutputShowsAndPassesAtThePlayersWord)
{
    ControllerHarness h;
    auto controller = playingJazzMix(h);
    ASSERT_TRUE(controller);
    const PlayerLoadID load = *h.player->current();
    const std::string loss = "audio output lost: rebuild: SDL_OpenAudioDevice failed: Connection refused";
    h.player->currentOutputLoss = loss;
    h.player->send(PlayerEvent::outputChanged(load, loss));
    // The scheduler is not stepped in this test, so the change can reach the snapshot through the
    // player's event alone.
    ASSERT_TRUE(drainUntil([&] { return controller->snapshot().audioEngineError == loss; }));
    h.player->currentOutputLoss.reset();
    h.player->send(PlayerEvent::outputChanged(load, std::nullopt));
    ASSERT_TRUE(drainUntil([&] { return !controller->snapshot().audioEngineError; }));
    EXPECT_EQ(controller->snapshot().stateName(), "playing");
    EXPECT_TRUE(h.metrics("failure").empty());
}

// A station whose sound stopped coming is reloaded once; a reload that brings no sound either is
// given up after the shorter wait, and the genre's other station plays. Any other mid-stream
// failure keeps the whole first-audio wait for its reload.
TEST(ControllerRecoveryFlow, AReloadAfterTheSoundStoppedWaitsLessForItsFirstAudio)
{
    struct Case {
        const char* name;
        PlayerEndReason reason;
        double wait;
    };
    // The way the stream ended selects the wait: undelivered sound gives the reload 10 s, a player
    // error the full 20 s.
    const Case cases[] = {
        {"sound stopped", PlayerEndReason::undelivered("no audio for 10 s"), 10},
        {"player error", PlayerEndReason::error("ffmpeg: http: connection reset", picker::FailureClass::transient), 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new harness for each case, so that loads, metrics and counters start from zero and the
        // exact counts below hold for both.
        ControllerHarness h;
        auto controller = playingJazzRadio(h);
        ASSERT_TRUE(controller);
        const auto stalled = controller->currentStream()->id();

        step(*h.scheduler, 30);
        h.player->sendEnded(c.reason);
        ASSERT_TRUE(drainUntil([&] { return loads(h) == 2; }));
        ASSERT_EQ(Access::attempt(*controller)->trigger.name, "recover");
        EXPECT_EQ(controller->currentStream()->id(), stalled);

        // No sound a moment before the wait ends: still the same station, nothing blamed.
        step(*h.scheduler, c.wait - 0.5);
        EXPECT_TRUE(h.metrics("failure").empty());
        EXPECT_EQ(loads(h), 2u);

        step(*h.scheduler, 1);
        const auto failures = h.metrics("failure");
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0]["streamId"], stalled.rawValue());
        EXPECT_EQ(failures[0]["kind"], "transient");
        EXPECT_EQ(failures[0]["message"], fmt::format("no audio within {} s", c.wait));
        EXPECT_FALSE(Access::recovering(*controller));
        // The other station is the one left to play.
        ASSERT_TRUE(reachFirstAudio(h, *controller, 2));
        EXPECT_NE(controller->currentStream()->id(), stalled);
        // The reload is counted as a recovery although it brought no sound, and giving it up adds
        // one failure.
        EXPECT_EQ(controller->debugCounters().recoveries, 1);
        EXPECT_EQ(controller->debugCounters().failures, 1);
    }
}

// A reload after a stall that plays its host's burst and then stops again has not recovered: the
// genre's other station plays. One whose sound kept coming for a good while is recovered again.
TEST(ControllerRecoveryFlow, AReloadThatStallsAgainSoonIsNotReloadedAgain)
{
    struct Case {
        const char* name;
        double playedAfterReload;
        bool reloadedAgain;
    };
    // The limit lies somewhere between these two values: 15 s of play after the reload is too
    // little to count as recovered, 120 s is enough.
    const Case cases[] = {{"stalls again after its burst", 15, false}, {"stalls again much later", 120, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerHarness h;
        auto controller = playingJazzRadio(h);
        ASSERT_TRUE(controller);
        const auto stalled = controller->currentStream()->id();

        step(*h.scheduler, 30);
        h.player->sendEnded(PlayerEndReason::undelivered("only 6 s of audio in 30 s"));
        ASSERT_TRUE(reachFirstAudio(h, *controller, 1));
        EXPECT_EQ(controller->currentStream()->id(), stalled);

        step(*h.scheduler, c.playedAfterReload);
        h.player->sendEnded(PlayerEndReason::undelivered("only 6 s of audio in 30 s"));
        // A third load comes in both cases, so the count alone decides nothing. What tells them
        // apart is that either a second recovery is counted, or the failure is reported and the
        // recoveries stay at one.
        ASSERT_TRUE(drainUntil([&] { return loads(h) == 3; }));
        EXPECT_EQ(controller->debugCounters().recoveries, c.reloadedAgain ? 2 : 1);
        EXPECT_EQ(h.metrics("failure").size(), c.reloadedAgain ? 0u : 1u);
        ASSERT_TRUE(reachFirstAudio(h, *controller, 2));
        // Compares two truth values: the same station must play in the case that is reloaded
        // again, and the other one in the case that is not.
        EXPECT_EQ(controller->currentStream()->id() == stalled, c.reloadedAgain);
    }
}
