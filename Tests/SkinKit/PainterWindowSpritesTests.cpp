// The equalizer, playlist and shade-strip images of the built-in skin.
#include "SkinKit/Generator/VardleDarkPainter.hpp"

#include <gtest/gtest.h>

#include "SkinKit/Generator/PainterPrimitives.hpp"
#include "SkinKit/Generator/VardleDarkTheme.hpp"
#include "PainterProbes.hpp"

using namespace skinkit;
using namespace paintertest;
using Case = SkinElement::Case;

namespace {

// The rows of column x that have the colour.
std::vector<std::int64_t> rowsOf(const Bitmap& image, std::int64_t x, RGBA color)
{
    // Rows are collected from top to bottom, so the result can be compared directly with range().
    // The whole column is searched, which means a stray pixel of the same colour fails the
    // comparison as well.
    std::vector<std::int64_t> rows;
    for (std::int64_t y = 0; y < image.height(); ++y)
        if (image.pixel(x, y) == color)
            rows.push_back(y);
    return rows;
}

// Both ends are included, and a last value below the first gives an empty list.
std::vector<std::int64_t> range(std::int64_t first, std::int64_t last)
{
    std::vector<std::int64_t> v;
    for (std::int64_t i = first; i <= last; ++i)
        v.push_back(i);
    return v;
}

} // namespace

TEST(PainterEqualizer, SliderBarRunsFromTheMiddleRowToTheLevelRow)
{
    VardleDarkPainter painter(theme());
    // Hides the file's Case alias inside this test, so SkinElement's enumerators cannot be reached
    // through that name here.
    struct Case {
        int level;
        std::int64_t first, last;
    };
    // The bar joins the middle row 31 to the level's row, which fits 57 - level * 52 / 27 rounded:
    // 27 gives row 5, 0 gives 57, 13 gives 32 and 14 gives 30. As 27 is odd, no whole level falls
    // on the middle, and the bar is at least two rows tall.
    for (Case c : {Case{27, 5, 31}, Case{0, 31, 57}, Case{13, 31, 32}, Case{14, 30, 31}}) {
        const Bitmap& image = painter.image(SkinElement::eqSliderBackground(c.level));
        // The colour depends on the distance from the middle, not on the level itself. Levels 0
        // and 27 both give 1, the high colour, while 13 gives about 0.04, close to the low one.
        const RGBA bar = PainterPrimitives::levelColor(theme(), std::abs(c.level / 27.0 - 0.5) * 2);
        // The bar fills the four columns between the groove's edges, which are at 4 and 9.
        for (std::int64_t x = 5; x <= 8; ++x)
            EXPECT_EQ(rowsOf(image, x, bar), range(c.first, c.last)) << "level " << c.level << " column " << x;
        EXPECT_EQ(image.pixel(4, c.first), theme().faceDark) << "the bar stays inside the groove";
        EXPECT_EQ(image.pixel(9, c.first), theme().faceLight) << "the bar stays inside the groove";
    }
    // States the top level's colour as a plain 1.0, apart from the formula used in the loop.
    EXPECT_EQ(painter.image(SkinElement::eqSliderBackground(27)).pixel(5, 5),
              PainterPrimitives::levelColor(theme(), 1.0));
}

