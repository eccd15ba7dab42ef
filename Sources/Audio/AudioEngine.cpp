#include "Audio/AudioEngine.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "Audio/SerialQueue.hpp"
#include "Core/Monotonic.hpp"

namespace audio {

namespace {

class QueueScheduler final : public AudioScheduler {
public:
    explicit QueueScheduler(std::string label) : queue_(std::move(label)) {}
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

// One tap: a single-producer ring the callback writes and the tap thread drains.
struct AudioEngine::Tap {
    static constexpr uint64_t capacity = 1 << 16;
    uint32_t bufferSize = 0;
    TapBlock block;
    std::vector<float> left = std::vector<float>(capacity);
    std::vector<float> right = std::vector<float>(capacity);
    std::atomic<uint64_t> written{0};
    uint64_t read = 0;
    std::atomic<uint64_t> dropped{0};
};

AudioEngine::AudioEngine(double volume, RenderingMode mode, Options options)
    : mode_(mode), platform_(std::move(options.platform)), volume_(volume),
      configQueue_(std::move(options.scheduler))
{
    if (!configQueue_)
        configQueue_ = makeQueueScheduler("vardle.audio.config");
    if (!platform_ && !mode_.isOffline())
        platform_ = makeSDLAudioPlatform();
    bridge_ = std::make_unique<RenderBridge>();
    eq_ = std::make_unique<EqualizerUnit>();
    const int maxFrames = mode_.isOffline() ? static_cast<int>(std::clamp<uint32_t>(mode_.maximumFrameCount, 1, 1 << 20))
                                            : liveMaxFrames;
    eq_->prepare(RenderBridge::sampleRate, maxFrames);
    scratchLeft_.assign(static_cast<size_t>(maxFrames), 0.0f);
    scratchRight_.assign(static_cast<size_t>(maxFrames), 0.0f);
}

std::expected<std::shared_ptr<AudioEngine>, AudioEngineError> AudioEngine::create(double volume, RenderingMode mode,
                                                                                  Options options)
{
    if (mode.isOffline() && mode.maximumFrameCount == 0)
        return std::unexpected(AudioEngineError{"enable manual rendering: maximum frame count 0", std::nullopt});
    std::shared_ptr<AudioEngine> engine(new AudioEngine(volume, mode, std::move(options)));
    std::lock_guard graph(engine->graphLock_);
    if (auto made = engine->makeEngineLocked(); !made)
        return std::unexpected(made.error());
    if (auto connected = engine->connectAll(); !connected)
        return std::unexpected(connected.error());
    if (!mode.isOffline())
        engine->observeLocked();
    engine->applyEQLocked();
    engine->tapThread_ = std::thread([raw = engine.get()] { raw->tapLoop(); });
    return engine;
}

AudioEngine::~AudioEngine()
{
    tapStop_.store(true);
    if (tapThread_.joinable())
        tapThread_.join();
    std::lock_guard graph(graphLock_);
    if (defaultListener_ && platform_)
        platform_->removeDefaultOutputListener(this);
    if (engine_) {
        engine_->setConfigurationChangeHandler(nullptr);
        engine_->stop();
        engine_.reset();
    }
}

std::expected<void, AudioEngineError> AudioEngine::makeEngineLocked()
{
    if (mode_.isOffline()) {
        offlineRunning_ = false;
        return {};
    }
    engine_ = platform_->makeOutput(GraphCallback{&AudioEngine::renderInterleaved, this});
    if (!engine_)
        return std::unexpected(AudioEngineError{"no audio output", std::nullopt});
    return {};
}

std::expected<void, AudioEngineError> AudioEngine::connectAll()
{
    // The source and the equalizer run at the bridge's 48 kHz stereo; the device layer
    // converts to the device's own format.
    mixerGain_.store(mixerVolume(volume_), std::memory_order_relaxed);
    return {};
}

void AudioEngine::observeLocked()
{
    if (!engine_)
        return;
    std::weak_ptr<AudioEngine> weak = weak_from_this();
    engine_->setConfigurationChangeHandler([weak] {
        if (auto engine = weak.lock())
            engine->trigger(Trigger::configurationChange);
    });
    observing_ = true;
}

// The real-time path.
void AudioEngine::renderBlock(float *left, float *right, int frames) noexcept
{
    AudioBuffer buffers[2] = {{left, static_cast<uint32_t>(frames * sizeof(float))},
                              {right, static_cast<uint32_t>(frames * sizeof(float))}};
    bool silence = false;
    bridge_->sourceNode()->render(&silence, 0, static_cast<uint32_t>(frames), std::span<AudioBuffer>(buffers, 2));
    feedTap(TapPoint::sourceOutput, left, right, frames);
    eq_->process(left, right, frames);
    feedTap(TapPoint::eqOutput, left, right, frames);
    const float gain = mixerGain_.load(std::memory_order_relaxed);
    if (gain != 1.0f) {
        for (int i = 0; i < frames; ++i) {
            left[i] *= gain;
            right[i] *= gain;
        }
    }
    feedTap(TapPoint::mixerOutput, left, right, frames);
}

void AudioEngine::renderInterleaved(void *context, float *interleaved, int frames) noexcept
{
    auto *self = static_cast<AudioEngine *>(context);
    const int chunk = static_cast<int>(self->scratchLeft_.size());
    float *left = self->scratchLeft_.data();
    float *right = self->scratchRight_.data();
    int done = 0;
    while (done < frames) {
        const int count = std::min(chunk, frames - done);
        self->renderBlock(left, right, count);
        float *out = interleaved + static_cast<ptrdiff_t>(done) * 2;
        for (int i = 0; i < count; ++i) {
            out[2 * i] = left[i];
            out[2 * i + 1] = right[i];
        }
        done += count;
    }
}

void AudioEngine::feedTap(TapPoint point, const float *left, const float *right, int frames) noexcept
{
    Tap *tap = taps_[static_cast<size_t>(point)].load(std::memory_order_acquire);
    if (!tap)
        return;
    uint64_t written = tap->written.load(std::memory_order_relaxed);
    for (int i = 0; i < frames; ++i) {
        const uint64_t slot = (written + static_cast<uint64_t>(i)) & (Tap::capacity - 1);
        tap->left[slot] = left[i];
        tap->right[slot] = right[i];
    }
    tap->written.store(written + static_cast<uint64_t>(frames), std::memory_order_release);
}

void AudioEngine::tapLoop()
{
    while (!tapStop_.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::lock_guard lock(tapMutex_);
        for (auto &slot : taps_) {
            Tap *tap = slot.load(std::memory_order_acquire);
            if (!tap || !tap->block || tap->bufferSize == 0)
                continue;
            const uint64_t written = tap->written.load(std::memory_order_acquire);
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
                const AudioTime time{tap->read, core::monotonicNanos()};
                tap->read += tap->bufferSize;
                tap->block(buffer, time);
            }
        }
    }
}

void AudioEngine::installTap(TapPoint point, uint32_t bufferSize, TapBlock block)
{
    std::lock_guard graph(graphLock_);
    std::lock_guard lock(tapMutex_);
    auto tap = std::make_unique<Tap>();
    tap->bufferSize = std::clamp<uint32_t>(bufferSize, 1, Tap::capacity / 2);
    tap->block = std::move(block);
    Tap *old = taps_[static_cast<size_t>(point)].exchange(tap.get(), std::memory_order_acq_rel);
    (void)old;
    retiredTaps_.push_back(std::move(tap));
}

void AudioEngine::removeTap(TapPoint point)
{
    std::lock_guard graph(graphLock_);
    std::lock_guard lock(tapMutex_);
    taps_[static_cast<size_t>(point)].store(nullptr, std::memory_order_release);
}

bool AudioEngine::isRunning() const
{
    std::lock_guard graph(graphLock_);
    return engine_ ? engine_->isRunning() : offlineRunning_;
}

std::expected<void, AudioEngineError> AudioEngine::startOutputLocked(bool prepare)
{
    if (!engine_) {
        offlineRunning_ = true;
        return {};
    }
    if (prepare) {
        if (auto prepared = engine_->prepare(); !prepared)
            return std::unexpected(AudioEngineError{prepared.error(), std::nullopt});
    }
    if (auto started = engine_->start(); !started)
        return std::unexpected(AudioEngineError{started.error(), std::nullopt});
    return {};
}

std::expected<void, AudioEngineError> AudioEngine::start()
{
    {
        std::lock_guard graph(graphLock_);
        if (auto started = startOutputLocked(true); !started)
            return started;
        std::lock_guard lock(config_);
        state_.idleStopped = false;
        state_.idleGeneration += 1;
        state_.lastOwnStartNanos = configQueue_->nowNanos();
    }
    storeLatency();
    return {};
}

void AudioEngine::stop()
{
    std::lock_guard graph(graphLock_);
    if (engine_)
        engine_->stop();
    offlineRunning_ = false;
    std::lock_guard lock(config_);
    state_.idleStopped = false;
    state_.idleGeneration += 1;
}

void AudioEngine::hostPause()
{
    {
        std::lock_guard lock(config_);
        state_.ownsHostPause = false; // the caller's pause from now on
    }
    bridge_->setHostPaused(true);
}

bool AudioEngine::hostPauseAndWaitForRamp(double timeout)
{
    bridge_->setHostPaused(true);
    const uint64_t start = configQueue_->nowNanos();
    const double span = std::min(std::max(timeout, 0.0), 3600.0) * 1e9;
    const uint64_t deadline = start + static_cast<uint64_t>(span);
    if (bridge_->isHostPauseSettled())
        return true;
    uint64_t now = start;
    do {
        now = configQueue_->nowNanos();
        if (now >= deadline)
            break;
        configQueue_->sleep(0.0005);
    } while (!bridge_->isHostPauseSettled());
    return now < deadline;
}

void AudioEngine::hostResume(double fadeSeconds)
{
    if (fadeSeconds > 0)
        bridge_->fadeIn(fadeSeconds);
    {
        std::lock_guard lock(config_);
        state_.ownsHostPause = false;
    }
    bridge_->setHostPaused(false);
}

void AudioEngine::scheduleIdleStop(double after)
{
    int token = 0;
    {
        std::lock_guard lock(config_);
        token = ++state_.idleGeneration;
    }
    std::weak_ptr<AudioEngine> weak = weak_from_this();
    configQueue_->asyncAfter(std::max(after, 0.0), [weak, token] {
        if (auto engine = weak.lock())
            engine->pendingIdleStop(token);
    });
}

void AudioEngine::pendingIdleStop(int token)
{
    {
        std::lock_guard graph(graphLock_);
        {
            std::lock_guard lock(config_);
            if (token != state_.idleGeneration || state_.idleStopped)
                return;
            state_.idleStopped = true;
        }
        if (engine_)
            engine_->stop();
        offlineRunning_ = false;
    }
    log_.info("audio engine stopped after idle");
}

void AudioEngine::cancelIdleStop()
{
    std::lock_guard lock(config_);
    state_.idleGeneration += 1;
}

void AudioEngine::idleStopNow()
{
    {
        std::lock_guard graph(graphLock_);
        {
            std::lock_guard lock(config_);
            state_.idleGeneration += 1;
            if (state_.idleStopped)
                return;
            state_.idleStopped = true;
        }
        if (engine_)
            engine_->stop();
        offlineRunning_ = false;
    }
    log_.info("audio engine stopped (idle)");
}

bool AudioEngine::isIdleStopped() const
{
    std::lock_guard lock(config_);
    return state_.idleStopped;
}

std::expected<bool, AudioEngineError> AudioEngine::resumeFromIdleStop()
{
    {
        std::lock_guard graph(graphLock_);
        bool idle = false;
        bool follows = false;
        {
            std::lock_guard lock(config_);
            state_.idleGeneration += 1;
            idle = state_.idleStopped;
            follows = state_.followsDefault;
        }
        if (!idle)
            return false;
        if (!mode_.isOffline() && follows) {
            if (auto target = platform_->defaultOutput()) {
                const auto current = currentDeviceLocked();
                if (!current || *current != *target) {
                    if (auto text = bindLocked(*target))
                        log_.error(fmt::format("idle resume: {}", *text));
                }
            }
        }
        if (auto connected = connectAll(); !connected)
            return std::unexpected(connected.error());
        if (auto started = startOutputLocked(true); !started)
            return std::unexpected(started.error());
        std::lock_guard lock(config_);
        state_.idleStopped = false;
        state_.lastOwnStartNanos = configQueue_->nowNanos();
    }
    storeLatency();
    log_.info("audio engine restarted after idle stop");
    return true;
}

float AudioEngine::mixerVolume(double volume)
{
    if (!(volume > 0))
        return 0;
    const double unit = std::min(volume, 100.0) / 100.0;
    return static_cast<float>(unit * unit);
}

void AudioEngine::setVolume(double volume)
{
    std::lock_guard graph(graphLock_);
    volume_ = volume;
    mixerGain_.store(mixerVolume(volume), std::memory_order_relaxed);
}

float AudioEngine::mixerOutputVolume() const
{
    std::lock_guard graph(graphLock_);
    return mixerGain_.load(std::memory_order_relaxed);
}

void AudioEngine::setBalance(double balance)
{
    double value = 0;
    {
        std::lock_guard graph(graphLock_);
        value = std::isnan(balance) ? 0.0 : std::clamp(balance, -1.0, 1.0);
        balanceValue_ = value;
    }
    bridge_->setBalance(value);
}

double AudioEngine::balance() const
{
    std::lock_guard graph(graphLock_);
    return balanceValue_;
}

void AudioEngine::applyEQLocked()
{
    for (size_t i = 0; i < eqState_.bands.size() && i < static_cast<size_t>(EqualizerUnit::bandCount); ++i)
        eq_->setBandGain(static_cast<int>(i), eqState_.bands[i]);
    eq_->setGlobalGain(headroom_.appliedPreamp(eqState_));
    eq_->setBypass(!eqState_.enabled);
}

void AudioEngine::setEQBand(int index, float gain)
{
    if (index < 0 || index >= EQSettings::bandCount)
        return;
    std::lock_guard graph(graphLock_);
    eqState_.bands[static_cast<size_t>(index)] = clampGain(gain);
    applyEQLocked();
}

void AudioEngine::setPreamp(float gain)
{
    std::lock_guard graph(graphLock_);
    eqState_.preamp = clampGain(gain);
    applyEQLocked();
}

void AudioEngine::setEQEnabled(bool enabled)
{
    std::lock_guard graph(graphLock_);
    eqState_.enabled = enabled;
    applyEQLocked();
}

void AudioEngine::apply(const EQSettings &settings)
{
    std::lock_guard graph(graphLock_);
    eqState_.enabled = settings.enabled;
    eqState_.preamp = clampGain(settings.preamp);
    eqState_.bands = EQSettings::normalize(settings.bands);
    applyEQLocked();
}

void AudioEngine::apply(const EQPreset &preset)
{
    std::lock_guard graph(graphLock_);
    eqState_.preamp = clampGain(preset.preamp);
    eqState_.bands = EQSettings::normalize(preset.bands);
    applyEQLocked();
}

void AudioEngine::setEQHeadroom(const EQHeadroom &headroom)
{
    std::lock_guard graph(graphLock_);
    headroom_ = headroom;
    applyEQLocked();
}

EQSettings AudioEngine::eqSettings() const
{
    std::lock_guard graph(graphLock_);
    return eqState_;
}

std::vector<float> AudioEngine::eqBandGains() const
{
    std::lock_guard graph(graphLock_);
    return eqState_.bands;
}

EQHeadroom AudioEngine::eqHeadroom() const
{
    std::lock_guard graph(graphLock_);
    return headroom_;
}

float AudioEngine::appliedPreamp() const
{
    std::lock_guard graph(graphLock_);
    return eq_->globalGain();
}

AudioFormat AudioEngine::manualRenderingFormat() const
{
    std::lock_guard graph(graphLock_);
    return bridge_->format();
}

std::expected<ManualRenderingStatus, AudioEngineError> AudioEngine::renderOffline(uint32_t frames, PCMBuffer &buffer)
{
    std::lock_guard graph(graphLock_);
    if (!mode_.isOffline())
        return std::unexpected(AudioEngineError{"render offline: engine is not in manual rendering mode", std::nullopt});
    if (frames > mode_.maximumFrameCount || frames > buffer.frameCapacity || buffer.left.size() < frames ||
        buffer.right.size() < frames)
        return std::unexpected(AudioEngineError{
            fmt::format("render offline: {} frames exceed the buffer or the maximum frame count", frames), std::nullopt});
    if (frames > 0)
        renderBlock(buffer.left.data(), buffer.right.data(), static_cast<int>(frames));
    buffer.frameLength = frames;
    return ManualRenderingStatus::success;
}

double AudioEngine::outputLatency() const
{
    std::lock_guard graph(graphLock_);
    return engine_ ? engine_->presentationLatency() : 0;
}

double AudioEngine::ioBufferDuration() const
{
    if (mode_.isOffline())
        return fallbackIOBufferDuration;
    std::lock_guard graph(graphLock_);
    if (!engine_)
        return fallbackIOBufferDuration;
    const auto duration = engine_->ioBufferDuration();
    return duration && *duration > 0 ? *duration : fallbackIOBufferDuration;
}

double AudioEngine::presentationLatency() const
{
    if (mode_.isOffline())
        return 0;
    return outputLatency() + ioBufferDuration();
}

void AudioEngine::storeLatency() { bridge_->setLatency(presentationLatency()); }

double AudioEngine::refreshLatency()
{
    const double latency = presentationLatency();
    bridge_->setLatency(latency);
    return latency;
}

} // namespace audio
