// Snapshots and streams for the display mapping tests.
#pragma once

#include "Catalog/Identifiers.hpp"
#include "Catalog/SourceKind.hpp"
#include "Catalog/StreamKind.hpp"
#include "Picker/PlaybackPhase.hpp"
#include "Playback/PlaybackModels.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace displaytest {

// Builds the plain playback values that the display mapping tests start from, so that a test
// spells out just the fields it is about. The snapshot takes its phase from the caller and is
// otherwise almost empty: no stream, no error, volume 80. The stream builders share one path,
// since live and station call mix without a duration and then overwrite the kind and the live
// flag.
inline playback::PlayerSnapshot snapshot(picker::PlaybackPhase phase)
{
    return playback::PlayerSnapshot(phase, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                    std::nullopt, std::nullopt, playback::EngineStatus{}, false, std::nullopt, false,
                                    std::nullopt, std::nullopt, "", 80, 0, 0, 0);
}

inline playback::StreamInfo mix(const std::string& id = "yt:jfKfPfyJRdk", std::string title = "Night Drive",
                                std::string creator = "Aru", std::optional<std::int64_t> durationSec = 3600)
{
    // The source and its tag below are derived from this parsed id, so a caller changes where a
    // stream comes from by passing another id, as live and station do.
    const catalog::StreamID streamID = catalog::StreamID::fromRawValue(id).value();
    const catalog::SourceKind source = streamID.source();
    return playback::StreamInfo{streamID,
                                source,
                                std::string(catalog::tag(source)),
                                std::move(title),
                                std::move(creator),
                                catalog::StreamKind::mix,
                                false,
                                durationSec,
                                std::nullopt};
}

inline playback::StreamInfo live(const std::string& id = "ytl:@lofigirl")
{
    // The explicit nullopt matters: leaving the argument out would give the stream mix's default
    // hour.
    playback::StreamInfo info = mix(id, "Beats to study to", "Lofi Girl", std::nullopt);
    info.kind = catalog::StreamKind::live;
    info.isLive = true;
    return info;
}

inline playback::StreamInfo station(const std::string& id = "radio:fip", std::string title = "Jazz",
                                    std::string creator = "FIP")
{
    // Both strings are taken by value and moved on, so title and creator must not be read here
    // after this call.
    playback::StreamInfo info = mix(id, std::move(title), std::move(creator), std::nullopt);
    info.kind = catalog::StreamKind::station;
    info.isLive = true;
    return info;
}

} // namespace displaytest
