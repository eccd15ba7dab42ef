/*
 * Measures single tones by correlating samples with a sine and a cosine, and builds harmonic
 * distortion from such measurements.
 */
#include "Audio/Measurement/EQMeasurement.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace audio::EQMeasurement {

double amplitude(std::span<const float> samples, double frequency, double sampleRate)
{
    const auto n = static_cast<double>(samples.size());
    if (!(frequency > 0) || !(sampleRate > 0))
        return 0;
    // Cuts the input to whole cycles, because a partial cycle would leak into the result. With 500
    // samples of 1000 Hz at 48000 Hz, 10.4 cycles become 10, or 480 samples; less than one cycle
    // yields 0.
    const double whole = std::round(sampleRate * std::floor(frequency * n / sampleRate) / frequency);
    const auto count = static_cast<std::size_t>(std::min(n, std::max(whole, 0.0)));
    if (count < 1)
        return 0;
    double re = 0, im = 0;
    const double step = 2 * std::numbers::pi * frequency / sampleRate;
    for (std::size_t i = 0; i < count; ++i) {
        const double x = samples[i];
        const double angle = step * static_cast<double>(i);
        re += x * std::cos(angle);
        im += x * std::sin(angle);
    }
    return 2 * std::sqrt(re * re + im * im) / static_cast<double>(count);
}

double thdDB(std::span<const float> samples, double frequency)
{
    const double fundamental = amplitude(samples, frequency, 48000);
    if (!(fundamental > 0))
        return 0;
    double sum = 0;
    for (int k = 2; k <= 10; ++k) {
        if (k * frequency >= 24000)
            continue;
        const double harmonic = amplitude(samples, k * frequency, 48000);
        sum += harmonic * harmonic;
    }
    // The sum holds squared amplitudes, hence 10 rather than 20. The floor keeps the logarithm
    // finite when no harmonic is found.
    return 10 * std::log10(std::max(sum, 1e-30) / (fundamental * fundamental));
}

} // namespace audio::EQMeasurement
