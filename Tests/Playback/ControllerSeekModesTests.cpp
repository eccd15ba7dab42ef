// The controller's seeking, skipping and volume; song jumps, the equalizer and the play modes;
// favourites, bans and history. The playing attempt is set up directly through ControllerAccess.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "ControllerAccess.hpp"
#include "ControllerTestSupport.hpp"

namespace {

using namespace playback;
using namespace playbacktest;
using picker::PlaybackPhase;
using Access = playback::ControllerAccess;

// Sets only the session and the last known position. The player has no part in it, so what the
// tests read back is the controller's own idea of the position. An empty duration stands for a
// player that has not reported one.
void playing(PlaybackController& controller, const std::string& stream, PlaybackPhase phase = PlaybackPhase::playing,
             std::optional<double> duration = 3600, std::optional<double> position = 100)
{
    auto& session = Access::session(controller);
    session.phase = phase;
    session.genre = gid("jazz");
    session.current = *controller.catalog().stream(sid(stream));
    auto& last = Access::lastPosition(controller);
    last.duration = duration;
    last.timePos = position;
}

// ---- seeking and volume ----

TEST(ControllerSeek, ClampedToTheMix)
{
    // The upper end is one second before the end of the mix, so 10000 in a mix of 3600 s gives
    // 3599. In the mix of 0.5 s that bound would be -0.5, and the lower limit of 0 wins.
    struct Case {
        double duration;
        double to;
        double expected;
    };
    for (const Case& c : {Case{3600, 10000, 3599}, Case{3600, -5, 0}, Case{3600, 1800.4, 1800.4}, Case{0.5, 20, 0}}) {
        ControllerHarness h;
        auto controller = h.make();
        playing(*controller, "yt:jazzmix0001", PlaybackPhase::playing, c.duration);
        controller->seekToSeconds(c.to);
        // The position moves at once, without waiting for the player to report it.
        EXPECT_DOUBLE_EQ(controller->currentPosition().value_or(-1), c.expected) << c.to;
        const auto lines = h.metrics("seek");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0]["streamId"], "yt:jazzmix0001");
        // The line carries whole seconds and the clamped target: 1800.4 is written as 1800, and
        // 10000 as 3599.
        EXPECT_EQ(lines[0]["to"].get<double>(), std::round(c.expected));
    }
}

TEST(ControllerSeek, Fractions)
{
    ControllerHarness h;
    auto controller = h.make();
    playing(*controller, "yt:jazzmix0001");
    // Half of 3600 s is 1800.
    controller->seekToFraction(0.5);
    EXPECT_EQ(controller->currentPosition(), 1800);
    controller->seekToFraction(2);
    EXPECT_EQ(controller->currentPosition(), 3599);
    // NaN compares false with both bounds and would slip through a plain clamp, so this makes sure
    // that it never reaches the position.
    controller->seekToFraction(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(controller->currentPosition(), 3599);
}

// Four grounds for refusal: a station, two phases in which seeking is not possible, and a player
// that reports the stream as not seekable. The first three leave seekable empty, so they are
// refused for the stream or the phase alone.
TEST(ControllerSeek, NeverWhereItCannot)
{
    struct Case {
        std::string stream;
        PlaybackPhase phase;
        std::optional<bool> seekable;
    };
    for (const Case& c : {Case{"radio:nightowl", PlaybackPhase::playing, std::nullopt},
                          Case{"yt:jazzmix0001", PlaybackPhase::tuning, std::nullopt},
                          Case{"yt:jazzmix0001", PlaybackPhase::buffering, std::nullopt},
                          Case{"yt:jazzmix0001", PlaybackPhase::playing, false}}) {
        ControllerHarness h;
        auto controller = h.make();
        playing(*controller, c.stream, c.phase);
        Access::lastPosition(*controller).seekable = c.seekable;
        EXPECT_FALSE(controller->canSeek());
        // seekToSeconds() ignores the request silently, while skip() tells its caller by returning
        // false. Neither moves the position or writes a line.
        controller->seekToSeconds(10);
        EXPECT_FALSE(controller->skip(true));
        EXPECT_EQ(controller->currentPosition(), 100);
        EXPECT_TRUE(h.metrics("seek").empty());
    }
}

// With no duration from the player, the catalogue's takes its place: 5000 still ends at 3599. The
// paused phase shows that seeking does not need a playing stream.
TEST(ControllerSeek, CatalogueDurationBoundsTheSeek)
{
    ControllerHarness h;
    auto controller = h.make();
    playing(*controller, "yt:jazzmix0001", PlaybackPhase::paused, std::nullopt);
    controller->seekToSeconds(5000);
    EXPECT_EQ(controller->currentPosition(), 3599);
}

// Each skip adds 30 s to the target of the one before. If it started from what the player last
// reported, quick presses would all land on 130.
TEST(ControllerSeek, QuickSkipsAddUp)
{
    ControllerHarness h;
    auto controller = h.make();
    playing(*controller, "yt:jazzmix0001");
    std::vector<double> targets;
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(controller->skip(true));
        targets.push_back(controller->currentPosition().value_or(-1));
    }
    EXPECT_EQ(targets, (std::vector<double>{130, 160, 190}));
}

