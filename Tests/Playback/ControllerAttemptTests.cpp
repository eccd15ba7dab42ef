/*
 * Walks a PlaybackController through the life of one attempt at a stream, from pick and resolve to
 * load, first audio and early end, and reads the result from metric lines, counters and the
 * attempt itself. ControllerAccess opens the internal steps, so a test can enter in the middle of
 * the path after setting up the state that the earlier steps would have left. Time limits are
 * reached by stepping the harness's scheduler. The harness is declared before the controller and
 * so is destroyed after it.
 */
#include <gtest/gtest.h>

#include "ControllerAccess.hpp"
#include "ControllerTestSupport.hpp"
#include "Resolver/Resolution/ResolveFailure.hpp"
#include "Resolver/Resolution/StreamResolveError.hpp"

namespace {

using namespace playback;
using namespace playbacktest;
using picker::PlaybackPhase;
using Access = playback::ControllerAccess;

// Returns a copy of the catalogue's entry. The lookup is dereferenced unchecked, so the id must be
// one that the harness's catalogue lists.
catalog::StreamRef streamOf(PlaybackController& controller, const std::string& id)
{
    return *controller.catalog().stream(sid(id));
}

// The "failure" lines of one stream: after a failure the session moves on to other streams,
// whose own failures are theirs.
std::vector<nlohmann::json> failuresOf(const ControllerHarness& h, const std::string& id)
{
    std::vector<nlohmann::json> lines;
    // value() with a default copes with a line that has no streamId, where plain indexing on a
    // const object needs the key to be there.
    for (const auto& line : h.metrics("failure"))
        if (line.value("streamId", "") == id)
            lines.push_back(line);
    return lines;
}

// An attempt is known by its generation number. Asking again for the same stream while the attempt
// is under way returns the same number, so resolve and load work on one attempt.
TEST(ControllerAttempt, ResolveAndLoadShareOneAttempt)
{
    ControllerHarness h;
    auto controller = h.make();
    const auto mix = streamOf(*controller, "yt:jazzmix0001");
    const auto first = Access::ensureAttempt(*controller, mix);
    EXPECT_EQ(Access::ensureAttempt(*controller, mix), first);
    // Once the attempt counts as playing it is over as a start, so the next request opens a new
    // one with the following generation.
    Access::attempt(*controller)->stage = PlaybackController::Stage::playing;
    EXPECT_EQ(Access::ensureAttempt(*controller, mix), first + 1);
    // No trigger was pending when the attempt was made, so it carries the name "auto".
    EXPECT_EQ(Access::attempt(*controller)->trigger.name, "auto");
}

TEST(ControllerAttempt, ResolveTimeout)
{
    ControllerHarness h;
    auto controller = h.make();
    setSession(*controller, PlaybackPhase::tuning, "yt:jazzmix0001");
    const auto mix = streamOf(*controller, "yt:jazzmix0001");
    // The answer is due at 16 s, after the 15 s limit, so the timeout has to end the resolve.
    h.resolver->script(mix.id(), FakeResolver::Answer::success(FakeResolver::resolution(mix)).after(16));
    Access::performResolve(*controller, mix);
    // 15.5 s lies between the limit at 15 s and the answer at 16 s: the timeout has fired and the
    // resolver has not yet replied.
    step(*h.scheduler, 15.5);
    auto failures = failuresOf(h, "yt:jazzmix0001");
    ASSERT_EQ(failures.size(), 1u);
    // A timeout shares the kind "transient" with other failures; only the reason field tells it
    // apart.
    EXPECT_EQ(failures[0]["kind"], "transient");
    EXPECT_EQ(failures[0]["message"], "resolve took over 15 s");
    EXPECT_EQ(failures[0]["stage"], "resolve");
    EXPECT_EQ(failures[0]["reason"], "timeout");
}

TEST(ControllerAttempt, NinthDeferralFails)
{
    ControllerHarness h;
    auto controller = h.make();
    const auto mix = streamOf(*controller, "yt:jazzmix0001");
    // Each call stands for one postponed start of the same stream, with no successful start in
    // between that could end the run.
    for (int i = 0; i < 9; ++i)
        Access::deferred(*controller, mix, 2.4, "availableAt");
    const auto lines = h.metrics("deferred");
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0]["streamId"], "yt:jazzmix0001");
    EXPECT_EQ(lines[0]["source"], "youtube");
    // The wait is logged in whole seconds: 2.4 becomes 2.0.
    EXPECT_EQ(lines[0]["waitSec"], 2.0);
    EXPECT_EQ(lines[0]["reason"], "availableAt");
    // Two counts are told apart here. The run of deferrals is back at 0 after the ninth call,
    // while the running total keeps all 9.
    EXPECT_EQ(Access::deferralsInARow(*controller), 0);
    EXPECT_EQ(controller->debugCounters().deferrals, 9);
    EXPECT_TRUE(h.metrics("failure").empty()); // deferrals are not failures
}

