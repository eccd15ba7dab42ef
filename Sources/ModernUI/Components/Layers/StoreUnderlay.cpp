/*
 * Keeps a copy of the backing store pixels under part of a view and hands them back on request.
 * capture() checks that the painter writes straight into the store, then copies the painted
 * rectangles into pixels_ and adds them to kept_. rows() gives access to the copy only if the
 * store, the placement and the area match what capture() recorded, and restore() copies through
 * rows(). On a mismatch capture() drops what it can no longer vouch for, while rows() and
 * restore() report nothing and leave the state alone.
 */
#include "ModernUI/Components/Layers/StoreUnderlay.hpp"

#include <QBackingStore>
#include <QPaintEngine>
#include <QPainter>
#include <QTransform>
#include <QWidget>

#include <cmath>
#include <cstring>

namespace modernui {

namespace {

// A translucent window's store, cleared where Qt paints: an opaque one keeps the last paint's pixels
// there, which translucent views blend into, so what Qt paints depends on what was there before.
bool storeFormat(const QImage& image)
{
    return image.format() == QImage::Format_ARGB32_Premultiplied;
}

std::optional<int> wholeScale(double value)
{
    const double rounded = std::round(value);
    // The negated comparison also refuses NaN, for which every comparison is false. So 2.0 gives
    // 2, while 1.5, 0.5 and 0 give nothing.
    if (!(rounded >= 1) || value != rounded)
        return std::nullopt;
    return static_cast<int>(rounded);
}

QRect scaled(const QRect& rect, int scale)
{
    // Scales width and height, not the corners, because QRect's right and bottom are inclusive:
    // (3, 4, 10 x 5) at scale 2 becomes (6, 8, 20 x 10).
    return QRect(rect.x() * scale, rect.y() * scale, rect.width() * scale, rect.height() * scale);
}

void copyRows(const QImage& from, const QRect& source, QImage& to, QPoint target)
{
    // Four bytes a pixel, as in the one format storeFormat() accepts. Nothing is clipped here: the
    // callers make sure both areas lie inside their images.
    const auto bytes = static_cast<std::size_t>(source.width()) * 4;
    for (int y = 0; y < source.height(); ++y)
        std::memcpy(to.scanLine(target.y() + y) + static_cast<std::size_t>(target.x()) * 4,
                    from.constScanLine(source.y() + y) + static_cast<std::size_t>(source.x()) * 4, bytes);
}

} // namespace

void StoreUnderlay::capture(QPainter& painter, const QRegion& region, const QRect& keep, QWidget& view)
{
    const QRegion wanted = region & keep;
    if (wanted.isEmpty())
        return;
    QBackingStore* store = view.backingStore();
    QPaintEngine* engine = painter.paintEngine();
    QPaintDevice* device = engine ? engine->paintDevice() : nullptr;
    if (!store || !device || device != store->paintDevice() || device->devType() != QInternal::Image) {
        forget(region);
        return;
    }
    const QImage& image = *static_cast<QImage*>(device);
    const QTransform transform = painter.deviceTransform();
    const auto scale = wholeScale(transform.m11());
    const double dx = transform.dx();
    const double dy = transform.dy();
    // Only a uniform whole scale with a whole translation maps each view pixel onto a full block
    // of store pixels. Rotation, shear or a half-pixel offset would make the rectangles computed
    // below wrong.
    if (transform.type() > QTransform::TxScale || !scale || transform.m22() != transform.m11() || dx != std::round(dx)
        || dy != std::round(dy) || !storeFormat(image)) {
        forget(region);
        return;
    }
    const QPoint origin(static_cast<int>(dx), static_cast<int>(dy));
    const Key key{scaled(keep, *scale).translated(origin), *scale, image.size(), image.format()};
    if (!image.rect().contains(key.device)) {
        clear();
        return;
    }
    // A changed scale, store, position or kept part makes the old pixels useless, so collecting
    // starts again with nothing kept.
    if (key_ != key || keep_ != keep) {
        pixels_ = QImage(key.device.size(), image.format());
        kept_ = QRegion();
        keptRect_.reset();
        keep_ = keep;
        // Without a key rows() refuses everything, so a failed allocation is never read.
        key_ = pixels_.isNull() ? std::nullopt : std::optional<Key>(key);
        if (!key_)
            return;
    }
    for (const QRect& rect : wanted) {
        // Position within pixels_: with keep at (10, 20) and scale 2, the view rectangle (12, 25,
        // 30 x 8) lands at (4, 10, 60 x 16).
        const QRect inside = scaled(rect.translated(-keep.topLeft()), *scale);
        copyRows(image, inside.translated(key.device.topLeft()), pixels_, inside.topLeft());
    }
    kept_ += wanted;
    noteKept();
}

void StoreUnderlay::forget(const QRegion& region)
{
    if (key_) {
        kept_ -= region;
        noteKept();
    }
}

void StoreUnderlay::noteKept()
{
    // Has to follow each change of kept_, since rows() trusts keptRect_ without asking the region.
    keptRect_ = kept_.rectCount() == 1 ? std::optional<QRect>(kept_.boundingRect()) : std::nullopt;
}

void StoreUnderlay::clear()
{
    key_.reset();
    pixels_ = QImage();
    kept_ = QRegion();
    keptRect_.reset();
    keep_ = QRect();
}

std::optional<StoreUnderlay::Placement> StoreUnderlay::placement(QPoint origin, const QImage& store)
{
    const auto scale = wholeScale(store.devicePixelRatio());
    if (!scale)
        return std::nullopt;
    return Placement{origin * *scale, *scale};
}

std::optional<StoreUnderlay::Rows> StoreUnderlay::rows(const QImage& store, const Placement& placement,
                                                       const QRect& area) const
{
    // The last condition catches a view that has moved in its window since the capture.
    if (!key_ || !keep_.contains(area) || key_->scale != placement.scale || key_->storeSize != store.size()
        || key_->format != store.format()
        || key_->device.topLeft() != placement.offset + keep_.topLeft() * placement.scale)
        return std::nullopt;
    // A tick's kept area is the one rectangle its paint captured: no region arithmetic then.
    const bool kept = area.isEmpty() || !keptRect_ ? (QRegion(area) - kept_).isEmpty() : keptRect_->contains(area);
    if (!kept)
        return std::nullopt;
    const QRect inside = scaled(area.translated(-keep_.topLeft()), placement.scale);
    // The pointer refers to this object's own image, so the rows are good only until the next
    // capture() or clear().
    return Rows{&pixels_, key_->device.topLeft(), inside.translated(key_->device.topLeft())};
}

bool StoreUnderlay::restore(QImage& store, const Placement& placement, const QRect& area) const
{
    const auto kept = rows(store, placement, area);
    if (!kept)
        return false;
    copyRows(pixels_, kept->device.translated(-kept->offset), store, kept->device.topLeft());
    return true;
}

} // namespace modernui
