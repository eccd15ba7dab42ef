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
    std::span<const Element> elements() const { return elements_; }

private:
    void append(double x, double y, QPainterPath::ElementType type);
    void maybeMoveTo();
    bool accepts(QPointF point);

    std::vector<Element> elements_;
    std::size_t start_ = 0; // the current subpath's move
    bool requireMove_ = false;
    bool valid_ = true;
};

} // namespace modernui
