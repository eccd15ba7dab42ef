/*
 * Does the arithmetic behind the colour values and turns the theme choices into text and back.
 * Colours pass through hue, saturation and brightness when adjusted, and through the sRGB curve
 * when compared. For the user's choices, toString and title look up a table row by the case's
 * numeric value, while the parsers try the listed cases until one's toString equals the text.
 * Writing and reading therefore share one spelling, and each table must keep the order of its
 * enumeration.
 */
#include "ModernUI/Model/ModernTheme.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace modernui {

namespace {

// The finiteness test is needed because std::min(NaN, 1.0) returns NaN. As in the RGB constructor,
// positive infinity becomes 0, not 1, while 1.7 becomes 1.
double clampedUnit(double value)
{
    if (!std::isfinite(value) || value <= 0)
        return 0;
    return std::min(value, 1.0);
}

// Undoes the sRGB transfer curve, since luminance weights apply to linear light. A component of
// 0.5 gives about 0.214.
double linearised(double component)
{
    return component <= 0.04045 ? component / 12.92 : std::pow((component + 0.055) / 1.055, 2.4);
}

} // namespace

RGB RGB::fromHSB(double hue, double saturation, double brightness)
{
    // Subtracting the floor wraps both ways: 1.25 becomes 0.25 and -0.25 becomes 0.75.
    double h = std::isfinite(hue) ? hue - std::floor(hue) : 0;
    if (h >= 1) // a tiny negative hue rounds up to 1
        h = 0;
    const double x = 6 * h;
    const double sector = std::floor(x);
    const double v = clampedUnit(brightness);
    const double s = clampedUnit(saturation);
    const double f = x - sector;
    const double p = v * (1 - s);
    const double q = v * (1 - s * f);
    const double t = v * (1 - s * (1 - f));
    // In each sixth of the hue circle one component stays at v, one at p, and one moves between
    // them. Hue 0.25 at full saturation and brightness gives x = 1.5, so sector 1 with f = 0.5, q
    // = 0.5 and p = 0: the colour (0.5, 1, 0).
    switch (static_cast<int>(sector)) {
    case 0:
        return RGB(v, t, p);
    case 1:
        return RGB(q, v, p);
    case 2:
        return RGB(p, v, t);
    case 3:
        return RGB(p, q, v);
    case 4:
        return RGB(t, p, v);
    default:
        return RGB(v, p, q);
    }
}

RGB::HSB RGB::hsb() const
{
    const double high = std::max({r, g, b});
    const double low = std::min({r, g, b});
    const double delta = high - low;
    HSB result;
    result.brightness = high;
    // Black would otherwise divide 0 by 0. Any grey has delta 0 and keeps hue 0.
    result.saturation = high == 0 ? 0 : delta / high;
    if (delta > 0) {
        double hue = 0;
        if (high == r)
            hue = (g - b) / delta;
        else if (high == g)
            hue = (b - r) / delta + 2;
        else
            hue = (r - g) / delta + 4;
        hue /= 6;
        // Happens when red is highest and blue exceeds green: (1, 0, 0.5) gives -0.5 / 6, which
        // wraps to about 0.917.
        if (hue < 0)
            hue += 1;
        // Adding 1 to a tiny negative hue can round to exactly 1, which would break the hue < 1
        // rule.
        result.hue = hue < 1 ? hue : 0;
    }
    return result;
}

// A grey has saturation 0, so neither the hue offset nor any saturation factor can colour it.
// Products above 1 are clamped by fromHSB: 0.6 times 2 counts as 1.
RGB RGB::adjusted(double hueOffset, double saturationFactor, double brightnessFactor) const
{
    const HSB own = hsb();
    return fromHSB(own.hue + hueOffset, own.saturation * saturationFactor, own.brightness * brightnessFactor);
}

RGB RGB::mixed(const RGB& other, double t) const
{
    const double k = clampedUnit(t);
    return RGB(r + (other.r - r) * k, g + (other.g - g) * k, b + (other.b - b) * k);
}

double RGB::luminance() const
{
    return 0.2126 * linearised(r) + 0.7152 * linearised(g) + 0.0722 * linearised(b);
}

// Taking the larger and smaller luminance makes the result independent of the order of the two
// colours. The 0.05 keeps the divisor above zero for black.
double RGB::contrast(const RGB& other) const
{
    const double own = luminance();
    const double theirs = other.luminance();
    return (std::max(own, theirs) + 0.05) / (std::min(own, theirs) + 0.05);
}

std::uint32_t RGB::hex() const
{
    // Clamps again because fields can be assigned without clamping, and a value above 255 would
    // spill into the neighbouring byte. 0.5 gives 127.5, rounded to 128.
    const auto byte = [](double component) {
        return static_cast<std::uint32_t>(std::round(clampedUnit(component) * 255));
    };
    return (byte(r) << 16) | (byte(g) << 8) | byte(b);
}

std::string RGB::description() const
{
    return fmt::format("#{:06X}", hex());
}

QColor RGB::cgColor(double alpha) const
{
    return QColor::fromRgbF(static_cast<float>(clampedUnit(r)), static_cast<float>(clampedUnit(g)),
                            static_cast<float>(clampedUnit(b)), static_cast<float>(clampedUnit(alpha)));
}

QColor RGB::nsColor(double alpha) const
{
    return cgColor(alpha);
}

