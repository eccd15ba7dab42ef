/*
 * Issues user commands and launch resumes against a prepared session and checks the stream,
 * attempt, trigger and start position they leave. setSession puts the controller into a phase on a
 * given stream; where a running attempt matters, setPlaying follows, as it needs that stream. Some
 * work is queued by a command and runs only in drain(), so the checks before and after it tell
 * immediate effects from later ones. The userSerial counter shows whether a command was accepted
 * as a user's action.
 */
#include <gtest/gtest.h>

#include "ControllerAccess.hpp"
#include "ControllerTestSupport.hpp"

namespace {

using namespace playback;
using namespace playbacktest;
using picker::PlaybackPhase;
using Access = playback::ControllerAccess;

// A current attempt of the session's stream that reached first audio `played` seconds ago.
void setPlaying(ControllerHarness& h, PlaybackController& controller, double played = 60)
{
    // The session must already have a current stream, since it is dereferenced below; call
    // setSession first.
    auto& attempt = Access::attempt(controller);
    // Raising the controller's generation first gives the attempt the newest number, so the two
    // agree as they would after a real start.
    attempt.emplace(++Access::generation(controller), *controller.currentStream(),
                    PlaybackController::Trigger::now("selectGenre"), 0, false);
    attempt->stage = PlaybackController::Stage::playing;
    attempt->playingSince = core::addSeconds(h.clock->now(), -played);
}

std::string triggerName(PlaybackController& controller)
{
    // The fallback text lets a test compare names without first checking that an attempt exists.
    const auto& attempt = Access::attempt(controller);
    return attempt ? attempt->trigger.name : std::string("(none)");
}

} // namespace

TEST(ControllerCommands, ALiveStreamPausedOver30sReloadsAtTheLiveEdge)
{
    ControllerHarness h;
    h.configuration.radioRedirectCheck = false;
    auto controller = h.make();
    setSession(*controller, PlaybackPhase::paused, "radio:nightowl");
    setPlaying(h, *controller);
    // One second beyond the 30 s limit, so the pause is too long for a live stream to carry on
    // from where it stopped.
    Access::pausedAt(*controller) = core::addSeconds(h.clock->now(), -31);
    // Must exist before play(), which writes the line it is to catch.
    LogCapture log;
    controller->play();
    const auto reloads = h.metrics("liveReload");
    ASSERT_EQ(reloads.size(), 1u);
    EXPECT_EQ(reloads[0]["streamId"], "radio:nightowl");
    EXPECT_EQ(reloads[0]["source"], "radio");
    EXPECT_EQ(reloads[0]["pausedSec"], 31);
    EXPECT_TRUE(log.contains("live stream paused 31 s: reloading at the live edge"));
    EXPECT_EQ(controller->debugCounters().liveReloads, 1);
    // The pause time is used up, so a later play() cannot measure the same pause again.
    EXPECT_FALSE(Access::pausedAt(*controller));
    EXPECT_EQ(Access::userSerial(*controller), 1);
    // No trigger is left over for some later, unrelated attempt to pick up.
    EXPECT_FALSE(Access::pendingTrigger(*controller));
}

TEST(ControllerCommands, ShortPausesAndMixesSimplyResume)
{
    struct Case {
        const char* stream;
        double paused;
    };
    // The station stays one second under the 30 s limit. The mix is paused for an hour, yet it is
    // a recording and can continue from its position.
    for (const Case c : {Case{"radio:nightowl", 29}, Case{"yt:jazzmix0001", 3600}}) {
        ControllerHarness h;
        auto controller = h.make();
        setSession(*controller, PlaybackPhase::paused, c.stream);
        setPlaying(h, *controller);
        const auto generation = Access::attempt(*controller)->generation;
        Access::pausedAt(*controller) = core::addSeconds(h.clock->now(), -c.paused);
        controller->play();
        EXPECT_TRUE(h.metrics("liveReload").empty()) << c.stream;
        EXPECT_EQ(controller->phase(), PlaybackPhase::playing) << c.stream;
        ASSERT_TRUE(Access::attempt(*controller)) << c.stream;
        // An unchanged generation proves that the old attempt was resumed, not replaced by a new
        // one.
        EXPECT_EQ(Access::attempt(*controller)->generation, generation) << c.stream;
        EXPECT_EQ(controller->debugCounters().liveReloads, 0);
    }
}

