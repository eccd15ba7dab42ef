/*
 * Paints rectangles, bitmaps and pixel-font characters onto the canvas's bitmap. Glyphs, text and
 * translucent fills go pixel by pixel through plot, which clips and chooses between replacing and
 * blending, while opaque fills and whole images are handed to Bitmap.
 */
#include "SkinKit/Generator/Canvas.hpp"

#include "Core/Graphemes.hpp"
#include "SkinKit/Generator/PixelFont.hpp"

namespace skinkit {

void Canvas::plot(std::int64_t x, std::int64_t y, RGBA color)
{
    // The bounds test must come first, because the blending below writes through a raw pointer.
    if (x < 0 || y < 0 || x >= bitmap.width() || y >= bitmap.height() || color.a == 0)
        return;
    if (color.a == 255) {
        bitmap.setPixel(x, y, color);
        return;
    }
    // Rows are stored one after another at four bytes per pixel: in a 10 wide bitmap, (3, 2)
    // starts at byte 92.
    std::uint8_t* p = bitmap.mutablePixels().data() + (y * bitmap.width() + x) * 4;
    const std::uint8_t source[4] = {color.r, color.g, color.b, color.a};
    Bitmap::blendOver(source, p);
}

void Canvas::fill(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height, RGBA color)
{
    if (width <= 0 || height <= 0 || color.a == 0)
        return;
    if (color.a == 255) {
        bitmap.fill(x, y, width, height, color);
        return;
    }
    // Clipping beforehand keeps the loops from walking over pixels that plot would reject.
    const IntRect area = IntRect(x, y, width, height).intersection(bitmap.bounds());
    for (std::int64_t py = area.y; py < area.maxY(); ++py) {
        for (std::int64_t px = area.x; px < area.maxX(); ++px)
            plot(px, py, color);
    }
}

void Canvas::draw(const Bitmap& source, std::int64_t x, std::int64_t y)
{
    bitmap.draw(source, std::nullopt, IntPoint(x, y), Bitmap::BlendMode::over);
}

void Canvas::glyph(std::string_view character, std::int64_t x, std::int64_t y, RGBA color)
{
    const PixelFont::Rows& rows = PixelFont::rows(character);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            if (rows[r][c] == '#')
                plot(x + static_cast<std::int64_t>(c), y + static_cast<std::int64_t>(r), color);
        }
    }
}

void Canvas::compactText(std::string_view text, std::int64_t x, std::int64_t y, RGBA color)
{
    // Held in a named variable so that the text outlives the string views used in the loop.
    const std::string normalized = PixelFont::normalize(text);
    std::int64_t pen = x;
    for (std::string_view character : core::Graphemes::split(normalized)) {
        const PixelFont::Rows rows = PixelFont::compactRows(character);
        for (std::size_t r = 0; r < rows.size(); ++r) {
            for (std::size_t c = 0; c < rows[r].size(); ++c) {
                if (rows[r][c] == '#')
                    plot(pen + static_cast<std::int64_t>(c), y + static_cast<std::int64_t>(r), color);
            }
        }
        // Advances by the glyph's own width, taken from its first row, plus one blank column: a 3
        // wide glyph moves the pen by 4.
        pen += static_cast<std::int64_t>(rows[0].size()) + 1;
    }
}

} // namespace skinkit