std::string_view toString(SystemAppearance appearance)
{
    return appearance == SystemAppearance::dark ? "dark" : "light";
}

std::optional<SystemAppearance> systemAppearanceFromString(std::string_view text)
{
    return detail::caseFromRawValue<SystemAppearance>(text);
}

bool isDark(SystemAppearance appearance)
{
    return appearance == SystemAppearance::dark;
}

namespace {

// A case's raw value (what settings store) and its title (what menus show).
struct ThemeCaseNames {
    std::string_view rawValue;
    std::string_view title;
};

// One entry a case, in declaration order.
template <typename Enum>
using ThemeNameTable = std::array<ThemeCaseNames, allCases<Enum>.size()>;

// Rows are matched to cases by position alone. A surplus row does not compile, but a missing one
// would leave empty names at the end.
constexpr ThemeNameTable<ModernAppearance> appearanceNames{{
    {"auto", "Automatic"},
    {"light", "Light"},
    {"dark", "Dark"},
}};

constexpr ThemeNameTable<TintArea> tintAreaNames{{
    {"window", "Window"},
    {"controls", "Controls"},
    {"visualizer", "Visualizer"},
}};

constexpr ThemeNameTable<ModernTint> tintNames{{
    {"white", "White"},
    {"black", "Black"},
    {"clear", "Clear"},
    {"graphite", "Graphite"},
    {"red", "Red"},
    {"orange", "Orange"},
    {"yellow", "Yellow"},
    {"green", "Green"},
    {"mint", "Mint"},
    {"teal", "Teal"},
    {"cyan", "Cyan"},
    {"blue", "Blue"},
    {"indigo", "Indigo"},
    {"purple", "Purple"},
    {"pink", "Pink"},
}};

constexpr ThemeNameTable<ArtworkColors> artworkColorsNames{{
    {"genre", "Genre"},
    {"window", "Window"},
    {"cycle", "Cycle"},
    {"source", "Source"},
}};

// A value outside the enumeration gets the names of `fallback`.
template <typename Enum>
const ThemeCaseNames& themeNamesOf(const ThemeNameTable<Enum>& table, Enum value, Enum fallback)
{
    // A negative value becomes a huge index here, so the single comparison covers both ends.
    const auto index = static_cast<std::size_t>(value);
    return table[index < table.size() ? index : static_cast<std::size_t>(fallback)];
}

} // namespace

std::string_view toString(ModernAppearance appearance)
{
    return themeNamesOf(appearanceNames, appearance, ModernAppearance::automatic).rawValue;
}

// Accepts the raw value "auto"; neither "automatic" nor the title "Automatic" parses.
std::optional<ModernAppearance> modernAppearanceFromString(std::string_view text)
{
    return detail::caseFromRawValue<ModernAppearance>(text);
}

std::string_view title(ModernAppearance appearance)
{
    return themeNamesOf(appearanceNames, appearance, ModernAppearance::automatic).title;
}

std::optional<SystemAppearance> nsAppearance(ModernAppearance appearance)
{
    switch (appearance) {
    case ModernAppearance::automatic:
        return std::nullopt;
    case ModernAppearance::light:
        return SystemAppearance::light;
    case ModernAppearance::dark:
        return SystemAppearance::dark;
    }
    // Reached only by a value outside the enumeration, which then follows the desktop like
    // automatic.
    return std::nullopt;
}

std::string_view toString(TintArea area)
{
    return themeNamesOf(tintAreaNames, area, TintArea::window).rawValue;
}

std::optional<TintArea> tintAreaFromString(std::string_view text)
{
    return detail::caseFromRawValue<TintArea>(text);
}

std::string_view title(TintArea area)
{
    return themeNamesOf(tintAreaNames, area, TintArea::window).title;
}

std::string_view toString(ModernTint tint)
{
    return themeNamesOf(tintNames, tint, ModernTint::teal).rawValue;
}

std::optional<ModernTint> modernTintFromString(std::string_view text)
{
    return detail::caseFromRawValue<ModernTint>(text);
}

std::string_view title(ModernTint tint)
{
    return themeNamesOf(tintNames, tint, ModernTint::teal).title;
}

bool isNeutral(ModernTint tint)
{
    return tint == ModernTint::white || tint == ModernTint::black || tint == ModernTint::clear
           || tint == ModernTint::graphite;
}

bool usesClearGlass(ModernTint tint)
{
    return tint == ModernTint::clear;
}

std::string_view toString(ArtworkColors colors)
{
    return themeNamesOf(artworkColorsNames, colors, ArtworkColors::genre).rawValue;
}

std::optional<ArtworkColors> artworkColorsFromString(std::string_view text)
{
    return detail::caseFromRawValue<ArtworkColors>(text);
}

std::string_view title(ArtworkColors colors)
{
    return themeNamesOf(artworkColorsNames, colors, ArtworkColors::genre).title;
}

std::string_view help(ArtworkColors colors)
{
    switch (colors) {
    case ArtworkColors::genre:
        return "Each genre's own colours";
    case ArtworkColors::window:
        return "The window's light or dark, in the tint";
    case ArtworkColors::cycle:
        return "Slowly turns through every colour while playing";
    case ArtworkColors::source:
        return "YouTube red, SoundCloud orange, Mixcloud blue, radio amber";
    }
    // An unknown value gets an empty tip, although toString and title treat it as genre.
    return "";
}

} // namespace modernui
