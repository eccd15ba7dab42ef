// Collects a network path stream's values on the test's event loop until stopped.
#pragma once

#include "Core/AsyncStream.hpp"
#include "Core/NetworkPath.hpp"
#include "Support/TestSupport.hpp"

#include <chrono>
#include <memory>
#include <vector>

// A coroutine pulls the values and appends them to a vector that the test reads, so results arrive
// only while the event loop spins.
class PathStatusCollector {
public:
    explicit PathStatusCollector(core::AsyncStream<core::NetworkPathStatus> stream)
        : stream_(std::make_shared<core::AsyncStream<core::NetworkPathStatus>>(std::move(stream)))
        , values_(std::make_shared<std::vector<core::NetworkPathStatus>>())
    {
        // The returned task is dropped: a QCoro coroutine starts at once and runs on without its
        // task object.
        loop(stream_, values_);
    }
    ~PathStatusCollector() { stop(); }

    const std::vector<core::NetworkPathStatus>& values() const { return *values_; }
    bool waitFor(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(30))
    {
        return testsupport::spinUntil([&] { return values_->size() >= count; }, limit);
    }
    // Lets queued resumptions run, so that "nothing came" means something.
    void settle() const
    {
        // The condition never holds, so this spins for the full 20 ms.
        testsupport::spinUntil([] { return false; }, std::chrono::milliseconds(20));
    }
    void stop() { stream_->cancel(); }

private:
    // Static and given its own shared pointers, so a suspended loop never touches a destroyed
    // collector.
    static QCoro::Task<> loop(std::shared_ptr<core::AsyncStream<core::NetworkPathStatus>> stream,
                              std::shared_ptr<std::vector<core::NetworkPathStatus>> values)
    {
        // An empty optional ends the loop.
        while (auto value = co_await stream->next())
            values->push_back(std::move(*value));
    }

    std::shared_ptr<core::AsyncStream<core::NetworkPathStatus>> stream_;
    std::shared_ptr<std::vector<core::NetworkPathStatus>> values_;
};
