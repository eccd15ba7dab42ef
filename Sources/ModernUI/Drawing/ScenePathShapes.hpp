// The outlines of ScenePath's rectangles and rounded rectangles, traced into anything with
// QPainterPath's moveTo, lineTo, cubicTo and closeSubpath: a QPainterPath for ScenePath, a
// PathElements for the fills that skip building one. Both get the same points in the same order.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace modernui::scenepathshapes {

// Control distance of a quarter circle drawn as one cubic curve.
inline constexpr double kappa = 0.5522847498307936;

// QTransform::map without a call per point for the upright transforms the scenes use, with the
// same products and sums in the same order; other kinds go to QTransform.
class PointMap {
public:
    explicit PointMap(const QTransform& transform)
        : transform_(transform)
        , type_(transform.type())
    {
    }

    QPointF operator()(QPointF p) const
    {
        switch (type_) {
        case QTransform::TxNone:
            return p;
        case QTransform::TxTranslate:
            return QPointF(p.x() + transform_.dx(), p.y() + transform_.dy());
        case QTransform::TxScale:
            return QPointF(transform_.m11() * p.x() + transform_.dx(), transform_.m22() * p.y() + transform_.dy());
        default:
            return transform_.map(p);
        }
    }

private:
    const QTransform& transform_;
    QTransform::TransformationType type_;
};

// QRectF::normalized, which changes only a negative width or height, without its call.
inline QRectF normalizedRect(const QRectF& rect)
{
    return rect.width() >= 0 && rect.height() >= 0 ? rect : rect.normalized();
}

inline bool isFiniteRect(const QRectF& rect)
{
    return std::isfinite(rect.x()) && std::isfinite(rect.y()) && std::isfinite(rect.width())
           && std::isfinite(rect.height());
}

// False, with nothing traced, for a rectangle that is not finite.
template <class Sink>
bool traceRect(Sink& sink, const QRectF& rect, const QTransform& transform)
{
    if (!isFiniteRect(rect))
        return false;
    const QRectF r = normalizedRect(rect);
    const PointMap map(transform);
    sink.moveTo(map(r.topLeft()));
    sink.lineTo(map(r.topRight()));
    sink.lineTo(map(r.bottomRight()));
    sink.lineTo(map(r.bottomLeft()));
    sink.closeSubpath();
    return true;
}

// Corner radii are limited to half the rectangle's width and height; 0 gives a plain rectangle.
template <class Sink>
bool traceRoundedRect(Sink& sink, const QRectF& rect, double cornerWidth, double cornerHeight,
                      const QTransform& transform)
{
    if (!isFiniteRect(rect) || !std::isfinite(cornerWidth) || !std::isfinite(cornerHeight))
        return false;
    const QRectF r = normalizedRect(rect);
    const double cw = std::clamp(cornerWidth, 0.0, r.width() / 2);
    const double ch = std::clamp(cornerHeight, 0.0, r.height() / 2);
    if (cw <= 0 || ch <= 0)
        return traceRect(sink, r, transform);
    const double kx = cw * kappa;
    const double ky = ch * kappa;
    const double left = r.left();
    const double top = r.top();
    const double right = r.right();
    const double bottom = r.bottom();
    const PointMap mapPoint(transform);
    auto map = [&](double x, double y) { return mapPoint(QPointF(x, y)); };
    sink.moveTo(map(left + cw, top));
    sink.lineTo(map(right - cw, top));
    sink.cubicTo(map(right - cw + kx, top), map(right, top + ch - ky), map(right, top + ch));
    sink.lineTo(map(right, bottom - ch));
    sink.cubicTo(map(right, bottom - ch + ky), map(right - cw + kx, bottom), map(right - cw, bottom));
    sink.lineTo(map(left + cw, bottom));
    sink.cubicTo(map(left + cw - kx, bottom), map(left, bottom - ch + ky), map(left, bottom - ch));
    sink.lineTo(map(left, top + ch));
    sink.cubicTo(map(left, top + ch - ky), map(left + cw - kx, top), map(left + cw, top));
    sink.closeSubpath();
    return true;
}

} // namespace modernui::scenepathshapes
