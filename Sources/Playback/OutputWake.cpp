/*
 * Polls hasSound on a worker thread, calls open at the first yes and delivers the outcome through
 * a QFuture. The worker and cancel() share a lock, a condition variable and the cancelled flag;
 * the destructor runs cancel(), which wakes and joins the thread.
 */
#include "Playback/OutputWake.hpp"

#include <pthread.h>
#include <utility>

#include <QPromise>

namespace playback {

OutputWake::OutputWake(HasSound hasSound, Open open, std::chrono::microseconds interval)
    : shared_(std::make_shared<Shared>())
{
    QPromise<Outcome> promise;
    outcome_ = promise.future();
    promise.start();
    thread_ = std::thread([shared = shared_, hasSound = std::move(hasSound), open = std::move(open), interval,
                           promise = std::move(promise)]() mutable {
        pthread_setname_np(pthread_self(), "vardle.wake");
        Outcome outcome;
        {
            // Held while asking and opening, so that cancel() waits for an open under way.
            std::unique_lock guard(shared->lock);
            // Neither callback may call cancel(): it would lock a mutex that its own thread
            // already holds.
            while (!shared->cancelled) {
                if (hasSound()) {
                    outcome.opened = true;
                    if (auto opened = open(); !opened)
                        outcome.error = opened.error();
                    break;
                }
                // Releases the lock while waiting, which is when cancel() can get in; a spurious
                // wake-up merely asks again early.
                shared->changed.wait_for(guard, interval);
            }
        }
        promise.addResult(std::move(outcome));
        promise.finish();
    });
}

OutputWake::~OutputWake()
{
    cancel();
}

void OutputWake::cancel()
{
    {
        std::lock_guard guard(shared_->lock);
        shared_->cancelled = true;
    }
    shared_->changed.notify_all();
    // A second call finds the thread already joined and skips this.
    if (thread_.joinable())
        thread_.join();
}

} // namespace playback
