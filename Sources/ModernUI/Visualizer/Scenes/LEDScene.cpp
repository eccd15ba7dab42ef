/*
 * Shows the spectrum as columns of LEDs with peak caps, by revealing parts of two prepared
 * pictures. LEDArt paints one picture with all LEDs dim and one with all of them lit, and both
 * stay valid until the style, size or scale changes. On each update the bands become per-LED light
 * values and falling peaks. On each draw collectClips() sorts those into rectangles, and the lit
 * picture is laid over the dim one through them, so no LED shape is painted per frame.
 */
#include "ModernUI/Visualizer/Scenes/LEDScene.hpp"

#include "ModernUI/Drawing/BitmapContext.hpp"
#include "ModernUI/Drawing/ScenePath.hpp"
#include "ModernUI/SaturatingCast.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <span>

namespace modernui {

namespace {

QColor ledColor(const RGB& colour, double alpha)
{
    return sceneColor(colour.r, colour.g, colour.b, alpha);
}

// The product is saturated before it is narrowed, so an enormous size ends at the int limit
// instead of overflowing. Negative sizes become 0, which LEDArt treats as nothing to paint.
int ledPixels(double points, double scale)
{
    const std::int64_t pixels = saturatingInt64(std::round(points * scale));
    return static_cast<int>(std::clamp<std::int64_t>(pixels, 0, std::numeric_limits<int>::max()));
}

std::size_t ledIndex(int column, int row)
{
    return static_cast<std::size_t>(column * LEDScene::rows + row);
}

} // namespace

LEDScene::LEDLayout::LEDLayout(QSizeF size)
{
    const double width = size.width();
    const double u = width / 92;
    // Whole-point pitches keep all gaps equal. At a width of 184, u is 2, the pitch is 12 by 8,
    // each LED is 8 by 6 and the left margin is 22. The minimums keep tiny sizes from collapsing.
    pitch = QSizeF(std::max(std::round(6 * u), 3.0), std::max(std::round(4 * u), 2.0));
    led = QSizeF(pitch.height(), std::max(std::round(3 * u), 1.5));
    origin = QPointF(std::round((width - (led.width() + 11 * pitch.width())) / 2),
                     std::round(size.height() - (led.height() + 13 * pitch.height()) - 10 * u));
}

QRectF LEDScene::LEDLayout::ledRect(int column, int row) const
{
    // Row 0 is the bottom row, while y grows downward, hence 13 - row.
    return QRectF(origin.x() + pitch.width() * column, origin.y() + pitch.height() * (13 - row), led.width(),
                  led.height());
}

// The LED plus half the gap on every side, so neighbouring cells meet without overlapping and a
// clip made of them also lets the glow around the LED through.
QRectF LEDScene::LEDLayout::cell(int column, int row) const
{
    const double dx = (pitch.width() - led.width()) / 2;
    const double dy = (pitch.height() - led.height()) / 2;
    return ledRect(column, row).adjusted(-dx, -dy, dx, dy);
}

// Covers rows from up to but not including to, so to must be greater than from.
QRectF LEDScene::LEDLayout::run(int column, int from, int to) const
{
    const QRectF top = cell(column, to - 1);
    const QRectF bottom = cell(column, from);
    return QRectF(top.left(), top.top(), pitch.width(), bottom.bottom() - top.top());
}

RGB LEDScene::rowColour(const SceneStyle& style, int row)
{
    const RGB::HSB deep = style.deep.hsb();
    // On dark styles with a strong purple, red or orange deep colour, the lower rows turn cyan
    // instead of green.
    const bool cool = !style.isLight && deep.saturation > 0.3 && (deep.hue > 0.74 || deep.hue < 0.12);
    const double t = row / 13.0;
    double hue = 0.995;
    // Rows 0 to 7 fall in the first band, since 7 / 13 is 0.54, rows 8 to 10 in the yellow to
    // orange one, and rows 11 to 13 keep the red set above.
    if (t < 0.56)
        hue = cool ? 0.53 - 0.04 * t / 0.56 : 0.36 - 0.05 * t / 0.56;
    else if (t < 0.84)
        hue = 0.14 - 0.03 * (t - 0.56) / 0.28;
    if (style.isLight)
        return RGB::fromHSB(hue, 0.95, hue > 0.2 ? 0.55 : 0.72);
    return RGB::fromHSB(hue, 0.78, 1.0);
}

LEDScene::LEDArt::LEDArt(const SceneStyle& style, QSizeF size, double scale)
    : style(style)
    , size(size)
    , scale(scale)
    , layout(size)
{
    const int width = ledPixels(size.width(), scale);
    const int height = ledPixels(size.height(), scale);
    // Both images stay null here, and draw() checks for that.
    if (width < 1 || height < 1)
        return;
    const double corner = 0.34 * std::min(layout.led.width(), layout.led.height());
    const auto paths = [&](int row) {
        ScenePath path;
        for (int c = 0; c < columns; ++c)
            path.addRoundedRect(layout.ledRect(c, row), corner, corner);
        return path;
    };
    const auto bitmap = [&]() {
        auto made = BitmapContext::make(width, height);
        // The pixel counts were rounded, so the factors come from them and not from scale. A width
        // of 100.3 at 1.5 gives 150 pixels and a factor of about 1.4955, which fills the bitmap
        // exactly.
        if (made)
            made->context().scaleBy(width / size.width(), height / size.height());
        return made;
    };
    const bool light = style.isLight;

    if (auto unlitBitmap = bitmap()) {
        DrawContext& context = unlitBitmap->context();
        for (int row = 0; row < rows; ++row) {
            const RGB colour = rowColour(style, row);
            context.addPath(paths(row));
            context.setFillColor(ledColor(colour.mixed(style.ink, light ? 0.2 : 0.35), light ? 0.13 : 0.15));
            context.fillPath(FillRule::winding);
        }
        unlit = unlitBitmap->makeImage();
    }

    if (auto litBitmap = bitmap()) {
        DrawContext& context = litBitmap->context();
        std::array<QRectF, columns> highlights;
        for (int row = 0; row < rows; ++row) {
            const RGB colour = rowColour(style, row);
            const ScenePath shapes = paths(row);
            context.saveGState();
            // The shadow is set inside a saved state so that it does not carry over to the
            // highlights.
            if (!light)
                context.setShadow(QSizeF(0, 0), 2.2 * scale, ledColor(colour, 0.9));
            context.addPath(shapes);
            context.setFillColor(ledColor(colour, 1));
            context.fillPath(FillRule::winding);
            context.restoreGState();

            // The top 40 % of each LED catches the light.
            context.saveGState();
            context.addPath(shapes);
            // The highlights are plain rectangles; the clip gives them the LEDs' rounded corners.
            context.clip(FillRule::winding);
            for (int c = 0; c < columns; ++c) {
                const QRectF led = layout.ledRect(c, row);
                highlights[static_cast<std::size_t>(c)] =
                    QRectF(led.x(), led.y(), layout.led.width(), 0.4 * layout.led.height());
            }
            context.setFillColor(ledColor(colour.mixed(RGB::white, light ? 0.25 : 0.55), 1));
            context.fill(highlights);
            context.restoreGState();
        }
        lit = litBitmap->makeImage();
    }
}

LEDScene::LEDScene()
{
    for (auto& list : state_.fading)
        list.reserve(columns * rows);
    // Each column adds at most two rectangles, its lit run and its peak cap.
    state_.lit.reserve(2 * columns);
}

void LEDScene::update(const VisualizerInput& input, double dt)
{
    // The renderer passes dt on unchecked; a NaN or negative one would poison the lights for good.
    if (!std::isfinite(dt) || dt < 0)
        dt = 0;
    State& s = state_;
    const auto decay = static_cast<float>(std::exp(-dt / 0.035));
    const auto fdt = static_cast<float>(dt);
    for (int c = 0; c < columns; ++c) {
        const double p = (c + 0.5) / 12;
        // Higher columns get a small lift of up to about 0.1, and anything below 0.2 after it
        // stays dark. In column 0 a band of 0.58 gives a level of about 0.51, so 7 of 14 LEDs.
        const float level = (0.1f * static_cast<float>(p) + input.band(p) - 0.2f) / 0.76f;
        // A bar that is not finite lights nothing.
        const int n =
            !std::isfinite(level) || level <= 0 ? 0 : static_cast<int>(std::round(std::min(level, 1.0f) * 14));
        for (int r = 0; r < rows; ++r) {
            float& light = s.light[ledIndex(c, r)];
            // Lit LEDs are set to exactly 1, which collectClips() tests for. The others keep about
            // 62 % of their light per frame at 60 frames a second.
            light = r < n ? 1.0f : light * decay;
        }
        const auto k = static_cast<std::size_t>(c);
        const auto bar = static_cast<float>(n);
        // A bar that reaches the peak takes it along and restarts the 0.45 s hold. Afterwards the
        // cap falls faster and faster, but never below the bar.
        if (s.peaks[k] <= bar) {
            s.peaks[k] = bar;
            s.holds[k] = 0.45;
            s.falls[k] = 0;
        } else if (s.holds[k] > 0) {
            s.holds[k] -= dt;
        } else {
            s.falls[k] += 40 * fdt;
            s.peaks[k] = std::max(bar, s.peaks[k] - s.falls[k] * fdt);
        }
    }
}

void LEDScene::collectClips()
{
    State& s = state_;
    const LEDLayout& layout = s.art->layout;
    s.lit.clear();
    for (auto& list : s.fading)
        list.clear();
    for (int c = 0; c < columns; ++c) {
        int k = 0;
        // Counts the unbroken run of full lights from the bottom, so one rectangle can cover it.
        while (k < rows && s.light[ledIndex(c, k)] >= 1)
            ++k;
        if (k > 0)
            s.lit.push_back(layout.run(c, 0, k));
        for (int r = k; r < rows; ++r) {
            const float v = s.light[ledIndex(c, r)];
            if (v > 0.6f)
                s.fading[2].push_back(layout.cell(c, r));
            else if (v > 0.3f)
                s.fading[1].push_back(layout.cell(c, r));
            else if (v > 0.05f)
                s.fading[0].push_back(layout.cell(c, r));
        }
        const float peak = s.peaks[static_cast<std::size_t>(c)];
        // A peak of 6.2 marks row 6. When the peak rests on a bar of 7, q is also 6 but k is 7, so
        // the cap is skipped as already lit.
        const auto q = static_cast<int>(std::ceil(peak)) - 1;
        if (peak > 0.5f && k <= q && q <= 13)
            s.lit.push_back(layout.run(c, q, q + 1));
    }
}

void LEDScene::draw(DrawContext& context, QSizeF size, const SceneStyle& style)
{
    State& s = state_;
    const double scale = std::max(context.deviceScale(), 1.0);
    if (!s.art || s.art->size != size || s.art->scale != scale || !(s.art->style == style))
        s.art.emplace(style, size, scale);
    // Must come after the art is renewed, because the rectangles are taken from its layout.
    collectClips();

    const LEDArt& art = *s.art;
    const QRectF area(0, 0, size.width(), size.height());
    const auto compose = [&](const QImage& image, std::span<const QRectF> clip, double alpha) {
        context.saveGState();
        context.setInterpolationQuality(InterpolationQuality::none);
        // An empty clip means the whole picture. The callers below therefore skip empty lists, or
        // every LED would light up.
        if (!clip.empty())
            context.clip(clip);
        context.setAlpha(alpha);
        context.draw(image, area);
        context.restoreGState();
    };
    if (!art.unlit.isNull())
        compose(art.unlit, {}, 1);
    if (art.lit.isNull())
        return;
    if (!s.lit.empty())
        compose(art.lit, s.lit, 1);
    // In the order of the fading lists: lights above 0.05, above 0.3 and above 0.6. Three fixed
    // steps need at most three draws, however many LEDs are fading.
    constexpr std::array<double, 3> afterglow{0.2, 0.45, 0.75};
    for (std::size_t j = 0; j < s.fading.size(); ++j)
        if (!s.fading[j].empty())
            compose(art.lit, s.fading[j], afterglow[j]);
}

double LEDScene::glow() const
{
    return 0.4;
}

} // namespace modernui
