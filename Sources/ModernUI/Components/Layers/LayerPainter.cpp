#include "ModernUI/Components/Layers/LayerPainter.hpp"

#include "ModernUI/Components/Layers/StillLayer.hpp"
#include "ModernUI/Drawing/SceneGradient.hpp"
#include "ModernUI/Drawing/ShadowBlur.hpp"

#include <QConicalGradient>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPaintDevice>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>
#include <unordered_map>
#include <vector>

namespace modernui {

namespace {

// The raster engine's own format: groups composite onto widgets without conversion.
constexpr QImage::Format layerGroupFormat = QImage::Format_ARGB32_Premultiplied;

using LayerPainter::RoundedClip;

// The tallest drawing that is repeated band by band to keep it on this thread; taller ones are
// worth the pool.
constexpr int maxBandedRows = 512;

void paintStillLayer(QPainter& painter, const StillLayer& layer, double now, RoundedClip clips);
QRect deviceArea(const QPainter& painter);
QImage clearedGroupImage(QSize size);

QRectF presentedBounds(const StillLayer& layer, double now)
{
    return layer.presented("bounds", layer.bounds(), now);
}

double presentedOpacity(const StillLayer& layer, double now)
{
    const double opacity = layer.presented("opacity", layer.opacity(), now);
    return std::isfinite(opacity) ? std::clamp(opacity, 0.0, 1.0) : 0.0;
}

// Maps the layer's bounds space into its superlayer's space.
QTransform layerToSuperlayer(const StillLayer& layer, const QRectF& bounds, double now)
{
    const AnimationSet& a = layer.animations();
    QPointF position = a.presentation("position", layer.position(), now);
    position.setX(a.presentation("position.x", position.x(), now));
    position.setY(a.presentation("position.y", position.y(), now));
    const QTransform transform = a.presentation("transform", layer.transform(), now);
    const double scale = a.presentation("transform.scale", 1.0, now);
    QTransform m = QTransform::fromTranslate(position.x(), position.y());
    m = transform * m;
    m.translate(a.presentation("transform.translation.x", 0.0, now),
                a.presentation("transform.translation.y", 0.0, now));
    m.rotateRadians(a.presentation("transform.rotation.z", 0.0, now));
    m.scale(a.presentation("transform.scale.x", scale, now), a.presentation("transform.scale.y", scale, now));
    const QPointF anchor = layer.anchorPoint();
    m.translate(-anchor.x() * bounds.width() - bounds.x(), -anchor.y() * bounds.height() - bounds.y());
    return m;
}

using LayerPainter::roundedBounds;

bool paintsColor(const QColor& color)
{
    return color.isValid() && color.alpha() > 0;
}

bool castsShadow(const StillLayer& layer, double now)
{
    return !layer.masksToBounds() && paintsColor(layer.shadowColor())
           && layer.presented("shadowOpacity", layer.shadowOpacity(), now) > 0;
}

QPainterPath shapeOutline(const StillShapeLayer& shape)
{
    QPainterPath path = shape.path().painterPath();
    path.setFillRule(shape.fillRule() == FillRule::evenOdd ? Qt::OddEvenFill : Qt::WindingFill);
    return path;
}

// The share of the path between the fractions start and end of its length.
QPainterPath partialPath(const QPainterPath& path, double start, double end)
{
    const QList<QPolygonF> polygons = path.toSubpathPolygons();
    double total = 0;
    for (const QPolygonF& polygon : polygons) {
        for (qsizetype i = 1; i < polygon.size(); ++i)
            total += QLineF(polygon[i - 1], polygon[i]).length();
    }
    QPainterPath result;
    if (total <= 0 || end <= start)
        return result;
    const double from = start * total;
    const double to = end * total;
    double walked = 0;
    for (const QPolygonF& polygon : polygons) {
        bool drawing = false;
        for (qsizetype i = 1; i < polygon.size(); ++i) {
            const QLineF segment(polygon[i - 1], polygon[i]);
            const double length = segment.length();
            const double a = std::clamp((from - walked) / std::max(length, 1e-12), 0.0, 1.0);
            const double b = std::clamp((to - walked) / std::max(length, 1e-12), 0.0, 1.0);
            if (b > a) {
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

// The area a subtree covers in the layer's bounds space.
QRectF layerExtent(const StillLayer& layer, const QRectF& bounds, double now)
{
    QRectF extent = bounds;
    if (const auto* shape = dynamic_cast<const StillShapeLayer*>(&layer)) {
        const double half = shape->presented("lineWidth", shape->lineWidth(), now) / 2 + 1;
        extent |= shape->path().painterPath().boundingRect().adjusted(-half, -half, half, half);
    }
    if (!layer.masksToBounds()) {
        const QTransform sublayers = layer.presented("sublayerTransform", layer.sublayerTransform(), now);
        for (const auto& child : layer.sublayers()) {
            if (child->isHidden())
                continue;
            const QRectF childBounds = presentedBounds(*child, now);
            const QTransform toHere = layerToSuperlayer(*child, childBounds, now) * sublayers;
            extent |= toHere.mapRect(layerExtent(*child, childBounds, now));
        }
    }
    if (castsShadow(layer, now)) {
        const double reach = 2 * layer.presented("shadowRadius", layer.shadowRadius(), now) + 2;
        QRectF shadow = layer.shadowPath() ? layer.shadowPath()->painterPath().boundingRect() : extent;
        shadow.translate(layer.shadowOffset().width(), layer.shadowOffset().height());
        extent |= shadow.adjusted(-reach, -reach, reach, reach);
    }
    // Nothing shows outside the mask, shadow included: groups need be no larger than it.
    if (const auto& mask = layer.mask()) {
        if (mask->isHidden())
            return QRectF();
        const QRectF maskBounds = presentedBounds(*mask, now);
        extent &= layerToSuperlayer(*mask, maskBounds, now).mapRect(layerExtent(*mask, maskBounds, now));
    }
    return extent;
}

QGradientStops gradientStops(const StillGradientLayer& layer, double now)
{
    const std::vector<QColor>& colors = layer.colors();
    std::vector<double> locations = layer.locations();
    if (layer.animations().has("locations")) {
        const auto model = layer.modelValue("locations").value_or(AnimatedValue(locations));
        locations =
            animatedAs<std::vector<double>>(layer.animations().presentation("locations", model, now), locations);
    }
    if (locations.size() != colors.size())
        locations.clear();
    // A picture's gradients keep their colours from tick to tick: their stops are made once.
    struct Made {
        std::vector<QColor> colors;
        std::vector<double> locations;
        QGradientStops stops;
    };
    thread_local std::array<Made, 8> made;
    thread_local std::size_t next = 0;
    for (const Made& entry : made) {
        if (!entry.stops.isEmpty() && entry.colors == colors && entry.locations == locations)
            return entry.stops;
    }
    const auto gradient = SceneGradient::make(colors, locations);
    QGradientStops stops = gradient ? gradient->stops() : QGradientStops();
    if (!stops.isEmpty()) {
        made[next] = Made{colors, locations, stops};
        next = (next + 1) % made.size();
    }
    return stops;
}

void paintGradientDirectly(QPainter& painter, const StillGradientLayer& layer, const QRectF& bounds,
                           const QGradientStops& stops, double radius)
{
    const QPainterPath area = roundedBounds(bounds, radius);
    const auto at = [&](QPointF unit) {
        return QPointF(bounds.x() + unit.x() * bounds.width(), bounds.y() + unit.y() * bounds.height());
    };
    const QPointF start = at(layer.startPoint());
    const QPointF end = at(layer.endPoint());
    // Linear and radial gradients cost little per pixel: they stay on this thread (a picture
    // repainted on every tick pays more for the hand-off than for the fill). A conic one's angle
    // per pixel is worth the pool.
    QRect covered = painter.deviceTransform().mapRect(area.boundingRect()).toAlignedRect();
    // A blob larger than the picture it drifts over needs no bands for the rows past its edges.
    if (painter.device()->devType() == QInternal::Image)
        covered &= deviceArea(painter);
    // An upright rectangle has at most three spans a row (its smoothed edges); rounded corners more.
    const bool plain = radius <= 0 && painter.deviceTransform().type() <= QTransform::TxScale;
    const auto fill = [&](const QBrush& brush) {
        if (covered.height() <= maxBandedRows && !painter.hasClipping())
            LayerPainter::inBands(
                painter, covered, [&] { painter.fillPath(area, brush); },
                plain ? LayerPainter::plainBandRows : LayerPainter::bandRows);
        else
            painter.fillPath(area, brush);
    };
    switch (layer.type()) {
    case GradientType::axial: {
        QLinearGradient gradient(start, end);
        gradient.setStops(stops);
        fill(gradient);
        break;
    }
    case GradientType::radial: {
        const double rx = std::abs(end.x() - start.x());
        const double ry = std::abs(end.y() - start.y());
        if (rx <= 0 || ry <= 0)
            return;
        QRadialGradient gradient(QPointF(0, 0), 1);
        gradient.setStops(stops);
        QBrush brush(gradient);
        brush.setTransform(QTransform(rx, 0, 0, ry, start.x(), start.y()));
        fill(brush);
        break;
    }
    case GradientType::conic: {
        // Qt turns counter-clockwise on screen: mirror the stops to run clockwise.
        const double angle = std::atan2(-(end.y() - start.y()), end.x() - start.x()) * 180 / std::numbers::pi;
        QGradientStops mirrored;
        for (auto it = stops.crbegin(); it != stops.crend(); ++it)
            mirrored.append({1 - it->first, it->second});
        QConicalGradient gradient(start, angle);
        gradient.setStops(mirrored);
        painter.fillPath(area, gradient);
        break;
    }
    }
}

// The painter's device transform without its own transform: device pixels, not the device's
// ratio (a widget drawn through QWidget::render paints on the caller's device).
QTransform deviceBase(QPainter& painter)
{
    painter.save();
    painter.resetTransform();
    const QTransform base = painter.deviceTransform();
    painter.restore();
    return base;
}

// Whether a device base keeps rasters: an upright, unmirrored scale, the same both ways.
bool isUpright(const QTransform& base)
{
    return base.type() <= QTransform::TxScale && base.m11() > 0 && base.m11() == base.m22();
}

// A kept raster's pixels: `draw` painted once into `area` of the device, with `at` its top-left.
// Answers false, keeping nothing, for an empty area or one of more than `limit` pixels (those are
// painted directly each time).
bool keepPixels(QImage& image, QPoint& at, const QRect& area, double limit, const QTransform& toDevice,
                QPainter::RenderHints hints, double ratio, const std::function<void(QPainter&)>& draw)
{
    if (area.isEmpty() || static_cast<double>(area.width()) * area.height() > limit)
        return false;
    image = clearedGroupImage(area.size());
    QPainter content(&image);
    content.setRenderHints(hints);
    content.setTransform(toDevice * QTransform::fromTranslate(-area.x(), -area.y()));
    draw(content);
    content.end();
    image.setDevicePixelRatio(ratio);
    at = area.topLeft();
    return true;
}

// Draws a kept raster whose top-left is device pixel `at`.
void blitKept(QPainter& painter, const QTransform& base, QPoint at, const QImage& image)
{
    painter.save();
    painter.resetTransform();
    LayerPainter::blit(painter, base.inverted().map(QPointF(at)), image);
    painter.restore();
}

// The kept raster of `layer` in a bounded cache keyed by address. An entry left by a layer that
// has gone (a new one at the same address) starts afresh; a full cache first drops the entries of
// layers that have gone, then any one.
template <class Raster>
const std::weak_ptr<const StillLayer>& rasterOwner(const Raster& raster)
{
    return raster.owner;
}

template <class Raster>
const std::weak_ptr<const StillLayer>& rasterOwner(const std::unique_ptr<Raster>& raster)
{
    return raster->owner;
}

template <class Value>
struct FreshRaster {
    static Value make() { return Value{}; }
};

template <class Raster>
struct FreshRaster<std::unique_ptr<Raster>> {
    static std::unique_ptr<Raster> make() { return std::make_unique<Raster>(); }
};

template <class Layer, class Value>
Value& keptRaster(std::unordered_map<const Layer*, Value>& rasters, const Layer& layer, std::size_t limit)
{
    auto found = rasters.find(&layer);
    if (found != rasters.end() && rasterOwner(found->second).lock().get() != &layer)
        found->second = FreshRaster<Value>::make();
    if (found == rasters.end()) {
        if (rasters.size() >= limit)
            std::erase_if(rasters, [](const auto& entry) { return rasterOwner(entry.second).expired(); });
        if (rasters.size() >= limit)
            rasters.erase(rasters.begin());
        found = rasters.emplace(&layer, FreshRaster<Value>::make()).first;
    }
    return found->second;
}

// Shapes and gradients each keep at most 48 pictures of at most 512 x 512 pixels (48 MiB); larger
// ones are painted directly.
constexpr std::size_t keptRasterLimit = 48;
constexpr double keptRasterPixels = 512.0 * 512.0;

// A gradient whose look repeats from paint to paint (a plate, a shade, a gloss over a picture
// that moves) is kept as the pixels it filled; one that moves (a drifting blob) is filled each
// time.
struct GradientLook {
    QGradientStops stops;
    GradientType type = GradientType::axial;
    QPointF start;
    QPointF end;
    std::array<double, 4> bounds{};
    double radius = 0;
    QTransform toDevice;
    QPainter::RenderHints hints;
    bool operator==(const GradientLook&) const = default;
};

struct GradientRaster {
    std::weak_ptr<const StillLayer> owner;
    std::optional<GradientLook> look;
    QImage image; // null until the look repeats
    QPoint at;
};

std::unordered_map<const StillGradientLayer*, GradientRaster>& gradientRasters()
{
    thread_local std::unordered_map<const StillGradientLayer*, GradientRaster> rasters;
    return rasters;
}

void paintGradient(QPainter& painter, const StillGradientLayer& layer, const QRectF& bounds, double now)
{
    const QGradientStops stops = gradientStops(layer, now);
    if (stops.isEmpty() || bounds.isEmpty())
        return;
    const double radius = layer.presented("cornerRadius", layer.cornerRadius(), now);
    std::weak_ptr<const StillLayer> owner = layer.weak_from_this();
    const QTransform base = deviceBase(painter);
    if (owner.expired() || !isUpright(base) || layer.type() == GradientType::conic) {
        paintGradientDirectly(painter, layer, bounds, stops, radius);
        return;
    }
    GradientLook look{stops,
                      layer.type(),
                      layer.startPoint(),
                      layer.endPoint(),
                      {bounds.x(), bounds.y(), bounds.width(), bounds.height()},
                      radius,
                      painter.deviceTransform(),
                      painter.renderHints()};
    GradientRaster& raster = keptRaster(gradientRasters(), layer, keptRasterLimit);
    if (raster.look != look) {
        raster = GradientRaster{std::move(owner), std::move(look), QImage(), QPoint()};
        paintGradientDirectly(painter, layer, bounds, stops, radius);
        return;
    }
    if (raster.image.isNull()
        && !keepPixels(raster.image, raster.at,
                       raster.look->toDevice.mapRect(bounds).toAlignedRect().adjusted(-1, -1, 1, 1), keptRasterPixels,
                       raster.look->toDevice, raster.look->hints, base.m11(),
                       [&](QPainter& content) { paintGradientDirectly(content, layer, bounds, stops, radius); })) {
        paintGradientDirectly(painter, layer, bounds, stops, radius);
        return;
    }
    blitKept(painter, base, raster.at, raster.image);
}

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
    painter.strokePath(start <= 0 && end >= 1 ? outline : partialPath(outline, start, end), pen);
}

// Shapes that stay the same from one frame to the next are drawn from a raster made at the same
// device position: filling an antialiased outline costs far more than drawing its pixels (the
// raster engine hands long span lists to its thread pool). A shape is kept once it was painted
// twice alike; shapes that change every frame are painted directly.
struct ShapeLook {
    QPainterPath path;
    QColor fill;
    QColor stroke;
    FillRule rule = FillRule::winding;
    double lineWidth = 0;
    LineCap cap = LineCap::butt;
    LineJoin join = LineJoin::miter;
    double strokeStart = 0;
    double strokeEnd = 1;
    std::vector<double> dashes;
    QTransform toDevice;
    QTransform base; // the device's own scale
    QPainter::RenderHints hints;
};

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

bool sameLook(const ShapeLook& a, const ShapeLook& b)
{
    return a.fill == b.fill && a.stroke == b.stroke && a.rule == b.rule && a.lineWidth == b.lineWidth && a.cap == b.cap
           && a.join == b.join && a.strokeStart == b.strokeStart && a.strokeEnd == b.strokeEnd && a.dashes == b.dashes
           && a.toDevice == b.toDevice && a.base == b.base && a.hints == b.hints && samePath(a.path, b.path);
}

struct ShapeRaster {
    std::weak_ptr<const StillLayer> owner;
    ShapeLook look;
    QImage image; // null until the look repeats
    QPoint at;
};

std::unordered_map<const StillShapeLayer*, ShapeRaster>& shapeRasters()
{
    thread_local std::unordered_map<const StillShapeLayer*, ShapeRaster> rasters;
    return rasters;
}

void paintShape(QPainter& painter, const StillShapeLayer& shape, double now)
{
    const AnimationSet& animations = shape.animations();
    std::weak_ptr<const StillLayer> owner = shape.weak_from_this();
    const QTransform base = deviceBase(painter);
    if (owner.expired() || !isUpright(base) || animations.has("lineWidth") || animations.has("strokeStart")
        || animations.has("strokeEnd")) {
        paintShapeDirectly(painter, shape, now);
        return;
    }
    ShapeLook look{shape.path().painterPath(), shape.fillColor(),       shape.strokeColor(),       shape.fillRule(),
                   shape.lineWidth(),          shape.lineCap(),         shape.lineJoin(),          shape.strokeStart(),
                   shape.strokeEnd(),          shape.lineDashPattern(), painter.deviceTransform(), base,
                   painter.renderHints()};
    ShapeRaster& raster = keptRaster(shapeRasters(), shape, keptRasterLimit);
    if (!sameLook(raster.look, look)) {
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

void paintText(QPainter& painter, const StillTextLayer& text, const QRectF& bounds)
{
    if (text.string().empty() || !paintsColor(text.foregroundColor()))
        return;
    QFont font = text.font();
    const int dpi = painter.device() ? painter.device()->logicalDpiY() : 96;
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
        const Qt::TextElideMode mode = text.truncation() == TextTruncation::start    ? Qt::ElideLeft
                                       : text.truncation() == TextTruncation::middle ? Qt::ElideMiddle
                                                                                     : Qt::ElideRight;
        string = QFontMetricsF(font, painter.device()).elidedText(string, mode, bounds.width());
    }
    painter.drawText(bounds, flags, string);
}

QRectF gravityRect(const StillLayer& layer, const QImage& image, const QRectF& bounds)
{
    const QSizeF natural = QSizeF(image.size()) / layer.contentsScale();
    const double w = natural.width();
    const double h = natural.height();
    const double left = bounds.left();
    const double right = bounds.right() - w;
    const double midX = bounds.center().x() - w / 2;
    const double top = bounds.top();
    const double bottom = bounds.bottom() - h;
    const double midY = bounds.center().y() - h / 2;
    switch (layer.contentsGravity()) {
    case ContentsGravity::resize:
        return bounds;
    case ContentsGravity::resizeAspect:
    case ContentsGravity::resizeAspectFill: {
        if (w <= 0 || h <= 0)
            return bounds;
        const double sx = bounds.width() / w;
        const double sy = bounds.height() / h;
        const double s = layer.contentsGravity() == ContentsGravity::resizeAspect ? std::min(sx, sy) : std::max(sx, sy);
        const QSizeF size(w * s, h * s);
        return QRectF(bounds.center() - QPointF(size.width() / 2, size.height() / 2), size);
    }
    case ContentsGravity::center:
        return QRectF(midX, midY, w, h);
    case ContentsGravity::top:
        return QRectF(midX, top, w, h);
    case ContentsGravity::bottom:
        return QRectF(midX, bottom, w, h);
    case ContentsGravity::left:
        return QRectF(left, midY, w, h);
    case ContentsGravity::right:
        return QRectF(right, midY, w, h);
    case ContentsGravity::topLeft:
        return QRectF(left, top, w, h);
    case ContentsGravity::topRight:
        return QRectF(right, top, w, h);
    case ContentsGravity::bottomLeft:
        return QRectF(left, bottom, w, h);
    case ContentsGravity::bottomRight:
        return QRectF(right, bottom, w, h);
    }
    return bounds;
}

// Whether the outermost pixels of an ARGB32 image are all clear; remembered per image.
bool hasClearEdge(const QImage& image)
{
    if ((image.format() != QImage::Format_ARGB32 && image.format() != QImage::Format_ARGB32_Premultiplied)
        || image.width() < 3 || image.height() < 3)
        return false;
    thread_local std::unordered_map<qint64, bool> known;
    const auto found = known.find(image.cacheKey());
    if (found != known.end())
        return found->second;
    bool clear = true;
    const auto pixel = [&](int x, int y) { return reinterpret_cast<const QRgb*>(image.constScanLine(y))[x]; };
    for (int x = 0; x < image.width() && clear; ++x)
        clear = qAlpha(pixel(x, 0)) == 0 && qAlpha(pixel(x, image.height() - 1)) == 0;
    for (int y = 0; y < image.height() && clear; ++y)
        clear = qAlpha(pixel(0, y)) == 0 && qAlpha(pixel(image.width() - 1, y)) == 0;
    if (known.size() >= 256)
        known.clear();
    known.emplace(image.cacheKey(), clear);
    return clear;
}

// Soft light of an opaque picture over opaque pixels, as Qt's raster engine blends it: Qt works
// out each channel with divisions and a square root, which made the grain over the artwork the
// dearest layer of a tick. The table holds what Qt's own blend gives for every pair of channels,
// dest x 256 + source; a partial opacity mixes with the destination as Qt's does.
const std::array<std::uint8_t, 65536>& softLightTable()
{
    static const std::array<std::uint8_t, 65536> table = [] {
        std::array<std::uint8_t, 65536> values{};
        QImage dest(256, 256, QImage::Format_ARGB32_Premultiplied);
        QImage source(256, 256, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < 256; ++y) {
            auto* d = reinterpret_cast<QRgb*>(dest.scanLine(y));
            auto* s = reinterpret_cast<QRgb*>(source.scanLine(y));
            for (int x = 0; x < 256; ++x) {
                d[x] = qRgb(x, x, x);
                s[x] = qRgb(y, y, y);
            }
        }
        {
            QPainter painter(&dest);
            painter.setCompositionMode(QPainter::CompositionMode_SoftLight);
            painter.drawImage(0, 0, source);
        }
        for (int y = 0; y < 256; ++y) {
            const auto* d = reinterpret_cast<const QRgb*>(dest.constScanLine(y));
            for (int x = 0; x < 256; ++x)
                values[static_cast<std::size_t>(x * 256 + y)] = static_cast<std::uint8_t>(qRed(d[x]));
        }
        return values;
    }();
    return table;
}

// The soft-light table mixed with the destination at `alpha` (0...255) as Qt mixes a partial
// opacity, per channel; kept for the last opacity asked for.
const std::array<std::uint8_t, 65536>& softLightMix(int alpha)
{
    thread_local std::array<std::uint8_t, 65536> mixed{};
    thread_local int mixedAlpha = -1;
    if (alpha != mixedAlpha) {
        const std::array<std::uint8_t, 65536>& full = softLightTable();
        const auto a = static_cast<std::uint32_t>(alpha);
        for (std::uint32_t d = 0; d < 256; ++d) {
            for (std::uint32_t s = 0; s < 256; ++s) {
                const std::uint32_t t = full[d * 256 + s] * a + d * (255 - a);
                mixed[d * 256 + s] = static_cast<std::uint8_t>((t + ((t >> 8) & 0xff) + 0x80) >> 8);
            }
        }
        mixedAlpha = alpha;
    }
    return mixed;
}

// `image` scaled onto `size` device pixels as the painter would sample it, kept while the same
// picture is drawn at the same size (the grain, on every tick).
const QImage& sampledPicture(const QImage& image, const QRectF& target, const QTransform& toDevice, QPoint at,
                             QSize size, bool smooth)
{
    struct Sampled {
        qint64 key = 0;
        QSize size;
        QTransform toDevice;
        bool smooth = false;
        QImage pixels;
    };
    thread_local std::array<Sampled, 4> kept;
    thread_local std::size_t next = 0;
    const QTransform toPixels = toDevice * QTransform::fromTranslate(-at.x(), -at.y());
    for (const Sampled& entry : kept) {
        if (entry.key == image.cacheKey() && entry.size == size && entry.smooth == smooth && entry.toDevice == toPixels)
            return entry.pixels;
    }
    Sampled& entry = kept[next];
    next = (next + 1) % kept.size();
    entry = Sampled{image.cacheKey(), size, toPixels, smooth, QImage(size, QImage::Format_ARGB32_Premultiplied)};
    entry.pixels.fill(Qt::transparent);
    QPainter painter(&entry.pixels);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    painter.setTransform(toPixels);
    painter.drawImage(target, image);
    return entry.pixels;
}

// Blends an opaque picture in soft light straight into an image device: answers false, drawing
// nothing, unless the painter draws upright on an ARGB32 premultiplied image without a clip and
// every pixel it covers is opaque.
bool paintSoftLight(QPainter& painter, const QImage& image, const QRectF& target, bool smooth)
{
    if (painter.compositionMode() != QPainter::CompositionMode_SoftLight || image.hasAlphaChannel()
        || painter.hasClipping() || painter.device()->devType() != QInternal::Image)
        return false;
    auto* device = static_cast<QImage*>(painter.device());
    const QTransform toDevice = painter.deviceTransform();
    if (device->format() != QImage::Format_ARGB32_Premultiplied || toDevice.type() > QTransform::TxScale)
        return false;
    const QRectF mapped = toDevice.mapRect(target);
    const QRect area = mapped.toRect();
    constexpr double aligned = 1e-6;
    if (std::abs(mapped.left() - area.left()) > aligned || std::abs(mapped.top() - area.top()) > aligned
        || std::abs(mapped.width() - area.width()) > aligned || std::abs(mapped.height() - area.height()) > aligned
        || area.isEmpty())
        return false;
    const QRect drawn = area & device->rect();
    if (drawn.isEmpty())
        return true;
    const int left = drawn.left();
    const int right = drawn.right() + 1;
    for (int y = drawn.top(); y <= drawn.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(device->constScanLine(y));
        QRgb all = 0xffffffff;
        for (int x = left; x < right; ++x)
            all &= line[x];
        if (qAlpha(all) != 255)
            return false;
    }
    // Qt's opacity in 256ths, applied to full coverage.
    const int alpha = (255 * static_cast<int>(std::lround(painter.opacity() * 256))) >> 8;
    if (alpha <= 0)
        return true;
    const QImage& source = sampledPicture(image, target, toDevice, area.topLeft(), area.size(), smooth);
    const std::uint8_t* table = softLightMix(std::min(alpha, 255)).data();
    for (int y = drawn.top(); y <= drawn.bottom(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(device->scanLine(y));
        const auto* from = reinterpret_cast<const QRgb*>(source.constScanLine(y - area.top())) - area.left();
        for (int x = left; x < right; ++x) {
            const QRgb d = line[x];
            const QRgb s = from[x];
            line[x] = 0xff000000u | (std::uint32_t{table[(d >> 8 & 0xff00) | (s >> 16 & 0xff)]} << 16)
                      | (std::uint32_t{table[(d & 0xff00) | (s >> 8 & 0xff)]} << 8)
                      | std::uint32_t{table[(d << 8 & 0xff00) | (s & 0xff)]};
        }
    }
    return true;
}

void paintImage(QPainter& painter, const StillLayer& layer, const QImage& image, const QRectF& bounds, double alpha)
{
    if (image.isNull() || alpha <= 0)
        return;
    const QRectF target = gravityRect(layer, image, bounds);
    const double deviceScale = std::sqrt(std::abs(painter.transform().determinant()));
    const bool magnifying = target.width() * deviceScale > image.width();
    const ContentsFilter filter = magnifying ? layer.magnificationFilter() : layer.minificationFilter();
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, filter == ContentsFilter::linear);
    painter.setOpacity(painter.opacity() * alpha);
    if (paintSoftLight(painter, image, target, filter == ContentsFilter::linear)) {
        painter.restore();
        return;
    }
    // The device transform, not the device's ratio: a widget drawn through QWidget::render paints
    // on the caller's device.
    const QTransform toDevice = painter.deviceTransform();
    const QRect covered = toDevice.mapRect(target).toAlignedRect().adjusted(-1, -1, 1, 1);
    if (toDevice.type() <= QTransform::TxScale && covered.height() > 96 && covered.height() <= maxBandedRows
        && !painter.hasClipping()) {
        // An upright picture (a scene frame, the grain) is a span on every row (three with smoothed
        // edges), handed to the pool past 96 rows.
        LayerPainter::inBands(
            painter, covered, [&] { painter.drawImage(target, image); }, LayerPainter::plainBandRows);
    } else if (toDevice.type() >= QTransform::TxRotate && covered.height() <= 128) {
        // A turned picture with a clear edge shows no outline to smooth; other small ones are
        // drawn in bands. Large ones are worth the pool.
        if (hasClearEdge(image)) {
            painter.setRenderHint(QPainter::Antialiasing, false);
            painter.drawImage(target, image);
        } else {
            LayerPainter::inBands(painter, covered, [&] { painter.drawImage(target, image); });
        }
    } else {
        painter.drawImage(target, image);
    }
    painter.restore();
}

void paintContents(QPainter& painter, const StillLayer& layer, const QRectF& bounds, double now)
{
    const FadeTransition* fade = nullptr;
    const PushTransition* push = nullptr;
    double progress = 1;
    layer.animations().forEachRunning(now, [&](std::string_view, const Animation& animation, double elapsed) {
        if (const auto* transition = dynamic_cast<const FadeTransition*>(&animation)) {
            fade = transition;
            push = nullptr;
            progress = transition->progress(elapsed);
        } else if (const auto* pushing = dynamic_cast<const PushTransition*>(&animation)) {
            push = pushing;
            fade = nullptr;
            progress = pushing->progress(elapsed);
        }
    });
    if (push) {
        const double h = bounds.height();
        paintImage(painter, layer, push->fromContents, bounds.translated(0, progress * h), 1);
        paintImage(painter, layer, layer.contents(), bounds.translated(0, (progress - 1) * h), 1);
        return;
    }
    if (fade)
        paintImage(painter, layer, fade->fromContents, bounds, 1 - progress);
    paintImage(painter, layer, layer.contents(), bounds, fade ? progress : 1);
}

double presentedRadius(const StillLayer& layer, double now)
{
    return layer.presented("cornerRadius", layer.cornerRadius(), now);
}

// A layer whose sublayers are cut by its rounded outline.
bool clipsRounded(const StillLayer& layer, double now)
{
    return layer.masksToBounds() && presentedRadius(layer, now) > 0;
}

void paintBorder(QPainter& painter, const StillLayer& layer, const QRectF& bounds, double now)
{
    const double border = layer.presented("borderWidth", layer.borderWidth(), now);
    if (border <= 0 || !paintsColor(layer.borderColor()))
        return;
    const QRectF inset = bounds.adjusted(border / 2, border / 2, -border / 2, -border / 2);
    QPen pen(layer.borderColor(), border);
    pen.setJoinStyle(Qt::MiterJoin);
    const QPainterPath outline = roundedBounds(inset, std::max(0.0, presentedRadius(layer, now) - border / 2));
    // A rim round a tall picture is a few spans on every row: enough to be handed to the pool.
    const QRect covered = painter.deviceTransform().mapRect(bounds).toAlignedRect().adjusted(-1, -1, 1, 1);
    if (!painter.hasClipping() && covered.height() <= maxBandedRows)
        LayerPainter::inBands(painter, covered, [&] { painter.strokePath(outline, pen); });
    else
        painter.strokePath(outline, pen);
}

enum class BodyClip { outline, cutLater };

// Background, contents, sublayers and (unless the caller cuts the body by a mask afterwards)
// border, in the layer's bounds space.
void paintLayerBody(QPainter& painter, const StillLayer& layer, const QRectF& bounds, double now, RoundedClip clips,
                    BodyClip clip = BodyClip::outline)
{
    const double radius = presentedRadius(layer, now);
    if (paintsColor(layer.backgroundColor()))
        painter.fillPath(roundedBounds(bounds, radius), layer.backgroundColor());
    painter.save();
    if (layer.masksToBounds() && clip == BodyClip::outline)
        painter.setClipPath(roundedBounds(bounds, radius), Qt::IntersectClip);
    if (const auto* gradient = dynamic_cast<const StillGradientLayer*>(&layer))
        paintGradient(painter, *gradient, bounds, now);
    else if (const auto* shape = dynamic_cast<const StillShapeLayer*>(&layer))
        paintShape(painter, *shape, now);
    else if (const auto* text = dynamic_cast<const StillTextLayer*>(&layer))
        paintText(painter, *text, bounds);
    paintContents(painter, layer, bounds, now);
    if (!layer.sublayers().empty()) {
        painter.save();
        painter.setTransform(layer.presented("sublayerTransform", layer.sublayerTransform(), now), true);
        for (const auto& child : layer.sublayers())
            paintStillLayer(painter, *child, now, clips);
        painter.restore();
    }
    painter.restore();
    if (clip == BodyClip::outline)
        paintBorder(painter, layer, bounds, now);
}

bool runsTransition(const StillLayer& layer, double now)
{
    bool runs = false;
    layer.animations().forEachRunning(now, [&](std::string_view, const Animation& animation, double) {
        runs =
            runs || dynamic_cast<const FadeTransition*>(&animation) || dynamic_cast<const PushTransition*>(&animation);
    });
    return runs;
}

// A layer that makes one drawing of its own, a gradient or its contents, and has no sublayers: a
// group of it would hold exactly that drawing's pixels.
bool drawsOnce(const StillLayer& layer, double now)
{
    if (!layer.sublayers().empty() || paintsColor(layer.backgroundColor())
        || (layer.presented("borderWidth", layer.borderWidth(), now) > 0 && paintsColor(layer.borderColor()))
        || dynamic_cast<const StillShapeLayer*>(&layer) || dynamic_cast<const StillTextLayer*>(&layer)
        || runsTransition(layer, now))
        return false;
    return !dynamic_cast<const StillGradientLayer*>(&layer) || layer.contents().isNull();
}

// Such a layer composites its drawing with its filter (and opacity) directly, without a group.
bool compositesDirectly(const StillLayer& layer, double now, RoundedClip clips)
{
    return layer.compositingFilter() != CompositingFilter::normal && !layer.mask() && !castsShadow(layer, now)
           && !(clips == RoundedClip::keptMask && clipsRounded(layer, now)) && drawsOnce(layer, now);
}

bool needsGroup(const StillLayer& layer, double opacity, double now, RoundedClip clips)
{
    return layer.mask() || layer.compositingFilter() != CompositingFilter::normal || castsShadow(layer, now)
           || (opacity < 1 && !layer.sublayers().empty())
           || (clips == RoundedClip::keptMask && clipsRounded(layer, now));
}

// The drawing surface in device pixels.
QRect deviceArea(const QPainter& painter)
{
    const QPaintDevice* device = painter.device();
    const double ratio = device->devicePixelRatio();
    // Images count their pixels; widgets and pixmaps their device-independent size.
    if (device->devType() == QInternal::Image)
        return QRect(0, 0, device->width(), device->height());
    return QRect(0, 0, static_cast<int>(std::ceil(device->width() * ratio)),
                 static_cast<int>(std::ceil(device->height() * ratio)));
}

QPainter::CompositionMode compositionMode(CompositingFilter filter)
{
    switch (filter) {
    case CompositingFilter::screen:
        return QPainter::CompositionMode_Screen;
    case CompositingFilter::softLight:
        return QPainter::CompositionMode_SoftLight;
    case CompositingFilter::normal:
        break;
    }
    return QPainter::CompositionMode_SourceOver;
}

QImage clearedGroupImage(QSize size)
{
    QImage image(size, layerGroupFormat);
    image.fill(Qt::transparent);
    return image;
}

// The smallest rectangle holding every pixel of a 32-bit image that is not fully transparent.
QRect opaqueBounds(const QImage& image)
{
    const int width = image.width();
    const int height = image.height();
    int top = -1;
    int bottom = -1;
    int left = width;
    int right = -1;
    for (int y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        int first = 0;
        while (first < width && qAlpha(line[first]) == 0)
            ++first;
        if (first == width)
            continue;
        int last = width - 1;
        while (qAlpha(line[last]) == 0)
            --last;
        if (top < 0)
            top = y;
        bottom = y;
        left = std::min(left, first);
        right = std::max(right, last);
    }
    return top < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// A layer's blurred shadow, kept until what it is made of changes: the shadow path and where
// it falls in the group, or the pixels of what the layer drew; the blur and the colour. Most
// shadows (glows, knobs, plates) stay the same while the picture beside them moves, and the blur
// is the dearest step of a group.
struct ShadowRaster {
    std::weak_ptr<const StillLayer> owner;
    std::optional<QPainterPath> path; // the shadow path, else `object` holds the drawn pixels
    QTransform toImage;
    QImage object; // what cast the shadow (its opaque part), when there is no path
    QPoint drawnAt;
    QSize groupSize;
    double blur = 0;
    QColor color;
    QImage shadow; // groupSize + 2 x spread
};

// At most 48 shadows of at most 1024 x 1024 pixels; larger ones are blurred on every paint.
constexpr std::size_t shadowRasterLimit = 48;
constexpr double shadowRasterPixels = 1024.0 * 1024.0;

std::unordered_map<const StillLayer*, std::unique_ptr<ShadowRaster>>& shadowRasters()
{
    thread_local std::unordered_map<const StillLayer*, std::unique_ptr<ShadowRaster>> rasters;
    return rasters;
}

thread_local std::uint64_t shadowBlurCount = 0;
thread_local std::uint64_t groupCount = 0;

bool samePixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.format() != b.format())
        return false;
    const auto rowBytes = static_cast<std::size_t>(a.width()) * 4;
    for (int y = 0; y < a.height(); ++y) {
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), rowBytes) != 0)
            return false;
    }
    return true;
}

// The slot for `layer`'s shadow, emptied when it belonged to a layer that is gone; nullptr when
// the layer is not owned by a shared pointer.
ShadowRaster* shadowRasterFor(const StillLayer& layer)
{
    std::weak_ptr<const StillLayer> owner = layer.weak_from_this();
    if (owner.expired())
        return nullptr;
    std::unique_ptr<ShadowRaster>& raster = keptRaster(shadowRasters(), layer, shadowRasterLimit);
    raster->owner = std::move(owner);
    return raster.get();
}

// A cleared image of `size` for a shadow that will cover `cast`: the kept shadow's pixels when
// nothing else holds them (a scene's shadow changes on every tick), cleared outside `cast` only.
QImage reusedShadowImage(ShadowRaster* kept, QSize size, const QRect& cast)
{
    if (!kept || kept->shadow.size() != size || kept->shadow.format() != layerGroupFormat || !kept->shadow.isDetached())
        return clearedGroupImage(size);
    QImage image = std::move(kept->shadow);
    const QRect covered = cast & image.rect();
    if (covered.isEmpty()) {
        LayerPainter::fillPixels(image, image.rect(), 0);
        return image;
    }
    // The rows above and below the cast, then what lies left and right of it.
    LayerPainter::fillPixels(image, QRect(0, 0, image.width(), covered.top()), 0);
    LayerPainter::fillPixels(image, QRect(0, covered.bottom() + 1, image.width(), image.height()), 0);
    LayerPainter::fillPixels(image, QRect(0, covered.top(), covered.left(), covered.height()), 0);
    LayerPainter::fillPixels(image, QRect(covered.right() + 1, covered.top(), image.width(), covered.height()), 0);
    return image;
}

// `image` as a copy of `pixels`, into its own buffer when that is of the same size and not shared.
void copyPixels(QImage& image, const QImage& pixels)
{
    if (image.size() != pixels.size() || image.format() != pixels.format() || !image.isDetached()) {
        image = pixels.copy();
        return;
    }
    const auto rowBytes = static_cast<std::size_t>(pixels.width()) * 4;
    for (int y = 0; y < pixels.height(); ++y)
        std::memcpy(image.scanLine(y), pixels.constScanLine(y), rowBytes);
}

// A blurred shadow and where its top-left falls in the pixels of what cast it.
struct CastShadow {
    QImage image;
    QPointF at;
};

// The shadow under `content` (or under the shadow path), whose pixels `toImage` maps the layer's
// space to.
CastShadow castShadow(const StillLayer& layer, const QImage& content, const QTransform& toImage, double now)
{
    const double deviceScale = std::sqrt(std::abs(toImage.determinant()));
    const double blur = layer.presented("shadowRadius", layer.shadowRadius(), now) * deviceScale;
    const int spread = ShadowBlur::spread(blur);
    QColor color = layer.shadowColor();
    color.setAlphaF(static_cast<float>(color.alphaF() * layer.presented("shadowOpacity", layer.shadowOpacity(), now)));
    const QSize shadowSize = content.size() + QSize(2 * spread, 2 * spread);
    ShadowRaster* kept = static_cast<double>(shadowSize.width()) * shadowSize.height() <= shadowRasterPixels
                             ? shadowRasterFor(layer)
                             : nullptr;
    const bool sameLook = kept && !kept->shadow.isNull() && kept->groupSize == content.size() && kept->blur == blur
                          && kept->color == color;

    QImage shadow;
    if (layer.shadowPath()) {
        const QPainterPath path = layer.shadowPath()->painterPath();
        if (sameLook && kept->path && kept->toImage == toImage && samePath(*kept->path, path)) {
            shadow = kept->shadow;
        } else {
            QImage object = clearedGroupImage(content.size());
            {
                QPainter painter(&object);
                painter.setRenderHint(QPainter::Antialiasing);
                painter.setTransform(toImage);
                painter.fillPath(path, Qt::black);
            }
            shadow = clearedGroupImage(shadowSize);
            // Groups leave room for the shadow round what they draw: blur only the drawn part.
            const QRect drawn = opaqueBounds(object);
            if (!drawn.isEmpty()) {
                const QImage part(object.constScanLine(drawn.top()) + 4 * drawn.left(), drawn.width(), drawn.height(),
                                  object.bytesPerLine(), object.format());
                ShadowBlur::cast(part, blur, color, shadow, drawn.topLeft());
                ++shadowBlurCount;
            }
            if (kept) {
                kept->path = path;
                kept->toImage = toImage;
                kept->object = QImage();
                kept->drawnAt = QPoint();
            }
        }
    } else {
        const QRect drawn = opaqueBounds(content);
        const QImage part = drawn.isEmpty()
                                ? QImage()
                                : QImage(content.constScanLine(drawn.top()) + 4 * drawn.left(), drawn.width(),
                                         drawn.height(), content.bytesPerLine(), content.format());
        if (sameLook && !kept->path && kept->drawnAt == drawn.topLeft() && samePixels(kept->object, part)) {
            shadow = kept->shadow;
        } else {
            const QRect cast(drawn.topLeft(), drawn.size() + QSize(2 * spread, 2 * spread));
            shadow = reusedShadowImage(kept, shadowSize, drawn.isEmpty() ? QRect() : cast);
            if (!drawn.isEmpty()) {
                ShadowBlur::cast(part, blur, color, shadow, drawn.topLeft());
                ++shadowBlurCount;
            }
            if (kept) {
                kept->path.reset();
                kept->toImage = QTransform();
                copyPixels(kept->object, part);
                kept->drawnAt = drawn.topLeft();
            }
        }
    }
    if (kept && kept->shadow.cacheKey() != shadow.cacheKey()) {
        kept->groupSize = content.size();
        kept->blur = blur;
        kept->color = color;
        kept->shadow = shadow;
    }
    const QSizeF offset = layer.shadowOffset();
    const QPointF shift = toImage.map(QPointF(offset.width(), offset.height())) - toImage.map(QPointF(0, 0));
    return {shadow, QPointF(shift.x() - spread, shift.y() - spread)};
}

// The shadow under `content` and the content above it.
QImage withShadow(const StillLayer& layer, const QImage& content, const QTransform& toImage, double now)
{
    const CastShadow shadow = castShadow(layer, content, toImage, now);
    QImage group = clearedGroupImage(content.size());
    QPainter painter(&group);
    LayerPainter::blit(painter, shadow.at, shadow.image);
    LayerPainter::blit(painter, QPointF(0, 0), content);
    return group;
}

// Draws the shadow of a layer that draws only its contents, pixel for pixel, straight under it,
// blurred from the contents themselves: a group would hold the same shadow and the same pixels,
// and make two more images each time the contents change (a scene's picture, on every tick).
// Answers false, drawing nothing, for any other layer.
bool paintShadowDirectly(QPainter& painter, const StillLayer& layer, const QRectF& bounds, double opacity, double now)
{
    const QImage& contents = layer.contents();
    if (opacity < 1 || layer.mask() || layer.compositingFilter() != CompositingFilter::normal || layer.shadowPath()
        || contents.isNull() || dynamic_cast<const StillGradientLayer*>(&layer) || !drawsOnce(layer, now)
        || (contents.format() != QImage::Format_ARGB32_Premultiplied
            && contents.format() != QImage::Format_RGBA8888_Premultiplied))
        return false;
    const double ratio = painter.device()->devicePixelRatio();
    const QTransform toDevice = painter.transform() * QTransform::fromScale(ratio, ratio);
    if (toDevice.type() > QTransform::TxScale)
        return false;
    const QRectF target = toDevice.mapRect(gravityRect(layer, contents, bounds));
    const QPoint at(static_cast<int>(std::lround(target.x())), static_cast<int>(std::lround(target.y())));
    constexpr double aligned = 1e-6;
    if (std::abs(target.x() - at.x()) > aligned || std::abs(target.y() - at.y()) > aligned
        || std::abs(target.width() - contents.width()) > aligned
        || std::abs(target.height() - contents.height()) > aligned)
        return false;
    const CastShadow shadow = castShadow(layer, contents, toDevice * QTransform::fromTranslate(-at.x(), -at.y()), now);
    QImage image = shadow.image;
    image.setDevicePixelRatio(ratio);
    painter.save();
    painter.resetTransform();
    LayerPainter::blit(painter, (QPointF(at) + shadow.at) / ratio, image);
    painter.restore();
    paintLayerBody(painter, layer, bounds, now, RoundedClip::path);
    return true;
}

// A rounded clip as an alpha image of the group's size, kept while the outline falls on the same
// pixels.
struct OutlineMask {
    std::weak_ptr<const StillLayer> owner;
    QPainterPath outline;
    QTransform toImage;
    QPainter::RenderHints hints;
    QImage mask;
};

constexpr std::size_t outlineMaskLimit = 16;
constexpr double outlineMaskPixels = 1024.0 * 1024.0;

const QImage& outlineMask(const StillLayer& layer, const QPainterPath& outline, const QTransform& toImage, QSize size,
                          QPainter::RenderHints hints)
{
    thread_local std::unordered_map<const StillLayer*, OutlineMask> masks;
    thread_local OutlineMask unkept;
    std::weak_ptr<const StillLayer> owner = layer.weak_from_this();
    OutlineMask* slot = &unkept;
    if (!owner.expired() && static_cast<double>(size.width()) * size.height() <= outlineMaskPixels) {
        if (!masks.contains(&layer) && masks.size() >= outlineMaskLimit)
            std::erase_if(masks, [](const auto& entry) { return entry.second.owner.expired(); });
        if (!masks.contains(&layer) && masks.size() >= outlineMaskLimit)
            masks.erase(masks.begin());
        slot = &masks[&layer];
    }
    const bool same = slot->owner.lock().get() == &layer && slot->mask.size() == size && slot->toImage == toImage
                      && slot->hints == hints && samePath(slot->outline, outline);
    if (!same) {
        slot->owner = std::move(owner);
        slot->outline = outline;
        slot->toImage = toImage;
        slot->hints = hints;
        slot->mask = clearedGroupImage(size);
        QPainter painter(&slot->mask);
        painter.setRenderHints(hints);
        painter.setTransform(toImage);
        painter.fillPath(outline, Qt::black);
    }
    return slot->mask;
}

void paintLayerGroup(QPainter& painter, const StillLayer& layer, const QRectF& bounds, double opacity, double now,
                     RoundedClip clips)
{
    const double ratio = painter.device()->devicePixelRatio();
    const QTransform toDevice = painter.transform() * QTransform::fromScale(ratio, ratio);
    const QRect area = toDevice.mapRect(layerExtent(layer, bounds, now)).toAlignedRect() & deviceArea(painter);
    if (area.isEmpty())
        return;
    const QTransform toImage = toDevice * QTransform::fromTranslate(-area.x(), -area.y());
    QImage group = clearedGroupImage(area.size());
    ++groupCount;
    // The group's own edges stand in for the bounds; the mask then cuts the corners.
    const bool cutsOutline = clips == RoundedClip::keptMask && clipsRounded(layer, now);
    {
        QPainter content(&group);
        content.setRenderHints(painter.renderHints());
        content.setTransform(toImage);
        paintLayerBody(content, layer, bounds, now, clips, cutsOutline ? BodyClip::cutLater : BodyClip::outline);
        if (cutsOutline) {
            const QImage& mask = outlineMask(layer, roundedBounds(bounds, presentedRadius(layer, now)), toImage,
                                             area.size(), painter.renderHints());
            content.save();
            content.resetTransform();
            content.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            LayerPainter::blit(content, QPointF(0, 0), mask);
            content.restore();
            paintBorder(content, layer, bounds, now);
        }
    }
    if (castsShadow(layer, now))
        group = withShadow(layer, group, toImage, now);
    if (layer.mask()) {
        QImage mask = clearedGroupImage(area.size());
        {
            QPainter maskPainter(&mask);
            maskPainter.setRenderHints(painter.renderHints());
            maskPainter.setTransform(toImage);
            paintStillLayer(maskPainter, *layer.mask(), now, clips);
        }
        QPainter cut(&group);
        cut.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        LayerPainter::blit(cut, QPointF(0, 0), mask);
    }
    group.setDevicePixelRatio(ratio);
    painter.save();
    painter.resetTransform();
    painter.setOpacity(painter.opacity() * opacity);
    painter.setCompositionMode(compositionMode(layer.compositingFilter()));
    LayerPainter::blit(painter, QPointF(area.topLeft()) / ratio, group);
    painter.restore();
}

void paintStillLayer(QPainter& painter, const StillLayer& layer, double now, RoundedClip clips)
{
    if (layer.isHidden())
        return;
    const double opacity = presentedOpacity(layer, now);
    if (opacity <= 0)
        return;
    const QRectF bounds = presentedBounds(layer, now);
    painter.save();
    painter.setTransform(layerToSuperlayer(layer, bounds, now), true);
    const bool group = needsGroup(layer, opacity, now, clips);
    if (group && !compositesDirectly(layer, now, clips)) {
        if (!(castsShadow(layer, now) && paintShadowDirectly(painter, layer, bounds, opacity, now)))
            paintLayerGroup(painter, layer, bounds, opacity, now, clips);
    } else {
        painter.setOpacity(painter.opacity() * opacity);
        if (group)
            painter.setCompositionMode(compositionMode(layer.compositingFilter()));
        paintLayerBody(painter, layer, bounds, now, clips);
    }
    painter.restore();
}

// Each channel of a premultiplied pixel times a / 255, rounded as Qt's raster engine rounds it
// (its BYTE_MUL), so that blends done here give the engine's own pixels.
std::uint32_t byteMul(std::uint32_t pixel, std::uint32_t a)
{
    std::uint64_t t = ((std::uint64_t{pixel} | (std::uint64_t{pixel} << 24)) & 0x00ff00ff00ff00ffULL) * a;
    t = (t + ((t >> 8) & 0x00ff00ff00ff00ffULL) + 0x0080008000800080ULL) >> 8;
    t &= 0x00ff00ff00ff00ffULL;
    return static_cast<std::uint32_t>(t) | static_cast<std::uint32_t>(t >> 24);
}

// `top` laid over `bottom` in source-over, as the engine blends two premultiplied pixels.
std::uint32_t sourceOver(std::uint32_t top, std::uint32_t bottom)
{
    if (top >= 0xff000000u)
        return top;
    return top == 0 ? bottom : top + byteMul(bottom, 255 - (top >> 24));
}

// The runs of pixels of each row of an image that a test picks, as [x0, x1) spans.
struct PixelRuns {
    qint64 key = 0;
    std::vector<int> rowStart; // row y's runs are spans[rowStart[y]] up to spans[rowStart[y + 1]]
    std::vector<std::pair<int, int>> spans;
    QRect bounds; // of every run
};

template <class Test>
PixelRuns findRuns(const QImage& image, Test picks)
{
    PixelRuns runs{image.cacheKey(), {0}, {}, QRect()};
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width();) {
            if (!picks(line[x])) {
                ++x;
                continue;
            }
            const int from = x;
            while (x < image.width() && picks(line[x]))
                ++x;
            runs.spans.emplace_back(from, x);
            runs.bounds |= QRect(from, y, x - from, 1);
        }
        runs.rowStart.push_back(static_cast<int>(runs.spans.size()));
    }
    return runs;
}

