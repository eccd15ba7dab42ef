#include "ModernUI/Drawing/PathElements.hpp"

#include <cmath>

namespace modernui {

namespace {

// QPainterPath ignores, with a warning, coordinates past this.
bool pathElementsValidCoordinate(double value)
{
    return std::isfinite(value) && std::abs(value) < 1e128;
}

} // namespace

void PathElements::clear()
{
    elements_.clear();
    start_ = 0;
    requireMove_ = false;
    valid_ = true;
}

bool PathElements::accepts(QPointF point)
{
    if (pathElementsValidCoordinate(point.x()) && pathElementsValidCoordinate(point.y()))
        return true;
    valid_ = false;
    return false;
}

void PathElements::append(double x, double y, QPainterPath::ElementType type)
{
    elements_.push_back(Element{x, y, type});
}

// A line or curve after a close starts a new subpath where the last one ended.
void PathElements::maybeMoveTo()
{
    if (requireMove_) {
        const Element last = elements_.back();
        append(last.x, last.y, QPainterPath::MoveToElement);
        requireMove_ = false;
    }
}

bool PathElements::isEmpty() const
{
    return elements_.empty() || (elements_.size() == 1 && elements_.front().isMoveTo());
}

void PathElements::moveTo(QPointF point)
{
    if (!accepts(point))
        return;
    requireMove_ = false;
    if (!elements_.empty() && elements_.back().isMoveTo()) {
        elements_.back().x = point.x();
        elements_.back().y = point.y();
    } else {
        append(point.x(), point.y(), QPainterPath::MoveToElement);
    }
    start_ = elements_.size() - 1;
}

void PathElements::lineTo(QPointF point)
{
    if (!accepts(point))
        return;
    // An empty QPainterPath starts with a move to the origin.
    if (elements_.empty())
        append(0, 0, QPainterPath::MoveToElement);
    maybeMoveTo();
    if (point == QPointF(elements_.back()))
        return;
    append(point.x(), point.y(), QPainterPath::LineToElement);
}

void PathElements::cubicTo(QPointF control1, QPointF control2, QPointF end)
{
    if (!accepts(control1) || !accepts(control2) || !accepts(end))
        return;
    if (elements_.empty())
        append(0, 0, QPainterPath::MoveToElement);
    if (QPointF(elements_.back()) == control1 && control1 == control2 && control2 == end)
        return;
    maybeMoveTo();
    append(control1.x(), control1.y(), QPainterPath::CurveToElement);
    append(control2.x(), control2.y(), QPainterPath::CurveToDataElement);
    append(end.x(), end.y(), QPainterPath::CurveToDataElement);
}

void PathElements::closeSubpath()
{
    if (isEmpty())
        return;
    requireMove_ = true;
    const Element first = elements_[start_];
    Element& last = elements_.back();
    if (first.x == last.x && first.y == last.y)
        return;
    if (qFuzzyCompare(first.x, last.x) && qFuzzyCompare(first.y, last.y)) {
        last.x = first.x;
        last.y = first.y;
    } else {
        append(first.x, first.y, QPainterPath::LineToElement);
    }
}

} // namespace modernui
