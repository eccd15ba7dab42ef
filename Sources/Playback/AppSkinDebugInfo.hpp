// What the shell reports of the skin in use, carried into the debug state.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Playback/JsonReader.hpp"

namespace playback {

struct AppSkinDebugInfo {
    std::string id;                          // "modern" for the modern window
    std::string name;                        // "Quillbox Modern" for the modern window
    std::string origin;                      // "builtIn", "bundled", "museum", "user" or "modern"
    std::optional<std::string> path;         // absent when the skin has no file
    std::vector<std::string> fallbackSheets; // sheets the built-in skin supplied
    std::vector<std::string> regions;        // sections of the skin's region file

    nlohmann::json encode() const;
    static std::expected<AppSkinDebugInfo, DecodingError> decode(const nlohmann::json& json, const JsonCoding& coding);

    bool operator==(const AppSkinDebugInfo&) const = default;
};

} // namespace playback