// Maps each sort of resolve error to the kind written in the failure line, and says whether it
// also counts as unhandled. A new error sort needs a row here.
TEST(ControllerAttempt, ResolveFailureTable)
{
    struct Case {
        resolver::StreamResolveFailure error;
        std::string kind; // "" : no note
        // Expected value of the unhandledErrors counter after this one error.
        std::int64_t unhandled;
    };
    // Only the "internal" row raises the unhandled counter. A preempted resolve is still noted as
    // transient, while a cancelled one leaves neither a line nor a count.
    const std::vector<Case> cases = {
        {resolver::ResolveFailure{resolver::ResolveFailureClass::botCheck, "http429", "ERROR: x"}, "botCheck", 0},
        {resolver::StreamResolveError::notResolvable(catalog::SourceKind::radio), "internal", 1},
        {resolver::StreamResolveError::engineMissing(), "engine", 0},
        {resolver::ResolverError::preempted(), "transient", 0},
        {core::CancellationError{}, "", 0},
    };
    for (const auto& c : cases) {
        // A fresh harness for each row keeps the lines and counters of one error out of the next
        // row's expectations.
        ControllerHarness h;
        auto controller = h.make();
        const auto mix = streamOf(*controller, "yt:jazzmix0001");
        // resolveFailed is told which attempt failed by its generation, so the attempt has to
        // exist first.
        const auto generation = Access::ensureAttempt(*controller, mix);
        Access::resolveFailed(*controller, generation, c.error);
        const auto failures = h.metrics("failure");
        if (c.kind.empty()) {
            EXPECT_TRUE(failures.empty());
        } else {
            // ASSERT leaves the whole test, not just this row, because the next line indexes the
            // list; the kind is printed to show which row stopped it.
            ASSERT_EQ(failures.size(), 1u) << c.kind;
            EXPECT_EQ(failures[0]["kind"], c.kind);
            EXPECT_EQ(failures[0]["stage"], "resolve");
        }
        EXPECT_EQ(controller->debugCounters().unhandledErrors, c.unhandled) << c.kind;
    }
}

TEST(ControllerAttempt, PickLineAndTrigger)
{
    ControllerHarness h;
    auto controller = h.make();
    Access::session(*controller).genre = gid("jazz");
    Access::finishPick(*controller, gid("jazz"), true, h.resolver->status(),
                       PlaybackController::Trigger::now("selectGenre"));
    const auto picks = h.metrics("pick");
    ASSERT_EQ(picks.size(), 1u);
    // Only the presence of these keys is checked, since the test does not settle which stream is
    // picked. Genre and trigger were passed in, so their values are compared below.
    for (const char* key : {"streamId", "source", "genre", "fastStart", "prefetch", "trigger"})
        EXPECT_TRUE(picks[0].contains(key)) << key;
    EXPECT_EQ(picks[0]["genre"], "jazz");
    EXPECT_EQ(picks[0]["trigger"], "selectGenre");
    // The pick stays pending together with its trigger, so the cause of the start is still known
    // after the line is written.
    ASSERT_TRUE(Access::pendingPick(*controller));
    EXPECT_EQ(Access::pendingPick(*controller)->trigger.name, "selectGenre");
}

