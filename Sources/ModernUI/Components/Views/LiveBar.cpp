#include "ModernUI/Components/Views/LiveBar.hpp"
#include "ModernUI/Components/Layers/ImageRows.hpp"

#include "ModernUI/Components/Layers/RasterPixels.hpp"

#include "ModernUI/Components/Layers/LayerPainter.hpp"
#include "ModernUI/Components/Layers/PixelLanes.hpp"
#include "ModernUI/Components/Layers/StillLayer.hpp"
#include "ModernUI/Drawing/SceneGradient.hpp"
#include "ModernUI/Theme/ModernPalette.hpp"
#include "ModernUI/Motion/Animation.hpp"
#include "ModernUI/Motion/MediaClock.hpp"
#include "ModernUI/Motion/Motion.hpp"
#include "ModernUI/Motion/MotionPreference.hpp"

#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>
#include <vector>

namespace modernui {

namespace {

// The light's animated key: its paint area follows the same value the animation moves.
constexpr const char* sweepKey = "position.x";

// The union of `parts` when it is one rectangle: the non-empty ones span the same rows and
// overlap or touch from left to right.
std::optional<QRect> oneRect(std::array<QRect, 3> parts)
{
    // Three by their left edges (the order of equal ones does not change the answer).
    const auto order = [&parts](std::size_t a, std::size_t b) {
        if (parts[b].left() < parts[a].left())
            std::swap(parts[a], parts[b]);
    };
    order(0, 1);
    order(1, 2);
    order(0, 1);
    std::optional<QRect> whole;
    for (const QRect& part : parts) {
        if (part.isEmpty())
            continue;
        if (whole
            && (part.top() != whole->top() || part.bottom() != whole->bottom() || part.left() > whole->right() + 1))
            return std::nullopt;
        whole = whole ? (*whole | part) : part;
    }
    return whole ? whole : std::optional<QRect>(QRect());
}

#ifdef __SSE2__
using pixellanes::mulFour;
using pixellanes::overFour;
#endif

} // namespace

LiveBar::LiveBar(QWidget* parent)
    : LayerHost(parent)
    , AccessibleElement(this, AccessibleRole::staticText, QStringLiteral("Live"))
    , track_(StillGradientLayer::make())
    , sweep_(StillGradientLayer::make())
    , trackAlone_(StillGradientLayer::make())
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    track_->setStartPoint(QPointF(0, 0.5));
    track_->setEndPoint(QPointF(1, 0.5));
    track_->setMasksToBounds(true);
    trackAlone_->setStartPoint(QPointF(0, 0.5));
    trackAlone_->setEndPoint(QPointF(1, 0.5));
    trackAlone_->setMasksToBounds(true);
    sweep_->setStartPoint(QPointF(0, 0.5));
    sweep_->setEndPoint(QPointF(1, 0.5));
    sweep_->setColors({QColor::fromRgbF(1, 1, 1, 0), QColor::fromRgbF(1, 1, 1, 0.55F), QColor::fromRgbF(1, 1, 1, 0)});
    sweep_->setHidden(true);
    layer().addSublayer(track_);
    track_->addSublayer(sweep_);
    MotionPreference::onChange(this, [this] { updateSweep(); });
}

void LiveBar::apply(const ModernPalette& palette)
{
    track_->setColors({palette.accentDeep.cgColor(0.75), palette.accent.cgColor(0.85)});
    trackAlone_->setColors(track_->colors());
}

void LiveBar::setAnimating(bool animating)
{
    if (animating == isAnimating_)
        return;
    isAnimating_ = animating;
    updateSweep();
}

void LiveBar::updateSweep()
{
    sweep_->removeAllAnimations();
    const bool reduce = MotionPreference::reduceMotion();
    sweep_->setHidden(!(isAnimating_ && !reduce));
    const double width = layer().bounds().width();
    if (!isAnimating_ || reduce || !(width > 0))
        return;
    // The light enters fully from the left and leaves fully on the right ("sweep").
    BasicAnimation sweep(AnimatedValue(-0.15 * width), AnimatedValue(1.15 * width), 2.6, Motion::easeInOut());
    sweep.repeatCount = std::numeric_limits<double>::infinity();
    sweep_->addAnimation(sweepKey, std::move(sweep));
}

