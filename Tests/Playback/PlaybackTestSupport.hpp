// Small builders shared by the playback tests.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "Catalog/StreamRef.hpp"
#include "Core/Json.hpp"
#include "Core/TimeSource.hpp"

namespace playbacktest {

inline core::Date date(double secondsSince1970)
{
    return core::dateFromSeconds(secondsSince1970);
}

// Title and creator are fixed texts that tests compare against, so changing them here breaks those
// tests.
inline catalog::StreamRef streamRef(catalog::SourceKind source, const std::string& id, const std::string& ref,
                                    catalog::StreamKind kind, std::optional<std::string> homepage = std::nullopt,
                                    std::optional<std::int64_t> durationSec = std::nullopt)
{
    // The parsed id is dereferenced without a check, so callers must pass a well-formed id that
    // fits its source.
    return catalog::StreamRef::make({*catalog::StreamID::fromRawValue(id),
                                     source,
                                     ref,
                                     kind,
                                     "Title",
                                     "Creator",
                                     {},
                                     durationSec,
                                     1.0,
                                     std::move(homepage)})
        .value();
}

inline catalog::StreamRef video(const std::string& ref = "jfKfPfyJRdk")
{
    return streamRef(catalog::SourceKind::youtube, "yt:" + ref, ref, catalog::StreamKind::mix);
}

// Leaving the argument out gives a homepage; passing std::nullopt gives a station without one, and
// so without a link.
inline catalog::StreamRef station(std::optional<std::string> homepage = std::string("https://radio.example.org/"))
{
    return streamRef(catalog::SourceKind::radio, "radio:jazz-fm", "https://radio.example.org/live.mp3",
                     catalog::StreamKind::station, std::move(homepage));
}

// Goes through the program's own JSON writer, so tests that compare with fixed text also pin its
// spacing and key order. The value must be writable, as the result is taken unchecked.
inline std::string compact(const nlohmann::json& json)
{
    return core::Json::write(json).value();
}

} // namespace playbacktest
