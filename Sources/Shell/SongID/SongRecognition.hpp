// The answer of one recognition try.
#pragma once

#include <optional>
#include <string>

#include "Playback/Songs.hpp"

namespace shell {

// The four factories fill just the members that suit their kind. The fields are open, so code that
// builds a value by hand must keep that pairing itself. A default-constructed value equals
// noMatch().
struct SongRecognition {
    enum class Kind { match, noMatch, unavailable, failed };

    Kind kind = Kind::noMatch;
    std::optional<playback::IdentifiedSong> song; // match only
    std::string text;                             // unavailable and failed only: why

    static SongRecognition match(playback::IdentifiedSong song) { return {Kind::match, std::move(song), {}}; }
    static SongRecognition noMatch() { return {Kind::noMatch, std::nullopt, {}}; }
    static SongRecognition unavailable(std::string text) { return {Kind::unavailable, std::nullopt, std::move(text)}; }
    static SongRecognition failed(std::string text) { return {Kind::failed, std::nullopt, std::move(text)}; }

    // Text counts too: two failures with different reasons are unequal.
    bool operator==(const SongRecognition&) const = default;
};

} // namespace shell
