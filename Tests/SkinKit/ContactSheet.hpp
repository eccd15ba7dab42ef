// Lays painted elements out on one labelled sheet so a person can look at the painted skin.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "SkinKit/Generator/Canvas.hpp"
#include "SkinKit/Generator/PixelFont.hpp"
#include "SkinKit/Generator/VardleDarkPainter.hpp"

namespace skintools {

// Each element drawn at 2x under its name, in rows no wider than `width`, on a mid-grey ground
// so transparent parts stay visible.
inline skinkit::Bitmap contactSheet(skinkit::VardleDarkPainter& painter,
                                    const std::vector<skinkit::SkinElement>& elements, std::int64_t width = 1200)
{
    using namespace skinkit;
    constexpr std::int64_t scale = 2, gap = 8, labelHeight = 8;
    struct Cell {
        const Bitmap* image;
        std::string label;
        std::int64_t x, y;
    };
    std::vector<Cell> cells;
    std::int64_t x = gap, y = gap, rowHeight = 0;
    for (const SkinElement& e : elements) {
        const Bitmap& image = painter.image(e);
        std::string label = e.description();
        const std::int64_t w = std::max(image.width() * scale, PixelFont::compactWidth(label));
        const std::int64_t h = image.height() * scale + labelHeight;
        if (x + w + gap > width && x > gap) {
            x = gap;
            y += rowHeight + gap;
            rowHeight = 0;
        }
        cells.push_back({&image, std::move(label), x, y});
        x += w + gap;
        rowHeight = std::max(rowHeight, h);
    }
    Canvas sheet(width, y + rowHeight + gap);
    sheet.fill(0, 0, width, sheet.bitmap.height(), RGBA::hex(0x606060));
    for (const Cell& c : cells) {
        sheet.compactText(c.label, c.x, c.y, RGBA::white);
        for (std::int64_t py = 0; py < c.image->height(); ++py)
            for (std::int64_t px = 0; px < c.image->width(); ++px)
                sheet.fill(c.x + px * scale, c.y + labelHeight + py * scale, scale, scale, c.image->pixel(px, py));
    }
    return std::move(sheet.bitmap);
}

} // namespace skintools
