/*
 * Turns text into lit cells of a 3 by 5 grid and passes them to one of two outputs. A shared walk
 * splits the text into clusters, looks up their capitals in a table indexed by byte and calls back
 * with the column and row of each lit cell. One output blends these cells into a pixel canvas; the
 * other collects them as squares in a path that is filled once.
 */
#include "ModernUI/Visualizer/PixelFont.hpp"

#include "Core/Graphemes.hpp"
#include "Core/UnicodeText.hpp"
#include "ModernUI/Drawing/DrawContext.hpp"
#include "ModernUI/Drawing/ScenePath.hpp"
#include "ModernUI/Visualizer/PixelCanvas.hpp"

#include <QRectF>

#include <algorithm>
#include <string>

namespace modernui::PixelFont {

namespace {

struct PixelFontEntry {
    char character;
    Glyph rows;
};

// The array length has to follow the list. Too many entries do not compile, while too few leave
// zeroed entries that would give the character 0 a blank glyph.
constexpr std::array<PixelFontEntry, 55> pixelFontTable{{
    {'0', {7, 5, 5, 5, 7}},  {'1', {2, 6, 2, 2, 7}}, {'2', {7, 1, 7, 4, 7}}, {'3', {7, 1, 7, 1, 7}},
    {'4', {5, 5, 7, 1, 1}},  {'5', {7, 4, 7, 1, 7}}, {'6', {7, 4, 7, 5, 7}}, {'7', {7, 1, 2, 2, 2}},
    {'8', {7, 5, 7, 5, 7}},  {'9', {7, 5, 7, 1, 7}}, {'A', {2, 5, 7, 5, 5}}, {'B', {6, 5, 6, 5, 6}},
    {'C', {3, 4, 4, 4, 3}},  {'D', {6, 5, 5, 5, 6}}, {'E', {7, 4, 6, 4, 7}}, {'F', {7, 4, 6, 4, 4}},
    {'G', {3, 4, 5, 5, 3}},  {'H', {5, 5, 7, 5, 5}}, {'I', {7, 2, 2, 2, 7}}, {'J', {1, 1, 1, 5, 2}},
    {'K', {5, 5, 6, 5, 5}},  {'L', {4, 4, 4, 4, 7}}, {'M', {5, 7, 7, 5, 5}}, {'N', {6, 5, 5, 5, 5}},
    {'O', {2, 5, 5, 5, 2}},  {'P', {6, 5, 6, 4, 4}}, {'Q', {2, 5, 5, 6, 3}}, {'R', {6, 5, 6, 5, 5}},
    {'S', {3, 4, 2, 1, 6}},  {'T', {7, 2, 2, 2, 2}}, {'U', {5, 5, 5, 5, 7}}, {'V', {5, 5, 5, 5, 2}},
    {'W', {5, 5, 7, 7, 5}},  {'X', {5, 5, 2, 5, 5}}, {'Y', {5, 5, 2, 2, 2}}, {'Z', {7, 1, 2, 4, 7}},
    {' ', {0, 0, 0, 0, 0}},  {'-', {0, 0, 7, 0, 0}}, {'.', {0, 0, 0, 0, 2}}, {',', {0, 0, 0, 2, 4}},
    {':', {0, 2, 0, 2, 0}},  {'!', {2, 2, 2, 0, 2}}, {'?', {7, 1, 2, 0, 2}}, {'/', {1, 1, 2, 4, 4}},
    {'\'', {2, 2, 0, 0, 0}}, {'+', {0, 2, 7, 2, 0}}, {'=', {0, 7, 0, 7, 0}}, {'(', {1, 2, 2, 2, 1}},
    {')', {4, 2, 2, 2, 4}},  {'&', {2, 5, 2, 5, 3}}, {'#', {5, 7, 5, 7, 5}}, {'%', {5, 1, 2, 4, 5}},
    {'<', {1, 2, 4, 2, 1}},  {'>', {4, 2, 1, 2, 4}}, {'*', {0, 5, 2, 5, 0}},
}};

// The table indexed by byte, built at compile time.
constexpr auto pixelFontGlyphs = [] {
    // Characters in the table must be below 128; a larger one would index past the array and fail
    // during compile-time evaluation. Slots without an entry stay empty, which differs from the
    // space, a glyph with no lit cells.
    std::array<std::optional<Glyph>, 128> byByte{};
    for (const PixelFontEntry& entry : pixelFontTable)
        byByte[static_cast<unsigned char>(entry.character)] = entry.rows;
    return byByte;
}();

// The glyph of one grapheme cluster, upper-cased.
std::optional<Glyph> pixelFontClusterGlyph(std::string_view cluster)
{
    if (cluster.size() == 1) {
        const char c = cluster.front();
        // ASCII's capitals are the full mapping's; no need to ask ICU.
        return glyph(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    }
    // A cluster of several bytes can still have a one-byte capital, as the dotless i has in I. The
    // sharp s becomes SS and has no glyph here.
    const std::string upper = core::UnicodeText::upper(cluster);
    return upper.size() == 1 ? glyph(upper.front()) : std::nullopt;
}

// Calls lit(column, row) for every lit font pixel of the text, columns counted from its left edge.
template <typename Lit>
void pixelFontWalk(std::string_view text, int spacing, Lit lit)
{
    // Plain ASCII without carriage returns splits into one cluster per byte: ICU is not needed.
    const bool simple =
        std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != '\r'; });
    const auto eachCluster = [&](auto visit) {
        if (simple) {
            for (std::size_t i = 0; i < text.size(); ++i)
                visit(text.substr(i, 1));
        } else {
            for (std::string_view cluster : core::Graphemes::split(text))
                visit(cluster);
        }
    };
    // In 64 bits, so that a large spacing or a long text does not overflow int.
    const std::int64_t advance = 3 + std::int64_t{spacing};
    std::int64_t index = 0;
    eachCluster([&](std::string_view cluster) {
        // The index moves on before the lookup, so a cluster without a glyph still takes its
        // place. With spacing 1 the third cluster starts at column 8 whatever the first two were.
        const std::int64_t left = index++ * advance;
        const std::optional<Glyph> rows = pixelFontClusterGlyph(cluster);
        if (!rows)
            return;
        for (int r = 0; r < 5; ++r) {
            for (int k = 0; k < 3; ++k) {
                // The mask runs 4, 2, 1 from left to right, so a row value of 5 lights columns 0
                // and 2.
                if ((*rows)[static_cast<std::size_t>(r)] & (4 >> k))
                    lit(left + k, r);
            }
        }
    });
}

} // namespace

