/*
 * Turns playback state into JSON and back, and works out the values that are derived rather than
 * stored, such as a stream's link, the rounded bitrate and the engine notice. PlayerSnapshot is
 * the outermost record here: its encode and decode call those of the nested records and hand the
 * JsonCoding on where it is needed. Each record's decode reads its keys through a JsonReader and
 * builds the result inside the function given to finish. A key is spelled once in encode and once
 * in decode, so the two must change together.
 */
#include "Playback/PlaybackModels.hpp"

#include <array>
#include <cmath>

#include <fmt/format.h>

#include "Catalog/Canonicaliser.hpp"

namespace playback {

namespace {

// Rounded halves away from zero; nothing when the value does not fit an Int.
std::optional<std::int64_t> roundedInt(double value)
{
    const double r = std::round(value);
    // Converting a double outside the target's range is undefined behaviour, so NaN, infinities
    // and huge values are turned away first. The bound of 9.0e18 lies just inside the 64-bit limit
    // of about 9.22e18.
    if (!std::isfinite(r) || r < -9.0e18 || r > 9.0e18)
        return std::nullopt;
    return static_cast<std::int64_t>(r);
}

// Indexed by the enumerator's value in both directions, so the order must stay that of
// EngineStatus::State. A new state needs its name at the same position and a larger array size.
constexpr std::array<std::string_view, 8> engineStateNames = {
    "unknown", "checking", "ready", "missing", "corrupt", "installing", "failed", "disabled",
};

std::expected<EngineStatus::State, DecodingError> decodeEngineState(const nlohmann::json& value, const JsonCoding&)
{
    // get_ref throws when the value is of another type, so the type is checked first and a
    // mismatch becomes an ordinary decoding error.
    if (!value.is_string())
        return std::unexpected(DecodingError{"expected a text"});
    auto state = engineStateFromString(value.get_ref<const std::string&>());
    if (!state)
        return std::unexpected(DecodingError{"unknown engine state \"" + value.get<std::string>() + "\""});
    return *state;
}

} // namespace

StreamInfo StreamInfo::from(const catalog::StreamRef& ref)
{
    std::optional<std::string> link;
    if (ref.isRadio())
        link = ref.homepage();
    else
        link = catalog::Canonicaliser::url(ref.source(), ref.ref());
    // The tag is copied from the source's table here, while decode takes whatever tag the record
    // carries. Every kind other than mix counts as live.
    return StreamInfo{
        .id = ref.id(),
        .source = ref.source(),
        .tag = std::string(catalog::tag(ref.source())),
        .title = ref.title(),
        .creator = ref.creator(),
        .kind = ref.kind(),
        .isLive = ref.kind() != catalog::StreamKind::mix,
        .durationSec = ref.durationSec(),
        .link = std::move(link),
    };
}

nlohmann::json StreamInfo::encode() const
{
    nlohmann::json json = {
        {"id", id.rawValue()}, {"source", std::string(catalog::toString(source))}, {"tag", tag},       {"title", title},
        {"creator", creator},  {"kind", std::string(catalog::toString(kind))},     {"isLive", isLive},
    };
    putOptional(json, "durationSec", durationSec);
    putOptional(json, "link", link);
    return json;
}

std::expected<StreamInfo, DecodingError> StreamInfo::decode(const nlohmann::json& json, const JsonCoding& coding)
{
    JsonReader r(json, "StreamInfo", coding);
    auto id = r.required("id", decodeStreamID);
    auto source = r.required("source", decodeSourceKind);
    auto tag = r.string("tag");
    auto title = r.string("title");
    auto creator = r.string("creator");
    auto kind = r.required("kind", decodeStreamKind);
    auto isLive = r.boolean("isLive");
    auto durationSec = r.optionalInteger("durationSec");
    auto link = r.optionalString("link");
    // The dereferences of id, source and kind sit inside the lambda because they rely on finish
    // calling it only when the required keys were read. The values are matched by position, so
    // they must follow the order in which the fields are declared; tag, title and creator are all
    // texts and would swap without a compile error.
    return r.finish([&] { return StreamInfo{*id, *source, tag, title, creator, *kind, isLive, durationSec, link}; });
}

nlohmann::json PlaybackErrorInfo::encode(const JsonCoding& coding) const
{
    nlohmann::json json = {{"kind", kind}, {"message", message}, {"stage", stage}, {"at", encodeDate(at, coding)}};
    // Written by hand rather than with putOptional because the identifier goes out as its raw
    // value.
    if (streamId)
        json["streamId"] = streamId->rawValue();
    return json;
}

std::expected<PlaybackErrorInfo, DecodingError> PlaybackErrorInfo::decode(const nlohmann::json& json,
                                                                          const JsonCoding& coding)
{
    JsonReader r(json, "PlaybackErrorInfo", coding);
    auto kind = r.string("kind");
    auto message = r.string("message");
    auto streamId = r.optional("streamId", decodeStreamID);
    auto stage = r.string("stage");
    auto at = r.date("at");
    return r.finish([&] { return PlaybackErrorInfo{kind, message, streamId, stage, at}; });
}

nlohmann::json TTFAInfo::encode(const JsonCoding& coding) const
{
    nlohmann::json json = {
        {"ms", ms},
        {"attemptMs", attemptMs},
        {"source", std::string(catalog::toString(source))},
        {"streamId", streamId.rawValue()},
        {"prefetched", prefetched},
        {"fromCache", fromCache},
        {"trigger", trigger},
        {"at", encodeDate(at, coding)},
    };
    putOptional(json, "tier", tier);
    return json;
}

std::expected<TTFAInfo, DecodingError> TTFAInfo::decode(const nlohmann::json& json, const JsonCoding& coding)
{
    JsonReader r(json, "TTFAInfo", coding);
    auto ms = r.number("ms");
    auto attemptMs = r.number("attemptMs");
    auto source = r.required("source", decodeSourceKind);
    auto streamId = r.required("streamId", decodeStreamID);
    auto tier = r.optionalInteger("tier");
    auto prefetched = r.boolean("prefetched");
    auto fromCache = r.boolean("fromCache");
    auto trigger = r.string("trigger");
    auto at = r.date("at");
    // Filled by position as well: ms and attemptMs, like prefetched and fromCache, share a type,
    // so only the order keeps them apart.
    return r.finish(
        [&] { return TTFAInfo{ms, attemptMs, *source, *streamId, tier, prefetched, fromCache, trigger, at}; });
}

std::optional<AudioFormatInfo> AudioFormatInfo::from(const PlayerPosition& position)
{
    AudioFormatInfo info;
    // Zero, negative and non-finite bitrates count as unknown and leave kbps empty. Otherwise bits
    // per second become whole kilobits: 127600 gives 127.6 and is stored as 128.
    if (position.audioBitrate && std::isfinite(*position.audioBitrate) && *position.audioBitrate > 0)
        info.kbps = roundedInt(*position.audioBitrate / 1000);
    info.sampleRate = position.sampleRate;
    info.channels = position.channelCount;
    if (!info.kbps && !info.sampleRate && !info.channels)
        return std::nullopt;
    return info;
}

nlohmann::json AudioFormatInfo::encode() const
{
    // A default json value is null, so the object is made explicitly; a record with no known field
    // then encodes as {} and not as null.
    nlohmann::json json = nlohmann::json::object();
    putOptional(json, "kbps", kbps);
    putOptional(json, "sampleRate", sampleRate);
    putOptional(json, "channels", channels);
    return json;
}

std::expected<AudioFormatInfo, DecodingError> AudioFormatInfo::decode(const nlohmann::json& json,
                                                                      const JsonCoding& coding)
{
    // No key is required here, so an empty object decodes to a record whose three fields are all
    // empty, a value that from never returns.
    JsonReader r(json, "AudioFormatInfo", coding);
    AudioFormatInfo info;
    info.kbps = r.optionalInteger("kbps");
    info.sampleRate = r.optionalInteger("sampleRate");
    info.channels = r.optionalInteger("channels");
    return r.finish([&] { return info; });
}

std::string_view toString(EngineStatus::State state)
{
    // The lookup has no bounds check: the state must be one of the declared enumerators.
    return engineStateNames[static_cast<std::size_t>(state)];
}

std::optional<EngineStatus::State> engineStateFromString(std::string_view rawValue)
{
    // The comparison is exact, including case: "ready" gives State::ready, while "Ready" gives
    // nothing.
    for (std::size_t i = 0; i < engineStateNames.size(); ++i) {
        if (engineStateNames[i] == rawValue)
            return static_cast<EngineStatus::State>(i);
    }
    return std::nullopt;
}

std::optional<std::string> EngineStatus::notice() const
{
    // Listing every state without a default lets the compiler warn when a new one is not handled.
    // The return after the switch is reached only by a value that is no enumerator.
    switch (state) {
    case State::unknown:
    case State::checking:
    case State::ready:
    case State::disabled:
        return std::nullopt;
    case State::missing:
    case State::corrupt:
        return "STREAM ENGINE MISSING - RADIO ONLY";
    case State::installing: {
        // A progress that is no finite number shows 0.
        const double fraction = progress && std::isfinite(*progress) ? *progress : 0;
        // A fraction of 0.376 becomes 37.6 and shows as 38%. The fallback to 0 covers a finite
        // progress too large for roundedInt.
        const std::int64_t percent = roundedInt(fraction * 100).value_or(0);
        // An empty optional never equals one that holds a text, so an absent purpose reads as
        // PREPARING, as does any purpose other than "repair".
        const char* prefix = purpose == std::optional<std::string>("repair") ? "UPDATING" : "PREPARING";
        return fmt::format("{} STREAM ENGINE {}%", prefix, percent);
    }
    case State::failed:
        if (download == std::optional<std::string>("noSpace"))
            return "STREAM ENGINE NEEDS 180 MB FREE - RADIO ONLY";
        return "ENGINE DOWNLOAD FAILED - RADIO ONLY";
    }
    return std::nullopt;
}

nlohmann::json EngineStatus::encode(const JsonCoding& coding) const
{
    // The outer braces hold one key and value pair, which makes an object. With a single pair of
    // braces the library would build an array of two texts.
    nlohmann::json json = {{"state", std::string(toString(state))}};
    putOptional(json, "version", version);
    putOptional(json, "progress", progress);
    putOptional(json, "download", download);
    putOptional(json, "message", message);
    if (retryAt)
        json["retryAt"] = encodeDate(*retryAt, coding);
    putOptional(json, "attempts", attempts);
    putOptional(json, "purpose", purpose);
    putOptional(json, "update", update);
    return json;
}

std::expected<EngineStatus, DecodingError> EngineStatus::decode(const nlohmann::json& json, const JsonCoding& coding)
{
    JsonReader r(json, "EngineStatus", coding);
    EngineStatus status;
    // The state is kept apart until finish because it may be missing, whereas the optional fields
    // can go straight into the status.
    auto state = r.required("state", decodeEngineState);
    status.version = r.optionalString("version");
    status.progress = r.optionalNumber("progress");
    status.download = r.optionalString("download");
    status.message = r.optionalString("message");
    status.retryAt = r.optionalDate("retryAt");
    status.attempts = r.optionalInteger("attempts");
    status.purpose = r.optionalString("purpose");
    status.update = r.optionalString("update");
    return r.finish([&] {
        status.state = *state;
        return status;
    });
}

// Phase, radioOnly, offline, volume, balance and the two counts have no initial value in the
// struct, so this constructor makes the caller supply them. Arguments are taken by value and
// moved, which spares a second copy when a temporary is passed.
PlayerSnapshot::PlayerSnapshot(picker::PlaybackPhase phase, std::optional<catalog::GenreID> genre,
                               std::optional<std::string> genreName, std::optional<StreamInfo> stream,
                               std::optional<std::string> icyTitle, std::optional<double> position,
                               std::optional<double> duration, std::optional<bool> seekable, EngineStatus engine,
                               bool radioOnly, std::optional<std::string> audioEngineError, bool offline,
                               std::optional<PlaybackErrorInfo> lastError, std::optional<TTFAInfo> lastTTFA,
                               std::string statusText, double volume, double balance, std::int64_t streamsStarted,
                               std::int64_t failuresInARow)
    : phase(phase)
    , genre(std::move(genre))
    , genreName(std::move(genreName))
    , stream(std::move(stream))
    , icyTitle(std::move(icyTitle))
    , position(position)
    , duration(duration)
    , seekable(seekable)
    , engine(std::move(engine))
    , radioOnly(radioOnly)
    , audioEngineError(std::move(audioEngineError))
    , offline(offline)
    , lastError(std::move(lastError))
    , lastTTFA(std::move(lastTTFA))
    , statusText(std::move(statusText))
    , volume(volume)
    , balance(balance)
    , streamsStarted(streamsStarted)
    , failuresInARow(failuresInARow)
{
}

std::string PlayerSnapshot::stateName() const
{
    // Only the presence of the error matters, so even an empty error text hides the phase.
    if (audioEngineError)
        return "audioEngineError";
    return std::string(picker::toString(phase));
}

bool PlayerSnapshot::sameExceptProgress(const PlayerSnapshot& other) const
{
    PlayerSnapshot a = *this;
    PlayerSnapshot b = other;
    // Clearing the progress fields on two copies and then using the whole-record equality means a
    // newly added field is compared without a change here. Positions of 10 and 11 seconds thus
    // count as the same, but a different statusText does not. The price is two full copies for
    // each call, tracklist included.
    for (PlayerSnapshot* s : {&a, &b}) {
        s->position.reset();
        s->duration.reset();
        s->audioFormat.reset();
    }
    return a == b;
}

std::expected<picker::PlaybackPhase, DecodingError> decodePlaybackPhase(const nlohmann::json& value, const JsonCoding&)
{
    if (value.is_string()) {
        if (auto phase = picker::playbackPhaseFromString(value.get_ref<const std::string&>()))
            return *phase;
    }
    // A value that is no text and a text that names no phase end in the same error. dump shows the
    // value as JSON, so the number 7 appears as 7 and a text keeps its quotes.
    return std::unexpected(DecodingError{"unknown playback phase " + value.dump()});
}

nlohmann::json PlayerSnapshot::encode(const JsonCoding& coding) const
{
    // These keys are written even when their value is false or zero, because decode reads each of
    // them as required.
    nlohmann::json json = {
        {"phase", std::string(picker::toString(phase))},
        {"engine", engine.encode(coding)},
        {"radioOnly", radioOnly},
        {"offline", offline},
        {"statusText", statusText},
        {"volume", volume},
        {"balance", balance},
        {"streamsStarted", streamsStarted},
        {"failuresInARow", failuresInARow},
        {"isFavourite", isFavourite},
        {"favouritesMode", favouritesMode},
        {"shuffleGenres", shuffleGenres},
        {"repeatStream", repeatStream},
        {"canSeek", canSeek},
        {"songID", songID.encode()},
        {"canIdentify", canIdentify},
    };
    if (genre)
        json["genre"] = genre->rawValue();
    putOptional(json, "genreName", genreName);
    if (stream)
        json["stream"] = stream->encode();
    putOptional(json, "icyTitle", icyTitle);
    putOptional(json, "position", position);
    putOptional(json, "duration", duration);
    putOptional(json, "seekable", seekable);
    putOptional(json, "audioEngineError", audioEngineError);
    if (lastError)
        json["lastError"] = lastError->encode(coding);
    if (lastTTFA)
        json["lastTTFA"] = lastTTFA->encode(coding);
    if (audioFormat)
        json["audioFormat"] = audioFormat->encode();
    // An empty tracklist is written as [] and so stays distinct from an absent one, which has no
    // key.
    if (tracklist) {
        nlohmann::json tracks = nlohmann::json::array();
        for (const auto& track : *tracklist)
            tracks.push_back(track.encode());
        json["tracklist"] = std::move(tracks);
    }
    if (song)
        json["song"] = song->encode();
    if (skipBurst)
        json["skipBurst"] = skipBurst->encode(coding);
    return json;
}

std::expected<PlayerSnapshot, DecodingError> PlayerSnapshot::decode(const nlohmann::json& json,
                                                                    const JsonCoding& coding)
{
    JsonReader r(json, "PlayerSnapshot", coding);
    auto phase = r.required("phase", decodePlaybackPhase);
    auto genre = r.optional("genre", decodeGenreID);
    auto genreName = r.optionalString("genreName");
    auto stream = r.optional("stream", StreamInfo::decode);
    auto icyTitle = r.optionalString("icyTitle");
    auto position = r.optionalNumber("position");
    auto duration = r.optionalNumber("duration");
    auto seekable = r.optionalBoolean("seekable");
    auto engine = r.required("engine", EngineStatus::decode);
    auto radioOnly = r.boolean("radioOnly");
    auto audioEngineError = r.optionalString("audioEngineError");
    auto offline = r.boolean("offline");
    auto lastError = r.optional("lastError", PlaybackErrorInfo::decode);
    auto lastTTFA = r.optional("lastTTFA", TTFAInfo::decode);
    auto statusText = r.string("statusText");
    auto volume = r.number("volume");
    auto balance = r.number("balance");
    auto streamsStarted = r.integer("streamsStarted");
    auto failuresInARow = r.integer("failuresInARow");
    auto audioFormat = r.optional("audioFormat", AudioFormatInfo::decode);
    auto isFavourite = r.boolean("isFavourite");
    auto favouritesMode = r.boolean("favouritesMode");
    auto shuffleGenres = r.boolean("shuffleGenres");
    auto repeatStream = r.boolean("repeatStream");
    auto canSeek = r.boolean("canSeek");
    auto tracklist = r.optionalArray("tracklist", decodeMixTrack);
    auto song = r.optional("song", SongNow::decode);
    auto songID = r.required("songID", SongIDStatus::decode);
    auto canIdentify = r.boolean("canIdentify");
    auto skipBurst = r.optional("skipBurst", SkipBurst::decode);
    // The constructor takes its arguments by position, and neighbours such as position and
    // duration, volume and balance, or streamsStarted and failuresInARow have the same type.
    // Swapping two of them would compile and exchange their values.
    return r.finish([&] {
        PlayerSnapshot snapshot(*phase, genre, genreName, stream, icyTitle, position, duration, seekable, *engine,
                                radioOnly, audioEngineError, offline, lastError, lastTTFA, statusText, volume, balance,
                                streamsStarted, failuresInARow);
        // The constructor does not cover the fields from here on. One left out would silently keep
        // its initial value, and a decoded snapshot would no longer equal the one that was
        // encoded.
        snapshot.audioFormat = audioFormat;
        snapshot.isFavourite = isFavourite;
        snapshot.favouritesMode = favouritesMode;
        snapshot.shuffleGenres = shuffleGenres;
        snapshot.repeatStream = repeatStream;
        snapshot.canSeek = canSeek;
        snapshot.tracklist = tracklist;
        snapshot.song = song;
        snapshot.songID = *songID;
        snapshot.canIdentify = canIdentify;
        snapshot.skipBurst = skipBurst;
        return snapshot;
    });
}

} // namespace playback
