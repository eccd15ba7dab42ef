/*
 * Converts equalizer values between the 0 to 100 scale, slider sprites, thumb pixels and decibels,
 * and draws the response curve. The slider functions are independent pure conversions that clamp
 * their input. For the graph, draw calls curveRows, which turns ten band values into rows spaced
 * 12 pixels apart, runs spline through them and rounds the heights back to rows. draw then joins
 * neighbouring columns with vertical runs.
 */
#include "SkinKit/Render/EQGeometry.hpp"

#include <algorithm>
#include <cmath>

namespace skinkit {

namespace EQSliderGeometry {

std::int64_t frame(double value)
{
    // Written as a negation so that NaN, for which every comparison is false, also ends at 0 and
    // never reaches lround.
    if (!(value > 0))
        return 0;
    // 50 gives 13.5 and rounds to frame 14, the first of the second sprite row; 100 gives 27.
    return std::lround(std::min(value, 100.0) / 100.0 * 27.0);
}

IntPoint frameOffset(std::int64_t frame)
{
    // Cells are 15 x 65 pixels: frame 14 lies at (0, 65) and frame 27 at (195, 65).
    return {(frame % 14) * 15, (frame / 14) * 65};
}

std::int64_t thumbOffset(double value)
{
    if (!(value > 0))
        return 51;
    // The tiny addend keeps a product that floating point leaves just below a whole number from
    // being floored one pixel too high on the track. 50 gives 25.5 and so 25.
    return static_cast<std::int64_t>(std::floor((1.0 - std::min(value, 100.0) / 100.0) * 51.0 + 0.000000001));
}

double value(std::int64_t thumbOffset)
{
    const auto o = static_cast<double>(std::clamp<std::int64_t>(thumbOffset, 0, travel));
    // Offset 25 gives about 50.98 rather than 50, as no whole pixel lies at the middle; the snap
    // in decibels turns this into 0 dB.
    return (1.0 - o / 51.0) * 100.0;
}

double decibels(double value)
{
    if (!(value > 0))
        return minDecibels;
    const double db = (std::min(value, 100.0) - 50.0) / 50.0 * 12.0;
    // Offsets 25 and 26 both lie about 0.24 dB from the middle and snap to 0, while offset 24
    // gives about 0.71 dB and is kept.
    return std::fabs(db) < snapDecibels ? 0.0 : db;
}

double valueForDecibels(double decibels)
{
    // NaN needs its own test, since it would pass both the comparison and std::min unchanged.
    if (std::isnan(decibels) || decibels <= minDecibels)
        return 0;
    return std::min(decibels, maxDecibels) / 12.0 * 50.0 + 50.0;
}

} // namespace EQSliderGeometry

namespace EQGraph {

std::int64_t row(double bandValue)
{
    if (!(bandValue > 0))
        return 18;
    // 75 gives 4.5 and so row 5; the neutral 50 gives row 9.
    return std::lround((100.0 - std::min(bandValue, 100.0)) / 100.0 * 18.0);
}

std::int64_t preampRow(double preampValue)
{
    if (!(preampValue > 0))
        return 0;
    return std::lround(std::min(preampValue, 100.0) / 100.0 * 18.0);
}

std::vector<double> spline(const std::vector<double>& xs, const std::vector<double>& ys)
{
    const std::size_t n = xs.size();
    // Two points are the least that form a segment; the first and last matrix rows below index a
    // neighbour.
    if (n < 2 || ys.size() != n)
        return {};
    // Slopes k from the natural end condition, as an n x (n + 1) augmented matrix.
    std::vector<std::vector<double>> m(n, std::vector<double>(n + 1, 0.0));
    const auto d = [&](std::size_t i) { return xs[i] - xs[i - 1]; };
    // The end rows set the second derivative to zero at the outer points; the inner rows make it
    // continuous where two segments meet.
    m[0][0] = 2 / d(1);
    m[0][1] = 1 / d(1);
    m[0][n] = 3 * (ys[1] - ys[0]) / (d(1) * d(1));
    for (std::size_t i = 1; i + 1 < n; ++i) {
        m[i][i - 1] = 1 / d(i);
        m[i][i] = 2 * (1 / d(i) + 1 / d(i + 1));
        m[i][i + 1] = 1 / d(i + 1);
        m[i][n] = 3 * ((ys[i] - ys[i - 1]) / (d(i) * d(i)) + (ys[i + 1] - ys[i]) / (d(i + 1) * d(i + 1)));
    }
    m[n - 1][n - 2] = 1 / d(n - 1);
    m[n - 1][n - 1] = 2 / d(n - 1);
    m[n - 1][n] = 3 * (ys[n - 1] - ys[n - 2]) / (d(n - 1) * d(n - 1));
    // Gaussian elimination with partial pivoting (the first largest entry on ties).
    for (std::size_t i = 0; i < n; ++i) {
        // Swapping in the largest remaining entry keeps the divisor away from zero and limits
        // rounding error.
        std::size_t pivot = i;
        for (std::size_t r = i + 1; r < n; ++r) {
            if (std::fabs(m[r][i]) > std::fabs(m[pivot][i]))
                pivot = r;
        }
        std::swap(m[i], m[pivot]);
        for (std::size_t r = i + 1; r < n; ++r) {
            const double factor = m[r][i] / m[i][i];
            // Starts right of the pivot column, because the factor still depends on that entry; it
            // is zeroed afterwards.
            for (std::size_t c = i + 1; c <= n; ++c)
                m[r][c] -= factor * m[i][c];
            m[r][i] = 0;
        }
    }
    std::vector<double> k(n, 0.0);
    // Back substitution from the last row: each solved slope is moved to the right-hand side of
    // the rows above. The test-then-decrement form lets the unsigned index reach 0 without
    // wrapping.
    for (std::size_t i = n; i-- > 0;) {
        k[i] = m[i][n] / m[i][i];
        for (std::size_t r = 0; r < i; ++r)
            m[r][n] -= m[r][i] * k[i];
    }
    const auto last = static_cast<std::int64_t>(xs[n - 1]);
    std::vector<double> heights;
    heights.reserve(static_cast<std::size_t>(std::max<std::int64_t>(last + 1, 0)));
    std::size_t i = 1;
    for (std::int64_t xi = 0; xi <= last; ++xi) {
        const auto x = static_cast<double>(xi);
        // The strict comparison leaves a point that lies on a knot in the segment to its left,
        // where t is 1 and the height equals the knot's own.
        while (i < n - 1 && x > xs[i])
            ++i;
        const double di = d(i);
        const double t = (x - xs[i - 1]) / di;
        const double a = k[i - 1] * di - (ys[i] - ys[i - 1]);
        const double b = -k[i] * di + (ys[i] - ys[i - 1]);
        // A straight line between the two points plus a term that vanishes at t = 0 and t = 1, so
        // the curve passes through the knots while a and b bend it to the solved slopes.
        heights.push_back((1 - t) * ys[i - 1] + t * ys[i] + t * (1 - t) * ((1 - t) * a + t * b));
    }
    return heights;
}

std::vector<std::int64_t> curveRows(const std::vector<double>& bands)
{
    const std::vector<double> values = bands.size() == 10 ? bands : std::vector<double>(10, 50.0);
    std::vector<double> xs, ys;
    for (std::size_t k = 0; k < 10; ++k) {
        // The knots run from 0 to 108, which yields 109 columns.
        xs.push_back(static_cast<double>(bandSpacing * static_cast<std::int64_t>(k)));
        ys.push_back(static_cast<double>(row(values[k])));
    }
    std::vector<std::int64_t> rows;
    for (double h : spline(xs, ys))
        rows.push_back(std::clamp<std::int64_t>(std::lround(h), 0, height - 1));
    return rows;
}

void draw(const std::vector<double>& bands, double preamp, const std::vector<RGBA>& colors,
          std::optional<PreampLine> preampLine, Bitmap& bitmap, IntPoint origin)
{
    // Drawn before the curve, so the curve lies on top, and before the colour check, so a short
    // colour list still leaves the line.
    if (preampLine)
        bitmap.draw(preampLine->sheet, preampLine->rect, IntPoint(origin.x, origin.y + preampRow(preamp)),
                    Bitmap::BlendMode::copy);
    if (colors.size() < static_cast<std::size_t>(height))
        return;
    const std::vector<std::int64_t> rows = curveRows(bands);
    // Starting at the first row makes column 0 a single pixel instead of a run from the top.
    std::int64_t previous = rows.empty() ? 0 : rows.front();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::int64_t r = rows[i];
        // Fills from the previous column's row to this one, so steep parts stay connected: rows 9
        // then 5 paint 5 to 9 in the second column.
        for (std::int64_t y = std::min(previous, r); y <= std::max(previous, r); ++y) {
            const RGBA c = colors[static_cast<std::size_t>(y)];
            if (c.a != 0)
                bitmap.setPixel(origin.x + 2 + static_cast<std::int64_t>(i), origin.y + y, c);
        }
        previous = r;
    }
}

} // namespace EQGraph
} // namespace skinkit
