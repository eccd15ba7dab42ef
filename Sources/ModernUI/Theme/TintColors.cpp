/*
 * Looks up a tint's light and dark accents in one table and derives the deep accent, glass wash
 * and swatch from them, with fixed exceptions for some tints. swatchImage() draws the result: it
 * sizes a bitmap, fills a clipped disc with the gradient, lifts the clip and strokes the rim.
 */
#include "ModernUI/Theme/TintColors.hpp"

#include "ModernUI/Drawing/BitmapContext.hpp"
#include "ModernUI/Drawing/DrawContext.hpp"
#include "ModernUI/Drawing/SceneGradient.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace modernui {

namespace {

struct TintAccentBytes {
    std::uint32_t light;
    std::uint32_t dark;
};

// In the declaration order of ModernTint.
constexpr std::array<TintAccentBytes, 15> tintAccentTable{{
    {0x36363C, 0xF2F2F7}, // white
    {0x1C1C1F, 0xF5F5F7}, // black
    {0x2C2C31, 0xF5F5F7}, // clear
    {0x5B5B63, 0xB4B4BE}, // graphite
    {0xE5383B, 0xFF5A5F}, // red
    {0xE8710A, 0xFF9F2E}, // orange
    {0xC99400, 0xFFD23F}, // yellow
    {0x23A049, 0x3EDC6E}, // green
    {0x00A39A, 0x5FEAD9}, // mint
    {0x0D9488, 0x2DD4BF}, // teal
    {0x0A8FD1, 0x5AC8FA}, // cyan
    {0x0A6CFF, 0x4C9DFF}, // blue
    {0x4F46E5, 0x8B85FF}, // indigo
    {0x9D3FD8, 0xC77DFF}, // purple
    {0xE5266A, 0xFF5C8D}, // pink
}};

} // namespace

TintAccent accent(ModernTint tint)
{
    // The enum's numeric value is the row index, so a tint inserted into ModernTint needs a row at
    // the same place, or the tints after it take their neighbours' colours. A value past the table
    // reads the teal row.
    auto index = static_cast<std::size_t>(tint);
    if (index >= tintAccentTable.size())
        index = static_cast<std::size_t>(ModernTint::teal);
    return {RGB::fromHex(tintAccentTable[index].light), RGB::fromHex(tintAccentTable[index].dark)};
}

RGB accent(ModernTint tint, bool dark)
{
    const TintAccent pair = accent(tint);
    return dark ? pair.dark : pair.light;
}

double hue(ModernTint tint)
{
    return accent(tint).light.hsb().hue;
}

RGB deep(ModernTint tint, bool dark)
{
    const RGB::HSB own = accent(tint, dark).hsb();
    if (isNeutral(tint))
        return RGB::fromHSB(own.hue, own.saturation, own.brightness * (dark ? 0.78 : 0.72));
    // Light teal goes from about hue 0.485, saturation 0.91, brightness 0.58 to 0.44, 0.985, 0.46.
    // Saturation is not capped here: light yellow, already at 1, passes 1.08. Neutral tints above
    // change in brightness only.
    return RGB::fromHSB(own.hue - 0.045, own.saturation * 1.08, own.brightness * (dark ? 0.86 : 0.80));
}

double glassStrength(ModernTint tint, bool dark)
{
    switch (tint) {
    case ModernTint::white:
        return dark ? 0.14 : 0.55;
    case ModernTint::black:
        return dark ? 0.6 : 0.14;
    case ModernTint::clear:
    case ModernTint::graphite:
        return 0;
    case ModernTint::yellow:
        return dark ? 0.2 : 0.26;
    default:
        return dark ? 0.26 : 0.22;
    }
}

RGB glassColor(ModernTint tint, bool dark)
{
    if (tint == ModernTint::white)
        return RGB::white;
    if (tint == ModernTint::black)
        return RGB::fromHex(0x050507);
    // Clear and graphite get a colour here too, but their glassStrength() of 0 keeps it out of the
    // palette.
    return accent(tint, dark);
}

SwatchColors swatch(ModernTint tint, bool dark)
{
    // White and clear share one pair of stops; swatchOpacity() is what tells their discs apart.
    switch (tint) {
    case ModernTint::white:
    case ModernTint::clear:
        return {RGB::white, RGB::fromHex(0xD8D8DE)};
    case ModernTint::black:
        return {RGB::fromHex(0x3A3A40), RGB::fromHex(0x050507)};
    default:
        return {accent(tint, dark).adjusted(0, 1, 1.1), deep(tint, dark)};
    }
}

SwatchOpacity swatchOpacity(ModernTint tint)
{
    if (tint == ModernTint::clear)
        return {0.6, 0.12};
    return {1, 1};
}

QImage swatchImage(ModernTint tint, bool dark, double diameter)
{
    const double scaled = 2 * diameter;
    // The negated comparison also refuses NaN, which a plain "scaled < 1" would let through.
    if (!(scaled >= 1) || !std::isfinite(scaled))
        return QImage();
    // The cap keeps the cast to int defined for huge diameters. A diameter of 7.3 gives 14.6 and
    // so 14 pixels.
    const int px = static_cast<int>(std::min(std::floor(scaled), static_cast<double>(std::numeric_limits<int>::max())));
    const auto bitmap = BitmapContext::make(px, px);
    if (!bitmap)
        return QImage();
    DrawContext& context = bitmap->context();
    // The one-pixel inset leaves room for the outer half of the rim, which is stroked centred on
    // the disc's edge. At 28 pixels the disc spans 1 to 27.
    const QRectF disc(1, 1, px - 2, px - 2);

    const SwatchColors colours = swatch(tint, dark);
    const SwatchOpacity opacity = swatchOpacity(tint);
    const std::array<QColor, 2> stops{colours.top.cgColor(opacity.top), colours.bottom.cgColor(opacity.bottom)};
    const std::array<double, 2> locations{0, 1};
    context.addEllipse(disc);
    context.clip();
    // From the top left to the bottom right: the top colour sits up, in the bitmap's y-down space.
    if (const auto gradient = SceneGradient::make(stops, locations))
        context.drawLinearGradient(*gradient, QPointF(0.25 * px, 0), QPointF(0.75 * px, px));
    // The clip must go before the rim is stroked, or the half of the line outside the disc would
    // be cut off.
    context.resetClip();

    // These two discs are dark or nearly transparent, so on a dark background a black rim would
    // hardly show.
    const bool lightRim = dark && (tint == ModernTint::black || tint == ModernTint::clear);
    if (lightRim)
        context.setStrokeColor(RGB::white.cgColor(0.3));
    else
        context.setStrokeColor(RGB::black.cgColor(tint == ModernTint::clear ? 0.25 : 0.15));
    context.setLineWidth(1);
    context.strokeEllipse(disc);

    QImage image = bitmap->makeImage();
    // With ratio 2, a 28-pixel image is laid out at 14 points.
    image.setDevicePixelRatio(2);
    return image;
}

} // namespace modernui
