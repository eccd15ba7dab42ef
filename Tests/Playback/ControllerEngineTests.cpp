// The resolver engine's install, repair, feed and update lifecycle of the controller, over the
// scripted engine provider and the manual scheduler.
#include <chrono>

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include "ControllerAccess.hpp"
#include "ControllerTestSupport.hpp"
#include "Core/Iso8601.hpp"
#include "Resolver/Store/EngineStoreError.hpp"

namespace {

using namespace playback;
using namespace playbacktest;
using Access = playback::ControllerAccess;
using Phase = resolver::EngineInstallPhase;

// The error goes into the failure side of the expected result, while the phases and the hold keep
// their defaults. A failure passed in can be reused by the caller, since it arrives by value and
// only the parameter is moved from.
FakeEngineProvider::Install fails(resolver::EngineStoreFailure failure)
{
    FakeEngineProvider::Install install;
    install.result = std::unexpected(std::move(failure));
    return install;
}

// A held install reports its phases and then waits until the test calls release(), so a test can
// look at the controller while the install is still running. The readiness need not be a ready
// one: the repair test passes missing() to get a call that succeeds without leaving an engine.
FakeEngineProvider::Install succeeds(resolver::EngineReadiness readiness, std::vector<Phase> phases = {},
                                     bool held = false)
{
    FakeEngineProvider::Install install;
    install.result = std::move(readiness);
    install.phases = std::move(phases);
    install.untilReleased = held;
    return install;
}

// The conversion to a double duration keeps fractions of a second, and the result is negative when
// the date lies before now.
double secondsUntil(core::Date date, core::Date now)
{
    return std::chrono::duration<double>(date - now).count();
}

// The wait grows with each failure up to 1800 s and then stays there, and the retries go on. Time
// moves only through step(), so each retry runs exactly when the test lets its delay pass.
TEST(ControllerEngineInstall, FailuresBackOffWithoutLimit)
{
    ControllerHarness h;
    h.useEngines = true;
    const resolver::EngineStoreFailure failure = resolver::EngineStoreError::unreachable("no route to the releases");
    // Seven failures are needed for six delays: ensureEngine uses up the first, and the step at
    // the end of each loop round triggers one more.
    for (int i = 0; i < 7; ++i)
        h.engines->installs.push_back(fails(failure));
    auto controller = h.make();
    LogCapture logs;

    Access::ensureEngine(*controller);
    drain();
    // The second 1800 shows that the delay has reached its ceiling and that reaching it does not
    // end the retries.
    const std::vector<double> delays = {15, 60, 300, 900, 1800, 1800};
    for (std::size_t i = 0; i < delays.size(); ++i) {
        // The status has to be checked before the step, because the step runs the next install,
        // which fails too and moves the status on. In round 0 attempts is 1 with a retry in 15 s;
        // after that step it is 2 with a retry in 60 s.
        const EngineStatus& status = Access::engineStatus(*controller);
        ASSERT_EQ(status.state, EngineStatus::State::failed) << i;
        EXPECT_EQ(status.download, "unreachable");
        EXPECT_EQ(status.attempts, static_cast<std::int64_t>(i + 1));
        ASSERT_TRUE(status.retryAt);
        EXPECT_DOUBLE_EQ(secondsUntil(*status.retryAt, h.clock->now()), delays[i]);
        EXPECT_EQ(controller->snapshot().engine, status);
        step(*h.scheduler, delays[i]);
    }
    EXPECT_EQ(h.engines->calls.size(), 7u);

    const std::string first =
        "engine install failed (unreachable, attempt 1): " + failure.description() + "; retry in 15 s";
    EXPECT_TRUE(logs.contains(first)) << first;
    const auto lines = h.metrics("engine.installFailed");
    // The loop looks at six failures, but the last step has already run the seventh, so there are
    // seven lines. Index 5 is therefore the sixth failure, the second one with the 1800 s wait.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0]["kind"], "unreachable");
    EXPECT_EQ(lines[0]["error"], failure.description());
    EXPECT_EQ(lines[0]["attempt"], 1);
    EXPECT_EQ(lines[0]["retryInSec"], 15);
    EXPECT_EQ(lines[5]["retryInSec"], 1800);
}

// Only lack of space and an unreachable host have a kind of their own. A checksum mismatch and a
// process that cannot be spawned both end up as "failed", so the message has to carry the
// difference.
TEST(ControllerEngineInstall, FailureKinds)
{
    const std::vector<std::pair<resolver::EngineStoreFailure, std::string>> table = {
        {resolver::EngineStoreError::insufficientSpace(10, 100), "noSpace"},
        {resolver::EngineStoreError::unreachable("down"), "unreachable"},
        {resolver::EngineStoreError::checksumMismatch("a", "b"), "failed"},
        {core::SubprocessError{core::SubprocessError::Kind::spawnFailed, 2}, "failed"},
    };
    // Each row gets its own harness and controller, so the status checked can only come from that
    // row's failure.
    for (const auto& [failure, kind] : table) {
        ControllerHarness h;
        h.useEngines = true;
        h.engines->installs.push_back(fails(failure));
        auto controller = h.make();
        Access::ensureEngine(*controller);
        drain();
        EXPECT_EQ(Access::engineStatus(*controller).download, kind);
        EXPECT_EQ(Access::engineStatus(*controller).message, failure.description());
    }
}

// A cancelled install is not treated as a failure: the state stays at installing, no retry is
// scheduled and no metric is written. Code that waits for the state to leave installing would
// therefore not be woken by a cancellation.
TEST(ControllerEngineInstall, CancellationChangesNothing)
{
    ControllerHarness h;
    h.useEngines = true;
    h.engines->installs.push_back(fails(core::SubprocessError::cancelled()));
    auto controller = h.make();
    Access::ensureEngine(*controller);
    drain();
    EXPECT_EQ(Access::engineStatus(*controller).state, EngineStatus::State::installing);
    EXPECT_FALSE(Access::engineRetryWork(*controller));
    EXPECT_TRUE(h.metrics("engine.installFailed").empty());
}

// Follows one install through all its phases while the provider reports them from another thread,
// then lets it finish. It covers both the order of the published phases and the rule that progress
// stays within 0 to 1 and does not fall back.
TEST(ControllerEngineInstall, ProgressFromAnotherThread)
{
    ControllerHarness h;
    h.useEngines = true;
    h.engines->progressFromThread = true;
    // The three downloads cover the cases of the fraction. 50 of 100 gives 0.5, 300 of 100 would
    // give 3 and is capped at 1, and 10 without a known total leaves the 1 reached before. The
    // later phases keep that 1 as well.
    h.engines->installs.push_back(succeeds(
        engineReady("2026.01.02"),
        {Phase::of(Phase::Kind::choosing), Phase::downloading(50, 100), Phase::downloading(300, 100),
         Phase::downloading(10, std::nullopt), Phase::of(Phase::Kind::verifying), Phase::of(Phase::Kind::unpacking),
         Phase::of(Phase::Kind::recording), Phase::of(Phase::Kind::testing), Phase::of(Phase::Kind::switching)},
        true));
    auto controller = h.make();
    std::vector<std::pair<std::string, double>> seen;
    controller->setOnSnapshot([&](const PlayerSnapshot& snapshot) {
        seen.emplace_back(snapshot.engine.download.value_or("-"), snapshot.engine.progress.value_or(-1));
    });
    Access::ensureEngine(*controller);
    // Reports from another thread may arrive after a single drain, so the test waits for the last
    // phase. The hold keeps the install from becoming ready first and adding further entries.
    drainUntil([&] { return !seen.empty() && seen.back().first == "switching"; });
    const std::vector<std::pair<std::string, double>> expected = {
        {"choosing", 0},  {"choosing", 0},  {"downloading", 0.5}, {"downloading", 1}, {"downloading", 1},
        {"verifying", 1}, {"unpacking", 1}, {"recording", 1},     {"testing", 1},     {"switching", 1}};
    // The first publish is the start; repeated equal snapshots are not published again.
    std::vector<std::pair<std::string, double>> distinct;
    // Neighbouring duplicates are removed from both lists, so the comparison does not depend on
    // whether an unchanged state was published once or twice. The ten expected entries shrink to
    // eight: one "choosing" and one "downloading" at 1 drop out.
    for (const auto& entry : seen)
        if (distinct.empty() || distinct.back() != entry)
            distinct.push_back(entry);
    std::vector<std::pair<std::string, double>> expectedDistinct;
    for (const auto& entry : expected)
        if (expectedDistinct.empty() || expectedDistinct.back() != entry)
            expectedDistinct.push_back(entry);
    EXPECT_EQ(distinct, expectedDistinct);

    // The return value shows that exactly one call was being held, which means the progress
    // reports did not start a second install.
    EXPECT_EQ(h.engines->release(), 1);
    drainUntil([&] { return Access::engineStatus(*controller).state == EngineStatus::State::ready; });
    EXPECT_EQ(Access::engineStatus(*controller).version, "2026.01.02");
    ASSERT_EQ(h.metrics("engine.ready").size(), 1u);
    EXPECT_EQ(h.metrics("engine.ready")[0]["version"], "2026.01.02");
    // Once ready, the controller passes the engine's path to the resolver; being ready in the
    // status alone would not let it resolve with the new engine. The install task is cleared as
    // well.
    ASSERT_FALSE(h.resolver->engines.empty());
    EXPECT_EQ(h.resolver->engines.back(), std::filesystem::path("/opt/engine/2026.01.02/engine"));
    EXPECT_FALSE(Access::installTask(*controller));
}

// The second install is held after reporting 1 of 4 bytes, so the status can be read in the middle
// of a download with progress 0.25. The attempt count still shows the earlier failure, because
// starting a retry does not reset it.
TEST(ControllerEngineInstall, FailedStaysFailedUntilDownloading)
{
    ControllerHarness h;
    h.useEngines = true;
    h.engines->installs.push_back(fails(resolver::EngineStoreError::unreachable("down")));
    h.engines->installs.push_back(
        succeeds(engineReady("2026.01.02"), {Phase::of(Phase::Kind::choosing), Phase::downloading(1, 4)}, true));
    auto controller = h.make();
    Access::ensureEngine(*controller);
    drain();
    ASSERT_EQ(Access::engineStatus(*controller).state, EngineStatus::State::failed);
    controller->retryEngine();
    drain();
    const EngineStatus& status = Access::engineStatus(*controller);
    EXPECT_EQ(status.state, EngineStatus::State::installing);
    EXPECT_EQ(status.download, "downloading");
    EXPECT_EQ(status.progress, 0.25);
    EXPECT_EQ(status.attempts, 1);
    // Retrying while installing does nothing.
    controller->retryEngine();
    // The two calls are the failed install and the held one, so the second retryEngine started
    // nothing.
    EXPECT_EQ(h.engines->calls.size(), 2u);
    h.engines->release();
    drain();
}

// Applying a corrupt readiness records the reason in the status, the log and the metric. The
// repair is then started by the test itself.
TEST(ControllerEngineInstall, CorruptReadinessAndRepair)
{
    ControllerHarness h;
    h.useEngines = true;
    // The repair call succeeds, yet what it returns is still not a usable engine. The controller
    // has to judge the readiness and not just the absence of an error, and so ends in failed.
    h.engines->repairs.push_back(succeeds(resolver::EngineReadiness::missing()));
    auto controller = h.make();
    LogCapture logs;
    QCoro::waitFor(Access::apply(*controller, resolver::EngineReadiness::corrupt("manifest mismatch")));
    EXPECT_EQ(Access::engineStatus(*controller).state, EngineStatus::State::corrupt);
    EXPECT_TRUE(logs.contains("stream engine corrupt: manifest mismatch"));
    ASSERT_EQ(h.metrics("engine.corrupt").size(), 1u);
    EXPECT_EQ(h.metrics("engine.corrupt")[0]["reason"], "manifest mismatch");

    Access::repairEngine(*controller, "manifest mismatch");
    drain();
    const EngineStatus& status = Access::engineStatus(*controller);
    EXPECT_EQ(status.state, EngineStatus::State::failed);
    EXPECT_EQ(status.download, "failed");
    // Only the prefix is compared, as the rest is the provider's wording. With value_or an absent
    // message fails the check instead of throwing.
    EXPECT_NE(status.message.value_or("").find("repair failed: "), std::string::npos);
}

// Two different reasons for doing nothing. Without a provider the status stays unknown, and with
// the mode disabled a provider is present but is not called, neither for an install nor for a
// repair.
TEST(ControllerEngineInstall, DisabledOrWithoutProvider)
{
    ControllerHarness without;
    auto a = without.make();
    Access::ensureEngine(*a);
    Access::repairEngine(*a, "x");
    EXPECT_EQ(Access::engineStatus(*a).state, EngineStatus::State::unknown);

    ControllerHarness disabled;
    disabled.useEngines = true;
    disabled.configuration.engineMode = EngineMode::disabled;
    auto b = disabled.make();
    Access::ensureEngine(*b);
    Access::repairEngine(*b, "x");
    EXPECT_TRUE(disabled.engines->calls.empty());
}

// An engine installed because of a pin leads to an update check right after the install, while one
// chosen as the latest does not. Updates must be switched on here, since otherwise neither case
// would ask.
TEST(ControllerEngineInstall, PinInstallChecksForUpdates)
{
    for (const bool pinned : {true, false}) {
        ControllerHarness h;
        h.useEngines = true;
        h.configuration.engineUpdates = true;
        h.engines->installs.push_back(succeeds(engineReady("2026.01.02")));
        h.engines->installReason =
            pinned ? resolver::EngineChoice::Reason::pin : resolver::EngineChoice::Reason::latest;
        auto controller = h.make();
        Access::ensureEngine(*controller);
        drain();
        // The trigger is searched for in the whole list, so other checks recorded in the same run
        // do not disturb the result.
        const bool asked = std::ranges::find(h.engines->dueTriggers, resolver::EngineUpdateTrigger::afterPinInstall)
                           != h.engines->dueTriggers.end();
        EXPECT_EQ(asked, pinned);
    }
}

// ---- feeds ----

TEST(ControllerEngineFeed, BlockedVersionIsReplaced)
{
    ControllerHarness h;
    h.useEngines = true;
    h.engines->currentReadiness = engineReady("2026.01.02");
    // The replacement is held, so the checks below see the state between dropping the blocked
    // engine and having the new one.
    h.engines->installs.push_back(succeeds(engineReady("2026.02.01"), {}, true));
    auto controller = h.make();
    QCoro::waitFor(Access::apply(*controller, engineReady("2026.01.02")));
    ASSERT_EQ(Access::engineStatus(*controller).state, EngineStatus::State::ready);

    catalog::EngineConfig engine = catalog::EngineConfig::defaults();
    engine.block = {"2026.01.02"};
    feeds::LoadedFeed next = sampleFeed();
    next.document.revision = 2;
    next.document.engine = engine;
    next.origin = feeds::FeedOrigin::fetched;
    LogCapture logs;
    controller->applyFeed(next);
    // The feed takes effect asynchronously. The first wait ends as soon as the engine is no longer
    // ready, and the drain after it lets the replacement install begin.
    drainUntil([&] { return Access::engineStatus(*controller).state != EngineStatus::State::ready; });
    drain();

    const EngineStatus& status = Access::engineStatus(*controller);
    EXPECT_EQ(status.state, EngineStatus::State::installing); // the replacement install runs
    ASSERT_EQ(h.metrics("engine.blocked").size(), 1u);
    EXPECT_EQ(h.metrics("engine.blocked")[0]["version"], "2026.01.02");
    EXPECT_EQ(std::ranges::count(h.engines->calls, std::string("install")), 1);
    // The resolver's engine is taken away at once, so nothing is resolved with the blocked version
    // while the replacement is still being installed.
    EXPECT_EQ(h.resolver->engines.back(), std::nullopt);

    const auto applied = h.metrics("feed.applied");
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0]["from"], 1);
    EXPECT_EQ(applied[0]["to"], 2);
    EXPECT_EQ(applied[0]["origin"], "fetched");
    EXPECT_EQ(applied[0]["genres"], 2);
    EXPECT_EQ(applied[0]["streams"], 4);
    EXPECT_TRUE(logs.contains("feed r1 \u2192 r2 (fetched)"));
    EXPECT_EQ(controller->catalog(), next.document.catalog);

    // The same document again does nothing.
    int publishes = 0;
    // The callback is set only now, so it counts just what the second applyFeed publishes.
    controller->setOnSnapshot([&](const PlayerSnapshot&) { ++publishes; });
    controller->applyFeed(next);
    drain();
    EXPECT_EQ(h.metrics("feed.applied").size(), 1u);
    EXPECT_EQ(publishes, 0);
    h.engines->release();
    drain();
}

