/*
 * Scales normalised audio levels to whole pixel values for the renderer. frame is fill applied to
 * a new frame, while fill overwrites mode, bars, scope and peaks in place, so one frame can serve
 * tick after tick. Bars have to be converted before peaks, because a snapshot without peaks has
 * the tracker work from the finished bar heights.
 */
#include "SkinUI/VisualizerAdapter.hpp"

#include <algorithm>
#include <cmath>

#include "SkinUI/Rounding.hpp"

namespace skinui::VisualizerAdapter {

std::int64_t barHeight(float level)
{
    // Positive infinity also reads as silence; it is not cut to full height.
    if (!std::isfinite(level) || level <= 0)
        return 0;
    return roundHalfAway(static_cast<double>(std::min(level, 1.0f)) * 16.0);
}

std::int64_t scopeRow(float sample)
{
    if (!std::isfinite(sample))
        return 8;
    const double c = std::clamp(static_cast<double>(sample), -1.0, 1.0);
    // The sign flips because rows count downwards: 1 gives row 0, -1 gives row 15, and 0 gives
    // 7.5, which rounds away from zero to 8.
    return roundHalfAway(((c + 1.0) * -0.5 + 1.0) * 15.0);
}

skinkit::VisualizerFrame frame(const std::optional<VisualizerSnapshot>& snapshot, skinkit::VisualizerFrame::Mode mode,
                               PeakTracker& tracker)
{
    skinkit::VisualizerFrame out;
    fill(snapshot ? &*snapshot : nullptr, mode, tracker, out);
    return out;
}

void fill(const VisualizerSnapshot* snapshot, skinkit::VisualizerFrame::Mode mode, PeakTracker& tracker,
          skinkit::VisualizerFrame& out)
{
    const VisualizerSnapshot& source = snapshot ? *snapshot : VisualizerSnapshot::silent();
    out.mode = mode;
    const auto barCount = static_cast<std::size_t>(VisualizerSnapshot::barCount);
    const auto scopeCount = static_cast<std::size_t>(VisualizerSnapshot::scopeCount);
    out.bars.assign(barCount, 0);
    // A short source leaves the remaining bars at 0 and a long one is cut, so the frame has its
    // fixed size either way. Scope and snapshot peaks follow the same rule.
    for (std::size_t i = 0; i < barCount && i < source.bars.size(); ++i)
        out.bars[i] = barHeight(source.bars[i]);
    out.scope.assign(scopeCount, 8);
    for (std::size_t i = 0; i < scopeCount && i < source.scope.size(); ++i)
        out.scope[i] = scopeRow(source.scope[i]);
    if (source.peaks) {
        out.peaks.assign(barCount, 0);
        for (std::size_t i = 0; i < barCount && i < source.peaks->size(); ++i)
            out.peaks[i] = barHeight((*source.peaks)[i]);
    } else {
        out.peaks = tracker.update(out.bars);
    }
}

} // namespace skinui::VisualizerAdapter
