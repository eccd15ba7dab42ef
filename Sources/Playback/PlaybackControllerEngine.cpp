// The resolver engine's install, repair and update lifecycle with the breaker reactions; the
// queries, volume, seeking and skipping; song identification, equalizer and play modes;
// favourites, bans and history.
#include "Playback/PlaybackController.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include <fmt/format.h>

#include <QCoreApplication>
#include <QMetaObject>

#include "Core/Iso8601.hpp"
#include "Core/Monotonic.hpp"
#include "Picker/BreakerKind.hpp"
#include "Picker/Eligibility.hpp"
#include "Resolver/Resolution/ResolverSettings.hpp"
#include "Resolver/Store/EngineInstallPolicy.hpp"
#include "Resolver/Updates/EngineUpdateRequest.hpp"

namespace playback {

using picker::PlaybackPhase;

namespace {

// Looks for a cancellation inside an HTTP or subprocess failure; any other error counts as a real
// one. installFailed() uses this so that a cancelled install neither raises the failure count nor
// schedules a retry.
bool isCancellation(const resolver::EngineStoreFailure& error)
{
    if (const auto* http = error.httpFailure())
        return http->isCancellation();
    if (const auto* child = error.subprocessError())
        return child->isCancellation();
    return false;
}

// Gives the short word that installFailed() puts in the status and in the metric. Lack of space
// and an unreachable source have their own words, and all other errors share "failed".
std::string failureKind(const resolver::EngineStoreFailure& error)
{
    if (const auto* store = error.storeError()) {
        if (store->kind == resolver::EngineStoreError::Kind::insufficientSpace)
            return "noSpace";
        if (store->kind == resolver::EngineStoreError::Kind::unreachable)
            return "unreachable";
    }
    return "failed";
}

resolver::EngineInstallPolicy installPolicy(const feeds::LoadedFeed& feed)
{
    return resolver::EngineInstallPolicy(feed.document.engine);
}

// Hands each report of the provider's thread to the main thread as its own task.
resolver::EngineInstallProgress
progressPoster(QPointer<PlaybackController> controller, std::uint64_t generation,
               std::function<void(PlaybackController&, const resolver::EngineInstallPhase&, std::uint64_t)> deliver)
{
    // The controller pointer is only copied on the provider's thread and tested inside the queued
    // task, on the application's thread. The phase is captured by value because the reference ends
    // with this call. The generation travels along so that installProgress() can drop reports from
    // an earlier install.
    return [controller, generation, deliver](const resolver::EngineInstallPhase& phase) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [controller, generation, deliver, phase] {
                if (controller)
                    deliver(*controller, phase, generation);
            },
            Qt::QueuedConnection);
    };
}

} // namespace

// ---- engine install and repair ----

void PlaybackController::ensureEngine()
{
    // Starts an install unless one is running or the engine is ready, so repeated calls do no
    // harm. The retry timer, apply() and retryEngine() all come through here.
    if (configuration_.engineMode == EngineMode::disabled || !engines_ || installTask_
        || engineStatus_.state == EngineStatus::State::ready || isShutDown_)
        return;
    // This attempt takes the place of the scheduled retry, which would otherwise fire later on its
    // own.
    if (engineRetryWork_) {
        engineRetryWork_->cancel();
        engineRetryWork_.reset();
    }
    // The feed provider is moved out and cleared, so one attempt at most waits for a feed before
    // choosing an engine. Later retries go directly to the install.
    FeedProvider feedFirst = std::move(feedBeforeEngineChoice_);
    feedBeforeEngineChoice_ = nullptr;

    // After a failure the failed status stays visible with its message and attempt count; just the
    // retry time is removed, as the retry is happening now. installProgress() changes the state to
    // installing once a download really begins.
    if (engineStatus_.state == EngineStatus::State::failed) {
        engineStatus_.retryAt.reset();
    } else {
        engineStatus_ = EngineStatus{};
        engineStatus_.state = EngineStatus::State::installing;
        engineStatus_.progress = 0;
        engineStatus_.download = "choosing";
    }
    publish();
    // Each install gets a new number. Results and progress that carry an older number are ignored
    // when they arrive.
    const std::uint64_t generation = ++installGeneration_;
    TaskHandle handle;
    // Must be set before the coroutine below is called. A QCoro task runs at once up to its first
    // suspension, and an install that finished without suspending would clear the handle before it
    // was stored.
    installTask_ = handle;
    const auto deliver = [](PlaybackController& c, const resolver::EngineInstallPhase& phase, std::uint64_t g) {
        c.installProgress(phase, g);
    };
    resolver::EngineInstallProgress progress = progressPoster(QPointer<PlaybackController>(this), generation, deliver);
    // Everything the coroutine needs is passed as a parameter, not captured. Parameters are kept
    // in the coroutine's frame, while the captures of this temporary lambda would be gone after
    // the first suspension.
    [](QPointer<PlaybackController> self, std::shared_ptr<resolver::EngineProviding> engines, std::uint64_t generation,
       FeedProvider feedFirst, resolver::EngineInstallProgress progress,
       core::CancellationToken token) -> QCoro::Task<> {
        if (feedFirst) {
            auto loading = feedFirst();
            const feeds::LoadedFeed feed = co_await std::move(loading);
            if (!self || token.isCancelled())
                co_return;
            self->applyFeed(feed);
        }
        if (!self)
            co_return;
        // Built after the optional feed load, so that a version pinned or blocked by the new feed
        // already counts for this install. The controller may have been destroyed during a wait,
        // hence the test of self after each one.
        const resolver::EngineInstallPolicy policy = installPolicy(self->feed_);
        auto installing = engines->install(policy, progress);
        const resolver::EngineProviding::InstallResult result = co_await std::move(installing);
        if (!self)
            co_return;
        // The error branch needs no generation test here because installFailed() makes its own.
        if (!result) {
            self->installFailed(result.error(), generation);
        } else if (self->installGeneration_ == generation && !self->isShutDown_) {
            const resolver::EngineReadiness readiness = *result;
            co_await self->apply(readiness);
            if (!self)
                co_return;
            if (readiness.isReady()) {
                auto asking = engines->lastInstallReason();
                const std::optional<resolver::EngineChoice::Reason> reason = co_await std::move(asking);
                if (!self)
                    co_return;
                // An engine installed because of a pin is followed by an update check.
                // runUpdateCheck() applies its own conditions, so this may still come to nothing.
                if (reason == resolver::EngineChoice::Reason::pin)
                    self->runUpdateCheck(resolver::EngineUpdateTrigger::afterPinInstall);
            }
        }
        // Cleared only by the run that owns the current number; otherwise a late finish would
        // remove the handle of a newer install and let a second one start beside it.
        if (self && self->installGeneration_ == generation)
            self->installTask_.reset();
    }(QPointer<PlaybackController>(this), engines_, generation, std::move(feedFirst), std::move(progress),
                                      handle.token());
}

