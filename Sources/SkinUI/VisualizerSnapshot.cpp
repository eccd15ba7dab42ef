/*
 * Supplies one shared silent snapshot, built on first use; having no peaks, it leaves them to the
 * tracker.
 */
#include "SkinUI/VisualizerSnapshot.hpp"

namespace skinui {

const VisualizerSnapshot& VisualizerSnapshot::silent()
{
    static const VisualizerSnapshot snapshot{std::vector<float>(barCount, 0.0f), std::vector<float>(scopeCount, 0.0f),
                                             std::nullopt};
    return snapshot;
}

} // namespace skinui
