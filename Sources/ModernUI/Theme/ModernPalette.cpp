/*
 * Derives a palette's stored colours once, in the constructor, and works out the chrome roles from
 * them on each call. The controls tint supplies the accent, its deep companion, the text colour on
 * it and the listening hues; the window tint supplies the glass wash, sheen, frost and glow. Label
 * colours ignore the tints and depend only on the appearance. The visualizer tint is merely passed
 * through.
 */
#include "ModernUI/Theme/ModernPalette.hpp"

#include "ModernUI/Theme/TintColors.hpp"

#include <algorithm>

namespace modernui {

namespace {

QColor chromeGrey(double white, double alpha)
{
    return QColor::fromRgbF(static_cast<float>(white), static_cast<float>(white), static_cast<float>(white),
                            static_cast<float>(alpha));
}

// White (light palette) or the near-black (0.07, 0.07, 0.09) (dark palette) moved part of the way
// to the window's accent.
RGB towards(const RGB& from, const RGB& to, double fraction)
{
    // Fraction 0 gives `from` and 1 gives `to`. For the frost of a white tint on a dark palette,
    // red moves from 0.07 a fifth of the way to 0.949, which is 0.246.
    return RGB(from.r + fraction * (to.r - from.r), from.g + fraction * (to.g - from.g),
               from.b + fraction * (to.b - from.b));
}

constexpr RGB paletteNearBlack{0.07, 0.07, 0.09};

} // namespace

RGB color(ModernPlayerState::SourceTag source)
{
    using Tag = ModernPlayerState::SourceTag;
    switch (source) {
    case Tag::youtube:
        return RGB::fromHex(0xFF0033);
    case Tag::soundcloud:
        return RGB::fromHex(0xFF5500);
    case Tag::mixcloud:
        return RGB::fromHex(0x5000FF);
    case Tag::radio:
        return RGB::fromHex(0xFFA21A);
    }
    // Reached only by a value outside the four tags, which then gets the radio colour.
    return RGB::fromHex(0xFFA21A);
}

// isDark is declared first in the struct, so it is set before the accents read it; moving its
// declaration below theirs would break that. The modernui:: prefix is needed where a member of the
// same name hides the free function.
ModernPalette::ModernPalette(const ModernTints& tints, SystemAppearance appearance)
    : isDark(modernui::isDark(appearance))
    , tints(tints)
    , accent(modernui::accent(tints.controls(), isDark))
    , accentDeep(deep(tints.controls(), isDark))
    , windowAccent(modernui::accent(tints.window(), isDark))
    , appearance(appearance)
{
    const ModernTint window = tints.window();
    const double strength = glassStrength(window, isDark);
    // A strength of 0 leaves glassTint empty, so an absent value, not a transparent colour, means
    // no wash.
    if (strength != 0)
        glassTint = glassColor(window, isDark).nsColor(strength);
    const double lum = accent.luminance();
    // Contrast ratio of the accent against white, whose luminance is 1. Luminance 0.6 gives 1.05 /
    // 0.65, about 1.6, so the dark colour is chosen; 0.2 gives 4.2 and keeps white. The choice
    // flips near luminance 0.43.
    const double ratio = (std::max(lum, 1.0) + 0.05) / (std::min(lum, 1.0) + 0.05);
    onAccent = ratio < 2.2 ? RGB::fromHex(0x111114) : RGB::white;
}

ModernPalette::ModernPalette(ModernTint tint, SystemAppearance appearance)
    : ModernPalette(ModernTints(tint), appearance)
{
}

ModernTint ModernPalette::windowTint() const
{
    return tints.window();
}

ModernTint ModernPalette::visualizerTint() const
{
    return tints.visualizer();
}

QColor ModernPalette::accentColor() const
{
    return accent.nsColor();
}

QColor ModernPalette::pressed() const
{
    return isDark ? chromeGrey(1, 0.17) : chromeGrey(0, 0.12);
}

QColor ModernPalette::hover() const
{
    return isDark ? chromeGrey(1, 0.1) : chromeGrey(0, 0.065);
}

QColor ModernPalette::track() const
{
    return isDark ? chromeGrey(1, 0.16) : chromeGrey(0, 0.12);
}

QColor ModernPalette::separator() const
{
    return isDark ? chromeGrey(1, 0.1) : chromeGrey(0, 0.08);
}

QColor ModernPalette::knob() const
{
    return chromeGrey(1, 1);
}

QColor ModernPalette::shadow() const
{
    // Opaque on purpose of the split: how strong each shadow looks is given separately by the two
    // opacity methods below.
    return chromeGrey(0, 1);
}

QColor ModernPalette::sheen() const
{
    const bool clear = windowTint() == ModernTint::clear;
    if (isDark)
        return chromeGrey(1, clear ? 0.04 : 0.07);
    return chromeGrey(1, clear ? 0.12 : 0.32);
}

float ModernPalette::shadowOpacity() const
{
    return isDark ? 0.36f : 0.17f;
}

float ModernPalette::contactShadowOpacity() const
{
    return isDark ? 0.22f : 0.1f;
}

ModernPalette::Wash ModernPalette::frost() const
{
    const RGB& w = windowAccent;
    switch (windowTint()) {
    case ModernTint::white:
        return isDark ? Wash{towards(paletteNearBlack, w, 0.2), 0.3} : Wash{RGB::white, 0.62};
    case ModernTint::black:
        return isDark ? Wash{RGB::fromHex(0x020203), 0.62} : Wash{towards(RGB::white, w, 0.1), 0.4};
    case ModernTint::clear:
        return isDark ? Wash{paletteNearBlack, 0.08} : Wash{RGB::white, 0.1};
    case ModernTint::graphite:
        return isDark ? Wash{paletteNearBlack, 0.3} : Wash{RGB::white, 0.4};
    default:
        return isDark ? Wash{towards(paletteNearBlack, w, 0.2), 0.3} : Wash{towards(RGB::white, w, 0.1), 0.4};
    }
}

ModernPalette::Wash ModernPalette::glow() const
{
    switch (windowTint()) {
    case ModernTint::white:
        return isDark ? Wash{windowAccent, 0.12} : Wash{RGB::white, 0.45};
    case ModernTint::black:
    case ModernTint::clear:
    case ModernTint::graphite:
        // Alpha 0 turns the glow off, though the wash still carries the window accent as its
        // colour.
        return Wash{windowAccent, 0};
    default:
        return Wash{windowAccent, isDark ? 0.26 : 0.2};
    }
}

QColor ModernPalette::label() const
{
    return cg(SystemColor::label);
}

QColor ModernPalette::secondaryLabel() const
{
    return cg(SystemColor::secondaryLabel);
}

QColor ModernPalette::tertiaryLabel() const
{
    return cg(SystemColor::tertiaryLabel);
}

QColor ModernPalette::cg(SystemColor color) const
{
    return SystemColors::resolve(color, appearance);
}

std::array<RGB, 3> ModernPalette::listeningHues() const
{
    // Only the hue is taken from the accent, so a pale or dark accent still yields vivid colours.
    // The offsets are not wrapped here: hue 0.9 passes 1.14 to fromHSB.
    const double h = accent.hsb().hue;
    const double saturation = isDark ? 0.72 : 0.85;
    const double brightness = isDark ? 1.0 : 0.92;
    return {RGB::fromHSB(h, saturation, brightness), RGB::fromHSB(h + 0.1, saturation, brightness),
            RGB::fromHSB(h + 0.24, saturation, brightness)};
}

} // namespace modernui
