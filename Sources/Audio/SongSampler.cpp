/*
 * Follows a ring of output frames by absolute position and keeps the newest stretch as one
 * unbroken run. The constructor sets the window and the start; each poll then copies forward from
 * next_ through a scratch buffer and trims the front. When the ring has overwritten frames not yet
 * copied, the run is emptied, so samples from both sides of a gap are not joined.
 */
#include "Audio/SongSampler.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

namespace audio {

namespace {

// Seconds to whole frames, cut down: 0.5 s gives 24000, and 0.00001 s (0.48 frames) still gives 1.
std::int64_t windowFrames(double seconds)
{
    const double frames = std::trunc(seconds * SongSampler::sampleRate);
    if (!(frames >= 1.0))
        return 1; // also NaN
    // 2^63 is the first double past the range.
    if (frames >= 9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(frames);
}

std::uint64_t startFor(std::uint64_t written)
{
    // The subtraction stops at zero: 60000 written starts at 12000, 30000 written at 0.
    return written - std::min(written, SongSampler::lookBackFrames);
}

// Room reserved up front; a longer window grows on demand.
constexpr std::int64_t maxReservedFrames = std::int64_t{1} << 24;

} // namespace

SongSampler::SongSampler(const RenderBridge& bridge, double seconds)
    : bridge_(bridge)
    , maxFrames_(windowFrames(seconds))
    , scratch_(scratchFrames, 0.0f)
{
    samples_.reserve(static_cast<std::size_t>(std::min(maxFrames_, maxReservedFrames)));
    next_ = startFor(bridge_.ringFramesWritten());
}

void SongSampler::poll()
{
    const std::uint64_t written = bridge_.ringFramesWritten();
    // At most 8 chunks of 16384 frames, 131072 or about 2.7 s, are copied in one call; a longer
    // backlog waits for the next poll.
    for (int round = 0; round < chunksPerPoll && next_ < written; ++round) {
        const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(written - next_, scratch_.size()));
        if (bridge_.copyFrames(next_, std::span(scratch_.data(), chunk))) {
            samples_.insert(samples_.end(), scratch_.begin(), scratch_.begin() + static_cast<std::ptrdiff_t>(chunk));
            next_ += chunk;
        } else {
            // The ring has overwritten what we had not copied yet: start again one second back.
            fellBehind_ = true;
            samples_.clear();
            next_ = startFor(written);
        }
    }
    if (static_cast<std::uint64_t>(samples_.size()) > static_cast<std::uint64_t>(maxFrames_))
        samples_.erase(samples_.begin(), samples_.end() - static_cast<std::ptrdiff_t>(maxFrames_));
}

double SongSampler::duration() const
{
    return static_cast<double>(samples_.size()) / sampleRate;
}

float SongSampler::rms() const
{
    if (samples_.empty())
        return 0.0f;
    // Summed in double, since small squares would be lost in a long float sum.
    double sum = 0.0;
    for (const float v : samples_)
        sum += static_cast<double>(v) * v;
    return static_cast<float>(std::sqrt(sum / static_cast<double>(samples_.size())));
}

} // namespace audio
