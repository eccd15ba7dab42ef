/*
 * Takes a controller through the loss and return of the network path and checks when an offline
 * episode counts, what is remembered of the interrupted stream and how it is reloaded. The tests
 * write the playing state straight into the controller, feed path updates through the fake network
 * and let time pass by stepping the scheduler. Those that send path updates start from online(),
 * since send() relies on a first status being there. The others call the controller's internal
 * steps directly, without a network.
 */
#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include "ControllerAccess.hpp"
#include "ControllerTestSupport.hpp"

namespace {

using namespace playback;
using namespace playbacktest;
using picker::PlaybackPhase;
using Access = playback::ControllerAccess;

// Stands in for a whole start: session and attempt look as if the stream had been audible for a
// minute, though nothing was resolved or loaded. The stream must be in the catalogue. The
// attempt's stage is playing even when the phase passed in is paused.
void setPlayingStream(ControllerHarness& h, PlaybackController& controller, PlaybackPhase phase,
                      const std::string& stream)
{
    auto& session = Access::session(controller);
    session.phase = phase;
    session.genre = gid("jazz");
    session.current = *controller.catalog().stream(sid(stream));
    auto& attempt = Access::attempt(controller);
    attempt.emplace(++Access::generation(controller), *session.current, PlaybackController::Trigger::now("selectGenre"),
                    0, false);
    attempt->stage = PlaybackController::Stage::playing;
    attempt->playingSince = core::addSeconds(h.clock->now(), -60);
}

// A prepared controller on the manual path, which reported a usable path first.
std::unique_ptr<PlaybackController> online(ControllerHarness& h)
{
    h.useNetwork = true;
    h.resolver->fallback =
        FakeResolver::Answer::success(FakeResolver::resolution(mix("jazzmix0001", {"jazz"}))).onRelease();
    auto controller = h.make();
    QCoro::waitFor(controller->prepare());
    h.network->send(networkPath(true));
    // Without this first report, the loss sent later would be the first status the controller
    // sees, not a change from a usable path.
    drainUntil([&] { return Access::networkStatus(*controller).has_value(); });
    return controller;
}

// Returns once the controller has taken in the new status and the work that follows from it has
// run. Needs a controller from online(), because the status is read without checking that there is
// one.
void send(ControllerHarness& h, PlaybackController& controller, bool satisfied)
{
    h.network->send(networkPath(satisfied));
    drainUntil([&] { return Access::networkStatus(controller)->isSatisfied == satisfied; });
    drain();
}

} // namespace

// The path is gone for 5 s of the 10 s debounce. The 10 s stepped afterwards go past the moment
// when the loss would have counted, so a countdown left running would show up here.
TEST(ControllerOffline, APathBackWithinTheDebounceIsNoEpisode)
{
    ControllerHarness h;
    auto controller = online(h);
    setPlayingStream(h, *controller, PlaybackPhase::playing, "yt:jazzmix0001");
    send(h, *controller, false);
    step(*h.scheduler, 5);
    send(h, *controller, true);
    step(*h.scheduler, 10);
    EXPECT_TRUE(h.metrics("offline").empty());
    EXPECT_EQ(controller->phase(), PlaybackPhase::playing);
    EXPECT_EQ(controller->debugCounters().offlineEpisodes, 0);
    EXPECT_GE(h.resolver->pathChanges, 1);
}

