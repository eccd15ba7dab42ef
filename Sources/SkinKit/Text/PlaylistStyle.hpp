// The playlist window's colours and font, as "pledit.txt" gives them.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "SkinKit/Image/RGBA.hpp"

namespace skinkit {

struct PlaylistStyle {
    RGBA normal;
    RGBA current;
    RGBA normalBackground;
    RGBA selectedBackground;
    std::string font;

    // Keys "normal", "current", "normalBackground", "selectedBackground", "font".
    nlohmann::json toJson() const;
    // All five keys required with values of the right type.
    static std::optional<PlaylistStyle> fromJson(const nlohmann::json& json);

    bool operator==(const PlaylistStyle&) const = default;
};

} // namespace skinkit

template <>
struct std::hash<skinkit::PlaylistStyle> {
    std::size_t operator()(const skinkit::PlaylistStyle& s) const noexcept
    {
        std::size_t seed = 0;
        for (std::size_t h : {std::hash<skinkit::RGBA>{}(s.normal), std::hash<skinkit::RGBA>{}(s.current),
                              std::hash<skinkit::RGBA>{}(s.normalBackground),
                              std::hash<skinkit::RGBA>{}(s.selectedBackground), std::hash<std::string>{}(s.font)})
            seed ^= h + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2);
        return seed;
    }
};
