// The theme of the built-in skin "Quillbox Dark" and the palette derived from it: the visualiser
// colours, the playlist style and the equalizer graph colours. The palette is also what a skin
// built without a fallback starts its colour files from.
#pragma once

#include <vector>

#include "SkinKit/Generator/SkinTheme.hpp"
#include "SkinKit/Text/PlaylistStyle.hpp"

namespace skinkit::VardleDarkTheme {

inline constexpr RGBA teal = RGBA::hex(0x0D9488);
inline constexpr RGBA tealBright = RGBA::hex(0x14B8A6);

struct Palette {
    // 0 background, 1 grid, 2-17 spectrum top to bottom, 18-22 oscilloscope, 23 peak dots.
    std::vector<RGBA> viscolors;
    PlaylistStyle playlistStyle;
    // One per graph row, top first.
    std::vector<RGBA> eqGraphColors;

    explicit Palette(const SkinTheme& theme);

    bool operator==(const Palette&) const = default;
};

// Per channel t * (b - a) + a with t clamped to 0...1, halves away from zero; alpha always 255.
RGBA lerp(RGBA a, RGBA b, double t);

const SkinTheme& theme();
// Made once, on first use.
const Palette& palette();

} // namespace skinkit::VardleDarkTheme
