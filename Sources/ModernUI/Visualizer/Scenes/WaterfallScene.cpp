/*
 * Shows the recent spectrum as a surface receding into the distance, newest at the bottom and 1.9
 * s old at the top. Each update resamples the bars into columns and gathers their peaks in a live
 * row; 30 times a second commit moves that row into a ring of past rows. Drawing works out for
 * every pixel row how far back in time it lies, blends the two nearest rows, and colours the
 * result through a table built from the style. The fraction left in phase makes the motion smooth
 * between commits. In silence a grid fades in and the picture is eventually skipped.
 */
#include "ModernUI/Visualizer/Scenes/WaterfallScene.hpp"

#include "ModernUI/Drawing/BitmapContext.hpp"
#include "ModernUI/Drawing/PixelWords.hpp"
#include "ModernUI/SaturatingCast.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace modernui {

namespace {

constexpr std::size_t waterfallColumns = WaterfallScene::columns;

double waterfallSafeDt(double dt)
{
    // There is no upper limit here; update deals with long gaps by skipping rows.
    return std::isfinite(dt) && dt > 0 ? dt : 0.0;
}

// 0...1, NaN counting 0.
float waterfallUnit(float value)
{
    return value > 0 ? std::min(value, 1.0f) : 0.0f;
}

bool waterfallAnyAbove0(const std::vector<float>& values)
{
    return std::any_of(values.begin(), values.end(), [](float v) { return v > 0; });
}

// Colours are premultiplied, with red in the lowest byte and alpha in the highest. White at an
// alpha of 0.5 packs to 0x80808080.
std::uint32_t waterfallPack(const RGB& colour, double alpha)
{
    const auto byte = [](double value) {
        return static_cast<std::uint32_t>(saturatingInt64(std::round(std::clamp(value, 0.0, 1.0) * 255)));
    };
    return byte(colour.r * alpha) | byte(colour.g * alpha) << 8 | byte(colour.b * alpha) << 16 | byte(alpha) << 24;
}

// Every byte times k / 256, truncated; k in 0...255.
std::uint32_t waterfallScaled(std::uint32_t word, std::uint32_t k)
{
    // Two bytes are scaled per multiplication, each with 16 bits of room, so products do not spill
    // into their neighbour: 200 with k = 128 gives 100. A k of 256 fits too (255 x 256 = 65280)
    // and returns the word unchanged, which waterfallOver needs for a tint of alpha 0.
    return (((word & 0x00FF00FFu) * k >> 8) & 0x00FF00FFu) | (((word >> 8) & 0x00FF00FFu) * k & 0xFF00FF00u);
}

// The tint laid over a colour: tint + colour x (256 - tint alpha) / 256, byte by byte. Both are
// premultiplied, so no byte overflows.
std::uint32_t waterfallOver(std::uint32_t tint, std::uint32_t colour)
{
    return tint + waterfallScaled(colour, 256 - (tint >> 24));
}

struct WaterfallStop {
    double position;
    RGB colour;
    double alpha;
};

} // namespace

WaterfallScene::WaterfallScene() = default;

void WaterfallScene::measure(const VisualizerInput& input)
{
    const std::size_t n = input.bars.size();
    for (std::size_t k = 0; k < waterfallColumns; ++k) {
        // The centre of column k as a share of the width. The 46 here and the 46, 45.5, 45 and 44
        // in renderRow belong to the column count and have to change with it.
        const float c = (static_cast<float>(k) + 0.5f) / 46;
        float v = 0;
        if (n > 0) {
            // Maps the share onto the bars for linear interpolation. With 24 bars column 0 lands
            // at 0.25, a quarter of the way from bar 0 to bar 1.
            const float s = std::clamp(c, 0.0f, 1.0f) * static_cast<float>(n - 1);
            const auto i = static_cast<std::size_t>(saturatingInt64(std::floor(s)));
            const float low = input.bars[i];
            // The min keeps the upper neighbour inside the array, also when there is a single bar.
            // With no bars v stays 0, which the threshold below turns into silence.
            v = low + (input.bars[std::min(i + 1, n - 1)] - low) * (s - static_cast<float>(i));
        }
        // Higher columns get a little extra; quiet values vanish.
        const float e = waterfallUnit((0.12f * c + v - 0.22f) / 0.72f);
        // Bends the curve so that soft values are held down while 0 and 1 stay fixed: 0.5 becomes
        // 0.25 x 1.2 = 0.3.
        state_.current[k] = e * e * (1.4f - 0.4f * e);
        // The live row keeps the maximum since the last commit, so a short peak between two rows
        // is not lost.
        state_.live[k] = std::max(state_.live[k], state_.current[k]);
    }
}

