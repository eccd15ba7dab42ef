// The built-in skin's small upper-case pixel font: 4 x 5 glyphs in 5 x 6 cells, a fixed-pitch and
// a compact layout, and the folding of any text into characters it can draw.
//
//   PixelFont::normalize("Café ß")      // "CAFE SS"
//   PixelFont::compactWidth("KBPS")     // 19
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace skinkit::PixelFont {

inline constexpr std::int64_t cellWidth = 5;
inline constexpr std::int64_t cellHeight = 6;

// Five rows of '#' (ink) and '.', top first; 4 wide (the ellipsis 5).
using Rows = std::array<std::string, 5>;

// 68 glyphs keyed by one character, built once.
const std::unordered_map<std::string, Rows>& glyphs();

// Diacritics dropped, upper-cased, typographic dashes and quotes made plain, breaks made blanks,
// and anything still without a glyph made "?". One character out for each folded character.
std::string normalize(std::string_view text);

// The glyph of one character, or that of "?"; no normalising (so "Å" keeps its own glyph).
const Rows& rows(std::string_view character);
// Cut to the inked columns; "I" is a 1-pixel bar; the space keeps its four columns.
Rows compactRows(std::string_view character);

// Characters (grapheme clusters, not normalised) times 5.
std::int64_t width(std::string_view text);
// Of the normalised text: compact glyph widths plus one pixel between neighbours.
std::int64_t compactWidth(std::string_view text);

} // namespace skinkit::PixelFont
