/*
 * Turns a player snapshot, a stream list, the equalizer settings and the display preferences into
 * the state that a classic skin draws. Callers first build the list with playlist() and pass it to
 * playerState(), which makes the rows and finds the current row from that same list, so that the
 * row number fits. The small helpers before them each settle one part of the state and keep
 * nothing between calls. An audio engine error goes before the phase in the title, the play state
 * and the working flag.
 */
#include "Shell/Styles/SkinDisplay.hpp"

#include "Catalog/SourceKind.hpp"
#include "ModernUI/SaturatingCast.hpp"
#include "Picker/FlashMessage.hpp"
#include "Picker/PlaybackPhase.hpp"
#include "Playback/PlainDisplay.hpp"
#include "Playback/StatusText.hpp"
#include "SkinKit/Text/MarqueeModel.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace shell::SkinDisplay {

namespace {

using picker::PlaybackPhase;
using skinui::SkinPlayerState;

constexpr std::string_view skinStoppedPrompt = "STOPPED - PRESS PLAY, OR CLICK HERE TO PICK A GENRE";

// Shared by the format digits and the elapsed time, so both appear in the same two phases and
// neither is filled in while a stream is still tuning or buffering.
bool skinShowsFormat(PlaybackPhase phase)
{
    return phase == PlaybackPhase::playing || phase == PlaybackPhase::paused;
}

SkinPlayerState::SourceTag skinSourceTag(catalog::SourceKind source)
{
    switch (source) {
    case catalog::SourceKind::youtube:
    // Live and recorded YouTube streams share one tag.
    case catalog::SourceKind::youtubeLive:
        return SkinPlayerState::SourceTag::youtube;
    case catalog::SourceKind::soundcloud:
        return SkinPlayerState::SourceTag::soundcloud;
    case catalog::SourceKind::mixcloud:
        return SkinPlayerState::SourceTag::mixcloud;
    case catalog::SourceKind::radio:
        break;
    }
    return SkinPlayerState::SourceTag::radio;
}

// "[FAVOURITES] t", "[LO-FI] t", or t.
std::string withGenreTag(const playback::PlayerSnapshot& snapshot, std::string_view text)
{
    // Favourites mode wins over a genre name when the snapshot has both.
    if (snapshot.favouritesMode)
        return "[FAVOURITES] " + std::string(text);
    if (snapshot.genreName)
        return "[" + playback::StatusText::upper(*snapshot.genreName) + "] " + std::string(text);
    return std::string(text);
}

SkinPlayerState::PlayState skinPlayState(const playback::PlayerSnapshot& snapshot)
{
    // Tested before the phase, so an engine error shows as stopped even if the phase still says
    // playing.
    if (snapshot.audioEngineError)
        return SkinPlayerState::PlayState::stopped;
    switch (snapshot.phase) {
    case PlaybackPhase::tuning:
    case PlaybackPhase::buffering:
    case PlaybackPhase::playing:
        return SkinPlayerState::PlayState::playing;
    case PlaybackPhase::paused:
        return SkinPlayerState::PlayState::paused;
    case PlaybackPhase::idle:
    case PlaybackPhase::offline:
    case PlaybackPhase::failed:
        break;
    }
    return SkinPlayerState::PlayState::stopped;
}

// Separate from the play state: buffering is playing and working, while offline is stopped and yet
// working.
bool skinWorking(const playback::PlayerSnapshot& snapshot)
{
    if (snapshot.audioEngineError)
        return false;
    return snapshot.phase == PlaybackPhase::tuning || snapshot.phase == PlaybackPhase::buffering
           || snapshot.phase == PlaybackPhase::offline;
}

std::optional<double> skinDuration(const playback::PlayerSnapshot& snapshot)
{
    const auto& stream = snapshot.stream;
    // Live streams and radio have no length, even if the snapshot or the stream carries a number
    // for one.
    if (!stream || stream->isLive || stream->source == catalog::SourceKind::radio)
        return std::nullopt;
    // The length from the player comes first. Infinite, NaN, zero and negative values are passed
    // over, and the stream's own length is tried next.
    if (snapshot.duration && std::isfinite(*snapshot.duration) && *snapshot.duration > 0)
        return *snapshot.duration;
    if (stream->durationSec && *stream->durationSec >= 1)
        return static_cast<double>(*stream->durationSec);
    return std::nullopt;
}

// Bit rate, sample rate in kHz and stereo, each held to what the skin's digits can show.
void setFormat(SkinPlayerState& state, const playback::PlayerSnapshot& snapshot)
{
    // Returning early leaves the format fields at their defaults.
    if (!skinShowsFormat(snapshot.phase) || !snapshot.audioFormat)
        return;
    const playback::AudioFormatInfo& format = *snapshot.audioFormat;
    // 1411 kbps is shown as 999, and a value below 1 leaves the field unset.
    if (format.kbps && *format.kbps >= 1)
        state.kbps = std::min<std::int64_t>(*format.kbps, 999);
    if (format.sampleRate && *format.sampleRate >= 1) {
        // 44100 Hz gives 44.1 and rounds to 44; 192000 Hz gives 192 and is held to 99.
        const double khz = std::round(static_cast<double>(*format.sampleRate) / 1000);
        state.khz = std::min<std::int64_t>(modernui::saturatingInt64(khz), 99);
    }
    if (format.channels)
        state.stereo = *format.channels > 1;
}

double skinUnitVolume(double volume)
{
    const double unit = volume / 100;
    // Written as a negated comparison so that NaN, which fails every ordering test, ends up as 0
    // together with negative values. A volume of 75 gives 0.75, and 150 gives 1.
    if (!(unit > 0))
        return 0;
    return std::min(unit, 1.0);
}

double skinBalance(double balance)
{
    // std::clamp would hand NaN back unchanged, because both of its comparisons fail; the centre
    // is used instead.
    if (std::isnan(balance))
        return 0;
    return std::clamp(balance, -1.0, 1.0);
}

SkinPlayerState::Equalizer skinEqualizer(const audio::EQSettings& equalizer, bool autoOn)
{
    SkinPlayerState::Equalizer result;
    result.enabled = equalizer.enabled;
    result.autoOn = autoOn;
    result.preamp = equalizer.preamp;
    result.bands.assign(equalizer.bands.begin(), equalizer.bands.end());
    return result;
}

std::optional<std::int64_t> skinCurrentRow(const std::vector<playback::StreamInfo>& playlist,
                                           const std::optional<playback::StreamInfo>& stream)
{
    if (!stream)
        return std::nullopt;
    // Streams are matched by id, and the first match counts if an id occurs twice. A stream that
    // is not in the list, for example a banned one, gives no current row.
    const auto found = std::find_if(playlist.begin(), playlist.end(),
                                    [&](const playback::StreamInfo& entry) { return entry.id == stream->id; });
    if (found == playlist.end())
        return std::nullopt;
    return static_cast<std::int64_t>(found - playlist.begin());
}

} // namespace

