#include "Playback/Scheduler.hpp"

#include <algorithm>
#include <cmath>

#include <qcoro/qcorotask.h>

#include "Core/Cancellation.hpp"
#include "Core/Sleeper.hpp"

namespace playback {

ScheduledWork::ScheduledWork(std::function<void()> onCancel)
    : onCancel_(std::move(onCancel))
{
}

void ScheduledWork::cancel()
{
    if (cancelled_)
        return;
    cancelled_ = true;
    auto hook = std::move(onCancel_);
    onCancel_ = nullptr;
    if (hook)
        hook();
}

namespace {

// Even a delay of 0 sleeps until the next turn of the event loop, so the action never runs
// inside schedule().
QCoro::Task<> runLater(double delay, std::shared_ptr<ScheduledWork> work, std::function<void()> action,
                       core::CancellationToken token)
{
    core::TimerSleeper sleeper;
    const double seconds = std::isfinite(delay) && delay > 0 ? delay : 0;
    // Cancellation ends the sleep early; it is not an error here.
    (void)co_await sleeper.sleep(seconds, token);
    if (!token.isCancelled() && !work->isCancelled())
        action();
}

} // namespace

std::shared_ptr<ScheduledWork> TaskScheduler::schedule(double after, std::function<void()> action)
{
    auto work = std::make_shared<ScheduledWork>();
    auto source = std::make_shared<core::CancellationSource>();
    // The task finishes on its own; dropping its handle does not stop it.
    runLater(after, work, std::move(action), source->token());
    work->setOnCancel([source] { source->cancel(); });
    return work;
}

ManualScheduler::ManualScheduler(std::shared_ptr<core::FakeTimeSource> time)
    : time_(std::move(time))
{
}

std::shared_ptr<ScheduledWork> ManualScheduler::schedule(double after, std::function<void()> action)
{
    auto work = std::make_shared<ScheduledWork>();
    seq_ += 1;
    // max() with NaN as its second argument gives 0.
    const double delay = std::isnan(after) ? 0 : std::max(after, 0.0);
    items_.push_back(Item{elapsed_ + delay, seq_, work, std::move(action)});
    return work;
}

void ManualScheduler::moveClock(double to)
{
    if (!(to > elapsed_))
        return;
    if (time_)
        time_->advance(to - elapsed_);
    elapsed_ = to;
}

void ManualScheduler::advance(double seconds)
{
    if (!(seconds >= 0)) // negative or NaN
        return;
    const double target = elapsed_ + seconds;
    while (true) {
        std::erase_if(items_, [](const Item& item) { return item.work->isCancelled(); });
        auto next = items_.end();
        for (auto it = items_.begin(); it != items_.end(); ++it) {
            if (it->due > target)
                continue;
            if (next == items_.end() || it->due < next->due || (it->due == next->due && it->seq < next->seq))
                next = it;
        }
        if (next == items_.end())
            break;
        Item item = std::move(*next);
        items_.erase(next);
        moveClock(item.due);
        item.action();
    }
    moveClock(target);
}

std::int64_t ManualScheduler::pending() const
{
    return std::count_if(items_.begin(), items_.end(), [](const Item& item) { return !item.work->isCancelled(); });
}

} // namespace playback
