/*
 * Computes how much the equalizer bands raise or lower each frequency and finds the highest point
 * of the curve. peakGainDB() walks the grid, gainDB() sums the bands at one frequency, and
 * bandGainDB() evaluates a single filter.
 */
#include "Audio/EQResponse.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace audio::EQResponse {

const std::vector<double>& grid()
{
    static const std::vector<double> values = [] {
        std::vector<double> result{20.0};
        for (int k = 1; k <= 479; ++k) {
            const double f = 20.0 * std::pow(2.0, k / 48.0);
            // The last step, k = 479, lands near 20186 Hz and is dropped.
            if (f <= 20000.0)
                result.push_back(f);
        }
        result.insert(result.end(), frequencies.begin(), frequencies.end());
        std::sort(result.begin(), result.end());
        return result;
    }();
    return values;
}

double bandGainDB(double centre, double gainDB, double at, double bandwidth, double sampleRate)
{
    // A centre at 0 or at half the sample rate would also make the sine below vanish and divide by
    // zero.
    if (gainDB == 0 || !(centre > 0 && centre < sampleRate / 2))
        return 0;
    const double a = std::pow(10.0, gainDB / 40.0);
    const double w0 = 2 * std::numbers::pi * centre / sampleRate;
    const double alpha = std::sin(w0) * std::sinh(0.34657359027997264 * bandwidth * w0 / std::sin(w0));
    const double b0 = 1 + alpha * a, b1 = -2 * std::cos(w0), b2 = 1 - alpha * a;
    const double a0 = 1 + alpha / a, a1 = -2 * std::cos(w0), a2 = 1 - alpha / a;
    const double w = 2 * std::numbers::pi * at / sampleRate;
    const double c1 = std::cos(w), s1 = std::sin(w), c2 = std::cos(2 * w), s2 = std::sin(2 * w);
    // Magnitude of the polynomial on the unit circle, from its real and imaginary parts.
    const double numerator = std::sqrt(std::pow(b0 + b1 * c1 + b2 * c2, 2) + std::pow(b1 * s1 + b2 * s2, 2));
    const double denominator = std::sqrt(std::pow(a0 + a1 * c1 + a2 * c2, 2) + std::pow(a1 * s1 + a2 * s2, 2));
    return 20 * std::log10(numerator / denominator);
}

double gainDB(double at, std::span<const float> bands)
{
    double sum = 0;
    const std::size_t count = std::min(bands.size(), frequencies.size());
    for (std::size_t i = 0; i < count; ++i) {
        if (bands[i] == 0.0f)
            continue;
        // Filters in series multiply, so their decibels add.
        sum += bandGainDB(frequencies[i], bands[i], at, bandwidthOctaves, sampleRate);
    }
    return sum;
}

double peakGainDB(std::span<const float> bands)
{
    // Neighbouring boosts overlap and add up, so the peak can exceed the largest single gain and
    // has to be searched for.
    if (std::any_of(bands.begin(), bands.end(), [](float gain) { return gain > 0; })) {
        double peak = -std::numeric_limits<double>::infinity();
        for (double f : grid())
            peak = std::max(peak, gainDB(f, bands));
        return peak;
    }
    if (bands.empty())
        return 0;
    return std::max(gainDB(20, bands), gainDB(20000, bands));
}

} // namespace audio::EQResponse
