/*
 * Chooses the symbol, gradient and glyph colour of a badge. For a genre, ArtworkPalette::hue()
 * supplies one hue, badgeHues() spreads it into two neighbours, and the gradient between them is
 * darkened until white stands out at its midpoint. The glyph colour is picked last, from the final
 * gradient. The two fixed badges skip these steps and are built once, on first use.
 */
#include "ModernUI/Theme/GenreBadgeStyle.hpp"

#include "ModernUI/Theme/ArtworkPalette.hpp"
#include "ModernUI/Theme/GenreSymbol.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace modernui {

namespace {

// White text on the badge needs this contrast; the glyph settles for less before turning dark.
constexpr double badgeTextContrast = 2.25;
constexpr double badgeGlyphContrast = 1.9;
constexpr double badgeBrightnessStep = 0.02;
constexpr double badgeLowestBrightness = 0.6;
// The end stop has 0.82 of the start stop's brightness.
constexpr double badgeEndShade = 0.82;

double badgeTurn(double x)
{
    return x - std::floor(x);
}

// Yellow-greens make muddy badges.
bool inBadgeGreenBand(double hue)
{
    return hue >= 0.17 && hue <= 0.32;
}

// The usual contrast ratio, with white's luminance as 1. A luminance of 0.4 gives 1.05 / 0.45,
// about 2.33, which is enough for badgeTextContrast.
double contrastOnWhite(const RGB& colour)
{
    const double luminance = colour.luminance();
    return (std::max(luminance, 1.0) + 0.05) / (std::min(luminance, 1.0) + 0.05);
}

RGB badgeMidpoint(const RGB& a, const RGB& b)
{
    return RGB((a.r + b.r) / 2, (a.g + b.g) / 2, (a.b + b.b) / 2);
}

struct BadgeHues {
    double startHue;
    double startSaturation;
    double endHue;
    static constexpr double endSaturation = 0.9;
};

BadgeHues badgeHues(double h)
{
    const double base = badgeTurn(h);
    const bool baseInBand = inBadgeGreenBand(base);
    const bool warm = h >= 0.05 && h <= 0.22;
    // A turned hue stays out of the band unless the genre's own hue lies in it.
    const auto keptOut = [baseInBand](double hue, double alternative) {
        return inBadgeGreenBand(hue) && !baseInBand ? alternative : hue;
    };
    if (warm)
        return {base, 0.6, keptOut(badgeTurn(h - 0.035), badgeTurn(h + 0.035))};
    // Each end is turned the other way if it would enter the band. Hue 0.33 would start at 0.31,
    // so it starts at 0.35 and ends at 0.36. Hue 0.32 lies in the band itself and keeps 0.3 and
    // 0.35.
    return {keptOut(badgeTurn(h - 0.02), badgeTurn(h + 0.02)), 0.55, keptOut(badgeTurn(h + 0.03), badgeTurn(h - 0.03))};
}

std::array<RGB, 2> badgeGradient(const BadgeHues& hues, double brightness)
{
    return {RGB::fromHSB(hues.startHue, hues.startSaturation, brightness),
            RGB::fromHSB(hues.endHue, BadgeHues::endSaturation, brightness * badgeEndShade)};
}

// Judges the midpoint of the first and last colour; an empty list counts as black and gets a white
// glyph.
RGB glyphOver(const std::vector<RGB>& colors)
{
    const RGB middle = colors.empty() ? RGB::black : badgeMidpoint(colors.front(), colors.back());
    return contrastOnWhite(middle) >= badgeGlyphContrast ? RGB::white : GenreBadgeStyle::nearBlackGlyph;
}

} // namespace

GenreBadgeStyle GenreBadgeStyle::genre(std::string_view key)
{
    const BadgeHues hues = badgeHues(ArtworkPalette::hue(key));
    // Darker by steps until white stands out, but never below about 0.6 (at most 20 steps).
    double brightness = 1.0;
    while (brightness > badgeLowestBrightness) {
        const auto [start, end] = badgeGradient(hues, brightness);
        if (contrastOnWhite(badgeMidpoint(start, end)) >= badgeTextContrast)
            break;
        brightness -= badgeBrightnessStep;
    }
    // Built again because the last step may have lowered the brightness after the final test. A
    // dark glyph can result only then, since a gradient that passed 2.25 also passes the glyph's
    // 1.9.
    const auto [start, end] = badgeGradient(hues, brightness);
    std::vector<RGB> colors{start, end};
    // Must be worked out before colors is moved into the result.
    const RGB glyph = glyphOver(colors);
    return GenreBadgeStyle{std::string(GenreSymbol::name(key)), std::move(colors), glyph};
}

const GenreBadgeStyle& GenreBadgeStyle::favourites()
{
    static const GenreBadgeStyle style{
        "star.fill", {RGB(255.0 / 255, 201.0 / 255, 74.0 / 255), RGB(242.0 / 255, 122.0 / 255, 0.0)}, RGB::white};
    return style;
}

const GenreBadgeStyle& GenreBadgeStyle::surprise()
{
    static const GenreBadgeStyle style{"shuffle",
                                       {RGB(255.0 / 255, 122.0 / 255, 156.0 / 255),
                                        RGB(180.0 / 255, 92.0 / 255, 240.0 / 255),
                                        RGB(79.0 / 255, 123.0 / 255, 255.0 / 255)},
                                       RGB::white};
    return style;
}

} // namespace modernui