TEST(ControllerAttempt, NothingPlayableNamesTheReason)
{
    ControllerHarness h;
    auto controller = h.make();
    // Restricting the pick to an empty list of favourites is what leaves it without a candidate.
    Access::favouritesMode(*controller) = true; // and no favourites
    Access::finishPick(*controller, gid("jazz"), false, h.resolver->status(), PlaybackController::Trigger::now("auto"));
    const auto picks = h.metrics("pick");
    ASSERT_EQ(picks.size(), 1u);
    EXPECT_EQ(picks[0]["none"], true);
    const auto failures = h.metrics("failure");
    ASSERT_EQ(failures.size(), 1u);
    // The expected text takes its reason from the pick line, so the wording may change, but both
    // lines must give the same one.
    EXPECT_EQ(failures[0]["message"], "nothing playable in jazz (" + picks[0]["reason"].get<std::string>() + ")");
    EXPECT_EQ(failures[0]["stage"], "pick");
}

TEST(ControllerAttempt, HalfOpenBreakerProbeComesBeforeThePick)
{
    ControllerHarness h;
    auto controller = h.make(); // no engine: only the station can play
    picker::SourceBreaker breaker;
    breaker.trips[picker::BreakerKind::transient] = 1;
    // A reopening time one second in the past means the breaker has tripped but its waiting time
    // is over, so the next pick may probe the platform.
    breaker.reopenAt = core::addSeconds(h.clock->now(), -1);
    Access::breakers(*controller).set(catalog::SourceKind::radio, breaker);
    Access::session(*controller).genre = gid("jazz");
    Access::finishPick(*controller, gid("jazz"), false, h.resolver->status(),
                       PlaybackController::Trigger::now("selectGenre"));
    // The lines are taken from the unfiltered list, because the order between the two events is
    // what matters and a query for one event would lose it.
    std::vector<nlohmann::json> lines;
    for (const auto& line : h.metrics())
        if (line["event"] == "breaker" || line["event"] == "pick")
            lines.push_back(line);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["event"], "breaker");
    EXPECT_EQ(lines[0]["change"], "probe");
    EXPECT_EQ(lines[0]["platform"], "radio");
    EXPECT_EQ(lines[0]["streamId"], "radio:nightowl");
    EXPECT_EQ(lines[1]["event"], "pick");
    EXPECT_EQ(lines[1]["streamId"], "radio:nightowl");
    // The breaker remembers which stream is its probe, and it is the same one that the pick line
    // names.
    EXPECT_EQ(Access::breakers(*controller)[catalog::SourceKind::radio].probe, sid("radio:nightowl"));
}

// ---- load ----

TEST(ControllerAttempt, SiteStreamWithoutResolutionFails)
{
    ControllerHarness h;
    auto controller = h.make();
    setSession(*controller, PlaybackPhase::buffering, "yt:jazzmix0001");
    // No attempt was given a resolution, so the load must report this as a failure of the stream.
    Access::performLoad(*controller, streamOf(*controller, "yt:jazzmix0001"));
    const auto failures = h.metrics("failure");
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0]["message"], "no resolution to load");
    // Loading without a resolution also counts as an unhandled error, unlike the timeouts, which
    // are expected to happen.
    EXPECT_EQ(controller->debugCounters().unhandledErrors, 1);
}

TEST(ControllerAttempt, LoadArmsFirstAudioTimeout)
{
    ControllerHarness h;
    auto controller = h.make();
    setSession(*controller, PlaybackPhase::buffering, "yt:jazzmix0001");
    const auto mix = streamOf(*controller, "yt:jazzmix0001");
    const auto generation = Access::ensureAttempt(*controller, mix);
    // Puts the result of a resolve into the attempt by hand; performLoad reads it from there.
    Access::attempt(*controller)->resolution = FakeResolver::resolution(mix);
    Access::performLoad(*controller, mix);
    ASSERT_EQ(h.player->callNames().size() >= 1, true);
    // The load went on with the attempt made above instead of opening a second one.
    EXPECT_EQ(Access::attempt(*controller)->generation, generation);
    EXPECT_TRUE(Access::attempt(*controller)->loadID);
    // First audio is never reported, so the 20 s limit runs out; the extra half second carries the
    // clock past it.
    step(*h.scheduler, 20.5);
    const auto failures = failuresOf(h, "yt:jazzmix0001");
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0]["message"], "no audio within 20 s");
    EXPECT_EQ(failures[0]["stage"], "firstAudio");
    EXPECT_EQ(failures[0]["reason"], "timeout");
}