TEST(ControllerCommands, PreviousWalksTheBackStackThenHistory)
{
    ControllerHarness h;
    holdResolves(h);
    auto controller = h.make();
    setSession(*controller, PlaybackPhase::playing, "yt:lofimix0001", "lofi");
    // The newest entry is at the end, and it is the stream now playing. previous() must skip it,
    // or it would return to the same stream.
    Access::backStack(*controller) = {sid("yt:jazzmix0001"), sid("yt:jazzmix0002"), sid("yt:lofimix0001")};
    controller->previous();
    ASSERT_TRUE(controller->currentStream());
    EXPECT_EQ(controller->currentStream()->id(), sid("yt:jazzmix0002"));
    EXPECT_EQ(triggerName(*controller), "previous");
    // B starts: its first audio puts it on the stack.
    Access::backStack(*controller).push_back(sid("yt:jazzmix0002"));
    controller->previous();
    EXPECT_EQ(controller->currentStream()->id(), sid("yt:jazzmix0001"));
    // Going back takes off the entry of the stream being left and also the one returned to, so two
    // steps use up all three original entries.
    EXPECT_TRUE(Access::backStack(*controller).empty());

    // An empty back stack: the newest history entry of another stream.
    auto& history = Access::library(*controller).history;
    history = {{sid("yt:jazzmix0002"), gid("jazz"), h.clock->now()},
               {sid("radio:nightowl"), gid("jazz"), h.clock->now()},
               {sid("yt:jazzmix0001"), gid("jazz"), h.clock->now()}};
    // The newest history entry is also at the end. It is the current stream and is passed over,
    // which leaves the station before it.
    EXPECT_EQ(Access::previousStream(*controller)->id(), sid("radio:nightowl"));
    // Looking for the previous stream only reads the history and removes nothing.
    EXPECT_EQ(history.size(), 3u);
}

TEST(ControllerCommands, PreviousWithoutAnEarlierStreamDoesNothing)
{
    ControllerHarness h;
    auto controller = h.make();
    controller->previous();
    // A command that finds nothing to do is not counted as a user action.
    EXPECT_EQ(Access::userSerial(*controller), 0);
    EXPECT_EQ(controller->phase(), PlaybackPhase::idle);
}

TEST(ControllerCommands, NextInShuffleModeAsksForASurprise)
{
    ControllerHarness h;
    h.configuration.radioRedirectCheck = false;
    holdResolves(h);
    auto controller = h.make();
    Access::engineStatus(*controller).state = EngineStatus::State::ready;
    setSession(*controller, PlaybackPhase::playing, "yt:jazzmix0001");
    setPlaying(h, *controller);
    // Kept to show that next() itself leaves the running attempt alone.
    const auto generation = Access::attempt(*controller)->generation;
    Access::shuffleGenres(*controller) = true;
    controller->next();
    // The surprise runs after the command: nothing moved yet.
    EXPECT_EQ(Access::attempt(*controller)->generation, generation);
    EXPECT_EQ(controller->phase(), PlaybackPhase::playing);
    EXPECT_EQ(Access::userSerial(*controller), 1);
    // Runs the queued surprise.
    drain();
    // The surprise started a genre: one more user command.
    EXPECT_EQ(Access::userSerial(*controller), 2);

    // Offline, "next" moves on within the genre.
    ControllerHarness h2;
    auto offline = h2.make();
    // A new harness, so that the count of user commands starts again from 0.
    setSession(*offline, PlaybackPhase::offline, "yt:jazzmix0001");
    Access::shuffleGenres(*offline) = true;
    offline->next();
    EXPECT_EQ(Access::userSerial(*offline), 1);
    // Had a surprise been queued, it would run here, which gives the check below its meaning.
    drain();
    // This rules out a genre start only; it also holds when there is no attempt at all.
    EXPECT_NE(triggerName(*offline), "selectGenre");
}