std::vector<playback::StreamInfo> playlist(const std::optional<catalog::GenreID>& genre, bool favouritesMode,
                                           const catalog::FeedCatalog& catalog,
                                           const std::vector<catalog::StreamRef>& favourites,
                                           const std::set<catalog::StreamID>& banned)
{
    std::vector<playback::StreamInfo> result;
    const auto add = [&](const catalog::StreamRef& ref) {
        // With no bans at all, the test for emptiness spares building an id for each stream.
        if (banned.empty() || !banned.contains(ref.id()))
            result.push_back(playback::StreamInfo::from(ref));
    };
    // Favourites mode ignores the genre. With neither, the result is an empty list.
    if (favouritesMode) {
        result.reserve(favourites.size());
        for (const catalog::StreamRef& ref : favourites)
            add(ref);
    } else if (genre) {
        const std::vector<const catalog::StreamRef*> streams = catalog.streams(*genre);
        result.reserve(streams.size());
        for (const catalog::StreamRef* ref : streams)
            add(*ref);
    }
    return result;
}

std::vector<SkinPlayerState::PlaylistRow> playlistRows(const std::vector<playback::StreamInfo>& playlist)
{
    std::vector<SkinPlayerState::PlaylistRow> rows;
    rows.reserve(playlist.size());
    for (const playback::StreamInfo& stream : playlist) {
        // Radio rows show the station's name and no length, so they skip the creator and title
        // form below.
        if (stream.source == catalog::SourceKind::radio) {
            rows.push_back(
                {SkinPlayerState::SourceTag::radio, playback::PlainDisplay::stationName(stream), std::nullopt});
            continue;
        }
        std::optional<double> duration;
        // A live stream's row has no length, even if the stream carries one.
        if (!stream.isLive && stream.durationSec)
            duration = static_cast<double>(*stream.durationSec);
        rows.push_back({skinSourceTag(stream.source), stream.creator + " - " + stream.title, duration});
    }
    return rows;
}

