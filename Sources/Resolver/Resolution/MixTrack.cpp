/*
 * Builds a track's display text and converts the track to and from JSON, where decoding checks
 * each field's type before reading it because nlohmann's get throws on a mismatch.
 */
#include "Resolver/Resolution/MixTrack.hpp"

#include <cmath>

namespace resolver {

std::string MixTrack::displayName() const
{
    if (artist)
        return *artist + " \u2013 " + title;
    return title;
}

nlohmann::json MixTrack::encode() const
{
    nlohmann::json json = {{"start", start}, {"title", title}};
    if (artist)
        json["artist"] = *artist;
    return json;
}

std::optional<MixTrack> MixTrack::decode(const nlohmann::json& json)
{
    if (!json.is_object())
        return std::nullopt;
    const auto start = json.find("start");
    const auto title = json.find("title");
    if (start == json.end() || !start->is_number() || title == json.end() || !title->is_string())
        return std::nullopt;
    MixTrack track{start->get<double>(), title->get<std::string>(), std::nullopt};
    if (!std::isfinite(track.start))
        return std::nullopt;
    // A missing or null artist leaves the field empty, but one of another type, such as 5, rejects
    // the whole track.
    if (const auto artist = json.find("artist"); artist != json.end() && !artist->is_null()) {
        if (!artist->is_string())
            return std::nullopt;
        track.artist = artist->get<std::string>();
    }
    return track;
}

} // namespace resolver
