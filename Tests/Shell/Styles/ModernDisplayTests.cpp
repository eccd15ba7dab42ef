// The modern window's state for published snapshots, and the genre popover's entries.
#include "Shell/Styles/ModernDisplay.hpp"

#include "CatalogIDs.hpp"
#include "Styles/DisplayFixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace moderndisplaytest {

using displaytest::live;
using displaytest::mix;
using displaytest::snapshot;
using displaytest::station;
using modernui::ModernPlayerState;
using picker::PlaybackPhase;
using playback::PlayerSnapshot;
using Notice = ModernPlayerState::Notice;
namespace ModernDisplay = shell::ModernDisplay;

namespace {

// Checks how ModernDisplay turns a published player snapshot, together with the playlist,
// equalizer settings, preferences and remembered genre, into the state the modern window shows,
// and the genre menu's content into the popover's entries. Many tests start from a snapshot of a
// playing mix, change the few fields under test and compare the mapped state. Others call the
// smaller mappers for lines, notices, songs and formats directly. The expected texts are compared
// whole, so a change of wording in the mapping has to be made here too.
ModernPlayerState modernState(const PlayerSnapshot& snap, const ModernDisplay::Prefs& prefs = {},
                              const std::vector<playback::StreamInfo>& playlist = {},
                              const std::optional<std::string>& remembered = std::nullopt)
{
    // The equalizer settings are fixed at their defaults here; a test that is about the equalizer
    // has to call ModernDisplay::state itself.
    return ModernDisplay::state(snap, playlist, audio::EQSettings(), prefs, remembered);
}

// Sets what a seekable, playing mix shows: stream, position, duration and format. Another phase
// replaces just the phase and leaves these fields filled, so a value absent from the resulting
// state was held back by the mapping and was not missing from the snapshot.
PlayerSnapshot modernPlayingMix(PlaybackPhase phase = PlaybackPhase::playing)
{
    PlayerSnapshot snap = snapshot(phase);
    snap.stream = mix();
    snap.position = 42;
    snap.duration = 3600;
    snap.canSeek = true;
    snap.audioFormat = playback::AudioFormatInfo{128, 44100, 2};
    return snap;
}

// The progress is a fraction, not a percentage: 0.125 stands for 12.5%. The purpose chooses the
// verb of the notice, "Updating" for "repair" and "Preparing" when there is none.
playback::EngineStatus installingEngine(std::optional<double> progress,
                                        std::optional<std::string> purpose = std::nullopt)
{
    playback::EngineStatus engine;
    engine.state = playback::EngineStatus::State::installing;
    engine.progress = progress;
    engine.purpose = std::move(purpose);
    return engine;
}

} // namespace

// The phase stays playing and the stream stays set, so this proves that the error outranks both:
// the title is not the mix's, and playback reads stopped even though the snapshot says playing.
TEST(ModernDisplayTest, AudioEngineErrorStopsEverythingWhilePlaying)
{
    PlayerSnapshot snap = modernPlayingMix();
    snap.audioEngineError = "SDL_OpenAudioDevice failed";
    const ModernPlayerState state = modernState(snap);
    EXPECT_EQ(state.title, "Audio engine error");
    EXPECT_EQ(state.subtitle, "Quillbox can't play until its audio engine works");
    EXPECT_EQ(state.playback, ModernPlayerState::Playback::stopped);
    EXPECT_FALSE(state.working);
    EXPECT_EQ(state.notice, Notice::problem("Audio engine error: SDL_OpenAudioDevice failed"));
    EXPECT_FALSE(state.offersRetry);
}

// Tuning and buffering count as playing with work under way, so playback reads the same in them as
// in the playing phase, and the working flag alone tells them apart. Offline and failed read as
// stopped although the snapshot still holds a stream.
TEST(ModernDisplayTest, PlaybackAndWorkingFollowThePhase)
{
    using Playback = ModernPlayerState::Playback;
    struct Case {
        PlaybackPhase phase;
        Playback playback;
        bool working;
    };
    for (const Case& c :
         {Case{PlaybackPhase::idle, Playback::stopped, false}, Case{PlaybackPhase::tuning, Playback::playing, true},
          Case{PlaybackPhase::buffering, Playback::playing, true},
          Case{PlaybackPhase::playing, Playback::playing, false}, Case{PlaybackPhase::paused, Playback::paused, false},
          Case{PlaybackPhase::offline, Playback::stopped, false},
          Case{PlaybackPhase::failed, Playback::stopped, false}}) {
        const ModernPlayerState state = modernState(modernPlayingMix(c.phase));
        EXPECT_EQ(state.playback, c.playback) << picker::toString(c.phase);
        EXPECT_EQ(state.working, c.working) << picker::toString(c.phase);
    }
}

