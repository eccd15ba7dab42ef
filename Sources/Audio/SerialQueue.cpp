/*
 * Keeps closures in a map sorted by due time and submission number, and one worker thread that
 * sleeps until the first is due, takes it out and runs it unlocked. Submitters and the destructor
 * change the shared state under its mutex and then wake the worker, which looks at the front
 * again.
 */
#include "Audio/SerialQueue.hpp"

#include <algorithm>

#include <pthread.h>

namespace audio {

SerialQueue::SerialQueue(std::string label)
    : label_(std::move(label))
    , state_(std::make_shared<State>())
{
    worker_ = std::thread([state = state_] { run(state); });
    pthread_setname_np(worker_.native_handle(), label_.substr(0, 15).c_str());
}

SerialQueue::~SerialQueue()
{
    // Closures not yet started are destroyed after the mutex is released, since their captures may
    // run code that submits here.
    decltype(state_->items) dropped;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        dropped.swap(state_->items);
    }
    state_->wake.notify_all();
    // An item that destroys its own queue gets here on the worker, which cannot join itself.
    if (worker_.get_id() == std::this_thread::get_id())
        worker_.detach();
    else if (worker_.joinable())
        worker_.join();
}

void SerialQueue::async(std::function<void()> work)
{
    asyncAfter(0, std::move(work));
}

void SerialQueue::asyncAfter(double seconds, std::function<void()> work)
{
    // Written so that NaN becomes 0 too; the cap below keeps the cast to clock ticks from
    // overflowing.
    if (!(seconds > 0))
        seconds = 0;
    seconds = std::min(seconds, 86400.0 * 365);
    const auto due = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopping)
            return;
        state_->items.emplace(std::make_pair(due, state_->sequence++), std::move(work));
    }
    state_->wake.notify_all();
}

bool SerialQueue::isCurrent() const
{
    return std::this_thread::get_id() == worker_.get_id();
}

void SerialQueue::run(const std::shared_ptr<State>& state)
{
    std::unique_lock lock(state->mutex);
    while (!state->stopping) {
        if (state->items.empty()) {
            state->wake.wait(lock);
            continue;
        }
        auto first = state->items.begin();
        if (first->first.first > Clock::now()) {
            state->wake.wait_until(lock, first->first.first);
            continue;
        }
        std::function<void()> work = std::move(first->second);
        state->items.erase(first);
        lock.unlock();
        work();
        // Releases the captures before locking again, so a destructor among them may call async.
        work = nullptr;
        lock.lock();
    }
}

} // namespace audio