// The engine error, offline and failed cases return at once with a fixed text. The other phases go
// on to the end, where a notice may be added.
std::string title(const playback::PlayerSnapshot& snapshot, const std::optional<std::string>& rememberedGenre)
{
    if (snapshot.audioEngineError)
        return std::string(playback::PlayerSnapshot::audioEngineErrorText);
    std::string text;
    switch (snapshot.phase) {
    case PlaybackPhase::offline:
        return std::string(picker::text(picker::FlashMessage::offline));
    case PlaybackPhase::failed:
        return std::string(picker::text(picker::FlashMessage::cantReachStreams));
    case PlaybackPhase::tuning:
    case PlaybackPhase::buffering:
        text = withGenreTag(snapshot, snapshot.statusText);
        break;
    case PlaybackPhase::idle:
        // Three idle texts: a chosen genre gives the stopped prompt behind its tag; a remembered
        // genre "Lo-Fi" gives "PRESS PLAY FOR LO-FI, OR CLICK HERE TO PICK A GENRE"; with neither,
        // the general idle text is used.
        if (snapshot.genre)
            text = withGenreTag(snapshot, skinStoppedPrompt);
        else if (rememberedGenre)
            text =
                "PRESS PLAY FOR " + playback::StatusText::upper(*rememberedGenre) + ", OR CLICK HERE TO PICK A GENRE";
        else
            text = std::string(playback::PlayerSnapshot::idleText);
        break;
    case PlaybackPhase::playing:
    case PlaybackPhase::paused:
        text = snapshot.statusText;
        break;
    }
    // In radio-only operation the engine's notice, if it has one, follows the text after the
    // marquee's separator.
    if (snapshot.radioOnly) {
        if (const auto notice = snapshot.engine.notice()) {
            text += skinkit::MarqueeModel::separator;
            text += *notice;
        }
    }
    return text;
}

SkinPlayerState playerState(const playback::PlayerSnapshot& snapshot, const std::vector<playback::StreamInfo>& playlist,
                            const audio::EQSettings& equalizer, const SkinPrefs& prefs,
                            const std::optional<std::string>& rememberedGenre)
{
    SkinPlayerState state;
    state.title = title(snapshot, rememberedGenre);
    state.playState = skinPlayState(snapshot);
    state.working = skinWorking(snapshot);
    if (skinShowsFormat(snapshot.phase)) {
        const double position = snapshot.position.value_or(0);
        // A missing, NaN or negative position counts as 0.
        state.elapsed = std::isnan(position) || position < 0 ? 0 : position;
    }
    state.duration = skinDuration(snapshot);
    // Remaining time needs a known length, so radio and live streams show elapsed time even when
    // the preference asks for remaining.
    state.timeDisplay = state.duration && prefs.timeRemaining ? SkinPlayerState::TimeDisplay::remaining
                                                              : SkinPlayerState::TimeDisplay::elapsed;
    setFormat(state, snapshot);
    state.volume = skinUnitVolume(snapshot.volume);
    state.balance = skinBalance(snapshot.balance);
    state.equalizer = skinEqualizer(equalizer, prefs.eqAuto);
    state.shuffle = snapshot.shuffleGenres;
    state.repeat = snapshot.repeatStream;
    state.playlist = playlistRows(playlist);
    // playlistRows() makes exactly one row per stream, so an index into the list is also the row's
    // number.
    state.currentRow = skinCurrentRow(playlist, snapshot.stream);
    state.visualizerMode = prefs.visualizer;
    state.alwaysSkinFont = prefs.alwaysSkinFont;
    state.liveLabel = "LIVE";
    return state;
}

} // namespace shell::SkinDisplay
