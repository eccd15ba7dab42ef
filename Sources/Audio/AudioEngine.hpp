// AudioEngine: the player's output stage.
//
// Graph: the render bridge's source node -> the 10-band equalizer -> the mixer's
// output volume -> an SDL2 device (live) or the caller's buffer (offline). One
// function renders the graph in both modes, so renderOffline() gives exactly what
// the device would get. The device callback runs only that function: atomics, no
// locks, no allocation.
//
// Around it: start/stop, host pause with its ramp wait, idle stop with generation
// tokens, volume on a (v/100)^2 curve, balance, equalizer with a boost cap, taps,
// latency figures, and (AudioEngineRecovery.cpp) configuration changes, device
// following and recovery on the serial queue "vardle.audio.config".
//
// The state and the locks are in AudioEngine_p.hpp.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Audio/AudioOutput.hpp"
#include "Audio/AudioScheduler.hpp"
#include "Audio/EQHeadroom.hpp"
#include "Audio/EQPreset.hpp"
#include "Audio/EQSettings.hpp"
#include "Audio/EqualizerUnit.hpp"
#include "Audio/RecoveryReport.hpp"
#include "Audio/RenderBridge.hpp"

namespace audio {

struct RenderingMode {
    enum class Kind { offline, live };
    Kind kind = Kind::live;
    uint32_t maximumFrameCount = 0;

    static RenderingMode live() { return {Kind::live, 0}; }
    static RenderingMode offline(uint32_t maximumFrameCount) { return {Kind::offline, maximumFrameCount}; }
    bool isOffline() const { return kind == Kind::offline; }
    bool operator==(const RenderingMode& other) const
    {
        return kind == other.kind && (kind == Kind::live || maximumFrameCount == other.maximumFrameCount);
    }
};

enum class TapPoint { sourceOutput, eqOutput, mixerOutput };

struct AudioEngineError {
    std::string message;
    std::optional<CoreAudioError> device; // set for device binding failures
    const std::string& description() const { return message; }
};

// Non-interleaved stereo at 48 kHz.
struct PCMBuffer {
    explicit PCMBuffer(uint32_t frameCapacity = 0)
        : left(frameCapacity)
        , right(frameCapacity)
        , frameCapacity(frameCapacity)
    {
    }
    std::vector<float> left;
    std::vector<float> right;
    uint32_t frameCapacity = 0;
    uint32_t frameLength = 0;
};

struct AudioTime {
    uint64_t sampleTime = 0; // frames of this tap point since the tap was installed
    uint64_t hostNanos = 0;  // monotonic time the block was delivered
};

enum class ManualRenderingStatus { success, error };

class AudioEngine final : public std::enable_shared_from_this<AudioEngine> {
public:
    using TapBlock = std::function<void(const PCMBuffer&, AudioTime)>;

    static constexpr std::array<float, 10> eqFrequencies{60, 170, 310, 600, 1000, 3000, 6000, 12000, 14000, 16000};
    static constexpr float eqBandwidthOctaves = 1.0f;
    static constexpr float eqGainMin = -12.0f;
    static constexpr float eqGainMax = 12.0f;
    static constexpr double debounceInterval = 0.15;
    static constexpr double selfInflictedDebounceInterval = 0.01;
    static constexpr double selfInflictedWindow = 1.5;
    static constexpr int maxStartAttempts = 3;
    static constexpr double recoveryFadeSeconds = 0.05;
    // A failed run is tried again this long after it, up to this many times in a row; a new
    // trigger from outside gives it that many again. A sound server that has just come back may
    // refuse its first streams, and nothing else would ask again.
    static constexpr double failedRecoveryRetryInterval = 1.0;
    static constexpr int maxFailedRecoveryRetries = 3;
    static constexpr double idleStopDelay = 30;
    static constexpr double fallbackIOBufferDuration = 512.0 / 48000.0;
    static constexpr int liveMaxFrames = 4096;
    // The live render block: a device callback of any length is rendered in blocks of this size.
    static constexpr int liveBlockFrames = 512;

    struct Options {
        std::shared_ptr<AudioPlatform> platform;   // SDL2 and the sound server when null
        std::shared_ptr<AudioScheduler> scheduler; // "vardle.audio.config" queue when null
    };

    static std::expected<std::shared_ptr<AudioEngine>, AudioEngineError>
    create(double volume, RenderingMode mode = RenderingMode::live(), Options options = {});
    ~AudioEngine();
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    RenderBridge& bridge();
    const RenderingMode& renderingMode() const;
    bool isRunning() const;