// The snapshot holds position 42 and a format, but neither is shown until sound plays. The
// duration, source and text lines describe the stream itself and stay visible.
TEST(ModernDisplayTest, BufferingShowsNoTimeOrFormatYet)
{
    const ModernPlayerState state = modernState(modernPlayingMix(PlaybackPhase::buffering));
    EXPECT_EQ(state.playback, ModernPlayerState::Playback::playing);
    EXPECT_TRUE(state.working);
    EXPECT_EQ(state.elapsed, 0);
    EXPECT_EQ(state.format, std::nullopt);
    EXPECT_EQ(state.duration, 3600);
    EXPECT_EQ(state.source, ModernPlayerState::SourceTag::youtube);
    EXPECT_EQ(state.title, "Night Drive");
    EXPECT_EQ(state.subtitle, "Aru");
}

TEST(ModernDisplayTest, PlayingShowsTimeFormatAndSeeking)
{
    ModernDisplay::Prefs prefs;
    prefs.timeRemaining = true;
    const ModernPlayerState state = modernState(modernPlayingMix(), prefs);
    EXPECT_EQ(state.elapsed, 42);
    EXPECT_EQ(state.duration, 3600);
    EXPECT_TRUE(state.canSeek);
    EXPECT_TRUE(state.showsRemaining);
    // The rate is given in kilohertz, 44100 / 1000 = 44.1, and two channels add no word of their
    // own.
    EXPECT_EQ(state.format, "128 kbps \u00B7 44.1 kHz");
    EXPECT_FALSE(state.isLive);
    EXPECT_TRUE(state.canFavourite);
}

TEST(ModernDisplayTest, ElapsedIgnoresNegativeAndNaNPositions)
{
    // NaN needs a case of its own because each ordered comparison with it is false, so a plain
    // check for a position below zero would let it through.
    for (double position : {-3.0, std::numeric_limits<double>::quiet_NaN()}) {
        PlayerSnapshot snap = modernPlayingMix();
        snap.position = position;
        EXPECT_EQ(modernState(snap).elapsed, 0) << position;
    }
}

TEST(ModernDisplayTest, RadioAndLiveStreamsHaveNoDuration)
{
    ModernDisplay::Prefs prefs;
    prefs.timeRemaining = true;
    // The snapshot keeps the mix's duration of 3600 and its canSeek flag, so the missing duration,
    // seeking and countdown below follow from the stream being live and not from absent data.
    PlayerSnapshot radio = modernPlayingMix();
    radio.stream = station();
    radio.stream->isLive = false; // radio counts as live whatever the stream says
    const ModernPlayerState radioState = modernState(radio, prefs);
    EXPECT_TRUE(radioState.isLive);
    EXPECT_EQ(radioState.source, ModernPlayerState::SourceTag::radio);
    EXPECT_EQ(radioState.duration, std::nullopt);
    EXPECT_FALSE(radioState.canSeek);
    EXPECT_FALSE(radioState.showsRemaining);

    PlayerSnapshot channel = modernPlayingMix();
    channel.stream = live();
    const ModernPlayerState liveState = modernState(channel, prefs);
    EXPECT_TRUE(liveState.isLive);
    EXPECT_EQ(liveState.duration, std::nullopt);
    EXPECT_FALSE(liveState.canSeek);
}

TEST(ModernDisplayTest, DurationFallsBackToTheCatalogue)
{
    // The snapshot's duration wins when it is finite and above zero, as 1234.5 does over the
    // catalogue's 3600. Zero, NaN, infinity and no value fall back to the catalogue, where zero
    // again means no known duration.
    struct Case {
        std::optional<double> snapshot;
        std::optional<std::int64_t> catalogue;
        std::optional<double> expected;
    };
    for (const Case& c :
         {Case{0.0, 3600, 3600.0}, Case{std::numeric_limits<double>::quiet_NaN(), 3600, 3600.0},
          Case{std::numeric_limits<double>::infinity(), 3600, 3600.0}, Case{std::nullopt, 3600, 3600.0},
          Case{1234.5, 3600, 1234.5}, Case{0.0, 0, std::nullopt}, Case{std::nullopt, std::nullopt, std::nullopt}}) {
        PlayerSnapshot snap = modernPlayingMix();
        snap.duration = c.snapshot;
        snap.stream->durationSec = c.catalogue;
        EXPECT_EQ(modernState(snap).duration, c.expected);
    }
}

