/*
 * Runs the output stage: it builds the graph, renders it block by block, starts and stops the
 * output and passes rendered audio to taps on a thread of their own. Control calls that need two
 * locks take graphLock first, then configLock or tapMutex; keep that order, or two threads can
 * block each other. renderBlock and feedTap take no lock themselves and read the gain and the tap
 * pointers as atomics. Delayed idle stops carry a generation number, and a later start, stop,
 * resume or cancel raises it to make them void. Methods ending in Locked expect the caller to hold
 * graphLock.
 */
#include "Audio/AudioEngine.hpp"
#include "Audio/AudioEngine_p.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "Audio/SerialQueue.hpp"
#include "Core/Monotonic.hpp"

namespace audio {

namespace {

// The scheduler used when Options brings none. The engine takes its time, sleeps and delayed work
// from this one interface, so another scheduler can replace all three together. sleep() blocks the
// calling thread; only asyncAfter() uses the queue.
class QueueScheduler final : public AudioScheduler {
public:
    explicit QueueScheduler(std::string label)
        : queue_(std::move(label))
    {
    }
    uint64_t nowNanos() override { return core::monotonicNanos(); }
    void sleep(double seconds) override
    {
        if (seconds > 0)
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }
    void asyncAfter(double seconds, std::function<void()> work) override
    {
        queue_.asyncAfter(seconds, std::move(work));
    }

private:
    SerialQueue queue_;
};

// NaN is tested first because each comparison with it is false, so std::clamp would hand it back
// unchanged. 20 becomes 12 and -20 becomes -12.
float clampGain(float gain)
{
    if (std::isnan(gain))
        return 0;
    return std::clamp(gain, AudioEngine::eqGainMin, AudioEngine::eqGainMax);
}

} // namespace

std::unique_ptr<AudioScheduler> makeQueueScheduler(std::string label)
{
    return std::make_unique<QueueScheduler>(std::move(label));
}

// Sizes the equalizer and the scratch buffers up front, so that rendering an interleaved block
// needs no allocation for them. An offline engine given no platform keeps a null one, so code that
// uses the platform must test the mode or the pointer first.
AudioEngine::Private::Private(double volume, RenderingMode mode, Options options)
    : mode(mode)
    , platform(std::move(options.platform))
    , volume(volume)
    , configQueue(std::move(options.scheduler))
{
    if (!configQueue)
        configQueue = makeQueueScheduler("vardle.audio.config");
    if (!platform && !mode.isOffline())
        platform = makeSystemAudioPlatform();
    bridge = std::make_unique<RenderBridge>();
    eq = std::make_unique<EqualizerUnit>();
    const int maxFrames =
        mode.isOffline() ? static_cast<int>(std::clamp<uint32_t>(mode.maximumFrameCount, 1, 1 << 20)) : liveMaxFrames;
    eq->prepare(RenderBridge::sampleRate, maxFrames);
    scratchLeft.assign(static_cast<size_t>(maxFrames), 0.0f);
    scratchRight.assign(static_cast<size_t>(maxFrames), 0.0f);
}

AudioEngine::AudioEngine(double volume, RenderingMode mode, Options options)
    : d_(std::make_unique<Private>(volume, mode, std::move(options)))
{
}

// Construction has two steps because a constructor cannot return an error, and because
// weak_from_this() in observeLocked() works only once a shared_ptr owns the engine.
std::expected<std::shared_ptr<AudioEngine>, AudioEngineError> AudioEngine::create(double volume, RenderingMode mode,
                                                                                  Options options)
{
    if (mode.isOffline() && mode.maximumFrameCount == 0)
        return std::unexpected(AudioEngineError{"enable manual rendering: maximum frame count 0", std::nullopt});
    // The constructor is private, so std::make_shared cannot reach it. The engine is declared
    // before the lock on purpose: on a failed return the lock is released first, and the
    // destructor can then take graphLock itself.
    std::shared_ptr<AudioEngine> engine(new AudioEngine(volume, mode, std::move(options)));
    std::lock_guard graph(engine->d_->graphLock);
    if (auto made = engine->makeOutputLocked(); !made)
        return std::unexpected(made.error());
    engine->applyMixerVolumeLocked();
    if (!mode.isOffline())
        engine->observeLocked();
    engine->applyEQLocked();
    // The arm comes on libmpv's event thread; a recovery holding the graph lock just then is not
    // waited for: the output's next request notices the arm too.
    engine->d_->bridge->setArmedHandler([d = engine->d_.get()] {
        std::unique_lock graph(d->graphLock, std::try_to_lock);
        if (graph.owns_lock() && d->output)
            d->output->firstAudioAwaited();
    });
    ::sem_init(&engine->d_->tapWake, 0, 0);
    // The thread holds a bare pointer to Private, so it has to be joined before d_ is freed.
    engine->d_->tapThread = std::thread([d = engine->d_.get()] { d->tapLoop(); });
    return engine;
}

AudioEngine::~AudioEngine()
{
    d_->tapStop.store(true);
    // Not joinable when create() failed before starting the thread; the semaphore was not
    // initialised then either. Otherwise tapStop is already set when the post wakes the loop, so
    // the loop returns and the join can finish.
    if (d_->tapThread.joinable()) {
        ::sem_post(&d_->tapWake);
        d_->tapThread.join();
        ::sem_destroy(&d_->tapWake);
    }
    std::lock_guard graph(d_->graphLock);
    if (d_->defaultListener && d_->platform)
        d_->platform->removeDefaultOutputListener(this);
    if (d_->output) {
        d_->output->setConfigurationChangeHandler(nullptr);
        d_->output->stop();
        d_->output.reset();
    }
}

RenderBridge& AudioEngine::bridge()
{
    return *d_->bridge;
}
const RenderingMode& AudioEngine::renderingMode() const
{
    return d_->mode;
}
const EqualizerUnit& AudioEngine::eqUnit() const
{
    return *d_->eq;
}

// Offline mode makes no output object. From here on a null output stands for offline, and
// offlineRunning takes the place of the device's running state. The live output gets a bare
// Private pointer as its callback context, so it must not outlive Private.
std::expected<void, AudioEngineError> AudioEngine::makeOutputLocked()
{
    if (d_->mode.isOffline()) {
        d_->offlineRunning = false;
        return {};
    }
    d_->output = d_->platform->makeOutput(
        GraphCallback{&Private::renderInterleaved, d_.get(), &Private::firstAudio, &Private::awaitingFirstAudio});
    if (!d_->output)
        return std::unexpected(AudioEngineError{"no audio output", std::nullopt});
    return {};
}

void AudioEngine::applyMixerVolumeLocked()
{
    // The source and the equalizer run at the bridge's 48 kHz stereo; the device layer
    // converts to the device's own format, so only the mixer's gain is set here.
    d_->mixerGain.store(mixerVolume(d_->volume), std::memory_order_relaxed);
}

void AudioEngine::observeLocked()
{
    if (!d_->output)
        return;
    // The output belongs to the engine and stores this handler. A strong pointer in it would form
    // a cycle, and the engine would never be destroyed.
    std::weak_ptr<AudioEngine> weak = weak_from_this();
    d_->output->setConfigurationChangeHandler([weak] {
        if (auto engine = weak.lock())
            engine->trigger(Trigger::configurationChange);
    });
    d_->observing = true;
}

// The real-time path.
void AudioEngine::Private::renderBlock(float* left, float* right, int frames) noexcept
{
    // Sizes are in bytes: 512 frames of float make 2048 per channel.
    AudioBuffer buffers[2] = {{left, static_cast<uint32_t>(frames * sizeof(float))},
                              {right, static_cast<uint32_t>(frames * sizeof(float))}};
    bool silence = false;
    bridge->sourceNode()->render(&silence, 0, static_cast<uint32_t>(frames), std::span<AudioBuffer>(buffers, 2));
    // Each stage works in place on the same two buffers, so a tap has to be fed between stages to
    // see its own stage's result. Moving a feedTap call changes what that tap point means.
    feedTap(TapPoint::sourceOutput, left, right, frames);
    eq->process(left, right, frames);
    feedTap(TapPoint::eqOutput, left, right, frames);
    // Read once, so a whole block has one gain and a volume change takes effect at a block
    // boundary.
    const float gain = mixerGain.load(std::memory_order_relaxed);
    if (gain != 1.0f) {
        for (int i = 0; i < frames; ++i) {
            left[i] *= gain;
            right[i] *= gain;
        }
    }
    feedTap(TapPoint::mixerOutput, left, right, frames);
}

// 0 stands for first audio not yet measured.
uint64_t AudioEngine::Private::firstAudio(void* context) noexcept
{
    return static_cast<Private*>(context)->bridge->ttfaNanos().value_or(0);
}

// Gives the armed time only while first audio is still missing, and 0 once it has been measured.
uint64_t AudioEngine::Private::awaitingFirstAudio(void* context) noexcept
{
    const RenderBridge& bridge = *static_cast<Private*>(context)->bridge;
    return bridge.ttfaNanos() ? 0 : bridge.ttfaArmedNanos();
}

// Splits a callback of any length into blocks that fit the scratch buffers. With 512-frame live
// blocks, 1200 frames are rendered as 512, 512 and 176. The scratch buffers are shared by all
// calls, so two renders must not overlap.
void AudioEngine::Private::renderInterleaved(void* context, float* interleaved, int frames) noexcept
{
    auto* self = static_cast<Private*>(context);
    const int chunk = self->mode.isOffline() ? static_cast<int>(self->scratchLeft.size())
                                             : std::min(liveBlockFrames, static_cast<int>(self->scratchLeft.size()));
    float* left = self->scratchLeft.data();
    float* right = self->scratchRight.data();
    int done = 0;
    while (done < frames) {
        const int count = std::min(chunk, frames - done);
        self->renderBlock(left, right, count);
        // Two floats per frame: after 512 frames the next block starts at float 1024.
        float* out = interleaved + static_cast<ptrdiff_t>(done) * 2;
        for (int i = 0; i < count; ++i) {
            out[2 * i] = left[i];
            out[2 * i + 1] = right[i];
        }
        done += count;
    }
}

// The context here is an AudioEngine, whereas the callback given to the output takes a Private.
// Both arrive as void*, so the compiler cannot catch a mix-up.
void AudioEngine::renderInterleaved(void* engine, float* interleaved, int frames) noexcept
{
    Private::renderInterleaved(static_cast<AudioEngine*>(engine)->d_.get(), interleaved, frames);
}

// Writes into a ring that tapLoop() reads. written counts frames and is never wrapped; the mask
// turns it into a slot, which works only if the capacity is a power of two. The writer does not
// wait for the reader, so a slow reader loses the oldest frames.
void AudioEngine::Private::feedTap(TapPoint point, const float* left, const float* right, int frames) noexcept
{
    Tap* tap = taps[static_cast<size_t>(point)].load(std::memory_order_acquire);
    if (!tap)
        return;
    uint64_t written = tap->written.load(std::memory_order_relaxed);
    for (int i = 0; i < frames; ++i) {
        const uint64_t slot = (written + static_cast<uint64_t>(i)) & (Tap::capacity - 1);
        tap->left[slot] = left[i];
        tap->right[slot] = right[i];
    }
    // Stored after the samples, with release order, so a reader that sees the new count also sees
    // the frames it covers.
    tap->written.store(written + static_cast<uint64_t>(frames), std::memory_order_release);
    wakeTapThread();
}

// Posts only when no wake is pending. Several taps and blocks then share one post until tapLoop()
// clears the flag.
void AudioEngine::Private::wakeTapThread() noexcept
{
    if (!tapWakePending.exchange(true, std::memory_order_acq_rel))
        ::sem_post(&tapWake);
}

// Delivers whole blocks only: with a bufferSize of 1024 and 512 frames rendered at a time, every
// second render completes one block. Tap blocks run with tapMutex held, so installTap() and
// removeTap() wait for a running one, and a removed block is not called again once removeTap() has
// returned.
void AudioEngine::Private::tapLoop()
{
    while (!tapStop.load()) {
        // Blocks while nothing is rendered: no wake-ups while stopped or without a tap.
        if (::sem_wait(&tapWake) != 0)
            continue; // EINTR
        if (tapStop.load())
            return;
        // Cleared before the scan, so a block fed during the scan posts again; the exchange
        // pairs with the render path's, making its ring writes visible here.
        (void)tapWakePending.exchange(false, std::memory_order_acq_rel);
        std::lock_guard lock(tapMutex);
        for (auto& slot : taps) {
            Tap* tap = slot.load(std::memory_order_acquire);
            if (!tap || !tap->block || tap->bufferSize == 0)
                continue;
            const uint64_t written = tap->written.load(std::memory_order_acquire);
            // The difference is the unread backlog. Once it leaves less than one block of free
            // space, only the newest bufferSize frames are kept, and the next sampleTime jumps by
            // the number skipped.
            if (written - tap->read > Tap::capacity - tap->bufferSize) // overrun: skip ahead
                tap->read = written - tap->bufferSize;
            while (written - tap->read >= tap->bufferSize) {
                PCMBuffer buffer(tap->bufferSize);
                for (uint32_t i = 0; i < tap->bufferSize; ++i) {
                    const uint64_t at = (tap->read + i) & (Tap::capacity - 1);
                    buffer.left[i] = tap->left[at];
                    buffer.right[i] = tap->right[at];
                }
                buffer.frameLength = tap->bufferSize;
                // sampleTime is the position of the block's first frame; hostNanos is taken at
                // delivery, not when the frames were rendered.
                const AudioTime time{tap->read, core::monotonicNanos()};
                tap->read += tap->bufferSize;
                tap->block(buffer, time);
            }
        }
    }
}

// The ring is replaced together with the block, so frames waiting in the old tap are not
// delivered.
void AudioEngine::installTap(TapPoint point, uint32_t bufferSize, TapBlock block)
{
    std::lock_guard graph(d_->graphLock);
    std::lock_guard lock(d_->tapMutex);
    auto tap = std::make_unique<Private::Tap>();
    // At most half the ring, so a whole block can gather while further frames are written.
    tap->bufferSize = std::clamp<uint32_t>(bufferSize, 1, Private::Tap::capacity / 2);
    tap->block = std::move(block);
    Private::Tap* old = d_->taps[static_cast<size_t>(point)].exchange(tap.get(), std::memory_order_acq_rel);
    (void)old;
    // Despite the name, this list owns each tap from its installation, the current one included. A
    // replaced tap stays in it because the render path may still be using a pointer it loaded
    // before the exchange.
    d_->retiredTaps.push_back(std::move(tap));
    d_->wakeTapThread();
}

// Only empties the slot. The tap itself stays owned by retiredTaps, since a render in progress may
// still be writing to it.
void AudioEngine::removeTap(TapPoint point)
{
    std::lock_guard graph(d_->graphLock);
    std::lock_guard lock(d_->tapMutex);
    d_->taps[static_cast<size_t>(point)].store(nullptr, std::memory_order_release);
}

bool AudioEngine::isRunning() const
{
    std::lock_guard graph(d_->graphLock);
    return d_->output ? d_->output->isRunning() : d_->offlineRunning;
}

// Leaves the idle state alone, so callers update it only after success.
std::expected<void, AudioEngineError> AudioEngine::startOutputLocked(bool prepare)
{
    if (!d_->output) {
        d_->offlineRunning = true;
        return {};
    }
    if (prepare) {
        if (auto prepared = d_->output->prepare(); !prepared)
            return std::unexpected(AudioEngineError{prepared.error().message, std::nullopt});
    }
    if (auto started = d_->output->start(); !started)
        return std::unexpected(AudioEngineError{started.error().message, std::nullopt});
    return {};
}

// A failed start returns before any idle state changes. After a good one, raising idleGeneration
// voids an idle stop scheduled earlier.
std::expected<void, AudioEngineError> AudioEngine::start()
{
    {
        std::lock_guard graph(d_->graphLock);
        if (auto started = startOutputLocked(true); !started)
            return started;
        std::lock_guard lock(d_->configLock);
        d_->state.idleStopped = false;
        d_->state.idleGeneration += 1;
        d_->state.lastOwnStartNanos = d_->configQueue->nowNanos();
    }
    // Outside the block above because it takes graphLock itself.
    storeLatency();
    return {};
}

namespace {

void renderSilence(void*, float* interleaved, int frames) noexcept
{
    std::fill(interleaved, interleaved + static_cast<ptrdiff_t>(frames) * 2, 0.0f);
}

} // namespace

// Offline, or without a platform, there is nothing to try and the call succeeds. The queued
// closure shares ownership of the trial output, which keeps it alive until its stop() has run.
std::expected<void, AudioEngineError> AudioEngine::tryOutput()
{
    if (d_->mode.isOffline() || !d_->platform)
        return {};
    // A device of its own, never started: the engine's output stays closed.
    std::shared_ptr<AudioOutput> trial = d_->platform->makeTrialOutput(GraphCallback{&renderSilence, nullptr});
    if (!trial)
        return std::unexpected(AudioEngineError{"no audio output", std::nullopt});
    if (auto prepared = trial->prepare(); !prepared)
        return std::unexpected(AudioEngineError{prepared.error().message, std::nullopt});
    // Closing waits for SDL's device thread, up to a whole device period: not on the caller's thread.
    d_->configQueue->asyncAfter(0, [trial]() mutable { trial->stop(); });
    return {};
}

// Clearing idleStopped sets a deliberate stop apart from an idle one: resumeFromIdleStop() then
// returns false and leaves the engine stopped.
void AudioEngine::stop()
{
    std::lock_guard graph(d_->graphLock);
    if (d_->output)
        d_->output->stop();
    d_->offlineRunning = false;
    std::lock_guard lock(d_->configLock);
    d_->state.idleStopped = false;
    d_->state.idleGeneration += 1;
}

// The flags are set before waiting for graphLock, so other threads can see the release even while
// one of them holds that lock. The two locks are taken one after the other, not nested, which
// keeps to the graphLock-first order.
void AudioEngine::release()
{
    {
        std::lock_guard lock(d_->configLock);
        d_->state.released = true;
        d_->state.automatic = false;
        d_->state.generation += 1; // a run waiting for its debounce finds itself stale
    }
    std::lock_guard graph(d_->graphLock);
    if (d_->output)
        d_->output->abandon();
    d_->offlineRunning = false;
}

void AudioEngine::hostPause()
{
    {
        std::lock_guard lock(d_->configLock);
        d_->state.ownsHostPause = false; // the caller's pause from now on
    }
    d_->bridge->setHostPaused(true);
}

// Polls about every half millisecond until the pause has settled or the time is up. A timeout of
// 0.2 gives a deadline 200,000,000 ns after the start; 0 or less means a single check. On false
// the pause stays requested, so the caller need not ask again.
bool AudioEngine::hostPauseAndWaitForRamp(double timeout)
{
    d_->bridge->setHostPaused(true);
    const uint64_t start = d_->configQueue->nowNanos();
    const double span = std::min(std::max(timeout, 0.0), 3600.0) * 1e9;
    const uint64_t deadline = start + static_cast<uint64_t>(span);
    if (d_->bridge->isHostPauseSettled())
        return true;
    uint64_t now = start;
    do {
        // Read before the settled check that ends the loop. A pause found settled after the last
        // sleep therefore still counts as in time, and only the break leaves now at or past the
        // deadline.
        now = d_->configQueue->nowNanos();
        if (now >= deadline)
            break;
        d_->configQueue->sleep(0.0005);
    } while (!d_->bridge->isHostPauseSettled());
    return now < deadline;
}

// The fade is requested before the pause is lifted, so it is already in place when sound returns.
// Zero or less resumes without one.
void AudioEngine::hostResume(double fadeSeconds)
{
    if (fadeSeconds > 0)
        d_->bridge->fadeIn(fadeSeconds);
    {
        std::lock_guard lock(d_->configLock);
        d_->state.ownsHostPause = false;
    }
    d_->bridge->setHostPaused(false);
}

// Each call voids the one before it. If this call takes token 5 and cancelIdleStop() then raises
// the generation to 6, the callback arrives with 5 and does nothing. The weak pointer keeps a
// waiting callback from extending the engine's life.
void AudioEngine::scheduleIdleStop(double after)
{
    int token = 0;
    {
        std::lock_guard lock(d_->configLock);
        token = ++d_->state.idleGeneration;
    }
    std::weak_ptr<AudioEngine> weak = weak_from_this();
    d_->configQueue->asyncAfter(std::max(after, 0.0), [weak, token] {
        if (auto engine = weak.lock())
            engine->pendingIdleStop(token);
    });
}

// graphLock is held from the token check to the stop. start() raises the generation under the same
// lock, so it cannot slip in between and have its fresh output stopped. cancelIdleStop() takes
// only configLock, so a cancel that comes after the check is too late.
void AudioEngine::pendingIdleStop(int token)
{
    {
        std::lock_guard graph(d_->graphLock);
        {
            std::lock_guard lock(d_->configLock);
            if (token != d_->state.idleGeneration || d_->state.idleStopped)
                return;
            d_->state.idleStopped = true;
        }
        if (d_->output)
            d_->output->stop();
        d_->offlineRunning = false;
    }
    d_->log.info("audio engine stopped after idle");
}

// Voids a stop that is still waiting; an output already stopped for idleness needs
// resumeFromIdleStop().
void AudioEngine::cancelIdleStop()
{
    std::lock_guard lock(d_->configLock);
    d_->state.idleGeneration += 1;
}

void AudioEngine::idleStopNow()
{
    if (idleStop(false))
        d_->log.info("audio engine stopped (idle)");
}

void AudioEngine::idleStopNowWithoutWaiting()
{
    if (idleStop(true))
        d_->log.info("audio engine stopped (idle, device closed off-thread)");
}

// The generation rises even when the result is false, so a scheduled stop is voided either way.
// closeAside chooses abandon(), which spares the caller the wait for the device to close.
bool AudioEngine::idleStop(bool closeAside)
{
    std::lock_guard graph(d_->graphLock);
    {
        std::lock_guard lock(d_->configLock);
        d_->state.idleGeneration += 1;
        if (d_->state.idleStopped)
            return false;
        d_->state.idleStopped = true;
    }
    if (d_->output) {
        if (closeAside)
            d_->output->abandon();
        else
            d_->output->stop();
    }
    d_->offlineRunning = false;
    return true;
}

bool AudioEngine::isIdleStopped() const
{
    std::lock_guard lock(d_->configLock);
    return d_->state.idleStopped;
}

// Gives true after a restart and false when there was no idle stop to undo. On an error
// idleStopped stays true, so a later call can try again.
std::expected<bool, AudioEngineError> AudioEngine::resumeFromIdleStop()
{
    {
        std::lock_guard graph(d_->graphLock);
        bool idle = false;
        bool follows = false;
        {
            std::lock_guard lock(d_->configLock);
            d_->state.idleGeneration += 1;
            idle = d_->state.idleStopped;
            follows = d_->state.followsDefault;
        }
        if (!idle)
            return false;
        // The default device may have changed while the output was stopped, so it is compared and
        // bound again before the start. The offline test comes first because an offline engine may
        // have no platform. A failed bind is only logged, and the start is still attempted.
        if (!d_->mode.isOffline() && follows) {
            if (auto target = d_->platform->defaultOutput()) {
                const auto current = currentDeviceLocked();
                if (!current || *current != *target) {
                    if (auto text = bindLocked(*target))
                        d_->log.error(fmt::format("idle resume: {}", *text));
                }
            }
        }
        applyMixerVolumeLocked();
        if (auto started = startOutputLocked(true); !started)
            return std::unexpected(started.error());
        std::lock_guard lock(d_->configLock);
        d_->state.idleStopped = false;
        d_->state.lastOwnStartNanos = d_->configQueue->nowNanos();
    }
    storeLatency();
    d_->log.info("audio engine restarted after idle stop");
    return true;
}

// Squares the volume as a share of 100: 50 gives 0.25, and 100 or more gives 1. The negated test
// sends NaN to 0 along with zero and negative values.
float AudioEngine::mixerVolume(double volume)
{
    if (!(volume > 0))
        return 0;
    const double unit = std::min(volume, 100.0) / 100.0;
    return static_cast<float>(unit * unit);
}

// Keeps the volume as given, because applyMixerVolumeLocked() works the gain out from it again on
// a resume. The atomic store reaches the render path without a lock.
void AudioEngine::setVolume(double volume)
{
    std::lock_guard graph(d_->graphLock);
    d_->volume = volume;
    d_->mixerGain.store(mixerVolume(volume), std::memory_order_relaxed);
}

float AudioEngine::mixerOutputVolume() const
{
    std::lock_guard graph(d_->graphLock);
    return d_->mixerGain.load(std::memory_order_relaxed);
}

void AudioEngine::setBalance(double balance)
{
    double value = 0;
    {
        std::lock_guard graph(d_->graphLock);
        // NaN becomes the centre; other values are held to -1 through 1, so balance() reports the
        // limited value.
        value = std::isnan(balance) ? 0.0 : std::clamp(balance, -1.0, 1.0);
        d_->balanceValue = value;
    }
    d_->bridge->setBalance(value);
}

double AudioEngine::balance() const
{
    std::lock_guard graph(d_->graphLock);
    return d_->balanceValue;
}

// Sends the whole state each time, even for a single band. The preamp handed to the unit is worked
// out by headroom from all of eqState, so a band change that skipped this method would leave the
// old preamp in force.
void AudioEngine::applyEQLocked()
{
    for (size_t i = 0; i < d_->eqState.bands.size() && i < static_cast<size_t>(EqualizerUnit::bandCount); ++i)
        d_->eq->setBandGain(static_cast<int>(i), d_->eqState.bands[i]);
    d_->eq->setGlobalGain(d_->headroom.appliedPreamp(d_->eqState));
    d_->eq->setBypass(!d_->eqState.enabled);
}

void AudioEngine::setEQBand(int index, float gain)
{
    // An index outside the bands is ignored without an error.
    if (index < 0 || index >= EQSettings::bandCount)
        return;
    std::lock_guard graph(d_->graphLock);
    d_->eqState.bands[static_cast<size_t>(index)] = clampGain(gain);
    applyEQLocked();
}

void AudioEngine::setPreamp(float gain)
{
    std::lock_guard graph(d_->graphLock);
    d_->eqState.preamp = clampGain(gain);
    applyEQLocked();
}

void AudioEngine::setEQEnabled(bool enabled)
{
    std::lock_guard graph(d_->graphLock);
    d_->eqState.enabled = enabled;
    applyEQLocked();
}

void AudioEngine::apply(const EQSettings& settings)
{
    std::lock_guard graph(d_->graphLock);
    d_->eqState.enabled = settings.enabled;
    d_->eqState.preamp = clampGain(settings.preamp);
    d_->eqState.bands = EQSettings::normalize(settings.bands);
    applyEQLocked();
}

// A preset carries over only preamp and bands. The enabled flag stays as it was, unlike with
// EQSettings.
void AudioEngine::apply(const EQPreset& preset)
{
    std::lock_guard graph(d_->graphLock);
    d_->eqState.preamp = clampGain(preset.preamp);
    d_->eqState.bands = EQSettings::normalize(preset.bands);
    applyEQLocked();
}

void AudioEngine::setEQHeadroom(const EQHeadroom& headroom)
{
    std::lock_guard graph(d_->graphLock);
    d_->headroom = headroom;
    applyEQLocked();
}

EQSettings AudioEngine::eqSettings() const
{
    std::lock_guard graph(d_->graphLock);
    return d_->eqState;
}

std::vector<float> AudioEngine::eqBandGains() const
{
    std::lock_guard graph(d_->graphLock);
    return d_->eqState.bands;
}

EQHeadroom AudioEngine::eqHeadroom() const
{
    std::lock_guard graph(d_->graphLock);
    return d_->headroom;
}

// Read from the equalizer unit, so it is the value after headroom and can differ from
// eqSettings().preamp.
float AudioEngine::appliedPreamp() const
{
    std::lock_guard graph(d_->graphLock);
    return d_->eq->globalGain();
}

AudioFormat AudioEngine::manualRenderingFormat() const
{
    std::lock_guard graph(d_->graphLock);
    return d_->bridge->format();
}

// Renders straight into the caller's channels as one block, without the scratch buffers. It does
// not look at offlineRunning, so start() need not come first. A refused call leaves the buffer
// untouched, and zero frames succeed with frameLength 0.
std::expected<ManualRenderingStatus, AudioEngineError> AudioEngine::renderOffline(uint32_t frames, PCMBuffer& buffer)
{
    std::lock_guard graph(d_->graphLock);
    if (!d_->mode.isOffline())
        return std::unexpected(
            AudioEngineError{"render offline: engine is not in manual rendering mode", std::nullopt});
    // The vectors are checked as well as frameCapacity because all three are public and can be
    // changed separately.
    if (frames > d_->mode.maximumFrameCount || frames > buffer.frameCapacity || buffer.left.size() < frames
        || buffer.right.size() < frames)
        return std::unexpected(AudioEngineError{
            fmt::format("render offline: {} frames exceed the buffer or the maximum frame count", frames),
            std::nullopt});
    if (frames > 0)
        d_->renderBlock(buffer.left.data(), buffer.right.data(), static_cast<int>(frames));
    buffer.frameLength = frames;
    return ManualRenderingStatus::success;
}

double AudioEngine::outputLatency() const
{
    std::lock_guard graph(d_->graphLock);
    return d_->output ? d_->output->presentationLatency() : 0;
}

// Falls back to 512 / 48000 s, about 10.7 ms, when offline, without an output, or when the output
// reports no duration or one that is not positive.
double AudioEngine::ioBufferDuration() const
{
    if (d_->mode.isOffline())
        return fallbackIOBufferDuration;
    std::lock_guard graph(d_->graphLock);
    if (!d_->output)
        return fallbackIOBufferDuration;
    const auto duration = d_->output->ioBufferDuration();
    return duration && *duration > 0 ? *duration : fallbackIOBufferDuration;
}

// Adds one buffer to the output's own latency: 20 ms and a 10 ms buffer give 30 ms. Both calls
// take graphLock, so a caller must not hold it.
double AudioEngine::presentationLatency() const
{
    if (d_->mode.isOffline())
        return 0;
    return outputLatency() + ioBufferDuration();
}

void AudioEngine::storeLatency()
{
    d_->bridge->setLatency(presentationLatency());
}

double AudioEngine::refreshLatency()
{
    const double latency = presentationLatency();
    d_->bridge->setLatency(latency);
    return latency;
}

} // namespace audio
