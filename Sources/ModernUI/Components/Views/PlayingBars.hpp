// The little three-bar equalizer that stands in for the current station's source badge: three
// 3-point bars on the bottom edge that bounce while the station plays, rest at three heights
// while it is paused, and stand still at full height under Reduce Motion. Never takes the mouse.
// Thread: main thread only.
#pragma once

#include "ModernUI/Components/Layers/LayerHost.hpp"
#include "ModernUI/Model/ModernTheme.hpp"

#include <QRectF>

#include <array>
#include <memory>

namespace modernui {

class PlayingBars final : public LayerHost {
    Q_OBJECT
public:
    struct Bar {
        double rest;                  // resting height, as a vertical scale
        std::array<double, 5> bounce; // keyframes of the bounce
        double period;                // seconds
    };
    static const std::array<Bar, 3>& table();

    explicit PlayingBars(QWidget* parent = nullptr);

    const RGB& color() const { return color_; }
    void setColor(const RGB& color);
    bool isAnimating() const { return isAnimating_; }
    // The owner calls update() after a change.
    void setAnimating(bool animating) { isAnimating_ = animating; }
    // Sets each bar's scale and (re)starts or stops the bounce.
    void update();

    const std::array<std::shared_ptr<StillLayer>, 3>& bars() const { return bars_; }
    const QRectF& laidOutFor() const { return laidOutFor_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutBars();

    RGB color_{45.0 / 255, 212.0 / 255, 191.0 / 255};
    bool isAnimating_ = false;
    std::array<std::shared_ptr<StillLayer>, 3> bars_;
    QRectF laidOutFor_;
};

} // namespace modernui