TEST(ModernDisplayTest, NoSeekingOrCountdownWithoutDuration)
{
    ModernDisplay::Prefs prefs;
    prefs.timeRemaining = true;
    // The canSeek flag stays true and the preference asks for the remaining time, yet both are
    // refused: without a length there is nothing to seek within or count down from. Both durations
    // must be cleared, since either one would be enough.
    PlayerSnapshot snap = modernPlayingMix();
    snap.duration = std::nullopt;
    snap.stream->durationSec = std::nullopt;
    const ModernPlayerState state = modernState(snap, prefs);
    EXPECT_FALSE(state.canSeek);
    EXPECT_FALSE(state.showsRemaining);
}

TEST(ModernDisplayTest, VolumeIsAFractionHeldToRange)
{
    // The snapshot's volume is a percentage and the state's a fraction: 50 gives 0.5, 150 is cut
    // to 1 and -5 raised to 0. NaN becomes 0, so the slider is not handed a value that compares
    // with nothing.
    for (const auto& [volume, expected] : std::vector<std::pair<double, double>>{
             {150, 1.0}, {-5, 0.0}, {50, 0.5}, {std::numeric_limits<double>::quiet_NaN(), 0.0}}) {
        PlayerSnapshot snap = snapshot(PlaybackPhase::idle);
        snap.volume = volume;
        EXPECT_EQ(modernState(snap).volume, expected) << volume;
    }
}

TEST(ModernDisplayTest, VisualizerChoicesFromRawValues)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Finite intervals are held between 5 and 600, so 2 becomes 5 and 900 becomes 600. Values that
    // are not finite take the default of 20 instead of the nearest bound: infinity gives 20, not
    // 600.
    for (const auto& [interval, expected] : std::vector<std::pair<double, double>>{
             {2, 5}, {900, 600}, {30, 30}, {inf, 20}, {-inf, 20}, {std::numeric_limits<double>::quiet_NaN(), 20}}) {
        ModernDisplay::Prefs prefs;
        prefs.visualizerInterval = interval;
        EXPECT_EQ(modernState(snapshot(PlaybackPhase::idle), prefs).visualizerInterval, expected) << interval;
    }
    ModernDisplay::Prefs prefs;
    // Preferences arrive as raw strings, and one that names no known choice falls back separately
    // to its own default, so one bad value leaves the other two settings as they are.
    prefs.visualizer = "no-such-scene";
    prefs.visualizerEffect = "VHS";
    prefs.artworkColors = "rainbow";
    ModernPlayerState state = modernState(snapshot(PlaybackPhase::idle), prefs);
    EXPECT_EQ(state.visualizer, ModernPlayerState::Visualizer::spectrum);
    EXPECT_EQ(state.visualizerEffect, ModernPlayerState::VisualizerEffect::none);
    EXPECT_EQ(state.artworkColors, modernui::ArtworkColors::genre);

    prefs.visualizer = "rotate";
    prefs.visualizerEffect = "kaleidoscope";
    prefs.artworkColors = "cycle";
    state = modernState(snapshot(PlaybackPhase::idle), prefs);
    EXPECT_EQ(state.visualizer, ModernPlayerState::Visualizer::rotate);
    EXPECT_EQ(state.visualizerEffect, ModernPlayerState::VisualizerEffect::kaleidoscope);
    EXPECT_EQ(state.artworkColors, modernui::ArtworkColors::cycle);
}

TEST(ModernDisplayTest, SongMarksAreFractionsOfTheDuration)
{
    PlayerSnapshot snap = modernPlayingMix();
    // A mark is the track's start divided by the duration: 0 / 3600 = 0 and 1800 / 3600 = 0.5.
    // Both divisions are exact in binary, so the result can be compared with ==.
    snap.tracklist = std::vector<resolver::MixTrack>{{0, "Intro", std::nullopt}, {1800, "Middle", "Kiko"}};
    EXPECT_EQ(modernState(snap).songMarks, (std::vector<double>{0, 0.5}));

    // Clearing the snapshot's duration alone would leave the catalogue's 3600 to divide by. With
    // neither there is no scale, and the marks are left out.
    snap.duration = std::nullopt;
    snap.stream->durationSec = std::nullopt;
    EXPECT_TRUE(modernState(snap).songMarks.empty());
}