    std::expected<void, AudioEngineError> start();
    // Opens a device like the output's without starting it, and closes it again off this
    // thread: whether start() can succeed, with nothing rendered and the output left closed.
    std::expected<void, AudioEngineError> tryOutput();
    void stop();
    // The last stop, for the quit: the output stops at once and its device closes off this
    // thread (a close can wait for the sound server); no recovery opens one again.
    void release();
    void hostPause();
    bool hostPauseAndWaitForRamp(double timeout);
    void hostResume(double fadeSeconds);

    void scheduleIdleStop(double after);
    void cancelIdleStop();
    void idleStopNow();
    // The same, the device closed off this thread: what it has queued at the sound server is
    // dropped rather than played out, and the caller does not wait for the close.
    void idleStopNowWithoutWaiting();
    bool isIdleStopped() const;
    std::expected<bool, AudioEngineError> resumeFromIdleStop();

    void setVolume(double volume);
    float mixerOutputVolume() const;
    static float mixerVolume(double volume);
    void setBalance(double balance);
    double balance() const;

    void setEQBand(int index, float gain);
    void setPreamp(float gain);
    void setEQEnabled(bool enabled);
    void apply(const EQSettings& settings);
    void apply(const EQPreset& preset);
    void setEQHeadroom(const EQHeadroom& headroom);
    EQSettings eqSettings() const;
    std::vector<float> eqBandGains() const;
    EQHeadroom eqHeadroom() const;
    float appliedPreamp() const;
    const EqualizerUnit& eqUnit() const;

    // 48 kHz stereo, non-interleaved.
    AudioFormat manualRenderingFormat() const;
    std::expected<ManualRenderingStatus, AudioEngineError> renderOffline(uint32_t frames, PCMBuffer& buffer);
    void installTap(TapPoint point, uint32_t bufferSize, TapBlock block);
    void removeTap(TapPoint point);

    double outputLatency() const;
    double ioBufferDuration() const;
    double presentationLatency() const;
    double refreshLatency();

    // Configuration changes and recovery.
    void setSourceControl(std::optional<SourceControl> control);
    void setRecoveryHandler(std::function<void(const RecoveryReport&)> handler);
    void setAutomaticRecovery(bool automatic);
    ConfigurationStats configurationStats() const;
    void setFollowsDefaultOutput(bool on);
    void followDefaultOutputNow();
    std::expected<void, AudioEngineError> setOutputDevice(uint32_t id);
    std::optional<uint32_t> outputDevice() const;

    // Renders one block of the graph into interleaved stereo, exactly as the device callback
    // does; `engine` is the AudioEngine. Real-time safe.
    static void renderInterleaved(void* engine, float* interleaved, int frames) noexcept;

private:
    struct Private; // AudioEngine_p.hpp
    enum class Trigger { configurationChange, defaultOutput, recheck };
    struct RecoveryRun;

    AudioEngine(double volume, RenderingMode mode, Options options);
    std::expected<void, AudioEngineError> makeOutputLocked();
    void applyMixerVolumeLocked();
    void applyEQLocked();
    void observeLocked();
    void pendingIdleStop(int token);
    // Whether this call stopped the output (false: it was already idle-stopped).
    bool idleStop(bool closeAside);
    void storeLatency();
    std::expected<void, AudioEngineError> startOutputLocked(bool prepare);
    std::optional<uint32_t> currentDeviceLocked() const;
    std::optional<std::string> bindLocked(uint32_t device);
    std::expected<void, AudioEngineError> rebuildLocked(std::optional<uint32_t> target);

    // Configuration changes and recovery (AudioEngineRecovery.cpp), in the order they run.
    void trigger(Trigger kind);
    void recover();
    bool isReleased() const;
    RecoveryRun beginRecovery();
    void findTarget(RecoveryRun& run);
    void settleWithoutRestart(RecoveryRun& run);
    void silenceForRecovery(RecoveryRun& run);
    void restartOutputLocked(RecoveryRun& run);
    bool moveToTargetLocked(RecoveryRun& run);
    bool restartInPlaceLocked(RecoveryRun& run);
    void rebuildAsLastResortLocked(RecoveryRun& run);
    void resumeAfterRecovery(RecoveryRun& run);
    bool recordRecovery(RecoveryReport& report);
    void retryFailedRecovery();

    std::unique_ptr<Private> d_;
};

} // namespace audio
