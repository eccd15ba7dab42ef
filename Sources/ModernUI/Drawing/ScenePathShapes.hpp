// The outlines of ScenePath's rectangles and rounded rectangles, traced into anything with
// QPainterPath's moveTo, lineTo, cubicTo and closeSubpath: a QPainterPath for ScenePath, a
// PathElements for the fills that skip building one. Both get the same points in the same order.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QTransform>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <optional>

namespace modernui::scenepathshapes {

// Control distance of a quarter circle drawn as one cubic curve.
inline constexpr double kappa = 0.5522847498307936;

// QTransform::map as a function of one point, picked once for the transform's kind and handed to
// `use`: the upright kinds the scenes use without a call per point, with the same products and
// sums in the same order; other kinds go to QTransform.
template <class Use>
decltype(auto) withPointMap(const QTransform& transform, Use&& use)
{
    switch (transform.type()) {
    case QTransform::TxNone:
        return use([](QPointF p) { return p; });
    case QTransform::TxTranslate:
        return use([dx = transform.dx(), dy = transform.dy()](QPointF p) { return QPointF(p.x() + dx, p.y() + dy); });
    case QTransform::TxScale:
        return use([m11 = transform.m11(), m22 = transform.m22(), dx = transform.dx(), dy = transform.dy()](QPointF p) {
            return QPointF(m11 * p.x() + dx, m22 * p.y() + dy);
        });
    default:
        return use([&transform](QPointF p) { return transform.map(p); });
    }
}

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

// False, with nothing traced, for a rectangle that is not finite. `map` is one of withPointMap's.
template <class Sink, class Map>
bool traceRectBy(Sink& sink, const QRectF& rect, const Map& map)
{
    if (!isFiniteRect(rect))
        return false;
    const QRectF r = normalizedRect(rect);
    sink.moveTo(map(r.topLeft()));
    sink.lineTo(map(r.topRight()));
    sink.lineTo(map(r.bottomRight()));
    sink.lineTo(map(r.bottomLeft()));
    sink.closeSubpath();
    return true;
}

// The points of a rounded rectangle's outline in the order traced: a move to `start`, then for each
// side in turn (top, right, bottom, left) a line to `lineEnds[i]` and the cubic `corners[i]` that
// turns the next corner, clockwise from the top's left end, closing where it started.
struct RoundedRectPoints {
    QPointF start;
    std::array<QPointF, 4> lineEnds;
    std::array<std::array<QPointF, 3>, 4> corners;
};

// Corner radii are limited to half the rectangle's width and height. None for a rectangle or radius
// that is not finite, or when the corners are square (a radius of 0): it is then a plain rectangle.
template <class Map>
std::optional<RoundedRectPoints> roundedRectPoints(const QRectF& rect, double cornerWidth, double cornerHeight,
                                                   const Map& mapPoint)
{
    if (!isFiniteRect(rect) || !std::isfinite(cornerWidth) || !std::isfinite(cornerHeight))
        return std::nullopt;
    const QRectF r = normalizedRect(rect);
    const double cw = std::clamp(cornerWidth, 0.0, r.width() / 2);
    const double ch = std::clamp(cornerHeight, 0.0, r.height() / 2);
    if (cw <= 0 || ch <= 0)
        return std::nullopt;
    const double kx = cw * kappa;
    const double ky = ch * kappa;
    const double left = r.left();
    const double top = r.top();
    const double right = r.right();
    const double bottom = r.bottom();
    auto map = [&](double x, double y) { return mapPoint(QPointF(x, y)); };
    return RoundedRectPoints{
        map(left + cw, top),
        {map(right - cw, top), map(right, bottom - ch), map(left + cw, bottom), map(left, top + ch)},
        {{{map(right - cw + kx, top), map(right, top + ch - ky), map(right, top + ch)},
          {map(right, bottom - ch + ky), map(right - cw + kx, bottom), map(right - cw, bottom)},
          {map(left + cw - kx, bottom), map(left, bottom - ch + ky), map(left, bottom - ch)},
          {map(left, top + ch - ky), map(left + cw - kx, top), map(left + cw, top)}}},
    };
}

// Corner radii as roundedRectPoints takes them; 0 gives a plain rectangle.
template <class Sink, class Map>
bool traceRoundedRectBy(Sink& sink, const QRectF& rect, double cornerWidth, double cornerHeight, const Map& mapPoint)
{
    if (!isFiniteRect(rect) || !std::isfinite(cornerWidth) || !std::isfinite(cornerHeight))
        return false;
    const auto points = roundedRectPoints(rect, cornerWidth, cornerHeight, mapPoint);
    if (!points)
        return traceRectBy(sink, normalizedRect(rect), mapPoint);
    sink.moveTo(points->start);
    for (std::size_t side = 0; side < 4; ++side) {
        const auto& corner = points->corners[side];
        sink.lineTo(points->lineEnds[side]);
        sink.cubicTo(corner[0], corner[1], corner[2]);
    }
    sink.closeSubpath();
    return true;
}

template <class Sink>
bool traceRect(Sink& sink, const QRectF& rect, const QTransform& transform)
{
    return withPointMap(transform, [&](const auto& map) { return traceRectBy(sink, rect, map); });
}

template <class Sink>
bool traceRoundedRect(Sink& sink, const QRectF& rect, double cornerWidth, double cornerHeight,
                      const QTransform& transform)
{
    return withPointMap(
        transform, [&](const auto& map) { return traceRoundedRectBy(sink, rect, cornerWidth, cornerHeight, map); });
}

} // namespace modernui::scenepathshapes
