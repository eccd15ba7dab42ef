// Configuration changes, device following and recovery of the audio engine.
#include <fmt/format.h>

#include "Audio/AudioEngine.hpp"

namespace audio {

namespace {

const char *triggerName(int kind)
{
    switch (kind) {
    case 0: return "configurationChange";
    case 1: return "defaultOutput";
    default: return "recheck";
    }
}

} // namespace

void AudioEngine::setSourceControl(std::optional<SourceControl> control)
{
    std::lock_guard lock(config_);
    state_.sourceControl = std::move(control);
}

void AudioEngine::setRecoveryHandler(std::function<void(const RecoveryReport &)> handler)
{
    std::lock_guard lock(config_);
    state_.handler = std::move(handler);
}

void AudioEngine::setAutomaticRecovery(bool automatic)
{
    std::lock_guard lock(config_);
    state_.automatic = automatic;
}

ConfigurationStats AudioEngine::configurationStats() const
{
    std::lock_guard lock(config_);
    return state_.stats;
}

void AudioEngine::setFollowsDefaultOutput(bool on)
{
    if (mode_.isOffline())
        return;
    {
        std::lock_guard lock(config_);
        state_.followsDefault = on;
    }
    std::lock_guard graph(graphLock_);
    if (on && !defaultListener_) {
        std::weak_ptr<AudioEngine> weak = weak_from_this();
        std::shared_ptr<AudioScheduler> queue = configQueue_;
        defaultListener_ = platform_->addDefaultOutputListener(this, [weak, queue] {
            queue->asyncAfter(0, [weak] {
                if (auto engine = weak.lock())
                    engine->trigger(Trigger::defaultOutput);
            });
        });
    } else if (!on && defaultListener_) {
        platform_->removeDefaultOutputListener(this);
        defaultListener_ = false;
    }
}

void AudioEngine::followDefaultOutputNow() { trigger(Trigger::defaultOutput); }

void AudioEngine::trigger(Trigger kind)
{
    const uint64_t now = configQueue_->nowNanos();
    bool first = false;
    bool schedule = false;
    double debounce = 0;
    int token = 0;
    {
        std::lock_guard lock(config_);
        if (kind == Trigger::configurationChange) {
            state_.stats.notifications += 1;
            state_.stats.lastNotificationNanos = now;
        } else if (kind == Trigger::defaultOutput) {
            state_.stats.defaultOutputChanges += 1;
            state_.stats.lastDefaultOutputChangeNanos = now;
        }
        if (state_.recovering) {
            if (kind != Trigger::recheck)
                state_.stats.ignoredDuringRecovery += 1;
            state_.recheck = true;
        } else {
            token = ++state_.generation;
            if (kind == Trigger::defaultOutput) {
                debounce = debounceInterval;
            } else if (kind == Trigger::recheck) {
                debounce = selfInflictedDebounceInterval;
            } else {
                const uint64_t last = state_.lastOwnStartNanos;
                const bool recent = last != 0 && last <= now && now - last <= 1'499'999'999ull;
                debounce = recent ? selfInflictedDebounceInterval : debounceInterval;
            }
            if (state_.burstCount > 0)
                debounce = std::max(debounce, state_.burstDebounce);
            else
                state_.burstStart = now;
            first = state_.burstCount == 0;
            state_.burstDebounce = debounce;
            state_.burstCount += 1;
            schedule = state_.automatic;
        }
    }
    log_.info(fmt::format("audio configuration trigger {} (first in burst: {}, debounce {} ms)",
                          triggerName(static_cast<int>(kind)), first ? "true" : "false",
                          static_cast<long>(debounce * 1000 + 1e-9)));
    if (!schedule)
        return;
    std::weak_ptr<AudioEngine> weak = weak_from_this();
    configQueue_->asyncAfter(debounce, [weak, token] {
        auto engine = weak.lock();
        if (!engine)
            return;
        {
            std::lock_guard lock(engine->config_);
            if (engine->state_.generation != token)
                return;
        }
        engine->recover();
    });
}

std::optional<uint32_t> AudioEngine::currentDeviceLocked() const
{
    if (!engine_)
        return std::nullopt;
    auto device = engine_->currentDevice();
    if (!device || *device == 0)
        return std::nullopt;
    return device;
}

std::optional<std::string> AudioEngine::bindLocked(uint32_t device)
{
    if (!engine_)
        return std::string("no output audio unit");
    if (auto error = engine_->bind(device))
        return fmt::format("set CurrentDevice {}: {} status {}", device, error->source, error->status);
    return std::nullopt;
}

std::optional<uint32_t> AudioEngine::outputDevice() const
{
    if (mode_.isOffline())
        return std::nullopt;
    std::lock_guard graph(graphLock_);
    return currentDeviceLocked();
}

std::expected<void, AudioEngineError> AudioEngine::setOutputDevice(uint32_t id)
{
    {
        std::lock_guard graph(graphLock_);
        const bool wasRunning = engine_ ? engine_->isRunning() : offlineRunning_;
        if (engine_)
            engine_->stop();
        offlineRunning_ = false;
        if (!engine_) {
            CoreAudioError error("output node audio unit", -1, "SDL");
            return std::unexpected(AudioEngineError{error.description(), error});
        }
        if (auto failed = engine_->bind(id)) {
            CoreAudioError error(fmt::format("set CurrentDevice {}", id), failed->status, failed->source);
            return std::unexpected(AudioEngineError{error.description(), error});
        }
        if (auto connected = connectAll(); !connected)
            return connected;
        if (wasRunning) {
            if (auto started = startOutputLocked(true); !started)
                return started;
            std::lock_guard lock(config_);
            state_.lastOwnStartNanos = configQueue_->nowNanos();
        }
    }
    storeLatency();
    return {};
}

std::expected<void, AudioEngineError> AudioEngine::rebuildLocked(std::optional<uint32_t> target)
{
    if (engine_) {
        engine_->setConfigurationChangeHandler(nullptr);
        engine_->stop();
    }
    std::unique_ptr<AudioOutput> old = std::move(engine_);
    if (auto made = makeEngineLocked(); !made) {
        engine_ = std::move(old); // keep the stopped one so later calls still have an output
        return made;
    }
    if (target) {
        if (auto text = bindLocked(*target))
            log_.error(fmt::format("rebuild: {}", *text));
    }
    old.reset();
    if (auto connected = connectAll(); !connected)
        return connected;
    if (!mode_.isOffline())
        observeLocked();
    applyEQLocked();
    if (engine_) {
        if (auto prepared = engine_->prepare(); !prepared)
            return std::unexpected(AudioEngineError{prepared.error(), std::nullopt});
    }
    return {};
}

void AudioEngine::recover()
{
    using Action = RecoveryReport::Action;
    const uint64_t t0 = configQueue_->nowNanos();
    int notifications = 0;
    uint64_t burstStart = 0;
    double burstDebounce = 0;
    std::optional<SourceControl> control;
    std::function<void(const RecoveryReport &)> handler;
    bool follows = false;
    bool idle = false;
    bool ownedPause = false;
    {
        std::lock_guard lock(config_);
        state_.recovering = true;
        state_.recheck = false;
        notifications = state_.burstCount;
        burstStart = state_.burstStart;
        burstDebounce = state_.burstDebounce;
        control = state_.sourceControl;
        handler = state_.handler;
        follows = state_.followsDefault;
        idle = state_.idleStopped;
        ownedPause = state_.ownsHostPause;
        state_.burstCount = 0;
    }
    const uint64_t t1 = configQueue_->nowNanos();
    const RenderCounters counters = bridge_->counters();
    const bool fresh = t1 < counters.lastCallbackNanos + 100'000'000ull;

    std::optional<uint32_t> target;
    bool alive = false;
    {
        std::lock_guard graph(graphLock_);
        const auto current = currentDeviceLocked();
        if (follows && !mode_.isOffline()) {
            if (auto wanted = platform_->defaultOutput()) {
                if (!current || *current != *wanted)
                    target = *wanted;
            }
        }
        alive = (engine_ ? engine_->isRunning() : offlineRunning_) && fresh;
    }

    RecoveryReport report;
    report.notifications = notifications;
    report.firstNotificationNanos = burstStart;
    report.recoveryStartNanos = t0;
    report.debounceMs = burstDebounce * 1000;

    auto bindOnly = [&] {
        std::lock_guard graph(graphLock_);
        auto text = bindLocked(*target);
        report.action = Action::moveDevice;
        report.succeeded = !text;
        if (text)
            report.error = *text;
    };

    if (idle) {
        if (target) {
            bindOnly();
        } else {
            report.action = Action::none;
            report.succeeded = true;
        }
    } else if (!target && alive) {
        report.action = Action::none;
        report.succeeded = true;
    } else {
        // Silence first. A pause left by an earlier failed run of ours counts as ours, so
        // the first run that works resumes the audio.
        const bool wasPaused = bridge_->isHostPaused();
        if (!wasPaused) {
            if (alive)
                hostPauseAndWaitForRamp(0.03);
            else
                bridge_->setHostPaused(true);
            if (control && control->pause)
                control->pause();
        }
        report.pausedAudio = !wasPaused || ownedPause;

        std::lock_guard graph(graphLock_);
        bool idleNow = false;
        {
            std::lock_guard lock(config_);
            idleNow = state_.idleStopped;
        }
        if (idleNow) {
            if (target) {
                auto text = bindLocked(*target);
                report.action = Action::moveDevice;
                report.succeeded = !text;
                if (text)
                    report.error = *text;
            } else {
                report.action = Action::none;
                report.succeeded = true;
            }
        } else {
            if (engine_)
                engine_->stop();
            offlineRunning_ = false;
            bool done = false;
            if (target) {
                report.action = Action::moveDevice;
                auto rebuilt = rebuildLocked(target);
                std::expected<void, AudioEngineError> started = rebuilt;
                if (rebuilt)
                    started = startOutputLocked(false);
                if (started) {
                    report.succeeded = true;
                    report.rebuilt = true;
                    report.startAttempts = 1;
                    done = true;
                } else {
                    report.error = "move: " + started.error().description();
                    if (auto text = bindLocked(*target))
                        report.error = *text;
                }
            } else {
                report.action = Action::restart;
            }
            if (!done) {
                if (engine_)
                    engine_->reset();
                for (int attempt = 1; attempt <= maxStartAttempts; ++attempt) {
                    auto started = connectAll();
                    if (started)
                        started = startOutputLocked(true);
                    if (started) {
                        report.succeeded = true;
                        report.rebuilt = false;
                        report.startAttempts = attempt;
                        done = true;
                        break;
                    }
                    report.error = started.error().description();
                    configQueue_->sleep(0.05);
                }
            }
            if (!done) {
                auto rebuilt = rebuildLocked(target);
                if (!rebuilt) {
                    report.error = "rebuild: " + rebuilt.error().description();
                    report.startAttempts = maxStartAttempts;
                    report.succeeded = false;
                } else if (auto started = startOutputLocked(false); started) {
                    report.succeeded = true;
                    report.rebuilt = true;
                    report.startAttempts = maxStartAttempts + 1;
                } else {
                    report.error = "rebuild: " + started.error().description();
                    report.startAttempts = maxStartAttempts + 1;
                    report.succeeded = false;
                }
            }
        }
    }

    // Finish.
    bool idleNow = false;
    {
        std::lock_guard lock(config_);
        idleNow = state_.idleStopped;
        if (report.action != Action::none && report.succeeded && !idleNow)
            state_.lastOwnStartNanos = configQueue_->nowNanos();
    }
    storeLatency();
    if (report.pausedAudio && report.succeeded && !idleNow) {
        if (control && control->resume)
            control->resume();
        bridge_->fadeIn(recoveryFadeSeconds);
        {
            std::lock_guard lock(config_);
            state_.ownsHostPause = false;
        }
        bridge_->setHostPaused(false);
        report.resumedNanos = configQueue_->nowNanos();
    } else if (report.pausedAudio && !report.succeeded) {
        std::lock_guard lock(config_);
        state_.ownsHostPause = true;
    }
    if (!mode_.isOffline()) {
        std::lock_guard graph(graphLock_);
        report.outputDevice = currentDeviceLocked();
        if (report.outputDevice)
            report.outputSampleRate = platform_->nominalSampleRate(*report.outputDevice).value_or(0);
    }
    bool recheck = false;
    {
        std::lock_guard lock(config_);
        state_.recovering = false;
        state_.stats.recoveries += 1;
        if (!report.succeeded)
            state_.stats.failedRecoveries += 1;
        state_.stats.last = report;
        recheck = state_.recheck;
    }
    if (report.succeeded)
        log_.info(fmt::format("audio engine recovery: {}, {} start attempt(s), paused: {}",
                              RecoveryReport::toString(report.action), report.startAttempts,
                              report.pausedAudio ? "true" : "false"));
    else
        log_.error(fmt::format("audio engine recovery failed: {}", report.error.value_or("?")));
    if (handler)
        handler(report);
    if (recheck)
        trigger(Trigger::recheck);
}

} // namespace audio
