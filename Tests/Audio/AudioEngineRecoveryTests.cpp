/*
 * Checks how AudioEngine recovers when its output changes or fails, without a real device or real
 * waiting. Most tests build a Rig, fire the configuration handler the engine registered or ask it
 * to follow the default output, then advance the manual clock past the debounce. The engine
 * answers with a RecoveryReport, which the tests compare with the fake system's counters and the
 * pause and resume counts. Because time moves only on request, debounce limits are tested a
 * millisecond or so on either side. The last two tests cover offline rendering and the JSON form
 * of the reports.
 */
#include <gtest/gtest.h>

#include "AudioEngineFakes.hpp"
#include "Core/Json.hpp"

using namespace audio;
using namespace audiotest;

namespace {

// An engine on fake devices that records its reports and source pauses. The handlers capture
// `this`, so a Rig must stay where it was built.
struct Rig {
    std::shared_ptr<FakeSystem> system = std::make_shared<FakeSystem>();
    std::shared_ptr<ManualScheduler> clock = std::make_shared<ManualScheduler>();
    std::shared_ptr<AudioEngine> engine;
    std::vector<RecoveryReport> reports;
    int pauses = 0;
    int resumes = 0;

    Rig()
    {
        engine = *AudioEngine::create(100, RenderingMode::live(),
                                      {.platform = std::make_shared<FakePlatform>(system), .scheduler = clock});
        engine->setRecoveryHandler([this](const RecoveryReport& report) { reports.push_back(report); });
        engine->setSourceControl(SourceControl{[this] { ++pauses; }, [this] { ++resumes; }});
    }
    // Needs a handler to be registered already; AutomaticOffOnlyCounts calls this without starting
    // the engine.
    void notify() { system->configurationHandler(); }
    // The render callback ran "now" on the engine's clock.
    void renderedNow() { engine->bridge().render()->lastCallbackNanos.store(clock->now); }
    // Five seconds put the start far enough back for the long 150 ms debounce; a notification 0.2
    // s after a start gets 10 ms. The assertion inside leaves only this helper, not the calling
    // test.
    void startLongAgo()
    {
        ASSERT_TRUE(engine->start());
        clock->advance(5);
    }
};

} // namespace

TEST(AudioEngineRecovery, BurstOfTwoNotificationsRunsOnceAfterTheLast)
{
    Rig rig;
    rig.startLongAgo();
    rig.notify();
    rig.clock->advance(0.05);
    rig.notify();
    // Now 199 ms after the first notification but 149 ms after the second. A debounce counted from
    // the first would already have run.
    rig.clock->advance(0.149);
    EXPECT_TRUE(rig.reports.empty());
    rig.clock->advance(0.002);
    ASSERT_EQ(rig.reports.size(), 1u);
    EXPECT_EQ(rig.reports[0].notifications, 2);
    EXPECT_EQ(rig.reports[0].debounceMs, 150);
    EXPECT_EQ(rig.engine->configurationStats().notifications, 2);
    EXPECT_EQ(rig.engine->configurationStats().recoveries, 1);
}

TEST(AudioEngineRecovery, NotificationSoonAfterOwnStartUsesShortDebounce)
{
    Rig rig;
    ASSERT_TRUE(rig.engine->start());
    rig.clock->advance(0.2);
    rig.notify();
    // The short debounce is 10 ms, so 9 ms is still too early and the next step reaches 11 ms.
    rig.clock->advance(0.009);
    EXPECT_TRUE(rig.reports.empty());
    rig.clock->advance(0.002);
    ASSERT_EQ(rig.reports.size(), 1u);
    EXPECT_EQ(rig.reports[0].debounceMs, 10);
}

