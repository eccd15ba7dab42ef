/*
 * Checks the coroutine primitives from the outside: cancellation, one-shot completions, shared
 * tasks, buffered streams and sleepers. A QCoro::Task starts running when it is called, so most
 * tests create the waiting coroutine first, trigger the event next, and then let testsupport::run
 * drive the task to its result. Several tests bring in a second thread or a cancel call to pin
 * down which side wins and where the waiter resumes. Sleeps are mostly driven by a manual sleeper
 * on a fake clock, so order and deadlines do not depend on real time.
 */
#include "Core/AsyncStream.hpp"
#include "Core/Cancellation.hpp"
#include "Core/Completion.hpp"
#include "Core/SharedTask.hpp"
#include "Core/Sleeper.hpp"

#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <QThread>
#include <atomic>
#include <thread>
#include <vector>

using namespace core;

TEST(Cancellation, CallbacksRunOnceAndLateRegistrationRunsAtOnce)
{
    CancellationSource source;
    int calls = 0;
    // The registration has to stay in a variable: once it is destroyed the callback is no longer
    // called, as the next test shows.
    auto reg = source.token().onCancel([&] { ++calls; });
    EXPECT_FALSE(source.token().isCancelled());
    source.cancel();
    source.cancel();
    EXPECT_EQ(calls, 1);
    int late = 0;
    // The source is already cancelled, so the callback runs inside onCancel and late is 1 before
    // any event loop turns.
    auto reg2 = source.token().onCancel([&] { ++late; });
    EXPECT_EQ(late, 1);
    EXPECT_FALSE(CancellationToken().canBeCancelled());
}

TEST(Cancellation, DroppedRegistrationIsNotCalledAndLinkedSourceFollowsParent)
{
    CancellationSource parent;
    int calls = 0;
    {
        // reg dies at the closing brace, before the parent is cancelled, so calls stays 0.
        auto reg = parent.token().onCancel([&] { ++calls; });
    }
    LinkedCancellation child(parent.token());
    parent.cancel();
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(child.token().isCancelled());
}

namespace {
// Turns an empty wait result into -1, so a test can tell cancellation from a value as long as it
// completes with non-negative numbers.
QCoro::Task<int> awaitCompletion(Completion<int> c, CancellationToken token = {})
{
    auto r = co_await c.wait(token);
    co_return r ? *r : -1;
}
} // namespace

TEST(Completion, ResumesWaiterOnItsOwnThreadWhenCompletedElsewhere)
{
    Completion<int> c;
    QThread* waiterThread = QThread::currentThread();
    QThread* resumedOn = nullptr;
    auto task = [&]() -> QCoro::Task<int> {
        auto r = co_await c.wait();
        resumedOn = QThread::currentThread();
        co_return *r;
    }();
    // The value is set on the producer thread and the join comes before run, so the waiter is
    // resumed by its own thread's event loop and not inside complete().
    std::thread producer([c] { c.complete(7); });
    producer.join();
    EXPECT_EQ(testsupport::run(std::move(task)), 7);
    EXPECT_EQ(resumedOn, waiterThread);
    // The first value is final; a second complete reports false.
    EXPECT_FALSE(c.complete(8));
}

TEST(Completion, CancellationWinsOverLateValueAndValueBeforeWaitIsKept)
{
    CancellationSource source;
    Completion<int> c;
    auto task = awaitCompletion(c, source.token());
    source.cancel();
    EXPECT_EQ(testsupport::run(std::move(task)), -1);
    // Cancelling ended the wait, not the completion itself, which still accepts its first value.
    EXPECT_TRUE(c.complete(3));

    Completion<int> early;
    early.complete(5);
    EXPECT_EQ(testsupport::run(awaitCompletion(early)), 5);
}

TEST(SharedTask, SeveralWaitersGetOneResultAndTheWorkRunsOnce)
{
    int runs = 0;
    // Keeps the work suspended until both waiters are attached; without it the result could be
    // ready before anyone waits.
    Completion<int> gate;
    auto work = [&]() -> QCoro::Task<int> {
        ++runs;
        auto v = co_await gate.wait();
        co_return *v * 2;
    };
    SharedTask<int> shared(work());
    auto waiter = [](SharedTask<int> s) -> QCoro::Task<int> { co_return co_await s; };
    auto a = waiter(shared);
    auto b = waiter(shared);
    EXPECT_FALSE(shared.isReady());
    gate.complete(21);
    EXPECT_EQ(testsupport::run(std::move(a)), 42);
    EXPECT_EQ(testsupport::run(std::move(b)), 42);
    // A waiter that arrives after the end gets the stored 21 * 2 = 42 without a second run.
    EXPECT_EQ(testsupport::run(waiter(shared)), 42);
    EXPECT_EQ(runs, 1);
    ASSERT_NE(shared.result(), nullptr);
}