// The block list names a version that is not installed, so the engine stays ready and no block is
// recorded. The resolver still receives the feed's engine configuration.
TEST(ControllerEngineFeed, OtherBlockedVersionsLeaveTheEngine)
{
    ControllerHarness h;
    h.useEngines = true;
    auto controller = h.make();
    QCoro::waitFor(Access::apply(*controller, engineReady("2026.01.02")));
    feeds::LoadedFeed next = sampleFeed();
    next.document.revision = 2;
    next.document.engine.block = {"2025.12.01"};
    controller->applyFeed(next);
    drain();
    EXPECT_EQ(Access::engineStatus(*controller).state, EngineStatus::State::ready);
    EXPECT_TRUE(h.metrics("engine.blocked").empty());
    ASSERT_FALSE(h.resolver->engineConfigs.empty());
}

// ---- updates and breakers ----

TEST(ControllerEngineUpdates, LaunchCheckAfterReadyAndWarmUpOnce)
{
    ControllerHarness h;
    h.useEngines = true;
    h.configuration.engineUpdates = true;
    // The provider notes each question but answers that no check is due, so the triggers can be
    // counted without an update running.
    h.engines->due = false;
    auto controller = h.make();
    QCoro::waitFor(Access::apply(*controller, engineReady("2026.01.02")));
    // The second readiness must not schedule another launch check; the single launch trigger below
    // depends on that.
    QCoro::waitFor(Access::apply(*controller, engineReady("2026.01.03")));
    drain();
    EXPECT_TRUE(Access::warmUpDone(*controller));
    EXPECT_TRUE(h.engines->dueTriggers.empty());
    // The launch check comes 30 s after the engine is ready: nothing has been asked at 29 s, and
    // one more second brings it.
    step(*h.scheduler, 29);
    EXPECT_TRUE(h.engines->dueTriggers.empty());
    step(*h.scheduler, 1);
    EXPECT_EQ(h.engines->dueTriggers, std::vector{resolver::EngineUpdateTrigger::launch});
    // Not due without an outcome: back to no result.
    EXPECT_EQ(Access::engineStatus(*controller).update, std::nullopt);
    // 30 s have already passed, so this step ends 86400 s after the engine became ready. The daily
    // check is thus not counted from the launch check, which would put it 30 s later.
    step(*h.scheduler, 86400 - 30);
    EXPECT_EQ(h.engines->dueTriggers.size(), 2u);
    EXPECT_EQ(h.engines->dueTriggers.back(), resolver::EngineUpdateTrigger::daily);
}