TEST(PainterEqualizer, DottedLines)
{
    VardleDarkPainter painter(theme());
    const Bitmap& background = painter.image(SkinElement::plain(Case::eqBackground));
    std::vector<std::int64_t> dots;
    // The bevel's left column has the dots' colour too, and would be counted if the search began
    // at 0.
    for (std::int64_t x = 1; x < 274; ++x) // inside the bevel
        if (background.pixel(x, 69) == theme().faceLight)
            dots.push_back(x);
    // Every second column from 76 to 254 makes (254 - 76) / 2 + 1 = 90 dots.
    ASSERT_EQ(dots.size(), 90u);
    EXPECT_EQ(dots.front(), 76);
    EXPECT_EQ(dots.back(), 254);

    const Bitmap& graph = painter.image(SkinElement::plain(Case::eqGraphBackground));
    // The dots sit on the even columns 0 to 112, which makes 57. The count covers the whole image,
    // so it also shows that no other row uses this colour.
    EXPECT_EQ(count(graph, theme().lcdGhost), 57u);
    expectPixels(graph,
                 {{0, 9, theme().lcdGhost}, {1, 9, theme().lcd}, {112, 9, theme().lcdGhost}, {5, 0, theme().lcd}},
                 "graph");
    const Bitmap& preamp = painter.image(SkinElement::plain(Case::eqPreampLine));
    // The 57 dots and 56 gaps add up to 113, the width of the graph. The gaps are left clear so
    // that what lies beneath shows through, unlike the graph background, which fills its gaps.
    EXPECT_EQ(count(preamp, theme().accentDim), 57u);
    EXPECT_EQ(count(preamp, RGBA::clear), 56u);
}

TEST(PainterEqualizer, BackgroundWellScaleAndCaptions)
{
    VardleDarkPainter painter(theme());
    const Bitmap& image = painter.image(SkinElement::plain(Case::eqBackground));
    // The well spans columns 86 to 198 and rows 17 to 35, 113 by 19 pixels. Its frame lies one
    // pixel outside, dark at (85, 16) and light at (199, 36), just as PainterPrimitives::inset
    // draws it.
    expectPixels(image,
                 {{0, 0, theme().faceLight},
                  {274, 115, theme().faceDark},
                  {86, 17, theme().lcd},
                  {198, 35, theme().lcd},
                  {85, 16, theme().faceDark},
                  {199, 36, theme().faceLight}},
                 "eq background");
    // The scale ends at column 74; the captions run from "PRE" at 21 to "16K" ending at 254.
    std::int64_t scaleRight = 0, captionLeft = 275, captionRight = 0;
    // Finds the outermost label pixels in one pass. The starting values lie at the wrong end of
    // the image, so the first pixel found replaces them.
    for (std::int64_t y = 0; y < 116; ++y)
        for (std::int64_t x = 0; x < 275; ++x) {
            if (image.pixel(x, y) != theme().label)
                continue;
            // The scale and the captions share the label colour and can be told apart only by row:
            // captions take the five rows 104 to 108, the scale rows 41 to 97.
            if (y >= 104 && y < 109) {
                captionLeft = std::min(captionLeft, x);
                captionRight = std::max(captionRight, x);
            } else if (y >= 41 && y < 98) {
                scaleRight = std::max(scaleRight, x);
            }
        }
    EXPECT_EQ(scaleRight, 74);
    EXPECT_EQ(captionLeft, 21);
    // Only an upper limit, whereas the other two edges are exact.
    EXPECT_LE(captionRight, 254);
}

TEST(PainterEqualizer, Buttons)
{
    VardleDarkPainter painter(theme());
    // The presets button has no lit state, so the first flag must not change a single pixel.
    EXPECT_EQ(painter.image(SkinElement::eqButton(EQButton::presets, true, false)),
              painter.image(SkinElement::eqButton(EQButton::presets, false, false)));
    // Both images are held at once, so fetching the second must leave the first intact.
    const Bitmap& lit = painter.image(SkinElement::eqButton(EQButton::on, true, false));
    const Bitmap& dark = painter.image(SkinElement::eqButton(EQButton::autoMode, false, true));
    // The lamp covers (4, 4) to (6, 6) and is just outside at (7, 7). In the pressed button it
    // moves one pixel right and down, so (4, 4) shows the pressed face and the lamp begins at (5,
    // 5).
    expectPixels(lit, {{4, 4, theme().accent}, {6, 6, theme().accent}, {7, 7, theme().faceButton}}, "on, lit");
    expectPixels(dark, {{5, 5, theme().accentDim}, {4, 4, theme().facePressed}, {0, 0, theme().faceDark}},
                 "auto, pressed");
    // The caption changes colour with the lamp: icon colour when lit, label colour when not.
    // Counting is enough here, because the letters' positions do not matter.
    EXPECT_GT(count(lit, theme().icon), 0u);
    EXPECT_EQ(count(dark, theme().icon), 0u);
    EXPECT_GT(count(dark, theme().label), 0u);
}

