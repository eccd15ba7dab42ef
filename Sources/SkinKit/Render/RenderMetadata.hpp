// What one composed window picture shows and how: the kind and size, the optional pixel digest,
// the title line's rendering, the playlist's font fallback, the region cut and the sheets taken
// from the fallback skin. JSON keys are the field names; absent optionals are left out.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "SkinKit/Image/IntGeometry.hpp"
#include "SkinKit/Render/WindowKind.hpp"

namespace skinkit {

struct RenderMetadata {
    struct Marquee {
        // "none", "system" or "transliterated".
        std::string fallback;
        std::string title;
        // The characters laid out in the skin font, before padding or repetition.
        std::string text;
        std::int64_t offset = 0;
        IntRect rect{111, 27, 154, 6};
        // "#RRGGBB".
        std::string foreground;
        std::string background;

        nlohmann::json toJson() const;
        // All seven keys required.
        static std::expected<Marquee, std::string> fromJson(const nlohmann::json& json);
        bool operator==(const Marquee&) const = default;
    };

    WindowKind window = WindowKind::main;
    std::int64_t width = 275;
    std::int64_t height = 116;
    // 64 lower-case hexadecimal digits, or empty when no digest was asked for.
    std::string sha256;
    std::string skin;
    std::optional<Marquee> marquee;
    std::optional<std::string> playlistFallback;
    bool regionApplied = false;
    // Sorted, without repeats.
    std::vector<std::string> fallbackSheets;

    nlohmann::json toJson() const;
    // Compact, sorted keys (core::Json).
    std::string jsonText() const;
    // Every key but marquee and playlistFallback required; a wrong type fails with the key named.
    static std::expected<RenderMetadata, std::string> fromJson(const nlohmann::json& json);
    bool operator==(const RenderMetadata&) const = default;
};

} // namespace skinkit
