/*
 * Supplies the shared silent input and reads the spectrum at fractional positions.
 */
#include "ModernUI/Visualizer/VisualizerInput.hpp"

#include <algorithm>
#include <cmath>

namespace modernui {

const VisualizerInput& VisualizerInput::silence()
{
    static const VisualizerInput input = [] {
        VisualizerInput made;
        made.bars.assign(19, 0.0f);
        made.peaks.assign(19, 0.0f);
        made.scope.assign(76, 0.0f);
        return made;
    }();
    return input;
}

float VisualizerInput::band(double x) const
{
    if (bars.empty())
        return 0;
    const std::size_t n = bars.size();
    // NaN is replaced first, since clamp would pass it on to the integer cast.
    const double clampedX = std::isnan(x) ? 0.0 : std::clamp(x, 0.0, 1.0);
    const double t = clampedX * static_cast<double>(n - 1);
    const auto i = static_cast<std::size_t>(t);
    const float low = bars[i];
    // With 19 bars, x = 0.25 gives t = 4.5, halfway between bars 4 and 5; at x = 1 the last bar
    // serves as both neighbours.
    const float high = bars[std::min(n - 1, i + 1)];
    return low + (high - low) * static_cast<float>(t - static_cast<double>(i));
}

} // namespace modernui
