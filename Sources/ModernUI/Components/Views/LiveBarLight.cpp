#include "ModernUI/Components/Views/LiveBarLight.hpp"

#include "ModernUI/Components/Layers/RasterPixels.hpp"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPointF>

#include <algorithm>
#include <cmath>

namespace modernui {

namespace {

// A device x in the outline's 26.6 fixed point, as the raster engine converts it.
inline int fixed26(double x)
{
    return qRound(x * 64);
}

} // namespace

void LiveBarLight::setStops(const QGradientStops& stops)
{
    lit_ = !stops.isEmpty();
    if (!lit_)
        return;
    // A vertical fill one pixel wide gives each table entry its own row: its position is computed
    // afresh there, and lands on the entry whichever way it rounds.
    QImage image(1, tableSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        QLinearGradient gradient(QPointF(0, 0.5), QPointF(0, tableSize - 0.5));
        gradient.setStops(stops);
        painter.fillRect(QRect(0, 0, 1, tableSize), gradient);
    }
    for (int i = 0; i < tableSize; ++i)
        table_[static_cast<std::size_t>(i)] = reinterpret_cast<const std::uint32_t*>(image.constScanLine(i))[0];
}

bool LiveBarLight::fills(const QTransform& matrix, const QRectF& rect)
{
    // The engine fetches a run of pixels in pieces of this many.
    constexpr double fetchedAtOnce = 2048;
    const double scale = matrix.m11();
    if (matrix.type() > QTransform::TxScale || matrix.m22() != scale || !(scale >= 1) || scale != std::round(scale)
        || scale > 8 || !(rect.width() * scale < fetchedAtOnce - 2) || !std::isfinite(rect.left()))
        return false;
    const auto wholeRow = [&](double y) { return fixed26(matrix.map(QPointF(0, y)).y()) % 64 == 0; };
    return wholeRow(rect.top()) && wholeRow(rect.bottom());
}

void LiveBarLight::fill(std::span<std::uint32_t> row, int first, const QTransform& matrix, double left,
                        double width) const
{
    std::fill(row.begin(), row.end(), 0U);
    const double right = left + width;
    if (!lit_ || !(width > 0))
        return;
    // The edges' coverage, as the gray rasterizer gives it for a rectangle whose rows are whole: the
    // part of the edge pixel inside, in 1/64 steps, at most 255.
    const int left26 = fixed26(matrix.map(QPointF(left, 0)).x());
    const int right26 = fixed26(matrix.map(QPointF(right, 0)).x());
    const int leftCell = left26 >> 6;
    const int leftFraction = (left26 & 63) << 2;
    const int rightCell = right26 >> 6;
    const int rightFraction = (right26 & 63) << 2;
    const auto coverage = [&](int x) {
        if (x < leftCell || x > rightCell)
            return 0;
        if (leftCell == rightCell)
            return rightFraction - leftFraction;
        if (x == leftCell)
            return leftFraction == 0 ? 255 : 256 - leftFraction;
        if (x == rightCell)
            return rightFraction;
        return 255;
    };
    // The row's spans are fetched as one run from its first covered pixel inside the image.
    int start = std::max(leftCell, 0);
    if (coverage(start) == 0)
        ++start;
    if (start > rightCell || coverage(start) == 0)
        return;
    // The brush's inverse matrix; off a pure translation the engine nudges it to round off.
    QTransform brush = matrix;
    if (matrix.type() > QTransform::TxTranslate) {
        QTransform delta;
        delta.translate(1.0 / 65536, 1.0 / 65536);
        brush = delta * matrix;
    }
    const QTransform inverse = brush.inverted();
    double dx = right - left;
    double dy = 0;
    const double length = dx * dx + dy * dy;
    dx /= length;
    dy /= length;
    const double off = -dx * left - dy * 0.0;
    const double y = 0.5;
    const double rx = inverse.m21() * y + inverse.m11() * (start + 0.5) + inverse.dx();
    const double ry = inverse.m22() * y + inverse.m12() * (start + 0.5) + inverse.dy();
    double t = dx * rx + dy * ry + off;
    double inc = dx * inverse.m11() + dy * inverse.m12();
    t *= tableSize - 1;
    inc *= tableSize - 1;
    int position = static_cast<int>(t * 256);
    const int step = static_cast<int>(inc * 256);
    const int end = std::min(rightCell, first + static_cast<int>(row.size()) - 1);
    for (int x = start; x <= end; ++x, position += step) {
        if (x < first)
            continue;
        const int index = std::clamp((position + 128) >> 8, 0, tableSize - 1);
        const std::uint32_t color = table_[static_cast<std::size_t>(index)];
        const int covered = coverage(x);
        row[static_cast<std::size_t>(x - first)] =
            covered == 255 ? color : pixelMul(color, static_cast<std::uint32_t>(covered));
    }
}

} // namespace modernui
