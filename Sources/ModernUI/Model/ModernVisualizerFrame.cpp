/*
 * Builds a frame from analyser lists and provides one shared all-zero frame.
 */
#include "ModernUI/Model/ModernVisualizerFrame.hpp"

#include <utility>

namespace modernui {

// Members initialise in declaration order, so this->bars is already filled when peaks copies it;
// the parameter has been moved from by then.
ModernVisualizerFrame::ModernVisualizerFrame(std::vector<float> bars, std::optional<std::vector<float>> peaks,
                                             std::vector<float> scope)
    : bars(std::move(bars))
    , peaks(peaks ? std::move(*peaks) : this->bars)
    , scope(std::move(scope))
{
}

const ModernVisualizerFrame& ModernVisualizerFrame::silent()
{
    static const ModernVisualizerFrame frame(std::vector<float>(barCount, 0.0f), std::nullopt,
                                             std::vector<float>(scopeCount, 0.0f));
    return frame;
}

} // namespace modernui
