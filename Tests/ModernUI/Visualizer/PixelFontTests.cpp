// The visualiser's 3 x 5 pixel font, into canvases and into a drawing context.
#include "ModernUI/Visualizer/PixelFont.hpp"

#include "ModernUI/Drawing/BitmapContext.hpp"
#include "ModernUI/Drawing/DrawContext.hpp"
#include "ModernUI/Visualizer/PixelCanvas.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <set>
#include <string>
#include <vector>

using namespace modernui;

namespace {

// The text drawn opaque white at (0, 0) into a canvas 5 rows high.
PixelCanvas fontWritten(std::string_view text, int spacing = 1, int width = 40)
{
    PixelCanvas canvas(width, 5);
    PixelFont::draw(text, canvas, 0, 0, RGB(1, 1, 1), 1, spacing);
    return canvas;
}

// Pixels are stored row by row, and any nonzero word counts as lit. The coordinates are not
// checked, so they must lie inside the canvas.
bool fontLit(const PixelCanvas& canvas, int x, int y)
{
    return canvas.pixels()[static_cast<std::size_t>(y * canvas.width() + x)] != 0;
}

// The rows of the cell starting at `left`, as glyph row values.
std::vector<int> fontRowsAt(const PixelCanvas& canvas, int left)
{
    // The left column weighs 4, the middle 2 and the right 1, so a row with only its outer pixels
    // lit reads 5.
    std::vector<int> rows;
    for (int y = 0; y < 5; ++y)
        rows.push_back((fontLit(canvas, left, y) ? 4 : 0) | (fontLit(canvas, left + 1, y) ? 2 : 0)
                       | (fontLit(canvas, left + 2, y) ? 1 : 0));
    return rows;
}

std::set<int> fontLitColumns(const PixelCanvas& canvas)
{
    std::set<int> columns;
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            if (fontLit(canvas, x, y))
                columns.insert(x);
        }
    }
    return columns;
}

} // namespace

TEST(PixelFontTest, GlyphsAreTheTablesRows)
{
    EXPECT_EQ(fontRowsAt(fontWritten("0"), 0), (std::vector<int>{7, 5, 5, 5, 7}));
    EXPECT_EQ(fontRowsAt(fontWritten("A"), 0), (std::vector<int>{2, 5, 7, 5, 5}));
    EXPECT_EQ(fontRowsAt(fontWritten("&"), 0), (std::vector<int>{2, 5, 2, 5, 3}));
    EXPECT_EQ(fontRowsAt(fontWritten("'"), 0), (std::vector<int>{2, 2, 0, 0, 0}));
    int glyphs = 0;
    // All 256 byte values are tried, so a glyph gained or lost anywhere changes the count.
    for (int c = 0; c < 256; ++c)
        glyphs += PixelFont::glyph(static_cast<char>(c)).has_value();
    EXPECT_EQ(glyphs, 55);
    // The table has no lower case; raising the case is the job of drawing, not of the lookup.
    EXPECT_FALSE(PixelFont::glyph('a'));
}

TEST(PixelFontTest, LowerCaseIsUpperCased)
{
    const PixelCanvas ab = fontWritten("Ab");
    EXPECT_EQ(ab, fontWritten("AB"));
    EXPECT_EQ(fontRowsAt(ab, 0), (std::vector<int>{2, 5, 7, 5, 5}));
    // With spacing 1 a cell takes 3 + 1 columns, so the second letter starts at column 4.
    EXPECT_EQ(fontRowsAt(ab, 4), (std::vector<int>{6, 5, 6, 5, 6}));
}

TEST(PixelFontTest, EveryCharacterAdvancesOneCell)
{
    // The blank takes columns 4 to 7 although it lights nothing, which puts the 2 at column 8.
    EXPECT_EQ(fontLitColumns(fontWritten("1 2")), (std::set<int>{0, 1, 2, 8, 9, 10}));
    // A character without a glyph takes one blank cell, however many bytes encode it; ß and é have
    // two bytes each.
    for (const char* blank : {"~", "$", "\xC3\x9F" /* ß: its capital is two letters */, "\xC3\xA9" /* é */}) {
        const std::string text = std::string(blank) + "A";
        EXPECT_EQ(fontWritten(text), fontWritten(" A")) << text;
    }
    // A letter with a combining accent is one cluster: one cell.
    EXPECT_EQ(fontWritten("e\xCC\x81"
                          "A"),
              fontWritten(" A"));
    // Spacing 0 butts the cells; a CR LF pair is one cluster.
    EXPECT_EQ(fontRowsAt(fontWritten("11", 0), 3), (std::vector<int>{2, 6, 2, 2, 7}));
    // Taken as two characters, CR and LF would push the 1 to column 8 instead of 4.
    EXPECT_EQ(fontWritten("\r\n1"), fontWritten(" 1"));
}

