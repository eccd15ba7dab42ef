// The records through which playback state leaves the core: the player snapshot, the stream,
// error, first-audio and format records, and the resolver engine's status with its marquee notice.
//
// Each record is a plain value with field-by-field equality and a JSON form whose keys are its
// field names: absent optionals have no key, and dates take the form the enclosing file chooses.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Catalog/Identifiers.hpp"
#include "Catalog/SourceKind.hpp"
#include "Catalog/StreamKind.hpp"
#include "Catalog/StreamRef.hpp"
#include "Core/TimeSource.hpp"
#include "Picker/PlaybackPhase.hpp"
#include "Playback/JsonReader.hpp"
#include "Playback/PlayerEngine.hpp"
#include "Playback/SkipBurst.hpp"
#include "Playback/Songs.hpp"
#include "Resolver/Resolution/MixTrack.hpp"

namespace playback {

// What the front ends show of a catalogue stream.
struct StreamInfo {
    catalog::StreamID id;
    catalog::SourceKind source;
    std::string tag;
    std::string title;
    std::string creator;
    catalog::StreamKind kind;
    bool isLive = false;
    std::optional<std::int64_t> durationSec;
    std::optional<std::string> link; // the page a listener can open

    // `link` is the canonical page for site streams and the homepage for radio.
    static StreamInfo from(const catalog::StreamRef& ref);

    nlohmann::json encode() const;
    static std::expected<StreamInfo, DecodingError> decode(const nlohmann::json& json, const JsonCoding& coding);

    bool operator==(const StreamInfo&) const = default;
};

// The latest recorded playback failure.
struct PlaybackErrorInfo {
    std::string kind;
    std::string message;
    std::optional<catalog::StreamID> streamId;
    std::string stage;
    core::Date at;

    nlohmann::json encode(const JsonCoding& coding) const;
    static std::expected<PlaybackErrorInfo, DecodingError> decode(const nlohmann::json& json, const JsonCoding& coding);

    bool operator==(const PlaybackErrorInfo&) const = default;
};

// One time-to-first-audio measurement.
struct TTFAInfo {
    double ms = 0;
    double attemptMs = 0;
    catalog::SourceKind source;
    catalog::StreamID streamId;
    std::optional<std::int64_t> tier; // absent when nothing was resolved (radio)
    bool prefetched = false;
    bool fromCache = false;
    std::string trigger;
    core::Date at;

    nlohmann::json encode(const JsonCoding& coding) const;
    static std::expected<TTFAInfo, DecodingError> decode(const nlohmann::json& json, const JsonCoding& coding);

    bool operator==(const TTFAInfo&) const = default;
};

struct AudioFormatInfo {
    std::optional<std::int64_t> kbps;
    std::optional<std::int64_t> sampleRate;
    std::optional<std::int64_t> channels;

    // Nothing when the sample knows none of the three; the bitrate rounds halves away from zero.
    static std::optional<AudioFormatInfo> from(const PlayerPosition& position);

    nlohmann::json encode() const;
    static std::expected<AudioFormatInfo, DecodingError> decode(const nlohmann::json& json, const JsonCoding& coding);

    bool operator==(const AudioFormatInfo&) const = default;
};

// Where the resolver engine stands; while it is not ready only radio can play.
struct EngineStatus {
    enum class State { unknown, checking, ready, missing, corrupt, installing, failed, disabled };

    State state = State::unknown;
    std::optional<std::string> version;
    std::optional<double> progress;      // 0 to 1
    std::optional<std::string> download; // install step, or the failure kind
    std::optional<std::string> message;
    std::optional<core::Date> retryAt;
    std::optional<std::int64_t> attempts;
    std::optional<std::string> purpose; // "repair" while a corrupt engine is replaced
    std::optional<std::string> update;

    bool isReady() const { return state == State::ready; }
    // The marquee notice, or nothing.
    std::optional<std::string> notice() const;

    nlohmann::json encode(const JsonCoding& coding) const;
    static std::expected<EngineStatus, DecodingError> decode(const nlohmann::json& json, const JsonCoding& coding);

    bool operator==(const EngineStatus&) const = default;
};

std::string_view toString(EngineStatus::State state);
std::optional<EngineStatus::State> engineStateFromString(std::string_view rawValue);

// The complete published state of the player. The controller publishes a new one only when it
// differs from the last.
struct PlayerSnapshot {
    static constexpr std::string_view idleText = "*** CLICK HERE TO PICK A GENRE ***";
    static constexpr std::string_view audioEngineErrorText = "AUDIO ENGINE ERROR";

    picker::PlaybackPhase phase;
    std::optional<catalog::GenreID> genre;
    std::optional<std::string> genreName;
    std::optional<StreamInfo> stream;
    std::optional<std::string> icyTitle; // playing, paused or buffering only
    std::optional<double> position;
    std::optional<double> duration;
    std::optional<bool> seekable;
    EngineStatus engine;
    bool radioOnly;
    std::optional<std::string> audioEngineError;
    bool offline;
    std::optional<PlaybackErrorInfo> lastError;
    std::optional<TTFAInfo> lastTTFA;
    std::string statusText;
    double volume;
    double balance;
    std::int64_t streamsStarted;
    std::int64_t failuresInARow;
    std::optional<AudioFormatInfo> audioFormat;
    bool isFavourite = false;
    bool favouritesMode = false;
    bool shuffleGenres = false;
    bool repeatStream = false;
    bool canSeek = false;
    std::optional<std::vector<resolver::MixTrack>> tracklist;
    std::optional<SongNow> song;
    SongIDStatus songID;
    bool canIdentify = false;
    std::optional<SkipBurst> skipBurst;

    // The first 19 fields; the rest start at their initial values.
    PlayerSnapshot(picker::PlaybackPhase phase, std::optional<catalog::GenreID> genre,
                   std::optional<std::string> genreName, std::optional<StreamInfo> stream,
                   std::optional<std::string> icyTitle, std::optional<double> position, std::optional<double> duration,
                   std::optional<bool> seekable, EngineStatus engine, bool radioOnly,
                   std::optional<std::string> audioEngineError, bool offline,
                   std::optional<PlaybackErrorInfo> lastError, std::optional<TTFAInfo> lastTTFA, std::string statusText,
                   double volume, double balance, std::int64_t streamsStarted, std::int64_t failuresInARow);

    // One word for automation: "audioEngineError" while that is set, else the phase's name.
    std::string stateName() const;
    // Differs at most in position, duration and audioFormat.
    bool sameExceptProgress(const PlayerSnapshot& other) const;

    nlohmann::json encode(const JsonCoding& coding) const;
    static std::expected<PlayerSnapshot, DecodingError> decode(const nlohmann::json& json, const JsonCoding& coding);

    bool operator==(const PlayerSnapshot&) const = default;
};

std::expected<picker::PlaybackPhase, DecodingError> decodePlaybackPhase(const nlohmann::json& value,
                                                                        const JsonCoding& coding);

} // namespace playback
