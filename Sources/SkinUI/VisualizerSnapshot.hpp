// The host's audio picture for the skinned visualiser, in normalised values.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace skinui {

struct VisualizerSnapshot {
    static constexpr std::int64_t barCount = 19;
    static constexpr std::int64_t scopeCount = 76;

    std::vector<float> bars;  // 0 silent ... 1 full
    std::vector<float> scope; // -1 ... 1, 0 the centre line
    // Absent when the view's peak tracker should supply the marks.
    std::optional<std::vector<float>> peaks;

    static const VisualizerSnapshot& silent();

    bool operator==(const VisualizerSnapshot&) const = default;
};

} // namespace skinui