void LiveBar::layoutLayers()
{
    const QRectF bounds(QPointF(0, 0), QSizeF(contentRect().size()));
    track_->setFrame(bounds);
    track_->setCornerRadius(bounds.height() / 2);
    trackAlone_->setFrame(bounds.translated(QPointF(contentRect().topLeft())));
    trackAlone_->setCornerRadius(bounds.height() / 2);
    sweep_->setFrame(QRectF(-0.3 * bounds.width(), 0, 0.3 * bounds.width(), bounds.height()));
}

QRectF LiveBar::lightBounds(double now) const
{
    const QRectF bounds = sweep_->bounds();
    const double x = sweep_->presented(sweepKey, sweep_->position().x(), now);
    return QRectF(x - sweep_->anchorPoint().x() * bounds.width(), sweep_->frame().y(), bounds.width(), bounds.height());
}

QRect LiveBar::sweepArea(double now) const
{
    return sweep_->isHidden() || track_->isHidden() ? QRect() : sweepArea(lightBounds(now));
}

QRect LiveBar::sweepArea(const QRectF& light) const
{
    if (sweep_->isHidden() || track_->isHidden())
        return QRect();
    // A pixel either side for the smoothed edges, in the widget's space.
    const QRect covered = light.translated(track_->frame().topLeft() + QPointF(contentRect().topLeft()))
                              .toAlignedRect()
                              .adjusted(-2, -1, 2, 1);
    return covered & rect();
}

std::array<QRect, 3> LiveBar::framePlaces() const
{
    // Where the light was painted and where it will be. The frame may be painted a little after
    // this asks: room for one more 60 Hz step ahead.
    const double now = MediaClock::shared().now();
    return {paintedSweep_, sweepArea(now), sweepArea(now + 1.0 / 60)};
}

QRegion LiveBar::animationFrameArea() const
{
    // The places nearly always overlap in one band of rows: one rectangle spares the region's
    // arithmetic.
    const std::array<QRect, 3> parts = framePlaces();
    if (const auto one = oneRect(parts))
        return QRegion(*one);
    return QRegion(parts[0]) | parts[1] | parts[2];
}

QRegion LiveBar::tickArea() const
{
    return isAnimating_ && !sweep_->isHidden() ? animationFrameArea() : QRegion();
}

std::optional<QRect> LiveBar::tickRect() const
{
    return isAnimating_ && !sweep_->isHidden() ? oneRect(framePlaces()) : std::optional<QRect>(QRect());
}

void LiveBar::paintEvent(QPaintEvent* event)
{
    const double now = MediaClock::shared().now();
    const bool sweeps = !sweep_->isHidden() && !track_->isHidden();
    const QRectF light = sweeps ? lightBounds(now) : QRectF();
    bool painted = false;
    if (sweeps) {
        QPainter painter(this);
        underlay_.capture(painter, event->region(), rect(), *this);
        painted = paintSweepFrame(painter, event->rect(), now, light);
    } else {
        underlay_.forget(event->region());
    }
    // (The painter above has ended: the layers' own paint opens another.)
    if (!painted)
        LayerHost::paintEvent(event);
    paintedSweep_ = sweepArea(light);
}

bool LiveBar::mayWriteDirect(const QRect& area) const
{
    return isAnimating_ && !sweep_->isHidden() && !track_->isHidden() && rect().contains(area);
}

bool LiveBar::paintDirect(QPainter& painter, const QRect& area)
{
    if (!mayWriteDirect(area))
        return false;
    const double now = MediaClock::shared().now();
    const QRectF light = lightBounds(now);
    if (!paintSweepFrame(painter, area, now, light))
        return false;
    paintedSweep_ = sweepArea(light);
    return true;
}

