// The fixed colours of the fifteen tints and what is derived from one tint: the deep accent, the
// glass wash and the swatch disc of the tint pickers. Pure functions over one table; any thread
// (swatchImage on the thread that uses the image).
#pragma once

#include "ModernUI/Model/ModernTheme.hpp"

#include <QImage>

namespace modernui {

// A tint's accent in the light and in the dark appearance.
struct TintAccent {
    RGB light;
    RGB dark;
    bool operator==(const TintAccent&) const = default;
};

// The two gradient stops of a swatch disc, top first.
struct SwatchColors {
    RGB top;
    RGB bottom;
    bool operator==(const SwatchColors&) const = default;
};

struct SwatchOpacity {
    double top = 1;
    double bottom = 1;
    bool operator==(const SwatchOpacity&) const = default;
};

TintAccent accent(ModernTint tint);
// The accent of the given appearance.
RGB accent(ModernTint tint, bool dark);
// The hue of the light accent, in turns.
double hue(ModernTint tint);
// The darker companion of the appearance's accent.
RGB deep(ModernTint tint, bool dark);
// Alpha of the tint's wash over the window's glass; 0 (no wash) for clear and graphite.
double glassStrength(ModernTint tint, bool dark);
RGB glassColor(ModernTint tint, bool dark);
SwatchColors swatch(ModernTint tint, bool dark);
// (0.6, 0.12) for clear, opaque for every other tint.
SwatchOpacity swatchOpacity(ModernTint tint);
// The round swatch of the tint menu and the appearance popover: diameter x diameter points,
// drawn at twice that in pixels (the integer part of 2 x diameter a side, device pixel ratio 2).
// A disc with the swatch gradient from top left to bottom right and a thin rim. A null image
// when the bitmap cannot be made. Callers that redraw often keep the image.
QImage swatchImage(ModernTint tint, bool dark, double diameter);

} // namespace modernui
