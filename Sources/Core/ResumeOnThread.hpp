// Resumes a suspended coroutine on the thread that suspended it, through that thread's event loop.
#pragma once

#include <coroutine>

#include <QAbstractEventDispatcher>
#include <QMetaObject>
#include <QPointer>

namespace core::detail {

class ResumeTarget {
public:
    // Captures the calling thread's event dispatcher.
    static ResumeTarget current() { return ResumeTarget(QAbstractEventDispatcher::instance()); }

    // Posts the resumption; resumes inline when the thread has no event loop.
    void resume(std::coroutine_handle<> handle) const
    {
        if (QAbstractEventDispatcher* d = dispatcher_.data()) {
            QMetaObject::invokeMethod(
                d, [handle] { handle.resume(); }, Qt::QueuedConnection);
        } else {
            handle.resume();
        }
    }

private:
    explicit ResumeTarget(QAbstractEventDispatcher* dispatcher)
        : dispatcher_(dispatcher)
    {
    }
    QPointer<QAbstractEventDispatcher> dispatcher_;
};

} // namespace core::detail