TEST(PainterPlaylist, TitlePieces)
{
    VardleDarkPainter painter(theme());
    const Bitmap& right = painter.image(SkinElement::playlistTopRight(true));
    // The ridges run on from the neighbouring piece for three columns and stop before column 3.
    // Column 24 is the window's right edge and stays dark down to the last row.
    expectPixels(right,
                 {{0, 5, theme().accent},
                  {1, 5, theme().accent},
                  {2, 5, theme().accent},
                  {3, 5, theme().titleBar},
                  {24, 0, theme().faceDark},
                  {24, 10, theme().faceDark},
                  {24, 19, theme().faceDark},
                  {2, 6, theme().accentDim}},
                 "top right");
    const Bitmap& left = painter.image(SkinElement::playlistTopLeft(true));
    // The left edge is light through all 20 rows, with no dark corner at the bottom, so it
    // continues into the side tile below, which starts with light as well.
    EXPECT_EQ(rowsOf(left, 0, theme().faceLight), range(0, 19));
    expectPixels(left, {{5, 5, theme().titleBar}, {6, 5, theme().accent}, {24, 11, theme().accent}}, "top left");
    const Bitmap& tile = painter.image(SkinElement::playlistTopTile(false));
    // The ridges reach from the first to the last column, so repeated tiles join without a gap. An
    // inactive ridge uses the bevel colours in place of the two accents.
    expectPixels(tile, {{0, 8, theme().faceLight}, {24, 9, theme().faceDark}, {0, 0, theme().faceLight}}, "tile");

    const Bitmap& title = painter.image(SkinElement::playlistTitle(true));
    // The ridges take columns 0 to 23 and 75 to 99, leaving 24 to 74 for the text.
    expectPixels(title,
                 {{0, 5, theme().accent},
                  {23, 5, theme().accent},
                  {24, 5, theme().titleBar},
                  {74, 5, theme().titleBar},
                  {75, 5, theme().accent},
                  {99, 12, theme().accentDim}},
                 "title");
    // Between the ridges (whose accent is the title text's colour too) only the text is inked.
    std::int64_t inkLeft = 100, inkRight = -1;
    // Rows 0 and 19 are left out, and the columns stop short of the ridges on both sides.
    for (std::int64_t y = 1; y < 19; ++y)
        for (std::int64_t x = 24; x < 75; ++x)
            if (title.pixel(x, y) == theme().titleText) {
                inkLeft = std::min(inkLeft, x);
                inkRight = std::max(inkRight, x);
                // The letters are five rows tall, from row 6 to row 10.
                EXPECT_TRUE(y >= 6 && y < 11) << y;
            }
    EXPECT_GE(inkLeft, 30);
    EXPECT_LE(inkRight, 68);
    const Bitmap& inactive = painter.image(SkinElement::playlistTitle(false));
    expectPixels(inactive, {{0, 5, theme().faceLight}, {0, 6, theme().faceDark}, {50, 0, theme().faceLight}},
                 "inactive title");
    // No pixel may keep the active text colour, which is also the active ridges' colour, so this
    // covers both.
    EXPECT_EQ(count(inactive, theme().titleText), 0u);
    EXPECT_GT(count(inactive, theme().titleTextInactive), 0u);
}

