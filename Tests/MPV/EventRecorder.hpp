// Collects the client's events on the event thread, for tests to read by type.
#pragma once

#include <mutex>
#include <vector>

#include "MPV/MPVEvent.hpp"

namespace mpvtest {

struct Recorder {
    std::mutex mutex;
    std::vector<mpv::MPVEvent> events;

    void operator()(const mpv::MPVEvent& e)
    {
        std::lock_guard lock(mutex);
        events.push_back(e);
    }
    template <typename T>
    std::vector<T> all()
    {
        std::lock_guard lock(mutex);
        std::vector<T> out;
        for (const auto& e : events)
            if (auto p = e.as<T>())
                out.push_back(*p);
        return out;
    }
};

} // namespace mpvtest
