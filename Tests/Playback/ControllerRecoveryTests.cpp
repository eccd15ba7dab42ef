/*
 * Checks how the controller keeps a stream going: recovery after a mid-stream failure, refresh of
 * a resolution before it expires, prefetch of a next stream, and pause. The tests write a session
 * and mostly a loaded attempt into the controller, call a single internal step and read the
 * metrics lines, counters and fake player and resolver calls it leaves. Delayed work runs when the
 * scheduler is stepped and posted work when the loop is drained, so where a check stands relative
 * to those calls matters. The session has to be set before the attempt, which takes its stream
 * from there.
 */
#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include "ControllerAccess.hpp"
#include "ControllerTestSupport.hpp"
#include "Resolver/Resolution/ResolveFailure.hpp"
#include "Resolver/Resolution/ResolverError.hpp"
#include "Resolver/Resolution/StreamResolveError.hpp"

namespace {

using namespace playback;
using namespace playbacktest;
using picker::PlaybackPhase;
using Access = playback::ControllerAccess;

// The current attempt of the session's stream, at first audio `played` seconds ago.
PlaybackController::Attempt& setPlayingLoaded(ControllerHarness& h, PlaybackController& controller, double played = 60)
{
    // The returned reference points into the controller's own slot, so a later call or a reload
    // replaces what it refers to. Tests that compare with the old attempt afterwards take a copy.
    auto& attempt = Access::attempt(controller);
    attempt.emplace(++Access::generation(controller), *controller.currentStream(),
                    PlaybackController::Trigger::now("selectGenre"), 0, false);
    attempt->stage = PlaybackController::Stage::playing;
    attempt->playingSince = core::addSeconds(h.clock->now(), -played);
    attempt->resolution = FakeResolver::resolution(*controller.currentStream());
    // The URL the player is taken to be on. Recovery compares a refreshed resolution with it to
    // see whether the refresh brought anything new.
    attempt->loadedURL = attempt->resolution->stream.url;
    return *attempt;
}

// Expiry times are given in seconds since 1970, so they are built from the fake clock and not from
// real time.
double nowSeconds(ControllerHarness& h)
{
    return core::secondsSince1970(h.clock->now());
}

// Counts by purpose because a refresh resolves with the prefetch purpose, which sets it apart from
// resolves made to start a stream.
std::size_t resolvesWith(ControllerHarness& h, resolver::ResolvePurpose purpose)
{
    std::size_t count = 0;
    for (const auto& call : h.resolver->calls)
        count += call.purpose == purpose ? 1 : 0;
    return count;
}

} // namespace

// ---- recovery ----

TEST(ControllerRecovery, NeedsFiveSecondsOfPlay)
{
    // The limit includes its own value: 4.9 s of play is refused without a metrics line, 5 s is
    // accepted.
    ControllerHarness h;
    holdResolves(h);
    auto controller = h.make();
    setSession(*controller, PlaybackPhase::playing, "yt:jazzmix0001");
    // A copy, since the reload puts another attempt in the controller and the last check compares
    // the two generations.
    auto attempt = setPlayingLoaded(h, *controller, 4.9);
    EXPECT_FALSE(Access::recover(*controller, attempt, "boom", false));
    EXPECT_TRUE(h.metrics("recover").empty());

    attempt = setPlayingLoaded(h, *controller, 5);
    h.player->currentPosition.timePos = 754.25;
    LogCapture log;
    EXPECT_TRUE(Access::recover(*controller, attempt, "boom", false));
    EXPECT_TRUE(log.contains("mid-stream failure on yt:jazzmix0001 (boom): reloading"));
    EXPECT_EQ(controller->debugCounters().recoveries, 1);
    ASSERT_TRUE(Access::pendingStart(*controller));
    // The saved start keeps the full value, while the metrics line below rounds it to one decimal:
    // 754.25 becomes 754.3.
    EXPECT_EQ(Access::pendingStart(*controller)->seconds, 754.25);
    const auto lines = h.metrics("recover");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["source"], "youtube");
    EXPECT_EQ(lines[0]["position"], 754.3);
    EXPECT_EQ(lines[0]["evicted"], false);
    EXPECT_EQ(lines[0]["refreshed"], false);
    // The player is stopped within the call itself, ahead of the reload that the drain lets
    // through.
    EXPECT_EQ(h.player->callNames().back(), "stop");
    // The reload comes after the caller returns.
    drain();
    ASSERT_TRUE(Access::attempt(*controller));
    EXPECT_EQ(Access::attempt(*controller)->trigger.name, "recover");
    EXPECT_TRUE(Access::attempt(*controller)->trigger.reload);
    EXPECT_NE(Access::attempt(*controller)->generation, attempt.generation);
}