TEST(ModernDisplayTest, SongPlaceAndOrigin)
{
    // The index counts from zero and the text from one, so index 2 of 12 reads "3 of 12".
    playback::SongNow listed("Rain", "Kiko", playback::SongNow::Origin::tracklist, 2, 12);
    EXPECT_EQ(ModernDisplay::song(listed), (ModernPlayerState::Song{"Rain", "Kiko", true, "3 of 12", std::nullopt}));
    // Index 0 is the first song and must not be taken for a missing index, which a plain truth
    // test on the number would do.
    listed.index = 0;
    EXPECT_EQ(ModernDisplay::song(listed).place, "1 of 12");
    // An index without a count gives no place at all, rather than half a text.
    listed.count = std::nullopt;
    EXPECT_EQ(ModernDisplay::song(listed).place, std::nullopt);

    // A song recognised by ear has no index or count and is not marked as listed. Its artwork
    // address arrives as a string and leaves as a QUrl.
    const playback::SongNow heard("Rain", std::nullopt, playback::SongNow::Origin::identified, std::nullopt,
                                  std::nullopt, std::nullopt, "https://covers.example.com/rain.jpg");
    const ModernPlayerState::Song song = ModernDisplay::song(heard);
    EXPECT_FALSE(song.isListed);
    EXPECT_EQ(song.artworkURL, QUrl("https://covers.example.com/rain.jpg"));
}

TEST(ModernDisplayTest, SongIdentificationCopiesTheFoundSong)
{
    // The flag and the number 7 pass through unchanged, and the found song is mapped as one that
    // is not listed. The last argument has no counterpart in the expected value, so its text must
    // not show up anywhere.
    const playback::SongIDStatus status(playback::SongIDStatus::Phase::found, true, 7,
                                        playback::IdentifiedSong("Rain", "Kiko"), "ignored");
    EXPECT_EQ(ModernDisplay::songID(status),
              (ModernPlayerState::SongID{ModernPlayerState::SongID::Phase::found, true, 7,
                                         ModernPlayerState::Song{"Rain", "Kiko", false, std::nullopt, std::nullopt}}));
}

