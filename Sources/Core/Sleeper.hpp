// Cancellable sleep on an injected clock: TimerSleeper (QTimer) and ManualSleeper (moved by tests).
#pragma once

#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include <qcoro/qcorotask.h>

#include "Core/Cancellation.hpp"
#include "Core/Completion.hpp"
#include "Core/TimeSource.hpp"

namespace core {

class Sleeper {
public:
    virtual ~Sleeper() = default;
    // Resumes after `seconds` (<= 0: on the next turn of the event loop), or with the
    // cancellation error as soon as `token` is cancelled.
    virtual QCoro::Task<std::expected<void, CancellationError>> sleep(double seconds, CancellationToken token = {}) = 0;
};

class TimerSleeper final : public Sleeper {
public:
    QCoro::Task<std::expected<void, CancellationError>> sleep(double seconds, CancellationToken token = {}) override;
};

// Sleeps end only when advance() moves past their deadline; the optional fake clock moves with it.
class ManualSleeper final : public Sleeper {
public:
    explicit ManualSleeper(std::shared_ptr<FakeTimeSource> clock = nullptr);

    QCoro::Task<std::expected<void, CancellationError>> sleep(double seconds, CancellationToken token = {}) override;

    // Moves time forward and wakes every sleeper whose deadline has come, earliest first.
    void advance(double seconds);
    // Seconds advanced so far.
    double elapsed() const;
    // Sleepers still waiting (cancelled ones leave at once).
    std::size_t pendingCount() const;
    // Deadline of the earliest pending sleeper, in elapsed seconds.
    std::optional<double> nextDeadline() const;

private:
    std::shared_ptr<FakeTimeSource> clock_;
    mutable std::mutex mutex_;
    double elapsed_ = 0;
    std::uint64_t sequence_ = 0;
    // (deadline, sequence) keeps equal deadlines in arrival order.
    std::multimap<std::pair<double, std::uint64_t>, Completion<bool>> sleeping_;
};

} // namespace core
