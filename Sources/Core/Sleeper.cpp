/*
 * Each sleep is a one-shot Completion that the coroutine awaits together with its token, so either
 * the wake-up or a cancel resumes it. TimerSleeper leaves the wake-up to a Qt single-shot timer.
 * ManualSleeper files it in a map under its deadline, where advance() takes out whatever is due.
 * One mutex guards that map and the elapsed time, and completions fire after it is released.
 */
#include "Core/Sleeper.hpp"

#include <cmath>
#include <vector>

#include <QTimer>

namespace core {

QCoro::Task<std::expected<void, CancellationError>> TimerSleeper::sleep(double seconds, CancellationToken token)
{
    if (token.isCancelled())
        co_return std::unexpected(CancellationError{});
    Completion<bool> done;
    // NaN and infinite lengths count as 0. A sleep of 0.0004 s gives 0.4 ms, which the ceil below
    // turns into 1, so fractions never shorten it.
    double ms = std::isfinite(seconds) ? std::max(0.0, seconds * 1000.0) : 0.0;
    // QTimer holds an int of milliseconds; longer sleeps are clamped (about 24 days).
    ms = std::min(ms, 2147483647.0);
    QTimer::singleShot(static_cast<int>(std::ceil(ms)), Qt::PreciseTimer, [done] { done.complete(true); });
    auto result = co_await done.wait(token);
    if (!result)
        co_return std::unexpected(result.error());
    co_return std::expected<void, CancellationError>{};
}

ManualSleeper::ManualSleeper(std::shared_ptr<FakeTimeSource> clock)
    : clock_(std::move(clock))
{
}

QCoro::Task<std::expected<void, CancellationError>> ManualSleeper::sleep(double seconds, CancellationToken token)
{
    if (token.isCancelled())
        co_return std::unexpected(CancellationError{});
    Completion<bool> wake;
    std::pair<double, std::uint64_t> key;
    {
        std::lock_guard lock(mutex_);
        key = {elapsed_ + (std::isfinite(seconds) ? std::max(0.0, seconds) : 0.0), sequence_++};
        sleeping_.emplace(key, wake);
    }
    auto result = co_await wake.wait(token);
    if (!result) {
        std::lock_guard lock(mutex_);
        // Erases nothing when advance() has already taken this entry out; the unique sequence
        // number keeps other sleepers with the same deadline.
        sleeping_.erase(key);
        co_return std::unexpected(result.error());
    }
    co_return std::expected<void, CancellationError>{};
}

void ManualSleeper::advance(double seconds)
{
    std::vector<Completion<bool>> due;
    {
        std::lock_guard lock(mutex_);
        elapsed_ += seconds;
        while (!sleeping_.empty() && sleeping_.begin()->first.first <= elapsed_) {
            due.push_back(sleeping_.begin()->second);
            sleeping_.erase(sleeping_.begin());
        }
    }
    if (clock_)
        clock_->advance(seconds);
    // Completed outside the lock, so code that runs on a wake-up can call this object again
    // without deadlock.
    for (auto& c : due)
        c.complete(true);
}

double ManualSleeper::elapsed() const
{
    std::lock_guard lock(mutex_);
    return elapsed_;
}

std::size_t ManualSleeper::pendingCount() const
{
    std::lock_guard lock(mutex_);
    return sleeping_.size();
}

std::optional<double> ManualSleeper::nextDeadline() const
{
    std::lock_guard lock(mutex_);
    if (sleeping_.empty())
        return std::nullopt;
    return sleeping_.begin()->first.first;
}

} // namespace core
