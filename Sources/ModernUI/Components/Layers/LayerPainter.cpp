// The walk over a still layer tree: each layer placed, then drawn straight or as a group, and a
// rounded one cut in place between two pictures.
#include "ModernUI/Components/Layers/LayerPainter.hpp"
#include "ModernUI/Components/Layers/ImageRows.hpp"

#include "ModernUI/Components/Layers/LayerCaches.hpp"
#include "ModernUI/Components/Layers/LayerContents.hpp"
#include "ModernUI/Components/Layers/LayerDrawings.hpp"
#include "ModernUI/Components/Layers/LayerPainter_p.hpp"
#include "ModernUI/Components/Layers/LayerShadows.hpp"
#include "ModernUI/Components/Layers/PixelRuns.hpp"
#include "ModernUI/Components/Layers/SoftLightBlend.hpp"
#include "ModernUI/Components/Layers/StillLayer.hpp"
#include "ModernUI/Motion/Animation.hpp"

#include <QPaintDevice>
#include <QPainterPath>
#include <QTransform>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace modernui {

namespace layerpainting {

namespace {

thread_local std::uint64_t groupCount = 0;

bool sameBits(const QTransform& a, const QTransform& b);

bool sameValues(const QTransform& a, const QTransform& b)
{
    return a.m11() == b.m11() && a.m12() == b.m12() && a.m13() == b.m13() && a.m21() == b.m21() && a.m22() == b.m22()
           && a.m23() == b.m23() && a.m31() == b.m31() && a.m32() == b.m32() && a.m33() == b.m33();
}

// What placing a layer changes of the painter (its transform, opacity and composition mode), put
// back when it goes: every other change a layer's drawing makes it undoes itself, and a painter's
// save and restore of its whole state cost more than some of the layers drawn between them. Only
// what is changed is put back: most layers of a picture are placed by nothing at full opacity.
class PlacedState {
public:
    explicit PlacedState(QPainter& painter)
        : painter_(painter)
    {
    }
    ~PlacedState()
    {
        if (placed_)
            painter_.setTransform(transform_);
        if (faded_ && painter_.opacity() != opacity_)
            painter_.setOpacity(opacity_);
        if (mixed_ && painter_.compositionMode() != mode_)
            painter_.setCompositionMode(mode_);
    }
    PlacedState(const PlacedState&) = delete;
    PlacedState& operator=(const PlacedState&) = delete;