// Lets the listener skip the wait for the timed retry, which ensureEngine() cancels. In every
// other state the call does nothing.
void PlaybackController::retryEngine()
{
    if (engineStatus_.state == EngineStatus::State::failed)
        ensureEngine();
}

// Reinstalls the engine in place. Unlike ensureEngine() it also runs when the status is ready, and
// it marks the status with the reason and the purpose "repair". An install that is already running
// takes precedence.
void PlaybackController::repairEngine(const std::string& reason)
{
    if (configuration_.engineMode == EngineMode::disabled || !engines_ || installTask_ || isShutDown_)
        return;
    engineStatus_ = EngineStatus{};
    engineStatus_.state = EngineStatus::State::installing;
    engineStatus_.progress = 0;
    engineStatus_.download = "choosing";
    engineStatus_.message = reason;
    engineStatus_.purpose = "repair";
    publish();
    const std::uint64_t generation = ++installGeneration_;
    log_.error(fmt::format("stream engine corrupt ({}): reinstalling", reason));
    TaskHandle handle;
    installTask_ = handle;
    const auto deliver = [](PlaybackController& c, const resolver::EngineInstallPhase& phase, std::uint64_t g) {
        c.installProgress(phase, g);
    };
    resolver::EngineInstallProgress progress = progressPoster(QPointer<PlaybackController>(this), generation, deliver);
    [](QPointer<PlaybackController> self, std::shared_ptr<resolver::EngineProviding> engines, std::uint64_t generation,
       resolver::EngineInstallProgress progress, core::CancellationToken) -> QCoro::Task<> {
        const resolver::EngineInstallPolicy policy = installPolicy(self->feed_);
        auto repairing = engines->repair(policy, progress);
        const resolver::EngineReadiness readiness = co_await std::move(repairing);
        if (!self || self->installGeneration_ != generation)
            co_return;
        // The handle goes before apply() runs, because apply() calls ensureEngine() for a blocked
        // version and that returns early while installTask_ is set.
        self->installTask_.reset();
        if (self->isShutDown_)
            co_return;
        if (readiness.isReady()) {
            co_await self->apply(readiness);
        } else {
            // A repair that ends without a ready engine is treated as a failed install. It joins
            // the same count and backoff, and the retry then goes through ensureEngine(), not
            // through another repair.
            self->installFailed(resolver::EngineStoreError::badLayout("repair failed: " + readiness.description()),
                                generation);
        }
    }(QPointer<PlaybackController>(this), engines_, generation, std::move(progress), handle.token());
}

// Makes a new feed current and refreshes everything derived from it. A document equal to the
// present one is ignored, so loading the same feed again causes no metric, save or publish.
void PlaybackController::applyFeed(const feeds::LoadedFeed& feed)
{
    if (isShutDown_ || feed.document == feed_.document)
        return;
    const std::int64_t from = feed_.document.revision;
    // feed_ is replaced first because the catalogue, the engine settings and the picker's update
    // below are all read from it. The old revision was saved just above for the metric and the
    // log.
    feed_ = feed;
    catalog_ = feed_.document.catalog;
    engineConfig_ = effectiveEngine(feed_.document.engine, configuration_.allowedSources);
    picker_.update(catalog_, feed_.document.revision, rng_);
    library_.remember(catalog_);

    // The resolver receives the settings on the next turn, after the current call chain has
    // finished. They are passed by value, so a further feed change in between cannot alter what
    // this task delivers.
    [](QPointer<PlaybackController> self, std::shared_ptr<resolver::StreamResolving> resolver,
       catalog::EngineConfig config) -> QCoro::Task<> {
        co_await NextTurn{};
        if (self)
            resolver->setEngineConfig(config);
    }(QPointer<PlaybackController>(this), resolver_, engineConfig_);

    // A new feed may block the version that is in use. Readiness is read again and handed to
    // apply(), which takes the blocked engine out of the resolver and asks for another.
    if (engineStatus_.state == EngineStatus::State::ready && engineStatus_.version && engines_
        && installPolicy(feed_).validated().config.isBlocked(*engineStatus_.version)) {
        [](QPointer<PlaybackController> self, std::shared_ptr<resolver::EngineProviding> engines) -> QCoro::Task<> {
            auto reading = engines->readiness();
            const resolver::EngineReadiness readiness = co_await std::move(reading);
            if (self && !self->isShutDown_)
                co_await self->apply(readiness);
        }(QPointer<PlaybackController>(this), engines_);
    }

    schedulePersist();
    const std::string origin(feeds::toString(feed_.origin));
    recordMetric("feed.applied", {{"from", from},
                                  {"to", feed_.document.revision},
                                  {"origin", origin},
                                  {"genres", catalog_.genres().size()},
                                  {"streams", catalog_.streams().size()}});
    log_.info(fmt::format("feed r{} \u2192 r{} ({})", from, feed_.document.revision, origin));
    publish();
}

