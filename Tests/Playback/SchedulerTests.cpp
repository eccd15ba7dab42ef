/*
 * Checks cancellable delayed work and the two schedulers that hand it out. TaskScheduler runs on
 * real time, so its tests wait with spinUntil and use a second piece of work as a marker that
 * enough time has gone by. ManualScheduler stands still until advance is called, which makes
 * order, due times and the clock exact. In both, schedule returns a handle whose cancel keeps the
 * action from running.
 */
#include "Playback/Scheduler.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "PlaybackTestSupport.hpp"
#include "Support/TestSupport.hpp"

using namespace playback;

TEST(ScheduledWork, CancelRunsTheHookOnceAfterSettingTheFlag)
{
    int runs = 0;
    std::shared_ptr<ScheduledWork> work;
    // The hook captures the pointer by reference because the object doesn't exist yet when the
    // lambda is written. It is filled in by the time cancel runs the hook, which must already see
    // the flag as set.
    work = std::make_shared<ScheduledWork>([&] {
        ++runs;
        EXPECT_TRUE(work->isCancelled());
    });
    work->cancel();
    work->cancel();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(work->isCancelled());
}

TEST(TaskScheduler, ZeroDelayRunsOnALaterTurn)
{
    TaskScheduler scheduler;
    int runs = 0;
    auto work = scheduler.schedule(0, [&] { ++runs; });
    // Still 0 right after the call: even a zero delay must not run the action inside schedule, or
    // callers would be re-entered before they hold the handle.
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(testsupport::spinUntil([&] { return runs == 1; }));
    // Having run is not the same as being cancelled, so the flag stays false.
    EXPECT_FALSE(work->isCancelled());

    // NaN and negative delays count as 0.
    scheduler.schedule(std::numeric_limits<double>::quiet_NaN(), [&] { ++runs; });
    scheduler.schedule(-3, [&] { ++runs; });
    EXPECT_TRUE(testsupport::spinUntil([&] { return runs == 3; }));
}

TEST(TaskScheduler, CancelledInTheSameTurnNeverRuns)
{
    TaskScheduler scheduler;
    bool ran = false;
    bool marker = false;
    scheduler.schedule(0, [&] { ran = true; })->cancel();
    // Proving that something didn't run needs a later event to wait for. This one is due 0.02 s
    // on, after the cancelled work would have had its turn.
    scheduler.schedule(0.02, [&] { marker = true; });
    EXPECT_TRUE(testsupport::spinUntil([&] { return marker; }));
    EXPECT_FALSE(ran);
}

// Unlike a cancel in the same turn, this one arrives when the wait is already under way. The
// zero-delay work shows that a turn has passed before cancel is called.
TEST(TaskScheduler, CancelDuringTheSleepEndsItWithoutRunning)
{
    TaskScheduler scheduler;
    bool ran = false;
    bool turned = false;
    bool past = false;
    // Long enough that a later turn comes well before it, even on a loaded machine.
    constexpr double delay = 0.5;
    auto work = scheduler.schedule(delay, [&] { ran = true; });
    scheduler.schedule(0, [&] { turned = true; });
    ASSERT_TRUE(testsupport::spinUntil([&] { return turned; }));
    ASSERT_FALSE(ran) << "the turn came after the whole delay";
    work->cancel();
    // Due after the cancelled work would have been.
    scheduler.schedule(delay, [&] { past = true; });
    ASSERT_TRUE(testsupport::spinUntil([&] { return past; }));
    EXPECT_FALSE(ran);
}

TEST(TaskScheduler, RunsAfterTheDelay)
{
    TaskScheduler scheduler;
    QElapsedTimer timer;
    timer.start();
    // -1 means not run yet; 0 couldn't serve, as it is a possible elapsed time.
    qint64 ranAfter = -1;
    scheduler.schedule(0.05, [&] { ranAfter = timer.elapsed(); });
    EXPECT_TRUE(testsupport::spinUntil([&] { return ranAfter >= 0; }));
    // The timer counts whole milliseconds, so a wait a hair under 50 ms reads as 49. There is no
    // upper limit, as a busy machine may run the work late.
    EXPECT_GE(ranAfter, 49);
}

