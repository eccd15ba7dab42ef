// One classic visualiser picture in skin-pixel units: 19 bar and peak heights of the 16-pixel
// area, or 76 oscilloscope rows. Out-of-range values are safe: the renderer limits them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace skinkit {

struct VisualizerFrame {
    enum class Mode {
        spectrum,
        oscilloscope,
        off,
    };

    static constexpr std::size_t barCount = 19;
    static constexpr std::size_t scopeCount = 76;

    Mode mode = Mode::spectrum;
    std::vector<std::int64_t> bars;
    std::vector<std::int64_t> peaks;
    std::vector<std::int64_t> scope;

    // All four keys, always.
    nlohmann::json toJson() const;
    // Every key optional (null counts as missing); a wrong type or unknown mode fails with a
    // message naming the key.
    static std::expected<VisualizerFrame, std::string> fromJson(const nlohmann::json& json);

    bool operator==(const VisualizerFrame&) const = default;
};

std::string_view toString(VisualizerFrame::Mode mode);
std::optional<VisualizerFrame::Mode> visualizerModeFromString(std::string_view text);

} // namespace skinkit
