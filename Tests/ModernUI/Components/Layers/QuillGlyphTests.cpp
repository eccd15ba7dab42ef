/*
 * Checks the tray glyph in two forms, plain and with a dot, by reading raw pixels from the images
 * that menuBar and menuBarWithDot return. The 1x image is compared with a character map held here,
 * while the 2x image, drawn rather than enlarged, is sampled at chosen points. The dotted form is
 * then checked as the plain one plus four columns on the right. The last tests cover the shared
 * image objects and the icons coloured for light and dark desktops.
 */
#include "ModernUI/Components/Layers/QuillGlyph.hpp"
#include "ModernUI/Drawing/Png.hpp"
#include "Support/Scenes/SceneHarness.hpp"

#include <QIcon>
#include <QPainter>
#include <QPixmap>

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace QuillGlyph = modernui::QuillGlyph;
namespace SH = testsupport::SceneHarness;

namespace {

// Indexed by row, then column: '#' stands for opaque black and '.' for a fully clear pixel, with
// no partial coverage at 1x.
constexpr std::array<std::string_view, 16> quillGlyphRows{
    "....########....", "..##........##..", ".#............#.", "#..............#",
    "##............##", "..#..........#..", "..#..#....#..#..", "..#..#....#..#..",
    "..#..........#..", "..#..#....#..#..", "..#...####...#..", "..#..........#..",
    "...##########...", ".....#....#.....", ".....#....#.....", "....##....##....",
};

// Premultiplied RGBA bytes of one pixel.
std::array<int, 4> quillGlyphRgba(const QImage& image, int x, int y)
{
    // Assumes four bytes a pixel in red, green, blue, alpha order, so the image must be RGBA8888;
    // there is no check here, nor on x and y.
    const uchar* p = image.constScanLine(y) + 4 * x;
    return {p[0], p[1], p[2], p[3]};
}

int quillGlyphAlpha(const QImage& image, int x, int y)
{
    return quillGlyphRgba(image, x, y)[3];
}

constexpr std::array<int, 4> quillGlyphBlack{0, 0, 0, 255};
constexpr std::array<int, 4> quillGlyphClear{0, 0, 0, 0};

void quillGlyphExpectMap(const QImage& image)
{
    // Needs an image of at least 16 by 16. A mismatch ends this helper at the first wrong pixel,
    // but the calling test carries on.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(quillGlyphRgba(image, x, y),
                      quillGlyphRows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] == '#' ? quillGlyphBlack
                                                                                                      : quillGlyphClear)
                << "pixel " << x << ", " << y;
}

// Each representation enlarged to 256 pixels a side over light grey, for the eye.
void quillGlyphWriteForTheEye(const QuillGlyph::Image& image, const std::string& name)
{
    for (const QImage& representation : image.representations) {
        const int ratio = static_cast<int>(representation.devicePixelRatio());
        // Both ratios reach the same size: 16 pixels times 16 at 1x, 32 times 8 at 2x, each 256.
        // The dotted form comes out 320 by 256.
        QImage big(representation.size() * (16 / ratio), QImage::Format_RGBA8888_Premultiplied);
        big.fill(QColor(200, 200, 200));
        QPainter painter(&big);
        painter.drawImage(big.rect(), representation);
        painter.end();
        // The ratio in the name keeps the 2x picture from overwriting the 1x one.
        const auto path = SH::shotsFolder() / (name + "-" + std::to_string(ratio) + "x.png");
        EXPECT_TRUE(modernui::Png::write(big, path)) << path;
    }
}

} // namespace

TEST(QuillGlyph, TheOneTimesOfTheMenuBarGlyphIsThePixelMap)
{
    const QuillGlyph::Image& image = QuillGlyph::menuBar();
    ASSERT_EQ(image.representations.size(), 2u);
    const QImage& one = image.representations[0];
    EXPECT_EQ(one.size(), QSize(16, 16));
    EXPECT_EQ(one.devicePixelRatio(), 1.0);
    EXPECT_EQ(one.format(), QImage::Format_RGBA8888_Premultiplied);
    quillGlyphExpectMap(one);
    quillGlyphWriteForTheEye(image, "quill-glyph");
    quillGlyphWriteForTheEye(QuillGlyph::menuBarWithDot(), "quill-glyph-dot");
}

TEST(QuillGlyph, TheTwoTimesIsStrokedFromTheSlice)
{
    const QImage& two = QuillGlyph::menuBar().representations.at(1);
    EXPECT_EQ(two.size(), QSize(32, 32));
    EXPECT_EQ(two.devicePixelRatio(), 2.0);
    EXPECT_EQ(two.format(), QImage::Format_RGBA8888_Premultiplied);
    // Map cells doubled: the eye at column 5, row 7 covers columns 10 to 11 and rows 14 to 15
    // here, and the smile's column 8, row 10 gives 16, 21.
    EXPECT_EQ(quillGlyphRgba(two, 10, 14), quillGlyphBlack); // eyes
    EXPECT_EQ(quillGlyphRgba(two, 21, 14), quillGlyphBlack);
    EXPECT_EQ(quillGlyphRgba(two, 16, 21), quillGlyphBlack); // smile
    EXPECT_EQ(quillGlyphRgba(two, 16, 15), quillGlyphClear); // between the eyes
    for (const auto& [x, y] : std::array<std::pair<int, int>, 4>{{{0, 0}, {31, 0}, {0, 31}, {31, 31}}})
        EXPECT_EQ(quillGlyphRgba(two, x, y), quillGlyphClear) << x << ", " << y;
    // Every pixel is black at some coverage: a template's colour comes from the tray.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_EQ(quillGlyphRgba(two, x, y)[0], 0);
}