TEST(ControllerEngineUpdates, NoChecksWhenUpdatesOff)
{
    ControllerHarness h;
    h.useEngines = true;
    h.configuration.engineUpdates = false;
    auto controller = h.make();
    QCoro::waitFor(Access::apply(*controller, engineReady("2026.01.02")));
    EXPECT_FALSE(Access::launchUpdateWork(*controller));
    // With updates off even a manual check stops before the provider is asked whether one is due.
    Access::runUpdateCheck(*controller, resolver::EngineUpdateTrigger::manual);
    step(*h.scheduler, 86400);
    EXPECT_TRUE(h.engines->dueTriggers.empty());
}

TEST(ControllerEngineUpdates, CanaryBotCheckTripsOnce)
{
    ControllerHarness h;
    h.useEngines = true;
    h.configuration.engineUpdates = true;
    resolver::EngineUpdateOutcome outcome(resolver::EngineUpdateTrigger::launch,
                                          resolver::EngineUpdateOutcome::Result::canaryFailed);
    resolver::CanaryResult run;
    run.botCheck = true;
    // Both canary runs hit the bot check, but the update may count only as one failure; two would
    // move the breaker further than a single event justifies.
    outcome.canary = {run, run};
    h.engines->outcomes.push_back(outcome);
    h.feed.document.engine.canary.clear();
    auto controller = h.make();
    Access::runUpdateCheck(*controller, resolver::EngineUpdateTrigger::launch);
    drain();
    EXPECT_EQ(Access::engineStatus(*controller).update, "canaryFailed");
    EXPECT_EQ(controller->lastEngineUpdate(), outcome);
    // The expected breakers are built by hand from one failure at the same clock time and compared
    // as a whole, so a second recorded failure would show. With the canary list empty, the failure
    // is recorded under the yt:canaryprobe ID.
    picker::SourceBreakers once;
    once.recordFailure(catalog::SourceKind::youtube, *catalog::StreamID::fromRawValue("yt:canaryprobe"),
                       picker::FailureClass::botCheck, h.clock->now());
    EXPECT_EQ(controller->breakers(), once);
    EXPECT_EQ(Access::counters(*controller).updateChecks, 1);
}

