/*
 * Decides which song to show for a playback position and where a tracklist skip lands, and
 * converts the song types to and from JSON. A recognised song is tried first and wins inside a
 * time window around the moment it was heard; outside that window the tracklist entry at the
 * position is used. Both routes end in the same result type, with its origin telling them apart.
 * Enum values travel as text through name tables shared by the encoders and decoders.
 */
#include "Playback/Songs.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "Resolver/Resolution/Tracklist.hpp"

namespace playback {

namespace {

// Entries stand in the order of the Phase enumerators, because the enum value is used as the index
// and the index is cast back. Reordering one without the other would swap phases in stored JSON.
constexpr std::array<std::string_view, 5> phaseNames = {"idle", "listening", "found", "noMatch", "unavailable"};
// Paired by position with Origin in the same way.
constexpr std::array<std::string_view, 2> originNames = {"tracklist", "identified"};

std::string joinedName(const std::optional<std::string>& artist, const std::string& title)
{
    if (!artist)
        return title;
    return *artist + " \u2013 " + title;
}

template <typename Enum, std::size_t N>
std::optional<Enum> fromNames(const std::array<std::string_view, N>& names, std::string_view rawValue)
{
    // The comparison is exact, so a name in different case is not found.
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i] == rawValue)
            return static_cast<Enum>(i);
    }
    return std::nullopt;
}

template <typename Enum, std::size_t N>
auto enumDecoder(const std::array<std::string_view, N>& names, const char* what)
{
    // The table is captured by reference, so it must outlive the decoder; the tables above are
    // namespace constants and do. A value that is not a string gets the same error as an unknown
    // name, with the value itself dumped into the message.
    return [&names, what](const nlohmann::json& value, const JsonCoding&) -> std::expected<Enum, DecodingError> {
        if (value.is_string()) {
            if (auto e = fromNames<Enum>(names, value.get_ref<const std::string&>()))
                return *e;
        }
        return std::unexpected(DecodingError{std::string("unknown ") + what + " " + value.dump()});
    };
}

SongNow fromIdentified(const IdentifiedSong& song, std::optional<double> start)
{
    // The two empty arguments are index and count, which have no meaning for a song that did not
    // come from the tracklist. The isrc and offset are not carried over.
    return SongNow(song.title, song.artist, SongNow::Origin::identified, std::nullopt, std::nullopt, start,
                   song.artworkURL, song.appleMusicURL, song.webURL);
}

} // namespace

std::string IdentifiedSong::displayName() const
{
    return joinedName(artist, title);
}

nlohmann::json IdentifiedSong::encode() const
{
    nlohmann::json json = {{"title", title}};
    putOptional(json, "artist", artist);
    putOptional(json, "artworkURL", artworkURL);
    putOptional(json, "appleMusicURL", appleMusicURL);
    putOptional(json, "webURL", webURL);
    putOptional(json, "isrc", isrc);
    putOptional(json, "offset", offset);
    return json;
}

std::expected<IdentifiedSong, DecodingError> IdentifiedSong::decode(const nlohmann::json& json,
                                                                    const JsonCoding& coding)
{
    JsonReader r(json, "IdentifiedSong", coding);
    IdentifiedSong song;
    song.title = r.string("title");
    song.artist = r.optionalString("artist");
    song.artworkURL = r.optionalString("artworkURL");
    song.appleMusicURL = r.optionalString("appleMusicURL");
    song.webURL = r.optionalString("webURL");
    song.isrc = r.optionalString("isrc");
    song.offset = r.optionalNumber("offset");
    return r.finish([&] { return song; });
}

std::string_view toString(SongIDStatus::Phase phase)
{
    return phaseNames[static_cast<std::size_t>(phase)];
}

std::optional<SongIDStatus::Phase> songIDPhaseFromString(std::string_view rawValue)
{
    return fromNames<SongIDStatus::Phase>(phaseNames, rawValue);
}

nlohmann::json SongIDStatus::encode() const
{
    nlohmann::json json = {{"phase", std::string(toString(phase))}, {"automatic", automatic}, {"serial", serial}};
    // Without a song the key is left out rather than written as null.
    if (song)
        json["song"] = song->encode();
    putOptional(json, "message", message);
    return json;
}

std::expected<SongIDStatus, DecodingError> SongIDStatus::decode(const nlohmann::json& json, const JsonCoding& coding)
{
    JsonReader r(json, "SongIDStatus", coding);
    SongIDStatus status;
    // The result stays in a local and is dereferenced only inside the finish callback below, since
    // a missing or unknown phase gives no value to assign.
    auto phase = r.required("phase", enumDecoder<Phase>(phaseNames, "song identification phase"));
    status.automatic = r.boolean("automatic");
    status.serial = r.integer("serial");
    status.song = r.optional("song", IdentifiedSong::decode);
    status.message = r.optionalString("message");
    return r.finish([&] {
        status.phase = *phase;
        return status;
    });
}

