#include "ModernUI/Visualizer/SceneSheet.hpp"

#include "Core/Monotonic.hpp"
#include "Core/Numbers.hpp"
#include "ModernUI/Drawing/BitmapContext.hpp"
#include "ModernUI/Drawing/SceneGradient.hpp"
#include "ModernUI/Drawing/ScenePath.hpp"
#include "ModernUI/Theme/ModernPalette.hpp"
#include "ModernUI/SaturatingCast.hpp"
#include "ModernUI/Visualizer/AudioFeatures.hpp"
#include "ModernUI/Visualizer/SceneStyle.hpp"

#include <QColor>
#include <QPointF>
#include <QRectF>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <utility>
#include <vector>

namespace modernui::SceneSheet {

namespace {

// Simulated seconds per tick. The scenes advance by this whatever the real rendering time, so a
// slow machine does not change how far they move.
constexpr double sheetTick = 1.0 / 60;
// Pixels between cells and also around the outer edge, which is why the sheet's width and height
// add it once more after the last pitch.
constexpr std::int64_t sheetGap = 6;
constexpr std::size_t sheetWarmUpTicks = 10;

std::optional<ModernPlayerState::SourceTag> sheetSource(std::string_view name)
{
    using SourceTag = ModernPlayerState::SourceTag;
    if (name == "youtube")
        return SourceTag::youtube;
    if (name == "soundcloud")
        return SourceTag::soundcloud;
    if (name == "mixcloud")
        return SourceTag::mixcloud;
    if (name == "radio")
        return SourceTag::radio;
    return std::nullopt;
}

// Draws nothing when the colours and locations make no gradient.
void sheetLinear(DrawContext& context, std::span<const QColor> colors, std::span<const double> locations, QPointF start,
                 QPointF end)
{
    if (const auto gradient = SceneGradient::make(colors, locations))
        context.drawLinearGradient(*gradient, start, end);
}

// A soft round spot: 45% of its strength is left at 0.4 of the radius and none at the rim, so it
// has no visible edge.
void sheetBlob(DrawContext& context, const RGB& color, double alpha, QPointF centre, double radius)
{
    const std::array colors{color.cgColor(alpha), color.cgColor(alpha * 0.45), color.cgColor(0)};
    const std::array locations{0.0, 0.4, 1.0};
    if (const auto gradient = SceneGradient::make(colors, locations))
        context.drawRadialGradient(*gradient, centre, 0, centre, radius);
}

// The cell's pixel side, or none when size x scale is not a usable number.
std::optional<std::int64_t> sheetCellSide(const Options& options)
{
    const double side = std::round(options.size * options.scale);
    // Written as a negated range so that NaN, which fails every comparison, is refused as well. A
    // side of 0 passes.
    if (!(side >= 0 && side <= INT_MAX))
        return std::nullopt;
    return static_cast<std::int64_t>(side);
}

struct SheetGeometry {
    std::int64_t cell = 0;  // t: pixels a side
    std::int64_t pitch = 0; // A = t + 6
    std::int64_t columns = 1;
    std::int64_t width = 0;
    std::int64_t height = 0;
};

// Sides are worked out in 64 bits, so a sheet too large for an int is noticed rather than wrapped.
// With 184-pixel cells, 3 columns and 7 snapshots, the pitch is 190, the rows round up to 3, and
// the sheet is 576 by 576.
std::optional<SheetGeometry> sheetGeometry(const Options& options)
{
    const auto cell = sheetCellSide(options);
    if (!cell)
        return std::nullopt;
    SheetGeometry geometry;
    geometry.cell = *cell;
    geometry.pitch = *cell + sheetGap;
    geometry.columns = std::max(options.columns, 1);
    const std::int64_t snapshots = std::max(options.snapshots, 0);
    const std::int64_t rows = (snapshots + geometry.columns - 1) / geometry.columns;
    geometry.width = geometry.columns * geometry.pitch + sheetGap;
    geometry.height = rows * geometry.pitch + sheetGap;
    if (geometry.width > INT_MAX || geometry.height > INT_MAX)
        return std::nullopt;
    return geometry;
}

// Works in sheet pixels, not points, hence the glow radius multiplied by `scale`. The saved state
// keeps this cell's clip and shadow from reaching the next one.
void sheetCell(DrawContext& context, const QRectF& cell, const std::optional<QImage>& art,
               const std::optional<QImage>& frame, double glow, const ArtworkPalette& palette, double scale)
{
    context.saveGState();
    ScenePath rounded;
    rounded.addRoundedRect(cell, 0.15 * cell.width(), 0.15 * cell.height());
    context.addPath(rounded);
    context.clip();
    if (art)
        context.draw(*art, cell);
    // Set after the artwork is drawn, so that the scene's frame casts the glow and the artwork
    // does not.
    if (glow > 0)
        context.setShadow(QSizeF(0, 0), 4 * scale, palette.glow.cgColor((palette.isLight ? 0.3 : 0.5) * glow));
    if (frame)
        context.draw(*frame, cell);
    context.restoreGState();
}

// Leaves the first ten ticks out of both figures. With 12 samples the last two count; with ten or
// fewer the result's times stay as they were.
void sheetTimes(const std::vector<double>& milliseconds, Result& result)
{
    const std::size_t skipped = std::min(milliseconds.size(), sheetWarmUpTicks);
    const std::size_t counted = milliseconds.size() - skipped;
    if (counted == 0)
        return;
    double sum = 0;
    double worst = 0;
    for (std::size_t i = skipped; i < milliseconds.size(); ++i) {
        sum += milliseconds[i];
        worst = std::max(worst, milliseconds[i]);
    }
    result.mean = sum / static_cast<double>(counted);
    result.worst = worst;
}

} // namespace

// Reads `kind` or `kind:argument`, matched exactly and case-sensitively. An unknown kind gives
// none, and so does `source` without a known argument, while `genre` and `cycle` also work without
// one.
std::optional<ArtworkPalette> palette(std::string_view name, ModernTint tint)
{
    std::string_view kind = name;
    std::optional<std::string_view> argument;
    if (const auto colon = name.find(':'); colon != std::string_view::npos) {
        kind = name.substr(0, colon);
        argument = name.substr(colon + 1);
        // A trailing colon counts as no argument, so `genre:` equals `genre`.
        if (argument->empty())
            argument.reset();
        // With a leading colon the rest becomes the kind, so `:dark` equals `dark`. A lone colon
        // leaves the kind empty and is refused below.
        if (kind.empty()) {
            kind = argument.value_or(std::string_view());
            argument.reset();
        }
    }
    if (kind.empty())
        return std::nullopt;
    if (kind == "dark")
        return ArtworkPalette::window(tint, true);
    if (kind == "light")
        return ArtworkPalette::window(tint, false);
    if (kind == "genre")
        return ArtworkPalette::make(argument ? std::optional<std::string>(std::string(*argument)) : std::nullopt, tint,
                                    true);
    if (kind == "source") {
        const auto source = argument ? sheetSource(*argument) : std::nullopt;
        if (!source)
            return std::nullopt;
        return ArtworkPalette::branded(color(*source), true);
    }
    if (kind == "cycle") {
        const auto phase = argument ? core::Numbers::parseDouble(*argument) : std::nullopt;
        // Keeps the fractional part, wrapping negatives upwards: 1.25 gives 0.25 and -0.25 gives
        // 0.75. A missing or unreadable phase starts at 0.
        const double f = phase ? *phase - std::floor(*phase) : 0;
        ArtworkPalette::Key key;
        key.colors = ArtworkColors::cycle;
        key.tint = tint;
        key.dark = true;
        return ArtworkPalette::make(key, f);
    }
    return std::nullopt;
}

// Paints back to front: diagonal base, colour spots, darkening towards the bottom, then a white
// gloss over the upper 55%. The order matters because each layer blends over those before it.
// Pixel sides are truncated, so 60.6 becomes 60, and a side below 1 gives none.
std::optional<QImage> artwork(const ArtworkPalette& palette, QSizeF size, double scale)
{
    const double pixelWidth = std::trunc(size.width() * scale);
    const double pixelHeight = std::trunc(size.height() * scale);
    if (!(pixelWidth >= 1 && pixelWidth <= INT_MAX && pixelHeight >= 1 && pixelHeight <= INT_MAX))
        return std::nullopt;
    auto bitmap = BitmapContext::make(static_cast<int>(pixelWidth), static_cast<int>(pixelHeight));
    if (!bitmap)
        return std::nullopt;
    DrawContext& context = bitmap->context();
    // From here on coordinates are in points.
    context.scaleBy(scale, scale);
    const double w = size.width();
    const double h = size.height();

    const std::array base{palette.base.first.cgColor(), palette.base.second.cgColor()};
    const std::array ends{0.0, 1.0};
    sheetLinear(context, base, ends, QPointF(0, 0), QPointF(w, h));

    const std::array<QPointF, 3> centres{QPointF(0.18 * w, 0.15 * h), QPointF(0.92 * w, 0.42 * h),
                                         QPointF(0.35 * w, 0.98 * h)};
    // Stops at the shorter of the two lists, so extra palette colours are ignored and missing ones
    // leave their spot out.
    for (std::size_t i = 0; i < std::min<std::size_t>(palette.blobs.size(), centres.size()); ++i)
        sheetBlob(context, palette.blobs[i], i == 0 ? 0.7 : 0.62, centres[i], 0.65 * w);

    const std::array shade{RGB::black.cgColor(0), RGB::black.cgColor(palette.isLight ? 0.06 : 0.32)};
    const std::array shadeLocations{0.45, 1.0};
    sheetLinear(context, shade, shadeLocations, QPointF(0, 0), QPointF(0, h));

    const std::array gloss{RGB::white.cgColor(0.26), RGB::white.cgColor(0)};
    sheetLinear(context, gloss, ends, QPointF(0, 0), QPointF(0, 0.55 * h));
    return bitmap->makeImage();
}

// Returns the result untouched when the sheet's size is unusable or its bitmap cannot be made.
// Renderer and features live through the whole run, so each snapshot depends on all the ticks
// before it, including those that are not shown.
Result render(ModernPlayerState::Visualizer visualizer, const Frames& frames, const ArtworkPalette& palette,
              const Options& options, SceneRenderer::SceneFactory factory)
{
    SceneRenderer renderer(options.seed, std::move(factory));
    renderer.style = SceneStyle(palette);
    renderer.effect = options.effect;
    renderer.show(visualizer, false);
    AudioFeatures features;
    features.caption = options.caption;

    Result result;
    const auto geometry = sheetGeometry(options);
    if (!geometry)
        return result;
    auto sheet = BitmapContext::make(static_cast<int>(geometry->width), static_cast<int>(geometry->height));
    if (!sheet)
        return result;
    DrawContext& context = sheet->context();
    context.setFillColor(sceneColor(0.16, 0.16, 0.16));
    context.fill(QRectF(0, 0, static_cast<double>(geometry->width), static_cast<double>(geometry->height)));

    const QSizeF cellSize(options.size, options.size);
    // Painted once and reused behind every cell.
    const auto art = artwork(palette, cellSize, options.scale);

    // Held well inside the 64-bit range so that the sum below cannot overflow.
    const std::int64_t warmUp =
        std::clamp<std::int64_t>(saturatingInt64(options.start * 60), -(std::int64_t{1} << 62), std::int64_t{1} << 62);
    const std::int64_t every = std::max(options.every, 1);
    const std::int64_t snapshots = std::max(options.snapshots, 0);
    // With a start of 1 s, every 30 and 4 snapshots this is 60 + 120 = 180 ticks, and cells are
    // taken at ticks 60, 90, 120 and 150. A negative start shortens the run, so later cells may
    // stay empty.
    const std::int64_t total = snapshots * every + warmUp;
    std::vector<double> milliseconds;
    // The cap limits the memory asked for up front on very long runs; the list can still grow past
    // it. A negative total reserves nothing.
    milliseconds.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(total, 0, 1 << 20)));
    std::int64_t filled = 0;
    for (std::int64_t i = 0; i < total; ++i) {
        const std::optional<ModernVisualizerFrame> none;
        // Input shorter than the run repeats from its beginning; without any input, each tick gets
        // an empty frame.
        const auto& frame = frames.empty() ? none : frames[static_cast<std::size_t>(i) % frames.size()];
        const std::uint64_t t0 = core::monotonicNanos();
        const VisualizerInput& input = features.next(frame, sheetTick);
        renderer.update(input, sheetTick);
        // This copy of the frame ends with the loop pass. Keeping it longer would hold its bitmap
        // and make the renderer draw the next frame into another one.
        const auto image = renderer.image(cellSize, options.scale);
        // Taken before the cell is composited, so the times cover features, update and image but
        // not the work on the sheet.
        const std::uint64_t t1 = core::monotonicNanos();
        milliseconds.push_back(static_cast<double>(t1 - t0) / 1'000'000);

        // Skipped ticks have already been simulated and timed by this point.
        if (i < warmUp || (i - warmUp) % every != 0 || filled >= snapshots)
            continue;
        // With 3 columns, the fifth snapshot (`filled` 4) lands in column 1, row 1; at a pitch of
        // 190 its corner is at 196, 196.
        const std::int64_t column = filled % geometry->columns;
        const std::int64_t row = filled / geometry->columns;
        const QRectF cell(static_cast<double>(sheetGap + column * geometry->pitch),
                          static_cast<double>(sheetGap + row * geometry->pitch), static_cast<double>(geometry->cell),
                          static_cast<double>(geometry->cell));
        sheetCell(context, cell, art, image, renderer.glow(), palette, options.scale);
        ++filled;
    }
    result.image = sheet->makeImage();
    sheetTimes(milliseconds, result);
    return result;
}

} // namespace modernui::SceneSheet
