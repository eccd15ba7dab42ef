/*
 * Paints a visualiser frame by writing colours straight into a bitmap's bytes. Both entry points
 * first check that there is something to draw, fill the area with colour 0, then take the spectrum
 * or the oscilloscope branch by the frame's mode. Heights and rows from the frame are clamped
 * before use, and the Pixels helper drops points outside the bitmap.
 */
#include "SkinKit/Render/VisualizerRenderer.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace skinkit::VisualizerRenderer {

namespace {

// Direct writes into the pixel bytes, skipping points outside the bitmap.
struct Pixels {
    std::uint8_t* data;
    std::int64_t width;
    std::int64_t height;

    // Keeps a raw pointer into the bitmap, so it must not outlive the bitmap or a change of its
    // storage.
    explicit Pixels(Bitmap& bitmap)
        : data(bitmap.mutablePixels().data())
        , width(bitmap.width())
        , height(bitmap.height())
    {
    }

    void set(std::int64_t x, std::int64_t y, RGBA c) const
    {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return;
        std::uint8_t* p = data + (y * width + x) * 4;
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
        p[3] = c.a;
    }

    void fill(const IntRect& area, RGBA c) const
    {
        // Clipping before the loops keeps a huge or far-off area from costing a test per missing
        // pixel.
        const std::int64_t x0 = std::max<std::int64_t>(area.x, 0), x1 = std::min(area.maxX(), width);
        const std::int64_t y0 = std::max<std::int64_t>(area.y, 0), y1 = std::min(area.maxY(), height);
        for (std::int64_t y = y0; y < y1; ++y) {
            for (std::int64_t x = x0; x < x1; ++x)
                set(x, y, c);
        }
    }
};

std::int64_t entry(const std::vector<std::int64_t>& list, std::size_t index)
{
    return index < list.size() ? list[index] : 0;
}

// Oscilloscope colour index of a row of the 16-row area.
std::size_t scopeColor(std::int64_t row)
{
    // Two rows share an entry: row 5 is pair 2 and gives 19, row 7 is pair 3 and gives 18. Rows
    // from 14 on lie past the table and give 22.
    static constexpr std::array<std::size_t, 7> byPair{21, 20, 19, 18, 19, 20, 21};
    const std::int64_t pair = row / 2;
    return pair < 7 ? byPair[static_cast<std::size_t>(pair)] : 22;
}

bool drawable(const VisualizerFrame& frame, const std::vector<RGBA>& colors, const Bitmap& bitmap)
{
    // Colour 23, the peak mark, is the highest index used, hence the need for 24.
    return frame.mode != VisualizerFrame::Mode::off && colors.size() >= 24 && !bitmap.pixels().empty();
}

} // namespace

void draw(const VisualizerFrame& frame, const std::vector<RGBA>& colors, Bitmap& bitmap, const IntRect& area)
{
    if (!drawable(frame, colors, bitmap))
        return;
    const Pixels px(bitmap);
    const std::int64_t x = area.x, y = area.y, w = area.width, h = area.height;
    px.fill(area, colors[0]);
    if (h >= 2) {
        for (std::int64_t cx = 0; cx < w; cx += 2) {
            for (std::int64_t cy = 1; cy < h; cy += 2)
                px.set(x + cx, y + cy, colors[1]);
        }
    }
    if (frame.mode == VisualizerFrame::Mode::spectrum) {
        for (std::size_t j = 0; j < VisualizerFrame::barCount; ++j) {
            const std::int64_t bx = x + 4 * static_cast<std::int64_t>(j);
            const std::int64_t height = std::clamp<std::int64_t>(entry(frame.bars, j), 0, std::max<std::int64_t>(h, 0));
            for (std::int64_t r = h - height; r < h; ++r) {
                // The colour follows the row, not the bar's height: in a 16-row area a bar of 4
                // covers rows 12 to 15 in colours 14 to 17.
                const RGBA c = colors[2 + static_cast<std::size_t>(std::min<std::int64_t>(r, 15))];
                for (std::int64_t k = 0; k < 3; ++k)
                    px.set(bx + k, y + r, c);
            }
            // Peak 1 sits on the bottom row and a peak of h on the top one; 0 or a missing entry
            // draws no mark. Drawn after the bar, so it shows on top.
            if (j < frame.peaks.size() && frame.peaks[j] >= 1 && h >= 1) {
                const std::int64_t p = std::min(frame.peaks[j], h);
                for (std::int64_t k = 0; k < 3; ++k)
                    px.set(bx + k, y + h - p, colors[23]);
            }
        }
    } else if (frame.mode == VisualizerFrame::Mode::oscilloscope && h >= 1) {
        const std::int64_t columns = std::min(
            {w, static_cast<std::int64_t>(VisualizerFrame::scopeCount), static_cast<std::int64_t>(frame.scope.size())});
        std::int64_t previous = 0;
        for (std::int64_t j = 0; j < columns; ++j) {
            const std::int64_t r = std::clamp<std::int64_t>(frame.scope[static_cast<std::size_t>(j)], 0, h - 1);
            // Joins each column to the one before: after row 3, a sample of 7 fills rows 3 to 7.
            // The first column is a single point.
            const std::int64_t from = j == 0 ? r : std::min(previous, r);
            const std::int64_t to = j == 0 ? r : std::max(previous, r);
            for (std::int64_t k = from; k <= to; ++k)
                px.set(x + j, y + k, colors[scopeColor(k)]);
            previous = r;
        }
    }
}

void drawShade(const VisualizerFrame& frame, const std::vector<RGBA>& colors, Bitmap& bitmap, const IntRect& area)
{
    if (!drawable(frame, colors, bitmap))
        return;
    const Pixels px(bitmap);
    const std::int64_t x = area.x, y = area.y, w = area.width, h = area.height;
    px.fill(area, colors[0]);
    static constexpr std::array<std::size_t, 5> palette{4, 8, 11, 14, 17};
    if (frame.mode == VisualizerFrame::Mode::spectrum) {
        for (std::size_t i = 0; i < VisualizerFrame::barCount; ++i) {
            const std::int64_t e = std::clamp<std::int64_t>(entry(frame.bars, i), 0, 16);
            // Scales 16 steps to the area's height, halves rounding up: 8 in a 5-row area is 2.5,
            // so 3 rows in colours 11, 14 and 17.
            const auto height = static_cast<std::int64_t>(std::lround(static_cast<double>(e * h) * 0.0625));
            for (std::int64_t k = h - height; k < h; ++k)
                px.set(x + 2 * static_cast<std::int64_t>(i), y + k,
                       colors[palette[static_cast<std::size_t>(std::clamp<std::int64_t>(k, 0, 4))]]);
        }
    } else if (frame.mode == VisualizerFrame::Mode::oscilloscope) {
        // Takes every second sample, so 76 samples fill 38 columns.
        for (std::int64_t i = 0; i < w && static_cast<std::size_t>(2 * i) < frame.scope.size(); ++i) {
            const std::int64_t e = std::clamp<std::int64_t>(frame.scope[static_cast<std::size_t>(2 * i)], 0, 15);
            const auto r = static_cast<std::int64_t>(std::lround(static_cast<double>((h - 1) * e) / 15.0));
            px.set(x + i, y + r, colors[18]);
        }
    }
}

} // namespace skinkit::VisualizerRenderer