TEST(ControllerCommands, FavouritesModeWithoutAGenreStartsFavourites)
{
    ControllerHarness h;
    holdResolves(h);
    auto controller = h.make();
    Access::favouritesMode(*controller) = true;
    // The first favourite is gone and has no saved copy: the next one's first genre counts.
    Access::library(*controller).favourites = {sid("yt:gonegonegon"), sid("yt:lofimix0001")};
    controller->next();
    EXPECT_EQ(Access::session(*controller).genre, gid("lofi"));
    EXPECT_TRUE(controller->favouritesMode());
    const auto starts = h.metrics("favourites.start");
    ASSERT_EQ(starts.size(), 1u);
    // The count covers the whole saved list, including the favourite that can no longer be played.
    EXPECT_EQ(starts[0]["count"], 2);
}

TEST(ControllerCommands, StartPositionsAndOpenedLinks)
{
    ControllerHarness h;
    h.configuration.radioRedirectCheck = false;
    holdResolves(h);
    auto controller = h.make();
    controller->play(sid("yt:jazzmix0001"), 0.0);
    // A start at 0 is the normal beginning, so no position is stored.
    EXPECT_FALSE(Access::pendingStart(*controller));
    controller->play(sid("yt:jazzmix0002"), 12.0);
    ASSERT_TRUE(Access::pendingStart(*controller));
    EXPECT_EQ(Access::pendingStart(*controller)->seconds, 12.0);
    controller->play(sid("radio:nightowl"), 12.0);
    // A live stream has no position to start from. The 12 s stored for the mix before it must be
    // gone as well, or it would be applied to the station.
    EXPECT_FALSE(Access::pendingStart(*controller));

    // A link to a listed stream plays the catalogue's stream.
    auto listed = mix("jazzmix0001", {"other"});
    controller->play(listed, std::nullopt);
    // The link's copy says "other" and the catalogue says "jazz", so the genre shows which of the
    // two objects is playing.
    EXPECT_EQ(controller->currentStream()->genres(), std::vector<catalog::GenreID>{gid("jazz")});
    EXPECT_TRUE(h.metrics("openURL").empty());
    auto opened = mix("openedlink1", {});
    controller->play(opened, 30.0);
    EXPECT_EQ(controller->currentStream()->id(), opened.id());
    // A stream that the catalogue does not list is played as given and remembered, so that its id
    // can still be found.
    EXPECT_TRUE(Access::openedLinks(*controller).contains(opened.id()));
    ASSERT_EQ(h.metrics("openURL").size(), 1u);
    EXPECT_EQ(h.metrics("openURL")[0]["streamId"], "yt:openedlink1");
    EXPECT_EQ(triggerName(*controller), "openURL");
}

TEST(ControllerCommands, AudioFaultRefusesAllButPauseAndStop)
{
    ControllerHarness h;
    auto controller = h.make();
    // Set directly, this stands for an output that has failed; the commands below must then leave
    // the session untouched.
    Access::audioFault(*controller) = "no output";
    controller->next();
    controller->play();
    controller->retry();
    controller->play(sid("yt:jazzmix0001"));
    // None of the four commands got as far as being counted.
    EXPECT_EQ(Access::userSerial(*controller), 0);
    EXPECT_EQ(controller->phase(), PlaybackPhase::idle);
    controller->resume(ResumePlan::genre(gid("jazz")), 1.5);
    // A resume during the fault keeps its plan but starts nothing.
    EXPECT_EQ(controller->resumePlan(), ResumePlan::genre(gid("jazz")));
    EXPECT_EQ(controller->phase(), PlaybackPhase::idle);
}

