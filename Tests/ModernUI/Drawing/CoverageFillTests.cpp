// The direct solid fill: exact area coverage, both fill rules, shapes reaching past the image,
// blending over what is there, and refusals that leave the pixels alone.
#include "ModernUI/Drawing/CoverageFill.hpp"

#include <QImage>
#include <QPainterPath>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace modernui {

namespace {

// Makes an image in the byte order red, green, blue, alpha. The fill's channels are stored as
// given, so a caller must pass a premultiplied colour.
QImage coverageTestImage(int width, int height, QRgb fill = 0)
{
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    // A new QImage holds undefined bytes, so it is cleared even when no fill is asked for.
    image.fill(0);
    if (fill != 0) {
        for (int y = 0; y < height; ++y) {
            auto* line = image.scanLine(y);
            for (int x = 0; x < width; ++x) {
                line[4 * x] = static_cast<uchar>(qRed(fill));
                line[4 * x + 1] = static_cast<uchar>(qGreen(fill));
                line[4 * x + 2] = static_cast<uchar>(qBlue(fill));
                line[4 * x + 3] = static_cast<uchar>(qAlpha(fill));
            }
        }
    }
    return image;
}

// Reads the stored alpha byte itself, the fourth of the pixel. After a fill in opaque white on a
// clear image this is the pixel's coverage, from 0 to 255.
int coverageTestAlpha(const QImage& image, int x, int y)
{
    return image.constScanLine(y)[4 * x + 3];
}

QPainterPath coverageTestRect(const QRectF& rect)
{
    QPainterPath path;
    path.addRect(rect);
    return path;
}

constexpr QRgb coverageTestWhite = 0xffffffff;

} // namespace

// Each case fills one rectangle on a clear 6 by 4 image and looks at one pixel. The first
// rectangle spans x 1.25 to 4.75 and y 1.5 to 3, so it covers 0.75 x 0.5 = 0.375 of pixel (1, 1),
// and 0.375 x 255 = 95.6 gives 96.
TEST(CoverageFill, CoversEachPixelByItsArea)
{
    struct Case {
        const char* name;
        QRectF rect;
        QPoint at;
        int alpha;
    };
    // Bytes are coverage x 255, rounded.
    const std::vector<Case> cases{
        {"corner of quarter and half", QRectF(1.25, 1.5, 3.5, 1.5), {1, 1}, 96},
        {"top half", QRectF(1.25, 1.5, 3.5, 1.5), {2, 1}, 128},
        {"inside", QRectF(1.25, 1.5, 3.5, 1.5), {2, 2}, 255},
        {"right three quarters", QRectF(1.25, 1.5, 3.5, 1.5), {4, 2}, 191},
        {"outside", QRectF(1.25, 1.5, 3.5, 1.5), {5, 2}, 0},
        {"from far left", QRectF(-10, 0, 12.5, 2), {0, 0}, 255},
        {"from far left, its edge", QRectF(-10, 0, 12.5, 2), {2, 1}, 128},
        {"past the right and bottom", QRectF(4.5, 2.5, 100, 100), {4, 2}, 64},
        {"past the right and bottom, inside", QRectF(4.5, 2.5, 100, 100), {5, 3}, 255},
        {"from above", QRectF(1, -5, 2, 5.5), {2, 0}, 128},
        {"from above, below it", QRectF(1, -5, 2, 5.5), {2, 1}, 0},
        {"wholly left", QRectF(-9, 0, 3, 4), {0, 0}, 0},
    };
    for (const Case& c : cases) {
        QImage image = coverageTestImage(6, 4);
        CoverageFill fill;
        // A shape wholly outside the image counts as drawn too: the fill must answer true and
        // leave the pixels clear.
        ASSERT_TRUE(fill.fill(image, QPoint(), coverageTestRect(c.rect), coverageTestWhite)) << c.name;
        EXPECT_EQ(coverageTestAlpha(image, c.at.x(), c.at.y()), c.alpha) << c.name;
    }
}