// Recoveries are counted over a window of 600 s with room for three. A refused one still writes a
// line, with ok false and the reason, but does not raise the counter.
TEST(ControllerRecovery, ThreeWithinTheWindowThenTheLimit)
{
    ControllerHarness h;
    holdResolves(h);
    auto controller = h.make();
    setSession(*controller, PlaybackPhase::playing, "radio:nightowl");
    const auto attempt = setPlayingLoaded(h, *controller);
    // Without draining, the session stays playing between them.
    EXPECT_TRUE(Access::recover(*controller, attempt, "e1", true));
    // The first recovery is at 0 s, the second and third at 100 s. The fourth, also at 100 s,
    // finds three in the window and is refused.
    h.clock->set(core::addSeconds(h.clock->now(), 100));
    EXPECT_TRUE(Access::recover(*controller, attempt, "e2", true));
    EXPECT_TRUE(Access::recover(*controller, attempt, "e3", true));
    EXPECT_FALSE(Access::recover(*controller, attempt, "e4", true));
    auto lines = h.metrics("recover");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[3]["ok"], false);
    EXPECT_EQ(lines[3]["reason"], "limit");
    EXPECT_EQ(lines[3]["streamId"], "radio:nightowl");
    // A station: no saved position and never evicted.
    EXPECT_FALSE(Access::pendingStart(*controller));
    EXPECT_EQ(lines[0]["evicted"], false);
    EXPECT_FALSE(lines[0].contains("position"));
    // Once the first is 600 s old, one more is allowed.
    h.clock->set(core::addSeconds(h.clock->now(), 500));
    // At 600 s the first has left the window and the two from 100 s remain, so this one fits. The
    // counter reaches 4 because e4 was never counted.
    EXPECT_TRUE(Access::recover(*controller, attempt, "e5", true));
    EXPECT_EQ(controller->debugCounters().recoveries, 4);
}

// A recovery evicts the stored resolution when the failure is of the engine class or the expiry is
// near: 30 s counts as near, 90 s does not. A refreshed resolution with another URL makes the
// eviction unnecessary.
TEST(ControllerRecovery, EvictionDecisions)
{
    struct Case {
        const char* name;
        bool engineClass;
        double expiresIn; // 0: no expiry
        // Without a value the attempt has no refreshed resolution at all.
        std::optional<std::string> refreshedURL;
        bool evicted;
        bool refreshed;
    };
    // The last two rows differ only in the URL. Both expire in 30 s, which alone would evict. The
    // fresh URL differs from the loaded one and is used instead; the same URL brings nothing new,
    // so the eviction stands.
    const std::vector<Case> cases = {
        {"plain failure", false, 0, std::nullopt, false, false},
        {"engine class", true, 0, std::nullopt, true, false},
        {"expires in 30 s", false, 30, std::nullopt, true, false},
        {"expires in 90 s", false, 90, std::nullopt, false, false},
        {"refreshed to another URL", false, 30, "http://127.0.0.1:9/fresh.mp3", false, true},
        {"refreshed to the same URL", false, 30, "http://127.0.0.1:9/media.mp3", true, false},
    };
    for (const auto& c : cases) {
        // Each case has its own harness, so that neither the recovery limit nor the evicted list
        // carries over from the case before.
        ControllerHarness h;
        holdResolves(h);
        auto controller = h.make();
        setSession(*controller, PlaybackPhase::playing, "yt:jazzmix0001");
        auto& attempt = setPlayingLoaded(h, *controller);
        if (c.expiresIn > 0)
            attempt.resolution->stream.expiresAt = nowSeconds(h) + c.expiresIn;
        if (c.refreshedURL)
            attempt.refreshed = FakeResolver::resolution(attempt.stream, *c.refreshedURL);
        // Copied only now, so that the copy passed to recover() carries the expiry and the
        // refreshed resolution set above.
        const auto copy = attempt;
        ASSERT_TRUE(Access::recover(*controller, copy, "x", c.engineClass)) << c.name;
        const auto line = h.metrics("recover").at(0);
        EXPECT_EQ(line["evicted"], c.evicted) << c.name;
        EXPECT_EQ(line["refreshed"], c.refreshed) << c.name;
        drain();
        // The line above records the decision; this checks that the resolver was really told, once
        // the posted work has run.
        EXPECT_EQ(h.resolver->evicted.size(), c.evicted ? 1u : 0u) << c.name;
    }
}

