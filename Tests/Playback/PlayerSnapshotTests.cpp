/*
 * Checks the snapshot that gathers the player's whole visible state into one record. Two builders
 * supply the extremes: idle() leaves the optional fields empty, and fullSnapshot() fills nearly
 * all of them. The tests encode these, remove or spoil keys, and decode the result to show which
 * keys are required and which may be absent. The last tests cover the state name and the looser
 * comparison that ignores playback progress.
 */
#include "Playback/PlaybackModels.hpp"

#include <gtest/gtest.h>

#include <set>

#include "PlaybackTestSupport.hpp"
#include "RecordsTestSupport.hpp"

using namespace playback;
using namespace playbacktest;
using nlohmann::json;
using picker::PlaybackPhase;
using recordstest::coding;

namespace {

EngineStatus readyEngine()
{
    EngineStatus status;
    status.state = EngineStatus::State::ready;
    return status;
}

// The flags set by assignment in fullSnapshot() are not constructor arguments, so here they keep
// their defaults.
PlayerSnapshot idle()
{
    return PlayerSnapshot(PlaybackPhase::idle, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                          std::nullopt, std::nullopt, readyEngine(), false, std::nullopt, false, std::nullopt,
                          std::nullopt, std::string(PlayerSnapshot::idleText), 80, 0, 0, 0);
}

// Leaves just audioEngineError empty among the optional fields; the round-trip test sets it
// itself. The values need not agree with one another: the position is 12.5 although the current
// song starts at 100.
PlayerSnapshot fullSnapshot()
{
    PlayerSnapshot s(
        PlaybackPhase::playing, catalog::GenreID::fromRawValue("lo-fi"), "Lo-fi", StreamInfo::from(video()),
        "Now: A - B", 12.5, 3600, true, readyEngine(), false, std::nullopt, false,
        PlaybackErrorInfo{"transient", "timed out", std::nullopt, "resolve", date(1700000000.5)},
        TTFAInfo{812.5, 400.2, catalog::SourceKind::youtube, video().id(), 1, true, false, "next", date(1700000001)},
        "PLAYING", 65.5, -0.25, 4, 1);
    s.audioFormat = AudioFormatInfo{128, 48000, 2};
    // These flags are set to true so that a field dropped in encoding or decoding would show as a
    // difference.
    s.isFavourite = true;
    s.favouritesMode = true;
    s.shuffleGenres = true;
    s.repeatStream = true;
    s.canSeek = true;
    s.tracklist = std::vector<resolver::MixTrack>{{0, "One", std::nullopt}, {100, "Two", "Artist"}};
    s.song = SongNow("Two", "Artist", SongNow::Origin::tracklist, 1, 2, 100.0);
    s.songID = SongIDStatus(SongIDStatus::Phase::found, true, 3, IdentifiedSong("Two", "Artist"));
    s.canIdentify = true;
    SkipBurst burst;
    // One press gives the burst a date and a position, so its nested JSON has something to carry.
    burst.press(true, date(1700000002), 12.5);
    s.skipBurst = burst;
    return s;
}

} // namespace

TEST(PlayerSnapshot, IdleEncodesToTheSixteenRequiredKeys)
{
    const json encoded = idle().encode(coding);
    std::set<std::string> keys;
    for (const auto& [key, value] : encoded.items())
        keys.insert(key);
    // The song id status and the flags are written even in the idle state, so a reader can count
    // on finding these keys. Comparing whole sets catches an additional key as well as a missing
    // one.
    const std::set<std::string> expected = {"phase",          "engine",      "radioOnly",      "offline",
                                            "statusText",     "volume",      "balance",        "streamsStarted",
                                            "failuresInARow", "isFavourite", "favouritesMode", "shuffleGenres",
                                            "repeatStream",   "canSeek",     "songID",         "canIdentify"};
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(encoded["engine"], json::parse(R"({"state":"ready"})"));
    EXPECT_EQ(PlayerSnapshot::decode(encoded, coding), idle());

    // Through the one writer and back.
    const auto bytes = core::Json::write(encoded);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(PlayerSnapshot::decode(json::parse(*bytes), coding), idle());
}

TEST(PlayerSnapshot, EveryFieldRoundTrips)
{
    PlayerSnapshot s = fullSnapshot();
    s.audioEngineError = "device lost";
    const json encoded = s.encode(coding);
    // Sixteen required keys plus the fourteen optional ones, now that the engine error is set too.
    EXPECT_EQ(encoded.size(), 30u);
    EXPECT_EQ(encoded["genre"], "lo-fi");
    EXPECT_EQ(encoded["lastError"]["at"], 1700000000.5);
    EXPECT_EQ(PlayerSnapshot::decode(encoded, coding), s);
    const JsonCoding iso = JsonCoding::stateFile();
    // The coding is passed down to nested records: the press at 1700000002 appears as ISO text two
    // seconds after 22:13:20.
    EXPECT_EQ(s.encode(iso)["skipBurst"]["lastPress"], "2023-11-14T22:13:22Z");
}

