// The analytic magnitude response of the ten peaking bands (RBJ biquads at 48 kHz).
#pragma once

#include <array>
#include <span>
#include <vector>

namespace audio::EQResponse {

inline constexpr double sampleRate = 48000;
inline constexpr std::array<double, 10> frequencies{60, 170, 310, 600, 1000, 3000, 6000, 12000, 14000, 16000};
inline constexpr double bandwidthOctaves = 1.0;

// 20 Hz and 48 points per octave up to 20 kHz, plus the band centres: 489 ascending values.
const std::vector<double>& grid();

// One peaking band's gain in dB at a frequency.
double bandGainDB(double centre, double gainDB, double at, double bandwidth, double sampleRate);

// The whole curve (at most ten gains, unclamped) at one frequency.
double gainDB(double at, std::span<const float> bands);

// The highest gain of the curve; for a curve without boosts, the larger of its two edges.
double peakGainDB(std::span<const float> bands);

} // namespace audio::EQResponse