TEST(PainterPlaylist, SidesBottomsAndMenuBars)
{
    VardleDarkPainter painter(theme());
    // The scroll groove has its dark edge at column 4, its inside from 5 to 12 and its light edge
    // at 13. It is still open at row 28, so stacked tiles form one long groove.
    expectPixels(painter.image(SkinElement::plain(Case::playlistRightTile)),
                 {{0, 0, theme().faceLight},
                  {4, 3, theme().faceDark},
                  {5, 3, theme().groove},
                  {12, 28, theme().groove},
                  {13, 3, theme().faceLight},
                  {19, 3, theme().faceDark},
                  {14, 3, theme().face}},
                 "right tile");
    expectPixels(painter.image(SkinElement::plain(Case::playlistLeftTile)),
                 {{0, 0, theme().faceLight}, {5, 3, theme().face}, {11, 3, theme().faceDark}}, "left tile");

    const Bitmap& bottomLeft = painter.image(SkinElement::plain(Case::playlistBottomLeft));
    // The dark bottom row owns the corner, so column 0 turns from light to dark at row 37. There
    // is no edge at (124, 10), because the window continues to the right of this piece. The first
    // button spans (14, 8) to (35, 25), 22 by 18 pixels.
    expectPixels(bottomLeft,
                 {{0, 36, theme().faceLight},
                  {0, 37, theme().faceDark},
                  {124, 37, theme().faceDark},
                  {124, 10, theme().face},
                  {14, 8, theme().faceLight},
                  {35, 25, theme().faceDark},
                  {101, 8, theme().faceLight}},
                 "bottom left");
    const Bitmap& bottomRight = painter.image(SkinElement::plain(Case::playlistBottomRight));
    // The piece is 150 wide in a window of 275, so its columns are window columns minus 125, and
    // it has an edge on the right but none on the left. The upper well fills (5, 8) to (98, 16),
    // with its frame one pixel outside. Window columns 132 to 221 therefore become 7 to 96, well
    // inside it.
    expectPixels(bottomRight, {{0, 10, theme().face},        {149, 10, theme().faceDark},  {5, 8, theme().lcd},
                               {4, 7, theme().faceDark},     {6, 23, theme().label},       {9, 27, theme().label},
                               {18, 25, theme().label},      {18, 24, theme().face},       {33, 23, theme().label},
                               {45, 27, theme().label},      {54, 23, theme().label},      {53, 23, theme().face},
                               {56, 27, theme().label},      {138, 3, theme().label},      {136, 5, theme().label},
                               {138, 11, theme().label},     {136, 33, theme().faceLight}, {137, 34, theme().faceDark},
                               {145, 24, theme().faceLight}, {146, 25, theme().faceDark},  {67, 22, theme().lcd},
                               {98, 16, theme().lcd},        {99, 7, theme().faceLight},   {99, 17, theme().faceLight},
                               {100, 8, theme().face}},
                 "bottom right");
    // The running-time well holds all 18 text cells (window x 132 to 221) and ends where the
    // small time's well ends.
    std::vector<std::int64_t> bevels{0};
    // Row 0 is the window's own top bevel; the other two runs are the right edges of the two
    // wells. Listing them in rising order matches rowsOf(), and sharing column 99 is what shows
    // that the wells end together.
    for (auto part : {range(7, 17), range(21, 30)})
        bevels.insert(bevels.end(), part.begin(), part.end());
    EXPECT_EQ(rowsOf(bottomRight, 99, theme().faceLight), bevels);
    EXPECT_EQ(rowsOf(bottomRight, 52, theme().label), (std::vector<std::int64_t>{25, 27}));

    // Menu 1 is taller than the rest: 72 rows are four times a button's 18, and 54 are three
    // times.
    const Bitmap& bar1 = painter.image(SkinElement::playlistMenuBar(1));
    EXPECT_EQ(bar1.size(), IntSize(3, 72));
    for (int n : {0, 2, 3, 4})
        EXPECT_EQ(painter.image(SkinElement::playlistMenuBar(n)).size(), IntSize(3, 54)) << n;
    expectPixels(bar1, {{0, 0, theme().faceDark}, {1, 71, theme().accentDim}, {2, 40, theme().faceDark}}, "menu bar");
    // The well covers (2, 12) to (73, 27), 72 by 16 pixels, again with its frame one pixel
    // outside.
    expectPixels(painter.image(SkinElement::plain(Case::playlistVisualizerBackground)),
                 {{2, 12, theme().lcd},
                  {73, 27, theme().lcd},
                  {1, 11, theme().faceDark},
                  {74, 28, theme().faceLight},
                  {0, 0, theme().faceLight},
                  {0, 37, theme().faceDark}},
                 "visualiser piece");
}

