// The visualiser's frames, 30 a second, written straight into the window's backing store: a pass of
// Qt's paint cycle (the dirty regions, a painter made and set up, the scaled drawing) costs several
// times the copy of the few pixels that change. On X11 they go on to the window in one request.
#include "SkinUI/SkinView.hpp"

#include <QBackingStore>
#include <QPainter>
#include <QRegion>
#include <QWindow>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "SkinKit/Render/WindowKind.hpp"
#include "SkinUI/SkinScale.hpp"

namespace skinui {

namespace {

// Drawing a clear or an opaque pixel over another equals keeping or copying it, whatever the
// device's blending rounds to; the skins' visualiser colours are opaque.
bool clearOrOpaque(const skinkit::Bitmap& bitmap)
{
    const std::vector<std::uint8_t>& pixels = bitmap.pixels();
    for (std::size_t i = 3; i < pixels.size(); i += 4) {
        if (pixels[i] != 0 && pixels[i] != 255)
            return false;
    }
    return true;
}

bool covers(const SkinLayer& layer, const QRectF& area)
{
    return !layer.hidden && !layer.contents.isNull() && !layer.frame.isEmpty() && layer.frame.intersects(area);
}

} // namespace

bool SkinView::composeUnderlay(const QRect& area, QImage::Format format)
{
    const bool baseShown = !baseLayer_.hidden && !baseLayer_.contents.isNull();
    const bool patchShown = !patchLayer_.hidden && !patchLayer_.contents.isNull() && !patchLayer_.frame.isEmpty();
    const UnderlayKey key{
        underlayPicture_, patchLayer_.contents.cacheKey(), baseShown, patchShown, patchLayer_.frame, area, format};
    if (underlayKey_ && *underlayKey_ == key)
        return true;
    underlayKey_.reset();
    // Every pixel is drawn again, so an image of the same size and format is kept.
    if (visualizerUnderlay_.size() != area.size() || visualizerUnderlay_.format() != format)
        visualizerUnderlay_ = QImage(area.size(), format);
    if (visualizerUnderlay_.isNull())
        return false;
    // What paintEvent draws under the visualiser, moved so that the area's corner is the image's.
    QPainter painter(&visualizerUnderlay_);
    painter.translate(-area.topLeft());
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    if (baseShown)
        painter.drawImage(baseLayer_.frame, baseLayer_.contents);
    else
        painter.fillRect(rect(), Qt::transparent);
    if (patchShown)
        painter.drawImage(patchLayer_.frame, patchLayer_.contents);
    painter.end();
    underlayKey_ = key;
    return true;
}

bool SkinView::blitVisualizer()
{
    if (paintPending_ || visualizerLayer_.hidden || !visualizerBitmap_ || visualizerBitmap_->pixels().empty())
        return false;
    // Whole device pixels per skin pixel only: a fractional scale is left to Qt's sampling.
    const QRect area = visualizerLayer_.frame.toRect();
    if (QRectF(area) != visualizerLayer_.frame || !SkinScale::isWhole(scale_))
        return false;
    const skinkit::Bitmap& bitmap = *visualizerBitmap_;
    const int factor = static_cast<int>(std::lround(scale_));
    if (bitmap.width() * factor != area.width() || bitmap.height() * factor != area.height())
        return false;
    // Whatever paintEvent draws over the visualiser needs its pass.
    if (covers(marqueeLayer_, visualizerLayer_.frame))
        return false;
    if (kind_ == skinkit::WindowKind::main && !overlayClip_.hidden && !overlayText_.hidden
        && overlayClip_.frame.intersects(visualizerLayer_.frame))
        return false;
    if (!clearOrOpaque(bitmap))
        return false;
    QWidget* top = window();
    QWindow* handle = top->windowHandle();
    QBackingStore* store = backingStore();
    // The window's ratio, not the widget's: that one asks the screen each time.
    if (!handle || !store || !store->handle() || handle->devicePixelRatio() != 1)
        return false;

    const QRect target = area.translated(mapTo(top, QPoint(0, 0)));
    // The region is kept while the target stays: making one allocates.
    if (blitTarget_ != target) {
        blitTarget_ = target;
        blitRegion_ = QRegion(target);
    }
    const QRegion& region = blitRegion_;
    store->beginPaint(region);
    QPaintDevice* device = store->paintDevice();
    QImage* image = device && device->devType() == QInternal::Image ? static_cast<QImage*>(device) : nullptr;
    const bool drawable =
        image && image->devicePixelRatio() == 1 && image->rect().contains(target)
        && (image->format() == QImage::Format_RGB32 || image->format() == QImage::Format_ARGB32_Premultiplied)
        && composeUnderlay(area, image->format());
    if (drawable) {
        const auto width = static_cast<int>(bitmap.width());
        const std::uint8_t* source = bitmap.pixels().data();
        const auto rowBytes = static_cast<std::size_t>(area.width()) * sizeof(QRgb);
        for (int y = 0; y < area.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(image->scanLine(target.y() + y)) + target.x();
            std::memcpy(row, visualizerUnderlay_.constScanLine(y), rowBytes);
            const std::uint8_t* line =
                source + static_cast<std::size_t>(y / factor) * static_cast<std::size_t>(width) * 4;
            for (int x = 0; x < width; ++x) {
                const std::uint8_t* pixel = line + static_cast<std::size_t>(x) * 4;
                if (pixel[3] == 0)
                    continue;
                const QRgb value = qRgb(pixel[0], pixel[1], pixel[2]);
                for (int k = 0; k < factor; ++k)
                    row[x * factor + k] = value;
            }
        }
    }
    // A translucent window's store cleared the area at beginPaint: a refusal now is repainted.
    store->endPaint();
    if (!drawable)
        return false;
    // The store keeps the area as not yet sent, so Qt's own next flush over it sends the same pixels.
    if (!pixelSender_.send(*handle, *image, target))
        store->flush(region, handle);
    return true;
}

} // namespace skinui
