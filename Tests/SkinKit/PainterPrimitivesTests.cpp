/*
 * Checks the drawing helpers that the skin painter is built from: raised and sunken faces, inset
 * frames, grooves, ridges, triangles, level colours and digit segments. Each test draws on a fresh
 * canvas and probes the pixels on both sides of an edge, which shows the exact extent of a shape
 * and which colour wins where two edges meet. Expected colours come from the shared dark theme.
 */
#include "SkinKit/Generator/PainterPrimitives.hpp"

#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "SkinKit/Generator/VardleDarkTheme.hpp"

#include "PainterProbes.hpp"

using namespace skinkit;
using namespace paintertest;
namespace P = skinkit::PainterPrimitives;

namespace {

void expectCanvasPixels(const Canvas& canvas, std::initializer_list<Probe> probes)
{
    for (const Probe& p : probes)
        EXPECT_EQ(canvas.bitmap.pixel(p.x, p.y), p.color)
            << "(" << p.x << ", " << p.y << ") is " << canvas.bitmap.pixel(p.x, p.y).description() << ", wants "
            << p.color.description();
}

// Counts the pixels that are not fully transparent. A new canvas is clear, so this is the number
// of pixels a helper has touched.
std::size_t inkedPixels(const Canvas& canvas)
{
    std::size_t n = 0;
    for (std::int64_t y = 0; y < canvas.bitmap.height(); ++y)
        for (std::int64_t x = 0; x < canvas.bitmap.width(); ++x)
            n += canvas.bitmap.pixel(x, y).a != 0;
    return n;
}

} // namespace

TEST(PainterPrimitives, ThemeColoursAreTheOnesTheEdgeCasesName)
{
    // The other tests compare against theme fields by name, and could not tell two edges apart if
    // these colours became equal.
    EXPECT_EQ(theme().faceLight, RGBA::hex(0x3A3F46));
    EXPECT_EQ(theme().faceDark, RGBA::hex(0x050607));
    EXPECT_EQ(theme().faceButton, RGBA::hex(0x1E2125));
}

TEST(PainterPrimitives, ButtonFace)
{
    Canvas raised(60, 40);
    // The face covers columns 14 to 35 (14 + 22 - 1) and rows 8 to 25. Its top right and bottom
    // left corners are dark, so the dark edges win there, and the pixels just outside stay clear.
    P::buttonFace(theme(), raised, 14, 8, 22, 18, false);
    expectCanvasPixels(raised, {{14, 8, theme().faceLight},
                                {35, 8, theme().faceDark},
                                {14, 25, theme().faceDark},
                                {35, 25, theme().faceDark},
                                {15, 9, theme().faceButton},
                                {13, 8, RGBA::clear},
                                {36, 26, RGBA::clear}});
    // Pressing swaps the light and dark edges and changes the fill.
    Canvas sunken(60, 40);
    P::buttonFace(theme(), sunken, 14, 8, 22, 18, true);
    expectCanvasPixels(sunken, {{14, 8, theme().faceDark}, {35, 25, theme().faceLight}, {15, 9, theme().facePressed}});
}

TEST(PainterPrimitives, InsetFrameLiesOutside)
{
    Canvas canvas(90, 30);
    // The rectangle given is the inside, columns 5 to 76 and rows 8 to 16. The frame goes one
    // pixel further out on each side, so callers must leave room for it. Here the light edges win
    // the two shared corners.
    P::inset(theme(), canvas, 5, 8, 72, 9);
    expectCanvasPixels(canvas, {{4, 7, theme().faceDark},
                                {76, 7, theme().faceDark},
                                {4, 16, theme().faceDark},
                                {77, 7, theme().faceLight},
                                {4, 17, theme().faceLight},
                                {77, 17, theme().faceLight},
                                {5, 8, theme().lcd},
                                {76, 16, theme().lcd},
                                {78, 18, RGBA::clear}});
}

TEST(PainterPrimitives, Groove)
{
    Canvas canvas(20, 8);
    // Unlike the inset, the groove keeps its edges within the rectangle: columns 0 to 16, rows 1
    // to 5. The light right and bottom edges own the shared corners, so the dark top row stops at
    // column 15.
    P::groove(theme(), canvas, 0, 1, 17, 5);
    for (std::int64_t x = 0; x <= 15; ++x)
        EXPECT_EQ(canvas.bitmap.pixel(x, 1), theme().faceDark) << x;
    for (std::int64_t x = 0; x <= 16; ++x)
        EXPECT_EQ(canvas.bitmap.pixel(x, 5), theme().faceLight) << x;
    expectCanvasPixels(canvas, {{16, 1, theme().faceLight}, {0, 4, theme().faceDark}});
    for (std::int64_t y = 2; y <= 4; ++y)
        for (std::int64_t x = 1; x <= 15; ++x)
            EXPECT_EQ(canvas.bitmap.pixel(x, y), theme().groove) << x << "," << y;

    // Too thin for an inside.
    Canvas thin(4, 4);
    // With a width of 1 the left and right edges fall on the same column, and light wins over its
    // full height.
    P::groove(theme(), thin, 0, 0, 1, 4);
    expectCanvasPixels(thin, {{0, 0, theme().faceLight}, {0, 3, theme().faceLight}, {1, 0, RGBA::clear}});
}

