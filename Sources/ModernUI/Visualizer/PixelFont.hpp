// The visualiser's tiny bitmap font: digits, capital letters and a few signs, each 3 pixels wide
// and 5 high, written into a PixelCanvas or into a drawing context as crisp squares. Lower-case
// text is upper-cased first. (The classic skins' skinkit::PixelFont is unrelated.)
//
// Both operations walk the text in grapheme clusters; each cluster advances 3 + spacing font
// pixels whatever it is, and one without a glyph (or whose capital is more than one character)
// leaves a blank cell. A text of n clusters is 3 n + spacing (n - 1) font pixels wide.
//
// Stateless apart from its glyph table, which is constant. Main thread (the canvas and context are
// the caller's).
#pragma once

#include "ModernUI/Model/ModernTheme.hpp"

#include <QPointF>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace modernui {

class DrawContext;
class PixelCanvas;

namespace PixelFont {

// Five rows from the top; in each, value 4 is the left column, 2 the middle, 1 the right.
using Glyph = std::array<std::uint8_t, 5>;

// The glyph of one character as the table holds it (capitals, digits, signs); none otherwise.
std::optional<Glyph> glyph(char character);

// Writes `text` into the canvas with its top-left corner at (x, y), each lit pixel blended as by
// PixelCanvas::set with the colour and alpha.
void draw(std::string_view text, PixelCanvas& canvas, int x, int y, const RGB& color, double alpha, int spacing);

// Writes `text` into the context as squares of side `pixel` in its current fill colour, top-left
// corner at `origin` (user space growing downwards): one path, filled once by the winding rule.
void fill(std::string_view text, DrawContext& context, QPointF origin, double pixel, int spacing);

} // namespace PixelFont

} // namespace modernui
