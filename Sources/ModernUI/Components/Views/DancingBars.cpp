/*
 * Draws three bars on one baseline that either rest or loop through vertical scales. layoutBars
 * places them at full height and a change of state leaves that layout alone; both end in update,
 * which takes the dance off and puts it back if it is wanted.
 */
#include "ModernUI/Components/Views/DancingBars.hpp"

#include "ModernUI/Motion/Animation.hpp"
#include "ModernUI/Motion/MotionPreference.hpp"

#include <QResizeEvent>

#include <limits>
#include <vector>

namespace modernui {

namespace {

struct BarDance {
    double rest;
    std::array<double, 5> scales;
    double duration;
};

// Each row's first and last scales are equal, so the endless loop joins without a jump. The
// durations differ, so the bars drift out of step.
constexpr std::array<BarDance, 3> barDances{{
    {0.45, {0.3, 1.0, 0.5, 0.85, 0.3}, 0.9},
    {0.8, {0.9, 0.35, 1.0, 0.45, 0.9}, 0.75},
    {0.6, {0.55, 0.85, 0.3, 1.0, 0.55}, 1.05},
}};

} // namespace

DancingBars::DancingBars(QWidget* parent)
    : LayerHost(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    for (auto& bar : bars_) {
        bar = StillLayer::make();
        bar->setCornerRadius(1);
        // Scaling about the bottom centre keeps the bars on the baseline.
        bar->setAnchorPoint(QPointF(0.5, 1));
        bar->setBackgroundColor(color_);
        layer().addSublayer(bar);
    }
}

void DancingBars::setColor(const QColor& color)
{
    color_ = color;
    for (auto& bar : bars_)
        bar->setBackgroundColor(color);
}

void DancingBars::setAnimating(bool animating)
{
    // An unchanged state must not reach update, which would start a running dance over.
    if (animating == isAnimating_)
        return;
    isAnimating_ = animating;
    update();
}

void DancingBars::layoutBars()
{
    const QSizeF size = contentRect().size();
    const double w = size.width();
    const double h = size.height();
    for (std::size_t i = 0; i < bars_.size(); ++i) {
        StillLayer& bar = *bars_[i];
        bar.setBounds(QRectF(0, 0, 2.2, h));
        // The gaps share what three bars of 2.2 leave. At a width of 12 each gap is 2.7, so the
        // centres lie at 1.1, 6.0 and 10.9.
        bar.setPosition(QPointF(((w - 6.6) / 2 + 2.2) * static_cast<double>(i) + 1.1, h));
        // The layer itself holds the rest scale, which shows again once the animation is removed.
        bar.setTransform(QTransform::fromScale(1, barDances[i].rest));
    }
    update();
}

void DancingBars::update()
{
    const bool reduce = MotionPreference::reduceMotion();
    for (std::size_t i = 0; i < bars_.size(); ++i) {
        StillLayer& bar = *bars_[i];
        // Removed first in every case, so stopping or reduced motion leaves the bar at rest, and
        // otherwise all three start anew together.
        bar.removeAnimation("transform.scale.y"); // the dance
        if (!isAnimating_ || reduce)
            continue;
        KeyframeAnimation dance;
        dance.setKeyframes(std::span<const double>(barDances[i].scales));
        dance.calculation = KeyframeAnimation::Calculation::cubic;
        dance.duration = barDances[i].duration;
        dance.repeatCount = std::numeric_limits<double>::infinity();
        bar.addAnimation("transform.scale.y", std::move(dance));
    }
}

void DancingBars::resizeEvent(QResizeEvent* event)
{
    LayerHost::resizeEvent(event);
    // A repeated resize event of the same size (as drawing an unshown view sends) is no layout.
    if (event->size() != event->oldSize() || bars_[0]->bounds().isEmpty())
        layoutBars();
}

} // namespace modernui
