// What the system's Now Playing display and media keys are fed from, derived from one snapshot so
// that the debug state can show exactly what was published.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Picker/PlaybackPhase.hpp"
#include "Playback/JsonReader.hpp"
#include "Playback/PlaybackModels.hpp"

namespace playback {

struct NowPlayingInfo {
    enum class State { unknown, playing, paused, stopped, interrupted };

    State playbackState = State::unknown;
    std::optional<std::string> title;
    std::optional<std::string> artist;
    std::optional<std::string> albumTitle;
    bool isLiveStream = false;
    std::optional<double> duration; // seconds
    std::optional<double> elapsed;  // seconds
    double rate = 0;                // 1 while playing, else 0
    bool excludeFromSuggestions = false;
    std::optional<std::string> streamId;
    std::optional<std::string> sourceTag;

    static State state(picker::PlaybackPhase phase);
    static NowPlayingInfo from(const PlayerSnapshot& snapshot);

    // Equal once `elapsed` is ignored, so a moving position alone need not be republished.
    bool sameExceptElapsed(const NowPlayingInfo& other) const;

    // Non-finite doubles stay numbers here; the writer of the enclosing file maps them.
    nlohmann::json encode() const;
    static std::expected<NowPlayingInfo, DecodingError> decode(const nlohmann::json& json, const JsonCoding& coding);

    bool operator==(const NowPlayingInfo&) const = default;
};

// The text equals the case name.
std::string_view toString(NowPlayingInfo::State state);
std::optional<NowPlayingInfo::State> nowPlayingStateFromString(std::string_view rawValue);

} // namespace playback