bool LiveBar::writeDirect(QImage& store, const StoreUnderlay::Placement& placement, const QRect& area)
{
    // paintDirect's frame through a painter on the store at `placement` (its device transform the
    // upright whole scale) over the restored underlay: the underlay's rows copied, and the track
    // and the light laid over them where the frame meets the track, row by row.
    if (!mayWriteDirect(area) || store.format() != QImage::Format_ARGB32_Premultiplied)
        return false;
    const double now = MediaClock::shared().now();
    const QRectF light = lightBounds(now);
    const double scale = placement.scale;
    const auto sweep = sweepPixels(QTransform::fromScale(scale, scale), area, now);
    if (!sweep || !LiveBarLight::fills(sweep->lightMatrix, light))
        return false;
    const auto under = underlay_.rows(store, placement, area);
    if (!under)
        return false;
    const QRect& device = under->device;
    const QRect pixels = sweep->pixels.translated(placement.offset);
    const QRect& inPicture = sweep->inPicture;
    if (!pixels.isEmpty() && !device.contains(pixels))
        return false;
    const std::span<std::uint32_t> row(lightRow_.data() + inPicture.left(),
                                       static_cast<std::size_t>(std::max(0, inPicture.width())));
    if (!pixels.isEmpty())
        lightFill_.fill(row, inPicture.left(), sweep->lightMatrix, light.left(), light.width());
    const auto bytes = static_cast<std::size_t>(device.width()) * 4;
    const ImageRows pixelRows(store);
    for (int y = device.top(); y <= device.bottom(); ++y) {
        auto* line = pixelRows[y];
        std::memcpy(line + device.left(), under->row(y) + device.left(), bytes);
        if (y < pixels.top() || y > pixels.bottom())
            continue;
        layRow(line + pixels.left(), inPicture.top() + (y - pixels.top()), inPicture, row);
    }
    paintedSweep_ = sweepArea(light);
    return true;
}

std::optional<LiveBar::SweepPixels> LiveBar::sweepPixels(const QTransform& base, const QRect& area, double now)
{
    const double scale = base.m11();
    const QRectF track = trackAlone_->frame();
    const QPointF origin = base.map(track.topLeft());
    const auto whole = [](double v) { return std::abs(v - std::round(v)) < 1e-6; };
    if (base.type() > QTransform::TxScale || !(scale > 0) || base.m22() != scale || !whole(origin.x())
        || !whole(origin.y()) || !(track.width() > 0 && track.height() > 0) || layer().opacity() != 1
        || track_->opacity() != 1 || sweep_->opacity() != 1)
        return std::nullopt;
    // The pictures hold device pixels from the track's origin, so Qt's painter (at the widget's
    // place in the store) and a direct frame's (at the store's origin) share them: a picture made
    // again can differ from the first a step at the rounded ends, as the layer painter fills a
    // gradient straight the first time and from its kept raster after.
    const QPoint at = origin.toPoint();
    const QTransform toPicture =
        QTransform::fromTranslate(-track.x(), -track.y()) * QTransform::fromScale(scale, scale);
    if (trackPicture_.isNull() || pictureGeneration_ != treeGeneration() || pictureScale_ != scale) {
        pictureGeneration_ = treeGeneration();
        pictureScale_ = scale;
        trackPixels_ = toPicture.mapRect(track).toAlignedRect().adjusted(-1, -1, 1, 1);
        const QTransform content = toPicture * QTransform::fromTranslate(-trackPixels_.x(), -trackPixels_.y());
        trackPicture_ = QImage(trackPixels_.size(), QImage::Format_ARGB32_Premultiplied);
        trackPicture_.fill(Qt::transparent);
        trackMask_ = trackPicture_;
        {
            QPainter picture(&trackPicture_);
            picture.setTransform(content);
            LayerPainter::paint(picture, *trackAlone_, now);
        }
        {
            QPainter mask(&trackMask_);
            mask.setRenderHint(QPainter::Antialiasing);
            mask.setTransform(content);
            mask.fillPath(LayerPainter::roundedBounds(track, trackAlone_->cornerRadius()), Qt::white);
        }
        // The light's colours are part of the tree: they change only with it.
        const std::vector<QColor>& colors = sweep_->colors();
        const std::vector<double>& locations = sweep_->locations();
        const auto stops = SceneGradient::make(
            colors, locations.size() == colors.size() ? std::span<const double>(locations) : std::span<const double>());
        lightStops_ = stops ? stops->stops() : QGradientStops();
        lightFill_.setStops(lightStops_);
        lightRow_.assign(static_cast<std::size_t>(trackPixels_.width()), 0U);
    }
    const QRect placed = trackPixels_.translated(at);
    SweepPixels sweep;
    sweep.pixels = base.mapRect(QRectF(area)).toAlignedRect() & placed;
    sweep.inPicture = sweep.pixels.translated(-placed.topLeft());
    sweep.lightMatrix = toPicture * QTransform::fromTranslate(-trackPixels_.x(), -trackPixels_.y());
    sweep.lightMatrix.translate(track.x(), track.y());
    return sweep;
}

