// A started task whose result several callers can await (each gets a copy). Main-thread use.
#pragma once

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

#include "Core/ResumeOnThread.hpp"

namespace core {

template <typename T>
class SharedTask {
    struct State {
        std::optional<T> result;
        std::vector<std::coroutine_handle<>> waiters;
        detail::ResumeTarget target = detail::ResumeTarget::current();
    };

public:
    // An empty value: not valid, nothing to await.
    SharedTask() = default;

    // Takes over a started task.
    explicit SharedTask(QCoro::Task<T>&& task)
        : state_(std::make_shared<State>())
    {
        drive(state_, std::move(task));
    }

    bool isValid() const { return state_ != nullptr; }
    bool isReady() const { return state_ && state_->result.has_value(); }
    // The result once finished, else null.
    const T* result() const { return isReady() ? &*state_->result : nullptr; }

    class Awaiter {
    public:
        explicit Awaiter(std::shared_ptr<State> state)
            : state_(std::move(state))
        {
        }
        bool await_ready() const { return state_->result.has_value(); }
        void await_suspend(std::coroutine_handle<> handle) { state_->waiters.push_back(handle); }
        T await_resume() const { return *state_->result; }

    private:
        std::shared_ptr<State> state_;
    };

    // Only on a valid task.
    Awaiter operator co_await() const { return Awaiter(state_); }

    friend bool operator==(const SharedTask& a, const SharedTask& b) { return a.state_ == b.state_; }

private:
    static QCoro::Task<> drive(std::shared_ptr<State> state, QCoro::Task<T> task)
    {
        T value = co_await std::move(task);
        state->result.emplace(std::move(value));
        // Waiters resume from the event loop, in the order they came, never inside this frame.
        for (auto waiter : std::exchange(state->waiters, {}))
            state->target.resume(waiter);
    }

    std::shared_ptr<State> state_;
};

} // namespace core