TEST(ControllerEngineBreakers, TripMetricLogAndBlock)
{
    struct Case {
        std::optional<picker::BreakerKind> kind;
        bool blocks;
    };
    // All three kinds are reported and counted as a trip, but only the bot check also makes the
    // resolver block the platform.
    for (const Case& c : {Case{picker::BreakerKind::botCheck, true}, Case{picker::BreakerKind::engine, false},
                          Case{picker::BreakerKind::transient, false}}) {
        ControllerHarness h;
        auto controller = h.make();
        LogCapture logs;
        const core::Date reopen = h.clock->now() + std::chrono::seconds(600);
        picker::BreakerEvent event;
        event.platform = catalog::SourceKind::youtube;
        event.change = picker::BreakerEvent::Change::tripped;
        event.kind = c.kind;
        event.reopenAt = reopen;
        // The metric rounds to whole seconds: 599.5 becomes 600.
        event.duration = 599.5;
        Access::breakerChanged(*controller, event);
        drain();
        const auto lines = h.metrics("breaker");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0]["platform"], "youtube");
        EXPECT_EQ(lines[0]["change"], "open");
        EXPECT_EQ(lines[0]["kind"], std::string(picker::toString(*c.kind)));
        EXPECT_EQ(lines[0]["reopenAt"], core::secondsSince1970(reopen));
        EXPECT_EQ(lines[0]["durationSec"], 600);
        EXPECT_EQ(lines[0]["trips"], 0);
        EXPECT_TRUE(logs.contains("breaker youtube open (" + std::string(picker::toString(*c.kind)) + ") until "
                                  + core::Iso8601::format(reopen)));
        EXPECT_EQ(h.resolver->blocked.size(), c.blocks ? 1u : 0u);
        EXPECT_EQ(Access::counters(*controller).breakerTrips, 1);
    }
}

