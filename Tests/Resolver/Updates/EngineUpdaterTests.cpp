/*
 * Checks when an update check is due, how a candidate is chosen, tried by the canary and then
 * adopted or rejected, and how a recent switch is undone. A typical test installs one build,
 * publishes a newer one, runs a check and compares the outcome with the stored state, the current
 * record and the metric events. The clock moves only when a test sets it, so time limits are
 * tested to the second. Check times and rejections live in the store, so a second updater in the
 * same test continues where the first one stopped.
 */
#include "Resolver/Updates/EngineUpdater.hpp"

#include <gtest/gtest.h>

#include "Core/Completion.hpp"
#include "EngineUpdateRig.hpp"
#include "Resolver/Updates/EngineCanary.hpp"

namespace fs = std::filesystem;
using namespace resolver;
using catalog::SourceKind;
using resolvertest::engineFeb01;
using resolvertest::engineFeb03;
using resolvertest::engineJan02;
using Result = EngineUpdateOutcome::Result;
using updatetest::nightlyRepo;
using updatetest::Rig;
using updatetest::ScriptedCanary;
using updatetest::stableRepo;

namespace {

// Offsets are seconds from the rig's start time. Negative ones lie before it and serve both for
// earlier checks and for a clock that was set back.
core::Date at(double offset)
{
    return core::dateFromSeconds(updatetest::startSeconds + offset);
}

// Adds a scripted canary and an updater factory to the rig. The canary records the versions and
// executables it was given, which lets a test prove that it ran on the right build or not at all.
struct Updating : Rig {
    std::shared_ptr<ScriptedCanary> canary = std::make_shared<ScriptedCanary>();

    // A null runner means the scripted canary. The source faults apply to both channels, while
    // `badUpdate` goes to the updater itself.
    std::shared_ptr<EngineUpdater> updater(std::shared_ptr<EngineCanaryRunning> runner = nullptr,
                                           EngineFaults sourceFaults = {}, bool badUpdate = false)
    {
        if (!runner)
            runner = canary;
        return std::make_shared<EngineUpdater>(store, releases(stableRepo, sourceFaults),
                                               releases(nightlyRepo, sourceFaults), runner, time, metrics, badUpdate);
    }
};

// The default trigger is manual because it is not rate-limited: a test can run several checks in a
// row without moving the clock. Escalation to nightly is off unless asked for.
EngineUpdateRequest request(EngineUpdateTrigger trigger = EngineUpdateTrigger::manual, bool escalate = false,
                            std::vector<catalog::StreamRef> items = {})
{
    return EngineUpdateRequest{trigger, {}, escalate, std::move(items), ResolverSettings::standard()};
}

// Gives the real canary something to resolve. A request with one such item leads to one check in
// the canary result.
catalog::StreamRef youtubeItem(const std::string& id)
{
    auto made = catalog::StreamRef::make({*catalog::StreamID::make(SourceKind::youtube, id),
                                          SourceKind::youtube,
                                          id,
                                          catalog::StreamKind::mix,
                                          "t",
                                          "c",
                                          {},
                                          std::nullopt,
                                          1.0,
                                          std::nullopt});
    EXPECT_TRUE(made);
    return *made;
}

// The real canary with the store's layout; tokens are always granted.
std::shared_ptr<EngineCanary> realCanary(const Rig& rig)
{
    // The canary shares the rig's layout and metrics, so it works on the same store folders and
    // its events can be read through the rig.
    EngineCanary::Configuration configuration{.layout = rig.layout,
                                              .tokens = [](ResolvePurpose) -> QCoro::Task<bool> { co_return true; },
                                              .proxy = [] { return std::optional<std::string>(); },
                                              .metrics = rig.metrics};
    return std::make_shared<EngineCanary>(std::move(configuration));
}

} // namespace

