// One track of a mix: where it starts, its title and, when the text names one, its artist.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace resolver {

struct MixTrack {
    double start = 0; // seconds from the start of the stream
    std::string title;
    std::optional<std::string> artist;

    // "Artist – Title" with an artist, else the title.
    std::string displayName() const;

    // {"artist":…,"start":…,"title":…}; "artist" only when present.
    nlohmann::json encode() const;
    // Nothing when "start" is not a finite number or "title" is not a string.
    static std::optional<MixTrack> decode(const nlohmann::json& json);

    bool operator==(const MixTrack&) const = default;
};

} // namespace resolver