// Brings the resolver and the published status in line with what the engine store reports. The
// argument is taken by value because it must outlive the suspensions. After each wait self is
// tested first, since reading isShutDown_ through a destroyed controller would be invalid.
QCoro::Task<> PlaybackController::apply(resolver::EngineReadiness readiness)
{
    QPointer<PlaybackController> self(this);
    // A local share of the resolver, so that it outlives the waits below even if the controller
    // does not.
    const std::shared_ptr<resolver::StreamResolving> resolver = resolver_;
    switch (readiness.kind()) {
    case resolver::EngineReadiness::Kind::ready: {
        const std::string version = readiness.version().value_or("");
        if (installPolicy(feed_).validated().config.isBlocked(version)) {
            // The resolver loses the engine before the status changes, so the status does not
            // report it missing while the resolver could still use it.
            co_await resolver->setEngine(std::nullopt);
            if (!self || isShutDown_)
                co_return;
            engineStatus_ = EngineStatus{};
            engineStatus_.state = EngineStatus::State::missing;
            engineStatus_.version = version;
            engineStatus_.message = "blocked by the feed";
            log_.error(fmt::format("stream engine {} is blocked by the feed: replacing it", version));
            recordMetric("engine.blocked", {{"version", version}});
            publish();
            // The status has to be missing by now, because ensureEngine() returns early when it is
            // ready.
            ensureEngine();
            co_return;
        }
        co_await resolver->setEngine(readiness.executable());
        if (!self || isShutDown_)
            co_return;
        // The text of the last update check is carried over the reset. runUpdateCheck() writes it
        // just before it calls apply() for a switched engine, and it would be lost here.
        const std::optional<std::string> update = engineStatus_.update;
        engineStatus_ = EngineStatus{};
        engineStatus_.state = EngineStatus::State::ready;
        engineStatus_.version = version;
        engineStatus_.update = update;
        // A working engine ends the run of failures: the next failure starts again at the first
        // backoff step, and a retry still waiting is cancelled.
        engineFailures_ = 0;
        if (engineRetryWork_) {
            engineRetryWork_->cancel();
            engineRetryWork_.reset();
        }
        recordMetric("engine.ready", {{"version", version}});
        // Comes after the status is filled in, because the warm-up reads the version from it.
        engineBecameReady();
        publish();
        co_return;
    }
    // Records the corruption and withdraws the engine but starts no repair; that is left to a call
    // of repairEngine().
    case resolver::EngineReadiness::Kind::corrupt: {
        const std::string reason = readiness.reason().value_or("");
        co_await resolver->setEngine(std::nullopt);
        if (!self || isShutDown_)
            co_return;
        engineStatus_ = EngineStatus{};
        engineStatus_.state = EngineStatus::State::corrupt;
        engineStatus_.message = reason;
        log_.error("stream engine corrupt: " + reason);
        recordMetric("engine.corrupt", {{"reason", reason}});
        publish();
        co_return;
    }
    case resolver::EngineReadiness::Kind::missing:
        co_await resolver->setEngine(std::nullopt);
        if (!self || isShutDown_)
            co_return;
        engineStatus_ = EngineStatus{};
        engineStatus_.state = EngineStatus::State::missing;
        publish();
        co_return;
    }
}

// Updates the status from one report of a running install. Reports with an old number, or arriving
// after the task handle was cleared, are dropped, since they were queued and can come late.
void PlaybackController::installProgress(const resolver::EngineInstallPhase& phase, std::uint64_t generation)
{
    if (generation != installGeneration_ || !installTask_ || isShutDown_)
        return;
    using Kind = resolver::EngineInstallPhase::Kind;
    // During a retry the old failure stays on show until bytes are really being downloaded, so a
    // source that is still unreachable does not make the status flicker. The attempt count is
    // carried into the new status.
    if (engineStatus_.state == EngineStatus::State::failed) {
        if (phase.kind != Kind::downloading)
            return;
        const std::optional<std::int64_t> attempts = engineStatus_.attempts;
        engineStatus_ = EngineStatus{};
        engineStatus_.state = EngineStatus::State::installing;
        engineStatus_.progress = 0;
        engineStatus_.download = "downloading";
        engineStatus_.attempts = attempts;
    }
    if (engineStatus_.state != EngineStatus::State::installing)
        return;
    engineStatus_.download = std::string(resolver::EngineInstallPhase::name(phase.kind));
    if (phase.kind == Kind::downloading) {
        // An expected size that is absent or below 1 leaves the progress as it was, which also
        // avoids dividing by zero. 50 bytes of 200 give 0.25, and 210 of 200 are capped at 1.
        if (phase.expected && *phase.expected >= 1)
            engineStatus_.progress =
                std::min(static_cast<double>(phase.onDisk) / static_cast<double>(*phase.expected), 1.0);
    } else if (phase.kind == Kind::verifying) {
        engineStatus_.progress = 1;
    }
    publish();
}