// Volume is kept within 0 to 100, and the stored value is also the one the player receives. NaN
// becomes 0, so a bad value never turns the sound up.
TEST(ControllerVolume, Limits)
{
    struct Case {
        double in;
        double out;
    };
    ControllerHarness h;
    auto controller = h.make();
    for (const Case& c :
         {Case{150, 100}, Case{-3, 0}, Case{std::numeric_limits<double>::quiet_NaN(), 0}, Case{42.5, 42.5}}) {
        controller->setVolume(c.in);
        EXPECT_EQ(Access::volume(*controller), c.out);
        EXPECT_EQ(h.player->calls().back().name, "setVolume");
        EXPECT_EQ(h.player->calls().back().value, c.out);
    }
    // Balance runs from -1 to 1. Minus infinity is not clamped to -1 but becomes 0: a value that
    // is not finite counts as no balance at all.
    for (const Case& c : {Case{2, 1}, Case{-std::numeric_limits<double>::infinity(), 0}, Case{-0.5, -0.5}}) {
        controller->setBalance(c.in);
        EXPECT_EQ(Access::balance(*controller), c.out);
    }
}

// Both streams of the genre are banned. They still count in the total, so it reads 0 of 2 with a
// reason given.
TEST(ControllerQueries, GenreAvailability)
{
    ControllerHarness h;
    auto controller = h.make();
    controller->ban(sid("yt:lofimix0001"));
    controller->ban(sid("radio:nightowl"));
    const auto availability = QCoro::waitFor(controller->genreAvailability());
    ASSERT_EQ(availability.size(), 2u);
    const GenreAvailability& lofi = availability.at(gid("lofi"));
    EXPECT_EQ(lofi.eligible, 0);
    EXPECT_EQ(lofi.total, 2);
    EXPECT_TRUE(lofi.reason);
    // The queries for a single genre have to agree with the map that covers all of them.
    EXPECT_EQ(QCoro::waitFor(controller->eligibleCount(gid("lofi"))), 0);
    EXPECT_EQ(QCoro::waitFor(controller->unavailableReason(gid("lofi"))), lofi.reason);
}

// ---- song jumps, equalizer, modes ----

TEST(ControllerModes, MetricsOnlyOnChange)
{
    // A setter writes a line only when the value changes: two calls with true give one shuffle
    // line, and true, false, false give two repeat lines.
    ControllerHarness h;
    auto controller = h.make();
    controller->setShuffleGenres(true);
    controller->setShuffleGenres(true);
    controller->setRepeatStream(true);
    controller->setRepeatStream(false);
    controller->setRepeatStream(false);
    const auto shuffle = h.metrics("shuffle");
    ASSERT_EQ(shuffle.size(), 1u);
    EXPECT_EQ(shuffle[0]["on"], true);
    const auto repeat = h.metrics("repeat");
    ASSERT_EQ(repeat.size(), 2u);
    EXPECT_EQ(repeat[1]["on"], false);
}