TEST(AudioEngineRecovery, DefaultOutputTriggerLengthensTheBurstDebounce)
{
    Rig rig;
    ASSERT_TRUE(rig.engine->start());
    rig.notify(); // 10 ms
    rig.clock->advance(0.005);
    rig.engine->followDefaultOutputNow(); // 150 ms
    rig.clock->advance(0.005);
    rig.notify(); // stays 150 ms
    // The last notification came 10 ms after the first and restarts the 150 ms wait, so the run is
    // due at 160 ms. This step stops at 159 and the next reaches 161; a fall back to 10 ms would
    // have run at 20.
    rig.clock->advance(0.149);
    EXPECT_TRUE(rig.reports.empty());
    rig.clock->advance(0.002);
    ASSERT_EQ(rig.reports.size(), 1u);
    EXPECT_EQ(rig.reports[0].notifications, 3);
    EXPECT_EQ(rig.reports[0].debounceMs, 150);
}

TEST(AudioEngineRecovery, AliveEngineOnTheDefaultDeviceDoesNothing)
{
    Rig rig;
    rig.engine->setFollowsDefaultOutput(true);
    rig.startLongAgo();
    rig.engine->followDefaultOutputNow();
    rig.clock->advance(0.1);
    // The run is due at 150 ms and the callback is stamped at 100, so it is only 50 ms old when
    // the engine looks. That counts as alive.
    rig.renderedNow();
    rig.clock->advance(0.06);
    ASSERT_EQ(rig.reports.size(), 1u);
    const RecoveryReport& report = rig.reports[0];
    // A run that finds nothing to do still delivers a report, with no start attempt and no pause.
    EXPECT_EQ(report.action, RecoveryReport::Action::none);
    EXPECT_TRUE(report.succeeded);
    EXPECT_EQ(report.startAttempts, 0);
    EXPECT_FALSE(report.pausedAudio);
    EXPECT_EQ(rig.pauses, 0);
    EXPECT_EQ(report.outputDevice, 1u);
    EXPECT_EQ(report.outputSampleRate, 48000);
}

TEST(AudioEngineRecovery, StoppedEngineIsRestartedAndResumedWithFade)
{
    Rig rig;
    rig.startLongAgo();
    rig.notify(); // callback never ran: not alive
    rig.clock->advance(0.2);
    ASSERT_EQ(rig.reports.size(), 1u);
    const RecoveryReport& report = rig.reports[0];
    EXPECT_EQ(report.action, RecoveryReport::Action::restart);
    EXPECT_TRUE(report.succeeded);
    EXPECT_EQ(report.startAttempts, 1);
    EXPECT_TRUE(report.pausedAudio);
    // A nonzero stamp shows that the source was resumed; it stays 0 when the run did not pause it.
    EXPECT_NE(report.resumedNanos, 0u);
    EXPECT_EQ(rig.pauses, 1);
    EXPECT_EQ(rig.resumes, 1);
    EXPECT_FALSE(rig.engine->bridge().isHostPaused());
    EXPECT_EQ(rig.engine->bridge().render()->fade_request.load(), 2400u);
    EXPECT_TRUE(rig.engine->isRunning());
}

TEST(AudioEngineRecovery, PlayersOwnHostPauseIsLeftAlone)
{
    Rig rig;
    rig.startLongAgo();
    // The pause is in place before the run, so the run neither claims it nor lifts it afterwards.
    rig.engine->hostPause();
    rig.notify();
    rig.clock->advance(0.2);
    ASSERT_EQ(rig.reports.size(), 1u);
    EXPECT_FALSE(rig.reports[0].pausedAudio);
    EXPECT_EQ(rig.pauses, 0);
    EXPECT_EQ(rig.reports[0].resumedNanos, 0u);
    EXPECT_TRUE(rig.engine->bridge().isHostPaused());
}

TEST(AudioEngineRecovery, DefaultChangeWhileFollowingMovesByRebuilding)
{
    Rig rig;
    rig.engine->setFollowsDefaultOutput(true);
    rig.startLongAgo();
    // Changing the default in the fake tells the engine nothing; the listener has to be called as
    // well.
    rig.system->defaultDevice = 2;
    ASSERT_TRUE(rig.system->defaultListener);
    rig.system->defaultListener(); // queued onto the configuration queue, then triggers
    rig.clock->advance(0.2);
    ASSERT_EQ(rig.reports.size(), 1u);
    const RecoveryReport& report = rig.reports[0];
    EXPECT_EQ(report.action, RecoveryReport::Action::moveDevice);
    EXPECT_TRUE(report.rebuilt);
    EXPECT_EQ(report.startAttempts, 1);
    EXPECT_EQ(report.outputDevice, 2u);
    EXPECT_EQ(report.outputSampleRate, 44100);
    // One output from the engine's creation and one from the rebuild. The new one takes device 2
    // when it is constructed, hence the 44100 rate above.
    EXPECT_EQ(rig.system->outputsMade, 2);
    EXPECT_EQ(rig.engine->configurationStats().defaultOutputChanges, 1);
}

