/*
 * Collects shapes into one QPainterPath, mapping their points through the given transform before
 * they are stored, so path_ holds already transformed coordinates. hasCurrentPoint_ runs alongside
 * it: moves and shapes set it, lines, curves and closes depend on it, and isEmpty() is its
 * negation. Code that writes path_ directly must therefore keep the flag in step. Rectangles and
 * rounded rectangles are traced by scenepathshapes and strokes come from outline, while arcs and
 * ellipses are turned into cubic curves here.
 */
#include "ModernUI/Drawing/ScenePath.hpp"

#include "ModernUI/Drawing/Outline.hpp"
#include "ModernUI/Drawing/ScenePathShapes.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace modernui {

namespace {

constexpr double scenePathKappa = scenepathshapes::kappa;

bool isFinitePoint(QPointF point)
{
    return std::isfinite(point.x()) && std::isfinite(point.y());
}

using scenepathshapes::isFiniteRect;

// The signed sweep of an arc: growing angles for counter-clockwise (clockwise false), at most one
// full turn either way.
double arcSweep(double startAngle, double endAngle, bool clockwise)
{
    constexpr double turn = 2 * std::numbers::pi;
    double sweep = endAngle - startAngle;
    // Only a sweep against the asked direction is wrapped. From 0 to -π/2 with growing angles,
    // fmod keeps -π/2 and adding a turn gives 3π/2. A sweep already in the right direction is cut
    // at a full turn instead, so 5π becomes 2π, not π.
    if (!clockwise) {
        if (sweep < 0)
            sweep = std::fmod(sweep, turn) + turn;
        return std::min(sweep, turn);
    }
    if (sweep > 0)
        sweep = std::fmod(sweep, turn) - turn;
    return std::max(sweep, -turn);
}

} // namespace

// Takes a point that is already mapped, unlike the public adds; mapping it here again would apply
// the transform twice.
void ScenePath::startOrJoin(QPointF devicePoint)
{
    if (hasCurrentPoint_) {
        path_.lineTo(devicePoint);
    } else {
        path_.moveTo(devicePoint);
        hasCurrentPoint_ = true;
    }
}

void ScenePath::moveTo(QPointF point, const QTransform& transform)
{
    if (!isFinitePoint(point))
        return;
    path_.moveTo(transform.map(point));
    hasCurrentPoint_ = true;
}

void ScenePath::addLineTo(QPointF point, const QTransform& transform)
{
    // QPainterPath would start a line on an empty path from the origin, so the flag is tested
    // first.
    if (!hasCurrentPoint_ || !isFinitePoint(point))
        return;
    path_.lineTo(transform.map(point));
}

void ScenePath::addLines(std::span<const QPointF> points, const QTransform& transform)
{
    if (points.empty())
        return;
    moveTo(points.front(), transform);
    // A point that is not finite is skipped, which joins its neighbours directly.
    for (QPointF point : points.subspan(1))
        addLineTo(point, transform);
}

void ScenePath::addQuadCurveTo(QPointF control, QPointF end, const QTransform& transform)
{
    if (!hasCurrentPoint_ || !isFinitePoint(control) || !isFinitePoint(end))
        return;
    path_.quadTo(transform.map(control), transform.map(end));
}

void ScenePath::addCurveTo(QPointF control1, QPointF control2, QPointF end, const QTransform& transform)
{
    if (!hasCurrentPoint_ || !isFinitePoint(control1) || !isFinitePoint(control2) || !isFinitePoint(end))
        return;
    path_.cubicTo(transform.map(control1), transform.map(control2), transform.map(end));
}

void ScenePath::addArc(QPointF centre, double radius, double startAngle, double endAngle, bool clockwise,
                       const QTransform& transform)
{
    if (!isFinitePoint(centre) || !std::isfinite(radius) || radius < 0 || !std::isfinite(startAngle)
        || !std::isfinite(endAngle))
        return;
    const double sweep = arcSweep(startAngle, endAngle, clockwise);
    auto at = [&](double angle) {
        return QPointF(centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle));
    };
    startOrJoin(transform.map(at(startAngle)));
    // Pieces of at most a quarter turn keep the cubic curves within a tiny fraction of the radius.
    const int pieces = std::max(1, static_cast<int>(std::ceil(std::abs(sweep) / (std::numbers::pi / 2) - 1e-9)));
    // pieces is at least 1, so a sweep of 0 does not divide by zero. The 1e-9 taken off before
    // rounding up keeps a quarter turn with a little rounding error from becoming two pieces.
    const double step = sweep / pieces;
    // Distance of the control points along the tangent (-sin, cos). For a quarter turn it is 4/3 ·
    // tan(π/8) ≈ 0.5523 radii, the same as kappa. It takes the sign of step, so falling angles
    // need no separate case.
    const double handle = 4.0 / 3.0 * std::tan(step / 4) * radius;
    double angle = startAngle;
    for (int i = 0; i < pieces; ++i) {
        // The last piece ends at the exact sweep, so rounding from the repeated additions does not
        // shift the arc's end.
        const double next = i + 1 == pieces ? startAngle + sweep : angle + step;
        const QPointF from = at(angle);
        const QPointF to = at(next);
        const QPointF control1(from.x() - handle * std::sin(angle), from.y() + handle * std::cos(angle));
        const QPointF control2(to.x() + handle * std::sin(next), to.y() - handle * std::cos(next));
        path_.cubicTo(transform.map(control1), transform.map(control2), transform.map(to));
        angle = next;
    }
}