// A frame of the sweep without clipping the painter to the rounded track (the raster engine
// rasterizes such a clip on every paint and hands fills through it to its pool): the still track
// is a kept picture, and only the light is drawn anew, cut by the outline's kept coverage.
// False, with nothing drawn, where the device is not upright at whole pixels: the caller paints
// the layers as they are.
bool LiveBar::paintSweepFrame(QPainter& painter, const QRect& area, double now, const QRectF& lit)
{
    const auto sweep = sweepPixels(painter.deviceTransform(), area, now);
    if (!sweep)
        return false;
    const QRect& pixels = sweep->pixels;
    const QRect& inPicture = sweep->inPicture;
    const QTransform& lightMatrix = sweep->lightMatrix;
    if (pixels.isEmpty())
        return true;
    if (!LiveBarLight::fills(lightMatrix, lit)) {
        paintLightWithQt(painter, pixels, inPicture, lightMatrix, lit);
        return true;
    }
    // The light is filled here rather than by the layer painter, which fills a gradient straight the
    // first time it sees it and from a kept raster after, a step apart: a tick's frame and Qt's paint
    // of the bar at one instant would differ. Every row of it is the same before the outline cuts it.
    const std::span<std::uint32_t> row(lightRow_.data() + inPicture.left(),
                                       static_cast<std::size_t>(inPicture.width()));
    lightFill_.fill(row, inPicture.left(), lightMatrix, lit.left(), lit.width());
    if (writeInto(painter, pixels, inPicture, row))
        return true;
    // Through the painter (Qt's paint of the widget): the light's pixels first, cut by the outline.
    if (light_.size() != trackPixels_.size())
        light_ = QImage(trackPixels_.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = inPicture.top(); y <= inPicture.bottom(); ++y) {
        const auto* mask = reinterpret_cast<const std::uint32_t*>(trackMask_.constScanLine(y)) + inPicture.left();
        auto* out = reinterpret_cast<std::uint32_t*>(light_.scanLine(y)) + inPicture.left();
        for (std::size_t x = 0; x < row.size(); ++x)
            out[x] = pixelMul(row[x], qAlpha(mask[x]));
    }
    drawPictures(painter, pixels, inPicture);
    return true;
}

