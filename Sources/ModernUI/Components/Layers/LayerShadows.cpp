// The casting, keeping and laying of layers' shadows.
#include "ModernUI/Components/Layers/LayerShadows.hpp"
#include "ModernUI/Components/Layers/ImageRows.hpp"

#include "ModernUI/Components/Layers/LayerCaches.hpp"
#include "ModernUI/Components/Layers/LayerContents.hpp"
#include "ModernUI/Components/Layers/LayerPainter.hpp"
#include "ModernUI/Components/Layers/LayerPainter_p.hpp"
#include "ModernUI/Components/Layers/PixelRuns.hpp"
#include "ModernUI/Drawing/ShadowBlur.hpp"

#include <QPaintDevice>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

namespace modernui::layerpainting {

namespace {

thread_local std::uint64_t shadowBlurCount = 0;

// The slot for `layer`'s shadow, emptied when it belonged to a layer that is gone; nullptr when
// the layer is not owned by a shared pointer.
ShadowRaster* shadowRasterFor(const StillLayer& layer)
{
    std::weak_ptr<const StillLayer> owner = layer.weak_from_this();
    if (owner.expired())
        return nullptr;
    ShadowRaster& raster = LayerCaches::ofThisThread().shadows.entry(layer);
    raster.owner = std::move(owner);
    return &raster;
}

// Pictures whose owners told the part outside which they are transparent (a scene's frames, told
// as each is drawn): a few, for the views that draw one a tick each.
struct DrawnPart {
    qint64 picture = 0; // cache key; 0 for none
    QRect part;
};
thread_local std::array<DrawnPart, 4> drawnParts;
thread_local std::size_t nextDrawnPart = 0;

// shownBounds(image) of a 32-bit image that is clear outside `part` (within it), read only there
// and a pixel at a time: the told part of a scene's frame holds its drawn pixels closely.
QRect shownWithin(const QImage& image, const QRect& part)
{
    const uchar* const bits = image.constBits();
    const qsizetype stride = image.bytesPerLine();
    const auto clear = [&](int x, int y) { return qAlpha(reinterpret_cast<const QRgb*>(bits + y * stride)[x]) == 0; };
    // The first pixel with alpha in [from, to) of row y, else `to`; the last, else from - 1.
    const auto first = [&](int y, int from, int to) {
        while (from < to && clear(from, y))
            ++from;
        return from;
    };
    const auto last = [&](int y, int from, int to) {
        while (to > from && clear(to - 1, y))
            --to;
        return to - 1;
    };
    const int start = part.left();
    const int end = part.left() + part.width();
    int top = part.top();
    int left = end;
    while (top <= part.bottom() && (left = first(top, start, end)) == end)
        ++top;
    if (top > part.bottom())
        return QRect();
    int right = last(top, left, end);
    int bottom = part.bottom();
    while (bottom > top && first(bottom, start, end) == end)
        --bottom;
    for (int y = top + 1; y <= bottom; ++y) {
        left = std::min(left, first(y, start, left));
        right = std::max(right, last(y, right + 1, end));
    }
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

// shownBounds(image), read only inside the part its owner told, if any: the bounds are the same.
QRect shownPart(const QImage& image)
{
    const qint64 key = image.cacheKey();
    for (const DrawnPart& told : drawnParts) {
        if (told.picture != key || key == 0 || image.depth() != 32)
            continue;
        return shownWithin(image, told.part & image.rect());
    }
    return shownBounds(image);
}

// Clears the pixels of `old` that lie outside `kept`.
void clearOutside(QImage& image, const QRect& old, const QRect& kept)
{
    // QRect's & would turn a rectangle of negative size round: those are left out.
    const auto clear = [&](int left, int top, int right, int bottom) {
        if (left <= right && top <= bottom)
            LayerPainter::fillPixels(image, QRect(QPoint(left, top), QPoint(right, bottom)), 0);
    };
    if (old.isEmpty())
        return;
    if (kept.isEmpty()) {
        clear(old.left(), old.top(), old.right(), old.bottom());
        return;
    }
    // The rows above and below the kept part, then what lies left and right of it.
    clear(old.left(), old.top(), old.right(), std::min(old.bottom(), kept.top() - 1));
    clear(old.left(), std::max(old.top(), kept.bottom() + 1), old.right(), old.bottom());
    const int top = std::max(old.top(), kept.top());
    const int bottom = std::min(old.bottom(), kept.bottom());
    clear(old.left(), top, std::min(old.right(), kept.left() - 1), bottom);
    clear(std::max(old.left(), kept.right() + 1), top, old.right(), bottom);
}

// A cleared image of `size` for a shadow that will cover `cast`: the kept shadow's pixels when
// nothing else holds them (a scene's shadow changes on every tick), cleared outside `cast` only
// where the last shadow left pixels.
QImage reusedShadowImage(ShadowRaster* kept, QSize size, const QRect& cast)
{
    if (!kept || kept->shadow.size() != size || kept->shadow.format() != layerGroupFormat || !kept->shadow.isDetached())
        return clearedGroupImage(size);
    QImage image = std::move(kept->shadow);
    clearOutside(image, kept->shown.value_or(image.rect()) & image.rect(), cast & image.rect());
    return image;
}

// Whether `kept` holds what `contents` drew last time, where it drew it now (`drawn`, whose
// shadow covers `cast`): the kept object is the picture laid last (shared) or an image of the
// contents' size that holds their pixels where they drew, so that a drawing that moves within its
// picture (a scene's bars, on every tick) is kept in the same buffer.
bool keptDrawingIs(const ShadowRaster& kept, const QImage& contents, const QRect& drawn, const QRect& cast)
{
    if (kept.drawnAt != drawn.topLeft() || kept.shown != cast || kept.object.size() != contents.size()
        || kept.object.format() != contents.format())
        return false;
    if (kept.object.cacheKey() == contents.cacheKey())
        return true;
    const auto rowBytes = 4 * static_cast<std::size_t>(drawn.width());
    const qsizetype keptLine = kept.object.bytesPerLine();
    const qsizetype line = contents.bytesPerLine();
    const uchar* keptRow = kept.object.constBits() + drawn.top() * keptLine + 4 * drawn.left();
    const uchar* row = contents.constBits() + drawn.top() * line + 4 * drawn.left();
    for (int y = drawn.top(); y <= drawn.bottom(); ++y, keptRow += keptLine, row += line) {
        if (std::memcmp(keptRow, row, rowBytes) != 0)
            return false;
    }
    return true;
}

void keepDrawing(ShadowRaster& kept, const QImage& contents, const QRect& drawn)
{
    if (kept.object.size() != contents.size() || kept.object.format() != contents.format() || !kept.object.isDetached())
        kept.object = QImage(contents.size(), contents.format());
    const ImageRows keptRows(kept.object);
    const auto rowBytes = 4 * static_cast<std::size_t>(drawn.width());
    for (int y = drawn.top(); y <= drawn.bottom(); ++y)
        std::memcpy(keptRows[y] + drawn.left(), contents.constScanLine(y) + 4 * drawn.left(), rowBytes);
}

// A blurred shadow and where its top-left falls in the pixels of what cast it.
struct CastShadow {
    QImage image;
    QPointF at;
    QRect shown; // of the image: every pixel outside it is clear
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
    QRect shown(QPoint(), shadowSize);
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
            const QRect drawn = shownBounds(object);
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
        const QRect drawn = shownPart(content);
        const QImage part = drawn.isEmpty()
                                ? QImage()
                                : QImage(content.constScanLine(drawn.top()) + 4 * drawn.left(), drawn.width(),
                                         drawn.height(), content.bytesPerLine(), content.format());
        // The blur reaches `spread` past the drawn pixels on each side.
        const QRect cast(drawn.topLeft(), drawn.size() + QSize(2 * spread, 2 * spread));
        shown = drawn.isEmpty() ? QRect() : cast;
        if (sameLook && !kept->path && keptDrawingIs(*kept, content, drawn, shown)) {
            shadow = kept->shadow;
        } else {
            shadow = reusedShadowImage(kept, shadowSize, drawn.isEmpty() ? QRect() : cast);
            if (!drawn.isEmpty()) {
                ShadowBlur::cast(part, blur, color, shadow, drawn.topLeft());
                ++shadowBlurCount;
            }
            if (kept) {
                kept->path.reset();
                kept->toImage = QTransform();
                keepDrawing(*kept, content, drawn);
                kept->drawnAt = drawn.topLeft();
            }
        }
    }
    if (kept && kept->shadow.cacheKey() != shadow.cacheKey()) {
        kept->groupSize = content.size();
        kept->blur = blur;
        kept->color = color;
        kept->shadow = shadow;
        kept->shown = shown;
    }
    const QSizeF offset = layer.shadowOffset();
    const QPointF shift = toImage.map(QPointF(offset.width(), offset.height())) - toImage.map(QPointF(0, 0));
    return {shadow, QPointF(shift.x() - spread, shift.y() - spread), shown};
}

// A layer's shadow blurred from its contents and laid with them straight into the painter's image,
// in one pass over the picture's rows: each row of the shadow is blended as it is made, and the
// contents' row over it at once, where the engine's path made an image of the shadow, blitted it,
// then blitted the contents through its generic fetch. Every pixel gets the blends in the same
// order. Answers false, drawing nothing, where the engine would not lay them pixel for pixel.
bool layShadowAndContents(QPainter& painter, const StillLayer& layer, const QImage& contents, const QTransform& toImage,
                          QPoint at, double ratio, double now)
{
    if (!blitsPlainly(painter, deviceBase(painter), ratio))
        return false;
    const double deviceScale = std::sqrt(std::abs(toImage.determinant()));
    const double blur = layer.presented("shadowRadius", layer.shadowRadius(), now) * deviceScale;
    const int spread = ShadowBlur::spread(blur);
    const QSizeF offset = layer.shadowOffset();
    const QPointF shift = toImage.map(QPointF(offset.width(), offset.height())) - toImage.map(QPointF(0, 0));
    const QPointF from = QPointF(at) + shift - QPointF(spread, spread);
    const QPoint origin(static_cast<int>(std::lround(from.x())), static_cast<int>(std::lround(from.y())));
    if (from != QPointF(origin))
        return false;
    QColor color = layer.shadowColor();
    color.setAlphaF(static_cast<float>(color.alphaF() * layer.presented("shadowOpacity", layer.shadowOpacity(), now)));
    const QSize shadowSize = contents.size() + QSize(2 * spread, 2 * spread);
    ShadowRaster* kept = static_cast<double>(shadowSize.width()) * shadowSize.height() <= shadowRasterPixels
                             ? shadowRasterFor(layer)
                             : nullptr;
    const QRect drawn = shownPart(contents);
    const QRect cast = drawn.isEmpty() ? QRect() : QRect(drawn.topLeft(), drawn.size() + QSize(2 * spread, 2 * spread));
    auto& device = *static_cast<QImage*>(painter.device());
    const bool again = kept && !kept->path && kept->groupSize == contents.size() && kept->blur == blur
                       && kept->color == color && keptDrawingIs(*kept, contents, drawn, cast);
    if (again && kept->shadow.size() == shadowSize) {
        kept->backoff = 0;
        blitOverPart(device, origin, kept->shadow, cast);
        blitPictureOverPart(device, at, contents, drawn);
        return true;
    }
    // A shadow kept last time (its drawing or its path with it) that this paint does not lay again.
    if (kept && !kept->shadow.isNull() && (!kept->object.isNull() || kept->path)) {
        kept->backoff = std::min(16, std::max(1, 2 * kept->backoff));
        kept->skip = kept->backoff;
    }
    if (kept && kept->skip > 0) {
        // Nothing kept: the next paint blurs again whatever it lays. The shadow's pixels stay, as
        // `shown` tells them, for the next shadow kept to reuse: no image made and cleared anew.
        --kept->skip;
        kept->object = QImage();
        kept = nullptr;
    }
    // Kept as the engine's path keeps it: blurred again only when the contents change.
    QImage shadow = kept ? reusedShadowImage(kept, shadowSize, cast) : QImage();
    if (!drawn.isEmpty()) {
        const QRect shown = QRect(drawn.translated(at)) & device.rect();
        const QPoint castAt = origin + drawn.topLeft();
        const int left = std::max(0, -castAt.x());
        const int right = std::min(cast.width(), device.width() - castAt.x());
        const bool rgba = contents.format() == QImage::Format_RGBA8888_Premultiplied;
        const ImageRows deviceRows(device);
        const bool keepsShadow = !shadow.isNull();
        const ImageRows shadowRows(shadow);
        const uchar* const contentsBits = contents.constBits();
        const qsizetype contentsLine = contents.bytesPerLine();
        const int height = device.height();
        int pending = shown.top();
        const auto layRow = [&](int y) {
            auto* line = deviceRows[y] + shown.left();
            const auto* pixels = reinterpret_cast<const std::uint32_t*>(contentsBits + (y - at.y()) * contentsLine)
                                 + (shown.left() - at.x());
            if (rgba)
                overRgbaPixels(line, pixels, shown.width());
            else
                overPixels(line, pixels, shown.width());
        };
        const auto rowBytes = 4 * static_cast<std::size_t>(cast.width());
        auto lay = [&](int y, const QRgb* pixels) {
            if (keepsShadow)
                std::memcpy(shadowRows[cast.top() + y] + cast.left(), pixels, rowBytes);
            const int row = castAt.y() + y;
            if (row < 0 || row >= height || left >= right)
                return;
            for (; pending < std::min(row, shown.bottom() + 1); ++pending)
                layRow(pending);
            overPixels(deviceRows[row] + castAt.x() + left, pixels + left, right - left);
            if (pending == row && pending <= shown.bottom())
                layRow(pending++);
        };
        ShadowBlur::castRows(contents, drawn, blur, color, keepsShadow ? 0 : -castAt.y(),
                             keepsShadow ? cast.height() : device.height() - castAt.y(), lay);
        ++shadowBlurCount;
        for (; pending <= shown.bottom(); ++pending)
            layRow(pending);
    }
    if (kept) {
        // The layer's contents change only by a new picture: the kept one is shared, not copied.
        if (!again)
            kept->object = contents;
        kept->drawnAt = drawn.topLeft();
        kept->path.reset();
        kept->toImage = QTransform();
        kept->groupSize = contents.size();
        kept->blur = blur;
        kept->color = color;
        kept->shadow = std::move(shadow);
        kept->shown = cast;
    }
    return true;
}

} // namespace

void tellDrawnPart(const QImage& picture, const QRect& part)
{
    const qint64 key = picture.cacheKey();
    if (key == 0)
        return;
    DrawnPart* slot = std::find_if(drawnParts.begin(), drawnParts.end(),
                                   [key](const DrawnPart& told) { return told.picture == key; });
    if (slot == drawnParts.end()) {
        slot = &drawnParts[nextDrawnPart];
        nextDrawnPart = (nextDrawnPart + 1) % drawnParts.size();
    }
    *slot = {key, part};
}

QImage withShadow(const StillLayer& layer, const QImage& content, const QTransform& toImage, double now)
{
    const CastShadow shadow = castShadow(layer, content, toImage, now);
    QImage group = clearedGroupImage(content.size());
    QPainter painter(&group);
    LayerPainter::blit(painter, shadow.at, shadow.image);
    LayerPainter::blit(painter, QPointF(0, 0), content);
    return group;
}

bool paintShadowDirectly(QPainter& painter, const StillLayer& layer, const QRectF& bounds, double opacity, double now)
{
    const QImage& contents = layer.contents();
    if (opacity < 1 || layer.mask() || layer.compositingFilter() != CompositingFilter::normal || layer.shadowPath()
        || contents.isNull() || layerAs<StillGradientLayer>(layer) || !drawsOnce(layer, now)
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
    if (layShadowAndContents(painter, layer, contents, toDevice * QTransform::fromTranslate(-at.x(), -at.y()), at,
                             ratio, now))
        return true;
    const CastShadow shadow = castShadow(layer, contents, toDevice * QTransform::fromTranslate(-at.x(), -at.y()), now);
    QImage image = shadow.image;
    image.setDevicePixelRatio(ratio);
    painter.save();
    painter.resetTransform();
    const QPointF from = QPointF(at) + shadow.at;
    const QPoint pixel(static_cast<int>(std::lround(from.x())), static_cast<int>(std::lround(from.y())));
    const QTransform base = painter.deviceTransform();
    // Straight into the picture where the engine would blit it pixel for pixel, and only over the
    // part the blur reached: the shadow's image is remade on every tick of a scene.
    const auto plain = from == QPointF(pixel) ? plainBlitAt(painter, base, pixel, image) : std::nullopt;
    if (plain)
        blitOverPart(*static_cast<QImage*>(painter.device()), *plain, image, shadow.shown);
    else
        LayerPainter::blit(painter, from / ratio, image);
    painter.restore();
    paintLayerBody(painter, layer, bounds, now, RoundedClip::path);
    return true;
}

} // namespace modernui::layerpainting

namespace modernui {

std::uint64_t LayerPainter::shadowsBlurred()
{
    return layerpainting::shadowBlurCount;
}

} // namespace modernui