// The runs of a kept image (a mask, a rim), found again only when the image changes.
template <class Test>
const PixelRuns& keptRuns(std::array<PixelRuns, 4>& known, std::size_t& next, const QImage& image, Test picks)
{
    for (const PixelRuns& runs : known) {
        if (runs.key == image.cacheKey() && !runs.rowStart.empty())
            return runs;
    }
    PixelRuns& slot = known[next];
    next = (next + 1) % known.size();
    slot = findRuns(image, picks);
    return slot;
}

// The pixels of a kept image laid over others (a rim): premultiplied, so a clear pixel is 0.
const PixelRuns& keptShownRuns(const QImage& image)
{
    thread_local std::array<PixelRuns, 4> known;
    thread_local std::size_t next = 0;
    return keptRuns(known, next, image, [](QRgb pixel) { return pixel != 0; });
}

// Cuts the group pixels of `area` in `image` by `mask` (the engine's destination-in), lays them
// over the same pixels of `under` and lays `over` (whose shown pixels are `laid`) on them (its
// source-over twice), in one pass that reads the mask, `under` and `over` only where they change
// something: where the outline cuts, where the group is not opaque, and where `over` has pixels.
void cutBetween(QImage& image, const QRect& area, const QImage& mask, const QImage& under, const QImage* over,
                const PixelRuns* laid)
{
    thread_local std::array<PixelRuns, 4> cuts;
    thread_local std::size_t nextCut = 0;
    const PixelRuns& cut = keptRuns(cuts, nextCut, mask, [](QRgb pixel) { return qAlpha(pixel) != 255; });
    for (int y = 0; y < area.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(area.top() + y)) + area.left();
        const auto* coverage = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
        for (int i = cut.rowStart[static_cast<std::size_t>(y)]; i < cut.rowStart[static_cast<std::size_t>(y) + 1];
             ++i) {
            const auto [from, to] = cut.spans[static_cast<std::size_t>(i)];
            for (int x = from; x < to; ++x)
                line[x] = byteMul(line[x], qAlpha(coverage[x]));
        }
        const auto* below = reinterpret_cast<const QRgb*>(under.constScanLine(area.top() + y)) + area.left();
        for (int x = 0; x < area.width(); ++x) {
            if (line[x] < 0xff000000u)
                line[x] = sourceOver(line[x], below[x]);
        }
        if (!laid)
            continue;
        auto* whole = reinterpret_cast<QRgb*>(image.scanLine(area.top() + y));
        const auto* above = reinterpret_cast<const QRgb*>(over->constScanLine(area.top() + y));
        const auto row = static_cast<std::size_t>(area.top() + y);
        for (int i = laid->rowStart[row]; i < laid->rowStart[row + 1]; ++i) {
            const auto [from, to] = laid->spans[static_cast<std::size_t>(i)];
            for (int x = from; x < to; ++x)
                whole[x] = sourceOver(above[x], whole[x]);
        }
    }
}