TEST(AudioEngineRecovery, IdleStoppedEngineOnlyBinds)
{
    Rig rig;
    rig.engine->setFollowsDefaultOutput(true);
    rig.startLongAgo();
    rig.engine->idleStopNow();
    // Taken after the idle stop, so the comparison below shows that the move itself started
    // nothing.
    const int starts = rig.system->starts;
    rig.system->defaultDevice = 2;
    rig.engine->followDefaultOutputNow();
    rig.clock->advance(0.2);
    ASSERT_EQ(rig.reports.size(), 1u);
    EXPECT_EQ(rig.reports[0].action, RecoveryReport::Action::moveDevice);
    EXPECT_EQ(rig.reports[0].startAttempts, 0);
    EXPECT_FALSE(rig.reports[0].pausedAudio);
    EXPECT_EQ(rig.system->starts, starts);
    EXPECT_EQ(rig.engine->outputDevice(), 2u);
    EXPECT_FALSE(rig.engine->isRunning());
}

TEST(AudioEngineRecovery, NotificationDuringARunCausesARecheck)
{
    Rig rig;
    rig.startLongAgo();
    // The pause callback fires a notification in the middle of the run. It is counted as ignored,
    // but it causes a second run.
    rig.engine->setSourceControl(SourceControl{[&] { rig.notify(); }, nullptr});
    rig.notify();
    rig.clock->advance(0.151);
    ASSERT_EQ(rig.reports.size(), 1u);
    EXPECT_EQ(rig.engine->configurationStats().ignoredDuringRecovery, 1);
    // Removed so that the second run doesn't raise another notification.
    rig.engine->setSourceControl(std::nullopt);
    // The first run was at 150 ms, so the recheck is due at 160. This stops at 159 and the next
    // step reaches 161.
    rig.clock->advance(0.008);
    EXPECT_EQ(rig.reports.size(), 1u);
    rig.clock->advance(0.002);
    ASSERT_EQ(rig.reports.size(), 2u);
    EXPECT_EQ(rig.reports[1].debounceMs, 10);
}

TEST(AudioEngineRecovery, AutomaticOffOnlyCounts)
{
    Rig rig;
    rig.engine->setAutomaticRecovery(false);
    rig.notify();
    rig.notify();
    // Far longer than either debounce, so an empty list means that no run was queued.
    rig.clock->advance(1);
    EXPECT_TRUE(rig.reports.empty());
    EXPECT_EQ(rig.engine->configurationStats().notifications, 2);
    EXPECT_EQ(rig.engine->configurationStats().recoveries, 0);
}

TEST(AudioEngineRecovery, AllAttemptsFailThenTheNextRunResumes)
{
    Rig rig;
    rig.startLongAgo();
    // Enough to fail all the attempts of one run, the last of them after a rebuild, as the error
    // text shows. The next run finds a working device.
    rig.system->startFailures = 4;
    const uint64_t before = rig.clock->now;
    rig.notify();
    // The run begins at 150 ms and sleeps between its attempts, so the clock ends at 300 ms,
    // beyond the 200 asked for.
    rig.clock->advance(0.2);
    ASSERT_EQ(rig.reports.size(), 1u);
    const RecoveryReport& failed = rig.reports[0];
    EXPECT_FALSE(failed.succeeded);
    EXPECT_EQ(failed.startAttempts, 4);
    // The rebuild was tried but did not succeed, so it is not reported as done.
    EXPECT_TRUE(failed.rebuilt == false);
    EXPECT_EQ(failed.error, "rebuild: device start failed");
    // 150 ms of debounce plus 150 ms of pauses between the four attempts make 300 ms.
    EXPECT_GE(rig.clock->now - before, 150'000'000ull + 150'000'000ull); // three 50 ms pauses
    EXPECT_EQ(rig.engine->configurationStats().failedRecoveries, 1);
    // The engine's own pause stays after a failed run, so the source does not play on without an
    // output.
    EXPECT_TRUE(rig.engine->bridge().isHostPaused());
    EXPECT_EQ(rig.resumes, 0);

    // The device is back: the pause left by the failed run is lifted.
    rig.notify();
    // Ends about 500 ms after the first notification, before the retry that would come a second
    // after the failure, so this run comes from the new notification.
    rig.clock->advance(0.2);
    ASSERT_EQ(rig.reports.size(), 2u);
    EXPECT_TRUE(rig.reports[1].succeeded);
    EXPECT_TRUE(rig.reports[1].pausedAudio);
    EXPECT_EQ(rig.resumes, 1);
    EXPECT_FALSE(rig.engine->bridge().isHostPaused());
}