TEST(ModernDisplayTest, SkipBurstAndEqualizer)
{
    PlayerSnapshot snap = modernPlayingMix();
    playback::SkipBurst burst;
    burst.forward = false;
    burst.seconds = 60;
    burst.serial = 4;
    // The burst is copied field by field: direction, seconds, then the serial, here 4.
    snap.skipBurst = burst;
    ModernDisplay::Prefs prefs;
    prefs.eqPreset = "Club";
    // The gain is a float and the state is compared with a double. 3.5 and the whole-numbered
    // bands are exact in both types, so equality holds; a value such as 0.1f would not equal 0.1.
    const audio::EQSettings eq(false, 3.5f, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    const ModernPlayerState state = ModernDisplay::state(snap, {}, eq, prefs, std::nullopt);
    EXPECT_EQ(state.skip, (ModernPlayerState::Skip{false, 60, 4}));
    EXPECT_EQ(state.equalizer,
              (ModernPlayerState::Equalizer{false, 3.5, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, std::string("Club")}));
}

TEST(ModernDisplayTest, StationsAndTheCurrentOne)
{
    // The first entry's title and creator differ in case alone, so its row shows the creator once
    // and leaves the second line empty instead of repeating the name. The mix appears twice, at
    // positions 1 and 3, to show which of two equal ids is chosen as current.
    const std::vector<playback::StreamInfo> playlist{station("radio:fip", "fip", "FIP"), mix(), live(), mix()};
    PlayerSnapshot snap = modernPlayingMix();
    const ModernPlayerState state = modernState(snap, {}, playlist);
    using Tag = ModernPlayerState::SourceTag;
    EXPECT_EQ(state.stations,
              (std::vector<ModernPlayerState::Station>{{Tag::radio, "FIP", "", std::nullopt},
                                                       {Tag::youtube, "Night Drive", "Aru", 3600.0},
                                                       {Tag::youtube, "Beats to study to", "Lofi Girl", std::nullopt},
                                                       {Tag::youtube, "Night Drive", "Aru", 3600.0}}));
    // Both copies of the mix match the playing stream, and the first match wins: 1, not 3.
    EXPECT_EQ(state.currentStation, 1);
    EXPECT_EQ(state.stationsTitle, "Stations");

    // A stream that is not in the playlist leaves no row marked, rather than the first or the
    // previous one.
    snap.stream = mix("sc:someone/elsewhere");
    EXPECT_EQ(modernState(snap, {}, playlist).currentStation, std::nullopt);
}

TEST(ModernDisplayTest, GenreAndFavouritesMode)
{
    PlayerSnapshot snap = modernPlayingMix();
    snap.genre = shelltest::genreID("deep-house");
    snap.genreName = "Deep House";
    ModernPlayerState state = modernState(snap);
    EXPECT_EQ(state.genre, "Deep House");
    EXPECT_EQ(state.genreKey, "deep-house");
    EXPECT_EQ(state.stationsTitle, "Deep House");

    // The genre set above is still in the snapshot, so this shows that favourites mode takes its
    // place in the name, the key and the list's title.
    snap.favouritesMode = true;
    // With no stream the subtitle falls back to the name of what is being tuned, here Favourites,
    // and there is nothing that could be marked as a favourite.
    snap.stream = std::nullopt;
    state = modernState(snap);
    EXPECT_EQ(state.genre, "Favourites");
    EXPECT_EQ(state.genreKey, "favourites");
    EXPECT_EQ(state.stationsTitle, "Favourites");
    EXPECT_EQ(state.subtitle, "Favourites");
    EXPECT_FALSE(state.canFavourite);
}

TEST(ModernDisplayTest, LinesWithoutAStream)
{
    struct Case {
        PlaybackPhase phase;
        // Chooses whether the snapshot has a current genre, Lo-Fi; the remembered name is passed
        // to the mapping separately.
        bool genre;
        std::optional<std::string> remembered;
        ModernDisplay::Lines lines;
    };
    // When idle, a remembered genre shapes the invitation if no genre is current. With Lo-Fi
    // current, the remembered "Jazz" does not appear. Playing without a stream reads like tuning,
    // and its second line is empty because there is no genre to name.
    for (const Case& c :
         {Case{PlaybackPhase::idle, false, "Deep House", {"Press play for Deep House", "or pick a genre"}},
          Case{PlaybackPhase::idle,
               false,
               std::nullopt,
               {"Pick a genre to start listening", "A random stream from a curated list plays right away"}},
          Case{PlaybackPhase::idle, true, "Jazz", {"Stopped", "Press play, or pick another genre"}},
          Case{PlaybackPhase::tuning, true, std::nullopt, {"Tuning\u2026", "Lo-Fi"}},
          Case{PlaybackPhase::playing, false, std::nullopt, {"Tuning\u2026", ""}},
          Case{PlaybackPhase::offline, true, std::nullopt, {"Offline", "Lo-Fi"}},
          Case{PlaybackPhase::failed, true, std::nullopt, {"Can't reach streams", "Lo-Fi"}}}) {
        PlayerSnapshot snap = snapshot(c.phase);
        if (c.genre) {
            snap.genre = shelltest::genreID("lo-fi");
            snap.genreName = "Lo-Fi";
        }
        EXPECT_EQ(ModernDisplay::lines(snap, c.remembered), c.lines) << c.lines.title;
    }
}

TEST(ModernDisplayTest, RadioLinesPreferADistinctIcyTitle)
{
    const playback::StreamInfo fip = station("radio:fip", "Jazz", "FIP");
    struct Case {
        std::optional<std::string> icy;
        ModernDisplay::Lines lines;
    };
    // The ICY title takes the first line when it says something new, and the station's own name
    // then moves to the second. "fip - JAZZ" matches "FIP - Jazz" apart from case, so it is
    // treated like an empty or missing title and the second line is "Radio".
    for (const Case& c :
         {Case{"Kiko - Rain", {"Kiko - Rain", "FIP - Jazz"}}, Case{"fip - JAZZ", {"FIP - Jazz", "Radio"}},
          Case{"", {"FIP - Jazz", "Radio"}}, Case{std::nullopt, {"FIP - Jazz", "Radio"}}}) {
        EXPECT_EQ(ModernDisplay::streamLines(fip, c.icy), c.lines) << c.icy.value_or("none");
    }
    // Offline keeps showing what was playing.
    PlayerSnapshot snap = snapshot(PlaybackPhase::offline);
    snap.stream = fip;
    EXPECT_EQ(ModernDisplay::lines(snap, std::nullopt), (ModernDisplay::Lines{"FIP - Jazz", "Radio"}));
}

TEST(ModernDisplayTest, NoticesInOrder)
{
    PlayerSnapshot offline = snapshot(PlaybackPhase::offline);
    EXPECT_EQ(ModernDisplay::notice(offline, false),
              (ModernDisplay::NoticeLine{Notice::problem("Offline \u00B7 Quillbox carries on by itself"), false}));
    // The second argument is the mute flag. It is set here to show that the failure is reported
    // ahead of the mute notice; this notice also offers a retry, which the offline one does not.
    PlayerSnapshot failed = snapshot(PlaybackPhase::failed);
    EXPECT_EQ(ModernDisplay::notice(failed, true),
              (ModernDisplay::NoticeLine{Notice::problem("Several streams failed in a row"), true}));

    const ModernDisplay::NoticeLine skipped{Notice::info("Skipped an unavailable stream"), false};
    // The same status text is tried in each listed phase, and it must give the skip notice while
    // tuning or buffering and not otherwise. A leftover text therefore cannot claim a skip once a
    // stream plays. The comparison is with one exact notice, so other phases may show a different
    // one, as offline does.
    for (PlaybackPhase phase : picker::allPlaybackPhases) {
        PlayerSnapshot snap = snapshot(phase);
        snap.statusText = "SKIPPING - UNAVAILABLE";
        const bool loading = phase == PlaybackPhase::tuning || phase == PlaybackPhase::buffering;
        EXPECT_EQ(ModernDisplay::notice(snap, false) == skipped, loading) << picker::toString(phase);
    }
    PlayerSnapshot tuning = snapshot(PlaybackPhase::tuning);
    // Loading with an ordinary status text gives no notice, so the skip notice depends on the text
    // as well as on the phase.
    tuning.statusText = "TUNING\u2026";
    EXPECT_EQ(ModernDisplay::notice(tuning, false), ModernDisplay::NoticeLine{});

    PlayerSnapshot idle = snapshot(PlaybackPhase::idle);
    EXPECT_EQ(ModernDisplay::notice(idle, true),
              (ModernDisplay::NoticeLine{Notice::info("Muted for this launch"), false}));
    // The mute notice belongs to an idle player without a stream: once the snapshot has one, the
    // same flag gives nothing.
    idle.stream = mix();
    EXPECT_EQ(ModernDisplay::notice(idle, true), ModernDisplay::NoticeLine{});
    EXPECT_EQ(ModernDisplay::notice(idle, false), ModernDisplay::NoticeLine{});
}

TEST(ModernDisplayTest, FormatText)
{
    using Format = playback::AudioFormatInfo;
    struct Case {
        Format format;
        std::optional<std::string> text;
    };
    // Rates have at most one decimal and drop a zero one: 48000 gives "48 kHz", and 22050, which
    // is 22.05, gives "22.1 kHz". Zero counts as unknown, like a missing value. One channel adds
    // "Mono", while two or six add nothing, so a format with a channel count of 6 alone has no
    // text.
    for (const Case& c :
         {Case{Format{128, 44100, 2}, "128 kbps \u00B7 44.1 kHz"},
          Case{Format{std::nullopt, 48000, 1}, "48 kHz \u00B7 Mono"},
          Case{Format{320, 22050, 1}, "320 kbps \u00B7 22.1 kHz \u00B7 Mono"}, Case{Format{0, 0, 2}, std::nullopt},
          Case{Format{}, std::nullopt}, Case{Format{std::nullopt, std::nullopt, 6}, std::nullopt}}) {
        EXPECT_EQ(ModernDisplay::formatText(c.format), c.text) << c.text.value_or("none");
    }
}

TEST(ModernDisplayTest, EngineNotices)
{
    using State = playback::EngineStatus::State;
    // Halves round up: 0.125 is 12.5% and shows 13%, where rounding to even would show 12%.
    // Likewise 0.005 is 0.5% and shows 1%.
    EXPECT_EQ(ModernDisplay::engineNotice(installingEngine(0.125)),
              Notice::info("Preparing stream engine 13% \u00B7 radio meanwhile"));
    EXPECT_EQ(ModernDisplay::engineNotice(installingEngine(0.125, "repair")),
              Notice::info("Updating stream engine 13% \u00B7 radio meanwhile"));
    EXPECT_EQ(ModernDisplay::engineNotice(installingEngine(0.005)),
              Notice::info("Preparing stream engine 1% \u00B7 radio meanwhile"));
    // A missing, NaN or infinite progress shows 0%. Converting such a double to an integer
    // directly would be undefined behaviour in C++, so these inputs have to be caught first.
    for (const std::optional<double> progress : {std::optional<double>(), std::optional<double>(std::nan("")),
                                                 std::optional<double>(std::numeric_limits<double>::infinity())})
        EXPECT_EQ(ModernDisplay::engineNotice(installingEngine(progress)),
                  Notice::info("Preparing stream engine 0% \u00B7 radio meanwhile"));

    playback::EngineStatus engine;
    for (State state : {State::missing, State::corrupt}) {
        engine.state = state;
        EXPECT_EQ(ModernDisplay::engineNotice(engine), Notice::problem("Stream engine missing \u00B7 radio only"));
    }
    engine.state = State::failed;
    EXPECT_EQ(ModernDisplay::engineNotice(engine), Notice::problem("Engine download failed \u00B7 radio only"));
    // The state is still failed here; this download reason swaps the general failure text for one
    // that tells the user what to do.
    engine.download = "noSpace";
    EXPECT_EQ(ModernDisplay::engineNotice(engine),
              Notice::problem("Stream engine needs 180 MB free \u00B7 radio only"));
    // The download reason from the step above is still set on this engine, so these cases also
    // show that it has no effect outside the failed state.
    for (State state : {State::unknown, State::checking, State::ready, State::disabled}) {
        engine.state = state;
        EXPECT_EQ(ModernDisplay::engineNotice(engine), std::nullopt);
    }
}

TEST(ModernDisplayTest, EngineNoticeOnlyWhileRadioOnly)
{
    PlayerSnapshot snap = snapshot(PlaybackPhase::playing);
    // An engine being installed is not reported by itself; the same snapshot gives the notice as
    // soon as radioOnly is set below.
    snap.engine = installingEngine(0.125);
    EXPECT_EQ(ModernDisplay::notice(snap, false), ModernDisplay::NoticeLine{});
    snap.radioOnly = true;
    EXPECT_EQ(ModernDisplay::notice(snap, false),
              (ModernDisplay::NoticeLine{Notice::info("Preparing stream engine 13% \u00B7 radio meanwhile"), false}));

    snap.engine = playback::EngineStatus{};
    snap.engine.state = playback::EngineStatus::State::failed;
    // Besides its own text, this reason makes the notice offer a retry, which the installing
    // notice above does not.
    snap.engine.download = "noSpace";
    EXPECT_EQ(ModernDisplay::notice(snap, false),
              (ModernDisplay::NoticeLine{Notice::problem("Stream engine needs 180 MB free \u00B7 radio only"), true}));
    // The download reason stays set, so the retry is shown to depend on the failed state too and
    // not on the reason alone.
    snap.engine.state = playback::EngineStatus::State::missing;
    EXPECT_FALSE(ModernDisplay::notice(snap, false).offersRetry);
}

namespace {

using Item = modernui::GenreChoices::Item;

// One row for each case the mapping must tell apart: a current genre, a disabled one with a note,
// a separator and a disabled surprise entry. The test below compares the mapped entries with these
// rows in this order.
shell::GenreMenuContent modernMenuContent()
{
    shell::GenreMenuContent content;
    content.rows = {
        playback::GenreMenuItem{playback::GenreMenuItem::Genre{shelltest::genreID("deep-house")}, "Deep House",
                                std::nullopt, true, true, "1"},
        playback::GenreMenuItem{playback::GenreMenuItem::Genre{shelltest::genreID("jazz")}, "Jazz",
                                "Nothing to play right now", false, false, "2"},
        playback::GenreMenuItem{playback::GenreMenuItem::Separator{}, "", std::nullopt, true, false, std::nullopt},
        playback::GenreMenuItem{playback::GenreMenuItem::SurpriseMe{}, "Surprise Me", "Nothing in season", false, false,
                                "0"},
    };
    // The third field is the badge, and the source is read from it and not from the id. The last
    // entry has a YouTube id but a lower-case badge, which is not recognised and so gives no
    // source.
    content.recent = {
        {shelltest::streamID("yt:jfKfPfyJRdk"), "Aru - Night Drive", "YT"},
        {shelltest::streamID("sc:aru/set"), "Aru - Set", "SC"},
        {shelltest::streamID("mc:kiko/mix"), "Kiko - Mix", "MC"},
        {shelltest::streamID("radio:fip"), "FIP", "FM"},
        {shelltest::streamID("yt:AbC_dEf-123"), "Odd badge", "yt"},
    };
    return content;
}

} // namespace

TEST(ModernDisplayTest, GenreChoicesFromTheMenuContent)
{
    shell::GenreMenuContent content = modernMenuContent();
    content.favouritesCount = 1;
    const modernui::GenreChoices choices = ModernDisplay::genreChoices(content);
    // Four rows give two genres: the separator is dropped and the surprise row moves to a field of
    // its own. A row's note is carried over, while its "1" or "2" has no place in the entry.
    EXPECT_EQ(choices.genres,
              (std::vector<Item>{
                  Item{Item::Genre{"deep-house"}, "deep-house", "Deep House", true, true, std::nullopt, std::nullopt},
                  Item{Item::Genre{"jazz"}, "jazz", "Jazz", false, false, "Nothing to play right now", std::nullopt}}));
    EXPECT_EQ(choices.surprise, (Item{Item::Surprise{}, "surprise", "Surprise Me", false, false, "Nothing in season",
                                      "A genre at random"}));
    // A count of 1 uses the singular "favourite"; the plural is checked with a count of 3 in the
    // next test.
    EXPECT_EQ(choices.favourites, (Item{Item::Favourites{}, "favourites", "Favourites", true, false, std::nullopt,
                                        "List your 1 favourite in the playlist"}));
    using Tag = modernui::ModernPlayerState::SourceTag;
    const std::vector<std::optional<Tag>> sources{Tag::youtube, Tag::soundcloud, Tag::mixcloud, Tag::radio,
                                                  std::nullopt};
    // This has to be an ASSERT: the loop indexes choices.recent by the size of the expected list,
    // and a shorter result would be read past its end.
    ASSERT_EQ(choices.recent.size(), sources.size());
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const Item& item = choices.recent[i];
        EXPECT_EQ(item.kind, Item::Kind(Item::Recent{sources[i]})) << item.title;
        // The "stream:" prefix keeps a recent stream's tag apart from the tags of genres, which
        // are bare keys such as "jazz".
        EXPECT_EQ(item.tag, "stream:" + content.recent[i].id.rawValue());
        EXPECT_EQ(item.title, content.recent[i].title);
        EXPECT_TRUE(item.isEnabled);
        EXPECT_FALSE(item.isCurrent);
        EXPECT_EQ(item.note, std::nullopt);
        EXPECT_EQ(item.help, std::nullopt);
    }
    // The current entry is found through its mark: Deep House is the one entry here with isCurrent
    // set.
    EXPECT_EQ(choices.current(), choices.genres.front());
}