// Publishes the failure and schedules the next attempt. Old generations, shutdown and
// cancellations are filtered out first, because none of them should count as an attempt.
void PlaybackController::installFailed(const resolver::EngineStoreFailure& error, std::uint64_t generation)
{
    if (generation != installGeneration_ || isShutDown_ || isCancellation(error))
        return;
    const std::string kind = failureKind(error);
    const std::int64_t attempt = ++engineFailures_;
    // The attempt number, starting at 1, picks the delay: attempt 1 uses entry 0, attempt 2 entry
    // 1. Once the attempts outnumber the entries, the last delay is used each time.
    const double delay =
        engineRetryBackoff[static_cast<std::size_t>(std::min<std::int64_t>(attempt, engineRetryBackoff.size()) - 1)];
    const std::string message = error.description();
    engineStatus_ = EngineStatus{};
    engineStatus_.state = EngineStatus::State::failed;
    engineStatus_.download = kind;
    engineStatus_.message = message;
    // The retry time is for those who read the status; the timer below works from the delay
    // itself.
    engineStatus_.retryAt =
        time_->now() + std::chrono::duration_cast<core::Date::duration>(std::chrono::duration<double>(delay));
    engineStatus_.attempts = attempt;
    const auto wholeDelay = static_cast<std::int64_t>(delay);
    log_.error(
        fmt::format("engine install failed ({}, attempt {}): {}; retry in {} s", kind, attempt, message, wholeDelay));
    recordMetric("engine.installFailed",
                 {{"kind", kind}, {"error", message}, {"attempt", attempt}, {"retryInSec", delay}});
    if (engineRetryWork_)
        engineRetryWork_->cancel();
    QPointer<PlaybackController> self(this);
    engineRetryWork_ = scheduler_->schedule(delay, [self] {
        if (!self)
            return;
        // The timer drops its own handle first, so ensureEngine() does not try to cancel the work
        // that is now running.
        self->engineRetryWork_.reset();
        self->ensureEngine();
    });
    publish();
}

// ---- engine updates, canary, breakers ----

void PlaybackController::engineBecameReady()
{
    // The body runs for the first ready engine only. Later calls, for example after an update
    // switched the engine, return here, so the warm-up and the launch check are not repeated.
    if (!engines_ || warmUpDone_ || isShutDown_)
        return;
    warmUpDone_ = true;
    // The warm-up result is first passed to the engine store and then kept in lastWarmUp_. Without
    // a result neither happens. The shared pointers hold the resolver and the store through the
    // waits.
    [](QPointer<PlaybackController> self, std::shared_ptr<resolver::StreamResolving> resolver,
       std::shared_ptr<resolver::EngineProviding> engines, std::optional<std::string> version) -> QCoro::Task<> {
        auto warming = resolver->warmUp(version);
        const std::optional<resolver::EngineWarmUp> result = co_await std::move(warming);
        if (!result || !self)
            co_return;
        auto noting = engines->noteWarmUp(*result);
        co_await std::move(noting);
        if (self)
            self->lastWarmUp_ = result;
    }(QPointer<PlaybackController>(this), resolver_, engines_, engineStatus_.version);

    if (configuration_.engineUpdates && configuration_.engineMode != EngineMode::disabled) {
        if (launchUpdateWork_)
            launchUpdateWork_->cancel();
        QPointer<PlaybackController> self(this);
        launchUpdateWork_ = scheduler_->schedule(configuration_.timings.launchUpdateDelay, [self] {
            if (!self)
                return;
            self->launchUpdateWork_.reset();
            self->runUpdateCheck(resolver::EngineUpdateTrigger::launch);
        });
        scheduleDailyUpdate();
    }
}

// A one-shot timer that sets itself again each time it fires. It does so whether or not
// runUpdateCheck() started a check, so a refused check does not end the series; shutdown does.
void PlaybackController::scheduleDailyUpdate()
{
    if (dailyUpdateWork_)
        dailyUpdateWork_->cancel();
    QPointer<PlaybackController> self(this);
    dailyUpdateWork_ = scheduler_->schedule(configuration_.timings.dailyUpdateInterval, [self] {
        if (!self || self->isShutDown_)
            return;
        self->runUpdateCheck(resolver::EngineUpdateTrigger::daily);
        self->scheduleDailyUpdate();
    });
}