// Expects a phase of at least 1. It writes at head, the oldest row, and then advances, so the
// newest row is the one just before head.
void WaterfallScene::commit()
{
    State& s = state_;
    s.phase -= 1;
    const auto head = static_cast<std::size_t>(s.head);
    std::copy(s.live.begin(), s.live.end(), s.history.begin() + static_cast<std::ptrdiff_t>(head * waterfallColumns));
    s.beats[head] = s.liveBeat;
    s.head = (s.head + 1) % rows;
    // Counts the unbroken run of empty rows ending at the newest; a row that carries just a beat
    // ends the run.
    s.emptyRows = s.liveEmpty && s.liveBeat == 0 ? std::min(s.emptyRows + 1, rows) : 0;
    // The next row starts from the current measure rather than from zero, so several commits in
    // one update repeat it instead of leaving gaps. The beat is cleared and so marks a single row.
    s.live = s.current;
    s.liveEmpty = !waterfallAnyAbove0(s.live);
    s.liveBeat = 0;
}

void WaterfallScene::update(const VisualizerInput& input, double dt)
{
    State& s = state_;
    dt = waterfallSafeDt(dt);
    s.liveEmpty = true;
    measure(input);
    if (waterfallAnyAbove0(s.live))
        s.liveEmpty = false;
    if (input.beat)
        s.liveBeat = 1;
    // Thirty rows a second. Measuring came first, so a row committed below includes this tick, and
    // the fraction that remains carries over to the next update.
    s.phase += dt * 30;
    const double due = std::floor(s.phase);
    if (due > rows) {
        // Only the last `rows` commits would stay visible, each a copy of this tick's measure:
        // step over the others as they would leave the ring and start gathering afresh.
        const double skipped = due - rows;
        s.head = static_cast<int>((s.head + saturatingInt64(std::fmod(skipped, rows))) % rows);
        s.live = s.current;
        s.liveEmpty = !waterfallAnyAbove0(s.live);
        s.liveBeat = 0;
        // Leaves exactly `rows` commits for the loop, enough to overwrite the whole ring, and
        // keeps the fraction.
        s.phase -= skipped;
    }
    while (s.phase >= 1)
        commit();
}

// On a light style even a value of 0 gets a faint accent, alpha 0.08; otherwise 0 is fully
// transparent. The stops must stay in ascending order for the search below.
WaterfallScene::Ramp WaterfallScene::ramp(const SceneStyle& style)
{
    std::vector<WaterfallStop> stops;
    if (style.isLight) {
        const RGB ink = style.ink;
        stops = {{0, style.accent, 0.08},
                 {0.2, style.accent, 0.25},
                 {0.55, style.accent, 0.65},
                 {1, RGB(ink.r * 0.8, ink.g * 0.8, ink.b * 0.8), 0.95}};
    } else {
        const RGB s0 = style.spark(0);
        const RGB s1 = style.sparks.size() > 1 ? style.sparks[1] : s0;
        const RGB m = s0.mixed(s1, 0.5);
        stops = {{0, s0, 0},
                 {0.18, s0, 0.12},
                 {0.45, s0, 0.6},
                 {0.72, m.mixed(RGB::white, 0.3), 0.92},
                 {1, style.ink.mixed(RGB::white, 0.6), 1}};
    }
    Ramp result{style, {}, waterfallPack(style.ink, style.isLight ? 0.1 : 0.16)};
    for (std::size_t i = 0; i < result.colors.size(); ++i) {
        const double t = static_cast<double>(i) / 255;
        std::size_t lower = 0;
        // Finds the last stop at or below t. At t = 1 that is the final stop, upper equals lower,
        // and the test for equal positions avoids dividing by zero.
        for (std::size_t j = 0; j < stops.size(); ++j)
            if (stops[j].position <= t)
                lower = j;
        const std::size_t upper = std::min(lower + 1, stops.size() - 1);
        const WaterfallStop& a = stops[lower];
        const WaterfallStop& b = stops[upper];
        const double u = a.position != b.position ? (t - a.position) / (b.position - a.position) : 0.0;
        // Smoothstep, so the ramp has no kink at the stops. Without the light style, entry 80 has
        // t = 0.314, u = 0.495 and w = 0.493, which gives an alpha of about 0.36.
        const double w = u * u * (3 - 2 * u);
        const double cw = std::clamp(w, 0.0, 1.0);
        const RGB colour(a.colour.r + (b.colour.r - a.colour.r) * cw, a.colour.g + (b.colour.g - a.colour.g) * cw,
                         a.colour.b + (b.colour.b - a.colour.b) * cw);
        result.colors[i] = waterfallPack(colour, a.alpha + (b.alpha - a.alpha) * w);
    }
    return result;
}

