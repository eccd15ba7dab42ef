/*
 * Checks the texts and flags that PlainDisplay derives from a player snapshot: title, detail line,
 * status line, engine notice, and whether to show pause, retry or a problem. A display is computed
 * in its constructor from the snapshot, an optional muted flag and an optional genre name, so
 * changing the snapshot afterwards means building a new display. The static helpers for clocks,
 * station names and source names are also tested on their own, because the composed lines are
 * built from the same pieces.
 */
#include "Playback/PlainDisplay.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "RecordsTestSupport.hpp"

using namespace playback;
using namespace recordstest;
using picker::PlaybackPhase;

namespace {

// The separator between the parts of a line, a middle dot with two spaces on both sides. Expected
// texts are joined with it, so a different separator needs one edit here.
const std::string dot = "  \u00B7  ";

// Takes source and id from the given stream, so a test can make a measurement that belongs to the
// stream on air or to another one. The same milliseconds fill both time fields.
TTFAInfo ttfa(const StreamInfo& stream, double ms)
{
    return TTFAInfo{ms, ms, stream.source, stream.id, 1, false, false, "user", core::dateFromSeconds(1700000000)};
}

} // namespace

TEST(PlainDisplay, IdleBeforeAndAfterPlaying)
{
    const PlainDisplay fresh(snapshot(PlaybackPhase::idle));
    EXPECT_EQ(fresh.title, "Pick a genre to start listening");
    EXPECT_EQ(fresh.detail, "");
    EXPECT_EQ(fresh.status, "READY");
    EXPECT_EQ(fresh.engineNotice, std::nullopt);
    EXPECT_FALSE(fresh.showsPause);
    EXPECT_FALSE(fresh.offersRetry);
    EXPECT_FALSE(fresh.isProblem);

    // The last argument of snapshot turns READY into STOPPED, and the genre name given to the
    // display goes into the prompt. Being stopped this way is not a problem state.
    const PlainDisplay stopped(snapshot(PlaybackPhase::idle, std::nullopt, 2), false, "Jazz");
    EXPECT_EQ(stopped.title, "Press Play for Jazz, or pick a genre");
    EXPECT_EQ(stopped.status, "STOPPED");
    EXPECT_FALSE(stopped.isProblem);
}

TEST(PlainDisplay, TitleWithoutStreamOutsideIdle)
{
    auto s = snapshot(PlaybackPhase::tuning);
    EXPECT_EQ(PlainDisplay(s).title, PlainDisplay::pickPrompt);
    // An empty genre name is still a name, so the title becomes empty and does not fall back to
    // the prompt.
    s.genreName = "";
    EXPECT_EQ(PlainDisplay(s).title, "");
    s.genreName = "Lo-fi";
    // Outside idle the snapshot's own genre decides; the "Jazz" passed to the display belongs to
    // the idle prompt.
    EXPECT_EQ(PlainDisplay(s, false, "Jazz").title, "Lo-fi");
}