// Runs one update check at a time; a call made while updateTask_ is set is dropped, not queued.
// The request is put together before the first wait, so it reflects the feed as it is now.
void PlaybackController::runUpdateCheck(resolver::EngineUpdateTrigger trigger)
{
    if (!configuration_.engineUpdates || configuration_.engineMode == EngineMode::disabled || !engines_ || updateTask_
        || isShutDown_)
        return;
    const catalog::EngineConfig& section = feed_.document.engine;
    resolver::EngineUpdateRequest request;
    request.trigger = trigger;
    request.policy = installPolicy(feed_);
    request.nightlyEscalation = section.nightlyEscalation;
    // Canary ids that the catalogue does not know are left out, so the list can be shorter than
    // the feed's or even empty.
    for (const auto& id : section.canary) {
        if (const catalog::StreamRef* stream = catalog_.stream(id))
            request.canary.push_back(*stream);
    }
    request.settings = resolver::ResolverSettings(section);

    ++counters_.updateChecks;
    // Shown before it is known whether a check is due at all. If none is due, the result of the
    // last check is put back below, or the text is cleared when there has been none.
    engineStatus_.update = "checking";
    publish();

    TaskHandle handle;
    updateTask_ = handle;
    [](QPointer<PlaybackController> self, std::shared_ptr<resolver::EngineProviding> engines,
       resolver::EngineUpdateRequest request, core::CancellationToken) -> QCoro::Task<> {
        auto asking = engines->updateDue(request.trigger);
        const bool due = co_await std::move(asking);
        if (!self || self->isShutDown_)
            co_return;
        if (!due) {
            self->updateTask_.reset();
            if (self->lastUpdate_)
                self->engineStatus_.update = std::string(resolver::toString(self->lastUpdate_->result));
            else
                self->engineStatus_.update.reset();
            self->publish();
            co_return;
        }
        auto checking = engines->checkForUpdate(request);
        const resolver::EngineUpdateOutcome outcome = co_await std::move(checking);
        if (!self || self->isShutDown_)
            co_return;
        // Cleared before the follow-up steps. The breaker change below can lead to
        // engineFailuresInARow(), whose own update check would be refused while this handle is
        // set.
        self->updateTask_.reset();
        self->lastUpdate_ = outcome;
        self->engineStatus_.update = std::string(resolver::toString(outcome.result));
        // One canary run that met a bot check is enough to report it, whatever the outcome of the
        // update.
        if (std::ranges::any_of(outcome.canary, [](const resolver::CanaryResult& run) { return run.botCheck; }))
            self->tripBotCheckFromCanary();
        // The outcome says that the engine was switched but does not carry the new one, so
        // readiness is read again and handed to apply(), which gives the resolver the new
        // executable.
        if (outcome.result == resolver::EngineUpdateOutcome::Result::switched) {
            auto reading = engines->readiness();
            const resolver::EngineReadiness readiness = co_await std::move(reading);
            if (!self || self->isShutDown_)
                co_return;
            co_await self->apply(readiness);
            if (!self)
                co_return;
        }
        self->publish();
        self->scheduleDebugState(true);
    }(QPointer<PlaybackController>(this), engines_, std::move(request), handle.token());
}

// Records the canary's bot check as a failure with the breaker, as if a played stream had met it.
// The first YouTube id among the feed's canaries stands for the run, or a fixed fallback if there
// is none. A live id is recorded under the plain YouTube platform too.
void PlaybackController::tripBotCheckFromCanary()
{
    std::optional<catalog::StreamID> probe;
    for (const auto& id : feed_.document.engine.canary) {
        const catalog::SourceKind source = id.source();
        if (source == catalog::SourceKind::youtube || source == catalog::SourceKind::youtubeLive) {
            probe = id;
            break;
        }
    }
    if (!probe)
        probe = catalog::StreamID::fromRawValue(canaryFallbackStream);
    if (!probe)
        return;
    const picker::BreakerEvent event =
        breakers_.recordFailure(catalog::SourceKind::youtube, *probe, picker::FailureClass::botCheck, time_->now());
    breakerChanged(event);
}

// Turns a breaker event into metrics, a save and, for a bot check, a block in the resolver. Events
// that were just counted or ignored leave no trace in the switch.
void PlaybackController::breakerChanged(const picker::BreakerEvent& event)
{
    const std::string platform(catalog::toString(event.platform));
    switch (event.change) {
    case picker::BreakerEvent::Change::counted:
    case picker::BreakerEvent::Change::ignored:
        break;
    case picker::BreakerEvent::Change::reset:
        recordMetric("breaker", {{"platform", platform}, {"change", "reset"}});
        schedulePersist();
        break;
    case picker::BreakerEvent::Change::tripped: {
        ++counters_.breakerTrips;
        // An event without a reopening time counts as reopening now.
        const core::Date reopen = event.reopenAt.value_or(time_->now());
        const std::string kind = event.kind ? std::string(picker::toString(*event.kind)) : std::string();
        log_.notice(fmt::format("breaker {} open ({}) until {}", platform, event.kind ? kind : std::string("?"),
                                core::Iso8601::format(reopen)));
        // The trip count is looked up for this kind of breaker alone. An event without a kind uses
        // the engine's entry, and a kind with no entry reports 0.
        const picker::SourceBreaker breaker = breakers_[event.platform];
        const auto counted = breaker.trips.find(event.kind.value_or(picker::BreakerKind::engine));
        const std::int64_t trips = counted == breaker.trips.end() ? 0 : counted->second;
        recordMetric("breaker", {{"platform", platform},
                                 {"change", "open"},
                                 {"kind", kind},
                                 {"reopenAt", core::secondsSince1970(reopen)},
                                 {"durationSec", event.duration ? std::round(*event.duration) : 0.0},
                                 {"trips", trips}});
        // For a bot check the resolver is told as well, so it holds the platform back until the
        // same time at which the breaker reopens.
        if (event.kind == picker::BreakerKind::botCheck)
            resolver_->blockPlatform(event.platform, reopen);
        schedulePersist();
        break;
    }
    }
    // Tested outside the switch, so it takes effect for any kind of change, even a failure that
    // was merely counted.
    if (event.engineFailuresTripped)
        engineFailuresInARow(event.platform);
}

// Reacts to repeated engine failures by asking the store to roll back to another engine. If it has
// none to offer, an update check is the second choice. A rollback that succeeds goes through
// apply(), so a blocked version is still caught there.
void PlaybackController::engineFailuresInARow(catalog::SourceKind platform)
{
    if (!engines_ || configuration_.engineMode == EngineMode::disabled || isShutDown_)
        return;
    [](QPointer<PlaybackController> self, std::shared_ptr<resolver::EngineProviding> engines,
       catalog::SourceKind platform) -> QCoro::Task<> {
        auto rolling = engines->rollbackAfterEngineFailures();
        const std::optional<resolver::EngineReadiness> readiness = co_await std::move(rolling);
        if (!self || self->isShutDown_)
            co_return;
        if (!readiness) {
            self->runUpdateCheck(resolver::EngineUpdateTrigger::engineFailures);
            co_return;
        }
        self->recordMetric("engine.rollback.applied", {{"to", readiness->version().value_or("")},
                                                       {"platform", std::string(catalog::toString(platform))}});
        co_await self->apply(*readiness);
    }(QPointer<PlaybackController>(this), engines_, platform);
}

