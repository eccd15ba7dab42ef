/*
 * Derives what is playing from one PlayerSnapshot and moves the result to and from JSON. from()
 * settles the state first, then the rate that depends on it, and then fills the text by what is
 * known: no stream, a radio title, a known song or the bare stream. encode() and decode() share
 * their key names and, through stateNames, the state texts, so a change on one side needs the same
 * change on the other.
 */
#include "Playback/NowPlayingInfo.hpp"

#include <array>

#include "Playback/PlainDisplay.hpp"

namespace playback {

namespace {

using State = NowPlayingInfo::State;

// Indexed by the numeric value of State, so order and count must follow the enum: paused is 2, and
// stateNames[2] is "paused".
constexpr std::array<std::string_view, 5> stateNames = {"unknown", "playing", "paused", "stopped", "interrupted"};

std::expected<State, DecodingError> decodeState(const nlohmann::json& value, const JsonCoding&)
{
    // A value that is not a string and a string that names no state end in the same error, which
    // quotes the JSON.
    if (value.is_string()) {
        if (auto state = nowPlayingStateFromString(value.get_ref<const std::string&>()))
            return *state;
    }
    return std::unexpected(DecodingError{"unknown playback state " + value.dump()});
}

} // namespace

std::string_view toString(NowPlayingInfo::State state)
{
    return stateNames[static_cast<std::size_t>(state)];
}

std::optional<NowPlayingInfo::State> nowPlayingStateFromString(std::string_view rawValue)
{
    for (std::size_t i = 0; i < stateNames.size(); ++i) {
        if (stateNames[i] == rawValue)
            return static_cast<State>(i);
    }
    return std::nullopt;
}

NowPlayingInfo::State NowPlayingInfo::state(picker::PlaybackPhase phase)
{
    using picker::PlaybackPhase;
    switch (phase) {
    case PlaybackPhase::idle:
    case PlaybackPhase::failed:
        return State::stopped;
    case PlaybackPhase::tuning:
    case PlaybackPhase::buffering:
    case PlaybackPhase::offline:
        return State::interrupted;
    case PlaybackPhase::playing:
        return State::playing;
    case PlaybackPhase::paused:
        return State::paused;
    }
    return State::unknown;
}

NowPlayingInfo NowPlayingInfo::from(const PlayerSnapshot& snapshot)
{
    NowPlayingInfo info;
    // An audio engine error outranks the phase: with an error during playing the state is stopped,
    // and so the rate is 0.
    info.playbackState = snapshot.audioEngineError ? State::stopped : state(snapshot.phase);
    info.rate = info.playbackState == State::playing ? 1 : 0;
    info.excludeFromSuggestions = true;

    if (!snapshot.stream) {
        // With no stream to name, the status text serves as the title, except when stopped, where
        // the title stays unset.
        if (info.playbackState != State::stopped)
            info.title = snapshot.statusText;
        info.albumTitle = snapshot.genreName;
        // Overrides the 1 that a playing phase gave above, as there is no stream whose time could
        // advance.
        info.rate = 0;
        return info;
    }

    const StreamInfo& stream = *snapshot.stream;
    info.isLiveStream = stream.isLive;
    // A live stream gets neither duration nor elapsed. Otherwise the snapshot's duration wins over
    // the one stored with the stream, so 3605.2 from the snapshot beats a stored 3600.
    if (!stream.isLive) {
        if (snapshot.duration)
            info.duration = snapshot.duration;
        else if (stream.durationSec)
            info.duration = static_cast<double>(*stream.durationSec);
        info.elapsed = snapshot.position;
    }
    info.streamId = stream.id.rawValue();
    info.sourceTag = stream.tag;

    const bool radio = stream.source == catalog::SourceKind::radio;
    // An empty icyTitle counts as absent, so such a station falls through to the song or to its
    // own title.
    if (radio && snapshot.icyTitle && !snapshot.icyTitle->empty()) {
        info.title = *snapshot.icyTitle;
        info.artist = PlainDisplay::stationName(stream);
        info.albumTitle = snapshot.genreName;
    } else if (snapshot.song) {
        info.title = snapshot.song->title;
        info.artist = snapshot.song->artist ? *snapshot.song->artist : stream.creator;
        // For radio the album slot names the station; for other sources it holds the title of the
        // stream the song is part of.
        info.albumTitle = radio ? PlainDisplay::stationName(stream) : stream.title;
    } else {
        info.title = stream.title;
        info.artist = stream.creator;
        info.albumTitle = snapshot.genreName;
    }
    return info;
}

bool NowPlayingInfo::sameExceptElapsed(const NowPlayingInfo& other) const
{
    // Works on copies, so that the defaulted comparison covers all the remaining fields, including
    // ones added later.
    NowPlayingInfo a = *this;
    NowPlayingInfo b = other;
    a.elapsed.reset();
    b.elapsed.reset();
    return a == b;
}

nlohmann::json NowPlayingInfo::encode() const
{
    nlohmann::json json = {
        {"playbackState", std::string(toString(playbackState))},
        {"isLiveStream", isLiveStream},
        {"rate", rate},
        {"excludeFromSuggestions", excludeFromSuggestions},
    };
    putOptional(json, "title", title);
    putOptional(json, "artist", artist);
    putOptional(json, "albumTitle", albumTitle);
    putOptional(json, "duration", duration);
    putOptional(json, "elapsed", elapsed);
    putOptional(json, "streamId", streamId);
    putOptional(json, "sourceTag", sourceTag);
    return json;
}

std::expected<NowPlayingInfo, DecodingError> NowPlayingInfo::decode(const nlohmann::json& json,
                                                                    const JsonCoding& coding)
{
    JsonReader r(json, "NowPlayingInfo", coding);
    NowPlayingInfo info;
    auto playbackState = r.required("playbackState", decodeState);
    info.title = r.optionalString("title");
    info.artist = r.optionalString("artist");
    info.albumTitle = r.optionalString("albumTitle");
    info.isLiveStream = r.boolean("isLiveStream");
    info.duration = r.optionalNumber("duration");
    info.elapsed = r.optionalNumber("elapsed");
    info.rate = r.number("rate");
    info.excludeFromSuggestions = r.boolean("excludeFromSuggestions");
    info.streamId = r.optionalString("streamId");
    info.sourceTag = r.optionalString("sourceTag");
    return r.finish([&] {
        // decodeState can fail, so its result is dereferenced in this callback and not earlier.
        info.playbackState = *playbackState;
        return info;
    });
}

} // namespace playback
