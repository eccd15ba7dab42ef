// The status line of the player snapshot, as pure functions of what they read, so that their
// table can be checked without a controller: the song-identification text, which wins while it
// has one, and the playback text with its stream line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Catalog/StreamRef.hpp"
#include "Core/TimeSource.hpp"
#include "Picker/PlaybackPhase.hpp"
#include "Playback/PlaybackModels.hpp"
#include "Playback/Songs.hpp"

namespace playback::StatusText {

struct Inputs {
    picker::PlaybackPhase phase = picker::PlaybackPhase::idle;
    std::optional<std::string> audioFault;
    EngineStatus engine;
    // When "skipping" was last flashed, the clock's now, and how long a flash stays.
    std::optional<core::Date> skippedAt;
    core::Date now;
    double flashDuration = 2;
    // The session's stream.
    std::optional<catalog::StreamRef> current;
    // The name of the session's genre as the catalogue lists it.
    std::optional<std::string> genreName;
    // Favourites mode is on and the current stream is a favourite.
    bool favouritePrefix = false;
    std::optional<std::string> icyTitle;
    // The current song of the stream, if any.
    std::optional<SongNow> song;
};

// Only while playing or paused with manual identification; none in the idle and found phases.
std::optional<std::string> songID(picker::PlaybackPhase phase, const SongIDStatus& status);

std::string playback(const Inputs& inputs);

// "[JAZZ] NIGHT OWL - RAIN MIX *** ARU – KIKO"; a station's ICY title as it came.
std::string streamLine(const Inputs& inputs);

// Full Unicode upper-casing, independent of the locale: "ß" becomes "SS".
std::string upper(std::string_view text);

} // namespace playback::StatusText