TEST(ControllerRecovery, RefusalsAndCuts)
{
    ControllerHarness h;
    holdResolves(h);
    auto controller = h.make();
    setSession(*controller, PlaybackPhase::playing, "yt:jazzmix0001");
    auto attempt = setPlayingLoaded(h, *controller);
    // Each obstacle is removed before the next is tried, so every refusal has a single cause:
    // first the ban, then the paused phase.
    Access::library(*controller).banned = {sid("yt:jazzmix0001")};
    EXPECT_FALSE(Access::recover(*controller, attempt, "x", false));
    Access::library(*controller).banned.clear();
    Access::session(*controller).phase = PlaybackPhase::paused;
    EXPECT_FALSE(Access::recover(*controller, attempt, "x", false));
    Access::session(*controller).phase = PlaybackPhase::playing;

    // Position 0: recorded, but no pendingStart. Long reasons are cut by graphemes.
    h.player->currentPosition.timePos = 0.0;
    std::string reason;
    for (int i = 0; i < 250; ++i)
        reason += "e\xCC\x81"; // e + combining acute: one grapheme, two code points
    EXPECT_TRUE(Access::recover(*controller, attempt, reason, false));
    EXPECT_FALSE(Access::pendingStart(*controller));
    ASSERT_TRUE(Access::recovering(*controller));
    // Zero is kept here as the position of the failure, although it is no start position worth
    // passing on to the reload.
    EXPECT_EQ(Access::recovering(*controller)->savedPosition, 0.0);
    // Each grapheme takes 3 bytes: one for the letter and two for the accent. The stored reason
    // keeps 120 of the 250 graphemes, which is 360 bytes; a cut by bytes could split an accent.
    EXPECT_EQ(Access::recovering(*controller)->reason.size(), 120u * 3);
    const auto line = h.metrics("recover").at(0);
    EXPECT_EQ(line["position"], 0.0);
    // The metrics line has a longer limit than the stored reason: 200 graphemes, or 600 bytes.
    EXPECT_EQ(line["reason"].get<std::string>().size(), 200u * 3);

    // The user moves on before the job runs: nothing is dispatched.
    const auto serial = Access::userSerial(*controller);
    // The queued reload was made for the first stream, which is no longer the current one when the
    // drain runs it.
    setSession(*controller, PlaybackPhase::playing, "yt:jazzmix0002");
    drain();
    EXPECT_EQ(Access::userSerial(*controller), serial);
}

// ---- refresh ----

TEST(ControllerRefresh, DelaysFromTheExpiry)
{
    // With the expiry 700 s away the refresh comes after 100 s, which is 600 s ahead of it. With
    // 300 s left that moment has already passed, so the delay falls back to 1 s.
    struct Case {
        double expiresIn;
        double delay;
    };
    for (const Case c : {Case{700, 100}, Case{300, 1}}) {
        ControllerHarness h;
        auto controller = h.make();
        setSession(*controller, PlaybackPhase::playing, "yt:jazzmix0001");
        auto& attempt = setPlayingLoaded(h, *controller);
        attempt.resolution->stream.expiresAt = nowSeconds(h) + c.expiresIn;
        Access::scheduleRefresh(*controller, attempt.generation);
        // Stops half a second short, so a refresh that comes too early is caught as well as one
        // that comes too late.
        step(*h.scheduler, c.delay - 0.5);
        EXPECT_EQ(resolvesWith(h, resolver::ResolvePurpose::prefetch), 0u) << c.expiresIn;
        step(*h.scheduler, 0.5);
        drain();
        EXPECT_EQ(resolvesWith(h, resolver::ResolvePurpose::prefetch), 1u) << c.expiresIn;
        EXPECT_EQ(h.resolver->evicted, std::vector<catalog::StreamID>{sid("yt:jazzmix0001")});
        const auto lines = h.metrics("refresh");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0]["ok"], true);
        // The attempt goes on playing; the new resolution is only laid beside the old one, where a
        // later recovery can pick it up.
        EXPECT_TRUE(Access::attempt(*controller)->refreshed);
        EXPECT_EQ(controller->debugCounters().refreshes, 1);
    }
}

// Two separate reasons for no refresh: a site stream without an expiry, and a station even when it
// has one.
TEST(ControllerRefresh, NoExpiryNoStationNoRefresh)
{
    ControllerHarness h;
    auto controller = h.make();
    setSession(*controller, PlaybackPhase::playing, "yt:jazzmix0001");
    auto& attempt = setPlayingLoaded(h, *controller);
    Access::scheduleRefresh(*controller, attempt.generation);
    EXPECT_FALSE(Access::attempt(*controller)->refreshWork);
    setSession(*controller, PlaybackPhase::playing, "radio:nightowl");
    auto& station = setPlayingLoaded(h, *controller);
    // The same 700 s that would give a site stream a refresh after 100 s, so only its being a
    // station can explain the missing work.
    station.resolution->stream.expiresAt = nowSeconds(h) + 700;
    Access::scheduleRefresh(*controller, station.generation);
    EXPECT_FALSE(Access::attempt(*controller)->refreshWork);
}

