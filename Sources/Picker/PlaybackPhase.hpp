// The player's phase, shown by every display and published in the player's snapshot.
//
// Stored as its raw value, equal to the case name; playbackPhaseFromString reads exactly the
// seven texts (case-sensitive). The JSON form is that one string; from_json throws
// nlohmann::json::type_error for anything else.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace picker {

enum class PlaybackPhase {
    idle,      // nothing plays and nothing is being chosen
    tuning,    // a stream is being chosen, or its page resolved
    buffering, // handed to the player; first audio awaited
    playing,
    paused,
    offline, // the network is gone; the session waits for it
    failed,  // the session gave up and waits for the listener
};

inline constexpr std::array<PlaybackPhase, 7> allPlaybackPhases = {
    PlaybackPhase::idle,   PlaybackPhase::tuning,  PlaybackPhase::buffering, PlaybackPhase::playing,
    PlaybackPhase::paused, PlaybackPhase::offline, PlaybackPhase::failed,
};

std::string_view toString(PlaybackPhase phase);
std::optional<PlaybackPhase> playbackPhaseFromString(std::string_view rawValue);

void to_json(nlohmann::json& json, PlaybackPhase phase);
void from_json(const nlohmann::json& json, PlaybackPhase& phase);

} // namespace picker
