// The glyph grid of the skin's "TEXT" sheet: 5 x 6 pixel cells, lower-case letters only (folding
// a title to these characters is the caller's business).
//
//   FontLookup::cell("<")       // (1, 22), like "[" and "{"
//   FontLookup::glyphRect("…")  // 50,6 5x6
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "SkinKit/Image/IntGeometry.hpp"

namespace skinkit {

struct TextCell {
    std::int64_t row = 0;
    std::int64_t column = 0;

    constexpr TextCell() = default;
    constexpr TextCell(std::int64_t row, std::int64_t column)
        : row(row)
        , column(column)
    {
    }

    constexpr bool operator==(const TextCell&) const = default;
};

namespace FontLookup {

inline constexpr std::int64_t cellWidth = 5;
inline constexpr std::int64_t cellHeight = 6;

// One character (a grapheme cluster, in NFC) to its cell; 69 entries, built once.
const std::unordered_map<std::string, TextCell>& cells();

// The cell of one character, normalised to NFC first so that a decomposed "Å" finds its cell.
// The case is not changed.
std::optional<TextCell> cell(std::string_view character);

// The character's glyph on the "TEXT" sheet, or nothing when it has no cell.
std::optional<IntRect> glyphRect(std::string_view character);

constexpr IntRect rect(TextCell cell)
{
    return {cell.column * cellWidth, cell.row * cellHeight, cellWidth, cellHeight};
}

} // namespace FontLookup
} // namespace skinkit

template <>
struct std::hash<skinkit::TextCell> {
    std::size_t operator()(const skinkit::TextCell& c) const noexcept
    {
        using skinkit::detail::hashCombine;
        return hashCombine(hashCombine(0, static_cast<std::uint64_t>(c.row)), static_cast<std::uint64_t>(c.column));
    }
};