// The frame's pixels straight into the painter's image, as drawing the track's picture and then the
// light over it gives them: false, with nothing written, where the painter does not paint a plain
// image at the device pixels the frame names.
bool LiveBar::writeInto(QPainter& painter, const QRect& pixels, const QRect& inPicture,
                        std::span<const std::uint32_t> row) const
{
    QPaintDevice* device = painter.device();
    if (!device || device->devType() != QInternal::Image || painter.opacity() != 1
        || painter.compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    auto& image = *static_cast<QImage*>(device);
    if (image.format() != QImage::Format_ARGB32_Premultiplied || !QRect(QPoint(), image.size()).contains(pixels))
        return false;
    // The direct frames clip the painter to the frame's rectangle.
    if (painter.hasClipping()
        && !painter.deviceTransform().mapRect(painter.clipBoundingRect()).toAlignedRect().contains(pixels))
        return false;
    const ImageRows pixelRows(image);
    for (int y = 0; y < pixels.height(); ++y)
        layRow(pixelRows[pixels.top() + y] + pixels.left(), inPicture.top() + y, inPicture, row);
    return true;
}

void LiveBar::layRow(std::uint32_t* out, int pictureRow, const QRect& inPicture,
                     std::span<const std::uint32_t> row) const
{
    const auto* track =
        reinterpret_cast<const std::uint32_t*>(trackPicture_.constScanLine(pictureRow)) + inPicture.left();
    const auto* mask = reinterpret_cast<const std::uint32_t*>(trackMask_.constScanLine(pictureRow)) + inPicture.left();
    std::size_t x = 0;
#ifdef __SSE2__
    for (; x + 4 <= row.size(); x += 4) {
        const auto load = [x](const std::uint32_t* p) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x));
        };
        __m128i alpha = _mm_srli_epi32(load(mask), 24);
        alpha = _mm_or_si128(alpha, _mm_slli_epi32(alpha, 16));
        const __m128i light = mulFour(load(row.data()), alpha);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), overFour(light, overFour(load(track), load(out))));
    }
#endif
    for (; x < row.size(); ++x)
        out[x] = sourceOver(sourceOver(out[x], track[x]), pixelMul(row[x], qAlpha(mask[x])));
}

void LiveBar::drawPictures(QPainter& painter, const QRect& pixels, const QRect& inPicture)
{
    const QTransform fromDevice = painter.deviceTransform().inverted();
    const double scale = painter.deviceTransform().m11();
    painter.save();
    painter.resetTransform();
    painter.drawImage(QRectF(fromDevice.map(QPointF(pixels.topLeft())), QSizeF(pixels.size()) / scale), trackPicture_,
                      QRectF(inPicture));
    painter.drawImage(QRectF(fromDevice.map(QPointF(pixels.topLeft())), QSizeF(pixels.size()) / scale), light_,
                      QRectF(inPicture));
    painter.restore();
}

// The light filled by Qt, where the own fill cannot promise Qt's bytes.
void LiveBar::paintLightWithQt(QPainter& painter, const QRect& pixels, const QRect& inPicture,
                               const QTransform& lightMatrix, const QRectF& lit)
{
    if (light_.size() != trackPixels_.size())
        light_ = QImage(trackPixels_.size(), QImage::Format_ARGB32_Premultiplied);
    light_.fill(Qt::transparent);
    {
        QPainter light(&light_);
        light.setTransform(lightMatrix);
        if (!lightStops_.isEmpty()) {
            QLinearGradient gradient(QPointF(lit.left(), lit.center().y()), QPointF(lit.right(), lit.center().y()));
            gradient.setStops(lightStops_);
            light.setRenderHint(QPainter::Antialiasing);
            light.fillPath(LayerPainter::roundedBounds(lit, 0), gradient);
        }
        light.resetTransform();
        light.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        light.drawImage(inPicture.topLeft(), trackMask_, inPicture);
    }
    drawPictures(painter, pixels, inPicture);
}

void LiveBar::resizeEvent(QResizeEvent* event)
{
    const double oldWidth = track_->bounds().width();
    LayerHost::resizeEvent(event);
    layoutLayers();
    // A bar of a new width restarts its sweep with that width; a repeated resize event leaves it.
    if (isAnimating_ && track_->bounds().width() != oldWidth)
        updateSweep();
}

} // namespace modernui
