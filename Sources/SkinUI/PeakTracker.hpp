// Classic peak marks: a new peak holds for a few frames, then falls towards its bar.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace skinui {

class PeakTracker {
public:
    std::int64_t holdFrames;
    double fallPerFrame; // bar pixels per frame

    PeakTracker(std::int64_t holdFrames, double fallPerFrame);

    // One frame: the new bar heights in, the peak heights to draw out. Updates in place.
    std::vector<std::int64_t> update(std::span<const std::int64_t> bars);
    void reset();

    bool operator==(const PeakTracker&) const = default;

private:
    std::vector<double> peaks;
    std::vector<std::int64_t> hold;
};

} // namespace skinui
