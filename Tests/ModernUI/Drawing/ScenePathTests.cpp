// Paths: arcs in the scenes' y-down space, shapes, containment, stroked and transformed copies.
#include "ModernUI/Drawing/ScenePath.hpp"

#include "ModernUI/Drawing/DrawContext.hpp"
#include "ModernUI/Drawing/DrawingTestSupport.hpp"

#include <gtest/gtest.h>

#include <array>
#include <numbers>

namespace modernui {

namespace {

// Whether the arc's stroke passes through a point.
bool arcPassesThrough(bool clockwise, QPointF point)
{
    ScenePath arc;
    // The arc runs from (30, 50) to (70, 50), so the direction alone decides whether it passes the
    // top at (50, 30) or the bottom at (50, 70).
    arc.addArc({50, 50}, 20, std::numbers::pi, 0, clockwise);
    // Only a band half a unit either side of the curve counts. Asking the arc itself would test
    // the filled half disc, with the point right on its edge.
    return arc.strokedCopy(1, LineCap::butt, LineJoin::miter, 10).contains(point);
}

} // namespace

TEST(ScenePath, ArcAngleGrowsFromStartToEndUnlessClockwise)
{
    // The angle grows from pi to 2 pi through 3/2 pi, where the sine is -1: y = 50 - 20 = 30, the
    // upper side when y points down.
    EXPECT_TRUE(arcPassesThrough(false, {50, 30}));
    EXPECT_FALSE(arcPassesThrough(false, {50, 70}));
    EXPECT_TRUE(arcPassesThrough(true, {50, 70}));
    EXPECT_FALSE(arcPassesThrough(true, {50, 30}));

    // On a context the same, and the stroke reaches the pixels.
    auto b = drawingtest::bitmap(100, 100);
    auto& c = b->context();
    c.addArc({50, 50}, 20, std::numbers::pi, 0, false);
    // Two units wide, the stroke covers y 29 to 31 at the top, so pixel row 30 is fully covered.
    // Row 69 would be covered the same way had the arc gone below.
    c.setLineWidth(2);
    c.strokePath();
    EXPECT_EQ(drawingtest::alpha(*b, 50, 30), 255);
    EXPECT_EQ(drawingtest::alpha(*b, 50, 69), 0);
}

TEST(ScenePath, ArcSweepsAtMostOneTurnAndJoinsTheCurrentPoint)
{
    ScenePath full;
    // Three turns are asked for and one is drawn. Reducing the sweep modulo a turn would leave
    // nothing, which the containment check would catch.
    full.addArc({0, 0}, 10, 0, 6 * std::numbers::pi, false);
    EXPECT_TRUE(full.contains({0, 0}));
    EXPECT_NEAR(full.painterPath().boundingRect().width(), 20, 1e-6);

    ScenePath joined;
    joined.moveTo({-30, 0});
    // Falling from pi to pi / 2, the arc starts at (-10, 0) and ends at (0, 10).
    joined.addArc({0, 0}, 10, std::numbers::pi, std::numbers::pi / 2, true);
    const QPointF end = joined.painterPath().currentPosition();
    EXPECT_NEAR(end.x(), 0, 1e-9);
    EXPECT_NEAR(end.y(), 10, 1e-9);
    // Element 0 is the move to (-30, 0). Element 1 must be a line to the arc's start, not a second
    // move that would split the path.
    EXPECT_EQ(joined.painterPath().elementAt(1).type, QPainterPath::LineToElement);
}

TEST(ScenePath, ShapesRunWithGrowingAngleSoWindingAddsUp)
{
    // A rectangle and an ellipse inside it turn the same way: the winding rule fills both.
    ScenePath same;
    same.addRect(QRectF(0, 0, 40, 40));
    same.addEllipse(QRectF(10, 10, 20, 20));
    // Both outlines go round (20, 20) the same way, so the winding number is 2: filled by the
    // winding rule, empty by even-odd. Opposite directions would cancel to 0.
    EXPECT_TRUE(same.contains({20, 20}, FillRule::winding));
    EXPECT_FALSE(same.contains({20, 20}, FillRule::evenOdd));

    ScenePath rounded;
    rounded.addRoundedRect(QRectF(0, 0, 40, 20), 50, 50); // radii limited to 20 x 10
    EXPECT_TRUE(rounded.contains({20, 10}));
    // With radii of 20 x 10 the shape is a whole ellipse. (3, 3) gives 0.72 + 0.49 = 1.21, above 1
    // and so outside; (20, 1) gives 0.81, inside.
    EXPECT_FALSE(rounded.contains({3, 3}));
    EXPECT_TRUE(rounded.contains({20, 1}));
}

TEST(ScenePath, LinesNeedACurrentPointAndIgnoreNonFinitePoints)
{
    ScenePath path;
    // A bare QPainterPath would start these segments at the origin; here they must add nothing.
    path.addLineTo({10, 10});
    path.addCurveTo({1, 1}, {2, 2}, {3, 3});
    EXPECT_TRUE(path.isEmpty());
    const std::array points{QPointF(0, 0), QPointF(10, 0), QPointF(std::nan(""), 5), QPointF(10, 10)};
    path.addLines(points);
    path.closeSubpath();
    EXPECT_FALSE(path.isEmpty());
    // One move, two lines and the closing line back to (0, 0); the NaN point adds no element.
    EXPECT_EQ(path.painterPath().elementCount(), 4);
    EXPECT_TRUE(path.contains({8, 3}));
    path.addQuadCurveTo({20, 0}, {20, 10}); // from the closed subpath's start
    EXPECT_EQ(path.painterPath().currentPosition(), QPointF(20, 10));
    // At x = 16 the curve lies at y of about 3.1 and the chord back to the origin at 8, so y = 4
    // is between them. The triangle ends at x = 10 and cannot account for it.
    EXPECT_TRUE(path.contains({16, 4}));
}

TEST(ScenePath, StrokedAndTransformedCopies)
{
    ScenePath line;
    line.moveTo({0, 0});
    line.addLineTo({10, 0});
    const ScenePath butt = line.strokedCopy(4, LineCap::butt, LineJoin::miter, 10);
    // A width of 4 reaches 2 to each side. Butt caps stop at x = 0, while round ones reach x = -2.
    EXPECT_TRUE(butt.contains({5, 1.9}));
    EXPECT_FALSE(butt.contains({-1, 0}));
    const ScenePath round = line.strokedCopy(4, LineCap::round, LineJoin::round, 10);
    EXPECT_TRUE(round.contains({-1.5, 0}));
    // A zero width gives an empty path, unlike a QPen, whose zero width means a hairline.
    EXPECT_TRUE(line.strokedCopy(0, LineCap::butt, LineJoin::miter, 10).isEmpty());

    // QTransform applies the later call to the points first, so x becomes 2x + 100 and the stroke
    // covers x 100 to 120, y -4 to 4. The other order would put it at 200 to 220.
    const ScenePath moved = butt.transformed(QTransform::fromTranslate(100, 0).scale(2, 2));
    EXPECT_TRUE(moved.contains({110, 3}));
    EXPECT_FALSE(moved.contains({5, 1}));

    ScenePath combined;
    combined.addPath(line, QTransform::fromTranslate(0, 5));
    EXPECT_NEAR(combined.painterPath().elementAt(0).y, 5, 1e-12);
}

} // namespace modernui
