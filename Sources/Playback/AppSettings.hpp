// The listener's preferences, kept in "settings.json". Decoding is lenient key by key: a missing,
// mistyped or out-of-range value falls back to its default without touching the others.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Audio/EQPreset.hpp"
#include "Audio/EQSettings.hpp"
#include "Core/Paths.hpp"
#include "Picker/StateFile.hpp"
#include "Playback/JsonReader.hpp"

namespace playback {

struct AppSettings {
    static constexpr std::int64_t currentVersion = 1;
    static constexpr double defaultVolume = 80;
    static constexpr std::size_t maxUserPresets = 50;
    static constexpr const char* defaultSkinClass = "modern";
    static constexpr const char* defaultShowIn = "menuBarAndDock";
    static constexpr std::array<const char*, 2> skinClasses{"modern", "classic"};
    static constexpr std::array<const char*, 3> visualizerModes{"spectrum", "oscilloscope", "off"};
    static constexpr std::array<const char*, 3> showInChoices{"menuBarAndDock", "menuBar", "dock"};

    std::int64_t version = currentVersion;
    double volume = defaultVolume; // percent, 0...100
    double balance = 0;            // -1...1
    bool autoResume = true;
    bool genreMenuShown = false;
    std::string skinClass = defaultSkinClass;
    std::string modernAppearance = "auto";
    std::string modernTint = "teal";
    std::optional<std::string> modernWindowTint;
    std::optional<std::string> modernControlsTint;
    std::optional<std::string> modernVisualizerTint;
    std::optional<std::string> skin;
    audio::EQSettings equalizer;
    bool eqAuto = false;
    std::optional<std::string> eqPreset;
    std::vector<audio::EQPreset> userPresets; // oldest first
    bool shuffle = false;
    bool repeat = false;
    bool timeRemaining = false;
    std::string visualizer = "spectrum";
    std::string modernVisualizer = "spectrum";
    double visualizerInterval = 20; // seconds, 5...600
    std::string artworkColors = "genre";
    std::string visualizerEffect = "none";
    bool regionEnabled = true;
    bool alwaysSkinFont = false;
    std::string showIn = defaultShowIn;
    bool identifySongs = false;

    bool operator==(const AppSettings&) const = default;

    nlohmann::json encode() const;
    // Fails only when the document is not an object. Presets that cannot be read are dropped
    // one by one, so one bad entry does not cost the others.
    static std::expected<AppSettings, DecodingError> decode(const nlohmann::json& json);

    static std::filesystem::path file(const core::Paths& paths);
    // Defaults when there is no usable file; an unusable one is set aside so the next save
    // cannot destroy it.
    static AppSettings load(const core::Paths& paths);
    static AppSettings load(const core::Paths& paths, const core::TimeSource& clock);
    std::expected<void, picker::StateFileError> save(const core::Paths& paths) const;

    // Replaces a preset of the same name (ignoring case), appends, keeps the newest 50.
    void addUserPreset(const audio::EQPreset& preset);
};

} // namespace playback
