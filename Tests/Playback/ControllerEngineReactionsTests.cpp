// Update checks and breaker reactions beyond the main paths: the request's canary list, a
// switched engine, a check that was not due, trips without kind or reopening time.
#include <chrono>

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include "ControllerAccess.hpp"
#include "ControllerTestSupport.hpp"
#include "Core/Iso8601.hpp"

namespace {

using namespace playback;
using namespace playbacktest;
using Access = playback::ControllerAccess;

// The trigger is fixed to the daily one, because these tests differ only in the result.
resolver::EngineUpdateOutcome outcome(resolver::EngineUpdateOutcome::Result result)
{
    return resolver::EngineUpdateOutcome(resolver::EngineUpdateTrigger::daily, result);
}

// Kind and reopening time are passed as optionals, so a test can leave either of them out of the
// event.
picker::BreakerEvent trip(catalog::SourceKind platform, std::optional<picker::BreakerKind> kind,
                          std::optional<core::Date> reopenAt)
{
    picker::BreakerEvent event;
    event.platform = platform;
    event.change = picker::BreakerEvent::Change::tripped;
    event.kind = kind;
    event.reopenAt = reopenAt;
    return event;
}

} // namespace

TEST(ControllerEngineUpdates, TheRequestListsOnlyCanariesOfTheCatalogue)
{
    ControllerHarness h;
    h.useEngines = true;
    h.configuration.engineUpdates = true;
    // The middle id is not in the catalogue, and the other two are in reverse number order, so
    // both filtering and order can be seen in the request.
    h.feed.document.engine.canary = {sid("yt:jazzmix0002"), sid("yt:notlisted01"), sid("yt:jazzmix0001")};
    // Queued before the check starts, since the fake engines hand it out as the check's answer.
    h.engines->outcomes.push_back(outcome(resolver::EngineUpdateOutcome::Result::upToDate));
    auto controller = h.make();
    Access::runUpdateCheck(*controller, resolver::EngineUpdateTrigger::daily);
    drain();
    ASSERT_EQ(h.engines->requests.size(), 1u);
    const auto& canary = h.engines->requests[0].canary;
    ASSERT_EQ(canary.size(), 2u);
    // The feed's order is kept: the second mix stays ahead of the first.
    EXPECT_EQ(canary[0].id(), sid("yt:jazzmix0002"));
    EXPECT_EQ(canary[1].id(), sid("yt:jazzmix0001"));
    EXPECT_EQ(Access::engineStatus(*controller).update, "upToDate");

    // Not due: the last result is shown again and kept.
    h.engines->due = false;
    Access::runUpdateCheck(*controller, resolver::EngineUpdateTrigger::daily);
    drain();
    EXPECT_EQ(Access::engineStatus(*controller).update, "upToDate");
    ASSERT_TRUE(controller->lastEngineUpdate());
    EXPECT_EQ(controller->lastEngineUpdate()->result, resolver::EngineUpdateOutcome::Result::upToDate);
    // A check that was not due still counts as a check.
    EXPECT_EQ(Access::counters(*controller).updateChecks, 2);
}

TEST(ControllerEngineUpdates, ASwitchedEngineIsHandedToTheResolver)
{
    ControllerHarness h;
    h.useEngines = true;
    h.configuration.engineUpdates = true;
    auto controller = h.make();
    // Waits for the coroutine to finish, so that the older engine is in place before the update
    // begins.
    QCoro::waitFor(Access::apply(*controller, engineReady("2026.01.02")));
    // The new engine must be visible before the check runs, because the controller reads the
    // readiness again after a switch.
    h.engines->currentReadiness = engineReady("2026.02.01");
    h.engines->outcomes.push_back(outcome(resolver::EngineUpdateOutcome::Result::switched));
    Access::runUpdateCheck(*controller, resolver::EngineUpdateTrigger::daily);
    drain();
    const auto& status = Access::engineStatus(*controller);
    EXPECT_EQ(status.state, EngineStatus::State::ready);
    EXPECT_EQ(status.version, "2026.02.01");
    // The update field survives the change to ready.
    EXPECT_EQ(status.update, "switched");
    ASSERT_FALSE(h.resolver->engines.empty());
    // The last path handed over is the new engine's; earlier entries may belong to the old one.
    EXPECT_EQ(h.resolver->engines.back(), std::filesystem::path("/opt/engine/2026.02.01/engine"));
    // The finished task is not kept.
    EXPECT_FALSE(Access::updateTask(*controller));
}

TEST(ControllerEngineBreakers, ATripWithoutKindOrReopenTime)
{
    ControllerHarness h;
    auto controller = h.make();
    LogCapture logs;
    Access::breakerChanged(*controller, trip(catalog::SourceKind::mixcloud, std::nullopt, std::nullopt));
    drain();
    const auto lines = h.metrics("breaker");
    ASSERT_EQ(lines.size(), 1u);
    // A missing kind is written as an empty text in the metric, while the log shows it as "?".
    EXPECT_EQ(lines[0]["kind"], "");
    // Without a reopening time the current time stands in, so the duration comes out as 0.
    EXPECT_EQ(lines[0]["reopenAt"], core::secondsSince1970(h.clock->now()));
    EXPECT_EQ(lines[0]["durationSec"], 0);
    EXPECT_TRUE(logs.contains("breaker mixcloud open (?) until " + core::Iso8601::format(h.clock->now())));
    // The trip is recorded, but the resolver is not told to block anything.
    EXPECT_TRUE(h.resolver->blocked.empty());
}

TEST(ControllerEngineBreakers, ABotCheckTripBlocksItsOwnPlatformUntilItReopens)
{
    ControllerHarness h;
    auto controller = h.make();
    // 900 s ahead of the harness's clock; the resolver must receive this very moment, not a
    // duration.
    const core::Date reopen = h.clock->now() + std::chrono::seconds(900);
    Access::breakerChanged(*controller, trip(catalog::SourceKind::soundcloud, picker::BreakerKind::botCheck, reopen));
    drain();
    ASSERT_EQ(h.resolver->blocked.size(), 1u);
    EXPECT_EQ(h.resolver->blocked[0].first, catalog::SourceKind::soundcloud);
    EXPECT_EQ(h.resolver->blocked[0].second, reopen);
    // The change also schedules a save of the state.
    EXPECT_TRUE(Access::persistWork(*controller));
}

TEST(ControllerEngineBreakers, AResetIsRecordedAndSaved)
{
    ControllerHarness h;
    auto controller = h.make();
    picker::BreakerEvent event;
    event.platform = catalog::SourceKind::youtube;
    event.change = picker::BreakerEvent::Change::reset;
    Access::breakerChanged(*controller, event);
    const auto lines = h.metrics("breaker");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["change"], "reset");
    EXPECT_EQ(lines[0]["platform"], "youtube");
    // A reset line has no kind field at all, unlike a trip without a kind, which writes an empty
    // one.
    EXPECT_FALSE(lines[0].contains("kind"));
    EXPECT_TRUE(Access::persistWork(*controller));

    // Counted and ignored events leave no trace.
    ControllerHarness quiet;
    // A second controller is needed, as the first already has a breaker line and a pending save.
    auto other = quiet.make();
    for (const auto change : {picker::BreakerEvent::Change::counted, picker::BreakerEvent::Change::ignored}) {
        event.change = change;
        Access::breakerChanged(*other, event);
    }
    EXPECT_TRUE(quiet.metrics("breaker").empty());
    EXPECT_FALSE(Access::persistWork(*other));
}
