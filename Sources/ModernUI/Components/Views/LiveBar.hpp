// The bar that takes the position slider's place for live streams: a thin pill in the accent
// colours with a soft light sweeping across it while the stream plays. Under Reduce Motion, or
// while the bar has no width, it shows the bare gradient. Never takes the mouse.
// Thread: main thread only.
#pragma once

#include "ModernUI/Components/Controls/AccessibleControl.hpp"
#include "ModernUI/Components/Layers/LayerHost.hpp"
#include "ModernUI/Components/Views/LiveBarLight.hpp"

#include <QImage>
#include <QTransform>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace modernui {

struct ModernPalette;
class StillGradientLayer;

class LiveBar final : public LayerHost, public AccessibleElement {
    Q_OBJECT
public:
    explicit LiveBar(QWidget* parent = nullptr);

    bool isSweeping() const { return isAnimating_; }
    // A different value runs the sweep update.
    void setAnimating(bool animating);
    // Restarts or removes the sweep for the current state, width and Reduce Motion.
    void updateSweep();
    // The card's palette step: accentDeep at 0.75 on the left, accent at 0.85 on the right.
    void apply(const ModernPalette& palette);

    const StillGradientLayer& track() const { return *track_; }
    const StillGradientLayer& sweep() const { return *sweep_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // Only the light moves: a frame repaints where it was last painted and where it is now.
    QRegion animationFrameArea() const override;
    // A tick moves the light (while the display link ticks, the light moves on its ticks only).
    QRegion tickArea() const override;
    std::optional<QRect> tickRect() const override;
    // A tick's light, written straight into the window's backing store.
    bool mayWriteDirect(const QRect& area) const override;
    bool paintDirect(QPainter& painter, const QRect& area) override;
    bool writeDirect(QImage& store, const StoreUnderlay::Placement& placement, const QRect& area) override;

private:
    void layoutLayers();
    // The light's rectangle at `now`, in the track's space.
    QRectF lightBounds(double now) const;
    // The pixels the light covers at `now`, none while it is hidden or off the bar.
    QRect sweepArea(double now) const;
    // Where a frame's light was painted, is now and is a 60 Hz step ahead.
    std::array<QRect, 3> framePlaces() const;
    QRect sweepArea(const QRectF& light) const;
    // Where a frame of `area` lies for a painter whose device transform is `base`: the device
    // pixels to paint (`pixels`, empty where the frame misses the track), the same in the pictures,
    // and the light's matrix into them; the pictures are made first where the tree or the scale
    // changed. None where the device is not upright at whole pixels.
    struct SweepPixels {
        QRect pixels;
        QRect inPicture;
        QTransform lightMatrix;
    };
    std::optional<SweepPixels> sweepPixels(const QTransform& base, const QRect& area, double now);
    // `lit` is lightBounds(now).
    bool paintSweepFrame(QPainter& painter, const QRect& area, double now, const QRectF& lit);
    // `pixels` are the device pixels to paint, `inPicture` the same in the pictures, `row` the light's
    // pixels of those columns.
    bool writeInto(QPainter& painter, const QRect& pixels, const QRect& inPicture,
                   std::span<const std::uint32_t> row) const;
    // The track's picture and the light (`row`, cut by the outline) over one row of device pixels
    // at `out`: the picture's row `pictureRow`, its columns those of `inPicture`.
    void layRow(std::uint32_t* out, int pictureRow, const QRect& inPicture, std::span<const std::uint32_t> row) const;
    // The track's picture and then `light_` over it, through the painter.
    void drawPictures(QPainter& painter, const QRect& pixels, const QRect& inPicture);
    void paintLightWithQt(QPainter& painter, const QRect& pixels, const QRect& inPicture, const QTransform& lightMatrix,
                          const QRectF& lit);

    bool isAnimating_ = false;
    std::shared_ptr<StillGradientLayer> track_;
    std::shared_ptr<StillGradientLayer> sweep_;
    // The track without the light, painted alone into `trackPicture_`.
    std::shared_ptr<StillGradientLayer> trackAlone_;
    // Device pixels: the still track, its rounded outline's coverage, and where both lie from the
    // track's origin. Made once per tree change and scale, wherever the painter is placed.
    QImage trackPicture_;
    QImage trackMask_;
    QRect trackPixels_;
    std::uint64_t pictureGeneration_ = 0;
    double pictureScale_ = 0;
    QImage light_;              // scratch for the light of one frame painted through a painter
    QGradientStops lightStops_; // the light's colours, taken with the pictures
    LiveBarLight lightFill_;
    std::vector<std::uint32_t> lightRow_; // one row of the light, a pixel for each of the picture's columns
    QRect paintedSweep_;
};

} // namespace modernui
