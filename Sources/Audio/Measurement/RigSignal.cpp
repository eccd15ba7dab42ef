/*
 * Describes test signals and plays them into separate left and right buffers at 48 kHz. The
 * factory functions only fill in a value; RigToneSource::set() takes over what its kind needs and
 * rewinds, and read() continues from the frame where the last call ended. Tones depend on the
 * absolute frame number and noise on a running state, so other block sizes give the same samples.
 */
#include "Audio/Measurement/RigSignal.hpp"

#include <cmath>
#include <numbers>

namespace audio {

RigSignal RigSignal::sine(double frequency, float amplitude, std::optional<float> rightAmplitude,
                          std::uint64_t startFrame)
{
    RigSignal signal;
    signal.kind = Kind::sine;
    signal.frequency = frequency;
    signal.amplitude = amplitude;
    signal.rightAmplitude = rightAmplitude;
    signal.startFrame = startFrame;
    return signal;
}

RigSignal RigSignal::twoTone(double frequency, float amplitude, double frequency2, float amplitude2)
{
    RigSignal signal;
    signal.kind = Kind::twoTone;
    signal.frequency = frequency;
    signal.amplitude = amplitude;
    signal.frequency2 = frequency2;
    signal.amplitude2 = amplitude2;
    return signal;
}

RigSignal RigSignal::noise(float amplitude, std::uint64_t seed)
{
    RigSignal signal;
    signal.kind = Kind::noise;
    signal.amplitude = amplitude;
    signal.seed = seed;
    return signal;
}

// Clears what the other kinds use before the switch, so a second tone or start frame of an earlier
// signal cannot carry over.
void RigToneSource::set(const RigSignal& signal)
{
    active_ = true;
    frame_ = 0;
    seed_ = defaultSeed;
    frequency2_ = 0;
    amplitude2_ = 0;
    startFrame_ = 0;
    switch (signal.kind) {
    case RigSignal::Kind::sine:
        kind_ = 0;
        frequency_ = signal.frequency;
        amplitudeLeft_ = signal.amplitude;
        amplitudeRight_ = signal.rightAmplitude.value_or(signal.amplitude);
        startFrame_ = signal.startFrame;
        break;
    case RigSignal::Kind::twoTone:
        kind_ = 0;
        frequency_ = signal.frequency;
        amplitudeLeft_ = amplitudeRight_ = signal.amplitude;
        frequency2_ = signal.frequency2;
        amplitude2_ = signal.amplitude2;
        break;
    case RigSignal::Kind::noise:
        kind_ = 1;
        frequency_ = 0;
        amplitudeLeft_ = amplitudeRight_ = signal.amplitude;
        // From a seed of 0 the shifts and xors in read() would give 0 forever.
        seed_ = signal.seed == 0 ? defaultSeed : signal.seed;
        break;
    }
}

void RigToneSource::read(float* left, float* right, int frames)
{
    for (int k = 0; k < frames; ++k) {
        const std::uint64_t x = frame_ + static_cast<std::uint64_t>(k);
        // The phase still counts from frame 0: a 1000 Hz tone that starts at frame 12 opens at
        // phase 0.25, its peak.
        if (!active_ || x < startFrame_) {
            left[k] = right[k] = 0;
            continue;
        }
        if (kind_ == 1) {
            std::uint64_t s = seed_ == 0 ? defaultSeed : seed_;
            s ^= s << 13;
            s ^= s >> 7;
            s ^= s << 17;
            seed_ = s;
            // The top 53 bits fit a double exactly and give 0 to just under 1; the float can round
            // up to 1, so v spans -1 to 1 inclusive.
            const float u = static_cast<float>(static_cast<double>(s >> 11) * 0x1.0p-53);
            const float v = 2 * u - 1;
            left[k] = amplitudeLeft_ * v;
            right[k] = amplitudeRight_ * v;
            continue;
        }
        // Whole turns are dropped before the sine: 1000 Hz at frame 60 is 1.25 turns, so phase
        // 0.25.
        const double phase = std::fmod(frequency_ * static_cast<double>(x) / 48000.0, 1.0);
        const float t = static_cast<float>(std::sin(2 * std::numbers::pi * phase));
        left[k] = amplitudeLeft_ * t;
        right[k] = amplitudeRight_ * t;
        if (amplitude2_ != 0) {
            const double phase2 = std::fmod(frequency2_ * static_cast<double>(x) / 48000.0, 1.0);
            const float second = amplitude2_ * static_cast<float>(std::sin(2 * std::numbers::pi * phase2));
            left[k] += second;
            right[k] += second;
        }
    }
    // Silent frames count too, so startFrame is measured from set().
    frame_ += static_cast<std::uint64_t>(frames);
}

} // namespace audio
