// Every colour the modern window's chrome (cards, glass, buttons, sliders, switches, labels) is
// painted with, from the user's tints and the window's appearance, and the brand colour of each
// stream source. A palette is rebuilt, never edited, when either changes; owners hand it to
// their cards and controls. Built and read on the main thread.
#pragma once

#include "ModernUI/Model/ModernPlayerState.hpp"
#include "ModernUI/Model/ModernTheme.hpp"
#include "ModernUI/Theme/ModernTints.hpp"
#include "ModernUI/Theme/SystemColors.hpp"

#include <QColor>

#include <array>
#include <optional>

namespace modernui {

// YouTube #FF0033, SoundCloud #FF5500, Mixcloud #5000FF, radio #FFA21A.
RGB color(ModernPlayerState::SourceTag source);

struct ModernPalette {
    // A colour laid over a glass card with its alpha.
    struct Wash {
        RGB color;
        double alpha = 0;
        bool operator==(const Wash&) const = default;
    };

    bool isDark = false;
    ModernTints tints;
    RGB accent;                                            // the controls tint's accent in this appearance
    RGB accentDeep;                                        // the controls tint's deep accent
    RGB onAccent;                                          // text and glyphs on the accent: white or #111114
    RGB windowAccent;                                      // the window tint's accent in this appearance
    std::optional<QColor> glassTint;                       // the window tint's wash over the glass, if any
    SystemAppearance appearance = SystemAppearance::light; // dynamic system colours resolve in it

    ModernPalette(const ModernTints& tints, SystemAppearance appearance);
    ModernPalette(ModernTint tint, SystemAppearance appearance);

    ModernTint windowTint() const;
    ModernTint visualizerTint() const;
    QColor accentColor() const;

    // Chrome greys: white on a dark palette, black on a light one, at the alphas of each role.
    QColor pressed() const;
    QColor hover() const;
    QColor track() const;
    QColor separator() const;
    QColor knob() const;
    QColor shadow() const;
    // The glass cards' top highlight, fainter for a clear window.
    QColor sheen() const;
    // The cards' ambient and contact shadows.
    float shadowOpacity() const;
    float contactShadowOpacity() const;
    // The glass cards' frosting layer and inner glow.
    Wash frost() const;
    Wash glow() const;

    QColor label() const;
    QColor secondaryLabel() const;
    QColor tertiaryLabel() const;
    QColor cg(SystemColor color) const;

    // The colours of everything that signals listening (the sonar's comet, the found-song burst,
    // the identify button's halo): the accent's hue, +0.1 and +0.24, at saturation 0.72 and
    // brightness 1 on a dark palette, 0.85 and 0.92 on a light one.
    std::array<RGB, 3> listeningHues() const;

    bool operator==(const ModernPalette&) const = default;
};

} // namespace modernui