// The two squares share the area from 3 to 6 on both axes and run the same way round. Pixel (4, 4)
// there has a winding number of 2, which is inside by the winding rule and outside by the odd-even
// one.
TEST(CoverageFill, FollowsThePathsFillRule)
{
    for (const Qt::FillRule rule : {Qt::WindingFill, Qt::OddEvenFill}) {
        QPainterPath path = coverageTestRect(QRectF(0, 0, 6, 6));
        path.addRect(QRectF(3, 3, 6, 6));
        path.setFillRule(rule);
        QImage image = coverageTestImage(10, 10);
        CoverageFill fill;
        ASSERT_TRUE(fill.fill(image, QPoint(), path, coverageTestWhite));
        EXPECT_EQ(coverageTestAlpha(image, 1, 1), 255);
        EXPECT_EQ(coverageTestAlpha(image, 7, 7), 255);
        EXPECT_EQ(coverageTestAlpha(image, 4, 4), rule == Qt::WindingFill ? 255 : 0);
    }
}

TEST(CoverageFill, ACircleCoversItsArea)
{
    QPainterPath path;
    const double radius = 20;
    // The circle reaches from 12.3 to 52.3 across and from 11.7 to 51.7 down, so the image cuts
    // nothing off and the sum of the coverages is its whole area. Its centre lies off the pixel
    // grid, so the rim crosses pixels in many different ways.
    path.addEllipse(QPointF(32.3, 31.7), radius, radius);
    QImage image = coverageTestImage(64, 64);
    CoverageFill fill;
    ASSERT_TRUE(fill.fill(image, QPoint(), path, coverageTestWhite));
    double covered = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x)
            covered += coverageTestAlpha(image, x, y) / 255.0;
    }
    // The flattened curve's chords lie a few hundredths of a pixel inside it.
    EXPECT_NEAR(covered, std::numbers::pi * radius * radius, 0.005 * std::numbers::pi * radius * radius);
    // Pixel (32, 31) holds the centre, and row 5 lies above the circle's top at 11.7.
    EXPECT_EQ(coverageTestAlpha(image, 32, 31), 255);
    EXPECT_EQ(coverageTestAlpha(image, 32, 5), 0);
}

// Source-over adds the covered source to the background times what the source's alpha leaves.
// White on half a pixel has coverage 128 and leaves 127, so over red the red channel is 128 + 127
// = 255 and green is 128 + 0.
TEST(CoverageFill, BlendsOverThePixelsSourceOver)
{
    struct Case {
        const char* name;
        QRgb background;
        QRgb colour; // premultiplied
        QRectF rect;
        std::array<int, 4> expected;
    };
    const std::vector<Case> cases{
        {"half a pixel of white over red",
         qRgba(255, 0, 0, 255),
         coverageTestWhite,
         QRectF(0, 0, 0.5, 1),
         {255, 128, 128, 255}},
        {"half-transparent blue over white",
         coverageTestWhite,
         qRgba(0, 0, 128, 128),
         QRectF(0, 0, 1, 1),
         {127, 127, 255, 255}},
        {"opaque replaces", qRgba(10, 20, 30, 255), qRgba(1, 2, 3, 255), QRectF(0, 0, 1, 1), {1, 2, 3, 255}},
    };
    for (const Case& c : cases) {
        QImage image = coverageTestImage(1, 1, c.background);
        CoverageFill fill;
        ASSERT_TRUE(fill.fill(image, QPoint(), coverageTestRect(c.rect), c.colour)) << c.name;
        const uchar* p = image.constScanLine(0);
        EXPECT_EQ((std::array<int, 4>{p[0], p[1], p[2], p[3]}), c.expected) << c.name;
    }
}

