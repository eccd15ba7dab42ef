// What the active front end reports of itself, carried into the debug state. The plain window
// fills only the three required fields; the skinned and modern front ends fill their own optionals.
#pragma once

#include <array>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Playback/JsonReader.hpp"

namespace playback {

struct AppUIDebugInfo {
    struct Window {
        bool open = false;
        bool shaded = false; // for the modern window: the mini player shows
        bool visible = false;
        std::array<double, 4> frame = {}; // x, y, width, height in screen points

        nlohmann::json encode() const;
        static std::expected<Window, DecodingError> decode(const nlohmann::json& json, const JsonCoding& coding);

        bool operator==(const Window&) const = default;
    };

    struct Equalizer {
        bool enabled = false;
        bool auto_ = false;        // "auto" in JSON
        double preamp = 0;         // dB
        std::vector<double> bands; // dB, lowest band first
        std::optional<std::string> preset;

        nlohmann::json encode() const;
        static std::expected<Equalizer, DecodingError> decode(const nlohmann::json& json, const JsonCoding& coding);

        bool operator==(const Equalizer&) const = default;
    };

    std::string mode; // "plain", "modern" or "skinned"
    std::optional<double> scale;
    std::optional<std::map<std::string, Window>> windows; // "main", "equalizer", "playlist"
    std::optional<bool> alwaysOnTop;
    std::optional<bool> regionEnabled;
    bool menuAutoOpened = false;
    std::optional<std::string> openMenu;
    std::optional<Equalizer> equalizer;
    std::optional<std::string> timeDisplay; // "remaining" or "elapsed"
    std::optional<std::string> visualizerMode;
    std::optional<std::string> lastSheet;
    bool sheetOpen = false;
    std::optional<std::string> skinClass;  // "classic" or "modern"
    std::optional<std::string> appearance; // "auto", "light" or "dark"
    std::optional<std::string> tint;
    std::optional<std::map<std::string, std::string>> areaTints;
    std::optional<std::vector<std::string>> panels;
    std::optional<double> visualizerInterval;
    std::optional<std::string> artworkColors;
    std::optional<std::string> visualizerEffect;
    std::optional<bool> visualizerRunning;
    std::optional<std::string> visualizerDetail; // free text, read by nobody

    nlohmann::json encode() const;
    static std::expected<AppUIDebugInfo, DecodingError> decode(const nlohmann::json& json, const JsonCoding& coding);

    bool operator==(const AppUIDebugInfo&) const = default;
};

} // namespace playback
