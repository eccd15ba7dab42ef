// The song heard now: a song recognised by song identification, the state of identification,
// and the song to show (the recognised one while it is fresh, else the tracklist entry).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Playback/JsonReader.hpp"
#include "Resolver/Resolution/MixTrack.hpp"

namespace playback {

// A recognition result. Its offset, combined with the time at which the sample was heard, lets
// SongNow::current work out where the song began in the stream.
struct IdentifiedSong {
    std::string title;
    std::optional<std::string> artist;
    std::optional<std::string> artworkURL;
    std::optional<std::string> appleMusicURL;
    std::optional<std::string> webURL;
    // Kept in the JSON and in comparisons, but not passed on to SongNow.
    std::optional<std::string> isrc;
    std::optional<double> offset; // seconds into the song at which the sample lies

    // Every parameter has a default, so decode can begin with an empty song and fill it field by
    // field. The constructor is not explicit, so a std::string converts to a song that has only a
    // title.
    IdentifiedSong(std::string title = {}, std::optional<std::string> artist = std::nullopt,
                   std::optional<std::string> artworkURL = std::nullopt,
                   std::optional<std::string> appleMusicURL = std::nullopt,
                   std::optional<std::string> webURL = std::nullopt, std::optional<std::string> isrc = std::nullopt,
                   std::optional<double> offset = std::nullopt)
        : title(std::move(title))
        , artist(std::move(artist))
        , artworkURL(std::move(artworkURL))
        , appleMusicURL(std::move(appleMusicURL))
        , webURL(std::move(webURL))
        , isrc(std::move(isrc))
        , offset(offset)
    {
    }

    // "Artist – Title" (an en dash), or the title alone.
    std::string displayName() const;

    // The title is written even when empty, and decode reads it as a plain string rather than an
    // optional one.
    nlohmann::json encode() const;
    static std::expected<IdentifiedSong, DecodingError> decode(const nlohmann::json& json, const JsonCoding& coding);

    // Compares the offset too, so the same song sampled at two different points is not equal.
    bool operator==(const IdentifiedSong&) const = default;
};

// The state of song identification together with its result. Phase, song and message are
// independent fields: the type itself does not tie found to a present song, so readers should test
// the optional.
struct SongIDStatus {
    // The order is tied to the name table in the source file; a new phase needs its name at the
    // same place there.
    enum class Phase { idle, listening, found, noMatch, unavailable };

    // These three texts are what StatusText::songID shows for the phases of the same name.
    static constexpr std::string_view listeningText = "LISTENING FOR THE SONG\u2026";
    static constexpr std::string_view noMatchText = "NO MATCH FOR THIS SONG";
    static constexpr std::string_view unavailableText = "SONG ID ISN'T AVAILABLE IN THIS BUILD";

    Phase phase = Phase::idle;
    // When true, StatusText::songID returns nothing, so the playback text is not displaced.
    bool automatic = false;
    // Part of equality, so two statuses that differ only in their serial compare as different.
    std::int64_t serial = 0;
    std::optional<IdentifiedSong> song;
    std::optional<std::string> message;

    SongIDStatus(Phase phase = Phase::idle, bool automatic = false, std::int64_t serial = 0,
                 std::optional<IdentifiedSong> song = std::nullopt, std::optional<std::string> message = std::nullopt)
        : phase(phase)
        , automatic(automatic)
        , serial(serial)
        , song(std::move(song))
        , message(std::move(message))
    {
    }

    nlohmann::json encode() const;
    static std::expected<SongIDStatus, DecodingError> decode(const nlohmann::json& json, const JsonCoding& coding);

    bool operator==(const SongIDStatus&) const = default;
};

// The view points into a string literal, so it stays valid for the whole run.
std::string_view toString(SongIDStatus::Phase phase);
// Empty for text that matches no phase; there is no fallback to idle.
std::optional<SongIDStatus::Phase> songIDPhaseFromString(std::string_view rawValue);

// The song to show, from either origin. Which optional fields are filled depends on that origin,
// so check it or the field itself before reading.
struct SongNow {
    // Order tied to the origin name table, as with Phase.
    enum class Origin { tracklist, identified };

    // How long after its start a recognised song may still be shown as playing.
    static constexpr double identifiedLifetime = 330;

    std::string title;
    std::optional<std::string> artist;
    Origin origin = Origin::tracklist;
    // Zero-based, as it is also the subscript into the tracks.
    std::optional<std::int64_t> index; // tracklist origin only
    // The size of the whole tracklist, set together with index.
    std::optional<std::int64_t> count;
    // Seconds into the stream. For a tracklist song it is the entry's own start; for a recognised
    // one it is derived from the hearing time and the offset, and is empty when the hearing time
    // is unknown.
    std::optional<double> start;
    std::optional<std::string> artworkURL; // identified origin only
    std::optional<std::string> appleMusicURL;
    std::optional<std::string> webURL;

    // The argument order matters, because index and count are adjacent and share a type, so
    // swapping them would compile.
    SongNow(std::string title = {}, std::optional<std::string> artist = std::nullopt, Origin origin = Origin::tracklist,
            std::optional<std::int64_t> index = std::nullopt, std::optional<std::int64_t> count = std::nullopt,
            std::optional<double> start = std::nullopt, std::optional<std::string> artworkURL = std::nullopt,
            std::optional<std::string> appleMusicURL = std::nullopt, std::optional<std::string> webURL = std::nullopt)
        : title(std::move(title))
        , artist(std::move(artist))
        , origin(origin)
        , index(index)
        , count(count)
        , start(start)
        , artworkURL(std::move(artworkURL))
        , appleMusicURL(std::move(appleMusicURL))
        , webURL(std::move(webURL))
    {
    }

    std::string displayName() const;

    // The song playing at `position` seconds of the current stream.
    static std::optional<SongNow> current(const std::optional<std::vector<resolver::MixTrack>>& tracks,
                                          std::optional<double> position,
                                          const std::optional<IdentifiedSong>& identified,
                                          std::optional<double> heardAt);

    // Where the next (or previous) song of the tracklist starts.
    static std::optional<double> skipTarget(const std::vector<resolver::MixTrack>& tracks, double position,
                                            bool forward);

    nlohmann::json encode() const;
    static std::expected<SongNow, DecodingError> decode(const nlohmann::json& json, const JsonCoding& coding);

    bool operator==(const SongNow&) const = default;
};

std::string_view toString(SongNow::Origin origin);
// Empty for an unknown name, so the caller must handle that case.
std::optional<SongNow::Origin> songOriginFromString(std::string_view rawValue);

// MixTrack objects as the records carry them.
std::expected<resolver::MixTrack, DecodingError> decodeMixTrack(const nlohmann::json& json, const JsonCoding& coding);

} // namespace playback
