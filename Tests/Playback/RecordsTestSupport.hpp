// Snapshot and stream builders for the display, Now Playing and debug-state tests.
#pragma once

#include <optional>
#include <string>

#include "Playback/JsonReader.hpp"
#include "Playback/PlaybackModels.hpp"

namespace recordstest {

// The debug-state file's coding, which the records' round trips use.
inline const playback::JsonCoding coding = playback::JsonCoding::debugState();

// The source decides the kind before isLive is looked at: a radio source gives a station even when
// isLive is false, and isLive only splits the other sources into live and mix. The tag comes from
// the source too, so the two can't disagree.
inline playback::StreamInfo stream(catalog::SourceKind source, std::string id, std::string title, std::string creator,
                                   bool isLive, std::optional<std::int64_t> durationSec = std::nullopt)
{
    const auto kind = source == catalog::SourceKind::radio ? catalog::StreamKind::station
                      : isLive                             ? catalog::StreamKind::live
                                                           : catalog::StreamKind::mix;
    // The parsed id is dereferenced without a check, so callers must pass a raw value that
    // StreamID::fromRawValue accepts, such as "yt:jfKfPfyJRdk".
    return playback::StreamInfo{
        .id = *catalog::StreamID::fromRawValue(id),
        .source = source,
        .tag = std::string(catalog::tag(source)),
        .title = std::move(title),
        .creator = std::move(creator),
        .kind = kind,
        .isLive = isLive,
        .durationSec = durationSec,
        .link = std::nullopt,
    };
}

// Called without an argument it gives a mix of unknown length; isLive is false either way, so the
// kind is mix.
inline playback::StreamInfo mix(std::optional<std::int64_t> durationSec = std::nullopt)
{
    return stream(catalog::SourceKind::youtube, "yt:jfKfPfyJRdk", "Beats to Relax", "Lofi Girl", false, durationSec);
}

inline playback::StreamInfo radio(std::string title = "Jazz FM", std::string creator = "Radio Jazz")
{
    return stream(catalog::SourceKind::radio, "radio:jazz-fm", std::move(title), std::move(creator), true);
}

// Only the state is set; the other fields keep the defaults of EngineStatus.
inline playback::EngineStatus engine(playback::EngineStatus::State state = playback::EngineStatus::State::ready)
{
    playback::EngineStatus status;
    status.state = state;
    return status;
}

// A snapshot in the phase, with the stream; everything else at rest.
inline playback::PlayerSnapshot snapshot(picker::PlaybackPhase phase,
                                         std::optional<playback::StreamInfo> stream = std::nullopt,
                                         std::int64_t streamsStarted = 0)
{
    // The constructor takes its values by position, and many neighbours are empty optionals, so a
    // shifted argument may still compile. The stream is the fourth argument and streamsStarted the
    // last but one. The engine is ready here, not missing.
    return playback::PlayerSnapshot(phase, std::nullopt, std::nullopt, std::move(stream), std::nullopt, std::nullopt,
                                    std::nullopt, std::nullopt, engine(), false, std::nullopt, false, std::nullopt,
                                    std::nullopt, "", 80, 0, streamsStarted, 0);
}

} // namespace recordstest
