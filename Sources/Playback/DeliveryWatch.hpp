// Tells, from counts sampled on the main thread while a load plays, when its sound has stopped
// coming (a stall) or comes for too small a share of the time (a trickle).
//
// Time counts only while the output runs (the render core rendered frames since the sample before),
// so an output that is not running (a lost device) never makes a stall. Sound is what the reader
// delivered, loud or quiet: a quiet passage is sound. Input is libmpv's progress through the stream (the position of
// the packets it decodes, the end of what it has cached): bytes that arrive but do not decode keep a load waiting, not
// failing.
//
//   DeliveryWatch watch;
//   watch.sample({.nanos = now, .rendered = r, .delivered = d, .input = i});   // every second
//   if (auto reason = watch.verdict()) ...                          // "no audio for 10 s"
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace playback {

class DeliveryWatch {
public:
    static constexpr double rate = 48000;
    // Shorter than libmpv's network time-out (15 s), after which FFmpeg's own reconnects begin.
    static constexpr double stallSeconds = 10;
    static constexpr double windowSeconds = 30;
    // Starved: less than this share of the window had sound ...
    static constexpr double starvedSoundShare = 0.5;
    // ... and less than this share of the input the load's own rate brings arrived.
    static constexpr double starvedInputShare = 0.75;

    struct Sample {
        std::uint64_t nanos = 0;     // monotonic time of the sample
        std::uint64_t rendered = 0;  // frames the output rendered
        std::uint64_t delivered = 0; // frames of sound the reader gave
        // libmpv's input position (bytes); a change is input that arrived.
        std::int64_t input = 0;
        // Another sign of input (libmpv's cache end); a change is input that arrived.
        double cacheEnd = 0;
        // Nothing is expected now (a pause): the counts start again afterwards.
        bool held = false;
    };

    void sample(const Sample& sample);
    // Why the load must end, or none.
    std::optional<std::string> verdict() const;
    void reset();

    // Seconds of output since sound or input last came.
    double quietSeconds() const;

private:
    struct Point {
        double running; // seconds of running output up to this sample
        std::uint64_t delivered;
        std::int64_t input;
    };
    std::optional<Sample> last_;
    double running_ = 0;
    // Running seconds at the last sample that brought sound or input.
    double lastProgress_ = 0;
    std::deque<Point> window_;
    // Input bytes per second of sound, learnt while sound came at the full rate.
    std::optional<double> inputRate_;
    std::uint64_t learnSound_ = 0;
    std::int64_t learnInput_ = 0;
};

} // namespace playback