    // painter.setTransform(transform, true). Qt's product by a matrix of no kind is the other
    // one as it was: the painter's, unless that is of no kind too; then the product is
    // `transform`, which leaves it where it equals it in every value (a placement's turn by
    // nothing leaves a negative zero, which no map of a matrix of no kind reads).
    void place(const QTransform& transform)
    {
        const QTransform& now = painter_.transform();
        if (transform.type() == QTransform::TxNone && (now.type() != QTransform::TxNone || sameValues(now, transform)))
            return;
        transform_ = now;
        placed_ = true;
        painter_.setTransform(transform, true);
    }
    // painter.setOpacity(painter.opacity() * opacity); by 1 it is the same.
    void fade(double opacity)
    {
        if (opacity == 1)
            return;
        if (!faded_)
            opacity_ = painter_.opacity();
        faded_ = true;
        painter_.setOpacity(painter_.opacity() * opacity);
    }
    void mix(QPainter::CompositionMode mode)
    {
        if (!mixed_)
            mode_ = painter_.compositionMode();
        mixed_ = true;
        painter_.setCompositionMode(mode);
    }

private:
    QPainter& painter_;
    QTransform transform_;
    double opacity_ = 1;
    QPainter::CompositionMode mode_ = QPainter::CompositionMode_SourceOver;
    bool placed_ = false;
    bool faded_ = false;
    bool mixed_ = false;
};

// A tick finds the layers cold, each behind a pointer of its own: asked for all at once, they come
// in together instead of one after another as each is painted.
void askForLayers(const std::vector<std::shared_ptr<StillLayer>>& layers)
{
    constexpr std::size_t largest =
        std::max({sizeof(StillGradientLayer), sizeof(StillShapeLayer), sizeof(StillTextLayer)});
    for (const auto& layer : layers) {
        const auto* bytes = reinterpret_cast<const char*>(layer.get());
        for (std::size_t at = 0; at < largest; at += 64)
            __builtin_prefetch(bytes + at);
    }
}

// The run of sublayers of `keptOwner` kept by the paint under way.
thread_local const StillLayer* keptOwner = nullptr;
thread_local LayerPainter::KeptSublayers* keptRun = nullptr;

void paintStillLayer(QPainter& painter, const StillLayer& layer, double now, RoundedClip clips);

} // namespace

// Maps the layer's bounds space into its superlayer's space.
QTransform placement(const StillLayer& layer, const QRectF& bounds, double now)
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

namespace {

bool sameBits(const QTransform& a, const QTransform& b)
{
    const std::array<double, 9> x{a.m11(), a.m12(), a.m13(), a.m21(), a.m22(), a.m23(), a.m31(), a.m32(), a.m33()};
    const std::array<double, 9> y{b.m11(), b.m12(), b.m13(), b.m21(), b.m22(), b.m23(), b.m31(), b.m32(), b.m33()};
    return std::memcmp(x.data(), y.data(), sizeof x) == 0;
}

// placement() of an upright layer that moves only by its position (a drifting blob), with the
// matrix Qt's steps leave: the shift to the position, a turn by nothing (which leaves a negative
// zero where the turn's sine goes and marks the matrix turned, so that the last shift finds its
// type anew: a position within Qt's fuzz of the origin is then dropped), the shift by the anchor.
std::optional<QTransform> placementByPosition(const StillLayer& layer, const QRectF& bounds, double now)
{
    const AnimationSet& a = layer.animations();
    if (!a.holdsOnly("position") || layer.transform().type() != QTransform::TxNone
        || !sameBits(layer.transform(), QTransform()))
        return std::nullopt;
    const QPointF position = a.presentation("position", layer.position(), now);
    const QPointF anchor = layer.anchorPoint();
    const double dx = -anchor.x() * bounds.width() - bounds.x();
    const double dy = -anchor.y() * bounds.height() - bounds.y();
    const bool origin = position.x() == 0 && position.y() == 0;
    double x = origin ? 0.0 : position.x();
    double y = origin ? 0.0 : position.y();
    if (dx != 0 || dy != 0) {
        const bool moved = !qFuzzyIsNull(x) || !qFuzzyIsNull(y);
        x = moved ? x + dx : dx;
        y = moved ? y + dy : dy;
    }
    return QTransform(1, 0, 0, -0.0, 1, 0, x, y, 1);
}

} // namespace

// placement(), kept with a layer that animates nothing: it follows from the layer's own values
// and the bounds alone.
QTransform layerToSuperlayer(const StillLayer& layer, const QRectF& bounds, double now)
{
    if (!layer.animations().isEmpty()) {
        if (const auto placed = placementByPosition(layer, bounds, now))
            return *placed;
        return placement(layer, bounds, now);
    }
    StillLayer::PaintMemo& memo = layer.paintMemo();
    const std::array<double, 4> key{bounds.x(), bounds.y(), bounds.width(), bounds.height()};
    const auto same = [](double a, double b) {
        return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
    };
    if (memo.placedAt != layer.placements() || !same(memo.placedBounds[0], key[0])
        || !same(memo.placedBounds[1], key[1]) || !same(memo.placedBounds[2], key[2])
        || !same(memo.placedBounds[3], key[3])) {
        memo.placed = placement(layer, bounds, now);
        memo.placedBounds = key;
        memo.placedAt = layer.placements();
    }
    return memo.placed;
}

namespace {

// The area a subtree covers in the layer's bounds space.
QRectF layerExtent(const StillLayer& layer, const QRectF& bounds, double now)
{
    QRectF extent = bounds;
    if (const auto* shape = layerAs<StillShapeLayer>(layer)) {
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

bool runsTransition(const StillLayer& layer, double now)
{
    bool runs = false;
    layer.animations().forEachRunning(now, [&](std::string_view, const Animation& animation, double) {
        runs = runs || animation.transition() != Animation::Transition::none;
    });
    return runs;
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

} // namespace

namespace {

bool sameRows(const QImage& a, const QImage& b)
{
    const auto bytes = static_cast<std::size_t>(a.width()) * 4;
    for (int y = 0; y < a.height(); ++y) {
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), bytes) != 0)
            return false;
    }
    return true;
}

void copyRows(const QImage& from, QImage& to)
{
    const auto bytes = static_cast<std::size_t>(from.width()) * 4;
    for (int y = 0; y < from.height(); ++y)
        std::memcpy(to.scanLine(y), from.constScanLine(y), bytes);
}

std::size_t paintKeptRun(QPainter& painter, const std::vector<std::shared_ptr<StillLayer>>& sublayers,
                         std::size_t first, double now, RoundedClip clips, LayerPainter::KeptSublayers& kept)
{
    std::size_t end = first;
    while (end < sublayers.size() && sublayers[end].get() != kept.last)
        ++end;
    if (end == sublayers.size())
        return first;
    ++end;
    // The run's pixels follow from those beneath and the layers' own values only when nothing of
    // it moves, nothing clips or fades the painter and the device is a plain image.
    // The layers' change counts are held against the kept ones in place: no list made per paint.
    bool unchanged = kept.changes.size() == end - first;
    for (std::size_t i = first; i < end; ++i) {
        const StillLayer& layer = *sublayers[i];
        if (!layer.animations().isEmpty() || !layer.sublayers().empty() || layer.mask()) {
            kept.valid = false;
            return first;
        }
        unchanged = unchanged && kept.changes[i - first] == layer.changes();
    }
    if (painter.device()->devType() != QInternal::Image || painter.hasClipping() || painter.opacity() != 1
        || painter.compositionMode() != QPainter::CompositionMode_SourceOver) {
        kept.valid = false;
        return first;
    }
    auto& image = *static_cast<QImage*>(painter.device());
    if (image.format() != layerGroupFormat) {
        kept.valid = false;
        return first;
    }
    const QTransform transform = painter.deviceTransform();
    if (kept.valid && unchanged && kept.transform == transform && kept.before.size() == image.size()
        && sameRows(image, kept.before)) {
        copyRows(kept.after, image);
        kept.backoff = 0;
        return end;
    }
    if (kept.valid) {
        kept.backoff = std::min(64, std::max(1, 2 * kept.backoff));
        kept.skip = kept.backoff;
    }
    if (kept.skip > 0) {
        --kept.skip;
        kept.valid = false;
        for (std::size_t i = first; i < end; ++i)
            paintStillLayer(painter, *sublayers[i], now, clips);
        return end;
    }
    if (kept.before.size() != image.size()) {
        kept.before = QImage(image.size(), layerGroupFormat);
        kept.after = QImage(image.size(), layerGroupFormat);
    }
    copyRows(image, kept.before);
    for (std::size_t i = first; i < end; ++i)
        paintStillLayer(painter, *sublayers[i], now, clips);
    copyRows(image, kept.after);
    kept.changes.resize(end - first);
    for (std::size_t i = first; i < end; ++i)
        kept.changes[i - first] = sublayers[i]->changes();
    kept.transform = transform;
    kept.valid = true;
    return end;
}

} // namespace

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

QImage clearedGroupImage(QSize size)
{
    QImage image(size, layerGroupFormat);
    image.fill(Qt::transparent);
    return image;
}

void paintLayerBody(QPainter& painter, const StillLayer& layer, const QRectF& bounds, double now, RoundedClip clips,
                    BodyClip clip)
{
    const double radius = presentedRadius(layer, now);
    if (paintsColor(layer.backgroundColor()))
        painter.fillPath(roundedBounds(bounds, radius), layer.backgroundColor());
    // Only the clip and a text's font and pen change the painter's state here; every other step
    // leaves it as it found it.
    const bool cutsHere = layer.masksToBounds() && clip == BodyClip::outline;
    const bool keepsState = cutsHere || layerAs<StillTextLayer>(layer);
    if (keepsState)
        painter.save();
    if (cutsHere)
        painter.setClipPath(roundedBounds(bounds, radius), Qt::IntersectClip);
    if (const auto* gradient = layerAs<StillGradientLayer>(layer))
        paintGradient(painter, *gradient, bounds, now);
    else if (const auto* shape = layerAs<StillShapeLayer>(layer))
        paintShape(painter, *shape, now);
    else if (const auto* text = layerAs<StillTextLayer>(layer))
        paintText(painter, *text, bounds);
    paintContents(painter, layer, bounds, now);
    if (!layer.sublayers().empty()) {
        const auto& sublayers = layer.sublayers();
        askForLayers(sublayers);
        PlacedState placed(painter);
        placed.place(layer.presented("sublayerTransform", layer.sublayerTransform(), now));
        for (std::size_t i = 0; i < sublayers.size(); ++i) {
            if (keptRun && keptOwner == &layer && sublayers[i].get() == keptRun->first) {
                if (const std::size_t end = paintKeptRun(painter, sublayers, i, now, clips, *keptRun); end > i) {
                    i = end - 1;
                    continue;
                }
            }
            paintStillLayer(painter, *sublayers[i], now, clips);
        }
    }
    if (keepsState)
        painter.restore();
    if (clip == BodyClip::outline)
        paintBorder(painter, layer, bounds, now);
}

bool drawsOnce(const StillLayer& layer, double now)
{
    if (!layer.sublayers().empty() || paintsColor(layer.backgroundColor())
        || (layer.presented("borderWidth", layer.borderWidth(), now) > 0 && paintsColor(layer.borderColor()))
        || layerAs<StillShapeLayer>(layer) || layerAs<StillTextLayer>(layer) || runsTransition(layer, now))
        return false;
    return !layerAs<StillGradientLayer>(layer) || layer.contents().isNull();
}

namespace {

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
    PlacedState placed(painter);
    placed.place(layerToSuperlayer(layer, bounds, now));
    const bool group = needsGroup(layer, opacity, now, clips);
    if (group && !compositesDirectly(layer, now, clips)) {
        if (!(castsShadow(layer, now) && paintShadowDirectly(painter, layer, bounds, opacity, now)))
            paintLayerGroup(painter, layer, bounds, opacity, now, clips);
    } else {
        placed.fade(opacity);
        if (group)
            placed.mix(compositionMode(layer.compositingFilter()));
        paintLayerBody(painter, layer, bounds, now, clips);
    }
}

// Whether the layer's body begins with an opaque drawing over every pixel of its group (an image
// of `size` that `toImage` maps the bounds onto): a still axial gradient of opaque colours that
// fills the bounds, which lie on whole pixels. The group's old pixels then need no clearing: the
// gradient replaces each of them as it would a cleared one.
bool coveredAtFirst(const StillLayer& layer, const QRectF& bounds, const QTransform& toImage, QSize size, double now)
{
    if (paintsColor(layer.backgroundColor()) || !layer.contents().isNull() || layer.sublayers().empty()
        || layerAs<StillGradientLayer>(layer) || layerAs<StillShapeLayer>(layer) || layerAs<StillTextLayer>(layer)
        || !layer.presented("sublayerTransform", layer.sublayerTransform(), now).isIdentity())
        return false;
    const auto* first = layerAs<StillGradientLayer>(*layer.sublayers().front());
    if (!first || first->isHidden() || !first->animations().isEmpty() || first->type() != GradientType::axial
        || first->opacity() < 1 || first->compositingFilter() != CompositingFilter::normal || first->mask()
        || castsShadow(*first, now) || !first->sublayers().empty() || !first->contents().isNull()
        || paintsColor(first->backgroundColor()) || (first->borderWidth() > 0 && paintsColor(first->borderColor()))
        || first->cornerRadius() > 0 || first->colors().empty()
        || !std::all_of(first->colors().begin(), first->colors().end(),
                        [](const QColor& color) { return color.isValid() && color.alpha() == 255; }))
        return false;
    const QRectF firstBounds = first->bounds();
    return layerToSuperlayer(*first, firstBounds, now).mapRect(firstBounds) == bounds
           && toImage.type() <= QTransform::TxScale && toImage.mapRect(bounds) == QRectF(QPointF(), QSizeF(size));
}

// The part `area` of `device` as an image of its own, kept while it is the same part of the same
// pixels: the raster engine a painter makes for a new image costs more to set up and tear down
// than some of the layers it then draws.
QImage& keptGroupView(QImage& device, const QRect& area)
{
    thread_local QImage view;
    uchar* const first = device.bits() + area.top() * device.bytesPerLine() + 4 * area.left();
    if (view.constBits() != first || view.size() != area.size() || view.bytesPerLine() != device.bytesPerLine())
        view = QImage(first, area.width(), area.height(), device.bytesPerLine(), layerGroupFormat);
    return view;
}

// keptGroupView's view kept in `kept`, whose painter is ended first when the view must change.
QImage& keptPainterView(LayerPainter::KeptGroup& kept, QImage& device, const QRect& area)
{
    uchar* const first = device.bits() + area.top() * device.bytesPerLine() + 4 * area.left();
    if (kept.view.constBits() != first || kept.view.size() != area.size()
        || kept.view.bytesPerLine() != device.bytesPerLine()) {
        kept.reset();
        kept.view = QImage(first, area.width(), area.height(), device.bytesPerLine(), layerGroupFormat);
    }
    return kept.view;
}

// The kept painter on the kept view, begun again only when the hints change. Every paint leaves
// its state as it found it (save and restore in pairs), so each paint starts from the same state
// as a painter begun afresh with these hints.
QPainter& keptPainter(LayerPainter::KeptGroup& kept, QPainter::RenderHints hints)
{
    if (!kept.painter || !kept.painter->isActive() || kept.hints != hints) {
        kept.painter.reset();
        kept.painter = std::make_unique<QPainter>(&kept.view);
        kept.painter->setRenderHints(hints);
        kept.hints = hints;
        kept.base = deviceBase(*kept.painter);
        kept.plainImage = drawsOnPlainImage(*kept.painter);
    }
    return *kept.painter;
}

// A layer's rounded outline, made again only when its bounds or radius change, and its number
// (new, from newCacheGeneration, with each outline made).
std::pair<const QPainterPath&, std::uint64_t> keptRoundedBounds(const QRectF& bounds, double radius)
{
    thread_local std::optional<std::pair<QRectF, double>> key;
    thread_local QPainterPath outline;
    thread_local std::uint64_t made = 0;
    if (!key || key->first != bounds || key->second != radius) {
        outline = roundedBounds(bounds, radius);
        key = {bounds, radius};
        made = newCacheGeneration();
    }
    return {outline, made};
}

std::array<double, 9> matrixBits(const QTransform& m)
{
    return {m.m11(), m.m12(), m.m13(), m.m21(), m.m22(), m.m23(), m.m31(), m.m32(), m.m33()};
}

bool sameDoubles(const std::array<double, 9>& a, const std::array<double, 9>& b)
{
    return std::memcmp(a.data(), b.data(), sizeof a) == 0;
}

// A number of the layer's own, unique in the process: a layer made where an old one was is not
// taken for it.
std::uint64_t layerSerial(const StillLayer& layer)
{
    StillLayer::PaintMemo& memo = layer.paintMemo();
    if (memo.serial == 0)
        memo.serial = newCacheGeneration();
    return memo.serial;
}

const StillLayer* firstSublayer(const StillLayer& layer)
{
    return layer.sublayers().empty() ? nullptr : layer.sublayers().front().get();
}

bool placedAsBefore(const LayerPainter::KeptGroup::Placement& placed, const StillLayer& layer,
                    const std::array<double, 9>& world, double ratio, QSize size)
{
    if (placed.layer != layerSerial(layer) || placed.changes != layer.changes()
        || placed.placements != layer.placements() || !layer.animations().isEmpty() || placed.ratio != ratio
        || placed.size != size || !sameDoubles(placed.world, world))
        return false;
    const StillLayer* first = firstSublayer(layer);
    if (!first)
        return placed.first == 0;
    return placed.first == layerSerial(*first) && first->animations().isEmpty()
           && placed.firstChanges == first->changes() && placed.firstPlacements == first->placements();
}

// Whether and where the rounded layer is laid between (the checks and the placement below).
void placeRounded(LayerPainter::KeptGroup::Placement& placed, const StillLayer& layer, const QTransform& world,
                  double ratio, const QImage& device, double now)
{
    // What an animation presents holds for this moment only, and its end changes no count: kept
    // for no later paint.
    const StillLayer* first = firstSublayer(layer);
    const bool animates = !layer.animations().isEmpty() || (first && !first->animations().isEmpty());
    placed.layer = animates ? 0 : layerSerial(layer);
    placed.changes = layer.changes();
    placed.placements = layer.placements();
    placed.first = first ? layerSerial(*first) : 0;
    placed.firstChanges = first ? first->changes() : 0;
    placed.firstPlacements = first ? first->placements() : 0;
    placed.world = matrixBits(world);
    placed.ratio = ratio;
    placed.size = device.size();
    placed.lays =
        !(layer.isHidden() || presentedOpacity(layer, now) < 1 || !clipsRounded(layer, now) || layer.mask()
          || layer.compositingFilter() != CompositingFilter::normal
          || (layer.presented("borderWidth", layer.borderWidth(), now) > 0 && paintsColor(layer.borderColor())));
    if (!placed.lays)
        return;
    placed.bounds = presentedBounds(layer, now);
    const QTransform toSuperlayer = layerToSuperlayer(layer, placed.bounds, now);
    // What paintLayerGroup would make its group of, painted where the group would be laid.
    const QTransform toDevice = toSuperlayer * world * QTransform::fromScale(ratio, ratio);
    placed.area = toDevice.mapRect(layerExtent(layer, placed.bounds, now)).toAlignedRect() & device.rect();
    placed.toImage = toDevice * QTransform::fromTranslate(-placed.area.x(), -placed.area.y());
    placed.opaque =
        !placed.area.isEmpty() && coveredAtFirst(layer, placed.bounds, placed.toImage, placed.area.size(), now);
    placed.radius = presentedRadius(layer, now);
}

bool roundedBetween(QImage& image, const QTransform& world, QPainter::RenderHints renderHints, QPainter* painter,
                    const StillLayer& layer, double now, const QImage& under, const QImage& over, QRect* underOutside,
                    LayerPainter::KeptSublayers* kept, LayerPainter::KeptGroup* keptGroup)
{
    QImage* device = &image;
    if (device->format() != layerGroupFormat || under.format() != layerGroupFormat || device->size() != under.size()
        || (!over.isNull() && (over.format() != layerGroupFormat || over.size() != under.size())))
        return false;
    const double ratio = device->devicePixelRatio();
    // Kept with the group: a picture composed on every tick lays its rounded layer as before.
    LayerPainter::KeptGroup::Placement fresh;
    LayerPainter::KeptGroup::Placement& placed = keptGroup ? keptGroup->placement : fresh;
    if (!keptGroup || !placedAsBefore(placed, layer, matrixBits(world), ratio, device->size()))
        placeRounded(placed, layer, world, ratio, *device, now);
    if (!placed.lays)
        return false;
    const QRectF bounds = placed.bounds;
    const QRect area = placed.area;
    // `over` is laid on in the same pass where it lies within the group, else blended afterwards.
    const PixelRuns* laid = over.isNull() ? nullptr : &keptShownRuns(over);
    const bool overInside = !laid || area.contains(laid->bounds);
    if (!underOutside || *underOutside != area)
        copyOutside(*device, under, area);
    if (underOutside)
        *underOutside = area;
    if (!area.isEmpty()) {
        const QTransform& toImage = placed.toImage;
        QImage& group = keptGroup ? keptPainterView(*keptGroup, *device, area) : keptGroupView(*device, area);
        const bool opaque = placed.opaque;
        if (!opaque)
            LayerPainter::fillPixels(group, group.rect(), 0);
        const QPainter::RenderHints hints = renderHints | QPainter::Antialiasing | QPainter::SmoothPixmapTransform;
        const auto paintBody = [&](QPainter& content) {
            content.setTransform(toImage);
            // The kept painter's device and redirection stay while it is open.
            const KnownDeviceBase known =
                keptGroup ? KnownDeviceBase(content, keptGroup->base, keptGroup->plainImage) : KnownDeviceBase(content);
            std::optional<OpaqueDevice> opaqueDevice;
            if (opaque)
                opaqueDevice.emplace(content);
            keptOwner = kept ? &layer : nullptr;
            keptRun = kept;
            paintLayerBody(content, layer, bounds, now, RoundedClip::keptMask, BodyClip::cutLater);
            keptOwner = nullptr;
            keptRun = nullptr;
        };
        if (keptGroup) {
            paintBody(keptPainter(*keptGroup, hints));
        } else {
            QPainter content(&group);
            content.setRenderHints(hints);
            paintBody(content);
        }
        const auto [outline, outlineKey] = keptRoundedBounds(bounds, placed.radius);
        const QImage& mask = outlineMask(layer, outline, toImage, area.size(), hints, outlineKey);
        // Source-over, screen and soft light of premultiplied pixels over an opaque one leave it opaque.
        cutBetween(*device, area, mask, under, overInside ? laid : nullptr, opaque);
    }
    if (!overInside) {
        if (painter) {
            painter->save();
            painter->resetTransform();
            LayerPainter::blit(*painter, QPointF(), over);
            painter->restore();
        } else {
            QPainter on(device);
            LayerPainter::blit(on, QPointF(), over);
        }
    }
    return true;
}

} // namespace

} // namespace layerpainting