// ---- queries, volume, seeking ----

QCoro::Task<std::map<catalog::GenreID, GenreAvailability>> PlaybackController::genreAvailability()
{
    // Status and context are taken once for all genres, so their counts rest on the same moment
    // and can be compared. No wait interrupts the loop.
    const resolver::ResolverStatus status = resolver_->status();
    const picker::PickContext context = this->context(status, false);
    std::map<catalog::GenreID, GenreAvailability> result;
    for (const catalog::Genre& genre : genres()) {
        GenreAvailability availability;
        availability.eligible = picker_.eligibleCount(genre.id, context);
        availability.total = static_cast<std::int64_t>(catalog_.streamIndices(genre.id).size());
        // A reason is looked up only for a genre with nothing to play. The total counts every
        // catalogue entry of the genre, eligible or not.
        if (availability.eligible == 0)
            availability.reason = picker_.unavailableReason(genre.id, context);
        result.emplace(genre.id, std::move(availability));
    }
    co_return result;
}

// There is no suspension in the body, so the count is computed during the call itself and the
// returned task is already finished.
QCoro::Task<std::int64_t> PlaybackController::eligibleCount(catalog::GenreID genre)
{
    const resolver::ResolverStatus status = resolver_->status();
    const std::int64_t count = picker_.eligibleCount(genre, context(status, false));
    co_return count;
}

QCoro::Task<std::optional<picker::Ineligibility>> PlaybackController::unavailableReason(catalog::GenreID genre)
{
    const resolver::ResolverStatus status = resolver_->status();
    const std::optional<picker::Ineligibility> reason = picker_.unavailableReason(genre, context(status, false));
    co_return reason;
}

// The prefetch is cancelled and dropped along with the cache; otherwise a stream resolved before
// the clearing could still be used after it. A prefetch that is merely scheduled stays in place.
QCoro::Task<> PlaybackController::clearResolutionCache()
{
    if (prefetch_ && prefetch_->task)
        prefetch_->task->cancel();
    prefetch_.reset();
    resolver_->clearCache();
    co_return;
}

void PlaybackController::setVolume(double percent)
{
    // The finite test is needed because clamping lets a NaN through. 130 becomes 100 and -5
    // becomes 0, while an infinity becomes 0 and not 100.
    volume_ = std::isfinite(percent) ? std::clamp(percent, 0.0, 100.0) : 0.0;
    player_->setVolume(volume_);
    publish();
}

void PlaybackController::setBalance(double value)
{
    // Limited to the range -1 to 1; a value that is not finite falls back to the centre, 0.
    balance_ = std::isfinite(value) ? std::clamp(value, -1.0, 1.0) : 0.0;
    player_->setBalance(balance_);
    publish();
}

// Turns a fraction of the length into seconds: 0.5 of 3600 s gives 1800. A fraction of 1 gives
// 3600, which seekToSeconds() then moves back to 3599.
void PlaybackController::seekToFraction(double fraction)
{
    const std::optional<double> duration = seekDuration();
    if (!duration || !std::isfinite(fraction))
        return;
    seekToSeconds(std::clamp(fraction, 0.0, 1.0) * *duration);
}

void PlaybackController::seekToSeconds(double seconds)
{
    const std::optional<double> duration = seekDuration();
    if (!canSeek() || !std::isfinite(seconds) || !duration || !session_.current)
        return;
    // The target stays at least one second before the end, so a seek does not run straight into
    // the end of the stream. With a length of 3600, 4000 becomes 3599 and -5 becomes 0; a stream
    // shorter than a second always yields 0.
    const double target = std::min(std::max(*duration - 1, 0.0), std::max(seconds, 0.0));
    player_->seek(target);
    // The position is updated at once, without waiting for the player to report it. A skip pressed
    // right after this seek then starts from the new place.
    lastPosition_.timePos = target;
    recordMetric("seek", {{"streamId", session_.current->id().rawValue()}, {"to", std::round(target)}});
    schedulePersist();
    publish();
}

// Returns false when seeking is impossible or the position is unknown, so the caller can tell that
// nothing moved. The burst is kept between calls, so each press builds on the ones before it; the
// limits of the stream are applied by seekToSeconds().
bool PlaybackController::skip(bool forward)
{
    if (!canSeek() || !lastPosition_.timePos)
        return false;
    SkipBurst burst = skipBurst_.value_or(SkipBurst());
    burst.press(forward, time_->now(), *lastPosition_.timePos);
    skipBurst_ = burst;
    seekToSeconds(burst.target());
    return true;
}

// ---- song identification, equalizer, modes ----

void PlaybackController::setSongID(const SongIDStatus& status)
{
    // Done before the equality test, so a repeated report of the same song still refreshes the
    // stream and position stored with it.
    if (status.phase == SongIDStatus::Phase::found && status.song && session_.current)
        identified_ = Identified{session_.current->id(), *status.song, lastPosition_.timePos};
    if (status == songID_)
        return;
    songID_ = status;
    publish();
}