TEST(QuillGlyph, TheDotSitsTopRightOneUnitClear)
{
    const QuillGlyph::Image& image = QuillGlyph::menuBarWithDot();
    ASSERT_EQ(image.representations.size(), 2u);
    const QImage& one = image.representations[0];
    EXPECT_EQ(one.size(), QSize(20, 16));
    EXPECT_EQ(one.devicePixelRatio(), 1.0);
    quillGlyphExpectMap(one.copy(0, 0, 16, 16));
    // Column 16 is the clear gap; the dot fills columns 17 to 19 of rows 0 to 2, a plain 3 by 3
    // square at 1x.
    for (int y = 0; y < 16; ++y)
        for (int x = 16; x < 20; ++x)
            EXPECT_EQ(quillGlyphRgba(one, x, y), x >= 17 && y <= 2 ? quillGlyphBlack : quillGlyphClear)
                << x << ", " << y;

    const QImage& two = image.representations[1];
    EXPECT_EQ(two.size(), QSize(40, 32));
    EXPECT_EQ(two.devicePixelRatio(), 2.0);
    // Doubled, the dot's box is columns 34 to 39 and rows 0 to 5, so these four pixels are its
    // centre.
    for (int y : {2, 3})
        for (int x : {36, 37})
            EXPECT_EQ(quillGlyphRgba(two, x, y), quillGlyphBlack) << x << ", " << y;
    EXPECT_LT(quillGlyphAlpha(two, 34, 0), 128); // round, not square
    // The one-unit gap, column 16 at 1x, becomes columns 32 and 33.
    for (int y = 0; y < 32; ++y)
        for (int x : {32, 33})
            EXPECT_EQ(quillGlyphRgba(two, x, y), quillGlyphClear) << x << ", " << y;
    // The glyph itself is the plain 2x.
    EXPECT_EQ(SH::difference(two.copy(0, 0, 32, 32), QuillGlyph::menuBar().representations[1]), 0);
}

TEST(QuillGlyph, BothAreDescribedTemplatesOfTheirPointSizeMadeOnce)
{
    const QuillGlyph::Image* firsts[2] = {};
    // The two calls may overlap. Each thread writes its own element, and the join comes before the
    // reads, so the array needs no lock.
    std::thread other([&] { firsts[0] = &QuillGlyph::menuBar(); });
    firsts[1] = &QuillGlyph::menuBarWithDot();
    other.join();
    const QuillGlyph::Image& plain = QuillGlyph::menuBar();
    const QuillGlyph::Image& dotted = QuillGlyph::menuBarWithDot();
    // Equal addresses show that later calls return the same object, whichever thread asked first.
    EXPECT_EQ(firsts[0], &plain);
    EXPECT_EQ(firsts[1], &dotted);
    EXPECT_TRUE(plain.isTemplate);
    EXPECT_TRUE(dotted.isTemplate);
    EXPECT_EQ(plain.accessibilityDescription, "Quillbox");
    EXPECT_EQ(dotted.accessibilityDescription, "Quillbox, update ready");
    // Points, not pixels: the 2x images of 32 and 40 pixels across are 16 and 20 points wide.
    EXPECT_EQ(plain.size, QSizeF(16, 16));
    EXPECT_EQ(dotted.size, QSizeF(20, 16));
}

// Black on a light desktop, the same coverage in white on a dark one.
TEST(QuillGlyph, TheIconIsAMaskInTheAppearancesColour)
{
    const QuillGlyph::Image& image = QuillGlyph::menuBar();
    for (const auto appearance : {modernui::SystemAppearance::light, modernui::SystemAppearance::dark}) {
        const QIcon icon = image.icon(appearance);
        EXPECT_TRUE(icon.isMask());
        for (const auto& [size, ratio] : {std::pair{16, 1.0}, std::pair{16, 2.0}}) {
            // Converted because the pixel reader depends on the RGBA byte order, whatever format
            // the pixmap hands back.
            const QImage drawn =
                icon.pixmap(QSize(size, size), ratio).toImage().convertToFormat(QImage::Format_RGBA8888_Premultiplied);
            const QImage& representation = image.representations[ratio == 1.0 ? 0 : 1];
            ASSERT_EQ(drawn.size(), representation.size());
            for (int y = 0; y < drawn.height(); ++y) {
                for (int x = 0; x < drawn.width(); ++x) {
                    const int a = quillGlyphAlpha(representation, x, y);
                    // Premultiplied white equals its own alpha in each channel: coverage 128 gives
                    // 128, 128, 128, 128 on dark, and 0, 0, 0, 128 on light.
                    const int v = appearance == modernui::SystemAppearance::dark ? a : 0;
                    ASSERT_EQ(quillGlyphRgba(drawn, x, y), (std::array<int, 4>{v, v, v, a})) << x << ", " << y;
                }
            }
        }
    }
}
