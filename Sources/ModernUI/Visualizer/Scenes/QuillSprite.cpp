// The mascot's slice outline and the cell sprite rasterised from it (QuillScene's static members).
#include "ModernUI/Visualizer/Scenes/QuillScene.hpp"

#include <QTransform>

#include <algorithm>
#include <cmath>

namespace modernui {

namespace {

// Within this of the outline a sample point counts as on it.
constexpr double quillOnOutline = 1e-9;

// Projects p onto the line through a and b, holds the foot of the projection to the segment and
// compares squared distances, so no square root is needed. A segment of zero length is treated as
// the point a.
bool quillNearSegment(QPointF p, QPointF a, QPointF b)
{
    const QPointF ab = b - a;
    const double length2 = QPointF::dotProduct(ab, ab);
    double t = length2 > 0 ? QPointF::dotProduct(p - a, ab) / length2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    const QPointF d = p - (a + ab * t);
    return QPointF::dotProduct(d, d) <= quillOnOutline * quillOnOutline;
}

// Halves the cubic until its control box is smaller than the tolerance or misses the point.
bool quillNearCubic(QPointF p, QPointF p0, QPointF p1, QPointF p2, QPointF p3, int depth = 0)
{
    // A cubic stays within the box around its four control points, so a point outside the padded
    // box cannot be on the curve and the whole branch is dropped.
    const double left = std::min({p0.x(), p1.x(), p2.x(), p3.x()}) - quillOnOutline;
    const double right = std::max({p0.x(), p1.x(), p2.x(), p3.x()}) + quillOnOutline;
    const double top = std::min({p0.y(), p1.y(), p2.y(), p3.y()}) - quillOnOutline;
    const double bottom = std::max({p0.y(), p1.y(), p2.y(), p3.y()}) + quillOnOutline;
    if (p.x() < left || p.x() > right || p.y() < top || p.y() > bottom)
        return false;
    // The padding alone makes the box two tolerances wide, so the limit of three is reached once
    // the control points are within one tolerance of each other. The depth limit ends the
    // recursion if rounding keeps the box larger.
    if (depth >= 48 || (right - left <= 3 * quillOnOutline && bottom - top <= 3 * quillOnOutline))
        return true;
    // De Casteljau's split at the half: both halves share mid, so no gap opens between them.
    const QPointF a = (p0 + p1) / 2, b = (p1 + p2) / 2, c = (p2 + p3) / 2;
    const QPointF ab = (a + b) / 2, bc = (b + c) / 2;
    const QPointF mid = (ab + bc) / 2;
    return quillNearCubic(p, p0, a, ab, mid, depth + 1) || quillNearCubic(p, mid, bc, c, p3, depth + 1);
}

// Whether the point lies on any segment or curve of the path, closing segments included.
bool quillOnPath(const QPainterPath& path, QPointF p)
{
    QPointF start, current;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        switch (e.type) {
        case QPainterPath::MoveToElement:
            // Filling closes an open subpath with a straight line, so that line is tested before a
            // new subpath starts.
            if (i > 0 && quillNearSegment(p, current, start))
                return true;
            start = current = e;
            break;
        case QPainterPath::LineToElement:
            if (quillNearSegment(p, current, e))
                return true;
            current = e;
            break;
        case QPainterPath::CurveToElement: {
            // A curve takes three elements: its first control point here, then the second one and
            // the end point. A path cut short inside a curve ends the search.
            if (i + 2 >= path.elementCount())
                return false;
            const QPointF end = path.elementAt(i + 2);
            if (quillNearCubic(p, current, e, path.elementAt(i + 1), end))
                return true;
            current = end;
            i += 2;
            break;
        }
        case QPainterPath::CurveToDataElement:
            break;
        }
    }
    // The last subpath has no following move to trigger its closing test, so it is made here.
    return path.elementCount() > 0 && quillNearSegment(p, current, start);
}

// Qt's own test puts points on a left edge in and on a right edge out; here both are in.
bool quillInside(const QPainterPath& path, QPointF p)
{
    return path.contains(p) || quillOnPath(path, p);
}

// Bounds the grid that sprite() allocates: at 512 units it has 260 columns and 257 rows.
double quillSpriteSize(double size)
{
    return std::isfinite(size) ? std::clamp(size, 1.0, 512.0) : 1.0;
}

} // namespace

