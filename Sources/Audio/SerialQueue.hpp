// SerialQueue: one worker thread running closures one at a time, in order of
// their due time (then of submission).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace audio {

class SerialQueue {
public:
    // The label names the worker thread (cut to 15 bytes, the kernel's limit).
    explicit SerialQueue(std::string label);
    // Drops work not yet started and joins the worker (waits for a running item).
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return label_; }

    void async(std::function<void()> work);
    // Negative delays run as soon as the queue gets to them.
    void asyncAfter(double seconds, std::function<void()> work);
    // True on the queue's own worker thread.
    bool isCurrent() const;

private:
    using Clock = std::chrono::steady_clock;
    // Shared with the worker, so a queue destroyed by its own last item stays sound.
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        std::multimap<std::pair<Clock::time_point, uint64_t>, std::function<void()>> items;
        uint64_t sequence = 0;
        bool stopping = false;
    };
    static void run(const std::shared_ptr<State>& state);

    std::string label_;
    std::shared_ptr<State> state_;
    std::thread worker_;
};

} // namespace audio
