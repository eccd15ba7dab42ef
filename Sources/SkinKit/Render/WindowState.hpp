// Everything one skinned window shows at one moment. A plain value: equality compares every
// field (cheap, no allocation), and nothing is clamped here; the compositor clamps when drawing.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "SkinKit/Render/Control.hpp"
#include "SkinKit/Render/VisualizerFrame.hpp"
#include "SkinKit/Render/WindowKind.hpp"

namespace skinkit {

struct RenderOptions {
    // Titles the skin font cannot show are still drawn with it (transliterated).
    bool alwaysSkinFont = false;
    bool systemFontAvailable = true;
    bool applyRegion = true;
    // Marquee text and visualiser go into the composed picture rather than their own layers.
    bool drawDynamicLayers = true;

    nlohmann::json toJson() const;
    static std::expected<RenderOptions, std::string> fromJson(const nlohmann::json& json,
                                                              const std::string& path = "options");

    bool operator==(const RenderOptions&) const = default;
};

struct WindowState {
    enum class Playback {
        playing,
        paused,
        stopped,
    };

    enum class TimeMode {
        elapsed,
        remaining,
    };

    struct EQState {
        bool on = true;
        bool autoOn = false; // "auto"
        double preamp = 50;
        std::vector<double> bands = std::vector<double>(10, 50.0);

        nlohmann::json toJson() const;
        static std::expected<EQState, std::string> fromJson(const nlohmann::json& json, const std::string& path = "eq");

        bool operator==(const EQState&) const = default;
    };

    struct PlaylistState {
        struct Row {
            std::string title;
            std::optional<std::string> duration;
            std::optional<std::string> tag;

            nlohmann::json toJson() const;
            static std::expected<Row, std::string> fromJson(const nlohmann::json& json, const std::string& path);

            bool operator==(const Row&) const = default;
        };

        std::vector<Row> rows;
        std::optional<std::int64_t> current;
        std::vector<std::int64_t> selected;
        std::int64_t firstRow = 0;
        double scroll = 0;
        std::string runningTime;
        // "add", "remove", "select", "misc" or "list".
        std::optional<std::string> openMenu;
        std::optional<std::int64_t> menuHover;

        nlohmann::json toJson() const;
        static std::expected<PlaylistState, std::string> fromJson(const nlohmann::json& json,
                                                                  const std::string& path = "playlist");

        bool operator==(const PlaylistState&) const = default;
    };

    std::optional<WindowKind> window;
    bool focused = true;
    Playback playback = Playback::stopped;
    bool working = false;
    double elapsed = 0;             // seconds
    std::optional<double> duration; // seconds
    TimeMode timeMode = TimeMode::elapsed;
    bool blinkVisible = true;
    std::string title;
    std::int64_t marqueeStep = 0;
    std::int64_t marqueeDrag = 0; // skin pixels
    std::optional<std::int64_t> kbps;
    std::optional<std::int64_t> khz;
    std::int64_t channels = 2;
    std::int64_t volume = 75;       // 0 ... 100
    std::int64_t balance = 0;       // -100 ... 100
    std::optional<double> position; // 0 ... 1
    bool shuffle = false;
    bool repeat = false;
    bool eqOpen = true;
    bool playlistOpen = true;
    bool doubleSize = false;
    std::optional<Control> pressed;
    std::optional<VisualizerFrame> visualizer;
    EQState eq;
    PlaylistState playlist;
    RenderOptions options;

    // The seek fraction the thumb shows: `position` clamped, else whole elapsed seconds over the
    // duration; nothing without a usable duration.
    std::optional<double> effectivePosition() const;

    // Keys in declaration order of the fields; optional fields only when present. The one writer
    // (core::Json) sorts them, which no reader depends on.
    nlohmann::json toJson() const;
    // Every key optional (null counts as missing); a wrong type, an unknown raw value or a row
    // without a title fails the whole document, with a message naming the key.
    static std::expected<WindowState, std::string> fromJson(const nlohmann::json& json);

    bool operator==(const WindowState&) const = default;
};

std::string_view toString(WindowState::Playback playback);
std::optional<WindowState::Playback> playbackFromString(std::string_view text);
std::string_view toString(WindowState::TimeMode mode);
std::optional<WindowState::TimeMode> timeModeFromString(std::string_view text);

} // namespace skinkit