TEST(PlainDisplay, Clocks)
{
    struct Case {
        double seconds;
        std::string text;
    };
    // Seconds are cut off, not rounded: 75.9 gives 1:15, and 3599.99 stays at 59:59 without
    // tipping into the hour form. Hours appear from 3600 on and are not limited to two digits:
    // 36000 * 10 + 61 is 100 hours, 1 minute and 1 second. Negative and non-finite values give
    // 0:00.
    const std::vector<Case> cases = {
        {0, "0:00"},
        {75.9, "1:15"},
        {599, "9:59"},
        {3599.99, "59:59"},
        {3600, "1:00:00"},
        {3725, "1:02:05"},
        {36000 * 10 + 61, "100:01:01"},
        {-5, "0:00"},
        {std::numeric_limits<double>::quiet_NaN(), "0:00"},
        {std::numeric_limits<double>::infinity(), "0:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlainDisplay::clock(c.seconds), c.text) << c.seconds;
}

// The creator's name comes first and the station title follows, unless the title is empty or
// repeats the creator in another case. The creator's spelling is the one that is kept.
TEST(PlainDisplay, StationAndSourceNames)
{
    EXPECT_EQ(PlainDisplay::stationName(radio("Jazz FM", "Radio Jazz")), "Radio Jazz - Jazz FM");
    EXPECT_EQ(PlainDisplay::stationName(radio("", "Radio Jazz")), "Radio Jazz");
    EXPECT_EQ(PlainDisplay::stationName(radio("RADIO JAZZ", "Radio Jazz")), "Radio Jazz");
    // Case folding, not just ASCII lower-casing.
    EXPECT_EQ(PlainDisplay::stationName(radio("STRASSE FM", "Straße FM")), "Straße FM");
    EXPECT_EQ(PlainDisplay::stationName(radio("ÉTÉ", "été")), "été");

    EXPECT_EQ(PlainDisplay::sourceName(catalog::SourceKind::youtube), "YouTube");
    EXPECT_EQ(PlainDisplay::sourceName(catalog::SourceKind::youtubeLive), "YouTube Live");
    EXPECT_EQ(PlainDisplay::sourceName(catalog::SourceKind::soundcloud), "SoundCloud");
    EXPECT_EQ(PlainDisplay::sourceName(catalog::SourceKind::mixcloud), "Mixcloud");
    EXPECT_EQ(PlainDisplay::sourceName(catalog::SourceKind::radio), "Radio");
}

TEST(PlainDisplay, MixDetailClockParts)
{
    struct Case {
        std::optional<double> position;
        std::optional<double> duration;
        std::optional<std::int64_t> durationSec;
        std::string detail;
    };
    // The player's duration is preferred to the catalogue's, as in the row with 3725 and 600.
    // Without a position the two are treated differently: a catalogue length of 600 is shown alone
    // as 10:00, but a player duration of 3725 is left out and just the source tag remains.
    const std::vector<Case> cases = {
        {75, 3725, std::nullopt, "YT" + dot + "1:15 / 1:02:05"}, {75, std::nullopt, 600, "YT" + dot + "1:15 / 10:00"},
        {75, 3725, 600, "YT" + dot + "1:15 / 1:02:05"},          {75, std::nullopt, std::nullopt, "YT" + dot + "1:15"},
        {std::nullopt, std::nullopt, 600, "YT" + dot + "10:00"}, {std::nullopt, 3725, std::nullopt, "YT"},
    };
    for (const auto& c : cases) {
        auto s = snapshot(PlaybackPhase::playing, mix(c.durationSec));
        s.position = c.position;
        s.duration = c.duration;
        const PlainDisplay display(s);
        EXPECT_EQ(display.detail, c.detail);
        EXPECT_EQ(display.title, "Lofi Girl - Beats to Relax");
    }
}

// The station name appears once. An ICY title takes over the title line and pushes the station
// into the detail line; with an empty one the station is the title and the detail drops it.
TEST(PlainDisplay, RadioWithIcyTitle)
{
    auto s = snapshot(PlaybackPhase::playing, radio());
    s.icyTitle = "Miles Davis - So What";
    const PlainDisplay display(s);
    EXPECT_EQ(display.title, "Miles Davis - So What");
    EXPECT_EQ(display.detail, "FM" + dot + "Radio Jazz - Jazz FM" + dot + "LIVE");

    s.icyTitle = "";
    const PlainDisplay plain(s);
    EXPECT_EQ(plain.title, "Radio Jazz - Jazz FM");
    EXPECT_EQ(plain.detail, "FM" + dot + "LIVE");
}

TEST(PlainDisplay, StatusWordsAndParts)
{
    const StreamInfo video = mix();
    struct Case {
        PlaybackPhase phase;
        bool withStream;
        std::string statusText;
        bool muted;
        std::string status;
        bool problem;
        bool pause;
    };
    // The source name is added when a stream is present, except while tuning, and MUTED comes
    // last. In the tuning row without a stream the status text replaces the usual word and marks a
    // problem. Pause is offered while tuning, buffering or playing, and the retry flag follows the
    // failed phase.
    const std::vector<Case> cases = {
        {PlaybackPhase::tuning, true, "", false, "TUNING\u2026", false, true},
        {PlaybackPhase::buffering, true, "", false, "TUNING\u2026" + dot + "YouTube", false, true},
        {PlaybackPhase::buffering, false, "", false, "TUNING\u2026", false, true},
        {PlaybackPhase::tuning, false, "SKIPPING - UNAVAILABLE", false, "SKIPPING - UNAVAILABLE", true, true},
        {PlaybackPhase::playing, true, "", true, "PLAYING" + dot + "YouTube" + dot + "MUTED", false, true},
        {PlaybackPhase::paused, true, "", false, "PAUSED" + dot + "YouTube", false, false},
        {PlaybackPhase::offline, false, "", false, "OFFLINE", true, false},
        {PlaybackPhase::failed, false, "", false, "CAN'T REACH STREAMS - CLICK TO RETRY", true, false},
    };
    for (const auto& c : cases) {
        auto s = snapshot(c.phase, c.withStream ? std::optional<StreamInfo>(video) : std::nullopt);
        s.statusText = c.statusText;
        const PlainDisplay display(s, c.muted);
        EXPECT_EQ(display.status, c.status);
        EXPECT_EQ(display.isProblem, c.problem) << c.status;
        EXPECT_EQ(display.showsPause, c.pause) << c.status;
        EXPECT_EQ(display.offersRetry, c.phase == PlaybackPhase::failed) << c.status;
    }
}

TEST(PlainDisplay, TTFAOnlyForTheStreamOnAir)
{
    const StreamInfo video = mix();
    auto s = snapshot(PlaybackPhase::playing, video);
    s.lastTTFA = ttfa(video, 812.5);
    // 812.5 shows as 813, so a half is rounded up and not to the nearest even number.
    EXPECT_EQ(PlainDisplay(s).status, "PLAYING" + dot + "YouTube" + dot + "TTFA 813 ms");

    // This measurement carries the radio's id while the mix is on air, so it must not be shown as
    // if it were the mix's.
    s.lastTTFA = ttfa(radio(), 812.5);
    EXPECT_EQ(PlainDisplay(s).status, "PLAYING" + dot + "YouTube");

    s.phase = PlaybackPhase::buffering;
    s.lastTTFA = ttfa(video, 812.5);
    EXPECT_EQ(PlainDisplay(s).status, "TUNING\u2026" + dot + "YouTube");

    s.phase = PlaybackPhase::paused;
    // A NaN measurement must leave the part out, not print a number made from it.
    s.lastTTFA = ttfa(video, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(PlainDisplay(s).status, "PAUSED" + dot + "YouTube");
}

// The error replaces just the phase word. The source name stays, and the pause button still
// follows the playing phase underneath.
TEST(PlainDisplay, AudioEngineErrorOverridesThePhaseWord)
{
    auto s = snapshot(PlaybackPhase::playing, mix());
    s.audioEngineError = "device lost";
    const PlainDisplay display(s);
    EXPECT_EQ(display.status, "AUDIO ENGINE ERROR" + dot + "YouTube");
    EXPECT_TRUE(display.isProblem);
    EXPECT_TRUE(display.showsPause);
}

// A failed engine download offers a retry even during normal playback, but it is reported in its
// own notice and does not turn the status into a problem.
TEST(PlainDisplay, EngineNoticeAndRetry)
{
    auto s = snapshot(PlaybackPhase::playing, mix());
    s.engine = engine(EngineStatus::State::failed);
    const PlainDisplay display(s);
    EXPECT_TRUE(display.offersRetry);
    EXPECT_EQ(display.engineNotice, "ENGINE DOWNLOAD FAILED - RADIO ONLY");
    EXPECT_FALSE(display.isProblem);
}