// ---- first audio ----

TEST(ControllerAttempt, APositionTickFindingAORefusalsRaisesAFault)
{
    ControllerHarness h;
    auto controller = h.make();
    setSession(*controller, PlaybackPhase::buffering, "yt:jazzmix0001");
    Access::session(*controller).phase = PlaybackPhase::playing;
    // Writing the phase field does not announce the change. This call hands the controller the old
    // and new phase, as a real transition would.
    Access::phaseChanged(*controller, PlaybackPhase::buffering, PlaybackPhase::playing);
    h.player->currentDiagnostics.aoErrorCount = 1;
    // The error count is only noticed when the controller looks at the player's diagnostics, and
    // 1.1 s gives a tick time to run.
    step(*h.scheduler, 1.1);
    EXPECT_EQ(controller->snapshot().audioEngineError, "pull AO refused 1 read(s)");
}

// A lost device is the output's fault while the session plays, never a station's, and passes
// when the output comes back; unlike a fault it leaves the commands working.
TEST(ControllerAttempt, ALostOutputShowsWhilePlayingAndPassesWhenItReturns)
{
    ControllerHarness h;
    auto controller = h.make();
    setSession(*controller, PlaybackPhase::buffering, "yt:jazzmix0001");
    Access::session(*controller).phase = PlaybackPhase::playing;
    Access::phaseChanged(*controller, PlaybackPhase::buffering, PlaybackPhase::playing);
    step(*h.scheduler, 1.1);
    // One tick without a loss sets the baseline, so the error seen later can only come from the
    // loss set next.
    ASSERT_FALSE(controller->snapshot().audioEngineError);

    h.player->currentOutputLoss = "audio output lost: SDL_OpenAudioDevice failed: Connection refused";
    step(*h.scheduler, 1.0);
    EXPECT_EQ(controller->snapshot().audioEngineError, h.player->currentOutputLoss);
    // The shown state becomes the error although the session's phase was never moved away from
    // playing.
    EXPECT_EQ(controller->snapshot().stateName(), "audioEngineError");
    EXPECT_EQ(controller->snapshot().statusText, playback::PlayerSnapshot::audioEngineErrorText);
    EXPECT_TRUE(failuresOf(h, "yt:jazzmix0001").empty());

    h.player->currentOutputLoss.reset();
    step(*h.scheduler, 1.0);
    // The error follows the player's present state: one tick after the loss is cleared it is gone,
    // with no command needed.
    EXPECT_FALSE(controller->snapshot().audioEngineError);
    EXPECT_EQ(controller->snapshot().stateName(), "playing");
    EXPECT_TRUE(h.metrics("guard").empty());
}