TEST(AsyncStream, NewestPolicyDropsOldestAndFinishDeliversRest)
{
    // With room for two, yielding 1 to 5 pushes out 1, 2 and 3 and leaves 4 and 5. The 99 yielded
    // after finish is neither delivered nor counted as dropped.
    auto [stream, cont] = AsyncStream<int>::make(BufferingPolicy::bufferingNewest(2));
    int hookRuns = 0;
    cont.setOnTermination([&] { ++hookRuns; });
    for (int i = 1; i <= 5; ++i)
        cont.yield(i);
    cont.finish();
    cont.yield(99);
    auto drain = [](AsyncStream<int>& s) -> QCoro::Task<std::vector<int>> {
        std::vector<int> got;
        while (auto v = co_await s.next())
            got.push_back(*v);
        co_return got;
    };
    EXPECT_EQ(testsupport::run(drain(stream)), (std::vector<int>{4, 5}));
    EXPECT_EQ(stream.droppedCount(), 3u);
    EXPECT_EQ(hookRuns, 1);
}

TEST(AsyncStream, ConsumerGoingAwayRunsHookAndStopsProducer)
{
    std::atomic<int> hookRuns = 0;
    // Declared outside the block so that it outlives the stream and can be used after the consumer
    // is gone.
    AsyncStream<int>::Continuation cont;
    {
        auto [stream, c] = AsyncStream<int>::make();
        cont = c;
        cont.setOnTermination([&] { ++hookRuns; });
    }
    EXPECT_EQ(hookRuns, 1);
    EXPECT_TRUE(cont.isTerminated());
    cont.yield(1); // dropped, no crash
}

TEST(AsyncStream, ValuesFromAnotherThreadArriveInOrder)
{
    auto [stream, cont] = AsyncStream<int>::make();
    std::thread producer([cont = cont] {
        for (int i = 0; i < 1000; ++i)
            cont.yield(i);
        cont.finish();
    });
    auto drain = [](AsyncStream<int>& s) -> QCoro::Task<int> {
        int expected = 0;
        // The loop tests whether a value is present, not the value itself, so the first element,
        // 0, does not end it.
        while (auto v = co_await s.next()) {
            if (*v != expected)
                co_return -1;
            ++expected;
        }
        co_return expected;
    };
    EXPECT_EQ(testsupport::run(drain(stream)), 1000);
    // Joined after the drain, so values can be consumed while the producer is still yielding.
    producer.join();
}

TEST(Sleeper, ManualSleeperWakesInDeadlineOrderAndMovesTheClock)
{
    auto clock = std::make_shared<FakeTimeSource>(dateFromSeconds(1000));
    ManualSleeper sleeper(clock);
    std::vector<int> order;
    // The lambda needs a name that outlives its tasks, because they reach sleeper and order
    // through it after resuming.
    auto nap = [&](double s, int id) -> QCoro::Task<> {
        auto r = co_await sleeper.sleep(s);
        if (r)
            order.push_back(id);
    };
    auto a = nap(5, 1);
    auto b = nap(2, 2);
    auto c = nap(5, 3);
    EXPECT_EQ(sleeper.pendingCount(), 3u);
    // Deadlines count from the sleeper's start, so this is 2 and not 1002.
    EXPECT_EQ(sleeper.nextDeadline(), 2.0);
    // Passes the deadline at 2 but not those at 5. The next advance reaches 5 and wakes ids 1 and
    // 3 in the order they fell asleep.
    sleeper.advance(4);
    testsupport::spinUntil([&] { return order.size() == 1; });
    sleeper.advance(1);
    testsupport::spinUntil([&] { return order.size() == 3; });
    EXPECT_EQ(order, (std::vector<int>{2, 1, 3}));
    EXPECT_EQ(secondsSince1970(clock->now()), 1005);
}

TEST(Sleeper, CancelEndsSleepAtOnce)
{
    ManualSleeper manual;
    TimerSleeper timer;
    CancellationSource source;
    auto m = manual.sleep(100, source.token());
    auto t = timer.sleep(100, source.token());
    source.cancel();
    // An empty result means the sleep was cancelled; a sleep that runs its full time returns a
    // value, as the last line checks.
    EXPECT_FALSE(testsupport::run(std::move(m)).has_value());
    EXPECT_FALSE(testsupport::run(std::move(t)).has_value());
    EXPECT_EQ(manual.pendingCount(), 0u);
    EXPECT_TRUE(testsupport::run(timer.sleep(0.01)).has_value());
}
