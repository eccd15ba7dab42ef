/*
 * Checks that Unix signals sent to the process reach an ordinary callback on an event loop, and
 * that the default actions return once watching ends. The tests send real signals to their own
 * process, then spin the loop until the callback has run, since nothing is delivered before that.
 * Signal dispositions belong to the whole process, so tests that change them by hand put them
 * back. Cases where the signal must be fatal run in child processes.
 */
#include "Core/SignalWatcher.hpp"

#include "Support/TestSupport.hpp"

#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <pthread.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using core::SignalWatcher;

namespace {

// A function that returns a handler pointer. Passing null as the new action makes sigaction only
// report the current one.
void (*disposition(int signalNumber))(int)
{
    struct sigaction current { };
    sigaction(signalNumber, nullptr, &current);
    return current.sa_handler;
}

void setDisposition(int signalNumber, void (*handler)(int))
{
    struct sigaction action { };
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signalNumber, &action, nullptr);
}

// Lets pending events run for a moment, so that a call that should not come has its chance.
void settle()
{
    testsupport::spinUntil([] { return false; }, std::chrono::milliseconds(30));
}

} // namespace

TEST(SignalWatcher, WatchedSignalsCallTheHandlerOnTheEventLoop)
{
    std::vector<int> received;
    SignalWatcher watcher({SIGTERM, SIGINT}, [&](int s) {
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        received.push_back(s);
    });
    EXPECT_EQ(watcher.watchedSignals(), (std::vector<int>{SIGTERM, SIGINT}));
    ASSERT_EQ(kill(getpid(), SIGTERM), 0);
    // The loop has not run since the signal was sent, so the call can only be waiting.
    EXPECT_TRUE(received.empty()) << "never from the signal handler itself";
    ASSERT_TRUE(testsupport::spinUntil([&] { return received.size() == 1; }));
    // Sent only after the first has arrived, so the expected order is certain.
    ASSERT_EQ(kill(getpid(), SIGINT), 0);
    ASSERT_TRUE(testsupport::spinUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received, (std::vector<int>{SIGTERM, SIGINT}));
}

TEST(SignalWatcher, SignalsOfOneKindArrivingTogetherAreMerged)
{
    std::vector<int> received;
    SignalWatcher watcher({SIGUSR1, SIGUSR2}, [&](int s) { received.push_back(s); });
    // All signals are sent before the loop runs again, so the three SIGUSR1 become one call and
    // SIGUSR2 keeps its own.
    for (int i = 0; i < 3; ++i)
        kill(getpid(), SIGUSR1);
    kill(getpid(), SIGUSR2);
    ASSERT_TRUE(testsupport::spinUntil([&] { return received.size() >= 2; }));
    // Gives a surplus call time to arrive before the exact comparison.
    settle();
    EXPECT_EQ(received, (std::vector<int>{SIGUSR1, SIGUSR2}));
}

TEST(SignalWatcher, ASignalTakenByAnotherThreadStillReachesTheHandler)
{
    std::atomic<int> calls{0};
    std::mutex mutex;
    std::condition_variable wake;
    bool done = false;
    // A thread that existed before the watcher and blocks nothing.
    std::thread other([&] {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return done; });
    });
    SignalWatcher watcher({SIGTERM}, [&](int) { ++calls; });

    // With SIGTERM blocked here the kernel has to hand it to the other thread.
    sigset_t set, old;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, &old);
    kill(getpid(), SIGTERM);
    // The result is kept and checked at the end: a failed ASSERT here would return with the thread
    // still joinable, and destroying it would terminate the program.
    const bool called = testsupport::spinUntil([&] { return calls.load() == 1; });
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    wake.notify_all();
    other.join();
    EXPECT_TRUE(called);
}

TEST(SignalWatcher, HandlerRunsOnTheContextsThread)
{
    QThread worker;
    worker.start();
    QObject context;
    context.moveToThread(&worker);
    // Atomic because the worker writes it while this thread polls it.
    std::atomic<QThread*> ranOn{nullptr};
    {
        SignalWatcher watcher(
            {SIGUSR1}, [&](int) { ranOn = QThread::currentThread(); }, &context);
        // The notifier is set up on the worker's loop; a signal before that waits in the pipe.
        kill(getpid(), SIGUSR1);
        EXPECT_TRUE(testsupport::spinUntil([&] { return ranOn.load() != nullptr; }));
        EXPECT_EQ(ranOn.load(), &worker);
    } // cancelled from this thread while the reader lives on the worker
    EXPECT_EQ(disposition(SIGUSR1), SIG_DFL);
    // An object can be moved only from the thread it lives on, so the worker has to hand it back.
    // The blocking call makes sure this is done before the worker stops and the context is
    // destroyed here.
    QMetaObject::invokeMethod(
        &context, [&context] { context.moveToThread(QCoreApplication::instance()->thread()); },
        Qt::BlockingQueuedConnection);
    worker.quit();
    // A QThread must not be destroyed while it is still running.
    worker.wait();
}

