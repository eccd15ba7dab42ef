#include "ModernUI/Motion/AnimationDriver.hpp"

#include <QEvent>

#include <algorithm>
#include <cmath>
#include <limits>

namespace modernui {

namespace {

constexpr int driverFramesPerSecond = 60;
// While the frames only prune (a display link repaints every driven widget): every third beat of
// a 30 Hz link, so the frames never wake the thread on their own, and they cost a third as much.
constexpr int driverPruningFramesPerSecond = 10;
// Of those frames, only every fifth steps (prunes): what a link draws needs no prune, which only
// ends a drive, so a finished animation leaves the list within half a second. The others only ask
// whether a widget repaints on its own again.
constexpr int driverPrunesSkipped = 4;
// A frame wanted sooner than this is left to the running clock; the clock sleeps only longer.
constexpr double driverShortestSleep = 2.0 / driverFramesPerSecond;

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
    sleep_.setSingleShot(true);
    sleep_.setTimerType(Qt::PreciseTimer);
    // The frame that ends a sleep is drawn at once: waiting for the next beat would wake twice.
    QObject::connect(&sleep_, &QTimer::timeout, [this] {
        prunesToSkip_ = 0;
        clock_.setPreferredFramesPerSecond(driverFramesPerSecond);
        clock_.setPaused(false);
        clock_.fire();
    });
}

void AnimationDriver::drive(QWidget* widget, std::function<bool(double now)> step, std::function<bool()> repaint,
                            std::function<double(double now)> nextFrame)
{
    if (!widget || !step)
        return;
    // A new entry, not a change of the old one: a frame under way may be calling the old one.
    auto entry =
        std::make_shared<const Driven>(Driven{widget, std::move(step), std::move(repaint), std::move(nextFrame)});
    auto found = std::find_if(driven_.begin(), driven_.end(), [&](const auto& d) { return d->widget == widget; });
    if (found != driven_.end())
        *found = std::move(entry);
    else
        driven_.push_back(std::move(entry));
    indexDriven();
    prunesToSkip_ = 0;
    sleep_.stop();
    clock_.setPreferredFramesPerSecond(driverFramesPerSecond);
    clock_.setPaused(false);
}

bool AnimationDriver::isDriving(const QWidget* widget) const
{
    if (!widget)
        return std::any_of(driven_.begin(), driven_.end(), [](const auto& d) { return !d->widget; });
    for (std::size_t i = 0; i < addresses_.size(); ++i) {
        if (addresses_[i] == widget && driven_[i]->widget == widget)
            return true;
    }
    return false;
}

void AnimationDriver::indexDriven()
{
    ++changes_;
    addresses_.resize(driven_.size());
    std::transform(driven_.begin(), driven_.end(), addresses_.begin(), [](const auto& d) { return d->widget.data(); });
}

void AnimationDriver::frame(double now)
{
    // A step may add or remove driven widgets (a repaint that starts an animation): work on a copy
    // of the entries, which a drive() meanwhile replaces rather than changes.
    std::vector<std::shared_ptr<const Driven>> nested; // a frame fired from inside a frame
    auto& current = current_.empty() ? current_ : nested;
    current.assign(driven_.begin(), driven_.end());
    std::vector<const Driven*> finished;
    bool repainted = false;
    bool linkDraws = false; // a shown widget's frames are drawn by someone else
    const bool steps = prunesToSkip_ == 0;
    if (!steps)
        --prunesToSkip_;
    for (const auto& entry : current) {
        if (!entry->widget)
            continue;
        if (steps && !entry->step(now))
            finished.push_back(entry.get());
        // A hidden widget draws nothing (showing it paints it whole): it needs no frames.
        if (!entry->widget->isVisible())
            continue;
        if (!entry->repaint) {
            entry->widget->update();
            repainted = true;
        } else if (entry->repaint()) {
            repainted = true;
        } else {
            linkDraws = true;
        }
    }
    if (repainted || !linkDraws)
        prunesToSkip_ = 0;
    else if (steps)
        prunesToSkip_ = driverPrunesSkipped;
    if (!steps) {
        current.clear();
        if (repainted)
            clock_.setPreferredFramesPerSecond(driverFramesPerSecond);
        return;
    }
    if (std::erase_if(driven_, [&](const auto& d) {
            return !d->widget || std::find(finished.begin(), finished.end(), d.get()) != finished.end();
        }))
        indexDriven();
    current.clear();
    if (driven_.empty()) {
        sleep_.stop();
        clock_.setPaused(true);
        return;
    }
    clock_.setPreferredFramesPerSecond(repainted ? driverFramesPerSecond : driverPruningFramesPerSecond);
    // Nobody sees a hidden window: its animations go on in time, but no frame is drawn for them.
    if (std::none_of(driven_.begin(), driven_.end(), [](const auto& d) { return d->widget->isVisible(); })) {
        restUntilShown();
        return;
    }
    double wanted = std::numeric_limits<double>::infinity();
    for (const auto& entry : driven_) {
        if (entry->widget->isVisible())
            wanted = std::min(wanted, entry->nextFrame ? entry->nextFrame(now) : now);
    }
    sleepUntil(now, wanted);
}

void AnimationDriver::sleepUntil(double now, double wanted)
{
    if (!(wanted - now >= driverShortestSleep))
        return;
    clock_.setPaused(true);
    sleep_.start(static_cast<int>(std::ceil(std::min(wanted - now, 60.0) * 1000)));
}

void AnimationDriver::restUntilShown()
{
    prunesToSkip_ = 0;
    sleep_.stop();
    clock_.setPaused(true);
    if (!showWatch_)
        showWatch_ = std::make_unique<ShowWatch>([this] { wake(); });
    for (const auto& entry : driven_) {
        entry->widget->installEventFilter(showWatch_.get());
        if (QWidget* window = entry->widget->window(); window != entry->widget)
            window->installEventFilter(showWatch_.get());
    }
}

void AnimationDriver::wake()
{
    // Called from the watch's own filter: the watch stays, only its filters go.
    for (const auto& entry : driven_) {
        if (!entry->widget)
            continue;
        entry->widget->removeEventFilter(showWatch_.get());
        entry->widget->window()->removeEventFilter(showWatch_.get());
    }
    if (!driven_.empty())
        clock_.setPaused(false);
}

} // namespace modernui
