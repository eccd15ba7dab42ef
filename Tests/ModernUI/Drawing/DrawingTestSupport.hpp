// Pixel reading for the drawing tests.
#pragma once

#include "ModernUI/Drawing/BitmapContext.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>

namespace drawingtest {

inline std::unique_ptr<modernui::BitmapContext> bitmap(int width, int height)
{
    auto made = modernui::BitmapContext::make(width, height);
    if (!made)
        throw std::runtime_error("no bitmap");
    return made;
}

// R, G, B, A of one pixel.
inline std::array<int, 4> pixel(const modernui::BitmapContext& bitmap, int x, int y)
{
    const std::uint8_t* p = bitmap.bytes() + y * bitmap.bytesPerRow() + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

inline int alpha(const modernui::BitmapContext& bitmap, int x, int y)
{
    return pixel(bitmap, x, y)[3];
}

} // namespace drawingtest
