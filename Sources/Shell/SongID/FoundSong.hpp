// One remembered song: what was heard, when, and which stream was playing.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "Core/TimeSource.hpp"
#include "Playback/JsonReader.hpp"
#include "Playback/Songs.hpp"

namespace shell {

struct FoundSong {
    playback::IdentifiedSong song;
    core::Date foundAt;
    bool listed = false; // taken from the stream's own track list, not recognised
    std::optional<std::string> streamTitle;
    std::optional<std::string> streamCreator;
    std::optional<std::string> streamLink;

    // Apple Music link, else web link, else a search on the video site for the song's name.
    std::optional<std::string> openURL() const;

    nlohmann::json encode() const;
    static std::expected<FoundSong, playback::DecodingError> decode(const nlohmann::json& json,
                                                                    const playback::JsonCoding& coding);

    bool operator==(const FoundSong&) const = default;
};

} // namespace shell