std::string_view toString(SongNow::Origin origin)
{
    return originNames[static_cast<std::size_t>(origin)];
}

std::optional<SongNow::Origin> songOriginFromString(std::string_view rawValue)
{
    return fromNames<SongNow::Origin>(originNames, rawValue);
}

std::string SongNow::displayName() const
{
    return joinedName(artist, title);
}

std::optional<SongNow> SongNow::current(const std::optional<std::vector<resolver::MixTrack>>& tracks,
                                        std::optional<double> position, const std::optional<IdentifiedSong>& identified,
                                        std::optional<double> heardAt)
{
    if (identified) {
        // Without the time of hearing there is no window to test, so the song is shown whatever
        // the position, and without a start.
        if (!heardAt)
            return fromIdentified(*identified, std::nullopt);
        // Heard at 100 s with the sample 40 s into the song, the song began at 60 s. The clamp
        // matters when the offset exceeds the hearing time: heard at 10 with offset 25 gives 0,
        // not -15.
        const double songStart = std::max(*heardAt - identified->offset.value_or(0), 0.0);
        // Leaves at least 5 s before the hearing time: heard at 100 with offset 2 starts at 98,
        // but the window opens at 95.
        const double from = std::min(*heardAt - 5, songStart);
        // Keeps the song for at least 60 s after it was heard, even far into a long one: heard at
        // 400 with offset 300 starts at 100, and the end is 460 rather than 430.
        const double until = std::max(*heardAt + 60, songStart + identifiedLifetime);
        // An unknown position counts as inside the window. The end is exclusive, so a window of 60
        // to 390 no longer matches at 390.
        if (!position || (from <= *position && *position < until))
            return fromIdentified(*identified, songStart);
        // Stale (a seek back, or long after): the tracklist decides.
    }
    if (!tracks || tracks->empty() || !position)
        return std::nullopt;
    const auto i = resolver::Tracklist::index(*position, *tracks);
    if (!i)
        return std::nullopt;
    const resolver::MixTrack& track = (*tracks)[*i];
    // The artwork and link fields keep their empty defaults here.
    return SongNow(track.title, track.artist, Origin::tracklist, static_cast<std::int64_t>(*i),
                   static_cast<std::int64_t>(tracks->size()), track.start);
}

std::optional<double> SongNow::skipTarget(const std::vector<resolver::MixTrack>& tracks, double position, bool forward)
{
    // A position that is NaN or infinite cannot be placed in the tracklist, so there is no target
    // in either direction.
    if (tracks.empty() || !std::isfinite(position))
        return std::nullopt;
    const auto i = resolver::Tracklist::index(position, tracks);
    if (forward) {
        // When no entry matches the position, a forward skip goes to the first entry; from the
        // last entry there is nowhere to go.
        const std::size_t next = i ? *i + 1 : 0;
        if (next < tracks.size())
            return tracks[next].start;
        return std::nullopt;
    }
    if (!i)
        return std::nullopt;
    // More than 3 s into a song restarts it; otherwise go to the one before.
    if (position - tracks[*i].start > 3)
        return tracks[*i].start;
    // With songs starting at 12 and 200, position 203 is exactly 3 s in and goes back to 12, while
    // 204 restarts at 200. Early in the first song the target is 0, the start of the stream, not
    // 12.
    return *i == 0 ? 0.0 : tracks[*i - 1].start;
}

nlohmann::json SongNow::encode() const
{
    nlohmann::json json = {{"title", title}, {"origin", std::string(toString(origin))}};
    putOptional(json, "artist", artist);
    putOptional(json, "index", index);
    putOptional(json, "count", count);
    putOptional(json, "start", start);
    putOptional(json, "artworkURL", artworkURL);
    putOptional(json, "appleMusicURL", appleMusicURL);
    putOptional(json, "webURL", webURL);
    return json;
}

std::expected<SongNow, DecodingError> SongNow::decode(const nlohmann::json& json, const JsonCoding& coding)
{
    JsonReader r(json, "SongNow", coding);
    SongNow song;
    song.title = r.string("title");
    song.artist = r.optionalString("artist");
    auto origin = r.required("origin", enumDecoder<Origin>(originNames, "song origin"));
    song.index = r.optionalInteger("index");
    song.count = r.optionalInteger("count");
    song.start = r.optionalNumber("start");
    song.artworkURL = r.optionalString("artworkURL");
    song.appleMusicURL = r.optionalString("appleMusicURL");
    song.webURL = r.optionalString("webURL");
    return r.finish([&] {
        song.origin = *origin;
        return song;
    });
}

std::expected<resolver::MixTrack, DecodingError> decodeMixTrack(const nlohmann::json& json, const JsonCoding& coding)
{
    JsonReader r(json, "MixTrack", coding);
    resolver::MixTrack track;
    track.start = r.number("start");
    track.title = r.string("title");
    track.artist = r.optionalString("artist");
    return r.finish([&] { return track; });
}

} // namespace playback
