/*
 * Shows three bars whose vertical scale either rests at a fixed height or bounces in an endless
 * keyframe animation. The constructor creates the layers, layoutBars() places them on each resize,
 * and update() applies the playing state. setAnimating() only stores a flag, so it has no visible
 * effect until update() runs.
 */
#include "ModernUI/Components/Views/PlayingBars.hpp"

#include "ModernUI/Motion/Animation.hpp"
#include "ModernUI/Motion/MotionPreference.hpp"

#include <QResizeEvent>

#include <limits>
#include <span>

namespace modernui {

const std::array<PlayingBars::Bar, 3>& PlayingBars::table()
{
    // Each bounce ends on the value it starts with, so repeating shows no jump. The periods
    // differ, so the bars drift out of step.
    static const std::array<Bar, 3> bars{{
        {0.45, {0.3, 1.0, 0.5, 0.85, 0.3}, 0.9},
        {0.7, {0.8, 0.35, 1.0, 0.45, 0.8}, 1.1},
        {0.35, {0.5, 0.9, 0.3, 1.0, 0.5}, 0.8},
    }};
    return bars;
}

PlayingBars::PlayingBars(QWidget* parent)
    : LayerHost(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    for (std::size_t i = 0; i < bars_.size(); ++i) {
        auto& bar = bars_[i];
        bar = StillLayer::make();
        bar->setTransform(QTransform::fromScale(1, table()[i].rest));
        bar->setBackgroundColor(color_.cgColor());
        // Grows up from its bottom edge.
        bar->setAnchorPoint(QPointF(0.5, 1));
        layer().addSublayer(bar);
    }
}

void PlayingBars::setColor(const RGB& color)
{
    color_ = color;
    for (auto& bar : bars_)
        bar->setBackgroundColor(color.cgColor());
}

void PlayingBars::layoutBars()
{
    const QRectF bounds(QPointF(0, 0), QSizeF(contentRect().size()));
    const double w = bounds.width();
    const double h = bounds.height();
    for (std::size_t i = 0; i < bars_.size(); ++i) {
        StillLayer& bar = *bars_[i];
        bar.setBounds(QRectF(0, 0, 3, h));
        // x is the bar's centre, as the anchor is at the middle of the bottom edge. For a width of
        // 15 the step is 6 and the centres are 1.5, 7.5 and 13.5, so the outer bars touch both
        // sides.
        bar.setPosition(QPointF(((w - 9) / 2 + 3) * static_cast<double>(i) + 1.5, h));
        bar.setCornerRadius(1.5);
    }
    // update() starts the bounce afresh, so it runs only when the bounds really changed.
    if (bounds != laidOutFor_) {
        laidOutFor_ = bounds;
        update();
    }
}

void PlayingBars::update()
{
    const bool reduce = MotionPreference::reduceMotion();
    for (std::size_t i = 0; i < bars_.size(); ++i) {
        StillLayer& bar = *bars_[i];
        const Bar& shape = table()[i];
        bar.removeAllAnimations();
        // A playing bar gets full scale beneath its animation; under Reduce Motion no animation
        // follows and that height remains.
        bar.setTransform(QTransform::fromScale(1, isAnimating_ ? 1.0 : shape.rest));
        if (!isAnimating_ || reduce)
            continue;
        KeyframeAnimation bounce;
        bounce.setKeyframes(std::span<const double>(shape.bounce));
        bounce.calculation = KeyframeAnimation::Calculation::cubic;
        bounce.duration = shape.period;
        bounce.repeatCount = std::numeric_limits<double>::infinity();
        bar.addAnimation("transform.scale.y", std::move(bounce)); // the bounce
    }
}

void PlayingBars::resizeEvent(QResizeEvent* event)
{
    LayerHost::resizeEvent(event);
    layoutBars();
}

} // namespace modernui
