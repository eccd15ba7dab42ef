#include "ModernUI/Motion/AnimationDriver.hpp"

#include <QEvent>

#include <algorithm>

namespace modernui {

namespace {

constexpr int driverFramesPerSecond = 60;
// While the frames only prune (a display link repaints every driven widget): on the same beat.
constexpr int driverPruningFramesPerSecond = 30;

// Hears a driven widget (or its window) being shown while the driver rests.
class ShowWatch final : public QObject {
public:
    explicit ShowWatch(std::function<void()> onShow)
        : onShow_(std::move(onShow))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            onShow_();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> onShow_;
};

} // namespace

AnimationDriver& AnimationDriver::shared()
{
    static AnimationDriver driver;
    return driver;
}

AnimationDriver::AnimationDriver()
    : clock_([this](double now) { frame(now); })
{
    clock_.setPreferredFramesPerSecond(driverFramesPerSecond);
}

void AnimationDriver::drive(QWidget* widget, std::function<bool(double now)> step, std::function<bool()> repaint)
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
    clock_.setPreferredFramesPerSecond(driverFramesPerSecond);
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
    bool repainted = false;
    for (const Driven& entry : current) {
        if (!entry.widget)
            continue;
        if (!entry.step(now))
            finished.emplace_back(entry.widget.data(), entry.generation);
        // A hidden widget draws nothing (showing it paints it whole): it needs no frames.
        if (!entry.widget->isVisible())
            continue;
        if (!entry.repaint) {
            entry.widget->update();
            repainted = true;
        } else if (entry.repaint()) {
            repainted = true;
        }
    }
    std::erase_if(driven_, [&](const Driven& d) {
        return !d.widget
               || std::find(finished.begin(), finished.end(),
                            std::pair(static_cast<const QWidget*>(d.widget.data()), d.generation))
                      != finished.end();
    });
    if (driven_.empty()) {
        clock_.setPaused(true);
        return;
    }
    clock_.setPreferredFramesPerSecond(repainted ? driverFramesPerSecond : driverPruningFramesPerSecond);
    // Nobody sees a hidden window: its animations go on in time, but no frame is drawn for them.
    if (std::none_of(driven_.begin(), driven_.end(), [](const Driven& d) { return d.widget->isVisible(); }))
        restUntilShown();
}

void AnimationDriver::restUntilShown()
{
    clock_.setPaused(true);
    if (!showWatch_)
        showWatch_ = std::make_unique<ShowWatch>([this] { wake(); });
    for (const Driven& entry : driven_) {
        entry.widget->installEventFilter(showWatch_.get());
        if (QWidget* window = entry.widget->window(); window != entry.widget)
            window->installEventFilter(showWatch_.get());
    }
}

void AnimationDriver::wake()
{
    // Called from the watch's own filter: the watch stays, only its filters go.
    for (const Driven& entry : driven_) {
        if (!entry.widget)
            continue;
        entry.widget->removeEventFilter(showWatch_.get());
        entry.widget->window()->removeEventFilter(showWatch_.get());
    }
    if (!driven_.empty())
        clock_.setPaused(false);
}

} // namespace modernui
