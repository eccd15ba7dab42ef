// Test signals of the offline measurement rigs, synthesised exactly as the render core's tone
// reader does (same phase arithmetic and noise generator), so offline figures match live ones.
#pragma once

#include <cstdint>
#include <optional>

namespace audio {

struct RigSignal {
    enum class Kind { sine, twoTone, noise };

    Kind kind = Kind::sine;
    double frequency = 0;
    float amplitude = 0;
    std::optional<float> rightAmplitude;
    std::uint64_t startFrame = 0;
    double frequency2 = 0;
    float amplitude2 = 0;
    std::uint64_t seed = 0;

    static RigSignal sine(double frequency, float amplitude, std::optional<float> rightAmplitude = std::nullopt,
                          std::uint64_t startFrame = 0);
    static RigSignal twoTone(double frequency, float amplitude, double frequency2, float amplitude2);
    static RigSignal noise(float amplitude, std::uint64_t seed);

    bool operator==(const RigSignal&) const = default;
};

class RigToneSource {
public:
    // Restarts at frame 0 with the signal's parameters; silence until a signal is set.
    void set(const RigSignal& signal);
    void read(float* left, float* right, int frames);

private:
    static constexpr std::uint64_t defaultSeed = 0x9E3779B97F4A7C15ULL;

    bool active_ = false;
    int kind_ = 0; // 0 sine (one or two tones), 1 noise
    double frequency_ = 0;
    float amplitudeLeft_ = 0;
    float amplitudeRight_ = 0;
    double frequency2_ = 0;
    float amplitude2_ = 0;
    std::uint64_t startFrame_ = 0;
    std::uint64_t frame_ = 0;
    std::uint64_t seed_ = defaultSeed;
};

} // namespace audio
