/*
 * Converts a remembered song to and from JSON and picks the link to open for it. encode and decode
 * use the same keys and must change together, or saved entries stop being readable.
 */
#include "Shell/SongID/FoundSong.hpp"

#include <chrono>

#include "Catalog/SiteHosts.hpp"
#include "Core/Iso8601.hpp"
#include "Core/URLSplitter.hpp"

namespace shell {

namespace {

// The file's dates are whole seconds in UTC; anything else makes the entry unreadable.
std::expected<core::Date, playback::DecodingError> decodeFoundAt(const nlohmann::json& value,
                                                                 const playback::JsonCoding&)
{
    // Checked first because get_ref throws when the value is not a string.
    if (!value.is_string())
        return std::unexpected(playback::DecodingError{"expected a date as an ISO 8601 text"});
    auto date = core::Iso8601::parse(value.get_ref<const std::string&>(), core::Iso8601::ParseMode::strict);
    if (!date)
        return std::unexpected(playback::DecodingError{"not an ISO 8601 date with whole seconds"});
    return *date;
}

} // namespace

std::optional<std::string> FoundSong::openURL() const
{
    if (song.appleMusicURL)
        return song.appleMusicURL;
    if (song.webURL)
        return song.webURL;
    // Built when the song has no link of its own, so this method returns a value in every case.
    // The name is percent-encoded because it may hold spaces or "&".
    return std::string(catalog::SiteHosts::youTubePageBase)
           + "/results?search_query=" + core::URLSplitter::percentEncode(song.displayName());
}

nlohmann::json FoundSong::encode() const
{
    nlohmann::json json = {
        {"song", song.encode()},
        {"foundAt", core::Iso8601::format(std::chrono::time_point_cast<std::chrono::seconds>(foundAt))},
        {"listed", listed},
    };
    playback::putOptional(json, "streamTitle", streamTitle);
    playback::putOptional(json, "streamCreator", streamCreator);
    playback::putOptional(json, "streamLink", streamLink);
    return json;
}

std::expected<FoundSong, playback::DecodingError> FoundSong::decode(const nlohmann::json& json,
                                                                    const playback::JsonCoding& coding)
{
    playback::JsonReader r(json, "FoundSong", coding);
    FoundSong found;
    // The two required values stay in their own variables until finish, because the callback
    // dereferences them and that needs both reads to have succeeded.
    auto song = r.required("song", playback::IdentifiedSong::decode);
    auto foundAt = r.required("foundAt", decodeFoundAt);
    found.listed = r.boolean("listed");
    found.streamTitle = r.optionalString("streamTitle");
    found.streamCreator = r.optionalString("streamCreator");
    found.streamLink = r.optionalString("streamLink");
    return r.finish([&] {
        found.song = std::move(*song);
        found.foundAt = *foundAt;
        return found;
    });
}

} // namespace shell
