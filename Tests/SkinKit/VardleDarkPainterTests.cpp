/*
 * Paints skin elements and compares their pixels with the theme's colours at chosen coordinates.
 * Each test makes its own painter, so its cache starts empty and its paint count at zero; an image
 * asked for again comes from that cache. Where a whole pattern matters the test works out the
 * expected colour for every pixel in the area, and elsewhere it probes the edges of a shape,
 * inside and just outside. The last test lays all elements out on one sheet, writes it as a PNG
 * and lets an outside tool read it back.
 */
#include "SkinKit/Generator/VardleDarkPainter.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "ContactSheet.hpp"
#include "SkinKit/Generator/PainterPrimitives.hpp"
#include "SkinKit/Generator/PixelFont.hpp"
#include "SkinKit/Generator/VardleDarkTheme.hpp"
#include "PainterProbes.hpp"
#include "SkinTools.hpp"

using namespace skinkit;
using namespace paintertest;

namespace {

// The seven segment rectangles, a to g.
constexpr std::int64_t segment[7][4] = {{2, 0, 5, 2}, {7, 2, 2, 4}, {7, 7, 2, 4}, {2, 11, 5, 2},
                                        {0, 7, 2, 4}, {0, 2, 2, 4}, {2, 5, 5, 2}};

// Checks the segments named in lit for the lit colour and the others for the ghost colour, since
// an unlit segment is still drawn. An ASSERT in a helper leaves only the helper, so the calling
// test goes on with its next digit after a failure.
void expectSegments(const Bitmap& image, std::string_view lit)
{
    // A row of the table is x, y, width, height. Segment a, {2, 0, 5, 2}, covers columns 2 to 6
    // and rows 0 to 1; no two segments overlap, so each pixel has one expected colour.
    for (int s = 0; s < 7; ++s) {
        const char letter = char('a' + s);
        const RGBA want = lit.find(letter) != std::string_view::npos ? theme().lcdOn : theme().lcdGhost;
        for (std::int64_t y = segment[s][1]; y < segment[s][1] + segment[s][3]; ++y)
            for (std::int64_t x = segment[s][0]; x < segment[s][0] + segment[s][2]; ++x)
                ASSERT_EQ(image.pixel(x, y), want) << letter << " at " << x << "," << y;
    }
}

} // namespace