// A failed refresh is tried again later, up to three tries per attempt. Each try writes its own
// line, and the attempt stays in place throughout.
TEST(ControllerRefresh, ThreeFailuresThenNoMore)
{
    ControllerHarness h;
    h.resolver->fallback = FakeResolver::Answer::failure(resolver::StreamResolveError::engineMissing());
    auto controller = h.make();
    setSession(*controller, PlaybackPhase::playing, "yt:jazzmix0001");
    auto& attempt = setPlayingLoaded(h, *controller);
    attempt.resolution->stream.expiresAt = nowSeconds(h) + 300;
    Access::scheduleRefresh(*controller, attempt.generation);
    // Five steps go on well past the third failure, so a fourth try would show up in the lines and
    // in the resolver's calls.
    for (int i = 0; i < 5; ++i)
        step(*h.scheduler, 61);
    const auto lines = h.metrics("refresh");
    ASSERT_EQ(lines.size(), 3u);
    for (const auto& line : lines) {
        EXPECT_EQ(line["ok"], false);
        EXPECT_EQ(line["error"], "yt-dlp is not installed");
    }
    EXPECT_EQ(Access::attempt(*controller)->refreshTries, 3);
    EXPECT_EQ(resolvesWith(h, resolver::ResolvePurpose::prefetch), 3u);
}

TEST(ControllerRefresh, TheExpiryFaultOncePerStream)
{
    ControllerHarness h;
    holdResolves(h);
    h.configuration.faults = PlaybackFaults(true, 15, 25);
    auto controller = h.make();
    setSession(*controller, PlaybackPhase::playing, "yt:jazzmix0001");
    // Zero seconds of play, so the 25 s until the fault count from here.
    auto& attempt = setPlayingLoaded(h, *controller, 0);
    h.clock->set(core::addSeconds(h.clock->now(), 0));
    Access::scheduleRefresh(*controller, attempt.generation);
    // The refresh at 15 s is held by the resolver; the fault waits for 25 s.
    step(*h.scheduler, 24.5);
    EXPECT_TRUE(h.metrics("fault.streamExpire").empty());
    // Rounded to whole seconds in the fault's line, 24.6 becomes 25.
    h.player->currentPosition.timePos = 24.6;
    step(*h.scheduler, 0.5);
    const auto faults = h.metrics("fault.streamExpire");
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(faults[0]["streamId"], "yt:jazzmix0001");
    EXPECT_EQ(faults[0]["position"], 25);
    // The fault takes the same way as a real failure: it ends in a recovery, which accepts it
    // because 25 s of play is over the minimum of 5 s.
    const auto recoveries = h.metrics("recover");
    ASSERT_EQ(recoveries.size(), 1u);
    EXPECT_EQ(recoveries[0]["reason"], "HTTP error 403 Forbidden (VARDLE_FAULT=stream:expire)");
    // The set belongs to the controller, not to the attempt, so it still holds the stream when a
    // new attempt for it is set up below.
    EXPECT_TRUE(Access::expireFaulted(*controller).contains(sid("yt:jazzmix0001")));

    // The same stream again: no fault, and without an expiry no refresh either.
    setSession(*controller, PlaybackPhase::playing, "yt:jazzmix0001");
    auto& again = setPlayingLoaded(h, *controller);
    Access::scheduleRefresh(*controller, again.generation);
    EXPECT_FALSE(Access::attempt(*controller)->faultWork);
    EXPECT_FALSE(Access::attempt(*controller)->refreshWork);
}

// ---- prefetch ----

TEST(ControllerPrefetch, ASiteStreamPrefetchWritesItsResult)
{
    // Calls startPrefetch() directly and so skips the delay of schedulePrefetch(). One line is
    // written for the pick and a second for the result of the resolve.
    ControllerHarness h;
    auto controller = h.make();
    const auto stream = *controller->catalog().stream(sid("yt:jazzmix0002"));
    Access::startPrefetch(*controller, stream, gid("jazz"), resolver::ResolvePurpose::prefetch);
    drain();
    const auto picks = h.metrics("prefetch.pick");
    ASSERT_EQ(picks.size(), 1u);
    EXPECT_EQ(picks[0]["purpose"], "prefetch");
    const auto done = h.metrics("prefetch");
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0]["ok"], true);
    EXPECT_TRUE(done[0].contains("ms"));
    EXPECT_EQ(done[0]["tier"], 1);
    EXPECT_EQ(done[0]["fromCache"], false);
    EXPECT_EQ(Access::prefetch(*controller)->state, PlaybackController::Prefetch::State::ready);
}

