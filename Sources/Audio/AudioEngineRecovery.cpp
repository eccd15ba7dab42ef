// Configuration changes, device following and recovery of the audio engine.
#include <fmt/format.h>

#include "Audio/AudioEngine.hpp"
#include "Audio/AudioEngine_p.hpp"

namespace audio {

namespace {

using Action = RecoveryReport::Action;

// Takes a Trigger cast to int, so the case numbers must keep to that enum's order. The text goes
// only into the log line of trigger().
const char* triggerName(int kind)
{
    switch (kind) {
    case 0:
        return "configurationChange";
    case 1:
        return "defaultOutput";
    default:
        return "recheck";
    }
}

} // namespace

// beginRecovery() copies the control under the same lock. A run in progress therefore keeps the
// one it started with, and a replacement counts from the next run on.
void AudioEngine::setSourceControl(std::optional<SourceControl> control)
{
    std::lock_guard lock(d_->configLock);
    d_->state.sourceControl = std::move(control);
}

void AudioEngine::setRecoveryHandler(std::function<void(const RecoveryReport&)> handler)
{
    std::lock_guard lock(d_->configLock);
    d_->state.handler = std::move(handler);
}

// Read when a trigger arrives, not when its delay ends, so a recovery already scheduled still runs
// after this is turned off. While it is off, triggers go on counting into the burst and raising
// the generation, but none of them schedules a run.
void AudioEngine::setAutomaticRecovery(bool automatic)
{
    std::lock_guard lock(d_->configLock);
    d_->state.automatic = automatic;
}

ConfigurationStats AudioEngine::configurationStats() const
{
    std::lock_guard lock(d_->configLock);
    return d_->state.stats;
}

void AudioEngine::setFollowsDefaultOutput(bool on)
{
    if (d_->mode.isOffline())
        return;
    {
        // The config lock is released before the graph lock is taken. The lock order is graph,
        // then config, so holding on to it here could deadlock with a thread that nests them the
        // right way round.
        std::lock_guard lock(d_->configLock);
        d_->state.followsDefault = on;
    }
    std::lock_guard graph(d_->graphLock);
    // The flag holds what the platform answered: when it cannot report changes the flag stays
    // false, and a later call with on tries again.
    if (on && !d_->defaultListener) {
        std::weak_ptr<AudioEngine> weak = weak_from_this();
        std::shared_ptr<AudioScheduler> queue = d_->configQueue;
        // The listener may run on any thread, so it only posts to the queue and takes no engine
        // lock. Removal below waits for it with the graph lock held, which would hang if it needed
        // that lock. The weak pointer keeps the listener from prolonging the engine's life.
        d_->defaultListener = d_->platform->addDefaultOutputListener(this, [weak, queue] {
            queue->asyncAfter(0, [weak] {
                if (auto engine = weak.lock())
                    engine->trigger(Trigger::defaultOutput);
            });
        });
    } else if (!on && d_->defaultListener) {
        d_->platform->removeDefaultOutputListener(this);
        d_->defaultListener = false;
    }
}

// Takes the same path as a real change of the default output: it is debounced and counted in the
// statistics, and it moves the output only if following is switched on.
void AudioEngine::followDefaultOutputNow()
{
    trigger(Trigger::defaultOutput);
}

// The wait before the recovery a trigger asks for: the short one for a recheck or for the echo
// of our own start, and never shorter than the burst's so far.
double AudioEngine::Private::joinBurstLocked(bool defaultOutput, bool recheck, uint64_t now)
{
    double debounce = 0;
    if (defaultOutput) {
        debounce = debounceInterval;
    } else if (recheck) {
        debounce = selfInflictedDebounceInterval;
    } else {
        const uint64_t last = state.lastOwnStartNanos;
        // Zero means that no start of ours was stamped, and last <= now keeps the unsigned
        // subtraction from wrapping. With a start at 1.0 s, a notification at 2.2 s gets the short
        // wait; one at 2.5 s, exactly 1.5 s later, gets the full one.
        const bool recent = last != 0 && last <= now && now - last <= 1'499'999'999ull;
        debounce = recent ? selfInflictedDebounceInterval : debounceInterval;
    }
    // Within a burst the wait can only grow: a recheck that joins after a device change keeps the
    // longer wait. The value left from an earlier burst is ignored, because the count is then
    // zero.
    if (state.burstCount > 0)
        debounce = std::max(debounce, state.burstDebounce);
    else
        state.burstStart = now;
    state.burstDebounce = debounce;
    state.burstCount += 1;
    return debounce;
}

void AudioEngine::trigger(Trigger kind)
{
    const uint64_t now = d_->configQueue->nowNanos();
    bool first = false;
    bool schedule = false;
    double debounce = 0;
    int token = 0;
    {
        std::lock_guard lock(d_->configLock);
        if (kind == Trigger::configurationChange) {
            d_->state.stats.notifications += 1;
            d_->state.stats.lastNotificationNanos = now;
        } else if (kind == Trigger::defaultOutput) {
            d_->state.stats.defaultOutputChanges += 1;
            d_->state.stats.lastDefaultOutputChangeNanos = now;
        }
        // Only an outside event refills the retries. If a recheck did so too, a recovery that
        // keeps failing would retry without end.
        if (kind != Trigger::recheck)
            d_->state.retriesLeft = maxFailedRecoveryRetries;
        // A trigger during a run joins no burst and schedules nothing. It leaves the recheck flag,
        // which recordRecovery() hands to recover(), and that triggers once more when the run is
        // over.
        if (d_->state.recovering) {
            if (kind != Trigger::recheck)
                d_->state.stats.ignoredDuringRecovery += 1;
            d_->state.recheck = true;
        } else {
            // Each new trigger outdates the blocks scheduled before it. If three arrive in a burst
            // with tokens 1, 2 and 3, the first two blocks find the generation changed and return,
            // so one recovery runs, counted from the last trigger.
            token = ++d_->state.generation;
            // Must be read before joinBurstLocked() raises the count.
            first = d_->state.burstCount == 0;
            debounce = d_->joinBurstLocked(kind == Trigger::defaultOutput, kind == Trigger::recheck, now);
            schedule = d_->state.automatic;
        }
    }
    // The tiny addend offsets the truncating cast: a product of 249.9999999999999 would otherwise
    // be logged as 249 ms.
    d_->log.info(fmt::format("audio configuration trigger {} (first in burst: {}, debounce {} ms)",
                             triggerName(static_cast<int>(kind)), first ? "true" : "false",
                             static_cast<long>(debounce * 1000 + 1e-9)));
    if (!schedule)
        return;
    std::weak_ptr<AudioEngine> weak = weak_from_this();
    d_->configQueue->asyncAfter(debounce, [weak, token] {
        auto engine = weak.lock();
        if (!engine)
            return;
        {
            std::lock_guard lock(engine->d_->configLock);
            if (engine->d_->state.generation != token)
                return;
        }
        // Called after the config lock is released, since recover() takes that lock itself and the
        // mutex is not recursive.
        engine->recover();
    });
}

// Device 0 counts as unknown, so callers see either a usable id or none. The caller holds the
// graph lock.
std::optional<uint32_t> AudioEngine::currentDeviceLocked() const
{
    if (!d_->output)
        return std::nullopt;
    auto device = d_->output->currentDevice();
    if (!device || *device == 0)
        return std::nullopt;
    return device;
}

// The result is the error text; an empty optional means the binding worked.
std::optional<std::string> AudioEngine::bindLocked(uint32_t device)
{
    if (!d_->output)
        return std::string("no output audio unit");
    if (auto bound = d_->output->bind(device); !bound)
        return fmt::format("set CurrentDevice {}: {} status {}", device, bound.error().source, bound.error().status);
    return std::nullopt;
}

std::optional<uint32_t> AudioEngine::outputDevice() const
{
    if (d_->mode.isOffline())
        return std::nullopt;
    std::lock_guard graph(d_->graphLock);
    return currentDeviceLocked();
}

std::expected<void, AudioEngineError> AudioEngine::setOutputDevice(uint32_t id)
{
    {
        std::lock_guard graph(d_->graphLock);
        // Read before the stop, which would make the answer false every time.
        const bool wasRunning = d_->output ? d_->output->isRunning() : d_->offlineRunning;
        if (d_->output)
            d_->output->stop();
        d_->offlineRunning = false;
        if (!d_->output) {
            CoreAudioError error("output node audio unit", -1, d_->platform ? d_->platform->source() : "SDL");
            return std::unexpected(AudioEngineError{error.description(), error});
        }
        if (auto bound = d_->output->bind(id); !bound) {
            CoreAudioError error(fmt::format("set CurrentDevice {}", id), bound.error().status, bound.error().source);
            return std::unexpected(AudioEngineError{error.description(), error});
        }
        applyMixerVolumeLocked();
        if (wasRunning) {
            if (auto started = startOutputLocked(true); !started)
                return started;
            // Stamps our own start, so that the configuration change it may provoke gets the short
            // debounce in joinBurstLocked(). Taking the config lock inside the graph lock follows
            // the lock order.
            std::lock_guard lock(d_->configLock);
            d_->state.lastOwnStartNanos = d_->configQueue->nowNanos();
        }
    }
    storeLatency();
    return {};
}

std::expected<void, AudioEngineError> AudioEngine::rebuildLocked(std::optional<uint32_t> target)
{
    if (d_->output) {
        d_->output->setConfigurationChangeHandler(nullptr);
        d_->output->stop();
    }
    std::unique_ptr<AudioOutput> old = std::move(d_->output);
    if (auto made = makeOutputLocked(); !made) {
        d_->output = std::move(old); // keep the stopped one so later calls still have an output
        return made;
    }
    // Binding comes before prepare(), so the stream opens on the target the first time. A refusal
    // is only logged and the rebuild goes on.
    if (target) {
        if (auto text = bindLocked(*target))
            d_->log.error(fmt::format("rebuild: {}", *text));
    }
    old.reset();
    applyMixerVolumeLocked();
    if (!d_->mode.isOffline())
        observeLocked();
    applyEQLocked();
    // Offline there is no output to open, and the rebuild succeeds without this step.
    if (d_->output) {
        if (auto prepared = d_->output->prepare(); !prepared)
            return std::unexpected(AudioEngineError{prepared.error().message, std::nullopt});
    }
    return {};
}

// One recovery run: what it read when it began, what it found, and its report.
struct AudioEngine::RecoveryRun {
    std::optional<SourceControl> control;
    std::function<void(const RecoveryReport&)> handler;
    bool follows = false;
    bool idle = false;
    bool ownedPause = false;
    std::optional<uint32_t> target; // the default output, when followed and not the current one
    bool alive = false;             // running, and the callback ran within the last 100 ms
    RecoveryReport report;
};

// No engine lock is held across the whole run; each step takes what it needs. The handler is
// called with none held and after the run is recorded, so it may call back into the engine and
// finds this run in the statistics. A recheck takes precedence over a retry, as it starts a new
// run anyway.
void AudioEngine::recover()
{
    RecoveryRun run = beginRecovery();
    findTarget(run);
    if (run.idle || (!run.target && run.alive)) {
        settleWithoutRestart(run);
    } else {
        // Done before the graph lock is taken, because it can wait for the ramp. That wait lets an
        // idle stop or a release in, hence the second look below.
        silenceForRecovery(run);
        std::lock_guard graph(d_->graphLock);
        if (isIdleStopped() || isReleased()) // an idle stop or the quit came while the audio was ramping down
            settleWithoutRestart(run);
        else
            restartOutputLocked(run);
    }
    resumeAfterRecovery(run);
    const bool recheck = recordRecovery(run.report);
    if (run.handler)
        run.handler(run.report);
    if (recheck)
        trigger(Trigger::recheck);
    else if (!run.report.succeeded)
        retryFailedRecovery();
}

// Once the interval has passed, a run that is still the latest and still failed runs again.
void AudioEngine::retryFailedRecovery()
{
    {
        std::lock_guard lock(d_->configLock);
        if (d_->state.retriesLeft <= 0)
            return;
        d_->state.retriesLeft -= 1;
    }
    std::weak_ptr<AudioEngine> weak = weak_from_this();
    d_->configQueue->asyncAfter(failedRecoveryRetryInterval, [weak] {
        auto engine = weak.lock();
        if (!engine)
            return;
        {
            std::lock_guard lock(engine->d_->configLock);
            const auto& last = engine->d_->state.stats.last;
            // A running recovery, a gathering burst or a later success already answers the
            // failure, so this retry drops out.
            if (engine->d_->state.recovering || engine->d_->state.burstCount > 0 || !last || last->succeeded)
                return;
        }
        engine->trigger(Trigger::recheck);
    });
}

// Marks the run as started and takes over the burst it answers.
AudioEngine::RecoveryRun AudioEngine::beginRecovery()
{
    RecoveryRun run;
    run.report.recoveryStartNanos = d_->configQueue->nowNanos();
    std::lock_guard lock(d_->configLock);
    Private::ConfigState& state = d_->state;
    // Setting this and clearing the burst count under one lock leaves no gap: a trigger is either
    // counted in this report or arrives later and sets the recheck flag.
    state.recovering = true;
    state.recheck = false;
    run.report.notifications = state.burstCount;
    run.report.firstNotificationNanos = state.burstStart;
    run.report.debounceMs = state.burstDebounce * 1000;
    run.control = state.sourceControl;
    run.handler = state.handler;
    run.follows = state.followsDefault;
    run.idle = state.idleStopped || state.released; // nothing to start either way
    run.ownedPause = state.ownsHostPause;
    state.burstCount = 0;
    return run;
}

bool AudioEngine::isReleased() const
{
    std::lock_guard lock(d_->configLock);
    return d_->state.released;
}

// Where the output should be and whether it still plays.
void AudioEngine::findTarget(RecoveryRun& run)
{
    const uint64_t now = d_->configQueue->nowNanos();
    const RenderCounters counters = d_->bridge->counters();
    // The callback may stamp a time later than now, as the counters are read afterwards. Adding to
    // the stamp avoids the wrap that now minus the stamp would give. With a callback at 5.00 s,
    // 5.09 s is fresh and 5.10 s is not.
    const bool fresh = now < counters.lastCallbackNanos + 100'000'000ull;
    std::lock_guard graph(d_->graphLock);
    const auto current = currentDeviceLocked();
    if (run.follows && !d_->mode.isOffline()) {
        // When the system names no default there is no target and the output stays where it is. An
        // unknown current device counts as a different one.
        if (auto wanted = d_->platform->defaultOutput()) {
            if (!current || *current != *wanted)
                run.target = *wanted;
        }
    }
    run.alive = (d_->output ? d_->output->isRunning() : d_->offlineRunning) && fresh;
}

// Nothing to restart (idle, or playing where it should): at most the binding moves, for the
// next start.
void AudioEngine::settleWithoutRestart(RecoveryRun& run)
{
    RecoveryReport& report = run.report;
    if (!run.target) {
        report.action = Action::none;
        report.succeeded = true;
        return;
    }
    // recover() may already hold this lock when it calls here, which works because the graph mutex
    // is recursive.
    std::lock_guard graph(d_->graphLock);
    auto text = bindLocked(*run.target);
    report.action = Action::moveDevice;
    report.succeeded = !text;
    if (text)
        report.error = *text;
}

// Silence first. A pause left by an earlier failed run of ours counts as ours, so the first
// run that works resumes the audio.
void AudioEngine::silenceForRecovery(RecoveryRun& run)
{
    const bool wasPaused = d_->bridge->isHostPaused();
    if (!wasPaused) {
        // The ramp is rendered by the callback, so it is waited for only while the callback runs.
        // Otherwise the pause is set at once.
        if (run.alive)
            hostPauseAndWaitForRamp(0.03);
        else
            d_->bridge->setHostPaused(true);
        if (run.control && run.control->pause)
            run.control->pause();
    }
    // A pause that was there before and is not ours makes this false, and the run then leaves the
    // audio paused.
    run.report.pausedAudio = !wasPaused || run.ownedPause;
}

// Stops the output, then tries in turn: moving to the target, restarting in place, and
// rebuilding the output.
void AudioEngine::restartOutputLocked(RecoveryRun& run)
{
    if (d_->output)
        d_->output->stop();
    d_->offlineRunning = false;
    if (run.target) {
        run.report.action = Action::moveDevice;
        // A failed move falls through to the restart in place and then the rebuild, while the
        // action in the report stays moveDevice.
        if (moveToTargetLocked(run))
            return;
    } else {
        run.report.action = Action::restart;
    }
    if (restartInPlaceLocked(run))
        return;
    rebuildAsLastResortLocked(run);
}

bool AudioEngine::moveToTargetLocked(RecoveryRun& run)
{
    RecoveryReport& report = run.report;
    auto rebuilt = rebuildLocked(run.target);
    std::expected<void, AudioEngineError> started = rebuilt;
    if (rebuilt)
        started = startOutputLocked(false);
    if (started) {
        report.succeeded = true;
        report.rebuilt = true;
        report.startAttempts = 1;
        return true;
    }
    report.error = "move: " + started.error().description();
    // Binds the target again so that the restart in place, which comes next, aims at it. If this
    // fails too, its text replaces the error of the move.
    if (auto text = bindLocked(*run.target))
        report.error = *text;
    return false;
}

bool AudioEngine::restartInPlaceLocked(RecoveryRun& run)
{
    RecoveryReport& report = run.report;
    if (d_->output)
        d_->output->reset();
    for (int attempt = 1; attempt <= maxStartAttempts; ++attempt) {
        applyMixerVolumeLocked();
        auto started = startOutputLocked(true);
        if (started) {
            report.succeeded = true;
            report.rebuilt = false;
            report.startAttempts = attempt;
            return true;
        }
        // The text stays in the report even if a later attempt works, so succeeded is what tells
        // the outcome.
        report.error = started.error().description();
        d_->configQueue->sleep(0.05);
    }
    return false;
}

void AudioEngine::rebuildAsLastResortLocked(RecoveryRun& run)
{
    RecoveryReport& report = run.report;
    report.startAttempts = maxStartAttempts;
    auto rebuilt = rebuildLocked(run.target);
    if (!rebuilt) {
        report.error = "rebuild: " + rebuilt.error().description();
        report.succeeded = false;
        return;
    }
    // The count shows how far the run got: maxStartAttempts alone means the rebuild itself failed,
    // one more means the rebuilt output was also asked to start. The start of a failed move is not
    // included.
    report.startAttempts = maxStartAttempts + 1;
    if (auto started = startOutputLocked(false); started) {
        report.succeeded = true;
        report.rebuilt = true;
    } else {
        report.error = "rebuild: " + started.error().description();
        report.succeeded = false;
    }
}

// Sound comes back only when the run worked and no idle stop came in between; a failed run
// keeps the pause as its own.
void AudioEngine::resumeAfterRecovery(RecoveryRun& run)
{
    RecoveryReport& report = run.report;
    bool idleNow = false;
    {
        std::lock_guard lock(d_->configLock);
        // Read afresh, because an idle stop may have come since beginRecovery() took its copy.
        idleNow = d_->state.idleStopped;
        if (report.action != Action::none && report.succeeded && !idleNow)
            d_->state.lastOwnStartNanos = d_->configQueue->nowNanos();
    }
    storeLatency();
    if (report.pausedAudio && report.succeeded && !idleNow) {
        // The source resumes and the fade is set up before the pause is lifted, so the first
        // frames heard already belong to the fade.
        if (run.control && run.control->resume)
            run.control->resume();
        d_->bridge->fadeIn(recoveryFadeSeconds);
        {
            std::lock_guard lock(d_->configLock);
            d_->state.ownsHostPause = false;
        }
        d_->bridge->setHostPaused(false);
        report.resumedNanos = d_->configQueue->nowNanos();
    } else if (report.pausedAudio && !report.succeeded) {
        std::lock_guard lock(d_->configLock);
        // The next run copies this as ownedPause and so reports the pause as its own, which lets
        // it resume the audio once it succeeds.
        d_->state.ownsHostPause = true;
    }
}

// Completes the report with the output it ended on, counts it and logs it. True when a
// trigger came during the run, so that another run must look again.
bool AudioEngine::recordRecovery(RecoveryReport& report)
{
    if (!d_->mode.isOffline()) {
        // This block ends before the config lock is taken. A rate of 0 in the report means the
        // platform did not know it.
        std::lock_guard graph(d_->graphLock);
        report.outputDevice = currentDeviceLocked();
        if (report.outputDevice)
            report.outputSampleRate = d_->platform->nominalSampleRate(*report.outputDevice).value_or(0);
    }
    bool recheck = false;
    {
        std::lock_guard lock(d_->configLock);
        // Cleared under the same lock that reads the recheck flag, so no trigger is lost: one that
        // came before has set the flag, one that comes after starts a burst of its own.
        d_->state.recovering = false;
        d_->state.stats.recoveries += 1;
        if (!report.succeeded)
            d_->state.stats.failedRecoveries += 1;
        d_->state.stats.last = report;
        recheck = d_->state.recheck;
    }
    if (report.succeeded)
        d_->log.info(fmt::format("audio engine recovery: {}, {} start attempt(s), paused: {}",
                                 RecoveryReport::toString(report.action), report.startAttempts,
                                 report.pausedAudio ? "true" : "false"));
    else
        d_->log.error(fmt::format("audio engine recovery failed: {}", report.error.value_or("?")));
    return recheck;
}

} // namespace audio
