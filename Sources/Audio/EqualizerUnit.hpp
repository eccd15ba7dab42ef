// The player's 10-band parametric equalizer: ten biquad bands, a global gain and a bypass.
//
// Threads: prepare() and reset() allocate or rewrite the audio state and must not run while
// process() does. process() is real-time safe (no locks, no allocation, no logging). The
// setters and getters may be called from any thread at any time; they hand values over
// through atomics and the audio thread picks them up at the start of the next block. Gain,
// global-gain and bypass changes ramp over `rampSeconds`, so they never click; filter type
// and bandwidth changes take effect at once (only the measurement harness makes them).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "Audio/EQHeadroom.hpp"
#include "Audio/EQSettings.hpp"
#include "Audio/StereoBiquad.hpp"

namespace audio {

enum class EQFilterType { parametric, lowShelf, highShelf };

class EqualizerUnit {
public:
    static constexpr int bandCount = 10;
    static constexpr std::array<float, bandCount> frequencies{60, 170, 310, 600, 1000, 3000, 6000, 12000, 14000, 16000};
    static constexpr float bandwidthOctaves = 1.0f;
    static constexpr float minGainDB = -96.0f;
    static constexpr float maxGainDB = 24.0f;
    static constexpr double rampSeconds = 0.02;
    static constexpr double defaultSampleRate = 48000;
    static constexpr int defaultMaxFrames = 4096;

    // Ten parametric bands at the band centres, one octave wide, all at 0 dB, global gain
    // 0 dB, not bypassed; prepared for 48 kHz and 4096-frame blocks.
    EqualizerUnit();
    EqualizerUnit(const EqualizerUnit&) = delete;
    EqualizerUnit& operator=(const EqualizerUnit&) = delete;

    // Allocates for blocks of up to maxFrames (longer blocks are processed in pieces) and
    // starts from silence with every parameter at its target.
    void prepare(double sampleRate, int maxFrames);
    // Clears the filter memory and jumps to the current targets without ramping.
    void reset();

    // In place, non-interleaved stereo.
    void process(float* left, float* right, int frames) noexcept;
    // In place, interleaved stereo (left, right, left, ...).
    void processInterleaved(float* samples, int frames) noexcept;

    // Gains in dB: NaN counts as 0, limited to minGainDB...maxGainDB. Bad band indices are ignored.
    void setBandGain(int band, float gainDB);
    void setGlobalGain(float gainDB);
    void setBypass(bool bypassed);
    void setBandFilterType(int band, EQFilterType type);
    // Octaves, limited to 0.05...5; NaN is one octave. Shelves use a fixed slope and ignore it.
    void setBandBandwidth(int band, float octaves);

    float bandGain(int band) const;
    float globalGain() const;
    bool isBypassed() const;
    EQFilterType bandFilterType(int band) const;
    float bandBandwidth(int band) const;
    double sampleRate() const { return sampleRate_; }
    int maxFrames() const { return maxFrames_; }

    // How the audio engine applies settings: band gains, global gain = the headroom's applied
    // preamp, bypass when disabled (values clamped and normalised first). Returns the global gain.
    float apply(const EQSettings& settings, const EQHeadroom& headroom);

private:
    struct Band {
        double frequency = 0;
        EQFilterType type = EQFilterType::parametric;
        float bandwidth = 1.0f;
        bool usable = true;
        double cosW0 = 1;
        double alpha = 0;
        float targetDB = 0;
        double root = 1; // 10^(gain/80): the square root of the RBJ amplitude A
        double targetRoot = 1;
        double rootStep = 1;
        int ramp = 0;
        StereoBiquad filter;
    };

    static double rootFor(float gainDB);
    void bump() { version_.fetch_add(1, std::memory_order_release); }
    void pickUpParameters() noexcept;
    void updateShape(Band& band) noexcept;
    static void updateCoefficients(Band& band) noexcept;
    void snapToTargets() noexcept;
    void clearState() noexcept;
    template <int Stride>
    void processChunk(float* left, float* right, int frames) noexcept;
    static void runRamping(Band& band, double* samples, int frames) noexcept;
    void runBands(double* samples, int frames) noexcept;
    void finishBlock() noexcept;

    // Targets, written by any thread.
    std::array<std::atomic<float>, bandCount> targetGain_{};
    std::array<std::atomic<int>, bandCount> targetType_{};
    std::array<std::atomic<float>, bandCount> targetBandwidth_{};
    std::atomic<float> targetGlobalGain_{0.0f};
    std::atomic<bool> targetBypass_{false};
    std::atomic<std::uint32_t> version_{0};

    // Audio state, touched only by process() (and by prepare/reset while it is not running).
    double sampleRate_ = defaultSampleRate;
    int maxFrames_ = 0;
    int rampFrames_ = 1;
    std::uint32_t seenVersion_ = 0;
    std::array<Band, bandCount> bands_{};
    double gain_ = 1;
    double gainTarget_ = 1;
    double gainStep_ = 0;
    int gainRamp_ = 0;
    bool bypassTarget_ = false;
    double mix_ = 1; // 1 = processed, 0 = dry
    double mixStep_ = 0;
    int mixRamp_ = 0;
    std::vector<double> scratch_; // interleaved stereo
};

} // namespace audio
