// A path as the scenes build it: moves, lines, curves, arcs, ellipses, rectangles and rounded
// rectangles, in user space with y down. Filled, it follows the non-zero winding rule unless the
// even-odd rule is asked for. Closed shapes run with growing angle (right, down, left, up), so
// shapes in one path combine under the winding rule as they would in CoreGraphics.
//
// Every add takes an optional transform that maps its points before they are stored. A line or
// curve without a current point is ignored, and so is any point that is not finite.
//
// A plain value (implicitly shared, cheap to copy), usable on any thread; one thread at a time
// per object.
#pragma once

#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QTransform>

#include <algorithm>
#include <span>

namespace modernui {

enum class FillRule {
    winding,
    evenOdd,
};

enum class LineCap {
    butt,
    round,
    square,
};

enum class LineJoin {
    miter,
    round,
    bevel,
};

class ScenePath {
public:
    ScenePath() = default;

    void moveTo(QPointF point, const QTransform& transform = QTransform());
    void addLineTo(QPointF point, const QTransform& transform = QTransform());
    // A move to the first point, then lines through the others.
    void addLines(std::span<const QPointF> points, const QTransform& transform = QTransform());
    void addQuadCurveTo(QPointF control, QPointF end, const QTransform& transform = QTransform());
    void addCurveTo(QPointF control1, QPointF control2, QPointF end, const QTransform& transform = QTransform());
    // Angles in radians of user space; the point at angle a is centre + radius (cos a, sin a).
    // With clockwise false the angle grows from start to end (a full turn at most), with clockwise
    // true it falls. A line joins the current point to the arc's start, if there is one.
    void addArc(QPointF centre, double radius, double startAngle, double endAngle, bool clockwise,
                const QTransform& transform = QTransform());
    void addRect(const QRectF& rect, const QTransform& transform = QTransform());
    void addRects(std::span<const QRectF> rects, const QTransform& transform = QTransform());
    void addEllipse(const QRectF& rect, const QTransform& transform = QTransform());
    // Corner radii are limited to half the rectangle's width and height; 0 gives a plain rectangle.
    void addRoundedRect(const QRectF& rect, double cornerWidth, double cornerHeight,
                        const QTransform& transform = QTransform());
    void addPath(const ScenePath& other, const QTransform& transform = QTransform());
    void closeSubpath();

    // Empty again, keeping the storage for the next shapes.
    void clear()
    {
        path_.clear();
        hasCurrentPoint_ = false;
    }
    // True until the first move or shape.
    bool isEmpty() const { return !hasCurrentPoint_; }
    // Room for `elements` more points (a rounded rectangle takes 18), so that adding many shapes
    // does not grow the storage step by step.
    // At least doubles when it grows: many small reservations stay linear.
    void reserve(int elements)
    {
        const int needed = path_.elementCount() + elements;
        if (needed > path_.capacity())
            path_.reserve(std::max(needed, 2 * path_.capacity()));
    }

    // The outline of this path stroked with the given parameters, to be filled with the winding
    // rule. A width that is not above 0 gives an empty path. The miter limit is CoreGraphics':
    // joins whose miter is longer than limit x width are bevelled.
    ScenePath strokedCopy(double width, LineCap cap, LineJoin join, double miterLimit) const;
    ScenePath transformed(const QTransform& transform) const;
    // Whether the point lies in the area a fill with `rule` would paint (curves exact).
    bool contains(QPointF point, FillRule rule = FillRule::winding) const;

    const QPainterPath& painterPath() const& { return path_; }
    // Hands the path out with the rule set, without a copy; this path is left empty.
    QPainterPath painterPath(FillRule rule) &&;

private:
    void startOrJoin(QPointF devicePoint);

    QPainterPath path_;
    bool hasCurrentPoint_ = false;
};

} // namespace modernui
