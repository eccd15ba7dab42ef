/*
 * Pins down how NowPlayingInfo::from turns a player snapshot into a now-playing record, and how
 * such records are compared, encoded and decoded. The tests build a snapshot with the shared
 * support helpers, set the fields they are about and check what the record derives from them. What
 * the record says follows from the phase, from whether a stream is present and from which titles
 * are filled in. Snapshots and records are plain local values here, so the tests share no state
 * and need no order among themselves.
 */
#include "Playback/NowPlayingInfo.hpp"

#include <gtest/gtest.h>

#include "RecordsTestSupport.hpp"

using namespace playback;
using namespace recordstest;
using nlohmann::json;
using picker::PlaybackPhase;
using State = NowPlayingInfo::State;

// Seven phases fold into four states: tuning, buffering and offline count as interrupted, while
// idle and failed both count as stopped. A phase added to the enum is not picked up by itself; it
// needs a row here.
TEST(NowPlayingInfo, StateForEveryPhase)
{
    const std::vector<std::pair<PlaybackPhase, State>> table = {
        {PlaybackPhase::idle, State::stopped},          {PlaybackPhase::tuning, State::interrupted},
        {PlaybackPhase::buffering, State::interrupted}, {PlaybackPhase::playing, State::playing},
        {PlaybackPhase::paused, State::paused},         {PlaybackPhase::offline, State::interrupted},
        {PlaybackPhase::failed, State::stopped},
    };
    for (const auto& [phase, state] : table)
        EXPECT_EQ(NowPlayingInfo::state(phase), state) << picker::toString(phase);
}

// With no stream to name, the status text serves as the title and the genre as the album title,
// while the artist stays absent.
TEST(NowPlayingInfo, WithoutAStream)
{
    auto buffering = snapshot(PlaybackPhase::buffering);
    buffering.statusText = "TUNING";
    buffering.genreName = "Jazz";
    const auto info = NowPlayingInfo::from(buffering);
    EXPECT_EQ(info.playbackState, State::interrupted);
    EXPECT_EQ(info.title, "TUNING");
    EXPECT_EQ(info.artist, std::nullopt);
    EXPECT_EQ(info.albumTitle, "Jazz");
    EXPECT_EQ(info.rate, 0);
    EXPECT_FALSE(info.isLiveStream);
    EXPECT_TRUE(info.excludeFromSuggestions);
    EXPECT_EQ(info.streamId, std::nullopt);

    // The idle text is a prompt to the user, not something being played, so it must not turn up as
    // a title.
    auto idle = snapshot(PlaybackPhase::idle);
    idle.statusText = std::string(PlayerSnapshot::idleText);
    const auto stopped = NowPlayingInfo::from(idle);
    EXPECT_EQ(stopped.playbackState, State::stopped);
    EXPECT_EQ(stopped.title, std::nullopt);

    // No stream: the rate stays 0 even in the playing state.
    EXPECT_EQ(NowPlayingInfo::from(snapshot(PlaybackPhase::playing)).rate, 0);
}

// An audio engine error outranks the phase: the snapshot still says playing and has a mix, yet the
// record must be stopped with rate 0.
TEST(NowPlayingInfo, AudioEngineErrorStops)
{
    auto s = snapshot(PlaybackPhase::playing, mix(3600));
    s.audioEngineError = "device lost";
    const auto info = NowPlayingInfo::from(s);
    EXPECT_EQ(info.playbackState, State::stopped);
    EXPECT_EQ(info.rate, 0);
}

TEST(NowPlayingInfo, LiveRadioWithIcyTitle)
{
    auto s = snapshot(PlaybackPhase::playing, radio());
    s.icyTitle = "Miles Davis - So What";
    s.genreName = "Jazz";
    // Position and duration are filled in on purpose. A live stream has no meaningful length, so
    // the record must drop both even though the player reports them.
    s.position = 12;
    s.duration = 50;
    const auto info = NowPlayingInfo::from(s);
    EXPECT_EQ(info.playbackState, State::playing);
    EXPECT_EQ(info.title, "Miles Davis - So What");
    EXPECT_EQ(info.artist, "Radio Jazz - Jazz FM");
    EXPECT_EQ(info.albumTitle, "Jazz");
    EXPECT_TRUE(info.isLiveStream);
    EXPECT_EQ(info.duration, std::nullopt);
    EXPECT_EQ(info.elapsed, std::nullopt);
    EXPECT_EQ(info.rate, 1);
    EXPECT_EQ(info.streamId, "radio:jazz-fm");
    EXPECT_EQ(info.sourceTag, "FM");
}

