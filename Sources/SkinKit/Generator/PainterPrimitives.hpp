// The drawing operations the built-in skin's sprites share: raised faces, display wells, grooves,
// bevelled shade strips, title ridges, transport triangles, the level ramp and the digit segments.
// Each draws only through Canvas::fill, in the theme's colours.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "SkinKit/Generator/Canvas.hpp"
#include "SkinKit/Generator/SkinTheme.hpp"

namespace skinkit::PainterPrimitives {

// Raised, or sunken when pressed: top-left corner in the top colour, the other three in the bottom.
void buttonFace(const SkinTheme& theme, Canvas& canvas, std::int64_t x, std::int64_t y, std::int64_t width,
                std::int64_t height, bool pressed);
// A display well whose one-pixel frame lies outside the given content rectangle.
void inset(const SkinTheme& theme, Canvas& canvas, std::int64_t x, std::int64_t y, std::int64_t width,
           std::int64_t height);
// Sunken within the rectangle: last row and column light, first row and column dark.
void groove(const SkinTheme& theme, Canvas& canvas, std::int64_t x, std::int64_t y, std::int64_t width,
            std::int64_t height);
// The whole canvas as a bevelled title-coloured bar.
void shadeStrip(const SkinTheme& theme, Canvas& canvas, bool active);
// A light line at each row and a dark one below it, from x0 up to (not including) x1.
void ridges(const SkinTheme& theme, Canvas& canvas, std::int64_t x0, std::int64_t x1,
            std::span<const std::int64_t> rows, bool active);
// n wide, 2n - 1 high; the apex is (x, y + n - 1).
void triangleLeft(Canvas& canvas, std::int64_t x, std::int64_t y, std::int64_t n, RGBA color);
// n wide, 2n - 1 high; the apex is (x + n - 1, y + n - 1).
void triangleRight(Canvas& canvas, std::int64_t x, std::int64_t y, std::int64_t n, RGBA color);
// Low to mid over 0...0.5, mid to high over 0.5...1; outside values give the end colours. Opaque.
RGBA levelColor(const SkinTheme& theme, double level);
// Lit segments ("a" top ... "g" middle) of each digit 0 to 9; empty for any other value.
std::string_view digitSegments(int digit);

} // namespace skinkit::PainterPrimitives