TEST(PainterShade, MainStrip)
{
    VardleDarkPainter painter(theme());
    for (bool active : {true, false}) {
        // Only the ridges and the bar colour follow the active flag; the wells and icons look
        // alike in both states.
        const Bitmap& image = painter.image(SkinElement::mainShadeBackground(active));
        // The first well has its frame corners at (78, 4) and (117, 10). The one starting at (126,
        // 3) begins a pixel above and to the left of the shade window's time rectangle at (127,
        // 4). Inked (182, 7) above bare (182, 8) fixes where that icon ends.
        expectPixels(image,
                     {{0, 0, theme().faceLight},
                      {274, 0, theme().faceDark},
                      {0, 13, theme().faceDark},
                      {18, 4, active ? theme().accent : theme().faceLight},
                      {74, 4, active ? theme().titleBar : theme().titleBarInactive},
                      {78, 4, theme().faceDark},
                      {117, 10, theme().faceLight},
                      {79, 5, theme().lcd},
                      {126, 3, theme().lcd},
                      {170, 4, theme().icon},
                      {173, 8, theme().icon},
                      {179, 3, theme().icon},
                      {179, 10, theme().icon},
                      {182, 6, theme().icon},
                      {182, 7, theme().icon},
                      {182, 8, active ? theme().titleBar : theme().titleBarInactive},
                      {202, 9, theme().icon},
                      {209, 9, theme().icon},
                      {217, 9, theme().icon},
                      {223, 7, theme().icon}},
                     active ? "active" : "inactive");
    }
}

TEST(PainterShade, EqualizerStripPlaylistPiecesAndUnshadeButton)
{
    VardleDarkPainter painter(theme());
    const Bitmap& eq = painter.image(SkinElement::eqShadeBackground(true));
    // The first groove spans columns 61 to 157, the same 97 columns as the volume control's hit
    // rectangle in this strip, so moving one means moving the other. The ridges end at columns 55
    // and 249, and the plain bar resumes one column later.
    expectPixels(eq,
                 {{61, 5, theme().faceDark},
                  {157, 5, theme().faceLight},
                  {62, 6, theme().groove},
                  {61, 9, theme().faceLight},
                  {164, 5, theme().faceDark},
                  {206, 9, theme().faceLight},
                  {18, 4, theme().accent},
                  {55, 5, theme().accentDim},
                  {56, 4, theme().titleBar},
                  {210, 7, theme().accent},
                  {249, 10, theme().accent},
                  {250, 10, theme().titleBar}},
                 "eq strip");
    // The title is checked by colour only, in both states, and not by position.
    EXPECT_GT(count(eq, theme().titleText), 0u);
    EXPECT_GT(count(painter.image(SkinElement::eqShadeBackground(false)), theme().titleTextInactive), 0u);

    const Bitmap& left = painter.image(SkinElement::playlistShadeLeft(true));
    // The well has no frame: (3, 3) and (4, 11) are already plain bar. It reaches the last column,
    // 24, so it runs on into the tile. Column 0 stays light down to row 13, whereas the main strip
    // has a dark corner there.
    expectPixels(left,
                 {{4, 3, theme().lcd},
                  {24, 10, theme().lcd},
                  {3, 3, theme().titleBar},
                  {4, 11, theme().titleBar},
                  {0, 13, theme().faceLight},
                  {0, 5, theme().faceLight}},
                 "shade left");
    const Bitmap& right = painter.image(SkinElement::playlistShadeRight(false));
    // The well enters at column 0 and closes after column 22, on the same rows 3 to 10 as in the
    // left piece, so the three pieces form a single display.
    expectPixels(right,
                 {{0, 3, theme().lcd},
                  {22, 10, theme().lcd},
                  {23, 3, theme().titleBarInactive},
                  {49, 5, theme().faceDark},
                  {0, 5, theme().lcd}},
                 "shade right");
    const Bitmap& tile = painter.image(SkinElement::plain(Case::playlistShadeTile));
    // The well must cross the full width of 25, or repeated tiles would show seams.
    for (std::int64_t x = 0; x < 25; ++x)
        EXPECT_EQ(tile.pixel(x, 5), theme().lcd) << x;
    // This element takes no active flag, so a single tile serves both states and keeps the active
    // bar colour even between inactive end pieces.
    EXPECT_EQ(tile.pixel(3, 1), theme().titleBar) << "the tile is always active";

    const Bitmap& up = painter.image(SkinElement::mainUnshadeButton(false));
    // The icon is an outline from (2, 2) to (6, 6), with the button face showing at its centre.
    expectPixels(up,
                 {{2, 2, theme().icon},
                  {6, 6, theme().icon},
                  {6, 2, theme().icon},
                  {4, 4, theme().faceButton},
                  {7, 7, theme().faceButton}},
                 "unshade");
    const Bitmap& down = painter.image(SkinElement::eqUnshadeButton(true));
    // Pressed, the icon moves one pixel right and down, to (3, 3) through (7, 7), as on the
    // equalizer buttons. The edges swap too: dark at the top and left, light at the bottom and
    // right.
    expectPixels(down,
                 {{3, 3, theme().icon},
                  {7, 7, theme().icon},
                  {5, 5, theme().facePressed},
                  {0, 4, theme().faceDark},
                  {4, 0, theme().faceDark},
                  {8, 4, theme().faceLight},
                  {4, 8, theme().faceLight}},
                 "unshade pressed");
    // The equalizer and playlist buttons must be identical pixel for pixel.
    EXPECT_EQ(painter.image(SkinElement::playlistUnshadeButton(true)), down);
}

