// The drawing surface of the painted skin: one bitmap, starting fully transparent, with clipped
// fills, blits and pixel-font text. Opaque colours replace pixels; others blend `over`.
#pragma once

#include <cstdint>
#include <string_view>

#include "SkinKit/Image/Bitmap.hpp"
#include "SkinKit/Image/RGBA.hpp"

namespace skinkit {

class Canvas {
public:
    Canvas(std::int64_t width, std::int64_t height)
        : bitmap(width, height, RGBA::clear)
    {
    }

    void fill(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height, RGBA color);
    // Composites the source with its top-left corner at (x, y).
    void draw(const Bitmap& source, std::int64_t x, std::int64_t y);
    // One glyph of the fixed layout (not normalised), top-left at (x, y).
    void glyph(std::string_view character, std::int64_t x, std::int64_t y, RGBA color);
    // The normalised text in the compact layout, one line from (x, y).
    void compactText(std::string_view text, std::int64_t x, std::int64_t y, RGBA color);

    Bitmap bitmap;

private:
    void plot(std::int64_t x, std::int64_t y, RGBA color);
};

} // namespace skinkit
