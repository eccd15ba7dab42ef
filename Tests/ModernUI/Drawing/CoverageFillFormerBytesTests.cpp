// The solid fill must paint exactly the bytes of the frozen former rasterizer, over a table of
// rectangles, rounded rectangles and capsules (fractional places and sizes, radii from 0 to half
// the side, tiny and clipped ones, at scale 1 and 2), the spectrum's bars at many levels, and
// curved paths.
#include "ModernUI/Drawing/CoverageFill.hpp"
#include "ModernUI/Drawing/CoverageFillReference.hpp"
#include "ModernUI/Drawing/PathElements.hpp"
#include "ModernUI/Drawing/ScenePathShapes.hpp"
#include "ModernUI/Visualizer/Scenes/SpectrumScene.hpp"

#include <QImage>
#include <QPainterPath>
#include <QTransform>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace modernui {

namespace {

// A fixed sequence of numbers in [0, 1).
class FormerTestRandom {
public:
    double unit()
    {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state_ >> 11) * 0x1.0p-53;
    }
    double between(double low, double high) { return low + (high - low) * unit(); }

private:
    std::uint64_t state_ = 0x2545F4914F6CDD1DULL;
};

struct FormerTestShape {
    std::string name;
    std::vector<QRectF> rects;
    double radius = 0; // a corner radius, or below 0 for plain rectangles
    QTransform transform;
};

// Varied premultiplied pixels, so that every blend shows.
QImage formerTestBackground(int width, int height)
{
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < height; ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const int alpha = (x * 37 + y * 11) % 256;
            line[4 * x] = static_cast<uchar>(alpha * ((x * 53) % 256) / 255);
            line[4 * x + 1] = static_cast<uchar>(alpha * ((y * 71) % 256) / 255);
            line[4 * x + 2] = static_cast<uchar>(alpha * (((x + y) * 29) % 256) / 255);
            line[4 * x + 3] = static_cast<uchar>(alpha);
        }
    }
    return image;
}

// Bands of transparent rows between bands of varied pixels, and a transparent row with one pixel
// painted: rows of the same deltas blend over each row's own pixels.
QImage formerTestBandedBackground(int width, int height)
{
    QImage image = formerTestBackground(width, height);
    for (int y = 0; y < height; ++y) {
        if ((y / 3) % 2 == 0)
            std::memset(image.scanLine(y), 0, static_cast<std::size_t>(width) * 4);
    }
    for (int y = 0; y < height; y += 12)
        image.scanLine(y)[4 * ((y * 7) % width) + 3] = 90;
    return image;
}

// The shape's outlines as scenepathshapes traces them, for the fills that take their points.
struct FormerTestOutlines {
    std::vector<std::array<QPointF, 4>> quads;
    std::vector<scenepathshapes::RoundedRectPoints> rounded;
    bool complete = true; // false: a rectangle is traced another way (square corners, not finite)
};

FormerTestOutlines formerTestOutlines(const FormerTestShape& shape)
{
    FormerTestOutlines outlines;
    scenepathshapes::withPointMap(shape.transform, [&](const auto& map) {
        for (const QRectF& rect : shape.rects) {
            if (shape.radius < 0) {
                const QRectF r = scenepathshapes::normalizedRect(rect);
                outlines.quads.push_back(
                    {map(r.topLeft()), map(r.topRight()), map(r.bottomRight()), map(r.bottomLeft())});
            } else if (const auto points = scenepathshapes::roundedRectPoints(rect, shape.radius, shape.radius, map)) {
                outlines.rounded.push_back(*points);
            } else {
                outlines.complete = false;
            }
        }
    });
    return outlines;
}

