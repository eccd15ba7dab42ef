// The quit watchdog: once armed, ends the process if the quit path has not finished in time. It runs
// on its own thread and reads nothing of the main thread, so a blocked main thread cannot hold it up.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>

namespace shell {

class QuitWatchdog {
public:
    static constexpr std::chrono::milliseconds deadline{1800};
    // A hung quit may have lost unsaved state, so it does not end as a clean exit (EX_SOFTWARE).
    static constexpr int exitStatus = 70;
    static constexpr std::string_view message = "quit path over its deadline: exiting";

    explicit QuitWatchdog(std::chrono::milliseconds due = deadline)
        : due_(due)
    {
    }

    // Starts the timer; an earlier one is released and never fires. The timer is never cancelled:
    // a quit that finishes in time ends the process first.
    void arm();
    bool isArmed() const { return generation_->load() != 0; }

private:
    std::chrono::milliseconds due_;
    // Shared with the timer threads, which may outlive the watchdog.
    std::shared_ptr<std::atomic<std::uint64_t>> generation_ = std::make_shared<std::atomic<std::uint64_t>>(0);
};

} // namespace shell
