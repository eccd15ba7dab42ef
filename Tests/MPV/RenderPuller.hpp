// Pulls PCM out of the pull driver through the render core, as the audio engine's callback does.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "AudioRender/qb_render.hpp"

namespace mpvtest {

// As fast as libmpv gives it.
class Puller {
public:
    // Pulling begins at once. The thread is started in the body, when core_ and the atomics it
    // reads are already initialised.
    Puller()
        : core_(audio::qb_render_create())
    {
        thread_ = std::thread([this] {
            std::vector<float> left(1024), right(1024);
            while (!stop_.load()) {
                bool silence = false;
                audio::qb_render_process(core_, left.data(), right.data(), 1024, &silence);
                // Zero means nothing heard yet, so only the first block with sound sets the time.
                if (!silence && firstAudio_.load() == 0)
                    firstAudio_.store(std::chrono::steady_clock::now().time_since_epoch().count());
                // At 48 kHz 1024 frames last about 21 ms, so this short sleep still pulls far
                // ahead of playback.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    ~Puller()
    {
        // The thread uses core_ until it is joined, so the core is destroyed last.
        stop_.store(true);
        thread_.join();
        audio::qb_render_destroy(core_);
    }
    bool heardAudio() const { return firstAudio_.load() != 0; }
    // Meaningful only once heardAudio() is true; before that it is the clock's epoch.
    std::chrono::steady_clock::time_point firstAudio() const
    {
        return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(firstAudio_.load()));
    }

private:
    audio::QBRender* core_;
    std::atomic<bool> stop_{false};
    std::atomic<int64_t> firstAudio_{0};
    std::thread thread_;
};

} // namespace mpvtest