std::vector<FormerTestShape> formerTestShapes()
{
    std::vector<FormerTestShape> shapes;
    FormerTestRandom random;
    const QTransform scales[] = {QTransform(), QTransform::fromScale(2, 2),
                                 QTransform::fromTranslate(0.37, 0.81).scale(2, 2)};
    // Single shapes and sets of them at fractional places, of every size from a sliver up, with
    // radii from none to past half the side.
    for (int i = 0; i < 240; ++i) {
        FormerTestShape shape;
        shape.name = "random " + std::to_string(i);
        const int count = 1 + i % 7;
        const double size = i % 5 == 0 ? 1.5 : (i % 5 == 1 ? 6 : 30);
        for (int k = 0; k < count; ++k) {
            shape.rects.emplace_back(random.between(-6, 44), random.between(-6, 30), random.between(0.02, size),
                                     random.between(0.02, size * 1.6));
        }
        const double side = std::min(shape.rects.front().width(), shape.rects.front().height());
        const double radii[] = {-1, 0, side * 0.1, side * 0.25, side / 2, side * 0.75};
        shape.radius = radii[i % 6];
        shape.transform = scales[(i / 6) % 3];
        shapes.push_back(shape);
    }
    // Rows of capsules like the spectrum's, with gaps of less than a pixel to a few.
    for (int i = 0; i < 60; ++i) {
        FormerTestShape shape;
        shape.name = "bars " + std::to_string(i);
        const double bar = random.between(0.6, 6);
        const double gap = random.between(0.2, 3);
        const double x = random.between(0, 3);
        const double baseline = random.between(20, 46);
        for (int k = 0; k < 19; ++k) {
            const double height = std::max(random.between(0, 40) * (k % 4 == 0 ? 0.1 : 1), bar);
            shape.rects.emplace_back(x + (bar + gap) * k, baseline - height, bar, height);
        }
        shape.radius = i % 4 == 0 ? -1 : bar / 2;
        shape.transform = scales[i % 3];
        shapes.push_back(shape);
    }
    // The spectrum's own layout in the window's picture and at twice its size, at many levels.
    for (const double side : {92.0, 184.0}) {
        const SpectrumScene::Layout layout = SpectrumScene::layout(QSizeF(side, side), 19);
        for (int i = 0; i < 40; ++i) {
            FormerTestShape shape;
            shape.name = "spectrum " + std::to_string(static_cast<int>(side)) + " " + std::to_string(i);
            for (int k = 0; k < 19; ++k) {
                const double level = i % 10 == 0 ? 0 : random.unit() * random.unit();
                const double h = std::max(layout.plot.height() * level, layout.barWidth);
                shape.rects.emplace_back(layout.plot.x() + layout.step * k, layout.baseline - h, layout.barWidth, h);
            }
            shape.radius = layout.barWidth / 2;
            shape.transform = scales[i % 2];
            shapes.push_back(shape);
        }
    }
    return shapes;
}

PathElements formerTestElements(const FormerTestShape& shape)
{
    PathElements elements;
    for (const QRectF& rect : shape.rects) {
        if (shape.radius < 0)
            scenepathshapes::traceRect(elements, rect, shape.transform);
        else
            scenepathshapes::traceRoundedRect(elements, rect, shape.radius, shape.radius, shape.transform);
    }
    return elements;
}

} // namespace

// Each shape as its elements and, where they take them, as its outlines' points.
TEST(CoverageFill, ShapesPaintTheFormerBytes)
{
    const QImage backgrounds[] = {formerTestBackground(97, 83), formerTestBandedBackground(97, 83)};
    const std::vector<QRgb> colours{qRgba(230, 230, 230, 230), qRgba(10, 200, 40, 255), qRgba(46, 0, 18, 46)};
    // One fill object for all, as a context keeps one: nothing may carry over from fill to fill.
    CoverageFill fill;
    drawingtest::ReferenceCoverageFill reference;
    const QPoint origins[] = {QPoint(), QPoint(-3, 5)};
    int n = 0;
    int outlined = 0;
    for (const FormerTestShape& shape : formerTestShapes()) {
        const PathElements elements = formerTestElements(shape);
        ASSERT_TRUE(elements.isValid()) << shape.name;
        const FormerTestOutlines outlines = formerTestOutlines(shape);
        const QRgb colour = colours[static_cast<std::size_t>(n) % colours.size()];
        const QPoint origin = origins[static_cast<std::size_t>(n / 3) % 2];
        ++n;
        for (const QImage& background : backgrounds) {
            QImage expected = background.copy();
            ASSERT_TRUE(reference.fill(expected, origin, elements.elements(), Qt::WindingFill, colour)) << shape.name;
            QImage painted = background.copy();
            ASSERT_TRUE(fill.fill(painted, origin, elements.elements(), Qt::WindingFill, colour)) << shape.name;
            ASSERT_EQ(painted, expected) << shape.name;
            if (!outlines.complete)
                continue;
            QImage fromPoints = background.copy();
            const auto pixels = CoverageFill::pixelsOf(fromPoints);
            ASSERT_TRUE(pixels);
            const bool took = shape.radius < 0 ? fill.fillQuads(*pixels, origin, outlines.quads, colour)
                                               : fill.fillRoundedRects(*pixels, origin, outlines.rounded, colour);
            if (!took)
                continue;
            ++outlined;
            ASSERT_EQ(fromPoints, expected) << shape.name << " from its points";
        }
    }
    // The points' way is the way of nearly all of them: only shapes whose calls drop or move a
    // point take the elements'.
    EXPECT_GT(outlined, n * 3 / 2);
}

