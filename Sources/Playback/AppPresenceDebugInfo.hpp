// What the shell reports of its tray and taskbar presence, carried into the debug state.
#pragma once

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "Playback/JsonReader.hpp"

namespace playback {

struct AppPresenceDebugInfo {
    std::string showIn; // "menuBarAndDock", "menuBar" or "dock"
    bool dockIcon = false;
    bool statusItem = false;
    std::string appIcon;      // "resting" or "dancing"
    std::string appIconStyle; // "none" without generated icons, "pending" before they are made

    nlohmann::json encode() const;
    static std::expected<AppPresenceDebugInfo, DecodingError> decode(const nlohmann::json& json,
                                                                     const JsonCoding& coding);

    bool operator==(const AppPresenceDebugInfo&) const = default;
};

} // namespace playback
