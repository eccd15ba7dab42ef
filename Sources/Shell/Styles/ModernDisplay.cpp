/*
 * Translates the playback snapshot, playlist, equaliser, preferences and menu content into the
 * plain values the modern window shows. The functions keep no state between calls, so a result
 * depends on the arguments alone. The main path builds a whole player state from smaller parts:
 * transport, text lines, times, notice, stations and song details. Where several conditions hold
 * at once, the order of the tests decides which one is shown, so moving a test changes what the
 * user reads. Genre menu rows and visualiser frames are converted separately.
 */
#include "Shell/Styles/ModernDisplay.hpp"

#include "Catalog/SourceKind.hpp"
#include "Core/UnicodeText.hpp"
#include "ModernUI/Model/ModernTheme.hpp"
#include "ModernUI/SaturatingCast.hpp"
#include "Picker/FlashMessage.hpp"
#include "Picker/PlaybackPhase.hpp"
#include "Playback/GenreMenuModel.hpp"
#include "Playback/PlainDisplay.hpp"

#include <QString>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

namespace shell::ModernDisplay {

namespace {

using modernui::ModernPlayerState;
using picker::PlaybackPhase;
using Notice = ModernPlayerState::Notice;
using Item = modernui::GenreChoices::Item;

constexpr std::string_view favouritesName = "Favourites";
constexpr std::string_view favouritesKey = "favourites";

bool isLoadingPhase(PlaybackPhase phase)
{
    return phase == PlaybackPhase::tuning || phase == PlaybackPhase::buffering;
}

bool isPlayingOrPaused(PlaybackPhase phase)
{
    return phase == PlaybackPhase::playing || phase == PlaybackPhase::paused;
}

ModernPlayerState::SourceTag modernSourceTag(catalog::SourceKind source)
{
    switch (source) {
    case catalog::SourceKind::youtube:
    case catalog::SourceKind::youtubeLive:
        return ModernPlayerState::SourceTag::youtube;
    case catalog::SourceKind::soundcloud:
        return ModernPlayerState::SourceTag::soundcloud;
    case catalog::SourceKind::mixcloud:
        return ModernPlayerState::SourceTag::mixcloud;
    case catalog::SourceKind::radio:
        break;
    }
    // Radio leaves the switch and ends here, which also gives a value outside the enumeration a
    // defined result.
    return ModernPlayerState::SourceTag::radio;
}

// The genre name the lines fall back to.
std::string genreLabel(const playback::PlayerSnapshot& snapshot)
{
    if (snapshot.favouritesMode)
        return std::string(favouritesName);
    return snapshot.genreName.value_or(std::string());
}

// Playback, working and the stream's source and liveness.
void setTransport(ModernPlayerState& state, const playback::PlayerSnapshot& snapshot)
{
    switch (snapshot.phase) {
    case PlaybackPhase::tuning:
    case PlaybackPhase::buffering:
        state.working = true;
        // Tuning and buffering count as playing with the working flag added, so the transport
        // doesn't look stopped while a stream loads.
        [[fallthrough]];
    case PlaybackPhase::playing:
        state.playback = ModernPlayerState::Playback::playing;
        break;
    case PlaybackPhase::paused:
        state.playback = ModernPlayerState::Playback::paused;
        break;
    case PlaybackPhase::idle:
    case PlaybackPhase::offline:
    case PlaybackPhase::failed:
        state.playback = ModernPlayerState::Playback::stopped;
        break;
    }
    // Has to follow the switch: an engine error overrides whatever the phase has just set,
    // including the working flag.
    if (snapshot.audioEngineError) {
        state.playback = ModernPlayerState::Playback::stopped;
        state.working = false;
    }
    // While idle, a stream still held in the snapshot is ignored and source and liveness keep
    // their defaults. Radio counts as live even when its own flag is false.
    if (snapshot.stream && snapshot.phase != PlaybackPhase::idle) {
        state.source = modernSourceTag(snapshot.stream->source);
        state.isLive = snapshot.stream->isLive || snapshot.stream->source == catalog::SourceKind::radio;
    }
}

// Gives a length only for a stream that has an end. The snapshot's duration is preferred when
// finite and positive, then the stream's own whole seconds: a snapshot value of NaN with a
// durationSec of 240 gives 240.0, and a durationSec of 0 gives none. Seeking, the countdown and
// the song marks all depend on this answer.
std::optional<double> streamDuration(const playback::PlayerSnapshot& snapshot)
{
    const auto& stream = snapshot.stream;
    if (!stream || stream->isLive || stream->source == catalog::SourceKind::radio
        || snapshot.phase == PlaybackPhase::idle)
        return std::nullopt;
    if (snapshot.duration && std::isfinite(*snapshot.duration) && *snapshot.duration > 0)
        return *snapshot.duration;
    if (stream->durationSec && *stream->durationSec >= 1)
        return static_cast<double>(*stream->durationSec);
    return std::nullopt;
}

// Elapsed, duration and what depends on them: seeking, the countdown, the song marks.
void setTimes(ModernPlayerState& state, const playback::PlayerSnapshot& snapshot, const Prefs& prefs)
{
    if (isPlayingOrPaused(snapshot.phase)) {
        const double position = snapshot.position.value_or(0);
        // NaN needs its own test because it compares false with 0 and would otherwise pass
        // through.
        state.elapsed = std::isnan(position) || position < 0 ? 0 : position;
    }
    // Set before the lines below, which read it: without a duration there is no seeking and no
    // countdown, whatever the snapshot or the preference says.
    state.duration = streamDuration(snapshot);
    state.canSeek = snapshot.canSeek && state.duration.has_value();
    state.showsRemaining = prefs.timeRemaining && state.duration.has_value();
    if (isPlayingOrPaused(snapshot.phase) && snapshot.audioFormat)
        state.format = formatText(*snapshot.audioFormat);
    // Marks are fractions of the duration, so a track that starts at 900 s of 3600 s is marked at
    // 0.25. The test for a positive duration guards the division.
    if (snapshot.tracklist && state.duration && *state.duration > 0) {
        state.songMarks.reserve(snapshot.tracklist->size());
        for (const resolver::MixTrack& track : *snapshot.tracklist)
            state.songMarks.push_back(track.start / *state.duration);
    }
}

// 0...1 from 0...100; NaN counts as 0.
double unitVolume(double volume)
{
    const double unit = volume / 100;
    // Written as a negation so that NaN is caught as well; "unit <= 0" would let it through. A
    // volume of 50 gives 0.5 and 130 gives 1.
    if (!(unit > 0))
        return 0;
    return std::min(unit, 1.0);
}

ModernPlayerState::Equalizer modernEqualizer(const audio::EQSettings& equalizer,
                                             const std::optional<std::string>& preset)
{
    ModernPlayerState::Equalizer result;
    result.enabled = equalizer.enabled;
    result.preamp = equalizer.preamp;
    result.bands.assign(equalizer.bands.begin(), equalizer.bands.end());
    result.preset = preset;
    return result;
}

// Finds the playing stream by id, the first entry winning when an id occurs twice. The index also
// serves for the rows made by stations(), which keeps the playlist's order and makes one row per
// entry. None when nothing plays or the stream isn't in the playlist.
std::optional<int> firstStationIndex(const std::vector<playback::StreamInfo>& playlist,
                                     const std::optional<playback::StreamInfo>& stream)
{
    if (!stream)
        return std::nullopt;
    const auto found = std::find_if(playlist.begin(), playlist.end(),
                                    [&](const playback::StreamInfo& entry) { return entry.id == stream->id; });
    if (found == playlist.end())
        return std::nullopt;
    const auto index = found - playlist.begin();
    if (index > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(index);
}

// 2 becomes 5 and 1000 becomes 600. NaN and the infinities take the default instead; std::clamp
// would hand NaN back unchanged.
double clampedInterval(double seconds)
{
    if (!std::isfinite(seconds))
        return ModernPlayerState::defaultVisualizerInterval;
    return std::clamp(seconds, 5.0, 600.0);
}

ModernPlayerState::VisualizerEffect effectFromRawValue(const std::string& raw)
{
    return modernui::visualizerEffectFromString(raw).value_or(ModernPlayerState::VisualizerEffect::none);
}

// Choices the window's menus and pictures follow.
void setVisualizer(ModernPlayerState& state, const Prefs& prefs)
{
    // A stored name that isn't recognised falls back to a default here and in the choices below,
    // so an unknown preference value can't leave the picture undefined.
    state.visualizer =
        modernui::visualizerFromString(prefs.visualizer).value_or(ModernPlayerState::Visualizer::spectrum);
    state.visualizerInterval = clampedInterval(prefs.visualizerInterval);
    state.artworkColors =
        modernui::artworkColorsFromString(prefs.artworkColors).value_or(modernui::ArtworkColors::genre);
    state.visualizerEffect = effectFromRawValue(prefs.visualizerEffect);
}

std::optional<QUrl> artworkURL(const std::optional<std::string>& text)
{
    if (!text)
        return std::nullopt;
    // Strict mode makes malformed text invalid instead of having Qt repair it, so such artwork is
    // left out.
    QUrl url(QString::fromStdString(*text), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

// "3 of 12" for index 2 of 12.
std::optional<std::string> songPlace(const std::optional<std::int64_t>& index, const std::optional<std::int64_t>& count)
{
    if (!index || !count)
        return std::nullopt;
    // Adding 1 to the largest value would be signed overflow, so that index is shown as it is.
    const std::int64_t ordinal = *index < std::numeric_limits<std::int64_t>::max() ? *index + 1 : *index;
    return fmt::format("{} of {}", ordinal, *count);
}

std::optional<ModernPlayerState::SourceTag> recentSource(const std::string& badge)
{
    return modernui::sourceTagFromString(badge);
}

// The row used when the menu content has no surprise row of its own; otherwise genreChoices
// replaces its title, note and enabled flag and keeps the id and help.
Item surpriseItem()
{
    return Item{Item::Surprise{}, "surprise",         std::string(playback::GenreMenuModel::surpriseTitle), true, false,
                std::nullopt,     "A genre at random"};
}

// With no favourites the row stays visible but disabled, and its note says why. With one or more
// it is enabled and carries a help text with the count instead.
Item favouritesItem(const GenreMenuContent& content)
{
    Item item{Item::Favourites{},
              std::string(favouritesKey),
              std::string(favouritesName),
              content.favouritesCount > 0,
              content.favouritesActive,
              std::nullopt,
              std::nullopt};
    if (content.favouritesCount < 1)
        item.note = std::string(GenreMenuContent::noFavouritesHint);
    else
        item.help = GenreMenuContent::favouritesHelp(content.favouritesCount);
    return item;
}

} // namespace

// Builds a complete state on each call, so nothing from an earlier snapshot lingers. Members not
// assigned here keep the defaults of ModernPlayerState. The muted preference affects only the
// notice, not the volume.
modernui::ModernPlayerState state(const playback::PlayerSnapshot& snapshot,
                                  const std::vector<playback::StreamInfo>& playlist, const audio::EQSettings& equalizer,
                                  const Prefs& prefs, const std::optional<std::string>& rememberedGenre)
{
    ModernPlayerState state;
    setTransport(state, snapshot);
    // Favourites mode takes precedence over a genre that is still set in the snapshot, for the
    // name and the key alike. Its key equals the id of the favourites menu row.
    if (snapshot.favouritesMode) {
        state.genre = std::string(favouritesName);
        state.genreKey = std::string(favouritesKey);
    } else {
        state.genre = snapshot.genreName;
        if (snapshot.genre)
            state.genreKey = snapshot.genre->rawValue();
    }
    Lines text = lines(snapshot, rememberedGenre);
    state.title = std::move(text.title);
    state.subtitle = std::move(text.subtitle);
    setTimes(state, snapshot, prefs);
    NoticeLine line = notice(snapshot, prefs.muted);
    state.notice = std::move(line.notice);
    state.offersRetry = line.offersRetry;
    state.volume = unitVolume(snapshot.volume);
    state.isFavourite = snapshot.isFavourite;
    state.canFavourite = snapshot.stream.has_value();
    state.shuffle = snapshot.shuffleGenres;
    state.repeat = snapshot.repeatStream;
    state.equalizer = modernEqualizer(equalizer, prefs.eqPreset);
    state.stationsTitle =
        snapshot.favouritesMode ? std::string(favouritesName) : snapshot.genreName.value_or(std::string("Stations"));
    state.stations = stations(playlist);
    state.currentStation = firstStationIndex(playlist, snapshot.stream);
    setVisualizer(state, prefs);
    if (snapshot.song)
        state.song = song(*snapshot.song);
    state.songID = songID(snapshot.songID);
    if (snapshot.skipBurst)
        state.skip = ModernPlayerState::Skip{snapshot.skipBurst->forward, snapshot.skipBurst->seconds,
                                             snapshot.skipBurst->serial};
    state.canIdentify = snapshot.canIdentify;
    return state;
}

// Picks the two text lines, the first matching case winning: engine error, a stream to show,
// offline, loading, failed, stopped, then the prompts for a fresh start. The remembered genre is
// used only when neither favourites mode nor a genre is set.
Lines lines(const playback::PlayerSnapshot& snapshot, const std::optional<std::string>& rememberedGenre)
{
    if (snapshot.audioEngineError)
        return {"Audio engine error", "Quillbox can't play until its audio engine works"};
    const PlaybackPhase phase = snapshot.phase;
    // Wider than its name: playing and paused count too. If either comes without a stream, the
    // lines therefore read "Tuning…".
    const bool loading = isLoadingPhase(phase) || isPlayingOrPaused(phase);
    // Offline keeps showing the stream that was on, while a failed phase doesn't and goes on to
    // "Can't reach streams" even with a stream present.
    if (snapshot.stream && (loading || phase == PlaybackPhase::offline))
        return streamLines(*snapshot.stream, snapshot.icyTitle);
    if (phase == PlaybackPhase::offline)
        return {"Offline", genreLabel(snapshot)};
    if (loading)
        return {"Tuning\u2026", genreLabel(snapshot)};
    if (phase == PlaybackPhase::failed)
        return {"Can't reach streams", genreLabel(snapshot)};
    if (snapshot.favouritesMode || snapshot.genre)
        return {"Stopped", "Press play, or pick another genre"};
    if (rememberedGenre)
        return {"Press play for " + *rememberedGenre, "or pick a genre"};
    return {std::string(playback::PlainDisplay::pickPrompt), "A random stream from a curated list plays right away"};
}

Lines streamLines(const playback::StreamInfo& stream, const std::optional<std::string>& icyTitle)
{
    if (stream.source != catalog::SourceKind::radio)
        return {stream.title, stream.creator};
    std::string station = playback::PlainDisplay::stationName(stream);
    // A title that merely repeats the station name, in whatever case, would put the same text on
    // both lines. The station then moves to the first line with "Radio" below it.
    if (icyTitle && !icyTitle->empty() && !core::UnicodeText::equalIgnoringCase(*icyTitle, station))
        return {*icyTitle, std::move(station)};
    return {std::move(station), "Radio"};
}

// Joins whichever parts are known: 128 kbps, 44100 Hz and one channel give "128 kbps · 44.1 kHz ·
// Mono". Zero and negative numbers are left out, and channel counts other than one add nothing.
// None when no part remains, so the caller never shows an empty label.
std::optional<std::string> formatText(const playback::AudioFormatInfo& format)
{
    std::string text;
    const auto add = [&text](std::string_view part) {
        if (!text.empty())
            text += " \u00B7 ";
        text += part;
    };
    if (format.kbps && *format.kbps >= 1)
        add(fmt::format("{} kbps", *format.kbps));
    if (format.sampleRate && *format.sampleRate >= 1) {
        const std::int64_t rate = *format.sampleRate;
        // Whole kilohertz are written without a decimal: 48000 gives "48 kHz", 22050 goes to the
        // other branch.
        if (rate % 1000 == 0)
            add(fmt::format("{} kHz", rate / 1000));
        else
            add(fmt::format("{:.1f} kHz", static_cast<double>(rate) / 1000));
    }
    if (format.channels == std::optional<std::int64_t>(1))
        add("Mono");
    if (text.empty())
        return std::nullopt;
    return text;
}

// Returns none for states that need no message, which lets notice() go on to its later cases.
std::optional<Notice> engineNotice(const playback::EngineStatus& engine)
{
    using State = playback::EngineStatus::State;
    switch (engine.state) {
    case State::missing:
    case State::corrupt:
        return Notice::problem("Stream engine missing \u00B7 radio only");
    case State::installing: {
        // A progress that is no finite number shows 0, as an absent one does.
        const double fraction = engine.progress && std::isfinite(*engine.progress) ? *engine.progress : 0;
        // 0.426 gives 43. Even a finite fraction can be huge, and a plain cast of a double outside
        // the integer's range is undefined, hence the saturating conversion.
        const std::int64_t percent = modernui::saturatingInt64(std::round(fraction * 100));
        // An absent purpose compares unequal to "repair" and so reads as a first preparation.
        const std::string_view prefix = engine.purpose == std::optional<std::string>("repair")
                                            ? "Updating stream engine "
                                            : "Preparing stream engine ";
        return Notice::info(fmt::format("{}{}% \u00B7 radio meanwhile", prefix, percent));
    }
    case State::failed:
        if (engine.download == std::optional<std::string>("noSpace"))
            return Notice::problem("Stream engine needs 180 MB free \u00B7 radio only");
        return Notice::problem("Engine download failed \u00B7 radio only");
    case State::unknown:
    case State::checking:
    case State::ready:
    case State::disabled:
        break;
    }
    return std::nullopt;
}

// Shows one notice at most, chosen by the order of the tests, with problems of the player ahead of
// hints. A retry is offered only after several streams failed or when the engine's state is
// failed; being offline offers none, as its text says playback carries on by itself.
NoticeLine notice(const playback::PlayerSnapshot& snapshot, bool muted)
{
    if (snapshot.audioEngineError)
        return {Notice::problem("Audio engine error: " + *snapshot.audioEngineError), false};
    if (snapshot.phase == PlaybackPhase::offline)
        return {Notice::problem("Offline \u00B7 Quillbox carries on by itself"), false};
    if (snapshot.phase == PlaybackPhase::failed)
        return {Notice::problem("Several streams failed in a row"), true};
    // Engine trouble is mentioned only while the player is limited to radio. If the engine has
    // nothing to report, the tests below still get their turn.
    if (snapshot.radioOnly) {
        if (auto engine = engineNotice(snapshot.engine))
            return {std::move(engine), snapshot.engine.state == playback::EngineStatus::State::failed};
    }
    // The skip is recognised by comparing the status text with the flash message's own wording, so
    // both must keep coming from the same source. It shows only while the next stream is loading.
    if (isLoadingPhase(snapshot.phase) && snapshot.statusText == picker::text(picker::FlashMessage::skipping))
        return {Notice::info("Skipped an unavailable stream"), false};
    // Once a stream is set, the reminder about muting gives way.
    if (muted && !snapshot.stream)
        return {Notice::info("Muted for this launch"), false};
    return {};
}

// Keeps the playlist's order and drops nothing, because the current station is given as an index
// into these rows. Radio rows have no creator or duration; a live stream has no duration even if
// one is recorded.
std::vector<ModernPlayerState::Station> stations(const std::vector<playback::StreamInfo>& playlist)
{
    std::vector<ModernPlayerState::Station> result;
    result.reserve(playlist.size());
    for (const playback::StreamInfo& stream : playlist) {
        if (stream.source == catalog::SourceKind::radio) {
            result.push_back(
                {ModernPlayerState::SourceTag::radio, playback::PlainDisplay::stationName(stream), {}, std::nullopt});
            continue;
        }
        std::optional<double> duration;
        if (!stream.isLive && stream.durationSec)
            duration = static_cast<double>(*stream.durationSec);
        result.push_back({modernSourceTag(stream.source), stream.title, stream.creator, duration});
    }
    return result;
}

// The place, such as "3 of 12", appears only when both index and count are known, and artwork only
// when its address parses.
ModernPlayerState::Song song(const playback::SongNow& song)
{
    return ModernPlayerState::Song{song.title, song.artist, song.origin == playback::SongNow::Origin::tracklist,
                                   songPlace(song.index, song.count), artworkURL(song.artworkURL)};
}

// Maps the phase one to one and passes the serial and the automatic flag on unchanged. A song is
// converted whenever the status holds one, whatever the phase. It is marked as not coming from a
// tracklist and has no place, since it was identified by itself.
ModernPlayerState::SongID songID(const playback::SongIDStatus& status)
{
    using From = playback::SongIDStatus::Phase;
    using To = ModernPlayerState::SongID::Phase;
    To phase = To::idle;
    switch (status.phase) {
    case From::idle:
        phase = To::idle;
        break;
    case From::listening:
        phase = To::listening;
        break;
    case From::found:
        phase = To::found;
        break;
    case From::noMatch:
        phase = To::noMatch;
        break;
    case From::unavailable:
        phase = To::unavailable;
        break;
    }
    std::optional<ModernPlayerState::Song> found;
    if (status.song)
        found = ModernPlayerState::Song{status.song->title, status.song->artist, false, std::nullopt,
                                        artworkURL(status.song->artworkURL)};
    return ModernPlayerState::SongID{phase, status.automatic, status.serial, std::move(found)};
}

// Sorts the flat menu rows into their groups. The surprise row and the favourites row are there
// even if no row mentions them, and a row that is neither a surprise nor a genre is passed over.
// Genres and recent streams keep their given order.
modernui::GenreChoices genreChoices(const GenreMenuContent& content)
{
    modernui::GenreChoices choices;
    choices.surprise = surpriseItem();
    for (const playback::GenreMenuItem& row : content.rows) {
        if (row.isSurpriseMe()) {
            choices.surprise.title = row.title;
            choices.surprise.note = row.subtitle;
            choices.surprise.isEnabled = row.isEnabled;
        } else if (const auto genre = row.genre()) {
            choices.genres.push_back(Item{Item::Genre{genre->rawValue()}, genre->rawValue(), row.title, row.isEnabled,
                                          row.isChecked, row.subtitle, std::nullopt});
        }
    }
    choices.favourites = favouritesItem(content);
    choices.recent.reserve(content.recent.size());
    // The "stream:" prefix keeps these ids apart from the fixed "surprise" and "favourites": a
    // stream with id "abc" becomes "stream:abc". The source tag is left empty when the badge isn't
    // a known one.
    for (const GenreMenuContent::StreamRow& row : content.recent)
        choices.recent.push_back(Item{Item::Recent{recentSource(row.tag)}, "stream:" + row.id.rawValue(), row.title,
                                      true, false, std::nullopt, std::nullopt});
    return choices;
}

// Makes a new frame each time; a caller that converts repeatedly can keep one and use
// fillVisualizerFrame.
modernui::ModernVisualizerFrame visualizerFrame(const audio::VisualiserFrame& frame)
{
    modernui::ModernVisualizerFrame made;
    fillVisualizerFrame(frame, made);
    return made;
}

// Replaces all three series completely, so a frame used again keeps no values from the previous
// call, even when the new series are shorter.
void fillVisualizerFrame(const audio::VisualiserFrame& frame, modernui::ModernVisualizerFrame& into)
{
    const auto bars = frame.bars();
    const auto peaks = frame.peaks();
    const auto scope = frame.scope();
    into.bars.assign(bars.begin(), bars.end());
    into.peaks.assign(peaks.begin(), peaks.end());
    into.scope.assign(scope.begin(), scope.end());
}

} // namespace shell::ModernDisplay
