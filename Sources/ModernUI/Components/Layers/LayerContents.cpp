// A layer's picture, placed by its gravity and drawn in bands, in soft light or through a transition.
#include "ModernUI/Components/Layers/LayerContents.hpp"

#include "ModernUI/Components/Layers/LayerPainter.hpp"
#include "ModernUI/Components/Layers/LayerPainter_p.hpp"
#include "ModernUI/Components/Layers/SoftLightBlend.hpp"
#include "ModernUI/Motion/Animation.hpp"

#include <QScopeGuard>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>

namespace modernui::layerpainting {

namespace {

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

void paintImage(QPainter& painter, const StillLayer& layer, const QImage& image, const QRectF& bounds, double alpha)
{
    if (image.isNull() || alpha <= 0)
        return;
    const QRectF target = gravityRect(layer, image, bounds);
    const double deviceScale = std::sqrt(std::abs(painter.transform().determinant()));
    const bool magnifying = target.width() * deviceScale > image.width();
    const ContentsFilter filter = magnifying ? layer.magnificationFilter() : layer.minificationFilter();
    // Only the hints and the opacity change here: put back by hand, cheaper than a save.
    const QPainter::RenderHints hints = painter.renderHints();
    const double opacity = painter.opacity();
    const auto putBack = qScopeGuard([&] {
        if (painter.renderHints() != hints) {
            painter.setRenderHints(~hints, false);
            painter.setRenderHints(hints, true);
        }
        if (painter.opacity() != opacity)
            painter.setOpacity(opacity);
    });
    if (alpha != 1)
        painter.setOpacity(painter.opacity() * alpha);
    // Soft light samples by the filter it is given, not by the hints: the grain, blended on every
    // tick, then leaves them alone.
    if (paintSoftLight(painter, image, target, filter == ContentsFilter::linear))
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform, filter == ContentsFilter::linear);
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
}

} // namespace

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

void paintContents(QPainter& painter, const StillLayer& layer, const QRectF& bounds, double now)
{
    const FadeTransition* fade = nullptr;
    const PushTransition* push = nullptr;
    double progress = 1;
    layer.animations().forEachRunning(now, [&](std::string_view, const Animation& animation, double elapsed) {
        if (animation.transition() == Animation::Transition::fade) {
            fade = static_cast<const FadeTransition*>(&animation);
            push = nullptr;
            progress = fade->progress(elapsed);
        } else if (animation.transition() == Animation::Transition::push) {
            push = static_cast<const PushTransition*>(&animation);
            fade = nullptr;
            progress = push->progress(elapsed);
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

} // namespace modernui::layerpainting
