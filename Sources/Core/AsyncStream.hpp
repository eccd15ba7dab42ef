// Single-consumer asynchronous stream with a buffering policy and a termination hook.
// Producers yield from any thread; the consumer awaits next() and resumes on its own thread.
#pragma once

#include <coroutine>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "Core/ResumeOnThread.hpp"

namespace core {

struct BufferingPolicy {
    // 0: unbounded.
    std::size_t newest = 0;

    static BufferingPolicy unbounded() { return {0}; }
    // Keeps the newest `count` values; older ones are dropped when the consumer falls behind.
    static BufferingPolicy bufferingNewest(std::size_t count) { return {count == 0 ? 1 : count}; }
};

template <typename T>
class AsyncStream {
    struct State {
        std::mutex mutex;
        BufferingPolicy policy;
        std::deque<T> buffer;
        bool finished = false;
        bool terminated = false; // the hook has run or been claimed
        std::function<void()> onTermination;
        std::coroutine_handle<> waiter;
        detail::ResumeTarget target = detail::ResumeTarget::current();
        std::size_t dropped = 0;
    };

    // Marks the stream over and runs the hook once, outside the lock.
    static void terminate(const std::shared_ptr<State>& state, bool finishedByProducer)
    {
        std::function<void()> hook;
        std::coroutine_handle<> waiter;
        detail::ResumeTarget target = detail::ResumeTarget::current();
        {
            std::lock_guard lock(state->mutex);
            state->finished = true;
            if (!finishedByProducer)
                state->buffer.clear();
            if (!state->terminated) {
                state->terminated = true;
                hook = std::move(state->onTermination);
            }
            waiter = std::exchange(state->waiter, {});
            target = state->target;
        }
        if (waiter)
            target.resume(waiter);
        if (hook)
            hook();
    }

public:
    class Continuation {
    public:
        Continuation() = default;

        // Dropped when the stream is over.
        void yield(T value) const
        {
            if (!state_)
                return;
            std::coroutine_handle<> waiter;
            detail::ResumeTarget target = detail::ResumeTarget::current();
            {
                std::lock_guard lock(state_->mutex);
                if (state_->finished)
                    return;
                state_->buffer.push_back(std::move(value));
                if (state_->policy.newest != 0) {
                    while (state_->buffer.size() > state_->policy.newest) {
                        state_->buffer.pop_front();
                        ++state_->dropped;
                    }
                }
                waiter = std::exchange(state_->waiter, {});
                target = state_->target;
            }
            if (waiter)
                target.resume(waiter);
        }

        // Values already buffered are still delivered; then next() gives nothing.
        void finish() const
        {
            if (state_)
                terminate(state_, true);
        }

        // True once the consumer stopped or the stream was finished.
        bool isTerminated() const
        {
            if (!state_)
                return true;
            std::lock_guard lock(state_->mutex);
            return state_->finished;
        }

        // Runs once when the consumer stops listening or the stream is finished (at once if it
        // already is). The producer releases its monitors, tasks and listeners here.
        void setOnTermination(std::function<void()> hook) const
        {
            if (!state_)
                return;
            {
                std::lock_guard lock(state_->mutex);
                if (!state_->terminated) {
                    state_->onTermination = std::move(hook);
                    return;
                }
            }
            hook();
        }

    private:
        friend class AsyncStream;
        explicit Continuation(std::shared_ptr<State> state)
            : state_(std::move(state))
        {
        }
        std::shared_ptr<State> state_;
    };

    static std::pair<AsyncStream, Continuation> make(BufferingPolicy policy = BufferingPolicy::unbounded())
    {
        auto state = std::make_shared<State>();
        state->policy = policy;
        return {AsyncStream(state), Continuation(state)};
    }

    AsyncStream() = default;
    AsyncStream(AsyncStream&&) noexcept = default;
    AsyncStream& operator=(AsyncStream&& other) noexcept
    {
        if (this != &other) {
            cancel();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    AsyncStream(const AsyncStream&) = delete;
    AsyncStream& operator=(const AsyncStream&) = delete;
    ~AsyncStream() { cancel(); }

    // The consumer stops listening: buffered values are dropped and the hook runs.
    void cancel()
    {
        if (state_)
            terminate(state_, false);
    }

    // How many values the buffering policy has dropped so far.
    std::size_t droppedCount() const
    {
        std::lock_guard lock(state_->mutex);
        return state_->dropped;
    }

    class Awaiter {
    public:
        explicit Awaiter(std::shared_ptr<State> state)
            : state_(std::move(state))
        {
        }
        bool await_ready() const
        {
            std::lock_guard lock(state_->mutex);
            return !state_->buffer.empty() || state_->finished;
        }
        bool await_suspend(std::coroutine_handle<> handle)
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->buffer.empty() || state_->finished)
                return false;
            state_->waiter = handle;
            state_->target = detail::ResumeTarget::current();
            return true;
        }
        std::optional<T> await_resume()
        {
            std::lock_guard lock(state_->mutex);
            if (state_->buffer.empty())
                return std::nullopt;
            T value = std::move(state_->buffer.front());
            state_->buffer.pop_front();
            return value;
        }

    private:
        std::shared_ptr<State> state_;
    };

    // The next value, or nothing once the stream is over. One waiter at a time.
    Awaiter next()
    {
        if (!state_) {
            auto [stream, continuation] = make();
            continuation.finish();
            return Awaiter(stream.state_);
        }
        return Awaiter(state_);
    }

private:
    explicit AsyncStream(std::shared_ptr<State> state)
        : state_(std::move(state))
    {
    }
    std::shared_ptr<State> state_;
};

} // namespace core