// Clears the identified song, and a found status with it, but leaves other phases alone, such as
// one still in progress. The serial is kept. Nothing is published here; playSong() and skipSong()
// follow with a seek, which publishes.
void PlaybackController::forgetIdentifiedSong()
{
    if (!identified_)
        return;
    identified_.reset();
    if (songID_.phase == SongIDStatus::Phase::found) {
        SongIDStatus idle;
        idle.phase = SongIDStatus::Phase::idle;
        idle.automatic = false;
        idle.serial = songID_.serial;
        songID_ = idle;
    }
}

void PlaybackController::playSong(std::int64_t index)
{
    const std::optional<std::vector<resolver::MixTrack>> tracks = currentTracklist();
    // The sign is tested before the cast, because a negative index would become a huge unsigned
    // one. With ten tracks, 0 to 9 are accepted.
    if (!tracks || index < 0 || index >= static_cast<std::int64_t>(tracks->size()))
        return;
    forgetIdentifiedSong();
    seekToSeconds((*tracks)[static_cast<std::size_t>(index)].start);
}

bool PlaybackController::skipSong(bool forward)
{
    if (!canSeek())
        return false;
    const std::optional<std::vector<resolver::MixTrack>> tracks = currentTracklist();
    if (!tracks || !lastPosition_.timePos)
        return false;
    const std::optional<double> target = SongNow::skipTarget(*tracks, *lastPosition_.timePos, forward);
    if (!target)
        return false;
    // The identified song belongs to the old position, so it is dropped before the jump. It is
    // kept on all the earlier returns, where playback does not move.
    forgetIdentifiedSong();
    seekToSeconds(*target);
    return true;
}

void PlaybackController::setEqualizer(const audio::EQSettings& settings)
{
    // A NaN is replaced by 0 before the comparison. As a NaN is not equal even to itself, it could
    // otherwise make the same settings look new on each call.
    const float preamp = std::isnan(settings.preamp) ? 0.0f : settings.preamp;
    const audio::EQSettings normalised(settings.enabled, preamp, settings.bands);
    if (normalised == equalizer_)
        return;
    equalizer_ = normalised;
    player_->applyEqualizer(equalizer_);
    scheduleDebugState(true);
}

// Changes nothing that is playing now. The flag is read by next() and endOfFile() when they choose
// what follows.
void PlaybackController::setShuffleGenres(bool on)
{
    if (on == shuffleGenres_)
        return;
    shuffleGenres_ = on;
    recordMetric("shuffle", {{"on", on}});
    publish();
}

void PlaybackController::setRepeatStream(bool on)
{
    if (on == repeatStream_)
        return;
    repeatStream_ = on;
    recordMetric("repeat", {{"on", on}});
    publish();
}

// Decides what follows a stream that ended: repeat comes first, then genre shuffle, then the
// session's own handling. Shuffle gives way while favourites mode is on, but repeat does not.
void PlaybackController::endOfFile(const Attempt& attempt)
{
    // A copy: dispatching may replace the attempt.
    const catalog::StreamRef stream = attempt.stream;
    // Only a mix is repeated, and only if it got as far as the minimum position. Without that
    // limit, a file that ends right after its start would be restarted over and over.
    if (repeatStream_ && !stream.isRadio() && stream.kind() == catalog::StreamKind::mix && lastPosition_.timePos
        && *lastPosition_.timePos >= repeatMinimumSeconds) {
        ensurePrepared();
        ++userSerial_;
        pendingTrigger_ = Trigger{"repeat", core::monotonicNanos(), false};
        dispatch(picker::SessionEvent::playStream{stream});
        pendingTrigger_.reset();
        return;
    }
    if (shuffleGenres_ && !favouritesMode_) {
        surpriseMe();
        return;
    }
    dispatch(picker::SessionEvent::endOfFile{stream.id()});
}

// ---- favourites, bans, history ----

bool PlaybackController::isFavourite(const catalog::StreamID& id) const
{
    return std::ranges::find(library_.favourites, id) != library_.favourites.end();
}

// Uses the current stream when no id is given. The result is the new state, or no value when there
// was nothing to toggle, which callers must not confuse with false.
std::optional<bool> PlaybackController::toggleFavourite(const std::optional<catalog::StreamID>& id)
{
    std::optional<catalog::StreamID> target = id;
    if (!target && session_.current)
        target = session_.current->id();
    if (!target)
        return std::nullopt;
    library_.toggleFavourite(*target);
    const bool on = isFavourite(*target);
    if (on) {
        // The full record is stored with the library, because a stream opened from a link is not
        // in the catalogue and its id alone could not be resolved later.
        if (auto record = savable(*target))
            library_.remember(*record);
    }
    recordMetric("favourite", {{"streamId", target->rawValue()}, {"on", on}});
    // Removing the last favourite ends the mode, since nothing would be left for it to pick.
    if (favouritesMode_ && library_.favourites.empty())
        favouritesMode_ = false;
    schedulePersist();
    publish();
    scheduleDebugState(true);
    return on;
}

// Keeps the order of the list and leaves out ids that no longer resolve, so the result can be
// shorter than the list of favourites.
std::vector<catalog::StreamRef> PlaybackController::favouriteStreams() const
{
    std::vector<catalog::StreamRef> streams;
    for (const auto& id : library_.favourites) {
        if (auto stream = library_.stream(id, catalog_))
            streams.push_back(std::move(*stream));
    }
    return streams;
}

// Records the ban but does not touch playback, even if the stream is the current one; banCurrent()
// adds the move to the next stream.
void PlaybackController::ban(const catalog::StreamID& id)
{
    library_.ban(id);
    recordMetric("ban", {{"streamId", id.rawValue()}});
    schedulePersist();
    publish();
    scheduleDebugState(true);
}

