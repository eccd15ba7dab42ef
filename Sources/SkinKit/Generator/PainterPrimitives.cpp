/*
 * Draws the bevelled boxes, strips, ridges and arrows of the painted skin with plain canvas fills,
 * and supplies the level colours and digit segments. The shapes rely on painting order: later
 * fills cover parts of earlier ones, and what stays visible forms the edges. Colours come from the
 * theme, except for the triangles, whose caller passes one.
 */
#include "SkinKit/Generator/PainterPrimitives.hpp"

#include <cmath>

#include "SkinKit/Generator/VardleDarkTheme.hpp"

namespace skinkit::PainterPrimitives {

void buttonFace(const SkinTheme& theme, Canvas& canvas, std::int64_t x, std::int64_t y, std::int64_t width,
                std::int64_t height, bool pressed)
{
    canvas.fill(x, y, width, height, pressed ? theme.facePressed : theme.faceButton);
    // Pressing swaps the light and dark edges. The bottom and right edges are painted last, so
    // they own the top-right and bottom-left corners.
    const RGBA top = pressed ? theme.faceDark : theme.faceLight;
    const RGBA bottom = pressed ? theme.faceLight : theme.faceDark;
    canvas.fill(x, y, width, 1, top);
    canvas.fill(x, y, 1, height, top);
    canvas.fill(x, y + height - 1, width, 1, bottom);
    canvas.fill(x + width - 1, y, 1, height, bottom);
}

void inset(const SkinTheme& theme, Canvas& canvas, std::int64_t x, std::int64_t y, std::int64_t width,
           std::int64_t height)
{
    // The frame lies one pixel outside the given rectangle, so the caller must leave room for it.
    // The dark fill is one pixel smaller each way, which leaves light along the right and bottom.
    canvas.fill(x - 1, y - 1, width + 2, height + 2, theme.faceLight);
    canvas.fill(x - 1, y - 1, width + 1, height + 1, theme.faceDark);
    canvas.fill(x, y, width, height, theme.lcd);
}

void groove(const SkinTheme& theme, Canvas& canvas, std::int64_t x, std::int64_t y, std::int64_t width,
            std::int64_t height)
{
    // Unlike inset, the border lies within the given size: a 10 x 6 groove has an 8 x 4 interior.
    canvas.fill(x, y, width, height, theme.faceLight);
    canvas.fill(x, y, width - 1, height - 1, theme.faceDark);
    canvas.fill(x + 1, y + 1, width - 2, height - 2, theme.groove);
}

void shadeStrip(const SkinTheme& theme, Canvas& canvas, bool active)
{
    const std::int64_t w = canvas.bitmap.width();
    const std::int64_t h = canvas.bitmap.height();
    canvas.fill(0, 0, w, h, active ? theme.titleBar : theme.titleBarInactive);
    canvas.fill(0, 0, w, 1, theme.faceLight);
    canvas.fill(0, 0, 1, h, theme.faceLight);
    canvas.fill(0, h - 1, w, 1, theme.faceDark);
    canvas.fill(w - 1, 0, 1, h, theme.faceDark);
}

void ridges(const SkinTheme& theme, Canvas& canvas, std::int64_t x0, std::int64_t x1,
            std::span<const std::int64_t> rows, bool active)
{
    if (x1 <= x0)
        return;
    for (std::int64_t y : rows) {
        // Each entry paints two rows, y and y + 1, so entries need to be at least 2 apart to avoid
        // overpainting.
        canvas.fill(x0, y, x1 - x0, 1, active ? theme.accent : theme.faceLight);
        canvas.fill(x0, y + 1, x1 - x0, 1, active ? theme.accentDim : theme.faceDark);
    }
}

void triangleLeft(Canvas& canvas, std::int64_t x, std::int64_t y, std::int64_t n, RGBA color)
{
    // Columns grow from the tip on the left: n = 3 gives heights 1, 3 and 5, starting at y + 2, y
    // + 1 and y. The shape is n wide and 2n - 1 tall.
    for (std::int64_t j = 0; j < n; ++j)
        canvas.fill(x + j, y + n - 1 - j, 1, 2 * j + 1, color);
}

void triangleRight(Canvas& canvas, std::int64_t x, std::int64_t y, std::int64_t n, RGBA color)
{
    // The mirror image: n = 3 gives heights 5, 3 and 1.
    for (std::int64_t j = 0; j < n; ++j)
        canvas.fill(x + j, y + j, 1, 2 * (n - j) - 1, color);
}

RGBA levelColor(const SkinTheme& theme, double level)
{
    // NaN counts as the bottom of the ramp.
    const double v = std::isnan(level) ? 0.0 : level;
    const auto clamp = [](double t) { return t <= 0 ? 0.0 : (t > 1 ? 1.0 : t); };
    // Each half of the range is stretched to 0..1: level 0.25 is halfway from low to mid, 0.75
    // halfway from mid to high. At 0.5 the second ramp starts at levelMid, where the first one
    // ends.
    if (v < 0.5)
        return VardleDarkTheme::lerp(theme.levelLow, theme.levelMid, clamp(2 * v));
    return VardleDarkTheme::lerp(theme.levelMid, theme.levelHigh, clamp((v - 0.5) * 2));
}

std::string_view digitSegments(int digit)
{
    // One letter per lit segment, indexed by digit. The letters are not sorted, as in \"abged\"
    // for 2, so test for membership and not position.
    static constexpr std::array<std::string_view, 10> table{
        "abcdef", "bc", "abged", "abgcd", "fgbc", "afgcd", "afgedc", "abc", "abcdefg", "abcdfg",
    };
    if (digit < 0 || digit > 9)
        return {};
    return table[static_cast<std::size_t>(digit)];
}

} // namespace skinkit::PainterPrimitives