// Tests the rule on plain values, without a store. Launch and daily checks wait 86400 seconds,
// engine-failure checks 7200, and the limit itself already counts as due: 86399 is refused, 86400
// accepted. Forcing lifts the launch limit but not the one for engine failures. Manual checks and
// those after a pin install are due even one second after the last.
TEST(EngineUpdater, DueRule)
{
    using T = EngineUpdateTrigger;
    const auto now = at(0);
    // Sets both time stamps, so one helper serves the triggers of either limit. A negative `ago`
    // puts them in the future, as after a clock was set back; such a stamp counts as due, since
    // otherwise checks could stay blocked until the clock caught up.
    const auto lastCheck = [](double ago) {
        EngineUpdateState state;
        state.lastCheckAt = at(-ago);
        state.lastFailureCheckAt = at(-ago);
        return state;
    };
    struct Case {
        T trigger;
        EngineUpdateState state;
        bool forced;
        bool due;
    };
    const std::vector<Case> cases = {
        {T::launch, {}, false, true},
        {T::daily, {}, false, true},
        {T::engineFailures, {}, false, true},
        {T::launch, lastCheck(86399), false, false},
        {T::daily, lastCheck(86399), false, false},
        {T::launch, lastCheck(86400), false, true},
        {T::launch, lastCheck(-1), false, true},
        {T::launch, lastCheck(10), true, true},
        {T::engineFailures, lastCheck(7199), false, false},
        {T::engineFailures, lastCheck(7199), true, false},
        {T::engineFailures, lastCheck(7200), false, true},
        {T::engineFailures, lastCheck(-1), false, true},
        {T::manual, lastCheck(1), false, true},
        {T::afterPinInstall, lastCheck(1), false, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EngineUpdater::isDue(c.trigger, c.state, now, c.forced), c.due)
            << toString(c.trigger) << " forced " << c.forced;
}

// An empty state blocks no trigger. The second half saves a check one second short of a day old
// and shows that a refused check leaves no trace.
TEST(EngineUpdater, WithoutUpdateStateEveryTriggerIsDue)
{
    Updating rig;
    const auto updater = rig.updater();
    for (const auto trigger : allEngineUpdateTriggers)
        EXPECT_TRUE(testsupport::run(updater->isDue(trigger))) << toString(trigger);

    EngineUpdateState state;
    state.lastCheckAt = at(-86399);
    rig.store->saveUpdateState(state);
    // The whole file is compared, not only the check time. If a refusal moved that time forward,
    // frequent launches would keep postponing the next real check.
    const auto before = core::FileBytes::read(rig.layout.updatesFile());
    const auto refused = testsupport::run(updater->check(request(EngineUpdateTrigger::launch)));
    EXPECT_EQ(refused.result, Result::notDue);
    EXPECT_EQ(refused.reason, "rate-limited");
    EXPECT_EQ(refused.ms, 0);
    EXPECT_EQ(core::FileBytes::read(rig.layout.updatesFile()), before);
    EXPECT_TRUE(rig.events("engine.update.check").empty());
}

// Holds the first check inside the canary and starts another one meanwhile. The second must return
// at once with the installed version and a reason, without waiting for the first or disturbing it.
TEST(EngineUpdater, SecondCheckWhileOneRunsIsRefused)
{
    Updating rig;
    REQUIRE_STORE_TOOLS(rig);
    rig.install(engineJan02);
    rig.publish(stableRepo, engineFeb01);
    // The script captures the gate by reference, so the gate has to outlive the first check; that
    // check is run to its end before the test returns.
    core::Completion<bool> gate;
    rig.canary->script = [&gate](std::string version) -> QCoro::Task<CanaryResult> {
        co_await gate.wait();
        co_return updatetest::passing(version);
    };
    const auto updater = rig.updater();
    auto first = updater->check(request());
    // Waits until the canary has been given a version. Only then is the first check certain to be
    // in progress when the second one starts.
    ASSERT_TRUE(testsupport::spinUntil([&] { return !rig.canary->versions.empty(); }));

    const auto second = testsupport::run(updater->check(request(EngineUpdateTrigger::daily)));
    EXPECT_EQ(second, EngineUpdateOutcome(EngineUpdateTrigger::daily, Result::notDue, engineJan02, engineJan02,
                                          std::nullopt, std::nullopt, std::string("a check is running")));
    EXPECT_EQ(second.ms, 0);
    // The refused call adds no end event, so the single event counted later belongs to the first
    // check.
    EXPECT_TRUE(rig.events("engine.update").empty());

    gate.complete(true);
    const auto outcome = testsupport::run(std::move(first));
    EXPECT_EQ(outcome.result, Result::switched);
    EXPECT_EQ(rig.events("engine.update").size(), 1U);
    EXPECT_FALSE(updater->isRunning());
}

// When the offered build is the installed one, the check ends without a download or a canary run.
// It still counts as a completed check, so `lastCheckAt` moves to the present.
TEST(EngineUpdater, CurrentVersionOnOfferIsUpToDate)
{
    Updating rig;
    REQUIRE_STORE_TOOLS(rig);
    rig.install(engineJan02);
    // Installing may already have fetched the asset, so the count is compared with its value
    // before the check rather than with zero.
    const auto requestsBefore = rig.assetRequests(engineJan02);
    const auto outcome = testsupport::run(rig.updater()->check(request(EngineUpdateTrigger::launch)));
    EXPECT_EQ(outcome.result, Result::upToDate);
    EXPECT_EQ(outcome.reason, engineJan02 + " is the newest allowed build");
    EXPECT_EQ(outcome.candidate, engineJan02);
    EXPECT_EQ(outcome.from, engineJan02);
    EXPECT_EQ(outcome.current, engineJan02);
    EXPECT_TRUE(rig.canary->versions.empty());
    EXPECT_EQ(rig.assetRequests(engineJan02), requestsBefore);
    EXPECT_EQ(rig.store->updateState().lastCheckAt, at(0));

    const auto checks = rig.events("engine.update.check");
    ASSERT_EQ(checks.size(), 1U);
    EXPECT_EQ(checks[0]["trigger"], "launch");
    EXPECT_EQ(checks[0]["current"], engineJan02);
    const auto ends = rig.events("engine.update");
    ASSERT_EQ(ends.size(), 1U);
    EXPECT_EQ(ends[0]["result"], "upToDate");
    EXPECT_EQ(ends[0]["candidate"], engineJan02);
}

// A candidate that fails with engine errors must leave the current build in place, leave no folder
// of its own behind and be barred for a day.
TEST(EngineUpdater, EngineErrorsInTheCanaryRejectTheCandidate)
{
    Updating rig;
    REQUIRE_STORE_TOOLS(rig);
    updatetest::LogCapture logs;
    rig.install(engineJan02);
    rig.publish(stableRepo, engineFeb01);
    // The fake engine's own answer names a media host the video site never uses: an engine error.
    const auto outcome = testsupport::run(
        rig.updater(realCanary(rig))->check(request(EngineUpdateTrigger::daily, false, {youtubeItem("videoAAAAAA")})));
    EXPECT_EQ(outcome.result, Result::canaryFailed);
    EXPECT_EQ(outcome.reason, "stable " + engineFeb01 + " failed the canary with engine errors");
    EXPECT_EQ(outcome.candidate, engineFeb01);
    ASSERT_EQ(outcome.canary.size(), 1U);
    EXPECT_TRUE(outcome.canary[0].engineFailure);
    ASSERT_EQ(outcome.canary[0].checks.size(), 1U);
    EXPECT_EQ(outcome.canary[0].checks[0].failureClass, "engine");
    EXPECT_TRUE(logs.has(core::LogLevel::error, "canary rejected stable " + engineFeb01 + "; current.json unchanged"));

    const auto state = rig.store->updateState();
    // The map holds the time at which the rejection ends, not when it was made: a failure at 0
    // gives 86400.
    EXPECT_EQ(state.rejected.at(engineFeb01), at(86400));
    EXPECT_EQ(rig.store->current()->version, engineJan02);
    EXPECT_FALSE(fs::exists(rig.layout.partialDirectory(engineFeb01)));
    EXPECT_FALSE(fs::exists(rig.layout.versionDirectory(engineFeb01)));

    // Rejected for a day: the next check, a second early, offers the current build.
    rig.time->set(at(86399));
    const auto blocked = testsupport::run(rig.updater()->check(request()));
    EXPECT_EQ(blocked.result, Result::upToDate);
    EXPECT_EQ(blocked.candidate, engineJan02);
    rig.time->set(at(86400));
    // At exactly 86400 the rejection no longer holds. The same build is offered again and this
    // time passes, since the scripted canary accepts a version unless told otherwise.
    const auto again = testsupport::run(rig.updater()->check(request()));
    EXPECT_EQ(again.result, Result::switched);
}

// Follows a successful switch through everything it writes: the outcome, the current record, the
// update state and the metrics.
TEST(EngineUpdater, PassingCandidateBecomesCurrent)
{
    Updating rig;
    REQUIRE_STORE_TOOLS(rig);
    rig.install(engineJan02);
    rig.publish(stableRepo, engineFeb01);
    // Replaces the fake engine's own answer, which the canary would class as an engine error, with
    // a stream document it accepts. It has to be in place before the check starts the engine.
    resolvertest::writeFile(rig.layout.home / "fake-engine/info.json", resolvertest::streamDocument());
    const auto outcome = testsupport::run(
        rig.updater(realCanary(rig))->check(request(EngineUpdateTrigger::launch, false, {youtubeItem("videoAAAAAA")})));
    EXPECT_EQ(outcome.result, Result::switched);
    EXPECT_EQ(outcome.reason, "stable " + engineFeb01 + " passed the canary");
    EXPECT_EQ(outcome.channel, "stable");
    EXPECT_EQ(outcome.from, engineJan02);
    EXPECT_EQ(outcome.current, engineFeb01);
    // The duration is rounded to whole milliseconds.
    EXPECT_EQ(outcome.ms, std::round(outcome.ms));
    ASSERT_EQ(outcome.canary.size(), 1U);
    EXPECT_TRUE(outcome.canary[0].passed);

    const auto current = rig.store->current();
    EXPECT_EQ(current->version, engineFeb01);
    // The replaced build is kept as `previous`; the state below also notes the time and both ends
    // of the switch, which a later rollback relies on.
    EXPECT_EQ(current->previous, engineJan02);
    const auto state = rig.store->updateState();
    EXPECT_EQ(state.lastSwitchAt, at(0));
    EXPECT_EQ(state.switchedFrom, engineJan02);
    EXPECT_EQ(state.switchedTo, engineFeb01);
    EXPECT_EQ(state.lastCheckAt, at(0));
    const auto switches = rig.events("engine.update.switch");
    ASSERT_EQ(switches.size(), 1U);
    EXPECT_EQ(switches[0]["from"], engineJan02);
    EXPECT_EQ(switches[0]["to"], engineFeb01);
    EXPECT_EQ(switches[0]["channel"], "stable");
    EXPECT_EQ(rig.events("engine.canary").size(), 1U);
}

// One check may try two candidates. Stable fails with an engine error, escalation is allowed and
// nightly has a newer build, so nightly gets its own canary run and is adopted.
TEST(EngineUpdater, EscalatesToTheNightlyChannel)
{
    Updating rig;
    REQUIRE_STORE_TOOLS(rig);
    rig.install(engineJan02);
    rig.publish(stableRepo, engineFeb01);
    rig.publish(nightlyRepo, engineFeb03);
    rig.canary->script = [](std::string version) -> QCoro::Task<CanaryResult> {
        co_return version == engineFeb01 ? updatetest::failing(version, "engine") : updatetest::passing(version);
    };
    const auto outcome = testsupport::run(rig.updater()->check(request(EngineUpdateTrigger::daily, true)));
    EXPECT_EQ(outcome.result, Result::switched);
    EXPECT_EQ(outcome.candidate, engineFeb03);
    EXPECT_EQ(outcome.channel, "nightly");
    EXPECT_EQ(outcome.reason, "nightly " + engineFeb03 + " passed the canary");
    // The order shows that stable is tried first. The outcome keeps both canary results, though
    // its channel and reason speak only of the nightly build.
    EXPECT_EQ(rig.canary->versions, (std::vector<std::string>{engineFeb01, engineFeb03}));
    EXPECT_EQ(outcome.canary.size(), 2U);
    EXPECT_EQ(rig.store->current()->version, engineFeb03);
    const auto escalations = rig.events("engine.nightly.escalate");
    ASSERT_EQ(escalations.size(), 1U);
    EXPECT_EQ(escalations[0]["from"], engineJan02);
    EXPECT_EQ(escalations[0]["candidate"], engineFeb03);
}

// Covers the two ways escalation can stop: the request does not allow it, or nightly offers
// nothing newer than the installed build. Both end as `canaryFailed`, and no escalation event is
// recorded.
TEST(EngineUpdater, NoEscalationWithoutPermissionOrNewerNightly)
{
    Updating rig;
    REQUIRE_STORE_TOOLS(rig);
    rig.install(engineJan02);
    rig.publish(stableRepo, engineFeb01);
    rig.publish(nightlyRepo, engineJan02);
    rig.canary->script = [](std::string version) -> QCoro::Task<CanaryResult> {
        co_return updatetest::failing(version, "engine");
    };
    const auto denied = testsupport::run(rig.updater()->check(request(EngineUpdateTrigger::manual, false)));
    EXPECT_EQ(denied.result, Result::canaryFailed);
    // Without permission the nightly repository is not even asked. This has to be examined before
    // the second check, which is allowed to contact it.
    for (const auto& sent : rig.host.requests())
        EXPECT_EQ(sent.path.find("nightly"), std::string::npos) << sent.path;

    // W is rejected now; the nightly channel has nothing newer than the current build.
    rig.publish(stableRepo, "2025.02.02");
    const auto none = testsupport::run(rig.updater()->check(request(EngineUpdateTrigger::manual, true)));
    EXPECT_EQ(none.result, Result::canaryFailed);
    EXPECT_EQ(none.reason, "stable 2025.02.02 failed the canary with engine errors; no newer nightly to escalate to");
    EXPECT_TRUE(rig.events("engine.nightly.escalate").empty());
}

// Only engine errors speak against a build. A transient failure keeps the current build but
// neither bars the candidate nor escalates, even though the request allows it, so the next check
// can try the same version again.
TEST(EngineUpdater, InconclusiveCanaryRejectsNothing)
{
    Updating rig;
    REQUIRE_STORE_TOOLS(rig);
    rig.install(engineJan02);
    rig.publish(stableRepo, engineFeb01);
    rig.canary->script = [](std::string version) -> QCoro::Task<CanaryResult> {
        co_return updatetest::failing(version, "transient");
    };
    const auto outcome = testsupport::run(rig.updater()->check(request(EngineUpdateTrigger::manual, true)));
    EXPECT_EQ(outcome.result, Result::canaryFailed);
    EXPECT_EQ(outcome.reason, "stable " + engineFeb01 + " failed the canary (inconclusive)");
    EXPECT_TRUE(rig.store->updateState().rejected.empty());
    EXPECT_TRUE(rig.events("engine.nightly.escalate").empty());
}

// After engine failures, finding nothing newer is not enough: the installed build itself is put
// through the canary. Compare the launch check above, which ends without a canary run in the same
// situation.
TEST(EngineUpdater, EngineFailureCheckTestsTheCurrentBuild)
{
    Updating rig;
    REQUIRE_STORE_TOOLS(rig);
    rig.install(engineJan02);
    const auto updater = rig.updater();
    const auto passed = testsupport::run(updater->check(request(EngineUpdateTrigger::engineFailures)));
    EXPECT_EQ(passed.result, Result::upToDate);
    EXPECT_EQ(passed.reason, engineJan02 + " is the newest allowed build and passes the canary");
    ASSERT_EQ(rig.canary->engines.size(), 1U);
    // The canary must be given the executable of the installed build, not a freshly unpacked copy.
    EXPECT_EQ(rig.canary->engines[0], rig.store->current()->executableURL(rig.layout));
    EXPECT_EQ(rig.store->updateState().lastFailureCheckAt, at(0));

    // The first check at 0 set `lastFailureCheckAt`, so 7199 is still refused and 7200 is allowed.
    rig.time->set(at(7199));
    EXPECT_EQ(testsupport::run(updater->check(request(EngineUpdateTrigger::engineFailures))).reason, "rate-limited");
    rig.time->set(at(7200));
    rig.canary->script = [](std::string version) -> QCoro::Task<CanaryResult> {
        co_return updatetest::failing(version, "engine");
    };
    const auto failed = testsupport::run(updater->check(request(EngineUpdateTrigger::engineFailures)));
    EXPECT_EQ(failed.result, Result::canaryFailed);
    EXPECT_EQ(failed.reason, engineJan02 + " fails the canary");
    // The failing build is the one in use, so it is reported but neither rejected nor replaced;
    // there is no other build to offer here.
    EXPECT_TRUE(rig.store->updateState().rejected.empty());
    EXPECT_EQ(rig.store->current()->version, engineJan02);
}

// A check that could not reach the host must not use up the day's check. `lastCheckAt` stays
// empty, so a launch check remains due, although the state file is still written.
TEST(EngineUpdater, UnreachableHostFailsWithoutAdvancingTheCheckTime)
{
    Updating rig;
    EngineFaults down;
    down.unreachable = true;
    const auto outcome = testsupport::run(rig.updater(nullptr, down)->check(request(EngineUpdateTrigger::launch)));
    EXPECT_EQ(outcome.result, Result::failed);
    ASSERT_TRUE(outcome.reason);
    EXPECT_TRUE(outcome.reason->starts_with("release host unreachable: ")) << *outcome.reason;
    // Nothing was installed, so there is no version to report as the starting point.
    EXPECT_FALSE(outcome.from);
    const auto state = rig.store->updateState();
    EXPECT_FALSE(state.lastCheckAt);
    EXPECT_TRUE(fs::exists(rig.layout.updatesFile()));
    EXPECT_EQ(rig.events("engine.update").at(0)["result"], "failed");
}

namespace {

// Fails its latest-version lookup with a long text.
class LongFailureSource final : public EngineReleaseSource {
public:
    std::string name() const override { return stableRepo; }
    // Inside this class `Result` is the template from the base class, which hides the enum alias
    // of the same name at the top of the file. The enum can be reached here only by its full name.
    QCoro::Task<Result<std::string>> latestVersion() const override
    {
        // The error text includes the tag, so 482 characters push the reason well past the 300
        // that the metric keeps.
        co_return std::unexpected(EngineReleaseError::unparsableTag(std::string(482, 'x')));
    }
    QCoro::Task<Result<std::vector<std::string>>> recentVersions() const override
    {
        co_return std::vector<std::string>{};
    }
    QCoro::Task<Result<std::optional<std::string>>> updateSpec() const override { co_return std::nullopt; }
    QCoro::Task<Result<std::string>> checksums(std::string) const override { co_return std::string(); }
    QCoro::Task<Result<std::optional<std::string>>> checksumSignature(std::string) const override
    {
        co_return std::nullopt;
    }
    QCoro::Task<Result<core::DownloadOutcome>> download(std::string, std::string, std::filesystem::path, Progress,
                                                        core::CancellationToken) const override
    {
        co_return std::unexpected(EngineReleaseError::noLatestRedirect());
    }
};

} // namespace

// The caller gets the full 500 characters of the reason, while the metric event carries only the
// first 300.
TEST(EngineUpdater, LongReasonIsCutOnlyInTheMetric)
{
    Updating rig;
    const auto source = std::make_shared<LongFailureSource>();
    // Both channels use the failing source. The updater is built directly because the rig's
    // factory makes its sources from repository names.
    EngineUpdater updater(rig.store, source, source, rig.canary, rig.time, rig.metrics, false);
    const auto outcome = testsupport::run(updater.check(request()));
    ASSERT_TRUE(outcome.reason);
    EXPECT_EQ(outcome.reason->size(), 500U);
    const auto ends = rig.events("engine.update");
    ASSERT_EQ(ends.size(), 1U);
    EXPECT_EQ(ends[0]["reason"], outcome.reason->substr(0, 300));
}

// With `badUpdate` set, a launch check is due although the last one was 10 seconds ago, and the
// candidate comes from nightly although the request does not allow escalation.
TEST(EngineUpdater, BadUpdateStandsInTheNightlyChannel)
{
    Updating rig;
    REQUIRE_STORE_TOOLS(rig);
    rig.install(engineJan02);
    rig.publish(nightlyRepo, engineFeb03);
    EngineUpdateState recent;
    recent.lastCheckAt = at(-10);
    rig.store->saveUpdateState(recent);
    const auto updater = rig.updater(nullptr, {}, true);
    EXPECT_TRUE(testsupport::run(updater->isDue(EngineUpdateTrigger::launch)));
    const auto outcome = testsupport::run(updater->check(request(EngineUpdateTrigger::launch)));
    EXPECT_EQ(outcome.candidate, engineFeb03);
    EXPECT_EQ(outcome.result, Result::switched);
    EXPECT_EQ(outcome.channel, "nightly");
}

namespace {

// Installs V, then switches to W through a check at time 0.
void switchToW(updatetest::Rig& rig, EngineUpdater& updater)
{
    // The install has to come first: it makes January the build that the switch replaces and that
    // a rollback returns to.
    rig.install(engineJan02);
    rig.publish(stableRepo, engineFeb01);
    const auto outcome = testsupport::run(updater.check(request()));
    // A fatal assertion needs a function returning void, and it leaves only this helper, not the
    // calling test.
    ASSERT_EQ(outcome.result, Result::switched);
}

} // namespace

// A rollback is granted only if the clock lies between the switch and 86400 seconds after it, with
// the limit excluded. The refused attempts come first because a successful one erases the record
// of the switch.
TEST(EngineUpdater, RollbackWithinADayOfTheSwitch)
{
    Updating rig;
    REQUIRE_STORE_TOOLS(rig);
    updatetest::LogCapture logs;
    const auto updater = rig.updater();
    switchToW(rig, *updater);

    rig.time->set(at(86400));
    EXPECT_FALSE(testsupport::run(updater->rollbackAfterEngineFailures()));
    // A clock before the switch is refused too; a negative age must not pass as a recent switch.
    rig.time->set(at(-1));
    EXPECT_FALSE(testsupport::run(updater->rollbackAfterEngineFailures()));
    EXPECT_EQ(rig.store->current()->version, engineFeb01);

    rig.time->set(at(86399));
    const auto restored = testsupport::run(updater->rollbackAfterEngineFailures());
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->version, engineJan02);
    EXPECT_EQ(rig.store->current()->version, engineJan02);
    const auto state = rig.store->updateState();
    // A build that failed in real use is barred for 604800 seconds, seven days, against one day
    // for a canary failure. Counted from the rollback at 86399, the rejection ends at 691199.
    EXPECT_EQ(state.rejected.at(engineFeb01), at(86399 + 604800));
    EXPECT_EQ(state.switchedFrom, engineJan02);
    // Clearing the target and time of the switch is what makes a further rollback impossible;
    // `switchedFrom` alone does not allow one.
    EXPECT_FALSE(state.switchedTo);
    EXPECT_FALSE(state.lastSwitchAt);
    const auto events = rig.events("engine.rollback.postSwitch");
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0]["from"], engineFeb01);
    EXPECT_EQ(events[0]["to"], engineJan02);
    EXPECT_TRUE(logs.has(core::LogLevel::error,
                         "post-switch engine failures: rolled back " + engineFeb01 + " \u2192 " + engineJan02));

    // Nothing recorded any more: a second request does nothing.
    EXPECT_FALSE(testsupport::run(updater->rollbackAfterEngineFailures()));
}

