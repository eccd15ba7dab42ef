// The equalizer window's slider conversions and its 113 x 19 curve graph. Slider values run from
// 0 (-12 dB) over 50 (0 dB) to 100 (+12 dB); rounding to nearest takes halves away from zero.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "SkinKit/Image/Bitmap.hpp"
#include "SkinKit/Image/IntGeometry.hpp"
#include "SkinKit/Image/RGBA.hpp"

namespace skinkit {

namespace EQSliderGeometry {

inline constexpr std::int64_t travel = 51;
inline constexpr std::int64_t frames = 28;
inline constexpr double minDecibels = -12;
inline constexpr double maxDecibels = 12;
inline constexpr double snapDecibels = 0.6;

// Background frame 0 ... 27.
std::int64_t frame(double value);
// Where frame f lies in the slider background sprite: two rows of 14.
IntPoint frameOffset(std::int64_t frame);
// 0 (top) ... 51 (bottom).
std::int64_t thumbOffset(double value);
double value(std::int64_t thumbOffset);
// Snapped to 0 within 0.6 dB.
double decibels(double value);
double valueForDecibels(double decibels);

} // namespace EQSliderGeometry

namespace EQGraph {

inline constexpr std::int64_t height = 19;
inline constexpr std::int64_t bandSpacing = 12;
inline constexpr std::int64_t columns = 109;

// Graph row 0 (top, +12 dB) ... 18 of a band value.
std::int64_t row(double bandValue);
// The preamp line, mirrored: 0 at value 0, 18 at 100.
std::int64_t preampRow(double preampValue);
// One row per graph column through a natural cubic spline; anything but ten values draws flat.
std::vector<std::int64_t> curveRows(const std::vector<double>& bands);
// Heights at every integer x from 0 to the last x (xs strictly increasing, at least two points).
std::vector<double> spline(const std::vector<double>& xs, const std::vector<double>& ys);

// The resolved preamp-line sprite: the sheet and the rectangle on it.
struct PreampLine {
    const Bitmap& sheet;
    IntRect rect;
};

// Copies the preamp line (when given) and, with at least 19 colours, the curve, each pixel in its
// row's colour, unblended; colours of alpha 0 are skipped.
void draw(const std::vector<double>& bands, double preamp, const std::vector<RGBA>& colors,
          std::optional<PreampLine> preampLine, Bitmap& bitmap, IntPoint origin);

} // namespace EQGraph
} // namespace skinkit
