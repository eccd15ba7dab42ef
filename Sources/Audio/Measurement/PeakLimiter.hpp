// A stereo-linked lookahead peak limiter with a 0 dBFS ceiling.
//
// The signal is delayed by the attack time; the gain needed for the loudest sample in that
// window is held over the window and smoothed by a moving average of the same length, so the
// output never exceeds the ceiling. The gain recovers with a one-pole release. Settings are
// made before processing (prepare() and the setters must not run while process() does);
// process() itself takes no lock and allocates nothing.
#pragma once

#include <cstdint>
#include <vector>

namespace audio {

class PeakLimiter {
public:
    static constexpr double minimumAttackSeconds = 0.0001;
    static constexpr double maximumAttackSeconds = 0.05;
    static constexpr double minimumReleaseSeconds = 0.0001;
    static constexpr double maximumReleaseSeconds = 5.0;
    static constexpr float ceiling = 1.0f;

    // Attack 12 ms, release 24 ms, pre-gain 0 dB, at 48 kHz.
    PeakLimiter();

    void prepare(double sampleRate);
    // Clamped to the ranges above; NaN keeps the current value. Each clears the limiter's memory.
    void setAttack(double seconds);
    void setRelease(double seconds);
    // dB, limited to -40...40.
    void setPreGain(double decibels);

    double attack() const { return attack_; }
    double release() const { return release_; }
    double preGain() const { return preGainDB_; }
    // The lookahead delay.
    int latencyFrames() const { return lookahead_; }
    double latencySeconds() const { return lookahead_ / sampleRate_; }

    void reset();
    void process(float* left, float* right, int frames) noexcept;

private:
    void configure();

    double sampleRate_ = 48000;
    double attack_ = 0.012;
    double release_ = 0.024;
    double preGainDB_ = 0;
    double preGain_ = 1;
    double releaseCoefficient_ = 0;
    int lookahead_ = 0;
    int window_ = 1; // lookahead + 1

    std::vector<float> delayLeft_;
    std::vector<float> delayRight_;
    int delayIndex_ = 0;

    // Sliding minimum of the required gain: a monotonic queue of (position, gain).
    std::vector<std::int64_t> queuePosition_;
    std::vector<double> queueGain_;
    int queueHead_ = 0;
    int queueSize_ = 0;
    std::int64_t position_ = 0;

    double envelope_ = 1;
    // Moving average of the envelope over the window.
    std::vector<double> averageRing_;
    int averageIndex_ = 0;
    double averageSum_ = 0;
};

} // namespace audio
