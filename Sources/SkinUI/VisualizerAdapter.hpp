// Normalised snapshot -> the integer frame the classic visualiser renderer draws.
#pragma once

#include <cstdint>
#include <optional>

#include "SkinKit/Render/VisualizerFrame.hpp"
#include "SkinUI/PeakTracker.hpp"
#include "SkinUI/VisualizerSnapshot.hpp"

namespace skinui::VisualizerAdapter {

// Peaks come from the snapshot when it has them (the tracker is left alone), else from the tracker.
skinkit::VisualizerFrame frame(const std::optional<VisualizerSnapshot>& snapshot, skinkit::VisualizerFrame::Mode mode,
                               PeakTracker& tracker);
// The same into `out`, reusing its storage (a display tick allocates nothing); a null snapshot
// reads as silence.
void fill(const VisualizerSnapshot* snapshot, skinkit::VisualizerFrame::Mode mode, PeakTracker& tracker,
          skinkit::VisualizerFrame& out);
// 0 ... 16 pixels.
std::int64_t barHeight(float level);
// 0 (top) ... 15 (bottom); non-finite gives the centre row 8.
std::int64_t scopeRow(float sample);

} // namespace skinui::VisualizerAdapter