TEST(CoverageFill, CurvedPathsPaintTheFormerBytes)
{
    // Rings, ellipses and stars by both rules, given as paths and as their elements.
    std::vector<QPainterPath> paths;
    for (int i = 0; i < 12; ++i) {
        QPainterPath ring;
        ring.addEllipse(QPointF(30.4 + i * 1.37, 25.1 + i * 0.61), 4 + i * 2.3, 3 + i * 1.7);
        ring.addEllipse(QPointF(30.4 + i * 1.37, 25.1 + i * 0.61), 2 + i * 1.1, 1 + i * 0.9);
        ring.setFillRule(i % 2 == 0 ? Qt::OddEvenFill : Qt::WindingFill);
        paths.push_back(ring);
        QPainterPath star;
        star.moveTo(5 + i, 40);
        star.lineTo(60 - i * 0.7, 12.3);
        star.lineTo(48.2, 70 - i);
        star.lineTo(30 + i * 0.3, 2.6);
        star.lineTo(12.9, 66.1);
        star.closeSubpath();
        star.setFillRule(i % 2 == 0 ? Qt::OddEvenFill : Qt::WindingFill);
        paths.push_back(star);
    }
    const QImage background = formerTestBackground(97, 83);
    CoverageFill fill;
    drawingtest::ReferenceCoverageFill reference;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        std::vector<QPainterPath::Element> elements;
        for (int k = 0; k < paths[i].elementCount(); ++k)
            elements.push_back(paths[i].elementAt(k));
        const QRgb colour = qRgba(200, 120, 30, 220);
        QImage expected = background.copy();
        ASSERT_TRUE(reference.fill(expected, QPoint(), paths[i], colour));
        QImage asPath = background.copy();
        ASSERT_TRUE(fill.fill(asPath, QPoint(), paths[i], colour));
        EXPECT_EQ(asPath, expected) << "path " << i;
        QImage asElements = background.copy();
        ASSERT_TRUE(fill.fill(asElements, QPoint(), elements, paths[i].fillRule(), colour));
        EXPECT_EQ(asElements, expected) << "elements " << i;
    }
}

} // namespace modernui

namespace modernui {

// One fill object keeps the piece count of the curves it flattened, with the bends that gave it,
// from shape to shape: rows of capsules whose radii cross from one count to the next and back,
// in turn, must each paint what the former rasterizer paints, which counts every curve afresh.
TEST(CoverageFill, CurvesOfEveryBendInTurnPaintTheFormerBytes)
{
    // 1.25 and 1.3 take three pieces a corner, 1.31 and 1.5 four, 0.5 two, 3 five; 1.30501 and
    // 1.30502 lie about the step from three to four, where the corners of one row may take either.
    const double radii[] = {1.25, 1.3, 1.31, 1.25, 1.30501, 1.30502, 0.5, 1.30502, 3.0, 1.25, 1.5, 1.3, 1.31, 1.25};
    const QImage background = formerTestBackground(97, 83);
    CoverageFill fill;
    drawingtest::ReferenceCoverageFill reference;
    for (std::size_t i = 0; i < std::size(radii); ++i) {
        FormerTestShape shape;
        shape.name = "radius " + std::to_string(radii[i]);
        shape.radius = radii[i];
        for (int k = 0; k < 9; ++k) {
            const double height = 2 * radii[i] + 3.7 * ((k * 5) % 9);
            shape.rects.emplace_back(4.13 + k * (2 * radii[i] + 1.37), 70.6 - height - 0.29 * k, 2 * radii[i], height);
        }
        const PathElements elements = formerTestElements(shape);
        const FormerTestOutlines outlines = formerTestOutlines(shape);
        ASSERT_TRUE(outlines.complete) << shape.name;
        QImage expected = background.copy();
        ASSERT_TRUE(reference.fill(expected, QPoint(), elements.elements(), Qt::WindingFill, 0xe6e6e6e6)) << shape.name;
        QImage fromElements = background.copy();
        ASSERT_TRUE(fill.fill(fromElements, QPoint(), elements.elements(), Qt::WindingFill, 0xe6e6e6e6)) << shape.name;
        EXPECT_EQ(fromElements, expected) << shape.name;
        QImage fromPoints = background.copy();
        const auto pixels = CoverageFill::pixelsOf(fromPoints);
        ASSERT_TRUE(pixels);
        ASSERT_TRUE(fill.fillRoundedRects(*pixels, QPoint(), outlines.rounded, 0xe6e6e6e6)) << shape.name;
        EXPECT_EQ(fromPoints, expected) << shape.name << " from its points";
    }
}

} // namespace modernui
