#include "ModernUI/Motion/FrameClock.hpp"

#include "ModernUI/Motion/AnimationDriver.hpp"
#include "ModernUI/Motion/MediaClock.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

namespace modernui {

namespace {

class SharedManualClock {
public:
    SharedManualClock() { previous_ = MediaClock::replaceShared(&clock); }
    ~SharedManualClock() { MediaClock::replaceShared(previous_); }
    ManualMediaClock clock;

private:
    MediaClock* previous_ = nullptr;
};

} // namespace

TEST(MediaClock, SystemClockMovesForwardAndManualClockIsReplaceable)
{
    const double a = MediaClock::shared().now();
    const double b = MediaClock::shared().now();
    EXPECT_GE(b, a);
    {
        SharedManualClock manual;
        manual.clock.set(5);
        EXPECT_EQ(MediaClock::shared().now(), 5);
        manual.clock.advance(0.25);
        EXPECT_EQ(MediaClock::shared().now(), 5.25);
    }
    EXPECT_GE(MediaClock::shared().now(), b);
}

TEST(FrameClock, FiresWithTheMediaTimeAtItsRateUntilPaused)
{
    SharedManualClock manual;
    manual.clock.set(42);
    std::vector<double> frames;
    FrameClock clock([&](double now) { frames.push_back(now); });
    EXPECT_TRUE(clock.isPaused());
    clock.fire();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], 42);

    clock.setPreferredFramesPerSecond(100);
    clock.setPaused(false);
    // Running, it fires by itself: wait for frames (a loaded machine gives them more slowly).
    QElapsedTimer timer;
    timer.start();
    while (frames.size() <= 10 && timer.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    clock.setPaused(true);
    const std::size_t fired = frames.size();
    EXPECT_GT(fired, 10u);
    // Paused, it stays still.
    timer.restart();
    while (timer.elapsed() < 60)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(frames.size(), fired);
}

TEST(AnimationDriver, RepaintsWhileTheStepRunsThenStops)
{
    SharedManualClock manual;
    AnimationDriver& driver = AnimationDriver::shared();
    QWidget widget;
    int steps = 0;
    double until = manual.clock.now() + 0.1;
    driver.drive(&widget, [&](double now) {
        ++steps;
        return now < until;
    });
    EXPECT_TRUE(driver.isDriving(&widget));
    EXPECT_TRUE(driver.isRunning());
    driver.frameClock().fire();
    EXPECT_TRUE(driver.isDriving(&widget));
    manual.clock.advance(0.2);
    driver.frameClock().fire();
    EXPECT_EQ(steps, 2);
    EXPECT_FALSE(driver.isDriving(&widget));
    EXPECT_FALSE(driver.isRunning());
}

TEST(AnimationDriver, DropsDestroyedWidgets)
{
    AnimationDriver& driver = AnimationDriver::shared();
    auto widget = std::make_unique<QWidget>();
    driver.drive(widget.get(), [](double) { return true; });
    widget.reset();
    driver.frameClock().fire();
    EXPECT_FALSE(driver.isRunning());
}

TEST(AnimationDriver, RestsWhileNoDrivenWidgetIsVisibleAndGoesOnWhenOneIsShown)
{
    SharedManualClock manual;
    AnimationDriver& driver = AnimationDriver::shared();
    QWidget window;
    auto* child = new QWidget(&window);
    window.show();
    int steps = 0;
    driver.drive(child, [&](double) {
        ++steps;
        return true; // a repeating animation, like the live bar's sweep
    });
    driver.frameClock().fire();
    EXPECT_TRUE(driver.isRunning());

    window.hide();
    driver.frameClock().fire();
    EXPECT_FALSE(driver.isRunning());
    EXPECT_TRUE(driver.isDriving(child));
    EXPECT_EQ(steps, 2);

    window.show();
    EXPECT_TRUE(driver.isRunning());
    driver.frameClock().fire();
    EXPECT_EQ(steps, 3);

    // Ended while hidden: dropped on the first frame after the window shows again.
    window.hide();
    driver.drive(child, [&](double) {
        ++steps;
        return false;
    });
    driver.frameClock().fire();
    EXPECT_FALSE(driver.isDriving(child));
    EXPECT_FALSE(driver.isRunning());
    window.show();
    EXPECT_FALSE(driver.isRunning());
}

} // namespace modernui