std::optional<Glyph> glyph(char character)
{
    // Where char is signed, bytes from 128 up would be negative indices; as unsigned they fail the
    // size test and give no glyph.
    const auto byte = static_cast<unsigned char>(character);
    return byte < pixelFontGlyphs.size() ? pixelFontGlyphs[byte] : std::nullopt;
}

void draw(std::string_view text, PixelCanvas& canvas, int x, int y, const RGB& color, double alpha, int spacing)
{
    if (!(alpha > 0))
        return;
    pixelFontWalk(text, spacing, [&](std::int64_t column, int row) {
        const std::int64_t px = x + column;
        // Widened before adding, since y + row could overflow int near its upper end.
        const std::int64_t py = std::int64_t{y} + row;
        // Coordinates past int's range lie outside every canvas.
        if (px >= 0 && px < canvas.width() && py >= 0 && py < canvas.height())
            canvas.set(static_cast<int>(px), static_cast<int>(py), color, alpha);
    });
}

void fill(std::string_view text, DrawContext& context, QPointF origin, double pixel, int spacing)
{
    ScenePath squares;
    pixelFontWalk(text, spacing, [&](std::int64_t column, int row) {
        squares.addRect(
            QRectF(origin.x() + pixel * static_cast<double>(column), origin.y() + pixel * row, pixel, pixel));
    });
    // Filling one path paints squares that touch or overlap just once, so a translucent colour
    // does not darken where they meet.
    context.addPath(squares);
    context.fillPath(FillRule::winding);
}

} // namespace modernui::PixelFont