// A mix is replayed only if it ended at 5 s or later, so one that breaks off right at the start
// cannot repeat forever. A station is not replayed, whatever its position.
TEST(ControllerModes, RepeatReplaysALongEnoughMix)
{
    struct Case {
        std::string stream;
        double endedAt;
        bool repeats;
    };
    for (const Case& c :
         {Case{"yt:jazzmix0001", 5, true}, Case{"yt:jazzmix0001", 4.9, false}, Case{"radio:nightowl", 100, false}}) {
        ControllerHarness h;
        auto controller = h.make();
        controller->setRepeatStream(true);
        playing(*controller, c.stream, PlaybackPhase::playing, 3600, c.endedAt);
        // Built by hand and passed in directly; the controller holds no attempt of its own here.
        const PlaybackController::Attempt attempt(7, *controller->currentStream(), PlaybackController::Trigger{}, 0,
                                                  false);
        std::int64_t serialBefore = Access::userSerial(*controller);
        Access::endOfFile(*controller, attempt);
        // A replay shows as exactly one step of the user serial; without a replay the serial stays
        // as it was.
        EXPECT_EQ(Access::userSerial(*controller) - serialBefore, c.repeats ? 1 : 0) << c.stream << c.endedAt;
        EXPECT_FALSE(Access::pendingTrigger(*controller));
        // Lets the posted work run while the harness of this case still exists.
        drain();
    }
}

TEST(ControllerModes, EqualizerNormalisedAndAppliedOnce)
{
    ControllerHarness h;
    auto controller = h.make();
    // The preamp of 40 is over the limit and is cut to 12.
    const audio::EQSettings loud(true, 40.0f, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    controller->setEqualizer(loud);
    EXPECT_EQ(controller->equalizer().preamp, 12.0f);
    // A copy, since the next call changes the controller's settings. NaN in the preamp becomes 0,
    // so the two must differ.
    const audio::EQSettings before = controller->equalizer();
    controller->setEqualizer(audio::EQSettings(true, std::numeric_limits<float>::quiet_NaN(), {}));
    EXPECT_EQ(controller->equalizer().preamp, 0.0f);
    EXPECT_NE(controller->equalizer(), before);
}

// The status is stored in either case, but a song is remembered only if there is a current stream
// to tie it to. Its heardAt is the last known position, 100.
TEST(ControllerModes, SongIDRemembersTheCurrentStream)
{
    ControllerHarness h;
    auto controller = h.make();
    SongIDStatus found;
    found.phase = SongIDStatus::Phase::found;
    found.serial = 3;
    found.song = IdentifiedSong{};
    controller->setSongID(found);
    EXPECT_FALSE(Access::identified(*controller)); // nothing plays
    EXPECT_EQ(controller->songID(), found);
    playing(*controller, "yt:jazzmix0001");
    controller->setSongID(found);
    ASSERT_TRUE(Access::identified(*controller));
    EXPECT_EQ(Access::identified(*controller)->heardAt, 100);
    Access::forgetIdentifiedSong(*controller);
    EXPECT_FALSE(Access::identified(*controller));
    EXPECT_EQ(controller->songID().phase, SongIDStatus::Phase::idle);
    // Forgetting resets the phase but keeps the serial at 3 instead of starting again from 0.
    EXPECT_EQ(controller->songID().serial, 3);
}

// ---- favourites, bans, history ----

TEST(ControllerFavourites, ToggleTwiceWritesTwoLines)
{
    // The result is the new state: true when added, false when removed. With no argument and
    // nothing playing there is no stream to toggle, so the result is empty and no line is written.
    ControllerHarness h;
    auto controller = h.make();
    EXPECT_EQ(controller->toggleFavourite(), std::nullopt);
    EXPECT_EQ(controller->toggleFavourite(sid("yt:jazzmix0001")), true);
    EXPECT_EQ(controller->toggleFavourite(sid("yt:jazzmix0001")), false);
    const auto lines = h.metrics("favourite");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["on"], true);
    EXPECT_EQ(lines[1]["on"], false);
    EXPECT_TRUE(controller->library().favourites.empty());
}

// Favourites mode needs at least one favourite: with none, showFavourites() does nothing and
// writes no line, and removing the last one ends the mode.
TEST(ControllerFavourites, RemovingTheLastEndsFavouritesMode)
{
    ControllerHarness h;
    auto controller = h.make();
    controller->showFavourites();
    EXPECT_FALSE(controller->favouritesMode());
    EXPECT_TRUE(h.metrics("favourites.show").empty());
    controller->toggleFavourite(sid("yt:jazzmix0001"));
    controller->showFavourites();
    EXPECT_TRUE(controller->favouritesMode());
    EXPECT_EQ(h.metrics("favourites.show")[0]["count"], 1);
    controller->toggleFavourite(sid("yt:jazzmix0001"));
    EXPECT_FALSE(controller->favouritesMode());
}