// Runs from the bottom left corner along the floor, up the right side, over the crown and down the
// left side. The corner size 4.5 and the bulge of 10 are fixed units and do not scale with the
// slice.
QPainterPath QuillScene::slice(double width, double height)
{
    const double w = width, h = height;
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    path.moveTo(-w / 2 + 4.5, 0);
    path.lineTo(w / 2 - 4.5, 0);
    path.quadTo(w / 2, 0, w / 2, -4.5);
    path.lineTo(w / 2, -0.6 * h);
    path.cubicTo(w / 2 + 10, -0.66 * h, 0.56 * w, -1.04 * h, 0.18 * w, -h);
    // The dip between the lobes: for h = 100 it starts and ends at y = -100 and reaches y = -97 in
    // the middle.
    path.cubicTo(0.07 * w, -0.96 * h, -0.07 * w, -0.96 * h, -0.18 * w, -h);
    path.cubicTo(-0.56 * w, -1.04 * h, -w / 2 - 10, -0.66 * h, -w / 2, -0.6 * h);
    path.lineTo(-w / 2, -4.5);
    path.quadTo(-w / 2, 0, -w / 2 + 4.5, 0);
    path.closeSubpath();
    return path;
}

QuillSprite QuillScene::sprite(double width, double height)
{
    const double w = quillSpriteSize(width), h = quillSpriteSize(height);
    const QPainterPath outline = slice(w, h);
    // Scaled by 0.58 about (0, -0.48 h); Qt applies the left factor first.
    const QTransform shrink = QTransform::fromTranslate(0, 0.48 * h) * QTransform::fromScale(0.58, 0.58)
                              * QTransform::fromTranslate(0, -0.48 * h);
    const QPainterPath inner = shrink.map(outline);

    // A cell is two units wide, so half the width takes w / 4 columns; two more allow for the
    // crown bulging past the sides. A 60 x 60 slice gives c = 17 and d = 31.
    const int c = static_cast<int>(std::ceil(w / 4 + 2));
    const int d = static_cast<int>(std::ceil(h / 2 + 1));
    QuillSprite result;
    result.columns = {-c, c - 1};
    result.rows = {-d, -1};
    result.crown = -d;
    const int columnCount = result.columns.count();
    result.cells.assign(static_cast<std::size_t>(columnCount) * static_cast<std::size_t>(result.rows.count()), 0);

    // The centre of the cell: cell 3 covers 6 ... 8 and is sampled at 7.
    const auto samplePoint = [](int x, int y) { return QPointF(2.0 * x + 1, 2.0 * y + 1); };
    // Every sample point is tested once; a cell outside the ranges counts as outside.
    std::vector<bool> inside(result.cells.size());
    // The classification below asks for the same points again as neighbours, so the costly path
    // tests are made once and stored.
    for (int y = -d; y <= -1; ++y)
        for (int x = -c; x <= c - 1; ++x)
            inside[static_cast<std::size_t>(y + d) * static_cast<std::size_t>(columnCount)
                   + static_cast<std::size_t>(x + c)] = quillInside(outline, samplePoint(x, y));
    const auto in = [&](int x, int y) {
        if (!result.columns.contains(x) || !result.rows.contains(y))
            return false;
        return static_cast<bool>(inside[static_cast<std::size_t>(y + d) * static_cast<std::size_t>(columnCount)
                                        + static_cast<std::size_t>(x + c)]);
    };

    for (int y = -d; y <= -1; ++y) {
        for (int x = -c; x <= c - 1; ++x) {
            if (!in(x, y))
                continue;
            // The order of the tests decides the cell: a missing direct neighbour makes outline, a
            // missing diagonal or second neighbour makes crust, and what is left is split by the
            // inner path into middle and face.
            std::uint8_t cell = QuillSprite::face;
            if (!in(x + 1, y) || !in(x - 1, y) || !in(x, y + 1) || !in(x, y - 1))
                cell = QuillSprite::outline;
            else if (!in(x + 1, y + 1) || !in(x - 1, y + 1) || !in(x + 1, y - 1) || !in(x - 1, y - 1) || !in(x + 2, y)
                     || !in(x - 2, y) || !in(x, y + 2) || !in(x, y - 2))
                cell = QuillSprite::crust;
            else if (quillInside(inner, samplePoint(x, y)))
                cell = QuillSprite::middle;
            result(x, y) = cell;
        }
    }

    // Scans downwards and stops at the first filled centre cell. If both centre columns are empty,
    // crown keeps the top row -d.
    for (int y = -d; y <= -1; ++y) {
        if (result(-1, y) != QuillSprite::empty || result(0, y) != QuillSprite::empty) {
            result.crown = y;
            break;
        }
    }
    return result;
}

} // namespace modernui