void WaterfallScene::draw(DrawContext& context, QSizeF size, const SceneStyle& style)
{
    State& s = state_;
    // The grid appears with the fourth empty row and is at full strength after 63, which is 2.1 s.
    // It is drawn before the picture and so lies beneath it.
    const double floor = static_cast<double>(s.emptyRows) / 63;
    if (floor > 0.05)
        drawFloor(context, size, style, std::min(floor, 1.0));
    // renderRow looks back at most 62 rows, so once 63 are empty and the live row is too, there is
    // nothing of the music left to show.
    if (s.liveEmpty && s.emptyRows > 62)
        return;
    // renderRow dereferences the ramp, so this has to come before the rows are rendered.
    if (!s.ramp || !(s.ramp->style == style))
        s.ramp = ramp(style);
    // Written as negations so that NaN sizes are turned away as well.
    if (!(size.width() >= 1) || !(size.height() >= 1))
        return;
    // At most three pixels a point: the picture is soft anyway.
    const double scale = std::clamp(context.deviceScale(), 1.0, 3.0);
    const std::int64_t width = saturatingInt64(std::round(size.width() * scale));
    const std::int64_t height = saturatingInt64(std::round(size.height() * scale));
    // Dividing the limit instead of multiplying the sides tests the pixel count without overflow,
    // and has to precede the product below.
    if (width < 1 || height < 1 || width > BitmapContext::maxPixels / height)
        return;
    const auto count = static_cast<std::size_t>(width * height);
    // The buffer is reused between frames without clearing, so renderRow must write every pixel,
    // transparent ones included.
    if (s.pixels.size() != count)
        s.pixels.assign(count, 0);
    for (int y = 0; y < height; ++y)
        renderRow(y, static_cast<int>(width), static_cast<int>(height));
    const QImage image = PixelWords::image(s.pixels, static_cast<int>(width), static_cast<int>(height));
    if (image.isNull())
        return;
    context.saveGState();
    context.setInterpolationQuality(InterpolationQuality::none);
    context.draw(image, QRectF(0, 0, size.width(), size.height()));
    context.restoreGState();
}