TEST(NowPlayingInfo, SongLines)
{
    auto s = snapshot(PlaybackPhase::playing, radio());
    // An empty ICY title counts as none, which lets the song supply the title. A song without an
    // artist falls back to the creator's name, here "Radio Jazz".
    s.icyTitle = "";
    s.song = SongNow("So What", std::nullopt, SongNow::Origin::identified);
    auto info = NowPlayingInfo::from(s);
    EXPECT_EQ(info.title, "So What");
    EXPECT_EQ(info.artist, "Radio Jazz");
    EXPECT_EQ(info.albumTitle, "Radio Jazz - Jazz FM");

    s.song = SongNow("So What", "Miles Davis", SongNow::Origin::identified);
    EXPECT_EQ(NowPlayingInfo::from(s).artist, "Miles Davis");

    auto m = snapshot(PlaybackPhase::paused, mix());
    m.song = SongNow("Track Two", "Someone", SongNow::Origin::tracklist, 1, 2, 100.0);
    // The genre is set to show that it loses here: once a song gives the title, the album title is
    // the name of the stream, not "Lo-fi".
    m.genreName = "Lo-fi";
    info = NowPlayingInfo::from(m);
    EXPECT_EQ(info.title, "Track Two");
    EXPECT_EQ(info.albumTitle, "Beats to Relax");
    EXPECT_EQ(info.playbackState, State::paused);
    EXPECT_EQ(info.rate, 0);
}

TEST(NowPlayingInfo, MixDurationFallsBackToTheCatalogue)
{
    struct Case {
        std::optional<double> duration;
        std::optional<std::int64_t> durationSec;
        std::optional<double> expected;
    };
    // The length measured by the player wins over the catalogue's: 3725 with 600 gives 3725, no
    // measurement with 600 gives 600, and neither leaves the duration absent.
    const std::vector<Case> cases = {
        {3725, 600, 3725},
        {std::nullopt, 600, 600},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto s = snapshot(PlaybackPhase::playing, mix(c.durationSec));
        s.genreName = "Lo-fi";
        s.duration = c.duration;
        s.position = 75;
        const auto info = NowPlayingInfo::from(s);
        EXPECT_EQ(info.duration, c.expected);
        EXPECT_EQ(info.elapsed, 75);
        EXPECT_EQ(info.title, "Beats to Relax");
        EXPECT_EQ(info.artist, "Lofi Girl");
        EXPECT_EQ(info.albumTitle, "Lo-fi");
    }
}

// The comparison ignores the elapsed time, whether it moves from 10 to 11 or disappears
// altogether, but a change of phase still counts as a difference.
TEST(NowPlayingInfo, SameExceptElapsed)
{
    auto s = snapshot(PlaybackPhase::playing, mix(600));
    s.position = 10;
    const auto a = NowPlayingInfo::from(s);
    s.position = 11;
    const auto b = NowPlayingInfo::from(s);
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.sameExceptElapsed(b));
    s.position.reset();
    EXPECT_TRUE(a.sameExceptElapsed(NowPlayingInfo::from(s)));
    s.phase = PlaybackPhase::paused;
    EXPECT_FALSE(a.sameExceptElapsed(NowPlayingInfo::from(s)));
}

TEST(NowPlayingInfo, JsonRoundTripAndRefusals)
{
    auto s = snapshot(PlaybackPhase::playing, mix(600));
    s.position = 12.5;
    s.genreName = "Lo-fi";
    const auto info = NowPlayingInfo::from(s);
    const json encoded = info.encode();
    EXPECT_EQ(encoded["playbackState"], "playing");
    EXPECT_EQ(NowPlayingInfo::decode(encoded, coding), info);

    // The four members besides the title are the smallest record accepted. A null title reads as
    // absent, and encoding leaves it out instead of writing null back.
    const json minimal = json::parse(R"({"playbackState":"stopped","isLiveStream":false,"rate":0,
        "excludeFromSuggestions":true,"title":null})");
    const auto decoded = NowPlayingInfo::decode(minimal, coding);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->title, std::nullopt);
    EXPECT_EQ(decoded->encode(), json::parse(R"({"playbackState":"stopped","isLiveStream":false,"rate":0,
        "excludeFromSuggestions":true})"));

    // Every entry breaks one rule: an unknown state, a state in the wrong case, one of the four
    // required members missing, or a title that is not a string. Decoding refuses the whole record
    // and does not fill in defaults.
    for (const char* bad : {
             R"({"playbackState":"rewinding","isLiveStream":false,"rate":0,"excludeFromSuggestions":true})",
             R"({"playbackState":"Playing","isLiveStream":false,"rate":0,"excludeFromSuggestions":true})",
             R"({"isLiveStream":false,"rate":0,"excludeFromSuggestions":true})",
             R"({"playbackState":"paused","rate":0,"excludeFromSuggestions":true})",
             R"({"playbackState":"paused","isLiveStream":false,"excludeFromSuggestions":true})",
             R"({"playbackState":"paused","isLiveStream":false,"rate":0})",
             R"({"playbackState":"paused","isLiveStream":false,"rate":0,"excludeFromSuggestions":true,"title":3})",
         })
        EXPECT_FALSE(NowPlayingInfo::decode(json::parse(bad), coding)) << bad;
    EXPECT_EQ(nowPlayingStateFromString("interrupted"), State::interrupted);
    EXPECT_EQ(nowPlayingStateFromString("INTERRUPTED"), std::nullopt);
}
