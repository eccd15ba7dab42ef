/*
 * Drives the quit path, its watchdog, the queue of open requests and the launch and window
 * policies inside the test process. For the quit path a harness replaces the hooks with counters:
 * a quit records its reason, a later pass of the event loop runs the job, and the terminate hook
 * then ends a local loop the test is waiting in. The watchdog ends the whole process, so it is
 * tested in child processes through death tests. The log observer, the signal handling and the
 * activation policy are shared by the process, so tests put back what later ones depend on.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMenu>
#include <QTimer>
#include <QWidget>
#include <qcoro/qcorotimer.h>

#include <unistd.h>

#include "Core/Log.hpp"
#include "Playback/AppSettings.hpp"
#include "Shell/App/ActivationPolicy.hpp"
#include "Shell/App/AppPresence.hpp"
#include "Shell/App/OpenRequests.hpp"
#include "Shell/App/QuitPath.hpp"
#include "Shell/App/QuitWatchdog.hpp"
#include "Support/TempDir.hpp"

using namespace std::chrono_literals;
using shell::QuitPath;

namespace {

// The "app" lines logged while it lives.
class AppLog {
public:
    // The observer belongs to the whole process and holds a pointer to this object, so the object
    // must stay in place until its destructor has removed it.
    AppLog()
    {
        core::Log::setObserver([this](std::string_view category, core::LogLevel, std::string_view message) {
            if (category != "app")
                return;
            // Lets a line be logged on another thread while the test is reading.
            std::lock_guard lock(mutex_);
            lines_.emplace_back(message);
        });
    }
    // Clears the observer and doesn't restore an earlier one, so two of these must not overlap.
    ~AppLog() { core::Log::setObserver(nullptr); }
    // Returns a copy made under the lock, so the caller can go through it while more lines arrive.
    std::vector<std::string> lines() const
    {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // Takes no lock itself: lines() does, and locking the same mutex twice on one thread would
    // deadlock.
    std::vector<std::string> matching(std::string_view prefix) const
    {
        std::vector<std::string> found;
        for (const auto& line : lines())
            if (line.starts_with(prefix))
                found.push_back(line);
        return found;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// A quit path whose watchdog never fires within a test and whose terminate ends a local loop.
struct Harness {
    std::vector<std::string> reasons;
    int menuCancels = 0;
    int jobs = 0;
    int terminations = 0;
    // Read when the job runs, so a test may set it after construction. At 0 the job finishes
    // without ever suspending.
    std::chrono::milliseconds jobTime = 0ms;
    QEventLoop loop;
    // Declared last and so destroyed first, while the counters and the loop that its hooks use
    // still exist.
    std::unique_ptr<QuitPath> path;

    Harness()
    {
        QuitPath::Hooks hooks;
        hooks.recordQuitRequest = [this](const std::string& reason) { reasons.push_back(reason); };
        hooks.cancelMenuTracking = [this] { ++menuCancels; };
        // A coroutine lambda keeps its captures in the lambda object, not in the coroutine's
        // frame. The hook must therefore live until a suspended job has resumed and finished,
        // which is why the path has to outlast the job.
        hooks.job = [this]() -> QCoro::Task<> {
            ++jobs;
            if (jobTime > 0ms)
                co_await QCoro::sleepFor(jobTime);
        };
        hooks.terminate = [this] {
            // The count is needed besides the quit, because quitting a loop that isn't running yet
            // has no effect.
            ++terminations;
            loop.quit();
        };
        path = std::make_unique<QuitPath>(std::move(hooks), std::make_unique<shell::QuitWatchdog>(24h));
    }

    // Runs the event loop until the path ends it (or the limit, which only ends a hung test, passes).
    bool runUntilTerminated(std::chrono::milliseconds limit = 30000ms)
    {
        // The path may have finished before the test gets here. Entering the loop then would wait
        // for a quit that has already happened, until the limit.
        if (terminations > 0)
            return true;
        // Exit code 1 tells a timeout from the 0 of a normal quit. The timer is tied to the loop,
        // so it goes away with the harness and can't fire into a later test.
        QTimer::singleShot(limit, &loop, [this] { loop.exit(1); });
        return loop.exec() == 0;
    }
};

} // namespace

TEST(QuitPath, AQuitRunsTheJobOnceThenEndsTheLoop)
{
    AppLog log;
    Harness h;
    h.jobTime = 20ms;
    // Returns before the job has run: the request is noted at once, and the rest waits for the
    // event loop.
    h.path->quit("SIGTERM");
    EXPECT_TRUE(h.path->quitRequested());
    EXPECT_FALSE(h.path->quitting()); // terminate is asked on the next pass
    EXPECT_EQ(h.terminations, 0);
    ASSERT_TRUE(h.runUntilTerminated());
    EXPECT_EQ(h.reasons, std::vector<std::string>{"SIGTERM"});
    EXPECT_EQ(h.menuCancels, 1);
    EXPECT_EQ(h.jobs, 1);
    EXPECT_EQ(h.terminations, 1);
    EXPECT_TRUE(h.path->mayTerminate());
    // Still armed after the job is done, so what follows the job is under the deadline too.
    EXPECT_TRUE(h.path->watchdog().isArmed());
    const std::vector<std::string> expected = {"quit: SIGTERM", "quit path: terminate requested", "quit path: done"};
    // The prefix matches both "quit: " and "quit path: " lines, so this checks their order and
    // that there are no others.
    EXPECT_EQ(log.matching("quit"), expected);
}

TEST(QuitPath, ASecondQuitIsIgnoredAndASecondTerminationRefused)
{
    Harness h;
    // Long enough for the timer at 30 ms to fall inside the job, which would end at about 100 ms.
    h.jobTime = 100ms;
    h.path->quit("SIGINT");
    h.path->quit("SIGINT");
    h.path->quit("menu");
    QTimer::singleShot(30ms, [&] {
        EXPECT_TRUE(h.path->quitting());
        // While the job runs, a second termination is refused, since granting it would end the
        // process with the job half done.
        EXPECT_EQ(h.path->shouldTerminate(), QuitPath::Reply::terminateCancel);
        h.path->quit("again");
    });
    ASSERT_TRUE(h.runUntilTerminated());
    // Four requests were made, three before the loop ran and one during the job, and the first
    // one's reason is the one kept.
    EXPECT_EQ(h.reasons, std::vector<std::string>{"SIGINT"});
    EXPECT_EQ(h.jobs, 1);
    EXPECT_EQ(h.terminations, 1);
    // Once the job has finished, any further request is granted at once.
    EXPECT_EQ(h.path->shouldTerminate(), QuitPath::Reply::terminateNow);
}

TEST(QuitPath, ASystemTerminationRunsTheFullPathWithoutAQuitRequest)
{
    AppLog log;
    Harness h;
    // Enters the path below quit(), so no reason is recorded and no "quit: " line is logged, yet
    // the job still runs.
    h.path->requestTermination();
    ASSERT_TRUE(h.runUntilTerminated());
    EXPECT_TRUE(h.reasons.empty());
    EXPECT_FALSE(h.path->quitRequested());
    EXPECT_EQ(h.jobs, 1);
    EXPECT_TRUE(log.matching("quit: ").empty());
    EXPECT_EQ(log.matching("quit path: done").size(), 1u);
}

TEST(QuitPath, QuitEventsOfTheApplicationGoThroughThePath)
{
    Harness h;
    h.jobTime = 20ms;
    h.path->install(*QCoreApplication::instance());
    EXPECT_FALSE(qApp->quitOnLastWindowClosed());
    QEvent quitEvent(QEvent::Quit);
    // sendEvent delivers before it returns, so the path is already quitting on the next line. With
    // quit() that takes another pass of the loop.
    QCoreApplication::sendEvent(QCoreApplication::instance(), &quitEvent);
    EXPECT_TRUE(h.path->quitting());
    EXPECT_EQ(h.terminations, 0); // the loop goes on until the job has finished
    ASSERT_TRUE(h.runUntilTerminated());
    EXPECT_EQ(h.jobs, 1);
    h.path.reset(); // removes its filter from the test's application
    // The application object is shared by the tests in this process, and install() had switched
    // this off.
    qApp->setQuitOnLastWindowClosed(true);
}

TEST(QuitPath, AnOpenMenuIsClosedAndThePlayerStillQuits)
{
    Harness h;
    QMenu menu;
    menu.addAction("Play");
    // Fires inside the menu's own nested loop, which is the case under test. The harness's menu
    // hook just counts, so the closing has to come from the path itself.
    QTimer::singleShot(50ms, [&] { h.path->quit("SIGTERM"); });
    // Only ends a hung test: a menu the quit left open.
    bool leftOpen = false;
    // Tied to the menu, so it is dropped when the test ends and never touches locals that are
    // gone.
    QTimer::singleShot(30s, &menu, [&] {
        leftOpen = true;
        menu.close();
    });
    menu.exec(QPoint(10, 10)); // returns only when the quit closes it
    EXPECT_FALSE(leftOpen) << "the quit did not close the menu";
    EXPECT_FALSE(menu.isVisible());
    ASSERT_TRUE(h.runUntilTerminated());
    EXPECT_EQ(h.jobs, 1);
}

TEST(QuitPath, SignalsBecomeQuitRequestsOnce)
{
    struct Case {
        int signalNumber;
        std::string reason;
    };
    for (const Case& c : {Case{SIGINT, "SIGINT"}, Case{SIGTERM, "SIGTERM"}}) {
        Harness h;
        h.jobTime = 50ms;
        // Must come before the signals are sent, because their default action would end the test
        // process.
        h.path->watchSignals();
        ::kill(::getpid(), c.signalNumber);
        ::kill(::getpid(), c.signalNumber);
        ASSERT_TRUE(h.runUntilTerminated()) << c.reason;
        // A late signal of the same kind changes nothing either.
        ::kill(::getpid(), c.signalNumber);
        // Gives the late signal a chance to become a request before the checks; without this pass
        // the test could succeed merely by looking too early.
        QCoreApplication::processEvents();
        EXPECT_EQ(h.reasons, std::vector<std::string>{c.reason});
        EXPECT_EQ(h.jobs, 1);
    }
    // SIGHUP is reported under the name SIGINT as well, so that reason doesn't prove which signal
    // arrived.
    EXPECT_EQ(QuitPath::signalReason(SIGHUP), "SIGINT");
}

TEST(QuitWatchdogDeathTest, AHungQuitIsCutOffWithStatus70)
{
    // In this style the child starts the test binary afresh instead of going on from a fork, which
    // matters in a process that may have other threads. Google Test restores its flags after each
    // test, so the death tests each set it themselves.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            core::Log::setObserver([](std::string_view category, core::LogLevel level, std::string_view message) {
                // A death test matches the child's standard error, so the fault line is copied
                // there. The length is passed explicitly because a string_view need not end in a
                // null.
                if (category == "app" && level == core::LogLevel::fault)
                    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
            });
            shell::QuitWatchdog watchdog(200ms);
            watchdog.arm();
            // A blocked main thread does not hold the watchdog up.
            std::this_thread::sleep_for(10s);
            std::exit(0);
        },
        ::testing::ExitedWithCode(shell::QuitWatchdog::exitStatus), "quit path over its deadline: exiting");
}

// Both checks are needed. Were the first timer still live, the child would end at 300 ms with the
// same status but without the message; were the second one dead, the message would appear but the
// child would end with 0.
TEST(QuitWatchdogDeathTest, RearmingReleasesTheEarlierTimer)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            shell::QuitWatchdog watchdog(300ms);
            watchdog.arm();
            std::this_thread::sleep_for(200ms);
            watchdog.arm(); // the first would fire at 300 ms; the second at 500 ms
            std::this_thread::sleep_for(200ms);
            std::fprintf(stderr, "alive at 400 ms\n");
            std::this_thread::sleep_for(10s);
            std::exit(0);
        },
        ::testing::ExitedWithCode(shell::QuitWatchdog::exitStatus), "alive at 400 ms");
}

// ---- open requests ----

namespace {

// Commands and skins go into one list, so their order relative to each other shows too. The
// callbacks hold a pointer to this object, so it must exist whenever the requests may call them.
struct Targets {
    std::vector<std::string> events;
    void attach(shell::OpenRequests& requests)
    {
        requests.setPerform([this](const core::RemoteCommand& command, const std::string& origin) {
            events.push_back(command.description() + " " + origin);
        });
        requests.setLoadSkins([this](const std::vector<std::string>& paths, const std::string& origin) {
            for (const auto& path : paths)
                events.push_back("skin " + path + " " + origin);
        });
    }
};

} // namespace

TEST(OpenRequests, RequestsBeforeLaunchHasFinishedWaitInOrder)
{
    shell::OpenRequests requests({"quillbox://play"});
    Targets targets;
    targets.attach(requests);
    // The file URL is queued although it is no command; sorting out happens when the URLs are
    // performed.
    requests.receive({"quillbox://next", "file:///tmp/notes.txt"}, "forwarded");
    requests.receiveSkins({"/skins/a.wsz"}, "forwarded");
    requests.receiveSkins({"/skins/b.wsz"}, "forwarded");
    EXPECT_TRUE(targets.events.empty());
    EXPECT_EQ(requests.pendingURLs(),
              (std::vector<std::string>{"quillbox://play", "quillbox://next", "file:///tmp/notes.txt"}));
    EXPECT_EQ(requests.pendingSkinFiles(), (std::vector<std::string>{"/skins/a.wsz", "/skins/b.wsz"}));

    AppLog log;
    // Doesn't empty the queues by itself: the list checked below holds no skin entries, and the
    // URLs are run by the explicit call that follows.
    requests.markReady();
    // The queue keeps the URLs without their origins, so the one received as "forwarded" is now
    // performed as "launch".
    requests.perform(requests.takePendingURLs(), "launch");
    EXPECT_TRUE(requests.pendingURLs().empty());
    EXPECT_EQ(targets.events, (std::vector<std::string>{"quillbox://play launch", "quillbox://next launch"}));
    EXPECT_EQ(log.matching("ignored URL"), std::vector<std::string>{"ignored URL file:///tmp/notes.txt"});
}

TEST(OpenRequests, OnceReadyRequestsGoStraightToTheirTargets)
{
    shell::OpenRequests requests;
    Targets targets;
    targets.attach(requests);
    requests.markReady();
    AppLog log;
    // The unusable text comes first, to show that it is logged and skipped without holding up the
    // command after it.
    requests.receive({"bogus", "quillbox://pause"}, "forwarded");
    requests.receiveSkins({"/skins/a.wsz"}, "forwarded");
    EXPECT_EQ(targets.events, (std::vector<std::string>{"quillbox://pause forwarded", "skin /skins/a.wsz forwarded"}));
    EXPECT_EQ(log.matching("ignored URL"), std::vector<std::string>{"ignored URL bogus"});
    EXPECT_TRUE(requests.pendingURLs().empty());
    EXPECT_TRUE(requests.pendingSkinFiles().empty());
}

// Ready, but with no skin loader attached. The file has to stay in the queue then, or it would be
// lost.
TEST(OpenRequests, SkinsWaitWhileThereIsNoFrontEnd)
{
    shell::OpenRequests requests;
    requests.markReady();
    requests.receiveSkins({"/skins/a.wsz"}, "forwarded");
    EXPECT_EQ(requests.pendingSkinFiles(), std::vector<std::string>{"/skins/a.wsz"});
}

// One command that starts playback is enough, wherever it stands in the list. Toggle counts as
// one, while an empty list, unusable text and a web address of an audio file do not.
TEST(OpenRequests, OnlyCommandsThatStartPlaybackCountAsPlayingAtOnce)
{
    struct Case {
        std::vector<std::string> texts;
        bool plays;
    };
    const Case cases[] = {
        {{}, false},
        {{"quillbox://genre/lo-fi"}, true},
        {{"quillbox://play"}, true},
        {{"quillbox://toggle"}, true},
        {{"quillbox://next"}, true},
        {{"quillbox://surprise-me"}, true},
        {{"quillbox://previous"}, true},
        {{"quillbox://pause", "quillbox://stop", "quillbox://quit", "quillbox://show"}, false},
        {{"bogus", "https://example.invalid/a.mp3"}, false},
        {{"bogus", "quillbox://pause", "quillbox://genre/lo-fi"}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shell::OpenRequests::startsPlayback(c.texts), c.plays) << ::testing::PrintToString(c.texts);
}

// ---- presence policy ----

TEST(AppPresence, TheLaunchPolicyFollowsTheStoredChoice)
{
    testsupport::TempDir temp;
    struct Case {
        // Empty means that no settings file is written, as on a first start.
        std::optional<std::string> stored;
        bool automation;
        shell::ActivationPolicy expected;
    };
    // Automation gives accessory whatever is stored. Otherwise just the exact text "menuBar" does:
    // "MenuBar" with a capital falls back to regular, as does having no file.
    const Case cases[] = {
        {std::nullopt, false, shell::ActivationPolicy::regular},
        {std::nullopt, true, shell::ActivationPolicy::accessory},
        {"menuBar", false, shell::ActivationPolicy::accessory},
        {"menuBarAndDock", true, shell::ActivationPolicy::accessory},
        {"dock", false, shell::ActivationPolicy::regular},
        {"MenuBar", false, shell::ActivationPolicy::regular},
    };
    int index = 0;
    for (const auto& c : cases) {
        // A folder per case, p0 to p5, so no case reads the settings saved by an earlier one.
        const auto profile = temp / ("p" + std::to_string(index++));
        const auto paths = core::Paths::resolve({"--profile", profile.string()}, {});
        if (c.stored) {
            std::filesystem::create_directories(playback::AppSettings::file(paths).parent_path());
            playback::AppSettings settings;
            settings.showIn = *c.stored;
            ASSERT_TRUE(settings.save(paths).has_value());
        }
        EXPECT_EQ(shell::AppPresence::launchPolicy(paths, c.automation), c.expected)
            << c.stored.value_or("none") << " " << c.automation;
    }
}

TEST(ActivationPolicy, AccessoryKeepsWindowsOutOfTheTaskbar)
{
    QWidget shown;
    shown.show();
    shell::Activation::set(shell::ActivationPolicy::accessory);
    EXPECT_EQ(shown.windowType(), Qt::Tool);
    // Qt hides a widget when its window flags change, so the policy has to show it again; this
    // check would catch a window that vanished.
    EXPECT_TRUE(shown.isVisible());

    // Shown after the change, to prove that the policy also reaches new windows and not just those
    // open at the time.
    QWidget later;
    later.show();
    EXPECT_EQ(later.windowType(), Qt::Tool);
    EXPECT_TRUE(later.isVisible());

    // Also leaves the process-wide policy at regular for the tests that follow.
    shell::Activation::set(shell::ActivationPolicy::regular);
    EXPECT_EQ(shown.windowType(), Qt::Window);
    EXPECT_EQ(later.windowType(), Qt::Window);
    EXPECT_TRUE(shown.isVisible());
    EXPECT_EQ(shell::Activation::current(), shell::ActivationPolicy::regular);
}

// Runs the path with its own default watchdog, whose deadline must therefore be shorter than the
// job's 20 s. The status is written out as 70, so a change to the constant would show up here.
// Hooks other than job and terminate stay unset, which the path has to accept.
TEST(QuitWatchdogDeathTest, ASlowQuitJobEndsWithStatus70AfterTheDeadline)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Status 70 is the watchdog's: the job alone would end with 0, after 20 s.
    EXPECT_EXIT(
        {
            core::Log::setObserver([](std::string_view category, core::LogLevel level, std::string_view message) {
                if (category == "app" && level == core::LogLevel::fault)
                    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
            });
            QuitPath::Hooks hooks;
            hooks.job = []() -> QCoro::Task<> {
                // A shutdown that blocks the main thread.
                std::this_thread::sleep_for(20s);
                // Makes the lambda a coroutine. It never awaits, so the sleep blocks the main
                // thread and its event loop, and the watchdog has to act without them.
                co_return;
            };
            hooks.terminate = [] { std::exit(0); };
            QuitPath path(std::move(hooks));
            path.quit("SIGTERM");
            QEventLoop loop;
            loop.exec();
            std::exit(0);
        },
        ::testing::ExitedWithCode(70), "quit path over its deadline: exiting");
}