// `under`'s pixels outside `area`, copied into `image`.
void copyOutside(QImage& image, const QImage& under, const QRect& area)
{
    const auto rowBytes = static_cast<std::size_t>(under.width()) * 4;
    for (int y = 0; y < under.height(); ++y) {
        if (y < area.top() || y > area.bottom()) {
            std::memcpy(image.scanLine(y), under.constScanLine(y), rowBytes);
            continue;
        }
        auto* to = reinterpret_cast<QRgb*>(image.scanLine(y));
        const auto* from = reinterpret_cast<const QRgb*>(under.constScanLine(y));
        std::copy(from, from + area.left(), to);
        std::copy(from + area.right() + 1, from + under.width(), to + area.right() + 1);
    }
}

// A layer's rounded outline, made again only when its bounds or radius change.
const QPainterPath& keptRoundedBounds(const QRectF& bounds, double radius)
{
    thread_local std::optional<std::pair<QRectF, double>> key;
    thread_local QPainterPath outline;
    if (!key || key->first != bounds || key->second != radius) {
        outline = roundedBounds(bounds, radius);
        key = {bounds, radius};
    }
    return outline;
}

} // namespace

bool LayerPainter::paintRoundedBetween(QPainter& painter, const StillLayer& layer, double now, const QImage& under,
                                       const QImage& over, QRect* underOutside)
{
    if (painter.device()->devType() != QInternal::Image || painter.hasClipping() || painter.opacity() != 1
        || painter.compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    auto* device = static_cast<QImage*>(painter.device());
    if (device->format() != layerGroupFormat || under.format() != layerGroupFormat || device->size() != under.size()
        || (!over.isNull() && (over.format() != layerGroupFormat || over.size() != under.size())) || layer.isHidden()
        || presentedOpacity(layer, now) < 1 || !clipsRounded(layer, now) || layer.mask()
        || layer.compositingFilter() != CompositingFilter::normal
        || (layer.presented("borderWidth", layer.borderWidth(), now) > 0 && paintsColor(layer.borderColor())))
        return false;
    const QRectF bounds = presentedBounds(layer, now);
    const QTransform toSuperlayer = layerToSuperlayer(layer, bounds, now);
    // What paintLayerGroup would make its group of, painted where the group would be laid.
    const double ratio = device->devicePixelRatio();
    const QTransform toDevice = toSuperlayer * painter.transform() * QTransform::fromScale(ratio, ratio);
    const QRect area = toDevice.mapRect(layerExtent(layer, bounds, now)).toAlignedRect() & deviceArea(painter);
    // `over` is laid on in the same pass where it lies within the group, else blended afterwards.
    const PixelRuns* laid = over.isNull() ? nullptr : &keptShownRuns(over);
    const bool overInside = !laid || area.contains(laid->bounds);
    if (!underOutside || *underOutside != area)
        copyOutside(*device, under, area);
    if (underOutside)
        *underOutside = area;
    if (!area.isEmpty()) {
        const QTransform toImage = toDevice * QTransform::fromTranslate(-area.x(), -area.y());
        QImage group(device->bits() + area.top() * device->bytesPerLine() + 4 * area.left(), area.width(),
                     area.height(), device->bytesPerLine(), layerGroupFormat);
        fillPixels(group, group.rect(), 0);
        const QPainter::RenderHints hints =
            painter.renderHints() | QPainter::Antialiasing | QPainter::SmoothPixmapTransform;
        {
            QPainter content(&group);
            content.setRenderHints(hints);
            content.setTransform(toImage);
            paintLayerBody(content, layer, bounds, now, RoundedClip::keptMask, BodyClip::cutLater);
        }
        const QImage& mask =
            outlineMask(layer, keptRoundedBounds(bounds, presentedRadius(layer, now)), toImage, area.size(), hints);
        cutBetween(*device, area, mask, under, overInside && laid ? &over : nullptr, overInside ? laid : nullptr);
    }
    if (!overInside) {
        painter.save();
        painter.resetTransform();
        blit(painter, QPointF(), over);
        painter.restore();
    }
    return true;
}

std::uint64_t LayerPainter::shadowsBlurred()
{
    return shadowBlurCount;
}

std::uint64_t LayerPainter::groupsPainted()
{
    return groupCount;
}

double LayerPainter::keptScale(const QPainter& painter)
{
    const double scale = std::sqrt(std::abs(painter.deviceTransform().determinant()));
    return std::isfinite(scale) && scale > 0 ? std::max(1.0, std::ceil(scale - 0.05)) : 1.0;
}

QPainterPath LayerPainter::roundedBounds(const QRectF& rect, double radius)
{
    QPainterPath path;
    const double r = std::min({radius, rect.width() / 2, rect.height() / 2});
    if (r > 0)
        path.addRoundedRect(rect, r, r);
    else
        path.addRect(rect);
    return path;
}

void LayerPainter::blit(QPainter& painter, QPointF at, const QImage& image)
{
    constexpr int band = 64;
    if (image.height() <= band) {
        painter.drawImage(at, image);
        return;
    }
    const double ratio = image.devicePixelRatio();
    for (int y = 0; y < image.height(); y += band) {
        const int rows = std::min(band, image.height() - y);
        painter.drawImage(QPointF(at.x(), at.y() + y / ratio), image, QRectF(0, y, image.width(), rows));
    }
}

void LayerPainter::fillPixels(QImage& image, const QRect& area, QRgb pixel)
{
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        std::fill(line + inside.left(), line + inside.right() + 1, pixel);
    }
}