// A device that failed every start (a sound server that answers before it takes streams) is
// tried again a second after the failed run, so that the sound comes back with nothing else
// asking; only a few times in a row, and a new change gives it those again.
TEST(AudioEngineRecovery, AFailedRunIsRetriedASecondLater)
{
    Rig rig;
    rig.startLongAgo();
    rig.system->startFailures = 4;
    rig.notify();
    rig.clock->advance(0.2);
    ASSERT_EQ(rig.reports.size(), 1u);
    EXPECT_FALSE(rig.reports[0].succeeded);
    // The failed run ended at 300 ms, so this reaches 800 ms, short of the retry at about 1300.
    // The next step goes on to 1500.
    rig.clock->advance(0.5);
    EXPECT_EQ(rig.reports.size(), 1u);
    rig.clock->advance(0.7);
    ASSERT_EQ(rig.reports.size(), 2u);
    EXPECT_TRUE(rig.reports[1].succeeded);
    EXPECT_EQ(rig.resumes, 1);
    EXPECT_FALSE(rig.engine->bridge().isHostPaused());
    // A success ends the retries, so ten more seconds bring no further report.
    rig.clock->advance(10);
    EXPECT_EQ(rig.reports.size(), 2u);
}

TEST(AudioEngineRecovery, FailedRunsAreRetriedOnlyAFewTimesUntilTheNextChange)
{
    Rig rig;
    rig.startLongAgo();
    // More failures than both rounds can use up, so no start in this test succeeds.
    rig.system->startFailures = 1000;
    rig.notify();
    rig.clock->advance(30);
    // One run for the notification and then the allowed retries.
    EXPECT_EQ(rig.reports.size(), 1u + AudioEngine::maxFailedRecoveryRetries);
    rig.notify();
    rig.clock->advance(30);
    // The new notification gives a full allowance again: with a limit of 3, for example, the total
    // would be 2 * (1 + 3) = 8.
    EXPECT_EQ(rig.reports.size(), 2u * (1 + AudioEngine::maxFailedRecoveryRetries));
    EXPECT_EQ(rig.engine->configurationStats().failedRecoveries, static_cast<int>(rig.reports.size()));
    EXPECT_EQ(rig.resumes, 0);
}

// The quit's release leaves the device to close by itself, and a change that comes with it, or a
// run that was waiting for its debounce, opens nothing again.
TEST(AudioEngineRecovery, ReleasedEngineIsNeverStartedAgain)
{
    Rig rig;
    rig.startLongAgo();
    const int starts = rig.system->starts;
    // Leaves a run waiting for its debounce, which release() must keep from starting the device.
    rig.notify();
    rig.engine->release();
    EXPECT_EQ(rig.system->abandons, 1);
    EXPECT_FALSE(rig.engine->isRunning());
    rig.clock->advance(1);
    // Notifications after the release are still counted but start no run.
    rig.notify();
    rig.clock->advance(1);
    EXPECT_EQ(rig.system->starts, starts);
    EXPECT_FALSE(rig.engine->isRunning());
    EXPECT_TRUE(rig.reports.empty());
    EXPECT_EQ(rig.engine->configurationStats().notifications, 2);
}