// The check suspends while the canary runs, and a rollback may change the state in the meantime.
// When the check then saves its own results, it must not write back a copy read before the
// rollback.
TEST(EngineUpdater, RollbackDuringACheckSurvivesTheCheck)
{
    Updating rig;
    REQUIRE_STORE_TOOLS(rig);
    const auto updater = rig.updater();
    switchToW(rig, *updater);
    // The check needs a candidate newer than the current February build, or the canary that
    // triggers the rollback would not run. Second 100 lies well within the day allowed for a
    // rollback.
    rig.publish(stableRepo, engineFeb03);
    rig.time->set(at(100));

    bool rolledBack = false;
    // The script runs the rollback in the middle of the check and then fails the candidate, so
    // both want to add a rejection to the same state.
    rig.canary->script = [&](std::string version) -> QCoro::Task<CanaryResult> {
        auto restored = co_await updater->rollbackAfterEngineFailures();
        rolledBack = restored.has_value();
        co_return updatetest::failing(version, "engine");
    };
    const auto outcome = testsupport::run(updater->check(request()));
    EXPECT_TRUE(rolledBack);
    EXPECT_EQ(outcome.result, Result::canaryFailed);
    const auto state = rig.store->updateState();
    // Both rejections survive, each with its own length: the rolled-back build until 604900, the
    // canary's until 86500. The cleared switch fields must not come back either, while the check
    // time still moves to 100.
    EXPECT_EQ(state.rejected.at(engineFeb01), at(100 + 604800));
    EXPECT_EQ(state.rejected.at(engineFeb03), at(100 + 86400));
    EXPECT_FALSE(state.switchedTo);
    EXPECT_FALSE(state.lastSwitchAt);
    EXPECT_EQ(state.lastCheckAt, at(100));
    EXPECT_EQ(rig.store->current()->version, engineJan02);
}

