// One sample of analyser output that the modern window pulls from its host on each display tick
// and feeds to its visualiser: the analyser's lists, unchanged. Plain value; main thread.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace modernui {

struct ModernVisualizerFrame {
    static constexpr std::size_t barCount = 19;
    static constexpr std::size_t scopeCount = 76;

    std::vector<float> bars;  // spectrum band levels, barCount entries
    std::vector<float> peaks; // peak levels of the same bands
    std::vector<float> scope; // waveform samples, scopeCount entries

    ModernVisualizerFrame() = default;
    // Without peaks the bars serve as peaks. The lists are kept as given; no length is checked.
    ModernVisualizerFrame(std::vector<float> bars, std::optional<std::vector<float>> peaks, std::vector<float> scope);

    // 19 zero bars and peaks and 76 zero scope samples.
    static const ModernVisualizerFrame& silent();

    bool operator==(const ModernVisualizerFrame&) const = default;
};

} // namespace modernui