TEST(AudioEngineRecovery, SecondAttemptSucceedsAndKeepsTheError)
{
    Rig rig;
    rig.startLongAgo();
    rig.system->startFailures = 1;
    rig.notify();
    rig.clock->advance(0.3);
    ASSERT_EQ(rig.reports.size(), 1u);
    EXPECT_TRUE(rig.reports[0].succeeded);
    EXPECT_EQ(rig.reports[0].startAttempts, 2);
    // The error of the failed first attempt stays in a report that succeeded, so success must be
    // read from `succeeded` and not from a missing error.
    EXPECT_EQ(rig.reports[0].error, "device start failed");
}

TEST(AudioEngineRecovery, SetOutputDeviceRefusedLeavesEngineStopped)
{
    Rig rig;
    rig.startLongAgo();
    rig.system->refused.insert(7);
    auto result = rig.engine->setOutputDevice(7);
    ASSERT_FALSE(result);
    ASSERT_TRUE(result.error().device);
    EXPECT_EQ(result.error().device->status, -50);
    // The text joins the operation, status and source name given by FakeOutput::bind() with the
    // requested device number.
    EXPECT_EQ(result.error().description(), "set CurrentDevice 7 failed (SDL status -50)");
    EXPECT_FALSE(rig.engine->isRunning());
    // The refusal leaves the engine stopped but usable, and another device can still be chosen.
    ASSERT_TRUE(rig.engine->setOutputDevice(2));
    EXPECT_EQ(rig.engine->outputDevice(), 2u);
}

TEST(AudioEngineRecovery, OfflineEngineIgnoresFollowing)
{
    auto system = std::make_shared<FakeSystem>();
    auto engine = *AudioEngine::create(100, RenderingMode::offline(512),
                                       {.platform = std::make_shared<FakePlatform>(system), .scheduler = nullptr});
    engine->setFollowsDefaultOutput(true);
    // Offline rendering has no device to follow, so no listener is registered and the output
    // device stays empty.
    EXPECT_FALSE(system->defaultListener);
    EXPECT_FALSE(engine->outputDevice());
    EXPECT_EQ(engine->presentationLatency(), 0);
    // The buffer length comes from the block size: 512 frames / 48000 Hz is about 0.010667 s.
    EXPECT_NEAR(engine->ioBufferDuration(), 0.0106666, 1e-6);
}

TEST(AudioEngineRecovery, ReportJsonRoundTrip)
{
    RecoveryReport report;
    report.action = RecoveryReport::Action::moveDevice;
    report.notifications = 2;
    report.firstNotificationNanos = 123456789012ull;
    report.startAttempts = 4;
    report.error = "rebuild: x";
    report.outputDevice = 3;
    report.debounceMs = 150;
    auto text = core::Json::write(report.toJson());
    ASSERT_TRUE(text);
    // Pins the exact text: keys in alphabetical order, no spaces, and fields left at their
    // defaults written out too.
    EXPECT_EQ(*text,
              "{\"action\":\"moveDevice\",\"debounceMs\":150,\"error\":\"rebuild: x\",\"firstNotificationNanos\":"
              "123456789012,\"notifications\":2,\"outputDevice\":3,\"outputSampleRate\":0,\"pausedAudio\":false,"
              "\"rebuilt\":false,\"recoveryStartNanos\":0,\"resumedNanos\":0,\"startAttempts\":4,"
              "\"succeeded\":false}");
    EXPECT_EQ(RecoveryReport::fromJson(report.toJson()), report);
    auto json = report.toJson();
    // An unknown action rejects the whole report instead of falling back to a default.
    json["action"] = "sideways";
    EXPECT_FALSE(RecoveryReport::fromJson(json));
    json = report.toJson();
    // These fields may be missing: the report still reads, and a missing error becomes an empty
    // one.
    json.erase("pausedAudio");
    json.erase("debounceMs");
    json.erase("error");
    auto read = RecoveryReport::fromJson(json);
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->error);
    ConfigurationStats stats;
    stats.recoveries = 1;
    stats.last = report;
    EXPECT_EQ(ConfigurationStats::fromJson(stats.toJson()), stats);
}
