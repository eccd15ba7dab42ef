/*
 * Drives SongID with a fake host, fake recognisers and a sleeper whose time moves only when a test
 * advances it. Sound comes from a test signal rendered into the host's bridge. SongID hands its
 * status to the host, which stores it and passes the changed snapshot straight back. The tests
 * then read the outcome from the snapshot's status, the found songs and the metrics file. Sound
 * and time have to advance together, as run() does in 0.1-second steps; render() alone adds sound
 * while the time stands still.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <vector>

#include <QCoreApplication>
#include <nlohmann/json.hpp>

#include "AudioRender/qb_render.hpp"
#include "Catalog/StreamRef.hpp"
#include "Core/MetricsLog.hpp"
#include "Core/Sleeper.hpp"
#include "Shell/SongID/FakeRecognizer.hpp"
#include "Shell/SongID/FoundSongs.hpp"
#include "Shell/SongID/SongID.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestSupport.hpp"

using nlohmann::json;
using picker::PlaybackPhase;
using playback::PlayerSnapshot;
using playback::SongIDStatus;
using shell::SongID;
using shell::SongRecognition;
using Phase = SongIDStatus::Phase;

namespace {

playback::StreamInfo stream(const std::string& ref, catalog::SourceKind source = catalog::SourceKind::youtube)
{
    // The ref can have at most 11 characters, because the unsigned subtraction would wrap for a
    // longer one. "first" is padded with six x's to "firstxxxxxx", which is why the start event is
    // expected to name "yt:firstxxxxxx".
    const std::string videoID = ref + std::string(11 - ref.size(), 'x'); // video ids have 11 characters
    auto info = playback::StreamInfo::from(catalog::StreamRef::make({*catalog::StreamID::fromRawValue("yt:" + videoID),
                                                                     catalog::SourceKind::youtube,
                                                                     videoID,
                                                                     catalog::StreamKind::mix,
                                                                     "Title",
                                                                     "Creator",
                                                                     {},
                                                                     std::nullopt,
                                                                     1.0,
                                                                     std::nullopt})
                                               .value());
    // A radio stream is built as a valid YouTube one first; only its id, source and kind are then
    // replaced, so the title and the rest stay as given above.
    if (source == catalog::SourceKind::radio) {
        info.id = *catalog::StreamID::fromRawValue("radio:" + ref);
        info.source = source;
        info.kind = catalog::StreamKind::station;
    }
    return info;
}

PlayerSnapshot playing(std::optional<playback::StreamInfo> info)
{
    PlayerSnapshot snapshot(PlaybackPhase::playing, std::nullopt, std::nullopt, std::move(info), std::nullopt,
                            std::nullopt, std::nullopt, std::nullopt, playback::EngineStatus{}, false, std::nullopt,
                            false, std::nullopt, std::nullopt, "", 80, 0, 0, 0);
    // Without this flag a request is turned down before it publishes anything, so tests that want
    // a refusal clear it themselves.
    snapshot.canIdentify = true;
    return snapshot;
}

// Stands in for the playback controller: publishing hands the snapshot straight back, as the
// composition root does.
class FakeHost final : public shell::SongIDHost {
public:
    explicit FakeHost(const std::filesystem::path& metricsFile, std::shared_ptr<core::FakeTimeSource> clock)
        : current(playing(stream("first")))
        , log(std::make_unique<core::MetricsLog>(metricsFile, clock))
    {
    }

    const PlayerSnapshot& snapshot() const override { return current; }
    // The null return lets a test play a host that has no audio to listen to.
    audio::RenderBridge* renderBridge() const override { return hasBridge ? &bridge : nullptr; }
    core::MetricsLog* metrics() const override { return log.get(); }
    void setSongID(const SongIDStatus& status) override
    {
        // Equal statuses are dropped, so `published` holds changes only and tests can index it:
        // [0] is listening, [1] what came next.
        if (status == current.songID)
            return;
        // The snapshot is updated before it is published, so SongID sees its own new status. That
        // call arrives nested, while SongID is still inside setSongID().
        current.songID = status;
        published.push_back(status);
        publishSnapshot();
    }
    void publishSnapshot()
    {
        // Null until make() has built SongID, so earlier statuses and snapshots go no further than
        // the host.
        if (songID)
            songID->snapshotChanged(current);
    }

    PlayerSnapshot current;
    std::unique_ptr<core::MetricsLog> log;
    // Mutable because the const renderBridge() hands out a non-const pointer to it.
    mutable audio::RenderBridge bridge;
    bool hasBridge = true;
    std::vector<SongIDStatus> published;
    // Not owned: the fixture holds the object, and whoever destroys it early must clear this
    // before the next snapshot.
    SongID* songID = nullptr;
};

// A recogniser that answers after a long wait on the test's sleeper.
class SlowRecognizer final : public shell::SongRecognizer {
public:
    SlowRecognizer(std::shared_ptr<core::Sleeper> sleeper, double delay)
        : sleeper_(std::move(sleeper))
        , delay_(delay)
    {
    }
    // Ignores the samples and the rate, so the answer depends on time alone.
    QCoro::Task<SongRecognition> recognize(std::vector<float>, double) override
    {
        // The copy lives in the coroutine's frame and keeps the sleeper alive across the wait.
        // Nothing of this object is read after the wait, so a late resumption does not depend on
        // the recogniser still existing.
        auto sleeper = sleeper_;
        (void)co_await sleeper->sleep(delay_);
        co_return SongRecognition::match({"Late"});
    }

private:
    std::shared_ptr<core::Sleeper> sleeper_;
    double delay_;
};

class SongIDTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.bridge.setTestSignal(audio::TestSignal::sine(440, 0.5f));
        render(1.5); // played before the request: the sampler starts one second back
    }
    void TearDown() override
    {
        // SongID goes first, and the event loop then runs whatever its end left queued while the
        // host, the sleeper and the files still exist.
        songID.reset();
        drain();
    }

    void make(std::shared_ptr<shell::SongRecognizer> recognizer, bool automatic = false)
    {
        // The lambdas hold their own shared pointers, so the clocks stay valid for as long as
        // SongID keeps them. The sleeper is also the source of elapsed time, so waits and measured
        // times agree.
        SongID::Clocks clocks{[c = clock] { return c->now(); }, [s = sleeper] { return s->elapsed(); }, sleeper};
        songID = std::make_unique<SongID>(host, std::move(recognizer), found, automatic, clocks);
        // Must be set before publishing, since publishSnapshot() does nothing without it.
        host.songID = songID.get();
        // The composition root hands over every snapshot, so the stream is known before any request.
        host.publishSnapshot();
        drain();
    }
    void makeFake(const char* mode, bool automatic = false)
    {
        // The mode is passed as if it came from the environment. The result of from() is
        // dereferenced unchecked, so the mode must be one it accepts.
        make(std::make_shared<shell::FakeRecognizer>(*shell::FakeRecognizer::from({{"VARDLE_SONGID", mode}}, sleeper)),
             automatic);
    }

    void render(double seconds)
    {
        std::vector<float> left(2400), right(2400);
        // Each block has 2400 frames and 20 blocks make a second, that is 48000 frames. Adding 0.5
        // rounds to whole blocks: 0.1 s gives 2 blocks and 1.5 s gives 30.
        for (int n = static_cast<int>(seconds * 20 + 0.5); n > 0; --n) {
            bool silence = false;
            audio::qb_render_process(host.bridge.render(), left.data(), right.data(), 2400, &silence);
        }
    }
    static void drain()
    {
        // Handling one event may queue another, so a single pass could stop halfway through a
        // chain of resumed coroutines.
        for (int i = 0; i < 8; ++i)
            QCoreApplication::processEvents();
    }
    // Plays and moves time in 0.1-second steps; `everySecond` runs at each whole second.
    void run(double seconds, const std::function<void()>& everySecond = {})
    {
        for (int tick = static_cast<int>(seconds * 10 + 0.5); tick > 0; --tick) {
            // The step's sound is rendered before its time passes, so a poll due within the step
            // already finds it in the buffer.
            render(0.1);
            // Deadlines within the step are hit exactly, so sums of 0.1 never drift past one.
            const double end = sleeper->elapsed() + 0.1;
            // The next deadline is asked for again after each drain, because a resumed coroutine
            // may start another wait that also ends within this step. The 1e-9 admits a deadline
            // that rounding has put just past the end.
            while (auto next = sleeper->nextDeadline()) {
                if (*next > end + 1e-9)
                    break;
                sleeper->advance(std::max(0.0, *next - sleeper->elapsed()));
                drain();
            }
            // Covers what is left of the step after its last deadline, or the whole step when
            // there was none.
            if (end > sleeper->elapsed())
                sleeper->advance(end - sleeper->elapsed());
            drain();
            // The count carries over between calls and grows only in runs with a callback. Within
            // a single run(75, ...) it makes 75 calls, the first after ten steps.
            if (everySecond && ++ticks_ % 10 == 0)
                everySecond();
        }
    }
    // Time of the first published status in `phase` after `from`, by the sleeper's clock.
    std::vector<json> events(const std::string& name) const
    {
        // Reads the whole file afresh at each call and keeps the order of writing, so back() is
        // the latest event. A file that does not exist yet gives an empty list.
        std::vector<json> found;
        std::ifstream in(dir / "metrics.jsonl");
        for (std::string line; std::getline(in, line);) {
            auto value = json::parse(line);
            if (value["event"] == name)
                found.push_back(value);
        }
        return found;
    }
    SongIDStatus status() const { return host.current.songID; }

    testsupport::TempDir dir;
    std::shared_ptr<core::FakeTimeSource> clock = std::make_shared<core::FakeTimeSource>(core::dateFromSeconds(1e9));
    std::shared_ptr<core::ManualSleeper> sleeper = std::make_shared<core::ManualSleeper>(clock);
    FakeHost host{dir / "metrics.jsonl", clock};
    shell::FoundSongs found{dir / "found-songs.json"};
    // Declared after the host and the found songs because it works on both, and members are
    // destroyed in reverse order.
    std::unique_ptr<SongID> songID;
    int ticks_ = 0;
};

} // namespace

TEST_F(SongIDTest, FakeMatchOnATone)
{
    makeFake("fake");
    songID->identify(false);
    render(0.1); // checkpoints then fall on poll boundaries: 1.1 s + 0.2 s a poll
    EXPECT_EQ(status(), SongIDStatus(Phase::listening, false, 1));
    EXPECT_TRUE(songID->isIdentifying());
    songID->identify(false); // ignored while one runs
    EXPECT_EQ(songID->serial(), 1);

    // The try begins at 3.4 s and the fake answers at 4.0 s, so the match is in by 4.2 s.
    run(4.2);
    ASSERT_EQ(status().phase, Phase::found);
    EXPECT_EQ(status().serial, 1);
    EXPECT_EQ(status().song, shell::FakeRecognizer::songs()[0]);
    EXPECT_FALSE(songID->isIdentifying());
    ASSERT_EQ(found.songs().size(), 1u);
    EXPECT_FALSE(found.songs()[0].listed);
    EXPECT_EQ(found.songs()[0].streamTitle, "Title");

    auto start = events("songID.start");
    ASSERT_EQ(start.size(), 1u);
    EXPECT_EQ(start[0]["automatic"], false);
    EXPECT_EQ(start[0]["streamId"], "yt:firstxxxxxx");
    auto tries = events("songID.try");
    ASSERT_EQ(tries.size(), 1u);
    // One second from before the request, 0.1 s rendered after it and 3.4 s played: 1.1 s plus 17
    // polls of 0.2 s.
    EXPECT_EQ(tries[0]["seconds"], 4.5);
    EXPECT_EQ(tries[0]["answer"], "match");
    // A sine's RMS is its peak divided by the square root of two, here about 0.354.
    EXPECT_NEAR(tries[0]["rms"].get<double>(), 0.5 / std::sqrt(2.0), 0.01);
    auto result = events("songID.result");
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0]["result"], "match");
    EXPECT_EQ(result[0]["automatic"], false);

    // The two runs end at 11.8 s and 12.2 s, on either side of the moment when the match from 4.0
    // s stops showing.
    run(7.6);
    EXPECT_EQ(status().phase, Phase::found);
    run(0.4);
    EXPECT_EQ(status(), SongIDStatus(Phase::idle, false, 1));
}

TEST_F(SongIDTest, SilenceGivesNoMatchAndHoldsOffTheAutomaticSchedule)
{
    // The 1.5 s of silence push the tone from SetUp() further back than the one second the sampler
    // reaches, so no try hears it.
    host.bridge.setTestSignal(audio::TestSignal::sine(440, 0.0f));
    render(1.5);
    makeFake("fake", true); // the first snapshot only sets the 20 s wait
    songID->identify(false);
    run(13);
    auto tries = events("songID.try");
    ASSERT_EQ(tries.size(), 3u);
    for (const auto& t : tries)
        EXPECT_EQ(t["answer"], "silent");
    EXPECT_GE(tries[2]["seconds"].get<double>(), 12.5);
    EXPECT_EQ(status().phase, Phase::noMatch);
    ASSERT_EQ(events("songID.result").size(), 1u);
    EXPECT_EQ(events("songID.result")[0]["result"], "noMatch");
    ASSERT_TRUE(songID->nextAutoAt());

    // Snapshots keep coming every second; the next automatic attempt waits its 60 s.
    std::optional<double> autoStart;
    // nextAutoAt() is wall time, so it is compared with the clock. The last try ended shortly
    // before the 13 s were over, which leaves a little under 60 s.
    const auto noMatchAt = std::chrono::duration<double>(*songID->nextAutoAt() - clock->now()).count();
    EXPECT_GT(noMatchAt, 58.0);
    run(75, [&] {
        host.publishSnapshot();
        // Keeps the first sighting only. It is looked for once a second, so it can be up to a
        // second late.
        if (!autoStart && status().phase == Phase::listening && status().automatic)
            autoStart = sleeper->elapsed();
    });
    ASSERT_TRUE(autoStart);
    // The wait counts from the noMatch, which came up to two seconds before 13.0, hence 58 as the
    // lower bound; the upper one leaves room for the once-a-second look.
    EXPECT_GE(*autoStart - 13.0, 58.0);
    EXPECT_LE(*autoStart - 13.0, 61.5);
    EXPECT_EQ(events("songID.start").back()["automatic"], true);
}

TEST_F(SongIDTest, SlowRecognizerTimesOutAndTheNextCheckpointFollowsAtOnce)
{
    make(std::make_shared<SlowRecognizer>(sleeper, 11));
    songID->identify(false);
    render(0.1);
    // The recogniser needs 11 s against a limit of 10 s. The tries run from about 3.4 to 13.4 s,
    // to 23.4 s and to 33.4 s, so 40 s covers all three and the last late answer at 34.4 s.
    run(40);
    auto tries = events("songID.try");
    ASSERT_EQ(tries.size(), 3u);
    for (const auto& t : tries)
        EXPECT_EQ(t["answer"], "failed: no answer in 10.0 seconds");
    EXPECT_EQ(tries[0]["seconds"], 4.5);
    EXPECT_EQ(tries[1]["seconds"], 13.5); // tried at once, with the whole buffer
    ASSERT_GE(host.published.size(), 2u);
    EXPECT_EQ(host.published[1], SongIDStatus(Phase::noMatch, false, 1)); // the failure text is not shown
    // The metrics keep the failure that the status hides behind noMatch.
    ASSERT_EQ(events("songID.result").size(), 1u);
    EXPECT_EQ(events("songID.result")[0]["result"], "failed");
    EXPECT_TRUE(found.songs().empty()); // the late answers were dropped
}

TEST_F(SongIDTest, StreamChangeDuringATryCancelsWithoutAResult)
{
    makeFake("fake", true);
    songID->identify(false);
    render(0.1);
    run(3.5); // the try began at 3.4 s; the fake answers at 4.0 s
    // A try is logged with its answer, so one still under way has left no event.
    ASSERT_EQ(events("songID.try").size(), 0u);
    host.current.stream = stream("second");
    host.publishSnapshot();
    drain();
    EXPECT_EQ(status(), SongIDStatus(Phase::idle, false, 1));
    EXPECT_FALSE(songID->isIdentifying());
    ASSERT_TRUE(songID->nextAutoAt());
    // The new stream starts the 20 s wait afresh. Had the first wait been kept, only about 16.5 s
    // would be left here.
    EXPECT_GE(std::chrono::duration<double>(*songID->nextAutoAt() - clock->now()).count(), 19.9);

    // Runs well past 4.0 s, when the cancelled try would have been answered.
    run(5);
    EXPECT_TRUE(events("songID.result").empty());
    EXPECT_TRUE(found.songs().empty());
    EXPECT_EQ(status(), SongIDStatus(Phase::idle, false, 1));
}

TEST_F(SongIDTest, UnavailableRefusesAutomaticAttemptsButNotRequests)
{
    makeFake("unavailable", true);
    songID->identify(false);
    render(0.1);
    run(5);
    EXPECT_EQ(status(), SongIDStatus(Phase::unavailable, false, 1, std::nullopt, "VARDLE_SONGID=unavailable"));
    // An unavailable answer ends the attempt at its first checkpoint, where silence went on to
    // three tries.
    EXPECT_EQ(events("songID.try").size(), 1u);
    EXPECT_EQ(events("songID.try")[0]["answer"], "unavailable: VARDLE_SONGID=unavailable");
    EXPECT_TRUE(songID->refused());
    run(4);
    EXPECT_EQ(status().phase, Phase::idle);

    // Twice the 20 s wait with a snapshot every second, so what holds the attempt back is the
    // refusal and not the schedule.
    run(40, [&] { host.publishSnapshot(); });
    EXPECT_EQ(songID->serial(), 1); // no automatic attempt
    songID->identify(false);
    EXPECT_EQ(status(), SongIDStatus(Phase::listening, false, 2));
}

TEST_F(SongIDTest, RequestsThatCannotListenPublishNothing)
{
    makeFake("fake");
    host.hasBridge = false;
    songID->identify(false);
    // The bridge comes back so that the second request meets canIdentify as its only obstacle.
    host.hasBridge = true;
    host.current.canIdentify = false;
    songID->identify(false);
    EXPECT_TRUE(host.published.empty());
    // A serial is taken only by an attempt that starts.
    EXPECT_EQ(songID->serial(), 0);
    EXPECT_TRUE(events("songID.start").empty());
}

TEST_F(SongIDTest, PausingCancelsAndTheStatusReturnsToIdle)
{
    for (auto phase : {PlaybackPhase::paused, PlaybackPhase::buffering}) {
        makeFake("fake");
        songID->identify(false);
        run(1);
        host.current.phase = phase;
        host.publishSnapshot();
        drain();
        EXPECT_EQ(status().phase, Phase::idle);
        EXPECT_FALSE(songID->isIdentifying());
        // The next round's make() publishes the snapshot at once, so it must read as playing again
        // by then.
        host.current.phase = PlaybackPhase::playing;
        songID.reset();
        host.songID = nullptr;
    }
}

TEST_F(SongIDTest, AutomaticSwitchStartsAfterThreeSecondsAndCancelsOnlyAutomaticAttempts)
{
    makeFake("nomatch");
    songID->setAutomatic(true);
    std::optional<double> startedAt;
    const double switchedAt = sleeper->elapsed();
    // The snapshots are published here because the start is expected to come from them; the host
    // sends none by itself while nothing changes.
    run(5, [&] {
        host.publishSnapshot();
        if (!startedAt && songID->isIdentifying())
            startedAt = sleeper->elapsed();
    });
    ASSERT_TRUE(startedAt);
    EXPECT_GE(*startedAt - switchedAt, 3.0);
    EXPECT_TRUE(status().automatic);
    songID->setAutomatic(false);
    EXPECT_FALSE(songID->isIdentifying());
    EXPECT_EQ(status(), SongIDStatus(Phase::idle, false, 1));

    songID->identify(false);
    // What counts is how the running attempt began, not how the switch stands, so turning it on
    // and off leaves a request alone.
    songID->setAutomatic(true);
    songID->setAutomatic(false);
    EXPECT_TRUE(songID->isIdentifying()); // a request keeps running
}

TEST_F(SongIDTest, StreamsWithKnownSongsNeverListenByThemselves)
{
    auto radio = playing(stream("station", catalog::SourceKind::radio));
    EXPECT_TRUE(SongID::needsListening(radio));
    radio.icyTitle = "Artist - Song";
    EXPECT_FALSE(SongID::needsListening(radio));
    // An empty title counts as no title.
    radio.icyTitle = "";
    EXPECT_TRUE(SongID::needsListening(radio));

    auto mix = playing(stream("mix"));
    mix.song = playback::SongNow("Track", std::nullopt, playback::SongNow::Origin::tracklist);
    EXPECT_FALSE(SongID::needsListening(mix));
    // A song that came from identification does not count as known, so the stream may be listened
    // to again; a tracklist's song does.
    mix.song->origin = playback::SongNow::Origin::identified;
    EXPECT_TRUE(SongID::needsListening(mix));
    mix.phase = PlaybackPhase::paused;
    EXPECT_FALSE(SongID::needsListening(mix));
    EXPECT_FALSE(SongID::needsListening(playing(std::nullopt)));

    // Set before makeFake(), so the very first snapshot SongID gets already carries the title.
    host.current.icyTitle = "Artist - Song";
    host.current.stream = stream("station", catalog::SourceKind::radio);
    makeFake("fake", true);
    // Longer than the 20 s wait, so an automatic attempt would have had time to start.
    run(30, [&] { host.publishSnapshot(); });
    EXPECT_EQ(songID->serial(), 0);
    songID->identify(false); // a request still works
    EXPECT_EQ(songID->serial(), 1);
}

TEST_F(SongIDTest, AShowingStatusGoesIdleWhenTheStreamChanges)
{
    makeFake("nomatch");
    songID->identify(false);
    render(0.1);
    // Long enough for the third try to end in noMatch and short enough that the status still
    // shows.
    run(14);
    ASSERT_EQ(status().phase, Phase::noMatch);
    host.current.stream = stream("other");
    host.publishSnapshot();
    drain();
    EXPECT_EQ(status(), SongIDStatus(Phase::idle, false, 1));
}

TEST(SongIDRecognize, TheFirstAnswerWinsAndTheLoserIsDropped)
{
    auto sleeper = std::make_shared<core::ManualSleeper>();
    auto fast = std::make_shared<SlowRecognizer>(sleeper, 2);
    auto task = SongID::recognize(fast, {0.1f}, 10, sleeper);
    // QCoro tasks start running when called, so both waits are already on the sleeper when time
    // moves.
    sleeper->advance(2);
    EXPECT_EQ(testsupport::run(std::move(task)), SongRecognition::match({"Late"}));
    sleeper->advance(10); // the time-out side ends later and must not resume anything
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();

    auto slow = std::make_shared<SlowRecognizer>(sleeper, 30);
    auto late = SongID::recognize(slow, {}, 2.5, sleeper);
    sleeper->advance(2.5);
    EXPECT_EQ(testsupport::run(std::move(late)), SongRecognition::failed("no answer in 2.5 seconds"));
    // Lets the slow recogniser finish after the time-out has already given the result; its late
    // answer must go nowhere.
    sleeper->advance(30);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(SongID::durationText(10), "10.0 seconds");
}