TEST(VardleDarkPainter, EveryElementHasItsTableSize)
{
    VardleDarkPainter painter(theme());
    // This loop only shows that painter and size table agree; the rows below pin some sizes by
    // hand, so a mistake made in both is caught.
    for (const SkinElement& e : SkinElement::all()) {
        const Bitmap& image = painter.image(e);
        EXPECT_EQ(image.size(), VardleDarkPainter::size(e)) << e.description();
    }
    struct Row {
        SkinElement element;
        IntSize size;
    };
    // Menu bar 1 is 72 high, 4 * 18, and bars 0, 2 and 4 are 54, 3 * 18. The two clutter buttons
    // differ by one row, and eject is two rows lower than next.
    const Row rows[] = {
        {SkinElement::transport(TransportButton::next, false), {22, 18}},
        {SkinElement::transport(TransportButton::eject, true), {22, 16}},
        {SkinElement::toggle(ToggleButton::shuffle, false, false), {46, 15}},
        {SkinElement::playlistMenuBar(1), {3, 72}},
        {SkinElement::playlistMenuBar(0), {3, 54}},
        {SkinElement::playlistMenuBar(2), {3, 54}},
        {SkinElement::playlistMenuBar(4), {3, 54}},
        {SkinElement::clutterButton(0), {8, 8}},
        {SkinElement::clutterButton(1), {8, 7}},
        {SkinElement::eqButton(EQButton::presets, true, false), {44, 12}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(painter.image(row.element).size(), row.size) << row.element.description();
}

TEST(VardleDarkPainter, PaintsEachElementOnce)
{
    VardleDarkPainter painter(theme());
    const Bitmap& first = painter.image(SkinElement::digit(3));
    EXPECT_EQ(painter.paintCount(), 1u);
    const Bitmap& again = painter.image(SkinElement::digit(3));
    EXPECT_EQ(painter.paintCount(), 1u);
    // Comparing addresses proves that the second request returned the stored image and not an
    // equal new one.
    EXPECT_EQ(&first, &again);
    const Bitmap& four = painter.image(SkinElement::digit(4));
    EXPECT_EQ(painter.paintCount(), 2u);
    // The first reference is read again after another element was painted, so images in the cache
    // must stay where they are while it grows.
    EXPECT_NE(first, four);
    // The clutter bar reuses the cached background: one paint for each.
    painter.image(SkinElement::clutterBar(true));
    painter.image(SkinElement::clutterButton(2));
    // Two requests raise the count by three, from 2 to 5: the bar, the button and the background
    // beneath them.
    EXPECT_EQ(painter.paintCount(), 5u);
}

TEST(VardleDarkPainter, Digits)
{
    VardleDarkPainter painter(theme());
    // Digit 10 is the blank: nothing is lit, but all seven ghost segments are there.
    const Bitmap& blank = painter.image(SkinElement::digit(10));
    EXPECT_EQ(blank.size(), IntSize(9, 13));
    EXPECT_EQ(count(blank, theme().lcdOn), 0u);
    expectSegments(blank, "");
    for (int d = 0; d <= 9; ++d)
        expectSegments(painter.image(SkinElement::digit(d)), PainterPrimitives::digitSegments(d));
    // The loop takes its expected letters from digitSegments, so these two digits are spelled out
    // to check that table as well.
    expectSegments(painter.image(SkinElement::digit(8)), "abcdefg");
    expectSegments(painter.image(SkinElement::digit(1)), "bc");
    const Bitmap& minus = painter.image(SkinElement::plain(SkinElement::Case::minus));
    // Segment g alone would give 5 * 2 = 10 pixels, so the minus sign is a shape of its own.
    EXPECT_EQ(count(minus, theme().lcdOn), 12u);
}

TEST(VardleDarkPainter, ClutterBar)
{
    VardleDarkPainter painter(theme());
    const Bitmap& enabled = painter.image(SkinElement::clutterBar(true));
    for (std::int64_t y = 0; y < 43; ++y) {
        for (std::int64_t x = 1; x < 7; ++x) {
            // Rivets are 2 by 2 pixels, repeat every 4 rows and start at row 2, the last one
            // filling rows 38 and 39. At y = 6, (6 - 2) % 4 = 0 is a rivet's upper row; at y = 8
            // the remainder is 2, a gap. The test for y >= 2 is needed because the remainder is
            // negative for rows 0 and 1 and would pass as less than 2.
            const bool rivet = (x == 3 || x == 4) && y >= 2 && y <= 39 && (y - 2) % 4 < 2;
            // Only the upper left pixel of a rivet is light; the other three are dark.
            const bool lit = x == 3 && (y - 2) % 4 == 0;
            const RGBA want = !rivet ? theme().face : (lit ? theme().faceLight : theme().faceDark);
            ASSERT_EQ(enabled.pixel(x, y), want) << x << "," << y;
        }
    }
    const Bitmap& disabled = painter.image(SkinElement::clutterBar(false));
    // All 344 pixels have the face colour, so the disabled bar shows no rivets and no edge.
    EXPECT_EQ(count(disabled, theme().face), 8u * 43u);

    // Below the letter the bar's rivets show through. The probes fit a button cut from the bar at
    // row 3: its row 7 is then bar row 10, where (10 - 2) % 4 = 0 gives the light pixel, and its
    // row 5 is bar row 8, a gap.
    const Bitmap& o = painter.image(SkinElement::clutterButton(0));
    expectPixels(o, {{3, 3, theme().accent}, {4, 4, theme().accent}, {3, 5, theme().face}, {3, 7, theme().faceLight}},
                 "O");
    // Button 1 fits a start at bar row 11, just below the 8 rows of button 0. Its row 4 is bar row
    // 15, the lower half of a rivet, so column 3 is dark there.
    const Bitmap& a = painter.image(SkinElement::clutterButton(1));
    expectPixels(a, {{3, 2, theme().accent}, {4, 3, theme().accent}, {3, 4, theme().faceDark}, {3, 6, theme().face}},
                 "A");
}

TEST(VardleDarkPainter, TitleBarAndButtons)
{
    VardleDarkPainter painter(theme());
    const Bitmap& bar = painter.image(SkinElement::titleBar(true));
    // "QUILLBOX" starts at x 118: the Q's left column is inked on row 5.
    EXPECT_EQ(bar.pixel(118, 5), theme().titleText);
    // The probes sit on both sides of where a stripe stops: column 111 still has the accent, 112
    // is plain bar, and likewise 239 and 240. The outer corners show the raised edge, light at the
    // left and dark at the right.
    expectPixels(bar,
                 {{18, 4, theme().accent},
                  {111, 4, theme().accent},
                  {112, 4, theme().titleBar},
                  {163, 7, theme().accent},
                  {239, 10, theme().accent},
                  {240, 10, theme().titleBar},
                  {0, 0, theme().faceLight},
                  {274, 0, theme().faceDark}},
                 "titleBar");
    const Bitmap& inactive = painter.image(SkinElement::titleBar(false));
    // Without focus the stripe loses its accent and becomes a light row above a dark one.
    expectPixels(inactive, {{18, 4, theme().faceLight}, {18, 5, theme().faceDark}, {5, 5, theme().titleBarInactive}},
                 "inactive");

    const Bitmap& close = painter.image(SkinElement::titleButton(TitleButton::close, false));
    const Bitmap& closePressed = painter.image(SkinElement::titleButton(TitleButton::close, true));
    expectPixels(close, {{2, 2, theme().icon}, {6, 2, theme().icon}, {1, 1, theme().faceButton}}, "close");
    // A pressed button moves its icon one pixel right and down, so (2, 2) and (6, 2) become (3, 3)
    // and (7, 3), and the place the icon left takes the pressed face colour.
    expectPixels(closePressed, {{3, 3, theme().icon}, {7, 3, theme().icon}, {2, 2, theme().facePressed}},
                 "close pressed");
    // The equalizer and playlist windows reuse the title bar's button drawings, so a change to one
    // must keep these pairs equal.
    EXPECT_EQ(painter.image(SkinElement::eqCloseButton(true)), closePressed);
    EXPECT_EQ(painter.image(SkinElement::playlistShadeButton(false)),
              painter.image(SkinElement::titleButton(TitleButton::shade, false)));
}

TEST(VardleDarkPainter, Glyph)
{
    VardleDarkPainter painter(theme());
    const Bitmap& a = painter.glyph("A");
    EXPECT_EQ(a.size(), IntSize(5, 6));
    std::size_t ink = 0;
    for (std::int64_t y = 0; y < 6; ++y) {
        for (std::int64_t x = 0; x < 5; ++x) {
            const RGBA p = a.pixel(x, y);
            // A glyph may ink only 4 columns and 5 rows of its 5 by 6 cell. The clear last column
            // and row keep neighbouring letters and lines apart.
            if (x > 3 || y > 4) {
                EXPECT_EQ(p, RGBA::clear) << x << "," << y;
            } else if (p.a != 0) {
                EXPECT_EQ(p, theme().lcdOn);
                ++ink;
            }
        }
    }
    // Without this an entirely clear glyph would pass the loop.
    EXPECT_GT(ink, 0u);
    // Glyphs are cached like elements: the same letter gives the same object.
    EXPECT_EQ(&painter.glyph("A"), &a);
}

TEST(VardleDarkPainter, ShadeThumbsAreOneImage)
{
    VardleDarkPainter painter(theme());
    // Left, centre and right thumbs in both shaded windows have equal pixels. The comparison is by
    // value, so they may still be separate images in the cache.
    const Bitmap& ref = painter.image(SkinElement::mainShadeThumb(ShadeThumb::left));
    EXPECT_EQ(painter.image(SkinElement::mainShadeThumb(ShadeThumb::center)), ref);
    EXPECT_EQ(painter.image(SkinElement::eqShadeVolumeThumb(ShadeThumb::right)), ref);
    EXPECT_EQ(painter.image(SkinElement::eqShadeBalanceThumb(ShadeThumb::left)), ref);
    expectPixels(ref, {{0, 0, theme().icon}, {2, 5, theme().icon}, {1, 6, theme().faceLight}}, "shade thumb");
}

TEST(VardleDarkPainter, VolumeBackground)
{
    VardleDarkPainter painter(theme());
    struct Row {
        int level;
        std::int64_t bar;
    };
    // The bar has 64 columns, 2 to 65, and its length is level * 64 / 27 rounded to the nearest
    // whole: level 1 gives 2.4 and so 2, level 13 gives 30.8 and so 31, level 27 the full 64.
    for (const Row& row : {Row{0, 0}, Row{1, 2}, Row{13, 31}, Row{27, 64}}) {
        const Bitmap& image = painter.image(SkinElement::volumeBackground(row.level));
        // The whole bar has the one colour of its level; it is not a gradient along its length.
        const RGBA c = PainterPrimitives::levelColor(theme(), row.level / 27.0);
        for (std::int64_t y = 5; y <= 7; ++y) {
            for (std::int64_t x = 2; x <= 65; ++x) {
                const RGBA want = x < 2 + row.bar ? c : theme().groove;
                ASSERT_EQ(image.pixel(x, y), want) << "level " << row.level << " at " << x << "," << y;
            }
        }
    }
}

TEST(VardleDarkPainter, BalanceBackgroundDiffersOnlyInBarColour)
{
    VardleDarkPainter painter(theme());
    const Bitmap& low = painter.image(SkinElement::balanceBackground(0));
    const Bitmap& high = painter.image(SkinElement::balanceBackground(27));
    for (std::int64_t y = 0; y < 13; ++y) {
        for (std::int64_t x = 0; x < 38; ++x) {
            // The bar fills columns 2 to 35 of rows 5 to 7, apart from the centre mark in columns
            // 18 and 19, which keeps its colour at every level compared here.
            const bool bar = x >= 2 && x <= 35 && y >= 5 && y <= 7 && x != 18 && x != 19;
            if (!bar) {
                EXPECT_EQ(low.pixel(x, y), high.pixel(x, y)) << x << "," << y;
            }
        }
    }
    expectPixels(low, {{18, 5, theme().faceLight}, {19, 7, theme().faceLight}}, "centre mark");
    EXPECT_NE(low.pixel(2, 5), high.pixel(2, 5));
    // Both ends match, so even at level 0 the bar spans its full width; level changes only the
    // colour.
    EXPECT_EQ(low.pixel(2, 5), low.pixel(35, 7));
    // 55 % of the way from the groove to the low end of the ramp.
    const RGBA g = theme().groove, c = theme().levelLow;
    // The start value is added before rounding, which keeps the rounded number from being
    // negative. From 0 to 100 it gives 55, from 100 to 0 it gives 45.
    const auto mix = [](int to, int from) { return std::uint8_t(std::lround((to - from) * 0.55 + from)); };
    EXPECT_EQ(low.pixel(2, 5), RGBA(mix(c.r, g.r), mix(c.g, g.g), mix(c.b, g.b), 255));
}

TEST(VardleDarkPainter, TransportButtons)
{
    VardleDarkPainter painter(theme());
    const Bitmap& stop = painter.image(SkinElement::transport(TransportButton::stop, false));
    const Bitmap& stopPressed = painter.image(SkinElement::transport(TransportButton::stop, true));
    expectPixels(stop, {{8, 5, theme().icon}, {14, 11, theme().icon}, {15, 12, theme().faceButton}}, "stop");
    // The square moves by (1, 1): its old corner (8, 5) turns into pressed face and (15, 12),
    // outside it before, is now inked.
    expectPixels(stopPressed, {{8, 5, theme().facePressed}, {9, 6, theme().icon}, {15, 12, theme().icon}},
                 "stop pressed");
    // The square is 7 by 7, columns 8 to 14 and rows 5 to 11.
    EXPECT_EQ(count(stop, theme().icon), 49u);

    for (bool pressed : {false, true}) {
        // The icon's shift when pressed, added to both coordinates below so that one set of checks
        // serves both states.
        const std::int64_t p = pressed ? 1 : 0;
        const Bitmap& eject = painter.image(SkinElement::transport(TransportButton::eject, pressed));
        // The eject triangle is 9 pixels wide on row 8. Row 9 must have no icon colour at all, as
        // it separates the triangle from the bar on rows 10 and 11, which reaches from column 6 to
        // 14.
        std::size_t widest = 0;
        for (std::int64_t x = 0; x < 22; ++x)
            widest += eject.pixel(x, 8 + p) == theme().icon;
        EXPECT_EQ(widest, 9u);
        for (std::int64_t x = 0; x < 22; ++x)
            EXPECT_NE(eject.pixel(x, 9 + p), theme().icon) << x;
        EXPECT_EQ(eject.pixel(6 + p, 10 + p), theme().icon);
        EXPECT_EQ(eject.pixel(14 + p, 11 + p), theme().icon);
    }
}

TEST(VardleDarkPainter, ToggleLampAndText)
{
    VardleDarkPainter painter(theme());
    for (ToggleButton b : allToggleButtons) {
        const Bitmap& on = painter.image(SkinElement::toggle(b, true, false));
        const std::int64_t h = on.height();
        // The lamp is 3 by 3 pixels in columns 4 to 6 and centred by height: a button 15 high puts
        // it on rows 6 to 8. The probes are its opposite corners.
        expectPixels(on, {{4, (h - 3) / 2, theme().accent}, {6, (h - 3) / 2 + 2, theme().accent}}, "lamp");
        EXPECT_GT(count(on, theme().icon), 0u);
        // The text changes colour with the state, icon colour when on and label colour when off,
        // so none of the other may remain.
        EXPECT_EQ(count(on, theme().label), 0u);
        const Bitmap& off = painter.image(SkinElement::toggle(b, false, true));
        // The middle pixel is probed because it lies inside the lamp whether or not pressing moves
        // the lamp by one pixel.
        expectPixels(off, {{5, (h - 3) / 2 + 1, theme().accentDim}}, "lamp off, pressed");
        EXPECT_GT(count(off, theme().label), 0u);
    }
}

TEST(VardleDarkPainter, Thumbs)
{
    VardleDarkPainter painter(theme());
    const Bitmap& volume = painter.image(SkinElement::volumeThumb(false));
    // The first four probes bound a grip line: dark column 4 beside light column 5, on rows 3 to
    // 7, with plain face just above and below it. The last two are the corners of the raised edge.
    expectPixels(volume,
                 {{4, 3, theme().faceDark},
                  {5, 7, theme().faceLight},
                  {4, 2, theme().faceButton},
                  {4, 8, theme().faceButton},
                  {0, 0, theme().faceHighlight},
                  {13, 10, theme().faceDark}},
                 "volume thumb");
    EXPECT_EQ(painter.image(SkinElement::balanceThumb(true)), painter.image(SkinElement::volumeThumb(true)));
    expectPixels(painter.image(SkinElement::positionThumb(true)),
                 {{10, 3, theme().faceDark}, {17, 6, theme().faceLight}, {5, 5, theme().thumbPressed}}, "position");
    // No vertical grips: every column between the edges looks the same above the horizontal grip.
    const Bitmap& eq = painter.image(SkinElement::eqSliderThumb(false));
    for (std::int64_t x = 1; x < 10; ++x)
        EXPECT_EQ(eq.pixel(x, 3), theme().faceButton) << x;
    // The grip is a dark row 5 over a light row 6 that starts at column 2; column 1 is still plain
    // face.
    expectPixels(eq, {{2, 5, theme().faceDark}, {8, 6, theme().faceLight}, {1, 5, theme().faceButton}}, "eq");
    const Bitmap& scroll = painter.image(SkinElement::playlistScrollThumb(false));
    expectPixels(
        scroll,
        {{2, 6, theme().faceDark}, {5, 11, theme().faceLight}, {1, 3, theme().faceButton}, {2, 12, theme().faceButton}},
        "scroll");
}

TEST(VardleDarkPainter, MenuItemsCentreTheirCompactLabel)
{
    VardleDarkPainter painter(theme());
    // Scans column by column and not row by row, so the first hit is the leftmost inked column. It
    // gives -1 when the colour does not occur, which matches none of the expected columns.
    const auto firstInkColumn = [](const Bitmap& image, RGBA ink) {
        for (std::int64_t x = 0; x < image.width(); ++x)
            for (std::int64_t y = 0; y < image.height(); ++y)
                if (image.pixel(x, y) == ink)
                    return x;
        return std::int64_t(-1);
    };
    EXPECT_EQ(PixelFont::compactWidth("SEL"), 14);
    const Bitmap& sel = painter.image(SkinElement::playlistMenu(PlaylistMenuButton::removeSelected, false));
    // The item is 22 wide and the label 14, so the text starts at (22 - 14) / 2 = 4.
    EXPECT_EQ(firstInkColumn(sel, theme().label), 4);
    const Bitmap& selSelected = painter.image(SkinElement::playlistMenu(PlaylistMenuButton::removeSelected, true));
    // Selecting changes the ink colour but must not move the label.
    EXPECT_EQ(firstInkColumn(selSelected, theme().accent), 4);
    EXPECT_EQ(PixelFont::compactWidth("LIST"), 15);
    // An odd remainder is rounded down: (22 - 15) / 2 is 3, leaving 3 columns on the left and 4 on
    // the right. This label is drawn straight onto a canvas, not through the painter.
    Canvas list(22, 18);
    list.compactText("LIST", (22 - PixelFont::compactWidth("LIST")) / 2, 7, theme().label);
    EXPECT_EQ(firstInkColumn(list.bitmap, theme().label), 3);
}

TEST(VardleDarkPainter, GrooveTracksAndBackground)
{
    VardleDarkPainter painter(theme());
    const Bitmap& position = painter.image(SkinElement::plain(SkinElement::Case::positionBackground));
    // A groove is sunken, so its edge is dark at the upper left and light at the lower right, the
    // reverse of a raised thumb. Outside it the image is clear and lets the window show through.
    expectPixels(position,
                 {{1, 3, theme().faceDark}, {246, 6, theme().faceLight}, {2, 4, theme().groove}, {0, 0, RGBA::clear}},
                 "position");
    const Bitmap& shade = painter.image(SkinElement::plain(SkinElement::Case::mainShadePosition));
    expectPixels(shade,
                 {{0, 1, theme().faceDark}, {16, 5, theme().faceLight}, {1, 2, theme().groove}, {0, 0, RGBA::clear}},
                 "shade position");
    const Bitmap& main = painter.image(SkinElement::plain(SkinElement::Case::mainBackground));
    expectPixels(main,
                 {{21, 23, theme().faceDark},
                  {22, 24, theme().lcd},
                  {72, 29, theme().lcdOn},
                  {10, 85, theme().faceDark},
                  {264, 86, theme().faceLight},
                  {50, 50, theme().lcd},
                  {200, 100, theme().face}},
                 "background");
}

TEST(VardleDarkPainter, SliderTrackLeavesItsSidesTransparent)
{
    VardleDarkPainter painter(theme());
    const Bitmap& track = painter.image(SkinElement::eqSliderBackground(20));
    EXPECT_EQ(track.size(), IntSize(14, 63));
    // Of 14 columns 6 are painted, so 8 stay clear over all 63 rows.
    EXPECT_EQ(count(track, RGBA::clear), 8u * 63u) << "only the groove, columns 4 to 9, is painted";
}

TEST(VardleDarkPainter, ContactSheetOpensInIdentify)
{
    VardleDarkPainter painter(theme());
    const Bitmap sheet = skintools::contactSheet(painter, SkinElement::all());
    const auto png = sheet.pngData();
    ASSERT_TRUE(png.has_value());
    const std::filesystem::path path = std::filesystem::path(VARDLE_BINARY_DIR) / "painted-skin-contact-sheet.png";
    skintools::writeFile(path, *png);
    ASSERT_TRUE(std::filesystem::exists(path));
    // The PNG is already written and checked for existence here, so it stays in the build folder
    // for viewing even when the tool is missing.
    SKIN_REQUIRE_TOOL(identify, "identify");
    const auto result = skintools::run(identify, {"-format", "%m %w", path.string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // The format asks for the file type and width and adds no line end, so the output is compared
    // without one.
    EXPECT_EQ(result.out, "PNG 1200");
}
