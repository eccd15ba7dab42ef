#include "ModernUI/Motion/AnimationDriver.hpp"

#include <algorithm>

namespace modernui {

AnimationDriver& AnimationDriver::shared()
{
    static AnimationDriver driver;
    return driver;
}

AnimationDriver::AnimationDriver()
    : clock_([this](double now) { frame(now); })
{
    clock_.setPreferredFramesPerSecond(60);
}

void AnimationDriver::drive(QWidget* widget, std::function<bool(double now)> step, std::function<void()> repaint)
{
    if (!widget || !step)
        return;
    auto found = std::find_if(driven_.begin(), driven_.end(), [&](const Driven& d) { return d.widget == widget; });
    if (found != driven_.end()) {
        found->step = std::move(step);
        found->repaint = std::move(repaint);
        ++found->generation;
    } else {
        driven_.push_back({widget, std::move(step), std::move(repaint), 0});
    }
    clock_.setPaused(false);
}

bool AnimationDriver::isDriving(const QWidget* widget) const
{
    return std::any_of(driven_.begin(), driven_.end(), [&](const Driven& d) { return d.widget == widget; });
}

void AnimationDriver::frame(double now)
{
    // A step may add or remove driven widgets (a repaint that starts an animation): work on a copy.
    const std::vector<Driven> current = driven_;
    std::vector<std::pair<const QWidget*, unsigned>> finished;
    for (const Driven& entry : current) {
        if (!entry.widget)
            continue;
        if (!entry.step(now))
            finished.emplace_back(entry.widget.data(), entry.generation);
        if (entry.repaint)
            entry.repaint();
        else
            entry.widget->update();
    }
    std::erase_if(driven_, [&](const Driven& d) {
        return !d.widget
               || std::find(finished.begin(), finished.end(),
                            std::pair(static_cast<const QWidget*>(d.widget.data()), d.generation))
                      != finished.end();
    });
    if (driven_.empty())
        clock_.setPaused(true);
}

} // namespace modernui