TEST(ManualScheduler, RunsByDueTimeThenSchedulingOrder)
{
    auto clock = std::make_shared<core::FakeTimeSource>(playbacktest::date(1000));
    ManualScheduler scheduler(clock);
    std::vector<std::pair<std::string, double>> log;
    // Scheduled first but due last, at 5. The two due at 1 tie and keep the order in which they
    // were scheduled.
    scheduler.schedule(5, [&] { log.emplace_back("first", scheduler.elapsed()); });
    scheduler.schedule(1, [&] { log.emplace_back("second", scheduler.elapsed()); });
    scheduler.schedule(1, [&] { log.emplace_back("third", scheduler.elapsed()); });
    EXPECT_EQ(scheduler.pending(), 3);
    EXPECT_TRUE(log.empty());

    scheduler.advance(10);
    const std::vector<std::pair<std::string, double>> expected = {{"second", 1}, {"third", 1}, {"first", 5}};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(scheduler.elapsed(), 10);
    // Time moves by the whole amount asked for, 1000 + 10, and doesn't stop at the last item,
    // which was due at 5.
    EXPECT_EQ(clock->now(), playbacktest::date(1010));
    EXPECT_EQ(scheduler.pending(), 0);
}

TEST(ManualScheduler, ClockStandsAtTheItemsDueTime)
{
    auto clock = std::make_shared<core::FakeTimeSource>(playbacktest::date(0));
    ManualScheduler scheduler(clock);
    core::Date seen;
    // The action must see its own due time, 2.5, and not the 4 that the advance ends on; otherwise
    // code that stamps times would record the wrong ones.
    scheduler.schedule(2.5, [&] { seen = clock->now(); });
    scheduler.advance(4);
    EXPECT_EQ(seen, playbacktest::date(2.5));
}

TEST(ManualScheduler, WorkScheduledByAnActionCountsInTheSameAdvance)
{
    ManualScheduler scheduler;
    std::vector<std::string> log;
    // This runs at 1, so the nested zero delay is due at 1 as well, but behind b, which was
    // scheduled earlier. The nested delay of 20 falls due at 21, beyond the advance to 5, and
    // stays pending.
    scheduler.schedule(1, [&] {
        log.push_back("a");
        scheduler.schedule(0, [&] { log.push_back("a0"); });
        scheduler.schedule(20, [&] { log.push_back("late"); });
    });
    scheduler.schedule(1, [&] { log.push_back("b"); });
    scheduler.advance(5);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "a0"}));
    EXPECT_EQ(scheduler.pending(), 1);
}

TEST(ManualScheduler, CancelledWorkNeverRunsAndIsNotPending)
{
    ManualScheduler scheduler;
    bool ran = false;
    auto work = scheduler.schedule(1, [&] { ran = true; });
    std::shared_ptr<ScheduledWork> later;
    // Runs at 0.5 and cancels work due at 1 within the same advance, so the scheduler has to
    // notice cancellations made while it is running items. The variable is filled on the next
    // line, before any time passes.
    scheduler.schedule(0.5, [&] { later->cancel(); });
    later = scheduler.schedule(1, [&] { ran = true; });
    work->cancel();
    // Three were scheduled and one is cancelled; the canceller and its target remain.
    EXPECT_EQ(scheduler.pending(), 2);
    scheduler.advance(2);
    EXPECT_FALSE(ran);
    EXPECT_EQ(scheduler.pending(), 0);
}

TEST(ManualScheduler, OddAmountsAndDelays)
{
    ManualScheduler scheduler;
    scheduler.advance(3);
    int runs = 0;
    scheduler.schedule(-3, [&] { ++runs; }); // due now
    scheduler.schedule(std::numeric_limits<double>::quiet_NaN(), [&] { ++runs; });
    // A negative or NaN amount does nothing: time stays at 3, and the two items already due are
    // not run.
    scheduler.advance(-1);
    scheduler.advance(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(scheduler.elapsed(), 3);
    // Zero is a valid amount. Time doesn't move, but what is due now runs.
    scheduler.advance(0);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(scheduler.elapsed(), 3);
}