TEST(ControllerFavourites, RecentlyPlayedOncePerStream)
{
    ControllerHarness h;
    auto controller = h.make();
    // History is appended oldest first and read newest first. Of the entries 1, 2, 1 the last
    // comes out first, and the older entry for the same stream is dropped.
    auto& history = Access::library(*controller).history;
    for (const char* id : {"yt:jazzmix0001", "yt:jazzmix0002", "yt:jazzmix0001"})
        history.push_back({sid(id), gid("jazz"), h.clock->now()});
    std::vector<std::string> ids;
    for (const auto& stream : controller->recentlyPlayed(10))
        ids.push_back(stream.id().rawValue());
    EXPECT_EQ(ids, (std::vector<std::string>{"yt:jazzmix0001", "yt:jazzmix0002"}));
    EXPECT_EQ(controller->recentlyPlayed(1).size(), 1u);
}

// Banning a stream again makes it the most recent ban, so the order 1, 2, 1 reads back as 1, 2.
// Without an argument unban() lifts the most recent one.
TEST(ControllerFavourites, BansAndUnbans)
{
    ControllerHarness h;
    auto controller = h.make();
    controller->ban(sid("yt:jazzmix0001"));
    controller->ban(sid("yt:jazzmix0002"));
    controller->ban(sid("yt:jazzmix0001"));
    std::vector<std::string> ids;
    for (const auto& stream : controller->recentlyBanned(10))
        ids.push_back(stream.id().rawValue());
    EXPECT_EQ(ids, (std::vector<std::string>{"yt:jazzmix0001", "yt:jazzmix0002"}));
    EXPECT_EQ(controller->unban(), sid("yt:jazzmix0001"));
    EXPECT_EQ(controller->unban(sid("yt:lofimix0001")), std::nullopt);
    // Trying to unban a stream that was not banned writes no line, whereas the repeated ban does
    // write one.
    EXPECT_EQ(h.metrics("unban").size(), 1u);
    EXPECT_EQ(h.metrics("ban").size(), 3u);

    // Nothing current: nothing to ban.
    EXPECT_EQ(controller->banCurrent(), std::nullopt);
    // In the failed phase the current stream can still be banned, and the phase stays failed.
    Access::session(*controller).phase = PlaybackPhase::failed;
    Access::session(*controller).current = *controller->catalog().stream(sid("yt:lofimix0001"));
    EXPECT_EQ(controller->banCurrent(), sid("yt:lofimix0001"));
    EXPECT_EQ(Access::session(*controller).phase, PlaybackPhase::failed);
}

TEST(ControllerFavourites, NextFavouriteAvoidsTheOneJustPlayed)
{
    ControllerHarness h;
    h.configuration.randomSeed = 7;
    h.feed = makeFeed({genre("jazz", "Jazz", 1)}, {radio("nightowl", {"jazz"}), radio("daybreak", {"jazz"})});
    auto controller = h.make();
    controller->toggleFavourite(sid("radio:nightowl"));
    controller->toggleFavourite(sid("radio:daybreak"));
    const picker::PickContext context = Access::context(*controller, h.resolver->currentStatus, false);
    // The top of the back stack is the stream just played, which the choice has to avoid.
    Access::backStack(*controller).push_back(sid("radio:nightowl"));
    // The choice is random, so one round could be right by luck. If both were equally likely,
    // twenty in a row would be about one chance in a million.
    for (int i = 0; i < 20; ++i) {
        const auto next = Access::nextFavourite(*controller, context);
        ASSERT_TRUE(next);
        EXPECT_EQ(next->id(), sid("radio:daybreak"));
    }
    // A single eligible favourite plays again and again.
    controller->toggleFavourite(sid("radio:daybreak"));
    // Avoiding the last stream is a preference, not a rule: with no other favourite left, it is
    // chosen again.
    EXPECT_EQ(Access::nextFavourite(*controller, context)->id(), sid("radio:nightowl"));
    // None eligible: nothing.
    controller->ban(sid("radio:nightowl"));
    // Built anew, because the earlier context was taken before the ban.
    const picker::PickContext banned = Access::context(*controller, h.resolver->currentStatus, false);
    EXPECT_EQ(Access::nextFavourite(*controller, banned), std::nullopt);
}

} // namespace