// The path is in device coordinates and the origin names the device pixel at the image's corner:
// (11, 22) less (10, 20) lands on pixel (1, 2). The pixels above and to the right must stay clear.
TEST(CoverageFill, DevicePixelsStartAtTheOrigin)
{
    QImage image = coverageTestImage(4, 4);
    CoverageFill fill;
    ASSERT_TRUE(fill.fill(image, QPoint(10, 20), coverageTestRect(QRectF(11, 22, 1, 1)), coverageTestWhite));
    EXPECT_EQ(coverageTestAlpha(image, 1, 2), 255);
    EXPECT_EQ(coverageTestAlpha(image, 1, 1), 0);
    EXPECT_EQ(coverageTestAlpha(image, 2, 2), 0);
}

TEST(CoverageFill, RefusesWhatItCannotDrawAndLeavesThePixels)
{
    // QPainterPath drops points that are not finite as they are added; a transform can still make one.
    QPainterPath unfinite;
    // 1e120 is finite and so is kept by the path; scaled by 1e300 it passes the largest double and
    // becomes infinite.
    unfinite.moveTo(0, 0);
    unfinite.lineTo(4, 0);
    unfinite.lineTo(1e120, 4);
    unfinite = unfinite * QTransform::fromScale(1e300, 1);
    QImage rgba = coverageTestImage(4, 4);
    CoverageFill fill;
    EXPECT_FALSE(fill.fill(rgba, QPoint(), unfinite, coverageTestWhite));
    EXPECT_EQ(rgba, coverageTestImage(4, 4));

    // This format also has four bytes a pixel but keeps its channels in another order, so the fill
    // must refuse it by its format, not its depth.
    QImage argb(4, 4, QImage::Format_ARGB32_Premultiplied);
    argb.fill(0);
    EXPECT_FALSE(fill.fill(argb, QPoint(), coverageTestRect(QRectF(0, 0, 4, 4)), coverageTestWhite));
    EXPECT_EQ(argb.pixel(1, 1), 0u);
}