TEST(ControllerAttempt, FirstAudioRecordsTTFA)
{
    ControllerHarness h;
    auto controller = h.make();
    setSession(*controller, PlaybackPhase::buffering, "yt:jazzmix0001");
    const auto mix = streamOf(*controller, "yt:jazzmix0001");
    // The trigger must be pending before ensureAttempt runs, because the new attempt takes it
    // over. Its time is 1 ms, given in nanoseconds.
    Access::pendingTrigger(*controller) = PlaybackController::Trigger{"selectGenre", 1'000'000, false};
    Access::ensureAttempt(*controller, mix);
    auto& attempt = *Access::attempt(*controller);
    // Replaces the attempt's own start time with 2 ms, so that the figures below come out exact.
    attempt.attemptNanos = 2'000'000;
    attempt.resolution = FakeResolver::resolution(mix);
    attempt.stage = PlaybackController::Stage::loading;
    Access::firstAudio(*controller, PlaybackController::Attempt(attempt), 1'501'600'000);
    const auto ttfa = h.metrics("ttfa");
    ASSERT_EQ(ttfa.size(), 1u);
    EXPECT_EQ(ttfa[0]["trigger"], "selectGenre");
    // From the trigger: 1501.6 ms - 1 ms = 1500.6, rounded to 1501. From the attempt: 1501.6 - 2 =
    // 1499.6, rounded to 1500. Cutting off the fraction would give 1500 and 1499.
    EXPECT_EQ(ttfa[0]["ms"], 1501.0);
    EXPECT_EQ(ttfa[0]["attemptMs"], 1500.0);
    EXPECT_TRUE(ttfa[0].contains("tier"));
    EXPECT_EQ(ttfa[0]["genre"], "jazz");
    // firstAudio was handed a copy, so this shows that it updates the controller's own attempt.
    EXPECT_EQ(Access::attempt(*controller)->stage, PlaybackController::Stage::playing);
    EXPECT_EQ(controller->debugCounters().streamsStarted, 1);
}

TEST(ControllerAttempt, TTFAListsKeepTheNewest)
{
    ControllerHarness h;
    auto controller = h.make();
    const auto mix = streamOf(*controller, "yt:jazzmix0001");
    for (int i = 0; i < 51; ++i) {
        // With no attempt left over, ensureAttempt has to build one, which takes the trigger set
        // on the next line.
        Access::attempt(*controller).reset();
        // The trigger time is 0 and audio comes at i + 1 ms, so round i records i + 1 ms. Only the
        // last round, i = 50, is marked as a reload.
        Access::pendingTrigger(*controller) = PlaybackController::Trigger{"next", 0, i == 50};
        Access::ensureAttempt(*controller, mix);
        Access::attempt(*controller)->stage = PlaybackController::Stage::loading;
        Access::firstAudio(*controller, PlaybackController::Attempt(*Access::attempt(*controller)),
                           std::uint64_t(i + 1) * 1'000'000);
    }
    EXPECT_EQ(Access::recentTTFA(*controller).size(), 50u);
    // Only the recent list is capped at 50; the history keeps all 51 entries.
    EXPECT_EQ(controller->ttfaHistory().size(), 51u);
    EXPECT_EQ(Access::recentTTFA(*controller).front().ms, 2.0); // the first (1 ms) was dropped
    // The last was a reload: counted in TTFA, not as a started stream.
    EXPECT_EQ(controller->debugCounters().streamsStarted, 50);
    EXPECT_EQ(h.metrics("ttfa").back()["reload"], true);
}

TEST(ControllerAttempt, EndedEarlyMargin)
{
    ControllerHarness h;
    auto controller = h.make();
    const auto mix = streamOf(*controller, "yt:jazzmix0001");
    const auto station = streamOf(*controller, "radio:nightowl");
    // These attempts are built directly and never become the controller's current one; endedEarly
    // judges the attempt it is given.
    const PlaybackController::Attempt mixAttempt(1, mix, {}, 0, false);
    const PlaybackController::Attempt stationAttempt(1, station, {}, 0, false);
    struct Case {
        std::optional<double> position, duration;
        bool early;
    };
    // More than 30 s must be missing: 31 s short is early, exactly 30 s is not. Without a
    // position, or with a duration that is unknown, zero or infinite, nothing counts as early.
    const std::vector<Case> cases = {
        {3600 - 31, 3600, true},
        {3600 - 30, 3600, false},
        {10, std::nullopt, false},
        {10, 0, false},
        {10, std::numeric_limits<double>::infinity(), false},
        {std::nullopt, 3600, false},
    };
    for (const auto& c : cases) {
        // The position lives in the controller, not in the attempt. Every row overwrites both
        // fields, so nothing carries over from the row before.
        Access::lastPosition(*controller).timePos = c.position;
        Access::lastPosition(*controller).duration = c.duration;
        EXPECT_EQ(Access::endedEarly(*controller, mixAttempt), c.early);
        // A live station has no end to fall short of, so even the first row's numbers do not make
        // it early.
        EXPECT_FALSE(Access::endedEarly(*controller, stationAttempt));
    }
}

} // namespace