std::optional<catalog::StreamID> PlaybackController::banCurrent()
{
    if (!session_.current)
        return std::nullopt;
    // Copied first, because next() may replace the current stream while the id is still needed for
    // the result.
    const catalog::StreamID id = session_.current->id();
    ban(id);
    const PlaybackPhase phase = session_.phase;
    // Playback moves on only if the stream was playing, paused or on its way to playing. In other
    // phases, such as offline, the ban alone is recorded. It is in place before next() runs, so
    // the new choice can take it into account.
    if (phase == PlaybackPhase::tuning || phase == PlaybackPhase::buffering || phase == PlaybackPhase::playing
        || phase == PlaybackPhase::paused)
        next();
    return id;
}

// The library decides which ban an absent id refers to and reports what it removed. If nothing was
// removed, there is no metric, save or publish.
std::optional<catalog::StreamID> PlaybackController::unban(const std::optional<catalog::StreamID>& id)
{
    const std::optional<catalog::StreamID> removed = library_.unban(id);
    if (!removed)
        return std::nullopt;
    recordMetric("unban", {{"streamId", removed->rawValue()}});
    schedulePersist();
    publish();
    scheduleDebugState(true);
    return removed;
}

// Lists each stream once, at the place of its latest play: a history of A, B, A gives A, B.
// Entries that no longer resolve do not use up the limit, and a limit of 0 or less gives an empty
// list.
std::vector<catalog::StreamRef> PlaybackController::recentlyPlayed(std::int64_t limit) const
{
    std::vector<catalog::StreamRef> result;
    std::set<catalog::StreamID> seen;
    for (auto entry = library_.history.rbegin(); entry != library_.history.rend(); ++entry) {
        if (static_cast<std::int64_t>(result.size()) >= limit)
            break;
        if (!seen.insert(entry->stream).second)
            continue;
        if (auto stream = library_.stream(entry->stream, catalog_))
            result.push_back(std::move(*stream));
    }
    return result;
}

// Starts from the end of the list of bans. It looks in the catalogue alone, so a banned stream
// that came from a link does not appear.
std::vector<catalog::StreamRef> PlaybackController::recentlyBanned(std::int64_t limit) const
{
    std::vector<catalog::StreamRef> result;
    for (auto id = library_.banned.rbegin(); id != library_.banned.rend(); ++id) {
        if (static_cast<std::int64_t>(result.size()) >= limit)
            break;
        if (const catalog::StreamRef* stream = catalog_.stream(*id))
            result.push_back(*stream);
    }
    return result;
}

// Turns favourites mode on without dispatching anything, so the current stream plays on. The
// prefetch is dropped because it was chosen before the mode applied.
void PlaybackController::showFavourites()
{
    if (library_.favourites.empty())
        return;
    favouritesMode_ = true;
    if (prefetchWork_) {
        prefetchWork_->cancel();
        prefetchWork_.reset();
    }
    if (prefetch_ && prefetch_->task)
        prefetch_->task->cancel();
    prefetch_.reset();
    recordMetric("favourites.show", {{"count", library_.favourites.size()}});
    publish();
    scheduleDebugState(true);
}

// Picks a random favourite that may be played in the given context, or none if there is no such
// stream. A stream without health data is judged with a null pointer instead.
std::optional<catalog::StreamRef> PlaybackController::nextFavourite(const picker::PickContext& context)
{
    std::vector<catalog::StreamRef> eligible;
    for (auto& stream : favouriteStreams()) {
        const std::optional<picker::StreamHealth> health = picker_.health(stream.id());
        if (!picker::Eligibility::reason(stream, health ? &*health : nullptr, context))
            eligible.push_back(std::move(stream));
    }
    std::vector<catalog::StreamRef> pool = eligible;
    if (!backStack_.empty()) {
        // The stream on top of the back stack is left out to avoid playing it again, unless it is
        // the sole choice. From A and B with A on top the pool is B; from A alone it is A again.
        std::erase_if(pool, [&](const catalog::StreamRef& stream) { return stream.id() == backStack_.back(); });
        if (pool.empty())
            pool = eligible;
    }
    if (pool.empty())
        return std::nullopt;
    // Multiply-high with rejection: an unbiased index below n.
    const auto n = static_cast<std::uint64_t>(pool.size());
    unsigned __int128 m = static_cast<unsigned __int128>(rng_.next()) * n;
    if (static_cast<std::uint64_t>(m) < n) {
        // This is 2^64 mod n, the number of low halves that must be redrawn to keep all indices
        // equally likely. For n = 3 it is 1, so only a low half of 0 is rejected. The test against
        // n above avoids the division for most draws.
        const std::uint64_t t = (0 - n) % n;
        while (static_cast<std::uint64_t>(m) < t)
            m = static_cast<unsigned __int128>(rng_.next()) * n;
    }
    // The upper half of the product is the index and is always below n: for n = 3, a draw of 2^63
    // gives 1.
    return pool[static_cast<std::size_t>(m >> 64)];
}

// Finds the full record of a stream that is to be remembered. The catalogue comes first; the
// current stream covers one opened from a link, as long as it is still the current one.
std::optional<catalog::StreamRef> PlaybackController::savable(const catalog::StreamID& id) const
{
    if (const catalog::StreamRef* stream = catalog_.stream(id))
        return *stream;
    if (session_.current && session_.current->id() == id)
        return session_.current;
    return std::nullopt;
}

} // namespace playback
