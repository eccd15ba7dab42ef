// The layer painter's caches of this thread, and the making and drawing of a kept raster.
#include "ModernUI/Components/Layers/LayerCaches.hpp"

#include "ModernUI/Components/Layers/LayerPainter_p.hpp"
#include "ModernUI/Components/Layers/PixelRuns.hpp"

#include <QPaintEngine>

#include <atomic>
#include <cmath>
#include <utility>

namespace modernui::layerpainting {

std::uint64_t newCacheGeneration()
{
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

LayerCaches& LayerCaches::ofThisThread()
{
    thread_local LayerCaches caches;
    return caches;
}

namespace {

// The painter whose device base is known for the paint under way, that base and whether the
// painter draws on a plain image.
thread_local const QPainter* knownPainter = nullptr;
thread_local QTransform knownBase;
thread_local bool knownPlainImage = false;

} // namespace

bool drawsOnPlainImage(QPainter& painter)
{
    const QPaintEngine* engine = painter.paintEngine();
    return engine && engine->type() == QPaintEngine::Raster && painter.device()->devType() == QInternal::Image
           && engine->systemClip().isEmpty()
           && static_cast<const QImage*>(painter.device())->format() == QImage::Format_ARGB32_Premultiplied;
}

KnownDeviceBase::KnownDeviceBase(QPainter& painter)
    : previous_(knownPainter)
    , previousBase_(knownBase)
    , previousPlainImage_(knownPlainImage)
{
    knownPainter = nullptr;
    knownBase = deviceBase(painter);
    knownPlainImage = drawsOnPlainImage(painter);
    knownPainter = &painter;
}

KnownDeviceBase::KnownDeviceBase(QPainter& painter, const QTransform& base, bool plainImage)
    : previous_(knownPainter)
    , previousBase_(knownBase)
    , previousPlainImage_(knownPlainImage)
{
    knownBase = base;
    knownPlainImage = plainImage;
    knownPainter = &painter;
}

KnownDeviceBase::~KnownDeviceBase()
{
    knownPainter = previous_;
    knownBase = previousBase_;
    knownPlainImage = previousPlainImage_;
}

QTransform deviceBase(QPainter& painter)
{
    if (&painter == knownPainter)
        return knownBase;
    painter.save();
    painter.resetTransform();
    const QTransform base = painter.deviceTransform();
    painter.restore();
    return base;
}

bool isUpright(const QTransform& base)
{
    return base.type() <= QTransform::TxScale && base.m11() > 0 && base.m11() == base.m22();
}

bool isOwned(const StillLayer& layer)
{
    StillLayer::PaintMemo& memo = layer.paintMemo();
    if (!memo.owned)
        memo.owned = !layer.weak_from_this().expired();
    return memo.owned;
}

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

bool blitsPlainly(QPainter& painter, const QTransform& base, double ratio)
{
    // The device's part holds while the painter stays on it: a paint that knows it asks once.
    const bool plainImage = &painter == knownPainter ? knownPlainImage : drawsOnPlainImage(painter);
    return plainImage && !painter.hasClipping() && painter.opacity() == 1
           && painter.compositionMode() == QPainter::CompositionMode_SourceOver && base.type() <= QTransform::TxScale
           && base.m11() == base.m22() && base.m11() == ratio;
}

std::optional<QPoint> plainBlitAt(QPainter& painter, const QTransform& base, QPoint at, const QImage& image)
{
    if (image.format() != QImage::Format_ARGB32_Premultiplied || !blitsPlainly(painter, base, image.devicePixelRatio()))
        return std::nullopt;
    // A base of no kind maps every point to itself (a picture at scale 1).
    const QPointF on = base.type() == QTransform::TxNone ? QPointF(at) : base.map(base.inverted().map(QPointF(at)));
    const QPoint pixel(static_cast<int>(std::lround(on.x())), static_cast<int>(std::lround(on.y())));
    constexpr double aligned = 1e-6;
    if (std::abs(on.x() - pixel.x()) > aligned || std::abs(on.y() - pixel.y()) > aligned)
        return std::nullopt;
    return pixel;
}

void blitKept(QPainter& painter, const QTransform& base, QPoint at, const QImage& image)
{
    // Straight into the image where the engine would blit it pixel for pixel: no painter state,
    // and rows the picture leaves clear are not read.
    if (const auto pixel = plainBlitAt(painter, base, at, image)) {
        blitOver(*static_cast<QImage*>(painter.device()), *pixel, image);
        return;
    }
    painter.save();
    painter.resetTransform();
    LayerPainter::blit(painter, base.inverted().map(QPointF(at)), image);
    painter.restore();
}

bool sameLook(const ShapeLook& a, const ShapeLook& b)
{
    return a.fill == b.fill && a.stroke == b.stroke && a.rule == b.rule && a.lineWidth == b.lineWidth && a.cap == b.cap
           && a.join == b.join && a.strokeStart == b.strokeStart && a.strokeEnd == b.strokeEnd && a.dashes == b.dashes
           && a.toDevice == b.toDevice && a.base == b.base && a.hints == b.hints && samePath(a.path, b.path);
}

const QImage& outlineMask(const StillLayer& layer, const QPainterPath& outline, const QTransform& toImage, QSize size,
                          QPainter::RenderHints hints, std::uint64_t outlineKey)
{
    // A mask that is not kept is made here each time.
    thread_local OutlineMask unkept;
    const bool owned = isOwned(layer);
    OutlineMask* slot = &unkept;
    if (owned && static_cast<double>(size.width()) * size.height() <= outlineMaskPixels)
        slot = &LayerCaches::ofThisThread().outlineMasks.entry(layer);
    const bool same = slot->owner.lock().get() == &layer && slot->mask.size() == size && slot->toImage == toImage
                      && slot->hints == hints
                      && ((outlineKey != 0 && slot->outlineKey == outlineKey) || samePath(slot->outline, outline));
    // The same elements under a new number: that number is this path's from now on.
    slot->outlineKey = outlineKey;
    if (!same) {
        slot->owner = owned ? layer.weak_from_this() : std::weak_ptr<const StillLayer>();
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

} // namespace modernui::layerpainting
