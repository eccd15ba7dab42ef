// Song jumps within a mix, what follows the end of a stream, and the coalesced save of the
// session and library files.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ControllerAccess.hpp"
#include "ControllerTestSupport.hpp"

namespace {

using namespace playback;
using namespace playbacktest;
using picker::PlaybackPhase;
using Access = playback::ControllerAccess;

// The session plays `stream` at `position`; its attempt was resolved with `tracks`.
void playingWithTracks(PlaybackController& controller, const std::string& stream, double position,
                       std::optional<std::vector<resolver::MixTrack>> tracks)
{
    auto& session = Access::session(controller);
    session.phase = PlaybackPhase::playing;
    session.genre = gid("jazz");
    session.current = *controller.catalog().stream(sid(stream));
    auto& attempt = Access::attempt(controller);
    attempt.emplace(++Access::generation(controller), *session.current, PlaybackController::Trigger::now("next"), 0,
                    false);
    attempt->stage = PlaybackController::Stage::playing;
    attempt->resolution = FakeResolver::resolution(*session.current);
    attempt->resolution->stream.tracks = std::move(tracks);
    auto& last = Access::lastPosition(controller);
    last.timePos = position;
    last.duration = 3600;
}

std::vector<resolver::MixTrack> threeSongs()
{
    return {{0, "One", std::nullopt}, {600, "Two", std::string("Artist")}, {1200, "Three", std::nullopt}};
}

std::vector<double> seekTargets(ControllerHarness& h)
{
    std::vector<double> targets;
    for (const auto& line : h.metrics("seek"))
        targets.push_back(line["to"].get<double>());
    return targets;
}

SongIDStatus foundSong(std::int64_t serial)
{
    SongIDStatus status;
    status.phase = SongIDStatus::Phase::found;
    status.serial = serial;
    status.song = IdentifiedSong{};
    return status;
}

} // namespace

TEST(ControllerSongs, PlaySongSeeksToItsStartAndForgetsTheFoundSong)
{
    ControllerHarness h;
    auto controller = h.make();
    playingWithTracks(*controller, "yt:jazzmix0001", 700, threeSongs());
    ASSERT_TRUE(controller->currentTracklist());
    EXPECT_EQ(controller->currentTracklist()->size(), 3u);

    controller->playSong(-1);
    controller->playSong(3);
    EXPECT_TRUE(seekTargets(h).empty());

    controller->setSongID(foundSong(4));
    ASSERT_TRUE(Access::identified(*controller));
    controller->playSong(2);
    EXPECT_EQ(seekTargets(h), std::vector<double>{1200});
    EXPECT_FALSE(Access::identified(*controller));
    EXPECT_EQ(controller->songID().phase, SongIDStatus::Phase::idle);
    EXPECT_EQ(controller->songID().serial, 4);
    EXPECT_FALSE(controller->songID().song);
}

TEST(ControllerSongs, SkipSongRestartsOrMovesOn)
{
    struct Case {
        double position;
        bool forward;
        std::optional<double> target; // absent: no seek
    };
    const std::vector<Case> cases = {
        {700, true, 1200},          // the next song
        {700, false, 600},          // well into a song: its own start
        {602, false, 0},            // in its first seconds: the song before
        {1300, true, std::nullopt}, // the last song has no next
    };
    for (const auto& c : cases) {
        ControllerHarness h;
        auto controller = h.make();
        playingWithTracks(*controller, "yt:jazzmix0001", c.position, threeSongs());
        EXPECT_EQ(controller->skipSong(c.forward), c.target.has_value()) << c.position;
        if (c.target)
            EXPECT_EQ(seekTargets(h), std::vector<double>{*c.target}) << c.position;
        else
            EXPECT_TRUE(seekTargets(h).empty()) << c.position;
    }
}

TEST(ControllerSongs, SkipSongLeavesOtherRecognitionStatesAlone)
{
    ControllerHarness h;
    auto controller = h.make();
    playingWithTracks(*controller, "yt:jazzmix0001", 700, threeSongs());
    SongIDStatus listening;
    listening.phase = SongIDStatus::Phase::listening;
    listening.serial = 9;
    controller->setSongID(listening);
    EXPECT_TRUE(controller->skipSong(true));
    EXPECT_EQ(controller->songID(), listening);
}