// A lock line in the repository's update spec holds matching platforms at the named version. The
// stored identifier begins with the lock's "linux_dir Python", so January stays the candidate
// although February is published, and no canary runs.
TEST(EngineUpdater, UpdateSpecLockMatchesTheStoredIdentifier)
{
    Updating rig;
    REQUIRE_STORE_TOOLS(rig);
    rig.install(engineJan02);
    rig.publish(stableRepo, engineFeb01);
    rig.host.setUpdateSpec(stableRepo, "lock " + engineJan02 + " linux_dir Python\n");
    EngineUpdateState state;
    state.identifier = "linux_dir Python (CPython x86_64 64bit)";
    rig.store->saveUpdateState(state);
    const auto updater = rig.updater();
    const auto held = testsupport::run(updater->check(request()));
    EXPECT_EQ(held.result, Result::upToDate);
    EXPECT_EQ(held.candidate, engineJan02);
    EXPECT_TRUE(rig.canary->versions.empty());

    // Another platform is not held.
    state = rig.store->updateState();
    // The state is read again before the edit, so saving it does not undo what the first check
    // stored.
    state.identifier = "win_exe Python";
    rig.store->saveUpdateState(state);
    const auto free = testsupport::run(updater->check(request()));
    EXPECT_EQ(free.result, Result::switched);
    EXPECT_EQ(free.current, engineFeb01);
}