TEST(PlayerSnapshot, DecodingNeedsEveryNonOptionalKey)
{
    const json good = idle().encode(coding);
    // The idle snapshot holds exactly the required keys, so it serves as the list of what to
    // remove. Null is no substitute for a required value, though it is accepted for an optional
    // one.
    for (const auto& [key, value] : good.items()) {
        json missing = good;
        missing.erase(key);
        EXPECT_FALSE(PlayerSnapshot::decode(missing, coding)) << key;
        json null = good;
        null[key] = nullptr;
        EXPECT_FALSE(PlayerSnapshot::decode(null, coding)) << key;
    }
}

TEST(PlayerSnapshot, DecodingOptionalsNullsAndStrangers)
{
    json j = idle().encode(coding);
    // For optional fields null means absent, so the decoded snapshot still equals idle().
    j["genre"] = nullptr;
    j["stream"] = nullptr;
    j["tracklist"] = nullptr;
    j["somethingElse"] = {1, 2};
    auto decoded = PlayerSnapshot::decode(j, coding);
    ASSERT_TRUE(decoded);
    EXPECT_FALSE(decoded->genre);
    EXPECT_EQ(*decoded, idle());

    // Genre and tracklist are optional, yet a bad value in them refuses the whole snapshot instead
    // of being dropped. Numbers are not converted either: "80" is not a volume, and 1.5 is not cut
    // down to a count of 1.
    for (const auto& [key, value] :
         std::vector<std::pair<std::string, json>>{{"phase", "stopped"},
                                                   {"genre", "Not A Genre"},
                                                   {"volume", "80"},
                                                   {"streamsStarted", 1.5},
                                                   {"tracklist", json::parse(R"([{"title":"x"}])")},
                                                   {"engine", json::parse(R"({"state":"bogus"})")}}) {
        json bad = idle().encode(coding);
        bad[key] = value;
        EXPECT_FALSE(PlayerSnapshot::decode(bad, coding)) << key;
    }
}

TEST(PlayerSnapshot, StateName)
{
    PlayerSnapshot s = idle();
    s.phase = PlaybackPhase::playing;
    EXPECT_EQ(s.stateName(), "playing");
    // An empty message still counts as an error, because the name depends on whether the field is
    // set and not on its text. The error takes precedence over the phase until it is reset.
    s.audioEngineError = "";
    EXPECT_EQ(s.stateName(), "audioEngineError");
    s.audioEngineError.reset();
    s.phase = PlaybackPhase::offline;
    EXPECT_EQ(s.stateName(), "offline");
}

TEST(PlayerSnapshot, EqualityAndSameExceptProgress)
{
    const PlayerSnapshot base = fullSnapshot();
    struct Change {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*apply)(PlayerSnapshot&);
        bool sameExceptProgress;
    };
    // Position, duration and audio format count as progress; the other changes listed do not. The
    // position moves by just 0.0000001 and still breaks full equality, so no tolerance is applied.
    // A new song index is not progress, even though playing on is what moves it.
    const Change changes[] = {
        {"position", [](PlayerSnapshot& s) { s.position = 12.5000001; }, true},
        {"duration", [](PlayerSnapshot& s) { s.duration.reset(); }, true},
        {"audioFormat", [](PlayerSnapshot& s) { s.audioFormat->kbps = 96; }, true},
        {"icyTitle", [](PlayerSnapshot& s) { s.icyTitle = "other"; }, false},
        {"song", [](PlayerSnapshot& s) { s.song->index = 0; }, false},
        {"statusText", [](PlayerSnapshot& s) { s.statusText = "PAUSED"; }, false},
        {"skipBurst", [](PlayerSnapshot& s) { s.skipBurst->press(true, date(1700000009), 1); }, false},
        {"stream link", [](PlayerSnapshot& s) { s.stream->link.reset(); }, false},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.name);
        // Starts from the base again, so that a difference comes from this one change.
        PlayerSnapshot other = base;
        change.apply(other);
        EXPECT_NE(other, base);
        EXPECT_EQ(other.sameExceptProgress(base), change.sameExceptProgress);
    }
    EXPECT_TRUE(base.sameExceptProgress(base));
}