TEST(ControllerCommands, TogglePauseWhileBufferingPlays)
{
    ControllerHarness h;
    auto controller = h.make();
    setSession(*controller, PlaybackPhase::buffering, "yt:jazzmix0001");
    controller->togglePause();
    // Buffering is not yet playing, so the toggle is taken as a wish to play, and that counts as a
    // user command.
    EXPECT_EQ(Access::userSerial(*controller), 1);
    EXPECT_NE(controller->phase(), PlaybackPhase::paused);

    setSession(*controller, PlaybackPhase::playing, "yt:jazzmix0001");
    controller->togglePause();
    EXPECT_EQ(controller->phase(), PlaybackPhase::paused);
    // Pausing, unlike playing, does not raise the count.
    EXPECT_EQ(Access::userSerial(*controller), 1);
}

TEST(ControllerResume, AStreamPlanDropsThePickAndPlaysTheStream)
{
    ControllerHarness h;
    holdResolves(h);
    auto controller = h.make();
    // Remembered to show that the resume raises the token, which makes a pick begun under the old
    // value out of date.
    const auto tokenBefore = Access::pickToken(*controller);
    controller->resume(ResumePlan::stream(gid("jazz"), sid("yt:jazzmix0002"), 0.0),
                       PlaybackController::launchFadeSeconds);
    EXPECT_TRUE(Access::didAutoResume(*controller));
    EXPECT_GT(Access::pickToken(*controller), tokenBefore);
    ASSERT_TRUE(controller->currentStream());
    EXPECT_EQ(controller->currentStream()->id(), sid("yt:jazzmix0002"));
    // A launch resume keeps even a position of 0.
    ASSERT_TRUE(Access::pendingStart(*controller));
    EXPECT_EQ(Access::pendingStart(*controller)->seconds, 0.0);
    // Lets queued work finish. An outdated pick that still took effect would replace the stream,
    // which the next check would catch.
    drain();
    EXPECT_EQ(controller->currentStream()->id(), sid("yt:jazzmix0002"));
    EXPECT_EQ(triggerName(*controller), "resume");
    const auto resumes = h.metrics("resume");
    ASSERT_EQ(resumes.size(), 1u);
    // The whole line is compared, so an extra field also fails the test. Only the time stamp is
    // copied from the actual line, as it is not what is being tested.
    EXPECT_EQ(resumes[0], (nlohmann::json{{"event", "resume"},
                                          {"ts", resumes[0]["ts"]},
                                          {"plan", "stream"},
                                          {"genre", "jazz"},
                                          {"streamId", "yt:jazzmix0002"},
                                          {"startAt", 0}}));
}

TEST(ControllerResume, PlansThatNoLongerFit)
{
    ControllerHarness h;
    holdResolves(h);
    auto controller = h.make();
    controller->resume(ResumePlan::none("auto-resume is off"), 1.5);
    EXPECT_EQ(controller->phase(), PlaybackPhase::idle);
    // A plan of "none" does not use up the automatic resume.
    EXPECT_FALSE(Access::didAutoResume(*controller));

    controller->resume(ResumePlan::genre(gid("gone")), 1.5);
    // A genre that the catalogue does not know starts nothing, and it does not stop the next plan
    // from being taken.
    EXPECT_EQ(controller->phase(), PlaybackPhase::idle);

    // A stream that left the catalogue falls back to its genre.
    controller->resume(ResumePlan::stream(gid("lofi"), sid("yt:leftleftlef"), 10.0), 1.5);
    // The stored plan is rewritten to the one actually carried out, without the lost stream and
    // its position.
    EXPECT_EQ(controller->resumePlan(), ResumePlan::genre(gid("lofi")));
    EXPECT_EQ(Access::session(*controller).genre, gid("lofi"));
    // One line after three calls: the two plans that started nothing wrote none.
    ASSERT_EQ(h.metrics("resume").size(), 1u);
    EXPECT_EQ(h.metrics("resume")[0]["plan"], "genre");
}
