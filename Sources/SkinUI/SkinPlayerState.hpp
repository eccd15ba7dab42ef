// The one value the host pushes into the skinned windows: everything they show of the player.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "SkinKit/Render/VisualizerFrame.hpp"

namespace skinui {

// Plain data that checks nothing itself. SkinStateMapper clamps the slider values, drops bad
// indices and handles NaN when it reads them, so a new reader needs its own checks.
struct SkinPlayerState {
    enum class PlayState {
        stopped,
        playing,
        paused,
    };

    enum class TimeDisplay {
        elapsed,
        remaining,
    };

    enum class SourceTag {
        youtube,
        soundcloud,
        mixcloud,
        radio,
    };

    struct PlaylistRow {
        std::optional<SourceTag> tag;
        std::string title;
        // Absent for a live stream or a station.
        std::optional<double> duration;

        bool operator==(const PlaylistRow&) const = default;
    };

    struct Equalizer {
        bool enabled = true;
        bool autoOn = false; // "auto"
        double preamp = 0;   // dB
        // Gains in dB by band index. The mapper reads the first 10: missing entries count as 0 dB
        // and extra ones are ignored. The parentheses matter, since braces would make a
        // two-element vector.
        std::vector<double> bands = std::vector<double>(10, 0.0);

        bool operator==(const Equalizer&) const = default;
    };

    std::string title;
    PlayState playState = PlayState::stopped;
    bool working = false;
    double elapsed = 0;
    std::optional<double> duration;
    TimeDisplay timeDisplay = TimeDisplay::elapsed;
    std::optional<std::int64_t> kbps;
    std::optional<std::int64_t> khz;
    // Absent maps to 0 channels, false to 1 and true to 2.
    std::optional<bool> stereo;
    double volume = 0.75;
    // From -1 to 1, mapped to -100 to 100.
    double balance = 0;
    Equalizer equalizer;
    bool shuffle = false;
    bool repeat = false;
    std::vector<PlaylistRow> playlist;
    // Index into playlist. The mapper drops one outside the list, so a stale index marks no row as
    // current.
    std::optional<std::int64_t> currentRow;
    skinkit::VisualizerFrame::Mode visualizerMode = skinkit::VisualizerFrame::Mode::spectrum;
    bool alwaysSkinFont = false;
    // Stands in for the duration text of rows that have no duration; when this is absent too,
    // those rows get no text.
    std::optional<std::string> liveLabel;

    // duration − elapsed, never below 0; absent without a finite duration.
    std::optional<double> remaining() const;

    // A NaN in a double field makes a state unequal even to its own copy.
    bool operator==(const SkinPlayerState&) const = default;
};

std::string_view toString(SkinPlayerState::PlayState state);
std::optional<SkinPlayerState::PlayState> playStateFromString(std::string_view text);
std::string_view toString(SkinPlayerState::TimeDisplay display);
std::optional<SkinPlayerState::TimeDisplay> timeDisplayFromString(std::string_view text);

// sourceTagFromString searches this list, so a new tag needs an entry here, and a larger array
// size, before its text can be parsed.
inline constexpr std::array<SkinPlayerState::SourceTag, 4> allSourceTags{
    SkinPlayerState::SourceTag::youtube, SkinPlayerState::SourceTag::soundcloud, SkinPlayerState::SourceTag::mixcloud,
    SkinPlayerState::SourceTag::radio};
// "YT", "SC", "MC", "FM".
std::string_view toString(SkinPlayerState::SourceTag tag);
std::optional<SkinPlayerState::SourceTag> sourceTagFromString(std::string_view text);

} // namespace skinui