TEST(PainterPrimitives, ShadeStripCorners)
{
    Canvas canvas(30, 14);
    // No rectangle is passed: the strip fills whatever canvas it gets, so its corners are at
    // column 29 and row 13.
    P::shadeStrip(theme(), canvas, true);
    expectCanvasPixels(
        canvas,
        {{0, 0, theme().faceLight}, {29, 0, theme().faceDark}, {0, 13, theme().faceDark}, {5, 5, theme().titleBar}});
    Canvas inactive(30, 14);
    P::shadeStrip(theme(), inactive, false);
    expectCanvasPixels(inactive, {{5, 5, theme().titleBarInactive}});
}

TEST(PainterPrimitives, Ridges)
{
    const std::vector<std::int64_t> rows{4, 7, 10};
    Canvas canvas(40, 14);
    // Each listed row starts a ridge two pixels tall, bright above dim, so row 4 also inks row 5
    // and leaves row 6 clear. The right end is exclusive: column 8 is drawn and column 9 is not.
    P::ridges(theme(), canvas, 3, 9, rows, true);
    expectCanvasPixels(canvas, {{3, 4, theme().accent},
                                {8, 5, theme().accentDim},
                                {3, 10, theme().accent},
                                {9, 4, RGBA::clear},
                                {3, 6, RGBA::clear}});
    Canvas inactive(40, 14);
    P::ridges(theme(), inactive, 3, 9, rows, false);
    expectCanvasPixels(inactive, {{3, 7, theme().faceLight}, {3, 8, theme().faceDark}});

    // Equal ends, reversed ends and an empty row list must all draw nothing.
    struct Empty {
        std::int64_t x0, x1;
        std::vector<std::int64_t> rows;
    };
    for (const Empty& e : {Empty{5, 5, rows}, Empty{9, 3, rows}, Empty{0, 40, {}}}) {
        Canvas blank(40, 14);
        P::ridges(theme(), blank, e.x0, e.x1, e.rows, true);
        EXPECT_EQ(inkedPixels(blank), 0u) << e.x0 << ".." << e.x1;
    }
}

TEST(PainterPrimitives, Triangles)
{
    const RGBA c = theme().icon;
    for (auto draw : {&P::triangleLeft, &P::triangleRight}) {
        Canvas none(10, 10);
        draw(none, 2, 2, 0, c);
        EXPECT_EQ(inkedPixels(none), 0u);
        Canvas one(10, 10);
        draw(one, 2, 3, 1, c);
        EXPECT_EQ(inkedPixels(one), 1u);
        EXPECT_EQ(one.bitmap.pixel(2, 3), c);
        Canvas four(20, 20);
        // Size n gives n columns of odd height, which add up to n * n pixels; the tallest has 2n -
        // 1 = 7 rows.
        draw(four, 1, 1, 4, c);
        EXPECT_EQ(inkedPixels(four), 16u); // 1 + 3 + 5 + 7
    }
    Canvas left(20, 20);
    // The tip is in the first column at the middle row, 1 + 4 - 1 = 4, and the base in the last
    // column spans rows 1 to 7. The right triangle mirrors this.
    P::triangleLeft(left, 1, 1, 4, c);
    expectCanvasPixels(left, {{1, 4, c}, {1, 3, RGBA::clear}, {4, 1, c}, {4, 7, c}, {4, 8, RGBA::clear}});
    Canvas right(20, 20);
    P::triangleRight(right, 1, 1, 4, c);
    expectCanvasPixels(right, {{1, 1, c}, {1, 7, c}, {4, 4, c}, {4, 3, RGBA::clear}, {5, 4, RGBA::clear}});
}

TEST(PainterPrimitives, LevelColor)
{
    struct Row {
        double level;
        RGBA want;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The scale has two halves that meet at 0.5, so 0.25 is halfway from low to mid and 0.75
    // halfway from mid to high. Levels outside 0 to 1 are clamped. NaN fails every ordered
    // comparison, so its row fixes that it ends up at the low colour.
    const Row rows[] = {
        {0, theme().levelLow},
        {0.5, theme().levelMid},
        {1, theme().levelHigh},
        {-3, theme().levelLow},
        {7, theme().levelHigh},
        {nan, theme().levelLow},
        {0.25, VardleDarkTheme::lerp(theme().levelLow, theme().levelMid, 0.5)},
        {0.75, VardleDarkTheme::lerp(theme().levelMid, theme().levelHigh, 0.5)},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(P::levelColor(theme(), row.level), row.want) << row.level;
        EXPECT_EQ(P::levelColor(theme(), row.level).a, 255);
    }
}

TEST(PainterPrimitives, HalfwayChannelsRoundAwayFromZero)
{
    // A copy, because the shared theme is const and the other tests read it.
    SkinTheme t = theme();
    t.levelLow = RGBA(0, 0, 0, 255);
    t.levelMid = RGBA(1, 3, 255, 255);
    // 0.25 is halfway along the first segment: 0.5 -> 1, 1.5 -> 2, 127.5 -> 128.
    EXPECT_EQ(P::levelColor(t, 0.25), RGBA(1, 2, 128, 255));
}

TEST(PainterPrimitives, DigitSegments)
{
    // Letters follow the usual seven-segment naming, clockwise from a at the top with g in the
    // middle. The 9 includes d, so it has a foot, and a value outside 0 to 9 gives no segments.
    EXPECT_EQ(P::digitSegments(0), "abcdef");
    EXPECT_EQ(P::digitSegments(1), "bc");
    EXPECT_EQ(P::digitSegments(8), "abcdefg");
    EXPECT_EQ(P::digitSegments(9), "abcdfg");
    EXPECT_EQ(P::digitSegments(10), "");
    EXPECT_EQ(P::digitSegments(-1), "");
}
