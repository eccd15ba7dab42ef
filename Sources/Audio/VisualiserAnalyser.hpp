// Turns the audio being heard into one VisualiserFrame per display tick: a Hann-windowed
// 1024-point DFT mapped onto 19 logarithmic bars with falling peaks, plus an oscilloscope.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "Audio/RenderBridge.hpp"
#include "Audio/VisualiserFrame.hpp"

namespace audio {

class VisualiserAnalyser {
public:
    struct Settings {
        float floorDB = -60.0f;  // maps to level 0 (dB relative to a full-scale sine)
        float ceilingDB = -6.0f; // maps to level 1
        float barFalloffPerSecond = 1.40625f;
        float peakInitialSpeed = 0.02197265625f;              // level units per second
        float peakAccelerationPerSecond = 17.44940185546875f; // speed factor per second

        bool operator==(const Settings&) const = default;
    };

    // Bins first...last of one bar, or -1 and -1 for a bar too narrow to hold a whole bin,
    // which is read by interpolating at its centre (in bins).
    struct Band {
        int first = -1;
        int last = -1;
        float centre = 0.0f;

        bool operator==(const Band&) const = default;
    };

    static constexpr int windowSize = 1024;
    static constexpr double minFrequency = 40.0;
    static constexpr double maxFrequency = 16000.0;
    static constexpr double sampleRate = 48000.0;
    static constexpr double binWidth = sampleRate / windowSize; // 46.875 Hz
    // Band power of a full-scale sine centred on a bin: 512² in its bin and 256² in each neighbour.
    static constexpr float fullScalePower = 393216.0f;
    // Ring history the analyser may reach back: lag + windowSize stays within 61,440 frames.
    static constexpr int maxLagFrames = 60416;
    static constexpr std::uint64_t stallNanos = 149'999'999;

    // Plans the DFT, so create analysers on the main thread. `bridge` may be null (sample-fed
    // use); it is not owned and must outlive the analyser.
    explicit VisualiserAnalyser(const RenderBridge* bridge = nullptr);
    VisualiserAnalyser(const RenderBridge* bridge, Settings settings);
    ~VisualiserAnalyser();
    VisualiserAnalyser(const VisualiserAnalyser&) = delete;
    VisualiserAnalyser& operator=(const VisualiserAnalyser&) = delete;

    // Reads the newest audio the listener hears (latency-compensated) and advances bars and peaks.
    VisualiserFrame analyse(std::uint64_t nowNanos);
    // The same over caller-supplied mono samples; only the newest windowSize are used.
    VisualiserFrame analyse(std::span<const float> samples, std::uint64_t nowNanos);
    // Levels, peaks and clocks back to the start; the scope points stay.
    void reset();

    const Settings& settings() const { return settings_; }
    // Blocks windowed and transformed so far: a tick that finds no new audio transforms none.
    std::uint64_t transforms() const { return transforms_; }
    void setSettings(const Settings& settings) { settings_ = settings; }

    // The 20 edges 40 * 400^(k/19) Hz.
    static const std::array<double, 20>& bandEdges();
    static const std::array<Band, VisualiserFrame::barCount>& bandLayout();
    // The bar whose band holds the frequency: 40 Hz up to (not including) 16 kHz.
    static std::optional<int> bar(double frequency);

private:
    struct Plan;

    // Which block `samples_` holds: a display tick that finds the ring where the last one read
    // it sees the same block, and reuses its band powers instead of transforming it again.
    struct Block {
        enum class Kind { none, silence, ring };
        Kind kind = Kind::none;
        std::uint64_t written = 0;
        int lag = 0;

        bool operator==(const Block&) const = default;
    };

    VisualiserFrame process(std::uint64_t nowNanos, std::uint64_t framesWritten, bool fresh);
    void transform();
    // Silence as the block: true when it was not held already, so it is transformed once.
    bool holdSilence();

    Settings settings_;
    const RenderBridge* bridge_ = nullptr;
    Plan* plan_ = nullptr;
    float* windowed_ = nullptr; // DFT input, SIMD-aligned
    void* spectrum_ = nullptr;  // DFT output: windowSize / 2 + 1 complex values
    std::array<float, windowSize> samples_{};
    std::array<float, windowSize> window_{};
    std::array<float, windowSize / 2> power_{};
    std::array<float, VisualiserFrame::barCount> bandPower_{};
    Block block_;
    std::uint64_t transforms_ = 0;
    std::array<float, VisualiserFrame::barCount> bars_{};
    std::array<float, VisualiserFrame::barCount> peaks_{};
    std::array<float, VisualiserFrame::barCount> peakSpeed_{};
    std::array<float, VisualiserFrame::scopeCount> scope_{};
    std::uint64_t lastNanos_ = 0;
    std::uint64_t framesFed_ = 0;
    std::uint64_t lastWritten_ = ~std::uint64_t{0};
    std::uint64_t lastAdvanceNanos_ = 0;
};

} // namespace audio
