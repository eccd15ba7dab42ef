/*
 * Keeps a peak and a hold counter per bar, carried from one update to the next, so update must run
 * once per drawn frame.
 */
#include "SkinUI/PeakTracker.hpp"

#include <algorithm>
#include <cmath>

#include "SkinUI/Rounding.hpp"
#include "SkinUI/VisualizerSnapshot.hpp"

namespace skinui {

PeakTracker::PeakTracker(std::int64_t holdFrames, double fallPerFrame)
    : holdFrames(holdFrames)
    , fallPerFrame(fallPerFrame)
    , peaks(static_cast<std::size_t>(VisualizerSnapshot::barCount), 0.0)
    , hold(static_cast<std::size_t>(VisualizerSnapshot::barCount), 0)
{
}

std::vector<std::int64_t> PeakTracker::update(std::span<const std::int64_t> bars)
{
    std::vector<std::int64_t> result(peaks.size(), 0);
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        const double a = i < bars.size() ? static_cast<double>(bars[i]) : 0.0;
        // An equal bar renews the hold too. With a hold of 2 and a fall of 1.5, a bar of 10 that
        // drops to 0 shows 10, 10, 10, then 8.
        if (peaks[i] <= a) {
            peaks[i] = a;
            hold[i] = holdFrames;
        } else if (hold[i] >= 1) {
            hold[i] -= 1;
        } else {
            peaks[i] = std::max(peaks[i] - fallPerFrame, a);
        }
        result[i] = floorToInteger(peaks[i]);
    }
    return result;
}

void PeakTracker::reset()
{
    std::fill(peaks.begin(), peaks.end(), 0.0);
    std::fill(hold.begin(), hold.end(), 0);
}

} // namespace skinui