TEST(SignalWatcher, CancelRestoresDefaultsOnceOnly)
{
    SignalWatcher watcher({SIGTERM}, [](int) {});
    EXPECT_NE(disposition(SIGTERM), SIG_DFL);
    watcher.cancel();
    EXPECT_EQ(disposition(SIGTERM), SIG_DFL);
    // SIG_IGN serves as a marker: if the second cancel restored the default again, it would be
    // overwritten.
    setDisposition(SIGTERM, SIG_IGN);
    watcher.cancel();
    EXPECT_EQ(disposition(SIGTERM), SIG_IGN) << "a second cancel touches nothing";
    setDisposition(SIGTERM, SIG_DFL);
}

// The ignored signal shows that an empty list leaves existing dispositions alone, both on
// construction and on cancel.
TEST(SignalWatcher, EmptyListDoesNothing)
{
    setDisposition(SIGUSR1, SIG_IGN);
    {
        SignalWatcher watcher({}, [](int) { ADD_FAILURE(); });
        watcher.cancel();
    }
    EXPECT_EQ(disposition(SIGUSR1), SIG_IGN);
    setDisposition(SIGUSR1, SIG_DFL);
}

TEST(SignalWatcher, CancelFromInsideTheHandler)
{
    int calls = 0;
    // Declared before it is filled, so that the handler can reach its own watcher.
    std::unique_ptr<SignalWatcher> watcher;
    watcher = std::make_unique<SignalWatcher>(std::vector<int>{SIGUSR1, SIGUSR2}, [&](int) {
        ++calls;
        watcher->cancel();
    });
    kill(getpid(), SIGUSR1);
    ASSERT_TRUE(testsupport::spinUntil([&] { return calls == 1; }));
    // Cancelling from within the call must neither crash nor let another call follow, and it
    // restores both signals, not just the one that arrived.
    settle();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(disposition(SIGUSR1), SIG_DFL);
    EXPECT_EQ(disposition(SIGUSR2), SIG_DFL);
    watcher.reset();
}

TEST(SignalWatcher, CancellingAnEarlierWatcherLeavesALaterOneAlone)
{
    int first = 0, second = 0;
    SignalWatcher earlier({SIGUSR1}, [&](int) { ++first; });
    SignalWatcher later({SIGUSR1}, [&](int) { ++second; });
    // The later watcher has taken over the disposition by now, so the earlier one must not reset
    // it.
    earlier.cancel();
    kill(getpid(), SIGUSR1); // would end the process if the default had come back
    ASSERT_TRUE(testsupport::spinUntil([&] { return second == 1; }));
    EXPECT_EQ(first, 0);
}

TEST(SignalWatcherDeathTest, AfterCancelTheSignalEndsTheProcess)
{
    // This style runs the test binary afresh for the child, instead of continuing in a fork that
    // may have inherited other threads' locks.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The normal exit with 0 is reached only if the signal did not kill the child, and
    // KilledBySignal then fails.
    EXPECT_EXIT(
        {
            SignalWatcher watcher({SIGINT, SIGTERM}, [](int) {});
            watcher.cancel();
            kill(getpid(), SIGTERM);
            std::_Exit(0);
        },
        testing::KilledBySignal(SIGTERM), "");
    // The same without an explicit cancel: leaving the scope has to restore the default too.
    EXPECT_EXIT(
        {
            {
                SignalWatcher watcher({SIGINT, SIGTERM}, [](int) {});
            }
            kill(getpid(), SIGINT);
            std::_Exit(0);
        },
        testing::KilledBySignal(SIGINT), "");
}

TEST(SignalWatcher, ChildrenStartFromDefaults)
{
    // A started program does not inherit the watcher: exec resets caught signals.
    SignalWatcher watcher({SIGTERM}, [](int) {});
    const pid_t child = fork();
    if (child == 0) {
        // In the shell, $$ is its own process id, so it signals itself. If SIGTERM did not have
        // its default action there, the shell would go on to exit with 0.
        execl("/bin/sh", "sh", "-c", "kill -TERM $$; exit 0", static_cast<char*>(nullptr));
        // Reached only if exec fails. _Exit keeps the forked copy from running the rest of the
        // tests.
        std::_Exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Both parts are needed: the child must have died from a signal, and that signal must be
    // SIGTERM.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
}
