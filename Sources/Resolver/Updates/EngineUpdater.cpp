#include "Resolver/Updates/EngineUpdater.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "Core/Graphemes.hpp"
#include "Resolver/Store/EngineChooser.hpp"
#include "Resolver/Store/UpdateSpec.hpp"

namespace resolver {
namespace {

using Clock = std::chrono::steady_clock;

double secondsBetween(core::Date from, core::Date to)
{
    return core::secondsSince1970(to) - core::secondsSince1970(from);
}

bool newer(const std::optional<EngineVersion>& current, const EngineVersion& offered)
{
    return !current || *current < offered;
}

} // namespace

EngineUpdater::EngineUpdater(std::shared_ptr<EngineStore> store, std::shared_ptr<const EngineReleaseSource> stable,
                             std::shared_ptr<const EngineReleaseSource> nightly,
                             std::shared_ptr<EngineCanaryRunning> canary, std::shared_ptr<const core::TimeSource> time,
                             std::shared_ptr<core::MetricsLog> metrics, bool badUpdate)
    : store_(std::move(store))
    , stable_(std::move(stable))
    , nightly_(std::move(nightly))
    , canary_(std::move(canary))
    , time_(std::move(time))
    , metrics_(std::move(metrics))
    , badUpdate_(badUpdate)
    , log_(core::Log::logger("engine"))
{
}

void EngineUpdater::record(std::string_view event, const nlohmann::json& fields) const
{
    if (metrics_)
        metrics_->record(event, fields);
}

bool EngineUpdater::isDue(EngineUpdateTrigger trigger, const EngineUpdateState& state, core::Date now, bool forced)
{
    const auto intervalPassed = [now](const std::optional<core::Date>& last, double interval) {
        return !last || now < *last || secondsBetween(*last, now) >= interval;
    };
    switch (trigger) {
    case EngineUpdateTrigger::afterPinInstall:
    case EngineUpdateTrigger::manual:
        return true;
    case EngineUpdateTrigger::launch:
    case EngineUpdateTrigger::daily:
        return forced || intervalPassed(state.lastCheckAt, launchInterval);
    case EngineUpdateTrigger::engineFailures:
        return intervalPassed(state.lastFailureCheckAt, failureInterval);
    }
    return false;
}

QCoro::Task<bool> EngineUpdater::isDue(EngineUpdateTrigger trigger) const
{
    co_return isDue(trigger, store_->updateState(), time_->now(), badUpdate_);
}

QCoro::Task<std::expected<std::optional<std::string>, EngineStoreFailure>>
EngineUpdater::candidate(std::shared_ptr<const EngineReleaseSource> source, std::set<std::string> block,
                         std::string identifier)
{
    auto specText = co_await source->updateSpec();
    if (!specText)
        co_return std::unexpected(fromRelease(specText.error()));
    std::optional<std::string> lockedTag;
    if (*specText)
        lockedTag = UpdateSpec::parse(**specText).lockedTag(identifier, source->name());

    // std::set keeps the block list sorted.
    const EngineInstallPolicy policy(std::nullopt, std::vector<std::string>(block.begin(), block.end()));
    auto latest = co_await source->latestVersion();
    if (!latest)
        co_return std::unexpected(fromRelease(latest.error()));
    auto choice = EngineChooser::choose(policy, *latest, {}, lockedTag);
    if (choice && choice->version == *latest)
        co_return std::optional<std::string>(choice->version);

    auto recent = co_await source->recentVersions();
    if (!recent)
        co_return std::unexpected(fromRelease(recent.error()));
    choice = EngineChooser::choose(policy, *latest, *recent, lockedTag);
    if (!choice)
        co_return std::optional<std::string>();
    co_return std::optional<std::string>(choice->version);
}

QCoro::Task<EngineUpdateOutcome> EngineUpdater::check(EngineUpdateRequest request)
{
    const auto started = Clock::now();
    const auto current = store_->current();
    const auto currentVersion = current ? std::optional<std::string>(current->version) : std::nullopt;
    if (running_)
        co_return EngineUpdateOutcome(request.trigger, EngineUpdateOutcome::Result::notDue, currentVersion,
                                      currentVersion, std::nullopt, std::nullopt, std::string("a check is running"));

    const auto state = store_->updateState();
    const auto now = time_->now();
    if (!isDue(request.trigger, state, now, badUpdate_))
        co_return EngineUpdateOutcome(request.trigger, EngineUpdateOutcome::Result::notDue, currentVersion,
                                      currentVersion, std::nullopt, std::nullopt, std::string("rate-limited"));

    running_ = true;
    changes_ = {};
    if (request.trigger == EngineUpdateTrigger::engineFailures) {
        // Counts for the interval even when the check fails later.
        auto saved = store_->updateState();
        saved.lastFailureCheckAt = now;
        store_->saveUpdateState(saved);
    }
    const std::string trigger(toString(request.trigger));
    record("engine.update.check", {{"trigger", trigger}, {"current", currentVersion.value_or("")}});
    log_.info("engine update check (" + core::Log::pub(trigger) + "), current "
              + core::Log::pub(currentVersion.value_or("none")));

    EngineUpdateOutcome outcome(request.trigger, EngineUpdateOutcome::Result::upToDate, currentVersion, currentVersion);
    co_await perform(request, current, state, outcome);
    outcome.ms = std::round(std::chrono::duration<double, std::milli>(Clock::now() - started).count());

    // Other operations may have saved the state while this check waited: write back only what
    // this check changed, onto what is on disk now.
    auto saved = store_->updateState();
    if (outcome.result != EngineUpdateOutcome::Result::failed)
        saved.lastCheckAt = now;
    for (const auto& [version, until] : changes_.rejected)
        saved.rejected[version] = until;
    if (changes_.switched) {
        saved.lastSwitchAt = changes_.lastSwitchAt;
        saved.switchedFrom = changes_.switchedFrom;
        saved.switchedTo = changes_.switchedTo;
    }
    store_->saveUpdateState(saved);

    nlohmann::json fields{{"trigger", trigger},
                          {"result", std::string(toString(outcome.result))},
                          {"from", outcome.from.value_or("")},
                          {"current", outcome.current.value_or("")},
                          {"ms", outcome.ms}};
    if (outcome.candidate)
        fields["candidate"] = *outcome.candidate;
    if (outcome.channel)
        fields["channel"] = *outcome.channel;
    if (outcome.reason)
        fields["reason"] = core::Graphemes::prefix(*outcome.reason, metricReasonLimit);
    record("engine.update", fields);
    log_.notice("engine update " + std::string(toString(outcome.result)) + ": "
                + core::Log::pub(outcome.reason ? *outcome.reason : outcome.current.value_or("")));

    running_ = false;
    co_return outcome;
}

QCoro::Task<void> EngineUpdater::perform(const EngineUpdateRequest& request,
                                         const std::optional<EngineInstallation>& current,
                                         const EngineUpdateState& state, EngineUpdateOutcome& outcome)
{
    const auto now = time_->now();
    Context context{request, {}, state.identifier.value_or(UpdateSpec::systemIdentifier()), std::nullopt, outcome};
    for (const auto& version : request.policy.validated().config.block)
        context.block.insert(version);
    for (const auto& version : state.rejectedVersions(now))
        context.block.insert(version);
    bool currentBlocked = false;
    if (current) {
        context.currentVersion = EngineVersion::parse(current->version);
        currentBlocked = context.block.contains(current->version);
    }

    auto offered = co_await candidate(stable_, context.block, context.identifier);
    if (!offered) {
        outcome.result = EngineUpdateOutcome::Result::failed;
        outcome.reason = offered.error().description();
        co_return;
    }
    std::optional<std::string> version = *offered;
    auto source = stable_;
    if (badUpdate_ && (!version || (current && *version == current->version))) {
        auto nightly = co_await candidate(nightly_, context.block, context.identifier);
        if (!nightly) {
            outcome.result = EngineUpdateOutcome::Result::failed;
            outcome.reason = nightly.error().description();
            co_return;
        }
        version = *nightly;
        source = nightly_;
    }
    outcome.candidate = version;

    const auto parsed = version ? EngineVersion::parse(*version) : std::nullopt;
    if (parsed && (!context.currentVersion || currentBlocked || *context.currentVersion < *parsed)) {
        const Trial trial = co_await tryCandidate(*version, source, context);
        if (trial == Trial::adopted)
            co_return;
        outcome.result = EngineUpdateOutcome::Result::canaryFailed;
        if (trial == Trial::rejected && request.nightlyEscalation)
            co_await escalate(context, source);
        co_return;
    }

    if (current && request.trigger == EngineUpdateTrigger::engineFailures) {
        auto result = co_await canary_->run(current->executableURL(store_->layout()), current->version, request.canary,
                                            request.settings);
        outcome.canary.push_back(result);
        if (result.passed) {
            outcome.reason = current->version + " is the newest allowed build and passes the canary";
            co_return;
        }
        outcome.result = EngineUpdateOutcome::Result::canaryFailed;
        outcome.reason = current->version + " fails the canary";
        if (result.engineFailure && request.nightlyEscalation)
            co_await escalate(context, nullptr);
        co_return;
    }
    outcome.reason = (current ? current->version : std::string("none")) + " is the newest allowed build";
}

QCoro::Task<EngineUpdater::Trial>
EngineUpdater::tryCandidate(std::string version, std::shared_ptr<const EngineReleaseSource> source, Context& context)
{
    auto& outcome = context.outcome;
    const std::string channel = source->name() == nightly_->name() ? "nightly" : "stable";
    EngineChoice choice{version, EngineChoice::Reason::latest, std::nullopt};
    auto staged = co_await store_->stage(std::move(choice), source, {});
    if (!staged) {
        outcome.reason = "staging " + version + " failed: " + staged.error().description();
        co_return Trial::notAdopted;
    }
    auto result = co_await canary_->run(staged->executable, version, context.request.canary, context.request.settings);
    outcome.canary.push_back(result);

    if (result.passed) {
        auto activated = store_->activate(*staged);
        if (!activated) {
            store_->discard(*staged);
            outcome.reason = "switching to " + version + " failed: " + activated.error().description();
            co_return Trial::notAdopted;
        }
        changes_.switched = true;
        changes_.lastSwitchAt = time_->now();
        changes_.switchedFrom = outcome.from;
        changes_.switchedTo = activated->version;
        outcome.result = EngineUpdateOutcome::Result::switched;
        outcome.current = activated->version;
        outcome.channel = channel;
        outcome.reason = channel + " " + version + " passed the canary";
        record("engine.update.switch",
               {{"from", outcome.from.value_or("")}, {"to", activated->version}, {"channel", channel}});
        co_return Trial::adopted;
    }

    store_->discard(*staged);
    if (result.engineFailure)
        changes_.rejected[version] = core::addSeconds(time_->now(), canaryRejection);
    outcome.reason = channel + " " + version + " failed the canary"
                     + (result.engineFailure ? " with engine errors" : " (inconclusive)");
    log_.error("canary rejected " + core::Log::pub(channel) + " " + core::Log::pub(version)
               + "; current.json unchanged");
    co_return result.engineFailure ? Trial::rejected : Trial::notAdopted;
}

QCoro::Task<void> EngineUpdater::escalate(Context& context, std::shared_ptr<const EngineReleaseSource> trialSource)
{
    auto& outcome = context.outcome;
    auto nightly = co_await candidate(nightly_, context.block, context.identifier);
    if (!nightly) {
        outcome.result = EngineUpdateOutcome::Result::failed;
        outcome.reason = nightly.error().description();
        co_return;
    }
    const auto parsed = *nightly ? EngineVersion::parse(**nightly) : std::nullopt;
    const bool untried = *nightly != outcome.candidate || !trialSource || trialSource->name() != nightly_->name();
    if (parsed && newer(context.currentVersion, *parsed) && untried) {
        record("engine.nightly.escalate",
               {{"from", context.currentVersion ? context.currentVersion->string : std::string()},
                {"candidate", **nightly}});
        outcome.candidate = **nightly;
        const Trial trial = co_await tryCandidate(**nightly, nightly_, context);
        if (trial != Trial::adopted)
            outcome.result = EngineUpdateOutcome::Result::canaryFailed;
        co_return;
    }
    const std::string text = "no newer nightly to escalate to";
    outcome.reason = outcome.reason ? *outcome.reason + "; " + text : text;
}

QCoro::Task<std::optional<EngineInstallation>> EngineUpdater::rollbackAfterEngineFailures()
{
    const auto state = store_->updateState();
    const auto now = time_->now();
    if (!state.lastSwitchAt || !state.switchedTo || now < *state.lastSwitchAt
        || secondsBetween(*state.lastSwitchAt, now) >= postSwitchWindow)
        co_return std::nullopt;
    const auto current = store_->current();
    if (!current || current->version != *state.switchedTo || !current->previous)
        co_return std::nullopt;
    auto restored = co_await store_->rollback();
    if (!restored)
        co_return std::nullopt;

    const std::string abandoned = *state.switchedTo;
    auto saved = store_->updateState();
    saved.rejected[abandoned] = core::addSeconds(now, rollbackRejection);
    saved.lastSwitchAt.reset();
    saved.switchedTo.reset();
    store_->saveUpdateState(saved);
    record("engine.rollback.postSwitch", {{"from", abandoned}, {"to", restored->version}});
    log_.error("post-switch engine failures: rolled back " + core::Log::pub(abandoned) + " \u2192 "
               + core::Log::pub(restored->version));
    co_return *restored;
}

} // namespace resolver