void ScenePath::addRect(const QRectF& rect, const QTransform& transform)
{
    if (scenepathshapes::traceRect(path_, rect, transform))
        hasCurrentPoint_ = true;
}

void ScenePath::addRects(std::span<const QRectF> rects, const QTransform& transform)
{
    // Five elements each: a move, three lines and the line that closes the rectangle.
    reserve(5 * static_cast<int>(rects.size()));
    for (const QRectF& rect : rects)
        addRect(rect, transform);
}

void ScenePath::addEllipse(const QRectF& rect, const QTransform& transform)
{
    if (!isFiniteRect(rect))
        return;
    const QRectF r = rect.normalized();
    const double cx = r.center().x();
    const double cy = r.center().y();
    const double rx = r.width() / 2;
    const double ry = r.height() / 2;
    const double kx = rx * scenePathKappa;
    const double ky = ry * scenePathKappa;
    auto map = [&](double x, double y) { return transform.map(QPointF(x, y)); };
    // Starts at the rightmost point and goes through the bottom, left and top, which is growing
    // angle with y down.
    path_.moveTo(map(cx + rx, cy));
    path_.cubicTo(map(cx + rx, cy + ky), map(cx + kx, cy + ry), map(cx, cy + ry));
    path_.cubicTo(map(cx - kx, cy + ry), map(cx - rx, cy + ky), map(cx - rx, cy));
    path_.cubicTo(map(cx - rx, cy - ky), map(cx - kx, cy - ry), map(cx, cy - ry));
    path_.cubicTo(map(cx + kx, cy - ry), map(cx + rx, cy - ky), map(cx + rx, cy));
    path_.closeSubpath();
    hasCurrentPoint_ = true;
}

void ScenePath::addRoundedRect(const QRectF& rect, double cornerWidth, double cornerHeight, const QTransform& transform)
{
    if (scenepathshapes::traceRoundedRect(path_, rect, cornerWidth, cornerHeight, transform))
        hasCurrentPoint_ = true;
}

void ScenePath::addPath(const ScenePath& other, const QTransform& transform)
{
    if (other.isEmpty())
        return;
    // other's points already carry the transforms they were added with; this one applies on top of
    // them.
    path_.addPath(transform.isIdentity() ? other.path_ : transform.map(other.path_));
    hasCurrentPoint_ = true;
}

void ScenePath::closeSubpath()
{
    if (hasCurrentPoint_)
        path_.closeSubpath();
}

// The width is measured in the stored coordinates, so transforms given to earlier adds do not
// scale it.
ScenePath ScenePath::strokedCopy(double width, LineCap cap, LineJoin join, double miterLimit) const
{
    ScenePath result;
    if (!std::isfinite(width) || width <= 0 || isEmpty())
        return result;
    // Scenes work in points a few dozen wide and draw at 2x: flatten to a twentieth of a point.
    result.path_ = outline::stroke(path_, width, cap, join, std::isfinite(miterLimit) ? miterLimit : 10.0, 0.05);
    // The outline bypasses the adds, so the flag is derived from what came out.
    result.hasCurrentPoint_ = !result.path_.isEmpty();
    return result;
}

ScenePath ScenePath::transformed(const QTransform& transform) const
{
    ScenePath result;
    result.path_ = transform.map(path_);
    result.hasCurrentPoint_ = hasCurrentPoint_;
    return result;
}

bool ScenePath::contains(QPointF point, FillRule rule) const
{
    if (isEmpty() || !isFinitePoint(point))
        return false;
    // The rule is not kept with the path but chosen per call, so it is set on a copy. Inside the
    // inner of two nested rectangles, winding counts 2 and contains the point, while even-odd does
    // not.
    QPainterPath copy = path_;
    copy.setFillRule(outline::qtFillRule(rule));
    return copy.contains(point);
}

QPainterPath ScenePath::painterPath(FillRule rule) &&
{
    // The exchange leaves a fresh path behind, and with the flag reset this object can be built up
    // again.
    QPainterPath out = std::exchange(path_, QPainterPath());
    hasCurrentPoint_ = false;
    out.setFillRule(outline::qtFillRule(rule));
    return out;
}

} // namespace modernui