void LayerPainter::blitRegion(QPainter& painter, const QRegion& region, const QImage& picture, QPointF at)
{
    if (picture.isNull())
        return;
    const double scale = picture.devicePixelRatio();
    const QRectF whole(at, QSizeF(picture.size()) / scale);
    const double band = std::max(1.0, std::floor(64 / scale));
    for (const QRect& rect : region) {
        const QRectF part = QRectF(rect) & whole;
        for (double y = part.top(); y < part.bottom(); y += band) {
            const QRectF target(part.left(), y, part.width(), std::min(band, part.bottom() - y));
            const QRectF source((target.topLeft() - at) * scale, target.size() * scale);
            painter.drawImage(target, picture, source);
        }
    }
}

void LayerPainter::inBands(QPainter& painter, const QRect& area, const std::function<void()>& draw, int rows)
{
    const int band = std::max(1, rows);
    if (area.height() <= band) {
        draw();
        return;
    }
    const QTransform world = painter.transform();
    painter.save();
    painter.resetTransform();
    // Device pixels to the painter's coordinates without a world transform (the device's scale).
    const QTransform fromDevice = painter.deviceTransform().inverted();
    painter.restore();
    for (int y = area.top(); y <= area.bottom(); y += band) {
        painter.save();
        painter.resetTransform();
        painter.setClipRect(fromDevice.mapRect(QRectF(area.left(), y, area.width(), band)), Qt::IntersectClip);
        painter.setTransform(world);
        draw();
        painter.restore();
    }
}

bool LayerPainter::showsNothing(const StillLayer& layer, double now)
{
    if (layer.isHidden() || presentedOpacity(layer, now) <= 0)
        return true;
    if (dynamic_cast<const StillGradientLayer*>(&layer) || dynamic_cast<const StillShapeLayer*>(&layer)
        || dynamic_cast<const StillTextLayer*>(&layer) || !layer.contents().isNull()
        || paintsColor(layer.backgroundColor()) || castsShadow(layer, now)
        || (layer.presented("borderWidth", layer.borderWidth(), now) > 0 && paintsColor(layer.borderColor())))
        return false;
    return std::all_of(layer.sublayers().begin(), layer.sublayers().end(),
                       [now](const auto& child) { return showsNothing(*child, now); });
}

void LayerPainter::paint(QPainter& painter, const StillLayer& layer, double now, RoundedClip clips)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    paintStillLayer(painter, layer, now, clips);
    painter.restore();
}

} // namespace modernui
