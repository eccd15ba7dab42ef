// The audio engine's clock and its serial configuration queue, behind one interface so
// tests can run recoveries on a manual clock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace audio {

class AudioScheduler {
public:
    virtual ~AudioScheduler() = default;
    // Monotonic nanoseconds (the render core's clock for the real one).
    virtual uint64_t nowNanos() = 0;
    virtual void sleep(double seconds) = 0;
    // Runs work on the serial queue after the delay (negative: as soon as it can).
    virtual void asyncAfter(double seconds, std::function<void()> work) = 0;
};

// A SerialQueue with the given label and the monotonic clock.
std::unique_ptr<AudioScheduler> makeQueueScheduler(std::string label);

} // namespace audio