// The outlines' points are taken all together: a point PathElements refuses, wherever it lies
// (a capsule's side of no length, a corner's control point, the last outline's close), draws
// nothing, and the fill is left to the general way.
TEST(CoverageFill, OutlinesWithARefusedPointDrawNothing)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double infinity = std::numeric_limits<double>::infinity();
    // The first two are 2.5 wide, twice the radius of 1.25, so their top and bottom sides shrink
    // to nothing. The third is 3.1 wide and keeps sides of 0.6.
    const QRectF rects[] = {QRectF(2.3, 3.1, 2.5, 9.2), QRectF(6.1, 5.4, 2.5, 6.9), QRectF(9.9, 2.2, 3.1, 4.4)};
    std::vector<scenepathshapes::RoundedRectPoints> outlines;
    std::vector<std::array<QPointF, 4>> quads;
    for (const QRectF& rect : rects) {
        // The map returns each point unchanged, so the outlines are already in device coordinates.
        outlines.push_back(*scenepathshapes::roundedRectPoints(rect, 1.25, 1.25, [](QPointF p) { return p; }));
        quads.push_back({rect.topLeft(), rect.topRight(), rect.bottomRight(), rect.bottomLeft()});
    }
    struct Case {
        const char* name;
        std::size_t outline;
        // Which point: 0 the start, 1 to 4 a side's line end, 5 to 16 a corner's points in order.
        std::size_t point;
        bool y;
        double value;
    };
    const Case cases[] = {
        {"first start", 0, 0, false, nan},
        {"top end of no length", 0, 1, true, 1e130},
        {"right end", 1, 2, false, -infinity},
        {"a corner's first control", 1, 5, true, nan},
        {"a corner's second control", 2, 9, false, 2e128},
        {"the last corner's end", 2, 16, true, infinity},
    };
    // A background that is not clear shows a stray write of any kind, including one that clears
    // pixels.
    const QImage background = coverageTestImage(16, 16, 0x80402010);
    CoverageFill fill;
    for (const Case& c : cases) {
        // Each case harms one coordinate of a new copy. In the cases for outlines 1 and 2 good
        // outlines come first, so a fill that drew as it went along would leave them behind.
        auto poisoned = outlines;
        auto& outline = poisoned[c.outline];
        // A corner has three points: two controls and its end. Point 9 gives (9 - 5) / 3 = 1 and
        // (9 - 5) % 3 = 1, the second control of corner 1; point 16 gives 3 and 2, the end of the
        // last corner. The subtraction is unsigned and is reached only above 4, so it cannot wrap.
        QPointF& p = c.point == 0   ? outline.start
                     : c.point <= 4 ? outline.lineEnds[c.point - 1]
                                    : outline.corners[(c.point - 5) / 3][(c.point - 5) % 3];
        (c.y ? p.ry() : p.rx()) = c.value;
        QImage image = background.copy();
        const auto pixels = CoverageFill::pixelsOf(image);
        ASSERT_TRUE(pixels);
        EXPECT_FALSE(fill.fillRoundedRects(*pixels, QPoint(), poisoned, coverageTestWhite)) << c.name;
        EXPECT_EQ(image, background) << c.name;

        auto poisonedQuads = quads;
        // A quad has only four points, so the number is wrapped: 9 harms corner 1 and 16 harms
        // corner 0.
        QPointF& corner = poisonedQuads[c.outline][c.point % 4];
        (c.y ? corner.ry() : corner.rx()) = c.value;
        EXPECT_FALSE(fill.fillQuads(*pixels, QPoint(), poisonedQuads, coverageTestWhite)) << c.name << " as quads";
        EXPECT_EQ(image, background) << c.name << " as quads";
    }
    // The same outlines unharmed are drawn.
    QImage image = background.copy();
    const auto pixels = CoverageFill::pixelsOf(image);
    ASSERT_TRUE(pixels);
    // Drawn with the object that has just refused every case, so a refusal must not spoil the
    // fills after it.
    EXPECT_TRUE(fill.fillRoundedRects(*pixels, QPoint(), outlines, coverageTestWhite));
    EXPECT_NE(image, background);
}

TEST(CoverageFill, KeepsNothingFromTheFillBefore)
{
    // A large fill leaves the scratch as it found it: a small fill after it draws as on a new object.
    QPainterPath large;
    large.addEllipse(QPointF(30, 30), 29.3, 17.1);
    QPainterPath small;
    small.addEllipse(QPointF(5.5, 4.2), 3.3, 2.1);
    CoverageFill reused;
    QImage first = coverageTestImage(64, 64);
    ASSERT_TRUE(reused.fill(first, QPoint(), large, coverageTestWhite));
    QImage second = coverageTestImage(12, 10);
    ASSERT_TRUE(reused.fill(second, QPoint(), small, coverageTestWhite));
    QImage fresh = coverageTestImage(12, 10);
    CoverageFill other;
    ASSERT_TRUE(other.fill(fresh, QPoint(), small, coverageTestWhite));
    EXPECT_EQ(second, fresh);
}