TEST(ModernDisplayTest, FavouritesEntryFollowsTheCount)
{
    shell::GenreMenuContent content;
    // The count is left at its default, an empty list. The entry can then be current and disabled
    // at once: the mode is on, but there is nothing to choose. The note says how to add a stream,
    // and the help text about listing favourites is left out.
    content.favouritesActive = true;
    Item favourites = ModernDisplay::genreChoices(content).favourites;
    EXPECT_FALSE(favourites.isEnabled);
    EXPECT_TRUE(favourites.isCurrent);
    EXPECT_EQ(favourites.note, "Press Ctrl+F while a stream plays to add it");
    EXPECT_EQ(favourites.help, std::nullopt);

    // From here on the note and the help text swap: with something to list, the hint on adding a
    // stream disappears and the help names the count.
    content.favouritesCount = 3;
    favourites = ModernDisplay::genreChoices(content).favourites;
    EXPECT_TRUE(favourites.isEnabled);
    EXPECT_EQ(favourites.note, std::nullopt);
    EXPECT_EQ(favourites.help, "List your 3 favourites in the playlist");
}

TEST(ModernDisplayTest, SurpriseEntryWithoutARow)
{
    // Empty content still gives a surprise entry, enabled and without a note. A row in the content
    // is needed to disable it or to explain why, as in the menu content above.
    const modernui::GenreChoices choices = ModernDisplay::genreChoices(shell::GenreMenuContent{});
    EXPECT_EQ(choices.surprise,
              (Item{Item::Surprise{}, "surprise", "Surprise Me", true, false, std::nullopt, "A genre at random"}));
    EXPECT_TRUE(choices.genres.empty());
    EXPECT_TRUE(choices.recent.empty());
}

} // namespace moderndisplaytest
