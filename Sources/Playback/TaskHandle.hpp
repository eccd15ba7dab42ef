// The handle of one controller task: a QCoro task started on the main thread whose body watches
// the handle's cancellation token. Copies share the source; cancelling is idempotent.
//
//   TaskHandle handle;
//   runResolve(QPointer(this), handle.token(), ...); // the task is started and not awaited
//   attempt.task = handle;
//   attempt.task->cancel();
#pragma once

#include <coroutine>
#include <memory>

#include "Core/Cancellation.hpp"
#include "Core/ResumeOnThread.hpp"

namespace playback {

class TaskHandle {
public:
    TaskHandle()
        : source_(std::make_shared<core::CancellationSource>())
    {
    }

    void cancel() const { source_->cancel(); }
    bool isCancelled() const { return source_->isCancelled(); }
    core::CancellationToken token() const { return source_->token(); }

    bool operator==(const TaskHandle& other) const { return source_ == other.source_; }

private:
    std::shared_ptr<core::CancellationSource> source_;
};

// Suspends until the thread's event loop comes round again, so that a task started by a command
// runs after the command has returned:  co_await NextTurn{};
struct NextTurn {
    bool await_ready() const { return false; }
    void await_suspend(std::coroutine_handle<> handle) const { core::detail::ResumeTarget::current().resume(handle); }
    void await_resume() const { }
};

} // namespace playback