TEST(CoverageFill, BlendsEveryCoverageOverEveryPixelAsOneByOne)
{
    // Thin bars, a ring and a slanted sliver give most coverages, in rows of every length modulo
    // four, over a background of varied premultiplied pixels. Filled in opaque white on a clear
    // image, the alpha is the coverage; the blend must then be the scalar source-over of it.
    const auto mul = [](int x, int y) {
        const int t = x * y + 128;
        return (t + (t >> 8)) >> 8;
    };
    std::vector<QPainterPath> shapes;
    for (int bars = 1; bars <= 6; ++bars) {
        QPainterPath path;
        for (int i = 0; i < bars; ++i)
            path.addRoundedRect(QRectF(1.3 + 3.7 * i, 2.2 + 0.9 * i, 2.45, 17.6 - 1.3 * i), 1.2, 1.2);
        shapes.push_back(path);
    }
    QPainterPath ring;
    ring.addEllipse(QPointF(14.4, 11.1), 12.3, 9.2);
    ring.addEllipse(QPointF(14.4, 11.1), 7.1, 4.6);
    // Both ellipses run the same way round, so the winding rule would fill the hole; odd-even
    // leaves it open and gives rows with two separate runs.
    ring.setFillRule(Qt::OddEvenFill);
    shapes.push_back(ring);
    QPainterPath sliver;
    sliver.moveTo(0.2, 0.4);
    sliver.lineTo(27.9, 19.3);
    sliver.lineTo(26.1, 21.7);
    sliver.closeSubpath();
    shapes.push_back(sliver);
    // All are premultiplied. The last is fully transparent and must leave the background byte for
    // byte, since it keeps 255 and mul(b, 255) is b.
    const std::vector<QRgb> colours{qRgba(230, 230, 230, 230), qRgba(10, 200, 40, 255), qRgba(46, 0, 18, 46),
                                    qRgba(0, 0, 0, 0)};
    QImage background = coverageTestImage(29, 23);
    for (int y = 0; y < background.height(); ++y) {
        uchar* line = background.scanLine(y);
        for (int x = 0; x < background.width(); ++x) {
            const int alpha = (x * 37 + y * 11) % 256;
            // Scaling by alpha keeps each channel at or below it, as premultiplied pixels require.
            // At (3, 2) alpha is 111 + 22 = 133 and red is mul(133, 159) = 83.
            line[4 * x] = static_cast<uchar>(mul(alpha, (x * 53) % 256));
            line[4 * x + 1] = static_cast<uchar>(mul(alpha, (y * 71) % 256));
            line[4 * x + 2] = static_cast<uchar>(mul(alpha, ((x + y) * 29) % 256));
            line[4 * x + 3] = static_cast<uchar>(alpha);
        }
    }
    CoverageFill fill;
    std::array<bool, 256> seen{};
    for (std::size_t s = 0; s < shapes.size(); ++s) {
        QImage coverage = coverageTestImage(background.width(), background.height());
        // The coverage comes from the fill under test itself, so this test proves the blend alone;
        // the areas are checked against known numbers in CoversEachPixelByItsArea.
        ASSERT_TRUE(fill.fill(coverage, QPoint(), shapes[s], coverageTestWhite));
        for (const QRgb colour : colours) {
            QImage painted = background.copy();
            ASSERT_TRUE(fill.fill(painted, QPoint(), shapes[s], colour));
            const int source[4] = {qRed(colour), qGreen(colour), qBlue(colour), qAlpha(colour)};
            for (int y = 0; y < painted.height(); ++y) {
                for (int x = 0; x < painted.width(); ++x) {
                    const int c = coverage.constScanLine(y)[4 * x + 3];
                    seen[static_cast<std::size_t>(c)] = true;
                    const int keep = 255 - mul(source[3], c);
                    for (int k = 0; k < 4; ++k) {
                        // With a source of 230, alpha 230 and coverage 128, the source gives 115
                        // and keep is 140; a background byte of 100 gives 55, so 170 is expected.
                        // A premultiplied source channel is at most its alpha, so the sum never
                        // passes 255.
                        const int expected = mul(source[k], c) + mul(background.constScanLine(y)[4 * x + k], keep);
                        // An assertion, not an expectation, so that a broken blend stops at its
                        // first wrong byte and does not report thousands.
                        ASSERT_EQ(painted.constScanLine(y)[4 * x + k], expected)
                            << "shape " << s << " colour " << std::hex << colour << std::dec << " at " << x << "," << y
                            << " channel " << k;
                    }
                }
            }
        }
    }
    // Guards the test's own reach: if the shapes are changed, more than half of the 256 possible
    // coverages must still occur.
    EXPECT_GT(std::count(seen.begin(), seen.end(), true), 128);
}

} // namespace modernui