TEST(ControllerSongs, NoTracklistWithoutAMatchingResolvedMix)
{
    ControllerHarness h;
    auto controller = h.make();
    // No tracks in the resolution.
    playingWithTracks(*controller, "yt:jazzmix0001", 700, std::nullopt);
    EXPECT_FALSE(controller->currentTracklist());
    EXPECT_FALSE(controller->skipSong(true));
    // The attempt belongs to another stream than the session's.
    playingWithTracks(*controller, "yt:jazzmix0001", 700, threeSongs());
    Access::session(*controller).current = *controller->catalog().stream(sid("yt:jazzmix0002"));
    EXPECT_FALSE(controller->currentTracklist());
    // A station has no tracklist.
    playingWithTracks(*controller, "radio:nightowl", 700, threeSongs());
    EXPECT_FALSE(controller->currentTracklist());
    EXPECT_FALSE(controller->skipSong(true));
    EXPECT_TRUE(seekTargets(h).empty());
}

TEST(ControllerModes, WhatFollowsTheEndOfAStream)
{
    enum class Next { repeat, surprise, session };
    struct Case {
        const char* name;
        bool repeat;
        bool shuffle;
        bool favourites;
        Next next;
    };
    const std::vector<Case> cases = {
        {"repeat", true, false, false, Next::repeat},
        {"repeat wins over shuffle", true, true, false, Next::repeat},
        {"shuffle", false, true, false, Next::surprise},
        {"shuffle in favourites mode", false, true, true, Next::session},
        {"neither", false, false, false, Next::session},
    };
    for (const auto& c : cases) {
        ControllerHarness h;
        holdResolves(h);
        auto controller = h.make();
        Access::engineStatus(*controller).state = EngineStatus::State::ready;
        h.resolver->currentStatus.youtubeTokens = 10;
        playingWithTracks(*controller, "yt:jazzmix0001", 100, std::nullopt);
        controller->setRepeatStream(c.repeat);
        controller->setShuffleGenres(c.shuffle);
        Access::favouritesMode(*controller) = c.favourites;
        Access::library(*controller).favourites = {sid("yt:jazzmix0002")};
        const auto ended = *Access::attempt(*controller);
        const auto generation = ended.generation;
        const auto serial = Access::userSerial(*controller);
        Access::endOfFile(*controller, ended);
        switch (c.next) {
        case Next::repeat:
            EXPECT_EQ(Access::userSerial(*controller), serial + 1) << c.name;
            ASSERT_TRUE(Access::attempt(*controller)) << c.name;
            EXPECT_NE(Access::attempt(*controller)->generation, generation) << c.name;
            EXPECT_EQ(Access::attempt(*controller)->trigger.name, "repeat") << c.name;
            EXPECT_EQ(controller->currentStream()->id(), sid("yt:jazzmix0001")) << c.name;
            break;
        case Next::surprise:
            // The surprise is one user command and runs after this turn: nothing moved yet.
            EXPECT_EQ(Access::userSerial(*controller), serial + 1) << c.name;
            EXPECT_EQ(controller->phase(), PlaybackPhase::playing) << c.name;
            break;
        case Next::session:
            // The session machine takes the end: no command, the playing phase is left.
            EXPECT_EQ(Access::userSerial(*controller), serial) << c.name;
            EXPECT_NE(controller->phase(), PlaybackPhase::playing) << c.name;
            break;
        }
        EXPECT_FALSE(Access::pendingTrigger(*controller)) << c.name;
        drain();
    }
}

TEST(ControllerPersistence, ChangesWithinTheDebounceSaveOnceAfterTheFirst)
{
    ControllerHarness h;
    auto controller = h.make();
    const auto libraryFile = h.paths.libraryFile();
    controller->toggleFavourite(sid("yt:jazzmix0001"));
    const auto work = Access::persistWork(*controller);
    ASSERT_TRUE(work);
    step(*h.scheduler, 1);
    controller->ban(sid("yt:lofimix0001"));
    step(*h.scheduler, 0.9);
    controller->toggleFavourite(sid("yt:jazzmix0002"));
    // One pending save covers every change.
    EXPECT_EQ(Access::persistWork(*controller), work);
    EXPECT_FALSE(std::filesystem::exists(libraryFile));
    step(*h.scheduler, 0.2);
    ASSERT_TRUE(std::filesystem::exists(libraryFile));
    EXPECT_FALSE(Access::persistWork(*controller));
    std::ifstream in(libraryFile);
    const auto saved = nlohmann::json::parse(in);
    EXPECT_EQ(saved["favourites"], (nlohmann::json{"yt:jazzmix0001", "yt:jazzmix0002"}));
    EXPECT_EQ(saved["banned"], (nlohmann::json{"yt:lofimix0001"}));
}