bool LayerPainter::paintRoundedBetween(QPainter& painter, const StillLayer& layer, double now, const QImage& under,
                                       const QImage& over, QRect* underOutside, KeptSublayers* kept)
{
    if (painter.device()->devType() != QInternal::Image || painter.hasClipping() || painter.opacity() != 1
        || painter.compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    return layerpainting::roundedBetween(*static_cast<QImage*>(painter.device()), painter.transform(),
                                         painter.renderHints(), &painter, layer, now, under, over, underOutside, kept,
                                         nullptr);
}

bool LayerPainter::paintRoundedBetween(QImage& image, const QTransform& transform, const StillLayer& layer, double now,
                                       const QImage& under, const QImage& over, QRect* underOutside,
                                       KeptSublayers* kept, KeptGroup* group)
{
    return layerpainting::roundedBetween(image, transform, {}, nullptr, layer, now, under, over, underOutside, kept,
                                         group);
}

std::uint64_t LayerPainter::groupsPainted()
{
    return layerpainting::groupCount;
}

double LayerPainter::keptScale(const QPainter& painter)
{
    const double scale = std::sqrt(std::abs(painter.deviceTransform().determinant()));
    return std::isfinite(scale) && scale > 0 ? std::max(1.0, std::ceil(scale - 0.05)) : 1.0;
}

QPainterPath LayerPainter::roundedBounds(const QRectF& rect, double radius)
{
    QPainterPath path;
    setRoundedBounds(path, rect, radius);
    return path;
}

void LayerPainter::setRoundedBounds(QPainterPath& path, const QRectF& rect, double radius)
{
    path.clear();
    const double r = std::min({radius, rect.width() / 2, rect.height() / 2});
    if (r > 0)
        path.addRoundedRect(rect, r, r);
    else
        path.addRect(rect);
}

QRectF LayerPainter::roundedBoundsExtent(const QRectF& rect, double radius)
{
    // A path's rectangle runs from its corner through corner + size, and the path's bounds are
    // those points' extremes: the far edge is rounded once, as the path's own points are.
    const auto usable = [](double c) { return std::isfinite(c) && std::abs(c) < 1e128; };
    if (std::min({radius, rect.width() / 2, rect.height() / 2}) > 0 || !(rect.width() > 0) || !(rect.height() > 0)
        || !usable(rect.x()) || !usable(rect.y()) || !usable(rect.width()) || !usable(rect.height()))
        return roundedBounds(rect, radius).boundingRect();
    const double x = rect.x();
    const double y = rect.y();
    return QRectF(x, y, (x + rect.width()) - x, (y + rect.height()) - y);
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

void LayerPainter::blitOverKept(QImage& store, const QRect& device, const QImage& under, QPoint underAt,
                                const QImage& picture, QPoint at, QImage* copy)
{
    const auto bytes = static_cast<std::size_t>(device.width()) * 4;
    const ImageRows pixelRows(store);
    // A tick finds the store's rows cold, each a window's width from the last: asked for all at
    // once, their first lines come in together, where the pass below would wait for each in turn
    // (the rest of a row follows its first line).
    for (int y = device.top(); y <= device.bottom(); ++y)
        __builtin_prefetch(pixelRows[y] + device.left(), 1);
    for (int y = device.top(); y <= device.bottom(); ++y) {
        auto* line = pixelRows[y] + device.left();
        const auto* below =
            reinterpret_cast<const QRgb*>(under.constScanLine(y - underAt.y())) + (device.left() - underAt.x());
        const auto* from = reinterpret_cast<const QRgb*>(picture.constScanLine(y - at.y())) + (device.left() - at.x());
        layerpainting::overPixelsOnto(line, below, from, device.width());
        if (copy)
            std::memcpy(copy->scanLine(y - at.y()) + static_cast<qsizetype>(device.left() - at.x()) * 4, from, bytes);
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
    using layerpainting::castsShadow;
    using layerpainting::paintsColor;
    if (layer.isHidden() || layerpainting::presentedOpacity(layer, now) <= 0)
        return true;
    if (layerAs<StillGradientLayer>(layer) || layerAs<StillShapeLayer>(layer) || layerAs<StillTextLayer>(layer)
        || !layer.contents().isNull() || paintsColor(layer.backgroundColor()) || castsShadow(layer, now)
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
    layerpainting::paintStillLayer(painter, layer, now, clips);
    painter.restore();
}

} // namespace modernui
