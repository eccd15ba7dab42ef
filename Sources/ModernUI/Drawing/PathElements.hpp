// The elements a QPainterPath would hold after the same moveTo, lineTo, cubicTo and closeSubpath
// calls, kept in a plain vector that is reused from shape to shape. Simple shapes are filled
// from it straight away: building a QPainterPath costs more than filling a bar.
//
// The calls follow QPainterPath's rules: a move after a move replaces it, a line to the current
// point and a curve that stays on it are dropped, and a close that nearly meets the start snaps
// to it or else adds a line there. A point QPainterPath would refuse marks the elements invalid;
// the caller then builds the shape as a QPainterPath instead.
//
// Thread: one thread at a time per object.
#pragma once

#include <QPainterPath>
#include <QPointF>

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

namespace modernui {

class PathElements {
public:
    using Element = QPainterPath::Element;

    void clear();
    void moveTo(QPointF point);
    void lineTo(QPointF point);
    void cubicTo(QPointF control1, QPointF control2, QPointF end);
    void closeSubpath();

    // True when nothing but a move is held, as QPainterPath::isEmpty.
    bool isEmpty() const;
    bool isValid() const { return valid_; }
    std::span<const Element> elements() const { return {elements_.data(), size_}; }

    // QPainterPath ignores, with a warning, coordinates past this (and NaN, which fails the test).
    static bool validCoordinate(double value) { return std::abs(value) < 1e128; }
    static bool validPoint(QPointF p) { return validCoordinate(p.x()) && validCoordinate(p.y()); }
    // QPointF's == : each coordinate within Qt's fuzzy bounds of the other's, with magnitudes
    // taken by clearing the sign (which no comparison below tells from qAbs'). A line to the
    // current point by this test is dropped.
    [[gnu::always_inline]] static bool samePoint(QPointF p, QPointF q)
    {
        return fuzzyEqual(p.x(), q.x()) && fuzzyEqual(p.y(), q.y());
    }

private:
    // A store into the kept storage; it grows only when a shape needs more than any before.
    void append(double x, double y, QPainterPath::ElementType type)
    {
        if (size_ == room_)
            grow();
        elements_[size_++] = Element{x, y, type};
    }
    void grow();
    bool empty() const { return size_ == 0; }
    Element& back() { return elements_[size_ - 1]; }
    void maybeMoveTo();
    bool accepts(QPointF point);

    [[gnu::always_inline]] static bool fuzzyEqual(double a, double b)
    {
        const double d = std::abs(a - b);
        if (a == 0 || b == 0)
            return d <= 0.000000000001;
        return d * 1000000000000. <= std::min(std::abs(a), std::abs(b));
    }
    static bool samePoint(QPointF p, const Element& e) { return fuzzyEqual(p.x(), e.x) && fuzzyEqual(p.y(), e.y); }

    std::vector<Element> elements_; // the first size_ are held
    std::size_t size_ = 0;
    std::size_t room_ = 0;
    std::size_t start_ = 0; // the current subpath's move
    bool requireMove_ = false;
    bool valid_ = true;
};

// The calls of every shape are inline: a fill traces a few hundred points a frame.

inline bool PathElements::accepts(QPointF point)
{
    if (validCoordinate(point.x()) && validCoordinate(point.y()))
        return true;
    valid_ = false;
    return false;
}

// A line or curve after a close starts a new subpath where the last one ended.
inline void PathElements::maybeMoveTo()
{
    if (requireMove_) {
        const Element last = back();
        append(last.x, last.y, QPainterPath::MoveToElement);
        requireMove_ = false;
    }
}

inline void PathElements::moveTo(QPointF point)
{
    if (!accepts(point))
        return;
    requireMove_ = false;
    if (!empty() && back().isMoveTo()) {
        back().x = point.x();
        back().y = point.y();
    } else {
        append(point.x(), point.y(), QPainterPath::MoveToElement);
    }
    start_ = size_ - 1;
}

inline void PathElements::lineTo(QPointF point)
{
    if (!accepts(point))
        return;
    // An empty QPainterPath starts with a move to the origin.
    if (empty())
        append(0, 0, QPainterPath::MoveToElement);
    maybeMoveTo();
    if (samePoint(point, back()))
        return;
    append(point.x(), point.y(), QPainterPath::LineToElement);
}

inline void PathElements::cubicTo(QPointF control1, QPointF control2, QPointF end)
{
    if (!accepts(control1) || !accepts(control2) || !accepts(end))
        return;
    if (empty())
        append(0, 0, QPainterPath::MoveToElement);
    if (samePoint(control1, back()) && control1 == control2 && control2 == end)
        return;
    maybeMoveTo();
    append(control1.x(), control1.y(), QPainterPath::CurveToElement);
    append(control2.x(), control2.y(), QPainterPath::CurveToDataElement);
    append(end.x(), end.y(), QPainterPath::CurveToDataElement);
}

} // namespace modernui