TEST(ControllerOffline, LostForTwelveSecondsGoesOfflineAndReloadsWhereItStopped)
{
    ControllerHarness h;
    auto controller = online(h);
    setPlayingStream(h, *controller, PlaybackPhase::playing, "yt:jazzmix0001");
    // A fractional position tells the two uses apart: the metrics line rounds it to 42, while the
    // reload starts at 42.4.
    h.player->currentPosition.timePos = 42.4;
    LogCapture log;
    send(h, *controller, false);
    // 9.5 s and then 0.5 s close in on the 10 s limit from both sides.
    step(*h.scheduler, 9.5);
    EXPECT_TRUE(h.metrics("offline").empty());
    step(*h.scheduler, 0.5);
    const auto offline = h.metrics("offline");
    ASSERT_EQ(offline.size(), 1u);
    EXPECT_EQ(offline[0]["reason"], "path");
    EXPECT_EQ(offline[0]["streamId"], "yt:jazzmix0001");
    EXPECT_EQ(offline[0]["position"], 42);
    EXPECT_TRUE(log.contains("offline (path)"));
    EXPECT_EQ(controller->phase(), PlaybackPhase::offline);
    // The attempt is gone, so the stream to come back to is held in offlineInterrupted until the
    // path returns.
    EXPECT_FALSE(Access::attempt(*controller));
    EXPECT_EQ(Access::offlineInterrupted(*controller), sid("yt:jazzmix0001"));
    EXPECT_EQ(controller->debugCounters().offlineEpisodes, 1);

    step(*h.scheduler, 2);
    send(h, *controller, true);
    drainUntil([&] { return !h.metrics("online").empty(); });
    const auto back = h.metrics("online");
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0]["streamId"], "yt:jazzmix0001");
    EXPECT_FALSE(Access::offlineInterrupted(*controller));
    ASSERT_TRUE(Access::attempt(*controller));
    EXPECT_EQ(Access::attempt(*controller)->stream.id(), sid("yt:jazzmix0001"));
    EXPECT_EQ(Access::attempt(*controller)->trigger.name, "networkRestored");
    EXPECT_TRUE(Access::attempt(*controller)->trigger.reload);
    ASSERT_TRUE(Access::pendingStart(*controller));
    EXPECT_EQ(Access::pendingStart(*controller)->seconds, 42.4);
}

// A paused stream waits for no 10 s debounce: the episode is counted within 2 s. The attempt
// survives with its generation, unlike that of a playing stream.
TEST(ControllerOffline, PausedKeepsItsAttempt)
{
    ControllerHarness h;
    auto controller = online(h);
    setPlayingStream(h, *controller, PlaybackPhase::paused, "yt:jazzmix0001");
    const auto generation = Access::attempt(*controller)->generation;
    send(h, *controller, false);
    step(*h.scheduler, 2);
    EXPECT_EQ(controller->debugCounters().offlineEpisodes, 1);
    ASSERT_TRUE(Access::attempt(*controller));
    EXPECT_EQ(Access::attempt(*controller)->generation, generation);
    ASSERT_EQ(h.metrics("offline").size(), 1u);
    EXPECT_EQ(h.metrics("offline")[0]["position"], 0);
}

// A position of exactly 1 s counts as the beginning: no start position is kept and the line says
// 0.
TEST(ControllerOffline, APositionOfOneSecondIsNotSaved)
{
    ControllerHarness h;
    auto controller = h.make();
    setPlayingStream(h, *controller, PlaybackPhase::playing, "yt:jazzmix0001");
    h.player->currentPosition.timePos = 1.0;
    Access::goOffline(*controller, "failure while the path is down");
    EXPECT_FALSE(Access::pendingStart(*controller));
    ASSERT_EQ(h.metrics("offline").size(), 1u);
    EXPECT_EQ(h.metrics("offline")[0]["reason"], "failure while the path is down");
    EXPECT_EQ(h.metrics("offline")[0]["position"], 0);
    // From offline, going offline again does nothing.
    Access::goOffline(*controller, "path");
    EXPECT_EQ(controller->debugCounters().offlineEpisodes, 1);
}

TEST(ControllerOffline, APathChangeDropsAYouTubePrefetch)
{
    ControllerHarness h;
    auto controller = h.make();
    const auto stream = *controller->catalog().stream(sid("yt:jazzmix0002"));
    Access::prefetch(*controller) =
        PlaybackController::Prefetch{gid("jazz"), stream, PlaybackController::Prefetch::State::ready, {}};
    bool ran = false;
    Access::dropIPBoundResolutions(*controller, [&] { ran = true; });
    // The prefetch is dropped before the call returns; the callback is only checked after
    // draining.
    EXPECT_FALSE(Access::prefetch(*controller));
    drain();
    EXPECT_TRUE(ran);
    EXPECT_EQ(h.resolver->pathChanges, 1);
}
