// A layer's gradient, shape and text, each drawn straight or from its kept raster.
#include "ModernUI/Components/Layers/LayerDrawings.hpp"

#include "ModernUI/Components/Layers/LayerCaches.hpp"
#include "ModernUI/Components/Layers/LayerPainter_p.hpp"
#include "ModernUI/Components/Layers/RadialBlobFill.hpp"
#include "ModernUI/Drawing/SceneGradient.hpp"

#include <QConicalGradient>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPaintDevice>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

namespace modernui::layerpainting {

namespace {

// Resolves the locations shown at `now`, then looks for a gradient with equal colours and
// locations among the last ones made on this thread, and asks SceneGradient only when none
// matches. The result is empty when SceneGradient makes no gradient, and paintGradient then draws
// nothing.
QGradientStops gradientStops(const StillGradientLayer& layer, double now)
{
    const std::vector<QColor>& colors = layer.colors();
    // Copied only while they animate: a picture's gradients ask for their stops on every tick.
    static const std::vector<double> none;
    // Declared outside the branch because `presented` may point at it until the stops are made.
    std::vector<double> animated;
    const std::vector<double>* presented = &layer.locations();
    if (layer.animations().has("locations")) {
        const auto model = layer.modelValue("locations").value_or(AnimatedValue(layer.locations()));
        animated = animatedAs<std::vector<double>>(layer.animations().presentation("locations", model, now),
                                                   layer.locations());
        presented = &animated;
    }
    // Locations count only when there is one for each colour: three colours with two locations are
    // passed on with the empty list instead.
    const std::vector<double>& locations = presented->size() == colors.size() ? *presented : none;
    // A picture's gradients keep their colours from tick to tick: their stops are made once.
    struct Made {
        std::vector<QColor> colors;
        std::vector<double> locations;
        QGradientStops stops;
    };
    // Eight gradients a thread, replaced in turn. Being thread-local, the array and its index need
    // no lock.
    thread_local std::array<Made, 8> made;
    thread_local std::size_t next = 0;
    for (const Made& entry : made) {
        // A slot not yet filled has no stops and is passed over, so it cannot answer for a layer
        // without colours.
        if (!entry.stops.isEmpty() && entry.colors == colors && entry.locations == locations)
            return entry.stops;
    }
    const auto gradient = SceneGradient::make(colors, locations);
    QGradientStops stops = gradient ? gradient->stops() : QGradientStops();
    // A failed gradient takes no slot, so it cannot push out a usable one. After slot 7 the index
    // returns to 0.
    if (!stops.isEmpty()) {
        made[next] = Made{colors, locations, stops};
        next = (next + 1) % made.size();
    }
    return stops;
}

// Fills the rounded bounds with the given stops, for the painter of the moment: the caller's own,
// or the one that draws into a kept raster. It reads points and type from the layer, while the
// stops and radius come already resolved for the current time.
void paintGradientDirectly(QPainter& painter, const StillGradientLayer& layer, const QRectF& bounds,
                           const QGradientStops& stops, double radius)
{
    // Kept from call to call, and laid only for a fill that takes it: the drifting blobs, filled
    // on every tick, need only its bounds.
    thread_local QPainterPath outline;
    // The outline survives from the call before, perhaps with other bounds, so this flag starts
    // false each time. The first use of area() lays the path and later uses in the same call share
    // it.
    bool laid = false;
    const auto area = [&]() -> const QPainterPath& {
        if (!laid)
            LayerPainter::setRoundedBounds(outline, bounds, radius);
        laid = true;
        return outline;
    };
    // Start and end points are fractions of the bounds: (0.5, 1) in a box 200 wide and 100 high at
    // (10, 20) becomes (110, 120).
    const auto at = [&](QPointF unit) {
        return QPointF(bounds.x() + unit.x() * bounds.width(), bounds.y() + unit.y() * bounds.height());
    };
    const QPointF start = at(layer.startPoint());
    const QPointF end = at(layer.endPoint());
    // Linear and radial gradients cost little per pixel: they stay on this thread (a picture
    // repainted on every tick pays more for the hand-off than for the fill). A conic one's angle
    // per pixel is worth the pool.
    QRect covered =
        painter.deviceTransform().mapRect(LayerPainter::roundedBoundsExtent(bounds, radius)).toAlignedRect();
    // A blob larger than the picture it drifts over needs no bands for the rows past its edges.
    if (painter.device()->devType() == QInternal::Image)
        covered &= deviceArea(painter);
    // An upright rectangle has at most three spans a row (its smoothed edges); rounded corners more.
    const bool plain = radius <= 0 && painter.deviceTransform().type() <= QTransform::TxScale;
    // Bands are used only while no clip is set and the covered device rows do not exceed
    // maxBandedRows. Otherwise the whole path is filled in one call.
    const auto fill = [&](const QBrush& brush) {
        if (covered.height() <= maxBandedRows && !painter.hasClipping())
            LayerPainter::inBands(
                painter, covered, [&] { painter.fillPath(area(), brush); },
                plain ? LayerPainter::plainBandRows : LayerPainter::bandRows);
        else
            painter.fillPath(area(), brush);
    };
    switch (layer.type()) {
    case GradientType::axial: {
        QLinearGradient gradient(start, end);
        gradient.setStops(stops);
        fill(gradient);
        break;
    }
    case GradientType::radial: {
        // The radii are the horizontal and vertical distances from start to end, whichever side
        // the end lies on. With either at zero the ellipse has no area and its transform no
        // inverse, so nothing is drawn.
        const double rx = std::abs(end.x() - start.x());
        const double ry = std::abs(end.y() - start.y());
        if (rx <= 0 || ry <= 0)
            return;
        // Turns the unit circle into the wanted ellipse. With start (50, 50) and end (80, 70) the
        // radii are 30 and 20, so the unit point (1, 0) lands on (80, 50).
        const QTransform placed(rx, 0, 0, ry, start.x(), start.y());
        // The artwork's blobs: the same pixels as Qt's banded fill, without its cost.
        if (plain && covered.height() <= maxBandedRows && !painter.hasClipping()
            && fillRadialBlob(painter, bounds, placed, stops, LayerPainter::plainBandRows))
            break;
        // Reached when the quick fill does not apply or declines. It uses the same unit circle and
        // transform, so both ways place the ellipse alike.
        QRadialGradient gradient(QPointF(0, 0), 1);
        gradient.setStops(stops);
        QBrush brush(gradient);
        brush.setTransform(placed);
        fill(brush);
        break;
    }
    case GradientType::conic: {
        // Qt turns counter-clockwise on screen: mirror the stops to run clockwise.
        const double angle = std::atan2(-(end.y() - start.y()), end.x() - start.x()) * 180 / std::numbers::pi;
        QGradientStops mirrored;
        // Walking backwards keeps the mirrored positions rising, as Qt expects of stops: 0, 0.25
        // and 1 become 0, 0.75 and 1, with their colours exchanged end for end.
        for (auto it = stops.crbegin(); it != stops.crend(); ++it)
            mirrored.append({1 - it->first, it->second});
        QConicalGradient gradient(start, angle);
        gradient.setStops(mirrored);
        painter.fillPath(area(), gradient);
        break;
    }
    }
}

// The rule matters where a path overlaps itself. Of two nested rectangles drawn in the same
// direction, even-odd leaves the inner one as a hole and winding fills it.
QPainterPath shapeOutline(const StillShapeLayer& shape)
{
    QPainterPath path = shape.path().painterPath();
    path.setFillRule(shape.fillRule() == FillRule::evenOdd ? Qt::OddEvenFill : Qt::WindingFill);
    return path;
}

// The share of the path between the fractions start and end of its length.
QPainterPath partialPath(const QPainterPath& path, double start, double end)
{
    // Curves become short straight segments here, so lengths are measured, and the result is
    // drawn, along the flattened path.
    const QList<QPolygonF> polygons = path.toSubpathPolygons();
    double total = 0;
    for (const QPolygonF& polygon : polygons) {
        for (qsizetype i = 1; i < polygon.size(); ++i)
            total += QLineF(polygon[i - 1], polygon[i]).length();
    }
    QPainterPath result;
    if (total <= 0 || end <= start)
        return result;
    // The fractions turn into distances over all subpaths together. Take segments of 60 and 40
    // with start 0.25 and end 0.75: the share runs from 25 to 75, which keeps the first segment
    // from 25/60 to its end and the second from 0 to 15/40.
    const double from = start * total;
    const double to = end * total;
    double walked = 0;
    for (const QPolygonF& polygon : polygons) {
        // Reset for each subpath, so no line is drawn across the gap between two of them.
        bool drawing = false;
        for (qsizetype i = 1; i < polygon.size(); ++i) {
            const QLineF segment(polygon[i - 1], polygon[i]);
            const double length = segment.length();
            // Clamping gives a and b the same value for a segment wholly before or after the
            // share, which drops it. The tiny minimum avoids a division by zero for a segment
            // without length.
            const double a = std::clamp((from - walked) / std::max(length, 1e-12), 0.0, 1.0);
            const double b = std::clamp((to - walked) / std::max(length, 1e-12), 0.0, 1.0);
            if (b > a) {
                // Only the first kept segment of a run moves the pen. The following ones continue
                // the line, so corners get the pen's join instead of two caps.
                if (!drawing)
                    result.moveTo(segment.pointAt(a));
                result.lineTo(segment.pointAt(b));
                drawing = true;
            } else {
                drawing = false;
            }
            walked += length;
        }
    }
    return result;
}

// Butt leaves the switch and takes the flat cap, which ends exactly at the path's end point.
Qt::PenCapStyle penCap(LineCap cap)
{
    switch (cap) {
    case LineCap::round:
        return Qt::RoundCap;
    case LineCap::square:
        return Qt::SquareCap;
    case LineCap::butt:
        break;
    }
    return Qt::FlatCap;
}

// Miter leaves the switch and takes Qt's SVG variant of the miter join.
Qt::PenJoinStyle penJoin(LineJoin join)
{
    switch (join) {
    case LineJoin::round:
        return Qt::RoundJoin;
    case LineJoin::bevel:
        return Qt::BevelJoin;
    case LineJoin::miter:
        break;
    }
    return Qt::SvgMiterJoin;
}

// Fills first and strokes second, so the inner half of the stroke lies over the fill. The line
// width and stroke ends are the presented values at `now`, while colours, caps, joins and dashes
// come from the model.
void paintShapeDirectly(QPainter& painter, const StillShapeLayer& shape, double now)
{
    const QPainterPath outline = shapeOutline(shape);
    if (paintsColor(shape.fillColor()))
        painter.fillPath(outline, shape.fillColor());
    const double width = shape.presented("lineWidth", shape.lineWidth(), now);
    if (!paintsColor(shape.strokeColor()) || width <= 0)
        return;
    const double start = std::clamp(shape.presented("strokeStart", shape.strokeStart(), now), 0.0, 1.0);
    const double end = std::clamp(shape.presented("strokeEnd", shape.strokeEnd(), now), 0.0, 1.0);
    QPen pen(shape.strokeColor(), width, Qt::SolidLine, penCap(shape.lineCap()), penJoin(shape.lineJoin()));
    if (!shape.lineDashPattern().empty()) {
        QList<qreal> dashes;
        for (double length : shape.lineDashPattern())
            dashes.append(std::max(length, 0.0) / width);
        if (dashes.size() % 2 == 1)
            dashes.append(dashes.back());
        pen.setDashPattern(dashes);
    }
    // A full stroke uses the outline itself, which keeps its true curves and the join where a
    // closed path meets. partialPath would flatten the one and open the other.
    painter.strokePath(start <= 0 && end >= 1 ? outline : partialPath(outline, start, end), pen);
}

} // namespace

// Works in three steps for a layer that can be kept. The first paint with a new look records the
// look and draws directly, the second with the same look draws into a raster and shows it, and
// later ones only copy the raster. A gradient that changes on every frame thus never pays for a
// raster.
void paintGradient(QPainter& painter, const StillGradientLayer& layer, const QRectF& bounds, double now)
{
    const QTransform base = deviceBase(painter);
    // A layer that fails one of these tests gets no cache entry, and its gradient is drawn
    // directly on each call.
    const bool keeps = isOwned(layer) && isUpright(base) && layer.type() != GradientType::conic;
    GradientRaster* kept = keeps ? &LayerCaches::ofThisThread().gradients.entry(layer) : nullptr;
    // A kept layer's stops are made again only when the layer changes or its locations move.
    const bool locationsMove = layer.animations().has("locations");
    QGradientStops made;
    const QGradientStops* stops = &made;
    if (kept && !locationsMove && kept->stopsAt == layer.changes()) {
        stops = &kept->stops;
    } else {
        made = gradientStops(layer, now);
        if (kept) {
            kept->stops = made;
            // Stops made during a location animation are marked as belonging to no change count.
            // Otherwise the first paint after the animation could take its last moving stops for
            // the layer's own.
            kept->stopsAt = locationsMove ? std::nullopt : std::optional(layer.changes());
        }
    }
    if (stops->isEmpty() || bounds.isEmpty())
        return;
    const double radius = layer.presented("cornerRadius", layer.cornerRadius(), now);
    if (!kept) {
        paintGradientDirectly(painter, layer, bounds, *stops, radius);
        return;
    }
    GradientRaster& raster = *kept;
    // Plain doubles compare exactly, where QRectF's own comparison allows small differences.
    const std::array<double, 4> box{bounds.x(), bounds.y(), bounds.width(), bounds.height()};
    // The transform is part of the look, so a layer that moves on the device counts as changed and
    // its raster is dropped.
    const QTransform& toDevice = painter.deviceTransform();
    // GradientLook's comparison, made in place: most kept gradients look as before.
    const bool sameLook = raster.look && raster.look->stops == *stops && raster.look->type == layer.type()
                          && raster.look->start == layer.startPoint() && raster.look->end == layer.endPoint()
                          && raster.look->bounds == box && raster.look->radius == radius
                          && raster.look->toDevice == toDevice && raster.look->hints == painter.renderHints();
    if (!sameLook) {
        // Only a weak reference, so the cache does not keep the layer alive.
        raster.owner = layer.weak_from_this();
        raster.look = GradientLook{*stops, layer.type(), layer.startPoint(), layer.endPoint(),
                                   box,    radius,       toDevice,           painter.renderHints()};
        raster.image = QImage();
        raster.at = QPoint();
        paintGradientDirectly(painter, layer, bounds, *stops, radius);
        return;
    }
    // The raster covers the device box rounded outwards, plus a pixel on each side for smoothed
    // edges: from 10.2 to 50.7 it reaches from 9 to 52. If it cannot be kept, the gradient is
    // drawn directly.
    if (raster.image.isNull()
        && !keepPixels(raster.image, raster.at,
                       raster.look->toDevice.mapRect(bounds).toAlignedRect().adjusted(-1, -1, 1, 1), keptRasterPixels,
                       raster.look->toDevice, raster.look->hints, base.m11(),
                       [&](QPainter& content) { paintGradientDirectly(content, layer, bounds, *stops, radius); })) {
        paintGradientDirectly(painter, layer, bounds, *stops, radius);
        return;
    }
    blitKept(painter, base, raster.at, raster.image);
}

// Compares element by element and exactly, where QPainterPath's own comparison tolerates small
// differences. The fill rule is not compared here, as ShapeLook holds it in a separate field. Two
// empty paths are the same.
bool samePath(const QPainterPath& a, const QPainterPath& b)
{
    if (a.elementCount() != b.elementCount())
        return false;
    for (int i = 0; i < a.elementCount(); ++i) {
        const QPainterPath::Element x = a.elementAt(i);
        const QPainterPath::Element y = b.elementAt(i);
        if (x.type != y.type || x.x != y.x || x.y != y.y)
            return false;
    }
    return true;
}

// Follows the same steps as paintGradient: a new look is drawn directly and recorded, its first
// repeat fills the raster, and later repeats copy it.
void paintShape(QPainter& painter, const StillShapeLayer& shape, double now)
{
    const AnimationSet& animations = shape.animations();
    std::weak_ptr<const StillLayer> owner = shape.weak_from_this();
    const QTransform base = deviceBase(painter);
    // ShapeLook holds the model's line width and stroke ends, not the presented ones, so it would
    // look unchanged during their animation and a kept raster would stand still. A layer without a
    // shared owner has nothing to tie an entry to.
    if (owner.expired() || !isUpright(base) || animations.has("lineWidth") || animations.has("strokeStart")
        || animations.has("strokeEnd")) {
        paintShapeDirectly(painter, shape, now);
        return;
    }
    ShapeLook look{shape.path().painterPath(), shape.fillColor(),       shape.strokeColor(),       shape.fillRule(),
                   shape.lineWidth(),          shape.lineCap(),         shape.lineJoin(),          shape.strokeStart(),
                   shape.strokeEnd(),          shape.lineDashPattern(), painter.deviceTransform(), base,
                   painter.renderHints()};
    ShapeRaster& raster = LayerCaches::ofThisThread().shapes.entry(shape);
    if (!sameLook(raster.look, look)) {
        // Replacing the entry whole drops the old raster with the old look. `owner` and `look` are
        // moved from here and must not be read afterwards.
        raster = ShapeRaster{std::move(owner), std::move(look), QImage(), QPoint()};
        paintShapeDirectly(painter, shape, now);
        return;
    }
    if (raster.image.isNull()) {
        // Room for miters and square caps, and a pixel of antialiasing.
        const double reach = 2 * raster.look.lineWidth + 1;
        const QRect area =
            raster.look.toDevice.mapRect(raster.look.path.boundingRect().adjusted(-reach, -reach, reach, reach))
                .toAlignedRect()
                .adjusted(-1, -1, 1, 1);
        if (!keepPixels(raster.image, raster.at, area, keptRasterPixels, raster.look.toDevice, raster.look.hints,
                        base.m11(), [&](QPainter& content) { paintShapeDirectly(content, shape, now); })) {
            paintShapeDirectly(painter, shape, now);
            return;
        }
    }
    blitKept(painter, base, raster.at, raster.image);
}

// Draws on every call and keeps no raster. An empty string or a colour that paints nothing returns
// before the painter's font and pen are touched.
void paintText(QPainter& painter, const StillTextLayer& text, const QRectF& bounds)
{
    if (text.string().empty() || !paintsColor(text.foregroundColor()))
        return;
    QFont font = text.font();
    const int dpi = painter.device() ? painter.device()->logicalDpiY() : 96;
    // Turns the layer's size, in pixels, into the points QFont takes for this device: 16 at 96 dpi
    // gives 12 points. The minimums keep the size above zero and the divisor from being zero.
    font.setPointSizeF(std::max(text.fontSize(), 0.5) * 72.0 / std::max(dpi, 1));
    painter.setFont(font);
    painter.setPen(text.foregroundColor());
    int flags = Qt::AlignTop;
    switch (text.alignment()) {
    case TextAlignment::right:
        flags |= Qt::AlignRight;
        break;
    case TextAlignment::center:
        flags |= Qt::AlignHCenter;
        break;
    case TextAlignment::justified:
        flags |= Qt::AlignJustify;
        break;
    case TextAlignment::natural:
    case TextAlignment::left:
        flags |= Qt::AlignLeft;
        break;
    }
    QString string = QString::fromStdString(text.string());
    if (text.isWrapped()) {
        flags |= Qt::TextWordWrap;
    } else if (text.truncation() != TextTruncation::none) {
        // Only unwrapped text is shortened. It is measured with the font and device it is drawn
        // with, so that the shortened line fits the width.
        const Qt::TextElideMode mode = text.truncation() == TextTruncation::start    ? Qt::ElideLeft
                                       : text.truncation() == TextTruncation::middle ? Qt::ElideMiddle
                                                                                     : Qt::ElideRight;
        string = QFontMetricsF(font, painter.device()).elidedText(string, mode, bounds.width());
    }
    painter.drawText(bounds, flags, string);
}

} // namespace modernui::layerpainting
