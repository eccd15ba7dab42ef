// Deferred work of the playback controller: one small interface, a real-time scheduler and a
// manual one whose clock moves only when a test tells it to. Main thread only.
//
//   auto work = scheduler.schedule(5, [this] { persistNow(); });
//   work->cancel(); // the action never runs
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Core/TimeSource.hpp"

namespace playback {

class ScheduledWork {
public:
    explicit ScheduledWork(std::function<void()> onCancel = {});

    // Cancels once: the flag is set before the hook runs, and the hook is then dropped.
    void cancel();
    bool isCancelled() const { return cancelled_; }

    // The scheduler that made the work sets the hook once its task runs.
    void setOnCancel(std::function<void()> hook) { onCancel_ = std::move(hook); }

private:
    bool cancelled_ = false;
    std::function<void()> onCancel_;
};

class PlaybackScheduler {
public:
    virtual ~PlaybackScheduler() = default;
    // Runs `action` on the main thread after `after` seconds, never inside this call.
    virtual std::shared_ptr<ScheduledWork> schedule(double after, std::function<void()> action) = 0;
};

// Waits on Qt timers. They stand still while the machine is suspended, so a delay is counted in
// time awake.
class TaskScheduler final : public PlaybackScheduler {
public:
    TaskScheduler() = default;
    std::shared_ptr<ScheduledWork> schedule(double after, std::function<void()> action) override;
};

// Time moves only through advance(); an optional fake clock moves with it.
class ManualScheduler final : public PlaybackScheduler {
public:
    explicit ManualScheduler(std::shared_ptr<core::FakeTimeSource> time = nullptr);

    std::shared_ptr<ScheduledWork> schedule(double after, std::function<void()> action) override;

    // Runs everything due within `seconds`, earliest first, scheduling order among equals; work
    // that an action schedules or cancels counts within the same call.
    void advance(double seconds);

    // Queued work that is not cancelled.
    std::int64_t pending() const;
    double elapsed() const { return elapsed_; }
    const std::shared_ptr<core::FakeTimeSource>& time() const { return time_; }

private:
    struct Item {
        double due = 0;
        std::int64_t seq = 0;
        std::shared_ptr<ScheduledWork> work;
        std::function<void()> action;
    };

    void moveClock(double to);

    double elapsed_ = 0;
    std::shared_ptr<core::FakeTimeSource> time_;
    std::vector<Item> items_;
    std::int64_t seq_ = 0;
};

} // namespace playback