void WaterfallScene::renderRow(int y, int width, int height)
{
    State& s = state_;
    const double W = width;
    const double H = height;
    std::uint32_t* row = s.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    // The vanishing line lies H rows above the top edge.
    const double depth = (y + 0.5 + H) / (2 * H);
    // Perspective: the bottom edge has depth 1 and is 0 s back, the top edge 0.5 and 1.9 s.
    // Halfway down, depth 0.75 gives 0.63 s, about 19 rows, at a brightness of 0.67.
    const double z = (1 / depth - 1) * 1.9; // seconds back
    const double brightness = 1 - z / 1.9;
    if (brightness <= 0.01) {
        std::fill(row, row + width, 0u);
        return;
    }
    // The newest committed row is already phase rows old. Subtracting phase makes the picture
    // glide instead of jumping at each commit.
    double a = 30 * z - s.phase; // rows back
    const int newest = (s.head + rows - 1) % rows;
    const float* newestRow = s.history.data() + static_cast<std::size_t>(newest) * waterfallColumns;
    float beat = 0;
    if (a < 0) {
        // Younger than the newest committed row: the gathering row blended towards it.
        const auto f = static_cast<float>(s.phase > 0 ? 30 * z / s.phase : 0.0);
        // Runs from the live row at the bottom edge to the newest row where a reaches 0, which is
        // where the other branch starts, so the two meet without a seam.
        for (std::size_t k = 0; k < waterfallColumns; ++k)
            s.line[k] = s.live[k] + (newestRow[k] - s.live[k]) * f;
        beat = s.liveBeat + (s.beats[static_cast<std::size_t>(newest)] - s.liveBeat) * f;
    } else {
        a = std::min(a, 62.0);
        const auto j = static_cast<int>(saturatingInt64(a));
        // Steps j rows back around the ring; the added `rows` keeps the index from going negative.
        // B is one row older than A.
        const int A = ((newest - j) % rows + rows) % rows;
        const int B = (A + rows - 1) % rows;
        const auto f = static_cast<float>(a - j);
        const float* rowA = s.history.data() + static_cast<std::size_t>(A) * waterfallColumns;
        const float* rowB = s.history.data() + static_cast<std::size_t>(B) * waterfallColumns;
        for (std::size_t k = 0; k < waterfallColumns; ++k)
            s.line[k] = rowA[k] + (rowB[k] - rowA[k]) * f;
        beat = s.beats[static_cast<std::size_t>(A)]
               + (s.beats[static_cast<std::size_t>(B)] - s.beats[static_cast<std::size_t>(A)]) * f;
    }
    const double fade = 256 * std::pow(brightness, 0.8);
    const std::int64_t tintLevel = std::max<std::int64_t>(saturatingInt64(static_cast<double>(beat) * 256), 0);
    const std::uint32_t tint =
        tintLevel > 255 ? s.ramp->beat : waterfallScaled(s.ramp->beat, static_cast<std::uint32_t>(tintLevel));
    const bool tinted = beat > 0.01f;
    // The row is 1.08 times the picture's width at the bottom, cut off at both sides, and narrows
    // to 0.54 at the top, where offset is negative.
    const double R = 1.08 * W * depth; // the row's width, centred
    const double offset = (R - W) / 2;
    for (int x = 0; x < width; ++x) {
        const double p = (x + 0.5 + offset) * 46 / R - 0.5;
        // The distance in columns to the nearer end of the row, divided by 3: the outer three
        // columns fade out, and pixels beyond the row stay transparent.
        const double edge = std::min(45.5 - p, p + 0.5) / 3;
        if (!(edge > 0)) {
            row[x] = 0;
            continue;
        }
        // Mirrored: the lowest band in the middle, the highest at both ends.
        const double q = std::min(2 * std::abs(p - 22.5), 45.0);
        // Limiting i to 44 keeps i + 1 within the line. At q = 45 the fraction becomes 1 and
        // yields the last column exactly.
        const auto i = static_cast<std::size_t>(saturatingInt64(std::min(std::floor(q), 44.0)));
        const float value = s.line[i] + (s.line[i + 1] - s.line[i]) * static_cast<float>(q - static_cast<double>(i));
        std::uint32_t colour = s.ramp->colors[static_cast<std::size_t>(saturatingInt64(waterfallUnit(value) * 255))];
        if (tinted)
            colour = waterfallOver(tint, colour);
        // Fading comes after the tint, so the beat's stripe dims with distance and towards the
        // edges like everything else. A k above 255 means full strength and skips the scaling.
        const std::int64_t k = saturatingInt64(edge < 1 ? fade * edge : fade);
        if (k <= 255)
            colour = waterfallScaled(colour, static_cast<std::uint32_t>(std::max<std::int64_t>(k, 0)));
        row[x] = colour;
    }
}

void WaterfallScene::drawFloor(DrawContext& context, QSizeF size, const SceneStyle& style, double alpha) const
{
    const double width = size.width();
    const double height = size.height();
    const RGB colour = style.isLight ? style.accent : style.ink;
    const double G = alpha * (style.isLight ? 0.2 : 0.14);
    // The inverse of renderRow's mapping, with the same 1.08 and the same vanishing line; change
    // both together or the grid no longer lies on the surface.
    const auto at = [&](double depth, double v) {
        return QPointF(width / 2 + width * (v - 0.5) * 1.08 * depth, -height + 2 * height * depth);
    };
    context.saveGState();
    context.setLineCap(LineCap::butt);
    context.setLineWidth(0.8);
    constexpr std::array<double, 5> depths{1, 0.85, 0.72, 0.6, 0.5};
    // The five lengthwise lines are cut into four pieces so that they can fade with distance:
    // their strengths are 1, 0.78, 0.56 and 0.34 of G.
    for (std::size_t m = 0; m + 1 < depths.size(); ++m) {
        std::array<QPointF, 10> segments;
        for (std::size_t l = 0; l < 5; ++l) {
            const double v = static_cast<double>(l + 1) / 6;
            segments[2 * l] = at(depths[m], v);
            segments[2 * l + 1] = at(depths[m + 1], v);
        }
        context.setStrokeColor(sceneColor(colour.r, colour.g, colour.b, G * (1 - 0.22 * static_cast<double>(m))));
        context.strokeLineSegments(segments);
    }
    // Cross lines as pairs of depth and strength, weaker the further away, spanning from the first
    // to the last lengthwise line.
    constexpr std::array<std::pair<double, double>, 3> crossings{{{0.9, 0.8}, {0.74, 0.55}, {0.62, 0.3}}};
    for (const auto& [depth, share] : crossings) {
        const std::array<QPointF, 2> segment{at(depth, 1.0 / 6), at(depth, 5.0 / 6)};
        context.setStrokeColor(sceneColor(colour.r, colour.g, colour.b, share * G));
        context.strokeLineSegments(segment);
    }
    context.restoreGState();
}

double WaterfallScene::glow() const
{
    return 0;
}

} // namespace modernui
