/*
 * Maps playback phases to their texts and back, and builds the JSON form on those two functions.
 * The switch is the one place where the texts are written down.
 */
#include "Picker/PlaybackPhase.hpp"

#include <string>

#include <nlohmann/json.hpp>

namespace picker {

std::string_view toString(PlaybackPhase phase)
{
    switch (phase) {
    case PlaybackPhase::idle:
        return "idle";
    case PlaybackPhase::tuning:
        return "tuning";
    case PlaybackPhase::buffering:
        return "buffering";
    case PlaybackPhase::playing:
        return "playing";
    case PlaybackPhase::paused:
        return "paused";
    case PlaybackPhase::offline:
        return "offline";
    case PlaybackPhase::failed:
        return "failed";
    }
    // Reached only by a value outside the enumerators, such as a cast integer.
    return "idle";
}

std::optional<PlaybackPhase> playbackPhaseFromString(std::string_view rawValue)
{
    // Searching through toString keeps both directions in step; a phase left out of
    // allPlaybackPhases could be written but not read back.
    for (PlaybackPhase phase : allPlaybackPhases)
        if (toString(phase) == rawValue)
            return phase;
    return std::nullopt;
}

void to_json(nlohmann::json& json, PlaybackPhase phase)
{
    json = std::string(toString(phase));
}

void from_json(const nlohmann::json& json, PlaybackPhase& phase)
{
    // The pointer is null for JSON that isn't a string, so a number and an unknown text such as
    // "Playing" end in the same throw, with the target phase untouched.
    const auto* text = json.get_ptr<const std::string*>();
    const auto value = text ? playbackPhaseFromString(*text) : std::nullopt;
    if (!value)
        throw nlohmann::json::type_error::create(302, "invalid playback phase", &json);
    phase = *value;
}

} // namespace picker