TEST(ControllerEngineBreakers, EngineFailuresRollBackOrCheck)
{
    ControllerHarness h;
    h.useEngines = true;
    h.configuration.engineUpdates = true;
    h.engines->rollbacks.push_back(engineReady("2025.12.01"));
    // The second rollback finds no earlier engine, which leads the next event down the other path.
    h.engines->rollbacks.push_back(std::nullopt);
    auto controller = h.make();
    picker::BreakerEvent event;
    event.platform = catalog::SourceKind::soundcloud;
    // The event only counts a failure and opens no breaker, hence no "breaker" metric. The
    // separate engineFailuresTripped flag is what makes the controller act on the engine.
    event.change = picker::BreakerEvent::Change::counted;
    event.engineFailuresTripped = true;
    Access::breakerChanged(*controller, event);
    drain();
    EXPECT_TRUE(h.metrics("breaker").empty());
    const auto rollback = h.metrics("engine.rollback.applied");
    ASSERT_EQ(rollback.size(), 1u);
    EXPECT_EQ(rollback[0]["to"], "2025.12.01");
    EXPECT_EQ(rollback[0]["platform"], "soundcloud");
    EXPECT_EQ(Access::engineStatus(*controller).version, "2025.12.01");

    // The same event again: with nothing to roll back to, the controller asks for an update check
    // instead.
    Access::breakerChanged(*controller, event);
    drain();
    EXPECT_EQ(h.engines->dueTriggers.back(), resolver::EngineUpdateTrigger::engineFailures);
}

} // namespace
