// The colour value of the modern window and its scenes, and the names of the user's theme
// choices (appearance, tints, tint areas, artwork colours). Plain values, usable from any thread.
#pragma once

#include <QColor>

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace modernui {

namespace detail {

template <typename>
inline constexpr bool hasNoSpecialisation = false;

template <typename Enum>
constexpr std::array<Enum, 0> missingCaseList()
{
    static_assert(hasNoSpecialisation<Enum>, "allCases is not specialised for this enumeration");
    return {};
}

template <typename Enum>
constexpr Enum missingDefaultCase()
{
    static_assert(hasNoSpecialisation<Enum>, "this enumeration has no default case");
    return {};
}

} // namespace detail

// Every case of an enumeration in declaration order (menus follow it), and, for the enumerations
// that have one, the case callers fall back to when a stored raw value does not parse. Specialised
// beside each enumeration; using either for another type does not compile.
template <typename Enum>
inline constexpr auto allCases = detail::missingCaseList<Enum>();
template <typename Enum>
inline constexpr Enum defaultCase = detail::missingDefaultCase<Enum>();

// An sRGB colour, three components in 0...1. Every constructor clamps: a component that is not
// finite or not above 0 becomes 0, one above 1 becomes 1. Assigning a field does not clamp.
struct RGB {
    double r = 0;
    double g = 0;
    double b = 0;

    struct HSB {
        double hue = 0; // in turns, 0 <= hue < 1
        double saturation = 0;
        double brightness = 0;
        bool operator==(const HSB&) const = default;
    };

    constexpr RGB() = default;
    constexpr RGB(double red, double green, double blue)
        : r(clamped(red))
        , g(clamped(green))
        , b(clamped(blue))
    {
    }

    // 0xRRGGBB; bits above the low 24 are ignored.
    static constexpr RGB fromHex(std::uint32_t hex)
    {
        return RGB(static_cast<double>((hex >> 16) & 0xFF) / 255, static_cast<double>((hex >> 8) & 0xFF) / 255,
                   static_cast<double>(hex & 0xFF) / 255);
    }
    // Any finite hue in turns (only its fractional part counts); saturation and brightness are
    // clamped into 0...1. A hue that is not finite counts as 0.
    static RGB fromHSB(double hue, double saturation, double brightness);

    static const RGB white;
    static const RGB black;

    HSB hsb() const;
    // fromHSB(h + hueOffset, s * saturationFactor, b * brightnessFactor) of this colour's hsb().
    RGB adjusted(double hueOffset, double saturationFactor, double brightnessFactor) const;
    // This colour moved the fraction t of the way to `other`; t is clamped to 0...1 and a t that
    // is not finite counts as 0.
    RGB mixed(const RGB& other, double t) const;
    // Each component times k, clamped as the constructors clamp.
    RGB scaled(double k) const { return RGB(r * k, g * k, b * k); }
    // Relative luminance of the sRGB contrast standard.
    double luminance() const;
    // (lighter luminance + 0.05) / (darker luminance + 0.05): 1 for equal colours, 21 for white
    // against black.
    double contrast(const RGB& other) const;
    // 0xRRGGBB, each component times 255 rounded half away from zero (held to 0...255).
    std::uint32_t hex() const;
    // "#RRGGBB" of hex().
    std::string description() const;
    // The colour for Qt's painting, with alpha clamped to 0...1.
    QColor cgColor(double alpha = 1) const;
    QColor nsColor(double alpha = 1) const;

    bool operator==(const RGB&) const = default;

private:
    static constexpr double clamped(double component)
    {
        if (!(component > 0))
            return 0; // NaN, negative infinity, zero and below
        if (component > 1)
            return component == std::numeric_limits<double>::infinity() ? 0 : 1;
        return component;
    }
};

inline constexpr RGB RGB::white{1, 1, 1};
inline constexpr RGB RGB::black{0, 0, 0};

// The desktop's two appearances, the counterpart of the named light and dark appearances.
enum class SystemAppearance {
    light,
    dark,
};

template <>
inline constexpr std::array<SystemAppearance, 2> allCases<SystemAppearance>{SystemAppearance::light,
                                                                            SystemAppearance::dark};

// "light", "dark".
std::string_view toString(SystemAppearance appearance);
std::optional<SystemAppearance> systemAppearanceFromString(std::string_view text);
bool isDark(SystemAppearance appearance);

// The user's appearance choice. `automatic` is the raw value "auto" (a keyword in C++).
enum class ModernAppearance {
    automatic,
    light,
    dark,
};

template <>
inline constexpr std::array<ModernAppearance, 3> allCases<ModernAppearance>{
    ModernAppearance::automatic, ModernAppearance::light, ModernAppearance::dark};
template <>
inline constexpr ModernAppearance defaultCase<ModernAppearance> = ModernAppearance::automatic;

// "auto", "light", "dark".
std::string_view toString(ModernAppearance appearance);
std::optional<ModernAppearance> modernAppearanceFromString(std::string_view text);
// "Automatic", "Light", "Dark".
std::string_view title(ModernAppearance appearance);
// None for `automatic`: the window follows the desktop.
std::optional<SystemAppearance> nsAppearance(ModernAppearance appearance);

// The areas a tint can apply to.
enum class TintArea {
    window,
    controls,
    visualizer,
};

template <>
inline constexpr std::array<TintArea, 3> allCases<TintArea>{TintArea::window, TintArea::controls, TintArea::visualizer};

// "window", "controls", "visualizer".
std::string_view toString(TintArea area);
std::optional<TintArea> tintAreaFromString(std::string_view text);
// "Window", "Controls", "Visualizer".
std::string_view title(TintArea area);

// The fifteen tints; the first four are neutral. Their colours are in TintColors.hpp.
enum class ModernTint {
    white,
    black,
    clear,
    graphite,
    red,
    orange,
    yellow,
    green,
    mint,
    teal,
    cyan,
    blue,
    indigo,
    purple,
    pink,
};

template <>
inline constexpr std::array<ModernTint, 15> allCases<ModernTint>{
    ModernTint::white,  ModernTint::black,  ModernTint::clear,  ModernTint::graphite, ModernTint::red,
    ModernTint::orange, ModernTint::yellow, ModernTint::green,  ModernTint::mint,     ModernTint::teal,
    ModernTint::cyan,   ModernTint::blue,   ModernTint::indigo, ModernTint::purple,   ModernTint::pink};
template <>
inline constexpr ModernTint defaultCase<ModernTint> = ModernTint::teal;

// The case name: "white" ... "pink".
std::string_view toString(ModernTint tint);
std::optional<ModernTint> modernTintFromString(std::string_view text);
// The raw value with its first letter upper-cased: "Teal".
std::string_view title(ModernTint tint);
// white, black, clear and graphite.
bool isNeutral(ModernTint tint);
bool usesClearGlass(ModernTint tint);

// Where the artwork's and the scenes' colours come from.
enum class ArtworkColors {
    genre,
    window,
    cycle,
    source,
};

template <>
inline constexpr std::array<ArtworkColors, 4> allCases<ArtworkColors>{ArtworkColors::genre, ArtworkColors::window,
                                                                      ArtworkColors::cycle, ArtworkColors::source};
template <>
inline constexpr ArtworkColors defaultCase<ArtworkColors> = ArtworkColors::genre;

// Seconds of one full turn of the hue circle in the `cycle` mode.
inline constexpr double artworkColorsCyclePeriod = 90;

// "genre", "window", "cycle", "source".
std::string_view toString(ArtworkColors colors);
std::optional<ArtworkColors> artworkColorsFromString(std::string_view text);
// The label of the choice: "Genre", "Window", "Cycle", "Source".
std::string_view title(ArtworkColors colors);
// The tool tip of the choice.
std::string_view help(ArtworkColors colors);

namespace detail {

// The case whose toString is exactly `text`, for the <type>FromString functions.
template <typename Enum>
std::optional<Enum> caseFromRawValue(std::string_view text)
{
    for (Enum value : allCases<Enum>) {
        if (toString(value) == text)
            return value;
    }
    return std::nullopt;
}

} // namespace detail

} // namespace modernui
