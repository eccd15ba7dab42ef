/*
 * Checks when a delayed action runs: after the window is exposed, on the next turn if there is no
 * visible window, at a time limit if exposure does not come, and not at all once its context
 * object is gone. The tests spin the Qt event loop themselves and count the runs.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <QWindow>

#include "Shell/App/FirstFrame.hpp"

using namespace std::chrono_literals;

namespace {

// Runs the loop until `done` or a deadline that only ends a hung test.
bool spinUntil(const std::function<bool()>& done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Asked once more, so that a run on the last turn before the deadline still counts.
    return done();
}

// Gives a wrong second run twenty turns in which to show up.
void spinBriefly()
{
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

TEST(FirstFrame, TheActionRunsOnceOnATurnAfterTheShownWindowIsExposed)
{
    QWidget window;
    window.resize(60, 40);
    window.show();
    QObject context;
    int runs = 0;
    bool exposedWhenRun = false;
    shell::FirstFrame::after(&window, 10s, &context, [&] {
        ++runs;
        exposedWhenRun = window.windowHandle() && window.windowHandle()->isExposed();
    });
    // The action must not run inside the call itself, even if the window is already exposed.
    EXPECT_EQ(runs, 0);
    ASSERT_TRUE(spinUntil([&] { return runs > 0; }));
    EXPECT_TRUE(exposedWhenRun);
    spinBriefly();
    EXPECT_EQ(runs, 1);
}

TEST(FirstFrame, WithoutAVisibleWindowTheActionRunsOnTheNextTurn)
{
    QWidget hidden;
    QObject context;
    int runs = 0;
    shell::FirstFrame::after(&hidden, 10s, &context, [&] { ++runs; });
    shell::FirstFrame::after(nullptr, 10s, &context, [&] { ++runs; });
    EXPECT_EQ(runs, 0);
    ASSERT_TRUE(spinUntil([&] { return runs == 2; }));
    spinBriefly();
    EXPECT_EQ(runs, 2);
}

TEST(FirstFrame, AWindowThatIsNeverExposedRunsTheActionAfterTheLimit)
{
    QWidget window;
    // Qt treats the window as shown but puts nothing on the screen, which leaves the 20 ms limit
    // as the trigger.
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.show();
    QObject context;
    int runs = 0;
    shell::FirstFrame::after(&window, 20ms, &context, [&] { ++runs; });
    ASSERT_TRUE(spinUntil([&] { return runs > 0; }));
    spinBriefly();
    EXPECT_EQ(runs, 1);
}

TEST(FirstFrame, NothingRunsOnceTheContextIsGone)
{
    QWidget window;
    window.resize(60, 40);
    window.show();
    auto context = std::make_unique<QObject>();
    int runs = 0;
    shell::FirstFrame::after(&window, 20ms, context.get(), [&] { ++runs; });
    shell::FirstFrame::after(nullptr, 20ms, context.get(), [&] { ++runs; });
    // Destroyed before the loop turns, so both waiting actions must be dropped.
    context.reset();
    spinBriefly();
    QElapsedTimer clock;
    clock.start();
    // 100 ms is well past the 20 ms limit, so a timer left behind would have fired by now.
    while (clock.elapsed() < 100)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(runs, 0);
}