TEST(PixelFontTest, AlphaAndPlacement)
{
    PixelCanvas canvas(10, 6);
    PixelFont::draw("88", canvas, 0, 0, RGB(1, 0, 0), 0, 1);
    EXPECT_EQ(canvas, PixelCanvas(10, 6));
    // An alpha of 2 counts as 1, giving opaque red with red in the low byte.
    PixelFont::draw("8", canvas, 0, 0, RGB(1, 0, 0), 2, 1);
    EXPECT_EQ(canvas.pixels()[0], 0xFF0000FFu);

    // Partly outside: only the pixels inside are written.
    PixelCanvas small(3, 3);
    // Canvas pixel (0, 0) shows column 1, row 2 of the glyph and (1, 0) shows column 2; (2, 0)
    // falls in the gap after the cell and stays dark.
    PixelFont::draw("8", small, -1, -2, RGB(1, 1, 1), 1, 1);
    EXPECT_TRUE(fontLit(small, 0, 0)) << "row 2 of 8, middle column";
    EXPECT_TRUE(fontLit(small, 1, 0));
    EXPECT_FALSE(fontLit(small, 2, 0));
    // The glyph's third column would lie at INT_MAX + 1, and the spacing is just as extreme. No
    // check follows, so the call only has to finish without int overflow.
    PixelFont::draw("8", small, INT_MAX - 1, 0, RGB(1, 1, 1), 1, INT_MAX);
}

TEST(PixelFontTest, FillCoversItsCellsAsOnePath)
{
    auto bitmap = BitmapContext::make(40, 30);
    ASSERT_TRUE(bitmap);
    bitmap->context().setFillColor(sceneColor(1, 1, 1));
    PixelFont::fill("PLAY", bitmap->context(), QPointF(12, 11), 1, 1);
    int minX = 99, maxX = -1, minY = 99, maxY = -1;
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) {
            // The fourth byte of a pixel is its alpha. Rows are stepped by bytesPerRow, which need
            // not equal width x 4.
            const int a = bitmap->bytes()[y * bitmap->bytesPerRow() + x * 4 + 3];
            if (a == 0)
                continue;
            // The squares have whole-number edges, so no pixel may be partly covered.
            EXPECT_EQ(a, 255) << x << "," << y;
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
    }
    // Four cells of 3 and three gaps of 1 make 15 points, from 12 up to 27, so the last lit column
    // is 26.
    EXPECT_EQ(minX, 12);
    EXPECT_EQ(maxX, 26) << "x up to 27";
    EXPECT_EQ(minY, 11);
    EXPECT_EQ(maxY, 15) << "y up to 16";
    // A path left behind would be painted again by the context's next fill.
    EXPECT_TRUE(bitmap->context().isPathEmpty());

    // Squares that meet inside a device pixel: one fill paints it once, at the colour's alpha.
    auto seams = BitmapContext::make(10, 10);
    ASSERT_TRUE(seams);
    seams->context().setFillColor(sceneColor(0, 0, 0, 0.5));
    // The squares' edges fall at 0.25, 1.75, 3.25 and 4.75, so device pixel 3 is shared by two of
    // them. Filled one by one, coverages of 0.25 and 0.75 at half alpha would add up to only about
    // 0.45, or 116 in place of 128.
    PixelFont::fill("M", seams->context(), QPointF(0.25, 0.25), 1.5, 1);
    const auto alphaAt = [&](int x, int y) { return seams->bytes()[y * seams->bytesPerRow() + x * 4 + 3]; };
    EXPECT_EQ(alphaAt(3, 2), 128) << "across the seam of two squares";
    EXPECT_EQ(alphaAt(3, 3), 128) << "where four squares meet";
}