TEST(ControllerPrefetch, AStationNeedsNoPrefetchLine)
{
    ControllerHarness h;
    // Jazz holds nothing but the station, so the pick can only be that one. The current stream
    // belongs to the other genre and is no candidate.
    h.feed = makeFeed({genre("jazz", "Jazz"), genre("lofi", "Lo-Fi")},
                      {radio("nightowl", {"jazz"}), mix("lofimix0001", {"lofi"})});
    auto controller = h.make();
    setSession(*controller, PlaybackPhase::playing, "yt:lofimix0001", "jazz");
    Access::schedulePrefetch(*controller, gid("jazz"));
    step(*h.scheduler, 10);
    drain();
    EXPECT_EQ(h.metrics("prefetch.pick").size(), 1u);
    EXPECT_TRUE(h.metrics("prefetch").empty());
    // A station is ready without a resolve, which is why there is a line for the pick and none for
    // a result.
    EXPECT_EQ(Access::prefetch(*controller)->state, PlaybackController::Prefetch::State::ready);
}

// In favourites mode nothing is even scheduled. Outside it the work is scheduled, but it finds
// another current stream when it comes due and picks nothing.
TEST(ControllerPrefetch, OffInFavouritesAndAfterASkip)
{
    ControllerHarness h;
    auto controller = h.make();
    setSession(*controller, PlaybackPhase::playing, "yt:jazzmix0001");
    Access::favouritesMode(*controller) = true;
    Access::schedulePrefetch(*controller, gid("jazz"));
    EXPECT_FALSE(Access::prefetchWork(*controller));
    Access::favouritesMode(*controller) = false;
    Access::schedulePrefetch(*controller, gid("jazz"));
    setSession(*controller, PlaybackPhase::playing, "yt:jazzmix0002");
    // Past the 10 s after which a scheduled prefetch has made its pick in the station test.
    step(*h.scheduler, 11);
    EXPECT_TRUE(h.metrics("prefetch.pick").empty());
}

TEST(ControllerPrefetch, FinishedResults)
{
    const resolver::ResolveFailure botCheck{resolver::ResolveFailureClass::botCheck, "http429", "ERROR: x"};
    ControllerHarness h;
    auto controller = h.make();
    const auto stream = *controller->catalog().stream(sid("yt:jazzmix0002"));
    // Refers to the controller's slot itself, so the checks below see it emptied by
    // prefetchFinished().
    auto& prefetch = Access::prefetch(*controller);

    // Pre-empted: kept, unresolved, no failure.
    prefetch = PlaybackController::Prefetch{gid("jazz"), stream, PlaybackController::Prefetch::State::resolving, {}};
    // Being pre-empted says nothing against the stream, so no failure is counted and the prefetch
    // stays, ready to be resolved again. It still writes a line, the first of the two counted
    // below.
    Access::prefetchFinished(*controller, stream,
                             resolver::StreamResolveResult(std::unexpected(resolver::ResolverError::preempted())));
    ASSERT_TRUE(prefetch);
    EXPECT_EQ(prefetch->state, PlaybackController::Prefetch::State::unresolved);
    EXPECT_EQ(controller->debugCounters().failures, 0);

    // Classified: charged and dropped.
    Access::prefetchFinished(*controller, stream, resolver::StreamResolveResult(std::unexpected(botCheck)));
    EXPECT_FALSE(prefetch);
    EXPECT_EQ(controller->debugCounters().failures, 1);
    auto lines = h.metrics("prefetch");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1]["class"], "botCheck");
    EXPECT_EQ(lines[1]["ok"], false);

    // A result for a replaced prefetch changes nothing.
    Access::prefetchFinished(*controller, stream, FakeResolver::resolution(stream));
    EXPECT_EQ(h.metrics("prefetch").size(), 2u);
}

// ---- pause ----

TEST(ControllerPause, NotesTheTimeAndPausesThePlayer)
{
    // The time is noted within the call, before anything is drained; the player's pause is checked
    // only after the drain. No session is needed for either.
    ControllerHarness h;
    auto controller = h.make();
    Access::performPause(*controller);
    EXPECT_EQ(Access::pausedAt(*controller), h.clock->now());
    drain();
    EXPECT_EQ(h.player->callNames().back(), "pause");
}
