/*
 * Exercises the playback controller from construction through publishing, snapshot streams, event
 * dispatch and the timers that refresh the position and suspend the output. A harness supplies a
 * fake player, resolver, clock and scheduler, so time passes when a test steps it. Configuration
 * and saved files must be in place before make(), because the constructor reads them. Many tests
 * then set internal state through ControllerAccess and call publish, dispatch, perform or
 * phaseChanged directly, and compare the snapshot, the pending work and the calls the player
 * received.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include "ControllerAccess.hpp"
#include "ControllerTestSupport.hpp"
#include "PlaybackTestSupport.hpp"
#include "Core/FileBytes.hpp"
#include "Playback/NowPlayingInfo.hpp"
#include "Picker/SessionFile.hpp"
#include "Picker/StateFile.hpp"

namespace {

using namespace playback;
using namespace playbacktest;
using picker::PlaybackPhase;
using picker::SessionEvent;
using Access = playback::ControllerAccess;

// A saved session naming jazz, its first mix, one tripped breaker and one learned hop count.
picker::SessionFile savedSession(std::int64_t version)
{
    picker::SourceBreakers breakers;
    (void)breakers.recordFailure(catalog::SourceKind::youtube, sid("yt:jazzmix0001"), picker::FailureClass::botCheck,
                                 core::dateFromSeconds(1'765'000'000));
    auto file = picker::SessionFile::make(
        picker::PickerState{},
        picker::LastSession{gid("jazz"), sid("yt:jazzmix0001"), 754.0, true, core::dateFromSeconds(1'765'000'000)},
        breakers, std::map<catalog::StreamID, std::int64_t>{{sid("radio:nightowl"), 2}});
    // The version is overwritten after the file is made, so the same content can be saved as the
    // accepted version 1 or as a newer one. A test that sees it ignored then knows the version was
    // the reason.
    file.version = version;
    return file;
}

// A failed ASSERT in a helper leaves just the helper; the calling test carries on, though it is
// marked as failed.
void writeSession(const ControllerHarness& h, const picker::SessionFile& file)
{
    ASSERT_TRUE(picker::StateFile::save(file, h.paths.sessionFile()));
}

void writeLibrary(const ControllerHarness& h)
{
    picker::Library library;
    // The favourite must be a stream the test catalogue lists, because the restore test expects a
    // saved copy of it to be filled in.
    library.toggleFavourite(sid("yt:jazzmix0002"));
    library.ban(sid("yt:lofimix0001"));
    ASSERT_TRUE(picker::StateFile::save(library, h.paths.libraryFile()));
}

// Puts the session in `phase` on the first jazz mix, without dispatching.
void setPlaying(PlaybackController& controller, PlaybackPhase phase = PlaybackPhase::playing)
{
    // Writing the fields directly runs no effects, arms no timer and publishes nothing. Tests that
    // need the snapshot to match call publish afterwards. The mix must exist in the test
    // catalogue, since the lookup result is dereferenced unchecked.
    auto& session = Access::session(controller);
    session.phase = phase;
    session.genre = gid("jazz");
    session.current = *controller.catalog().stream(sid("yt:jazzmix0001"));
}

// ---- construction ----

TEST(PlaybackControllerConstruction, StartsIdleAndQuiet)
{
    ControllerHarness h;
    auto controller = h.make();
    const PlayerSnapshot& snapshot = controller->snapshot();
    EXPECT_EQ(snapshot.phase, PlaybackPhase::idle);
    EXPECT_TRUE(snapshot.radioOnly);
    EXPECT_EQ(compact(snapshot.engine.encode(JsonCoding{})), R"({"state":"unknown"})");
    EXPECT_EQ(snapshot.statusText, "*** CLICK HERE TO PICK A GENRE ***");
    EXPECT_EQ(snapshot.volume, 100);
    // Nothing but the volume reached the player; no task, timer, metric or callback.
    EXPECT_EQ(h.player->callNames(), std::vector<std::string>{"setVolume"});
    EXPECT_EQ(h.scheduler->pending(), 0);
    EXPECT_TRUE(h.metrics().empty());
    EXPECT_FALSE(controller->isShutDown());
    EXPECT_EQ(h.resolver->statusCalls, 0);
}

TEST(PlaybackControllerConstruction, VolumeIsClampedBeforeThePlayerSeesIt)
{
    struct Case {
        double configured;
        double want;
    };
    // NaN needs its own case: comparisons with it are false, so a plain clamp would hand it
    // through to the player. A new harness per case keeps the call list down to the single call
    // made during construction.
    for (auto c : {Case{140, 100}, Case{-5, 0}, Case{37.5, 37.5}, Case{std::nan(""), 0}}) {
        ControllerHarness h;
        h.configuration.volume = c.configured;
        auto controller = h.make();
        ASSERT_EQ(h.player->calls().size(), 1u);
        EXPECT_EQ(h.player->calls()[0].name, "setVolume");
        EXPECT_EQ(h.player->calls()[0].value, c.want) << c.configured;
        EXPECT_EQ(controller->snapshot().volume, c.want);
    }
}

TEST(PlaybackControllerConstruction, RestoresTheSessionAndLibrary)
{
    ControllerHarness h;
    writeSession(h, savedSession(1));
    writeLibrary(h);
    auto controller = h.make();
    ASSERT_TRUE(controller->resumedFrom());
    EXPECT_EQ(controller->resumedFrom()->genre, gid("jazz"));
    EXPECT_EQ(controller->resumedFrom()->positionSec, 754.0);
    EXPECT_EQ(Access::radioHops(*controller).at(sid("radio:nightowl")), 2);
    EXPECT_FALSE(controller->breakers().platforms.empty());
    EXPECT_EQ(controller->library().favourites, std::vector<catalog::StreamID>{sid("yt:jazzmix0002")});
    // Favourites the catalogue lists are kept as saved copies.
    EXPECT_TRUE(controller->library().saved.contains(sid("yt:jazzmix0002")));
}

TEST(PlaybackControllerConstruction, WithoutPersistenceNoFileIsRead)
{
    ControllerHarness h;
    writeSession(h, savedSession(1));
    // A broken library would be set aside if it were read.
    {
        // The temporary stream is flushed and closed at the end of this statement, so the complete
        // text is on disk before the controller is built.
        std::ofstream(h.paths.libraryFile()) << "{ not json";
    }
    h.configuration.persistState = false;
    auto controller = h.make();
    EXPECT_FALSE(controller->resumedFrom());
    EXPECT_TRUE(Access::radioHops(*controller).empty());
    EXPECT_TRUE(controller->breakers().platforms.empty());
    EXPECT_EQ(controller->library(), picker::Library());
    std::vector<std::string> names;
    // Listing the directory catches more than reading the library back would: a file set aside
    // under another name would show up as an extra or a missing entry.
    for (const auto& entry : std::filesystem::directory_iterator(h.paths.appSupport))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted before they are compared.
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string>{"Logs", "library.json", "session.json"}));
    EXPECT_EQ(core::FileBytes::read(h.paths.libraryFile()).value(), "{ not json");
}

TEST(PlaybackControllerConstruction, ANewerSessionFileIsIgnoredWhole)
{
    ControllerHarness h;
    writeSession(h, savedSession(2));
    auto controller = h.make();
    EXPECT_FALSE(controller->resumedFrom());
    EXPECT_TRUE(Access::radioHops(*controller).empty());
    EXPECT_TRUE(controller->breakers().platforms.empty());
    // A controller over an empty harness gives the reference state. If the newer file had leaked
    // anything into the picker, the two states would differ.
    ControllerHarness fresh;
    EXPECT_EQ(Access::picker(*controller).state(), Access::picker(*fresh.make()).state());
}

TEST(PlaybackControllerConstruction, MissingSessionMembersGiveEmptyState)
{
    ControllerHarness h;
    auto file = savedSession(1);
    // The breakers and hop counts are optional in the file. Leaving them out must empty just those
    // parts and not reject the session, so the resume point is still expected.
    file.breakers.reset();
    file.radioRedirectHops.reset();
    writeSession(h, file);
    auto controller = h.make();
    EXPECT_TRUE(controller->resumedFrom());
    EXPECT_TRUE(controller->breakers().platforms.empty());
    EXPECT_TRUE(Access::radioHops(*controller).empty());
}

// Both controllers start from the same empty state, so any draws made during construction are the
// same on both sides and the sequences stay aligned.
TEST(PlaybackControllerConstruction, OneSeedOneSequence)
{
    ControllerHarness a;
    ControllerHarness b;
    a.configuration.randomSeed = 7;
    b.configuration.randomSeed = 7;
    auto first = a.make();
    auto second = b.make();
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(Access::rng(*first).next(), Access::rng(*second).next());

    ControllerHarness c;
    c.configuration.randomSeed = 0;
    auto zero = c.make();
    // The picker of an empty state deals no bag at construction, so the first draw is the seed's.
    EXPECT_EQ(Access::rng(*zero).next(), 0xE220A8397B1DCDAFull);
}

TEST(PlaybackControllerConstruction, TheEffectiveEngineNarrowsTheFeed)
{
    ControllerHarness h;
    h.configuration.allowedSources = std::set<catalog::SourceKind>{catalog::SourceKind::radio};
    auto controller = h.make();
    // The allowed set contains one kind, yet five entries are expected, because the narrowed
    // section spells out the kinds that are off as well.
    EXPECT_EQ(controller->engineConfig().sources.size(), 5u);
    EXPECT_TRUE(controller->engineConfig().isSourceEnabled(catalog::SourceKind::radio));
    EXPECT_FALSE(controller->engineConfig().isSourceEnabled(catalog::SourceKind::youtube));
}

// ---- publishing ----

TEST(PlaybackControllerPublish, OnlyAChangePublishes)
{
    ControllerHarness h;
    auto controller = h.make();
    int calls = 0;
    controller->setOnSnapshot([&](const PlayerSnapshot&) { ++calls; });
    Access::publish(*controller);
    EXPECT_EQ(calls, 0); // the constructed snapshot is the current state
    // Changing the field alone notifies nobody. The first publish finds a snapshot that differs
    // from the last one and calls back; the second finds no difference, so the count stays at one.
    Access::volume(*controller) = 50;
    Access::publish(*controller);
    Access::publish(*controller);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(controller->snapshot().volume, 50);
}

// Debug state is written at two speeds. A change in position alone may wait 5 seconds, since it
// happens all the time during playback, while other changes are written after 0.25 seconds.
TEST(PlaybackControllerPublish, ProgressAsksForTheSlowWriteOtherChangesForThePromptOne)
{
    ControllerHarness h;
    auto controller = h.make();
    setPlaying(*controller);
    Access::publish(*controller);
    step(*h.scheduler, 0.25); // the prompt write of that change fires
    // Nothing may be pending at this point, or the checks below could not tell whether the
    // position change armed the write.
    ASSERT_FALSE(Access::debugWork(*controller));

    Access::lastPosition(*controller).timePos = 12;
    Access::publish(*controller);
    ASSERT_TRUE(Access::debugWork(*controller));
    EXPECT_TRUE(Access::debugWorkIsSlow(*controller));
    // At 4.9 seconds the slow write is still waiting, and the next 0.1 completes the 5. The pair
    // of steps pins the delay from both sides.
    step(*h.scheduler, 4.9);
    EXPECT_TRUE(Access::debugWork(*controller));
    step(*h.scheduler, 0.1);
    EXPECT_FALSE(Access::debugWork(*controller));

    Access::volume(*controller) = 20;
    Access::publish(*controller);
    ASSERT_TRUE(Access::debugWork(*controller));
    EXPECT_FALSE(Access::debugWorkIsSlow(*controller));
    step(*h.scheduler, 0.25);
    EXPECT_FALSE(Access::debugWork(*controller));
}

TEST(PlaybackControllerPublish, APromptRequestReplacesAPendingSlowWrite)
{
    ControllerHarness h;
    auto controller = h.make();
    setPlaying(*controller);
    Access::publish(*controller);
    step(*h.scheduler, 0.25);
    // Three position changes a second apart take 3 seconds, less than the 5 of the slow write, so
    // the one armed by the first change is still pending after the loop.
    for (int i = 1; i <= 3; ++i) {
        Access::lastPosition(*controller).timePos = i;
        Access::publish(*controller);
        step(*h.scheduler, 1);
    }
    // The handle is kept because the controller replaces its own when the prompt write is armed;
    // the cancellation can then still be seen on the old one.
    const auto slow = Access::debugWork(*controller);
    ASSERT_TRUE(slow);
    Access::balance(*controller) = 0.5;
    Access::publish(*controller);
    EXPECT_TRUE(slow->isCancelled());
    EXPECT_FALSE(Access::debugWorkIsSlow(*controller));
    step(*h.scheduler, 0.25);
    EXPECT_FALSE(Access::debugWork(*controller));
}

TEST(PlaybackControllerPublish, NoDebugWritesWhenSwitchedOff)
{
    ControllerHarness h;
    h.configuration.writeDebugState = false;
    auto controller = h.make();
    Access::volume(*controller) = 20;
    Access::publish(*controller);
    EXPECT_FALSE(Access::debugWork(*controller));
}

TEST(PlaybackControllerPublish, SnapshotFieldsByPhase)
{
    ControllerHarness h;
    auto controller = h.make();
    // The same player reading is used for the three phases below, so the differences between the
    // snapshots come from the phase alone. It holds a position of 12 seconds in a 3600 second
    // stream and a bit rate of 128000.
    Access::lastPosition(*controller) =
        PlayerPosition{12.0, 3600.0, true, std::nullopt, std::string("icy"), 128000.0, std::nullopt, 48000, 2};
    setPlaying(*controller, PlaybackPhase::buffering);
    auto snapshot = Access::makeSnapshot(*controller);
    EXPECT_EQ(snapshot.position, 12.0);
    EXPECT_EQ(snapshot.icyTitle, "icy");
    // While buffering, the position and ICY title are already shown, but the audio format is held
    // back until the phase is playing.
    EXPECT_FALSE(snapshot.audioFormat);
    EXPECT_FALSE(snapshot.canIdentify);
    EXPECT_EQ(snapshot.genreName, "Jazz");
    ASSERT_TRUE(snapshot.stream);
    EXPECT_EQ(snapshot.stream->id, sid("yt:jazzmix0001"));

    setPlaying(*controller, PlaybackPhase::playing);
    snapshot = Access::makeSnapshot(*controller);
    ASSERT_TRUE(snapshot.audioFormat);
    // The player reports bits per second and the snapshot kilobits: 128000 becomes 128.
    EXPECT_EQ(snapshot.audioFormat->kbps, 128);
    EXPECT_TRUE(snapshot.canSeek);
    EXPECT_EQ(snapshot.statusText, "[JAZZ] CREATOR JAZZMIX0001 - MIX JAZZMIX0001");

    // While tuning, the last reading may still belong to the previous stream, so position,
    // duration and seeking are hidden even though the stored reading is unchanged.
    setPlaying(*controller, PlaybackPhase::tuning);
    snapshot = Access::makeSnapshot(*controller);
    EXPECT_FALSE(snapshot.position);
    EXPECT_FALSE(snapshot.duration);
    EXPECT_FALSE(snapshot.audioFormat);
    EXPECT_FALSE(snapshot.canSeek);
    EXPECT_EQ(snapshot.statusText, "TUNING\u2026");
}

TEST(PlaybackControllerPublish, TheTracklistAndSongOfTheCurrentStreamOnly)
{
    ControllerHarness h;
    auto controller = h.make();
    setPlaying(*controller);
    const auto current = *controller->currentStream();
    auto resolution = FakeResolver::resolution(current);
    // The tracks start at 0 and 100 seconds. The position of 120 set below falls into the second
    // one, so "Kiko" is the expected song.
    resolution.stream.tracks =
        std::vector<resolver::MixTrack>{{0, "Intro", std::string("Aru")}, {100, "Kiko", std::string("Aru")}};
    // The tracklist reaches the snapshot by way of the attempt: its stream must be the current
    // one, and its resolution carries the tracks.
    Access::attempt(*controller).emplace(1, current, PlaybackController::Trigger{"auto", 0, false}, 0, false);
    Access::attempt(*controller)->resolution = resolution;
    Access::lastPosition(*controller).timePos = 120;
    auto snapshot = Access::makeSnapshot(*controller);
    ASSERT_TRUE(snapshot.song);
    EXPECT_EQ(snapshot.song->title, "Kiko");
    EXPECT_EQ(snapshot.statusText, "[JAZZ] CREATOR JAZZMIX0001 - MIX JAZZMIX0001 *** ARU \u2013 KIKO");

    // A song recognised in another stream is never shown.
    Access::identified(*controller) =
        PlaybackController::Identified{sid("yt:jazzmix0002"), IdentifiedSong("Other"), 110.0};
    EXPECT_EQ(Access::makeSnapshot(*controller).song->title, "Kiko");
    // One of this stream wins over the tracklist.
    Access::identified(*controller) = PlaybackController::Identified{current.id(), IdentifiedSong("Found"), 110.0};
    EXPECT_EQ(Access::makeSnapshot(*controller).song->title, "Found");

    // The attempt of another stream has no tracklist for this one.
    Access::identified(*controller).reset();
    Access::attempt(*controller)
        .emplace(2, *controller->catalog().stream(sid("yt:jazzmix0002")), PlaybackController::Trigger{"auto", 0, false},
                 0, false);
    snapshot = Access::makeSnapshot(*controller);
    EXPECT_FALSE(snapshot.tracklist);
    EXPECT_FALSE(snapshot.song);
}

TEST(PlaybackControllerPublish, NowPlayingRecordsAskForOneWrite)
{
    ControllerHarness h;
    auto controller = h.make();
    NowPlayingInfo info;
    info.title = "Rain Mix";
    controller->recordPublishedNowPlaying(info);
    // The first record differs from what was there and asks for a write. Once that has fired, the
    // same record is sent again, so a pending write after it could come from nothing but the
    // repeat.
    ASSERT_TRUE(Access::debugWork(*controller));
    step(*h.scheduler, 0.25);
    controller->recordPublishedNowPlaying(info);
    EXPECT_FALSE(Access::debugWork(*controller));
    EXPECT_EQ(controller->publishedNowPlaying(), info);
}

// Reads up to count snapshots and stops early if the stream ends. The stream is taken by
// reference, so it has to outlive the task; the tests ensure this by waiting for the task while
// the stream is still in scope.
QCoro::Task<std::vector<double>> readVolumes(core::AsyncStream<PlayerSnapshot>& stream, int count)
{
    std::vector<double> volumes;
    for (int i = 0; i < count; ++i) {
        auto next = co_await stream.next();
        if (!next)
            break;
        volumes.push_back(next->volume);
    }
    co_return volumes;
}

TEST(PlaybackControllerSnapshots, TheCurrentSnapshotComesFirst)
{
    ControllerHarness h;
    auto controller = h.make();
    Access::volume(*controller) = 70;
    Access::publish(*controller);
    // The subscription starts after the volume changed to 70, yet 70 is the first value read. A
    // new consumer is given the current state and need not wait for the next change.
    auto stream = controller->snapshots();
    EXPECT_EQ(QCoro::waitFor(readVolumes(stream, 1)), std::vector<double>{70});
    Access::volume(*controller) = 60;
    Access::publish(*controller);
    EXPECT_EQ(QCoro::waitFor(readVolumes(stream, 1)), std::vector<double>{60});
}

TEST(PlaybackControllerSnapshots, KeepsTheNewest32Unread)
{
    ControllerHarness h;
    auto controller = h.make();
    auto stream = controller->snapshots(); // volume 100 waits unread
    // Forty-one snapshots go unread: the initial 100 and then 1 to 40. With room for 32, the nine
    // oldest are dropped, which are 100 and 1 to 8, so reading starts at 9.
    for (int volume = 1; volume <= 40; ++volume) {
        Access::volume(*controller) = volume;
        Access::publish(*controller);
    }
    std::vector<double> want;
    for (int volume = 9; volume <= 40; ++volume)
        want.push_back(volume);
    EXPECT_EQ(QCoro::waitFor(readVolumes(stream, 32)), want);
}

// The two consumers leave in different ways, the first by cancelling and the second by going out
// of scope. The counts are read after drain(), so a removal that is carried out a little later
// than the cancellation is included.
TEST(PlaybackControllerSnapshots, AStoppedConsumerLeavesTheMap)
{
    ControllerHarness h;
    auto controller = h.make();
    {
        auto first = controller->snapshots();
        auto second = controller->snapshots();
        EXPECT_EQ(Access::subscribers(*controller).size(), 2u);
        first.cancel();
        drain();
        EXPECT_EQ(Access::subscribers(*controller).size(), 1u);
    }
    drain();
    EXPECT_TRUE(Access::subscribers(*controller).empty());
}

// ---- dispatch ----

TEST(PlaybackControllerDispatch, PhaseChangesComeBeforeEffectsAndNestedEventsAfterThem)
{
    // Traces the order within one dispatch. The pause is reduced, the phase change arms the
    // suspension, and the now-playing effect calls back before the persist effect has run, hence
    // persist=no. The play sent from inside the callback just joins the queue, so the phase still
    // reads paused. The persist effect follows, and then the play is reduced, its phase change
    // arms the tick and the callback sees both. Running nested events at once would mix the
    // effects of two events.
    ControllerHarness h;
    auto controller = h.make();
    setPlaying(*controller);
    Access::publish(*controller);
    std::vector<std::string> trace;
    controller->setOnNowPlaying([&](PlaybackPhase phase, const std::optional<catalog::StreamRef>&) {
        if (phase == PlaybackPhase::paused) {
            // The change into paused was handled before this effect: the suspension is armed.
            trace.push_back(std::string("paused suspend=") + (Access::suspendWork(*controller) ? "yes" : "no")
                            + " persist=" + (Access::persistWork(*controller) ? "yes" : "no"));
            Access::dispatch(*controller, SessionEvent::play{});
            // Only queued: the running dispatch reduces it.
            trace.push_back(std::string("queued phase=") + std::string(picker::toString(controller->phase())));
        } else if (phase == PlaybackPhase::playing) {
            // The remaining persist effect of the pause ran before the play was reduced.
            trace.push_back(std::string("playing tick=") + (Access::tickWork(*controller) ? "yes" : "no")
                            + " persist=" + (Access::persistWork(*controller) ? "yes" : "no"));
        }
    });
    Access::dispatch(*controller, SessionEvent::pause{});
    EXPECT_EQ(trace, (std::vector<std::string>{"paused suspend=yes persist=no", "queued phase=paused",
                                               "playing tick=yes persist=yes"}));
    EXPECT_EQ(controller->phase(), PlaybackPhase::playing);
    // The draining flag must be cleared and the queue empty at the end, otherwise later events
    // would be queued with nobody to reduce them.
    EXPECT_FALSE(Access::draining(*controller));
    EXPECT_TRUE(Access::queue(*controller).empty());
    // pause(false) resumed the player without a fade.
    ASSERT_FALSE(h.player->calls().empty());
    EXPECT_EQ(h.player->calls().back().name, "resume");
    EXPECT_EQ(h.player->calls().back().value, 0);
}

TEST(PlaybackControllerDispatch, OnePublishPerDrainedBatch)
{
    ControllerHarness h;
    auto controller = h.make();
    setPlaying(*controller);
    Access::publish(*controller);
    std::vector<PlaybackPhase> published;
    controller->setOnSnapshot([&](const PlayerSnapshot& snapshot) { published.push_back(snapshot.phase); });
    // The callback sends a second event while the stop is still being handled, which puts both
    // into one batch.
    controller->setOnNowPlaying([&](PlaybackPhase phase, const std::optional<catalog::StreamRef>&) {
        if (phase == PlaybackPhase::idle)
            Access::dispatch(*controller, SessionEvent::selectGenre{gid("lofi")});
    });
    Access::dispatch(*controller, SessionEvent::stop{});
    // stop, then the nested genre choice; one snapshot at the end.
    EXPECT_EQ(published, std::vector<PlaybackPhase>{PlaybackPhase::tuning});
    EXPECT_EQ(controller->snapshot().genre, gid("lofi"));
    // The nested genre choice has made no player call of its own by now, so the stop is still the
    // last one.
    EXPECT_EQ(h.player->callNames().back(), "stop");
}

TEST(PlaybackControllerDispatch, EffectsOfTheTable)
{
    ControllerHarness h;
    auto controller = h.make();
    // perform runs a single effect without the reducer, so the phase it would normally follow is
    // set by hand.
    setPlaying(*controller, PlaybackPhase::tuning);
    // A flashed skip is remembered for the status text.
    Access::perform(*controller, picker::SessionEffect::flash{picker::FlashMessage::skipping});
    EXPECT_EQ(Access::skippedAt(*controller), h.clock->now());
    EXPECT_EQ(Access::makeSnapshot(*controller).statusText, "SKIPPING - UNAVAILABLE");
    // The skip text lasts for the flash duration of 2 seconds, and at exactly 2 it has already
    // given way to the tuning text.
    h.clock->advance(2);
    EXPECT_EQ(Access::makeSnapshot(*controller).statusText, "TUNING\u2026");
    // Cleared first, so that the check after the tuning flash cannot be satisfied or spoiled by
    // the earlier skip.
    Access::skippedAt(*controller).reset();
    Access::perform(*controller, picker::SessionEffect::flash{picker::FlashMessage::tuning});
    EXPECT_FALSE(Access::skippedAt(*controller));

    // Three persist effects within the debounce give one save.
    Access::perform(*controller, picker::SessionEffect::persist{});
    const auto first = Access::persistWork(*controller);
    ASSERT_TRUE(first);
    step(*h.scheduler, 1);
    Access::perform(*controller, picker::SessionEffect::persist{});
    Access::perform(*controller, picker::SessionEffect::persist{});
    // Later requests keep the pending save and do not restart it. It therefore runs 2 seconds
    // after the first request, here 1 + 1, and frequent changes cannot postpone it without end.
    EXPECT_EQ(Access::persistWork(*controller), first);
    step(*h.scheduler, 1);
    EXPECT_FALSE(Access::persistWork(*controller));

    // The stop effect stops the player and drops a pause.
    Access::pausedAt(*controller) = h.clock->now();
    // A pause time is planted so that the stop has something to clear.
    Access::perform(*controller, picker::SessionEffect::stop{});
    EXPECT_FALSE(Access::pausedAt(*controller));
    EXPECT_EQ(h.player->callNames().back(), "stop");
}

TEST(PlaybackControllerDispatch, WithoutPersistenceNoSaveIsScheduled)
{
    ControllerHarness h;
    h.configuration.persistState = false;
    auto controller = h.make();
    // Even an explicit persist effect must arm nothing when persistence is off, since the save
    // itself would touch the session file.
    Access::perform(*controller, picker::SessionEffect::persist{});
    EXPECT_FALSE(Access::persistWork(*controller));
}

TEST(PlaybackControllerDispatch, EventsAfterShutdownAreDropped)
{
    ControllerHarness h;
    auto controller = h.make();
    int calls = 0;
    controller->setOnSnapshot([&](const PlayerSnapshot&) { ++calls; });
    // The flag is set directly, without running a shutdown, so the test sees the effect of the
    // flag alone: the event is neither reduced nor left in the queue, and no snapshot goes out.
    Access::isShutDown(*controller) = true;
    Access::dispatch(*controller, SessionEvent::selectGenre{gid("jazz")});
    EXPECT_EQ(controller->phase(), PlaybackPhase::idle);
    EXPECT_TRUE(Access::queue(*controller).empty());
    EXPECT_EQ(calls, 0);
}

// ---- the position tick and output suspension ----

TEST(PlaybackControllerTick, RefreshesThePositionWhilePlaying)
{
    ControllerHarness h;
    auto controller = h.make();
    setPlaying(*controller, PlaybackPhase::buffering);
    // The phase change is reported by hand to arm the tick, as a dispatch would. The session phase
    // has to follow before the first step, because the tick looks at it when it runs and would
    // stop otherwise.
    Access::phaseChanged(*controller, PlaybackPhase::buffering, PlaybackPhase::playing);
    Access::session(*controller).phase = PlaybackPhase::playing;
    h.player->currentPosition.timePos = 12;
    step(*h.scheduler, 1);
    EXPECT_EQ(controller->snapshot().position, 12.0);
    h.player->currentPosition.timePos = 13;
    step(*h.scheduler, 1);
    EXPECT_EQ(controller->snapshot().position, 13.0);
    // Another phase ends the tick at its next run.
    Access::session(*controller).phase = PlaybackPhase::paused;
    // The handle stays in place after the tick has run. Finding the same one after another second,
    // with the position still at 13 and not 14, shows that the tick neither read the player nor
    // armed a successor.
    const auto last = Access::tickWork(*controller);
    h.player->currentPosition.timePos = 14;
    step(*h.scheduler, 1);
    EXPECT_EQ(Access::tickWork(*controller), last); // not armed again
    EXPECT_EQ(Access::lastPosition(*controller).timePos, 13.0);
}

// While libmpv waits for data the snapshot shows the waiting phase, so that the windows show the
// tuning text and the system's Now Playing is not "playing"; the session itself stays playing, and
// the next reading with sound shows it playing again.
TEST(PlaybackControllerTick, AStreamWaitingForDataShowsAsBuffering)
{
    ControllerHarness h;
    auto controller = h.make();
    setPlaying(*controller, PlaybackPhase::buffering);
    Access::phaseChanged(*controller, PlaybackPhase::buffering, PlaybackPhase::playing);
    Access::session(*controller).phase = PlaybackPhase::playing;
    h.player->currentPosition.timePos = 12;
    // A reading with sound comes first as the baseline, so the change to buffering below is caused
    // by the waiting flag and not by the setup.
    h.player->currentPosition.pausedForCache = false;
    step(*h.scheduler, 1);
    EXPECT_EQ(controller->snapshot().phase, PlaybackPhase::playing);
    EXPECT_EQ(NowPlayingInfo::from(controller->snapshot()).playbackState, NowPlayingInfo::State::playing);

    h.player->currentPosition.pausedForCache = true;
    step(*h.scheduler, 1);
    const PlayerSnapshot waiting = controller->snapshot();
    EXPECT_EQ(waiting.phase, PlaybackPhase::buffering);
    // The two phases differ on purpose: the snapshot shows what the listener hears, while the
    // session keeps its own phase and so needs no event to come back from the wait.
    EXPECT_EQ(controller->phase(), PlaybackPhase::playing);
    EXPECT_EQ(waiting.statusText, "TUNING\u2026");
    EXPECT_EQ(waiting.position, 12.0);
    EXPECT_FALSE(waiting.audioFormat);
    const NowPlayingInfo info = NowPlayingInfo::from(waiting);
    EXPECT_EQ(info.playbackState, NowPlayingInfo::State::interrupted);
    EXPECT_EQ(info.rate, 0);
    // The tick depends on the session phase, not on the shown one. If it ended here, nothing would
    // read the player again and the snapshot would stay at buffering after the sound returned.
    EXPECT_TRUE(Access::tickWork(*controller)) << "the tick goes on while the session plays";

    h.player->currentPosition.pausedForCache = false;
    step(*h.scheduler, 1);
    EXPECT_EQ(controller->snapshot().phase, PlaybackPhase::playing);
}

TEST(PlaybackControllerTick, QuietPhasesSuspendTheOutputAfter30Seconds)
{
    ControllerHarness h;
    auto controller = h.make();
    setPlaying(*controller, PlaybackPhase::paused);
    Access::phaseChanged(*controller, PlaybackPhase::playing, PlaybackPhase::paused);
    // The delay is the 30 seconds of the default timings. At 29.9 the output must still be open,
    // and the last 0.1 closes it.
    step(*h.scheduler, 29.9);
    EXPECT_FALSE(h.player->isOutputSuspended());
    step(*h.scheduler, 0.1);
    EXPECT_TRUE(h.player->isOutputSuspended());
}

// A session starts idle without any phase change; preparation arms the same suspension.
TEST(PlaybackControllerTick, AControllerThatStartsIdleSuspendsTheOutputAfter30Seconds)
{
    // Counts the calls and does not rely on the suspended flag, which would look the same after
    // one suspension or several.
    const auto suspensions = [](const FakePlayerEngine& player) {
        const auto names = player.callNames();
        return std::count(names.begin(), names.end(), "suspendOutput");
    };
    {
        ControllerHarness h;
        auto controller = h.make();
        // The constructor arms no timer, so without preparation an idle controller would have no
        // suspension waiting. The test blocks until preparation is done and then measures the 30
        // seconds.
        QCoro::waitFor(controller->prepare());
        ASSERT_EQ(controller->phase(), PlaybackPhase::idle);
        step(*h.scheduler, 29.9);
        EXPECT_FALSE(h.player->isOutputSuspended());
        step(*h.scheduler, 0.1);
        EXPECT_TRUE(h.player->isOutputSuspended());
        EXPECT_EQ(suspensions(*h.player), 1);
        step(*h.scheduler, 60);
        EXPECT_EQ(suspensions(*h.player), 1); // armed once, not repeated
    }
    {
        ControllerHarness h;
        auto controller = h.make();
        QCoro::waitFor(controller->prepare());
        step(*h.scheduler, 10);
        setPlaying(*controller, PlaybackPhase::buffering);
        // Playback begins 10 seconds into the wait. The change away from idle must cancel the
        // suspension; the 60 seconds that follow run well past the 30 second mark, where a
        // forgotten timer would cut off the output of a stream that is starting.
        Access::phaseChanged(*controller, PlaybackPhase::idle, PlaybackPhase::buffering);
        step(*h.scheduler, 60);
        EXPECT_FALSE(h.player->isOutputSuspended());
        EXPECT_EQ(suspensions(*h.player), 0);
    }
}

} // namespace
