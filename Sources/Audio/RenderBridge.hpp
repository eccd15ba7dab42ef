// RenderBridge: the object face of the real-time render core, one per audio engine.
//
// Owns one render-core state record (through QBRenderBridge) and the graph's
// source node, plus a tone record for test signals. Call it from the main
// thread or the audio configuration queue; the render callback itself runs on
// the real-time thread inside SourceNode::render(). The bridge adds no lock.
//
//   format(), sourceNode()            the node to put at the head of the graph
//   setHostPaused / isHostPaused / isHostPauseSettled    5 ms host-pause ramp
//   fadeIn(seconds)                   fade-in from 0 on the next delivered frame
//   setBalance(balance) / channelGains(balance)          balance law, -1 ... +1
//   setLatency(seconds) / latencySeconds() / latencyFrames()
//   setOutputMuted(muted)             zeros to the device; ring, probes, TTFA go on
//   armTTFA() / ttfaArmedNanos() / ttfaNanos() / ttfaMilliseconds()
//   counters()                        RenderCounters, never reset
//   copyNewest(count, lag)            new array, or nullopt when no data
//   copyNewest(into, lag) / copyFrames(from, into)      into caller buffers
//   ringFramesWritten(), maxLagFrames(window)
//   enableProbe(capacity) / probeCount() / probeRecords(from)
//   setTestSignal(signal)             tone source in place of libmpv; nullopt restores it
//   aoDescription()                   "vardle pull AO"
//
// Stop the audio graph before destroying the bridge: a running callback may
// still use the tone record.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "AudioRender/AudioRender.hpp"

namespace audio {

struct RenderCounters {
    uint64_t callbacks = 0;
    uint64_t frames = 0;
    uint64_t shortReads = 0;
    uint64_t silentCallbacks = 0;
    uint64_t aoUnavailable = 0;
    uint64_t hostPausedCallbacks = 0;
    uint64_t lastCallbackNanos = 0;
    uint32_t lastFrameCount = 0;

    bool operator==(const RenderCounters&) const = default;
};

void to_json(nlohmann::json& json, const RenderCounters& counters);

// Bitwise identical to QBProbeRecord.
struct ProbeRecord {
    uint64_t nanos = 0;
    int32_t frames = 0;
    int32_t got = 0;
    float firstR = 0;
    float lastR = 0;
    float peak = 0;
    float rmsL = 0;

    bool isSilent() const { return peak <= 0; }
    bool operator==(const ProbeRecord&) const = default;
};

struct TestSignal {
    struct Sine {
        double frequency = 0;
        float amplitude = 0;
        std::optional<float> rightAmplitude;
        uint64_t startFrame = 0;
        bool operator==(const Sine&) const = default;
    };
    struct TwoTone {
        double frequency = 0;
        float amplitude = 0;
        double frequency2 = 0;
        float amplitude2 = 0;
        bool operator==(const TwoTone&) const = default;
    };
    struct Noise {
        float amplitude = 0;
        uint64_t seed = 0;
        bool operator==(const Noise&) const = default;
    };
    struct Counter {
        bool operator==(const Counter&) const = default;
    };

    std::variant<Sine, TwoTone, Noise, Counter> value;

    static TestSignal sine(double frequency, float amplitude, std::optional<float> rightAmplitude = std::nullopt,
                           uint64_t startFrame = 0)
    {
        return {Sine{frequency, amplitude, rightAmplitude, startFrame}};
    }
    static TestSignal twoTone(double frequency, float amplitude, double frequency2, float amplitude2)
    {
        return {TwoTone{frequency, amplitude, frequency2, amplitude2}};
    }
    static TestSignal noise(float amplitude, uint64_t seed) { return {Noise{amplitude, seed}}; }
    static TestSignal counter() { return {Counter{}}; }

    bool operator==(const TestSignal&) const = default;
};

struct ChannelGains {
    float left = 1;
    float right = 1;
    bool operator==(const ChannelGains&) const = default;
};

class RenderBridge final {
public:
    static constexpr double sampleRate = 48000.0;
    static constexpr int pauseRampFrames = 240;
    static constexpr int ringFrames = 65536;
    static constexpr int ringGuardFrames = 4096;

    // Throws std::bad_alloc when the state record cannot be allocated.
    RenderBridge();
    ~RenderBridge();
    RenderBridge(const RenderBridge&) = delete;
    RenderBridge& operator=(const RenderBridge&) = delete;

    const AudioFormat& format() const;
    const std::shared_ptr<SourceNode>& sourceNode() const;
    // The raw record, for offline rendering and measurement rigs.
    QBRender* render() const;

    void setHostPaused(bool paused);
    bool isHostPaused() const;
    bool isHostPauseSettled() const;

    void fadeIn(double seconds);

    void setBalance(double balance);
    static ChannelGains channelGains(double balance);

    void setLatency(double seconds);
    double latencySeconds() const;
    int64_t latencyFrames() const;

    void setOutputMuted(bool muted);

    void armTTFA();
    // Runs on the arming thread after each armTTFA(), so that the output can pull sooner while
    // the load's first audio is awaited. Set once, before anything arms.
    void setArmedHandler(std::function<void()> handler);
    uint64_t ttfaArmedNanos() const;
    std::optional<uint64_t> ttfaNanos() const;
    std::optional<double> ttfaMilliseconds() const;

    RenderCounters counters() const;

    std::optional<std::vector<float>> copyNewest(int count, int lagFrames) const;
    bool copyNewest(std::span<float> into, int lagFrames) const;
    uint64_t ringFramesWritten() const;
    bool copyFrames(uint64_t from, std::span<float> into) const;
    static int maxLagFrames(int window);

    bool enableProbe(int64_t capacity);
    int probeCount() const;
    std::vector<ProbeRecord> probeRecords(int from) const;

    void setTestSignal(const std::optional<TestSignal>& signal);

    static std::string aoDescription();

private:
    std::unique_ptr<QBRenderBridge> wrapper_;
    QBToneSource* tone_;
    std::function<void()> armed_;
};

} // namespace audio
