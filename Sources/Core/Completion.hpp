// One-shot completion: completed once from any thread, awaited once, resumed on the waiter's thread.
#pragma once

#include <coroutine>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "Core/Cancellation.hpp"
#include "Core/ResumeOnThread.hpp"

namespace core {

// Copies of a Completion and its Awaiter share one State, so the value may come before or after
// the wait. The stored coroutine handle decides who resumes the waiter: complete() and the cancel
// callback each take it out under the mutex, and only the one that finds it non-empty resumes it.
template <typename T>
class Completion {
    struct State {
        std::mutex mutex;
        std::optional<T> value;
        bool completed = false;
        std::coroutine_handle<> waiter;
        detail::ResumeTarget target = detail::ResumeTarget::current();
        bool cancelled = false;
    };

public:
    Completion()
        : state_(std::make_shared<State>())
    {
    }

    // Returns false when it was already completed (the value is dropped).
    bool complete(T value) const
    {
        std::coroutine_handle<> waiter;
        detail::ResumeTarget target = detail::ResumeTarget::current();
        {
            std::lock_guard lock(state_->mutex);
            if (state_->completed)
                return false;
            state_->completed = true;
            state_->value.emplace(std::move(value));
            waiter = std::exchange(state_->waiter, {});
            target = state_->target;
        }
        // Resumed with the mutex released, because await_resume() locks it again.
        if (waiter)
            target.resume(waiter);
        return true;
    }

    bool isCompleted() const
    {
        std::lock_guard lock(state_->mutex);
        return state_->completed;
    }

    class Awaiter {
    public:
        Awaiter(std::shared_ptr<State> state, CancellationToken token)
            : state_(std::move(state))
            , token_(std::move(token))
        {
        }

        bool await_ready() const
        {
            std::lock_guard lock(state_->mutex);
            return state_->completed || token_.isCancelled();
        }

        bool await_suspend(std::coroutine_handle<> handle)
        {
            {
                std::lock_guard lock(state_->mutex);
                // A value that arrived after await_ready() found no waiter to resume, so
                // suspending now would wait for good; returning false goes straight on to
                // await_resume().
                if (state_->completed)
                    return false;
                state_->waiter = handle;
                state_->target = detail::ResumeTarget::current();
            }
            // Registered after the lock: the callback may run at once.
            registration_ = token_.onCancel([state = state_] {
                std::coroutine_handle<> waiter;
                detail::ResumeTarget target = detail::ResumeTarget::current();
                {
                    std::lock_guard lock(state->mutex);
                    // When complete() has already taken the handle, this finds it empty and leaves
                    // `cancelled` unset, so the value is still delivered.
                    waiter = std::exchange(state->waiter, {});
                    if (waiter)
                        state->cancelled = true;
                    target = state->target;
                }
                if (waiter)
                    target.resume(waiter);
            });
            return true;
        }

        std::expected<T, CancellationError> await_resume()
        {
            // Must come before the lock: it may wait for a cancel callback running on another
            // thread, and that callback needs the same mutex.
            registration_.reset();
            std::lock_guard lock(state_->mutex);
            // Once cancellation has taken the waiter it wins, even if a value was stored before
            // the coroutine ran on. Taking the value empties it, so a second wait would get the
            // cancellation error.
            if (state_->completed && !state_->cancelled && state_->value)
                return std::move(*std::exchange(state_->value, std::nullopt));
            return std::unexpected(CancellationError{});
        }

    private:
        std::shared_ptr<State> state_;
        CancellationToken token_;
        CancellationRegistration registration_;
    };

    // Awaits the value, or the cancellation error when `token` is cancelled first. One waiter only.
    Awaiter wait(CancellationToken token = {}) const { return Awaiter(state_, std::move(token)); }

private:
    std::shared_ptr<State> state_;
};

} // namespace core
