// The skinned windows' state for published snapshots: titles, format fields and playlists.
#include "Shell/Styles/SkinDisplay.hpp"

#include "CatalogIDs.hpp"
#include "Catalog/Canonicaliser.hpp"
#include "Styles/DisplayFixtures.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>
#include <vector>

namespace skindisplaytest {

using displaytest::live;
using displaytest::mix;
using displaytest::snapshot;
using displaytest::station;
using picker::PlaybackPhase;
using playback::PlayerSnapshot;
using skinui::SkinPlayerState;
namespace SkinDisplay = shell::SkinDisplay;

namespace {

// The notice as it appears after the "  ***  " separator in a title. It has to agree with the
// progress set in skinRadioOnly.
constexpr std::string_view skinNoticeText = "PREPARING STREAM ENGINE 13%";

// Fills in what most tests don't vary: default preferences, an empty playlist and default
// equaliser settings. Tests that need their own equaliser settings call playerState directly.
SkinPlayerState skinState(const PlayerSnapshot& snap, const shell::SkinPrefs& prefs = {},
                          const std::vector<playback::StreamInfo>& playlist = {})
{
    return SkinDisplay::playerState(snap, playlist, audio::EQSettings(), prefs, std::nullopt);
}

// Takes the snapshot by value and returns the changed copy, so calls can be nested. Titles show
// the name, not the id: "Lo-Fi" appears as "[LO-FI]".
PlayerSnapshot skinWithGenre(PlayerSnapshot snap, const std::string& id, const std::string& name)
{
    snap.genre = shelltest::genreID(id);
    snap.genreName = name;
    return snap;
}

// Radio only while the engine installs: the notice is "PREPARING STREAM ENGINE 13%".
PlayerSnapshot skinRadioOnly(PlayerSnapshot snap)
{
    snap.radioOnly = true;
    snap.engine.state = playback::EngineStatus::State::installing;
    // 0.125 is 12.5 percent, which the notice rounds up to 13.
    snap.engine.progress = 0.125;
    return snap;
}

// A snapshot with every time and format field filled in, whatever the phase. A field that comes
// out empty or zero in a test was therefore suppressed on purpose, not missing from the input.
PlayerSnapshot skinPlayingMix(PlaybackPhase phase = PlaybackPhase::playing)
{
    PlayerSnapshot snap = snapshot(phase);
    snap.stream = mix();
    snap.position = 42;
    snap.duration = 3600;
    snap.audioFormat = playback::AudioFormatInfo{128, 44100, 2};
    snap.statusText = "ARU - NIGHT DRIVE";
    return snap;
}

// Builds a catalogue entry of 3600 seconds whose title is derived from its id. Both value() calls
// throw on an id or entry that is refused, so a bad fixture fails the test at once.
catalog::StreamRef skinStreamRef(const std::string& id, const std::string& reference, catalog::SourceKind source,
                                 std::vector<catalog::GenreID> genres,
                                 catalog::StreamKind kind = catalog::StreamKind::mix)
{
    return catalog::StreamRef::make({catalog::StreamID::fromRawValue(id).value(), source, reference, kind,
                                     "Title " + id, "Creator", std::move(genres), 3600, 1.0, std::nullopt})
        .value();
}

} // namespace

TEST(SkinDisplayTest, AudioEngineErrorTitleHasNoNotice)
{
    // The snapshot has a playing mix, a status text and an active notice. The audio engine error
    // must win over all three, and it also turns the play state to stopped.
    PlayerSnapshot snap = skinRadioOnly(skinPlayingMix());
    snap.audioEngineError = "no device";
    const SkinPlayerState state = skinState(snap);
    EXPECT_EQ(state.title, "AUDIO ENGINE ERROR");
    EXPECT_EQ(state.playState, SkinPlayerState::PlayState::stopped);
    EXPECT_FALSE(state.working);
}

TEST(SkinDisplayTest, Titles)
{
    const std::string notice(skinNoticeText);
    struct Case {
        PlayerSnapshot snapshot;
        std::optional<std::string> remembered;
        std::string title;
    };
    // Has a genre and favourites mode together: the label becomes "[FAVOURITES]" and the genre
    // name is not shown.
    PlayerSnapshot favouritesIdle = skinWithGenre(snapshot(PlaybackPhase::idle), "lo-fi", "Lo-Fi");
    favouritesIdle.favouritesMode = true;
    PlayerSnapshot buffering = skinRadioOnly(skinWithGenre(snapshot(PlaybackPhase::buffering), "lo-fi", "Lo-Fi"));
    buffering.statusText = "BUFFERING\u2026";
    PlayerSnapshot playing = skinRadioOnly(skinWithGenre(skinPlayingMix(), "lo-fi", "Lo-Fi"));
    // Upper-casing must map the whole string, because "ß" becomes the two letters "SS". A
    // conversion one character at a time could not give "STRASSE".
    PlayerSnapshot sharp = skinWithGenre(snapshot(PlaybackPhase::tuning), "strasse", "Straße");
    sharp.statusText = "TUNING\u2026";
    // The snapshot's own genre comes before the remembered name, so "Jazz" is ignored in the
    // second row; "Deep House" is used because that snapshot has no genre. A playing title is the
    // status text without the genre label. The notice is appended when idle, buffering or playing,
    // but offline and failed titles drop it although the engine is still installing.
    for (const Case& c : {
             Case{favouritesIdle, std::nullopt, "[FAVOURITES] STOPPED - PRESS PLAY, OR CLICK HERE TO PICK A GENRE"},
             Case{skinWithGenre(snapshot(PlaybackPhase::idle), "lo-fi", "Lo-Fi"), "Jazz",
                  "[LO-FI] STOPPED - PRESS PLAY, OR CLICK HERE TO PICK A GENRE"},
             Case{snapshot(PlaybackPhase::idle), "Deep House",
                  "PRESS PLAY FOR DEEP HOUSE, OR CLICK HERE TO PICK A GENRE"},
             Case{snapshot(PlaybackPhase::idle), std::nullopt, "*** CLICK HERE TO PICK A GENRE ***"},
             Case{skinRadioOnly(snapshot(PlaybackPhase::idle)), std::nullopt,
                  "*** CLICK HERE TO PICK A GENRE ***  ***  " + notice},
             Case{buffering, std::nullopt, "[LO-FI] BUFFERING\u2026  ***  " + notice},
             Case{playing, std::nullopt, "ARU - NIGHT DRIVE  ***  " + notice},
             Case{skinRadioOnly(snapshot(PlaybackPhase::offline)), std::nullopt, "OFFLINE"},
             Case{skinRadioOnly(snapshot(PlaybackPhase::failed)), std::nullopt, "CAN'T REACH STREAMS - CLICK TO RETRY"},
             Case{sharp, std::nullopt, "[STRASSE] TUNING\u2026"},
         }) {
        EXPECT_EQ(SkinDisplay::title(c.snapshot, c.remembered), c.title);
    }
}

TEST(SkinDisplayTest, PlayStateAndWorking)
{
    using Play = SkinPlayerState::PlayState;
    struct Case {
        PlaybackPhase phase;
        Play play;
        bool working;
    };
    // Working is independent of the play state. Tuning and buffering count as playing and working,
    // while offline is stopped and still working; failed is stopped and at rest.
    for (const Case& c :
         {Case{PlaybackPhase::idle, Play::stopped, false}, Case{PlaybackPhase::tuning, Play::playing, true},
          Case{PlaybackPhase::buffering, Play::playing, true}, Case{PlaybackPhase::playing, Play::playing, false},
          Case{PlaybackPhase::paused, Play::paused, false}, Case{PlaybackPhase::offline, Play::stopped, true},
          Case{PlaybackPhase::failed, Play::stopped, false}}) {
        const SkinPlayerState state = skinState(skinPlayingMix(c.phase));
        EXPECT_EQ(state.playState, c.play) << picker::toString(c.phase);
        EXPECT_EQ(state.working, c.working) << picker::toString(c.phase);
    }
}

TEST(SkinDisplayTest, FormatFields)
{
    struct Case {
        playback::AudioFormatInfo format;
        std::optional<std::int64_t> kbps;
        std::optional<std::int64_t> khz;
        std::optional<bool> stereo;
    };
    // Bit rates are capped at 999 and sample rates at 99 kHz: 1411 gives 999, and 192000 Hz gives
    // 99. Rates round to the nearest kHz, so 22050 gives 22 and 22500 gives 23. A zero bit rate or
    // sample rate counts as unknown. For channels only a missing value is unknown: 0 and 1 give
    // false, 2 and 6 give true.
    for (const Case& c :
         {Case{{128, 44100, 2}, 128, 44, true}, Case{{1411, 22050, 1}, 999, 22, false},
          Case{{0, 192000, std::nullopt}, std::nullopt, 99, std::nullopt},
          Case{{std::nullopt, 0, 0}, std::nullopt, std::nullopt, false}, Case{{320, 22500, 6}, 320, 23, true},
          Case{{std::nullopt, 48000, 2}, std::nullopt, 48, true}}) {
        PlayerSnapshot snap = skinPlayingMix();
        snap.audioFormat = c.format;
        const SkinPlayerState state = skinState(snap);
        EXPECT_EQ(state.kbps, c.kbps);
        EXPECT_EQ(state.khz, c.khz);
        EXPECT_EQ(state.stereo, c.stereo);
    }
    // Tuning shows neither time nor format.
    const SkinPlayerState tuning = skinState(skinPlayingMix(PlaybackPhase::tuning));
    // The snapshot still says position 42 and has a full format, so these values are held back
    // because of the phase.
    EXPECT_EQ(tuning.elapsed, 0);
    EXPECT_EQ(tuning.kbps, std::nullopt);
    EXPECT_EQ(tuning.khz, std::nullopt);
    EXPECT_EQ(tuning.stereo, std::nullopt);
}

TEST(SkinDisplayTest, DurationAndTimeDisplay)
{
    shell::SkinPrefs prefs;
    prefs.timeRemaining = true;
    PlayerSnapshot snap = skinPlayingMix();
    EXPECT_EQ(skinState(snap, prefs).timeDisplay, SkinPlayerState::TimeDisplay::remaining);
    EXPECT_EQ(skinState(snap).timeDisplay, SkinPlayerState::TimeDisplay::elapsed);
    // The preference only changes the display mode. The state still carries the elapsed 42
    // seconds, not the 3558 that remain.
    EXPECT_EQ(skinState(snap, prefs).elapsed, 42);

    // Neither value is a usable length, so the state falls back to the stream's own 3600 seconds.
    for (const double duration : {std::numeric_limits<double>::infinity(), 0.0}) {
        snap.duration = duration;
        EXPECT_EQ(skinState(snap).duration, 3600);
    }
    // snap.duration is still 0 from the last pass of the loop. With the stream's length at 0 too,
    // no source is left and the duration is empty rather than zero.
    snap.stream->durationSec = 0;
    EXPECT_EQ(skinState(snap).duration, std::nullopt);

    // Stations and live streams have no end. A reported duration of 3600 is ignored for them, and
    // the display stays on elapsed even though the preference asks for the remaining time.
    for (const playback::StreamInfo& stream : {station(), live()}) {
        snap.stream = stream;
        snap.duration = 3600;
        const SkinPlayerState state = skinState(snap, prefs);
        EXPECT_EQ(state.duration, std::nullopt);
        EXPECT_EQ(state.timeDisplay, SkinPlayerState::TimeDisplay::elapsed);
    }
}

TEST(SkinDisplayTest, OtherFields)
{
    PlayerSnapshot snap = skinPlayingMix();
    // Volume and balance are out of range on purpose. Volume is turned from percent into 0 to 1
    // and clamped, so 150 gives 1.0 and the later -5 gives 0; a balance of -3 is clamped to -1.
    snap.volume = 150;
    snap.balance = -3;
    snap.shuffleGenres = true;
    shell::SkinPrefs prefs{false, skinkit::VisualizerFrame::Mode::oscilloscope, true, true};
    const audio::EQSettings eq(false, -2.5f, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    // The playing mix is listed twice. The current row counts from 0 and is the first match, so 1
    // and not 2.
    const std::vector<playback::StreamInfo> playlist{station(), mix(), mix()};
    const SkinPlayerState state = SkinDisplay::playerState(snap, playlist, eq, prefs, std::nullopt);
    EXPECT_EQ(state.liveLabel, "LIVE");
    EXPECT_EQ(state.volume, 1.0);
    EXPECT_EQ(state.balance, -1);
    EXPECT_TRUE(state.shuffle);
    EXPECT_FALSE(state.repeat);
    EXPECT_EQ(state.currentRow, 1);
    EXPECT_EQ(state.visualizerMode, skinkit::VisualizerFrame::Mode::oscilloscope);
    EXPECT_TRUE(state.alwaysSkinFont);
    // The gain goes in as a float. -2.5 and the whole-numbered bands have exact binary values, so
    // comparing for equality is sound here.
    EXPECT_EQ(state.equalizer, (SkinPlayerState::Equalizer{false, true, -2.5, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}));

    snap.volume = -5;
    // This id is not in the playlist, so no row is current; the state must not keep or guess one.
    snap.stream = mix("sc:someone/elsewhere");
    const SkinPlayerState other = SkinDisplay::playerState(snap, playlist, eq, prefs, std::nullopt);
    EXPECT_EQ(other.volume, 0);
    EXPECT_EQ(other.currentRow, std::nullopt);
}

TEST(SkinDisplayTest, PlaylistRows)
{
    using Tag = SkinPlayerState::SourceTag;
    // One mix has no length and the other a length of zero. The rows keep them apart: the first
    // stays empty, the second becomes 0.0.
    playback::StreamInfo noLength = mix("mc:kiko/mix", "Late", "Kiko", std::nullopt);
    playback::StreamInfo zero = mix("sc:aru/set", "Short", "Aru", 0);
    // A row reads "creator - title", but "fip" by "FIP" differs only in case and is written once,
    // as "FIP". "Live" by "NTS" keeps both parts. The tag follows the stream's source, so the live
    // stream is tagged youtube, not radio.
    const std::vector<playback::StreamInfo> playlist{
        mix(), station("radio:fip", "fip", "FIP"), station("radio:nts", "Live", "NTS"), live(), noLength, zero};
    EXPECT_EQ(SkinDisplay::playlistRows(playlist), (std::vector<SkinPlayerState::PlaylistRow>{
                                                       {Tag::youtube, "Aru - Night Drive", 3600.0},
                                                       {Tag::radio, "FIP", std::nullopt},
                                                       {Tag::radio, "NTS - Live", std::nullopt},
                                                       {Tag::youtube, "Lofi Girl - Beats to study to", std::nullopt},
                                                       {Tag::mixcloud, "Kiko - Late", std::nullopt},
                                                       {Tag::soundcloud, "Aru - Short", 0.0},
                                                   }));
    EXPECT_EQ(skinui::toString(*SkinDisplay::playlistRows({station()}).front().tag), "FM");
}

TEST(SkinDisplayTest, PlaylistOfGenreOrFavourites)
{
    using catalog::SourceKind;
    const catalog::GenreID jazz = shelltest::genreID("jazz");
    const catalog::GenreID house = shelltest::genreID("house");
    // The station's reference is taken from the parsed address and not typed by hand, so it has
    // the form the canonicaliser produces.
    const auto radioRef = *catalog::Canonicaliser::parse("https://stream.example.net/fip");
    const catalog::StreamRef a = skinStreamRef("yt:jfKfPfyJRdk", "jfKfPfyJRdk", SourceKind::youtube, {jazz});
    const catalog::StreamRef b = skinStreamRef("sc:aru/set", "aru/set", SourceKind::soundcloud, {house});
    const catalog::StreamRef c =
        skinStreamRef("radio:fip", radioRef.ref, SourceKind::radio, {jazz, house}, catalog::StreamKind::station);
    // Only a and c carry jazz and only b is house alone, so the results below show which entries
    // came from the genre and which from the favourites.
    const catalog::FeedCatalog feed({}, {a, b, c});

    // Reduces a list to its ids but keeps the order, so the checks cover the order too.
    const auto ids = [](const std::vector<playback::StreamInfo>& list) {
        std::vector<std::string> result;
        for (const auto& info : list)
            result.push_back(info.id.rawValue());
        return result;
    };
    // With favourites mode off, the favourite b has no effect. The list is the genre's entries in
    // catalogue order.
    EXPECT_EQ(ids(SkinDisplay::playlist(jazz, false, feed, {b}, {})),
              (std::vector<std::string>{"yt:jfKfPfyJRdk", "radio:fip"}));
    // The fifth argument holds banned ids: c belongs to jazz but is left out.
    EXPECT_EQ(ids(SkinDisplay::playlist(jazz, false, feed, {}, {c.id()})),
              (std::vector<std::string>{"yt:jfKfPfyJRdk"}));
    // Without a genre and outside favourites mode the list is empty, even though there is a
    // favourite to offer.
    EXPECT_TRUE(SkinDisplay::playlist(std::nullopt, false, feed, {a}, {}).empty());
    // Favourites mode lists the favourites, with or without a genre, banned ones left out.
    EXPECT_EQ(ids(SkinDisplay::playlist(std::nullopt, true, feed, {c, b, a}, {b.id()})),
              (std::vector<std::string>{"radio:fip", "yt:jfKfPfyJRdk"}));
    // The genre does not filter the favourites: b is house and is listed under jazz. Whole entries
    // are compared here, so the conversion from catalogue entry to stream info is checked as well.
    EXPECT_EQ(SkinDisplay::playlist(jazz, true, feed, {b}, {}),
              (std::vector<playback::StreamInfo>{playback::StreamInfo::from(b)}));
}

} // namespace skindisplaytest