TEST(PainterWindowSprites, EveryPixelIsPainted)
{
    VardleDarkPainter painter(theme());
    // Elements without a state go in once. The preamp line is not among them, because its gaps are
    // clear by design and would fail the check below.
    std::vector<SkinElement> elements{
        SkinElement::plain(Case::eqBackground),       SkinElement::plain(Case::eqGraphBackground),
        SkinElement::plain(Case::playlistLeftTile),   SkinElement::plain(Case::playlistRightTile),
        SkinElement::plain(Case::playlistBottomLeft), SkinElement::plain(Case::playlistBottomRight),
        SkinElement::plain(Case::playlistBottomTile), SkinElement::plain(Case::playlistVisualizerBackground),
        SkinElement::plain(Case::playlistShadeTile),  SkinElement::playlistMenuBar(0),
    };
    // Each element with a state goes in twice. EQButton::on is tried unlit and released, then lit
    // and pressed; the presets button varies only in the pressed flag.
    for (bool s : {false, true}) {
        for (SkinElement e :
             {SkinElement::playlistTopLeft(s), SkinElement::playlistTitle(s), SkinElement::playlistTopTile(s),
              SkinElement::playlistTopRight(s), SkinElement::mainShadeBackground(s), SkinElement::eqShadeBackground(s),
              SkinElement::playlistShadeLeft(s), SkinElement::playlistShadeRight(s), SkinElement::mainUnshadeButton(s),
              SkinElement::eqButton(EQButton::on, s, s), SkinElement::eqButton(EQButton::presets, false, s)})
            elements.push_back(e);
    }
    for (const SkinElement& e : elements) {
        const Bitmap& image = painter.image(e);
        // The size comes first, since an empty image has no clear pixels and would pass the count
        // unnoticed.
        ASSERT_EQ(image.size(), VardleDarkPainter::size(e)) << e.description();
        EXPECT_EQ(count(image, RGBA::clear), 0u) << e.description();
    }
}
