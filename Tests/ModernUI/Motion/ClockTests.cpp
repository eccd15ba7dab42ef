#include "ModernUI/Motion/FrameClock.hpp"

#include "ModernUI/Motion/AnimationDriver.hpp"
#include "ModernUI/Motion/MediaClock.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <string>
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

// Clocks on the shared beat fire in the same pass of the event loop, so their repaints go out in
// one flush: each frame of the 30 Hz clock comes right beside one of the 60 Hz clock, before the
// event the 60 Hz handler posts is delivered. A rate off the beat still fires by itself.
TEST(FrameClock, ClocksOnTheBeatFireTogether)
{
    std::vector<std::string> seen;
    FrameClock fast([&](double) {
        seen.push_back("60");
        QMetaObject::invokeMethod(
            qApp, [&] { seen.push_back("loop"); }, Qt::QueuedConnection);
    });
    FrameClock slow([&](double) { seen.push_back("30"); });
    FrameClock odd([&](double) { seen.push_back("odd"); });
    fast.setPreferredFramesPerSecond(60);
    slow.setPreferredFramesPerSecond(30);
    odd.setPreferredFramesPerSecond(48);
    slow.setPaused(false);
    fast.setPaused(false);
    odd.setPaused(false);
    const auto count = [&](const char* what) { return std::count(seen.begin(), seen.end(), std::string(what)); };
    QElapsedTimer timer;
    timer.start();
    while ((count("30") < 10 || count("odd") < 3) && timer.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    fast.setPaused(true);
    slow.setPaused(true);
    odd.setPaused(true);
    ASSERT_GE(count("30"), 10);
    EXPECT_GE(count("odd"), 3);
    std::vector<std::string> beats; // the sequence without the odd clock
    std::copy_if(seen.begin(), seen.end(), std::back_inserter(beats), [](const auto& s) { return s != "odd"; });
    for (std::size_t i = 0; i < beats.size(); ++i) {
        if (beats[i] != "30")
            continue;
        const bool beside = (i > 0 && beats[i - 1] == "60") || (i + 1 < beats.size() && beats[i + 1] == "60");
        EXPECT_TRUE(beside) << "30 Hz frame " << i << " fired in a pass of its own";
    }
}

// The beat repeats while every clock's beats are among the fastest one's and is armed beat by beat
// otherwise; either way each clock fires at its own rate, and goes on once the fastest is paused.
TEST(FrameClock, ClocksOnTheBeatKeepTheirRatesInEverySet)
{
    const std::vector<std::vector<int>> sets = {{30, 10}, {30, 20}, {60, 15, 30}, {20}};
    for (const auto& rates : sets) {
        SCOPED_TRACE(::testing::PrintToString(rates));
        std::vector<int> frames(rates.size());
        std::vector<std::unique_ptr<FrameClock>> clocks;
        for (std::size_t i = 0; i < rates.size(); ++i) {
            clocks.push_back(std::make_unique<FrameClock>([&frames, i](double) { ++frames[i]; }));
            clocks.back()->setPreferredFramesPerSecond(rates[i]);
            clocks.back()->setPaused(false);
        }
        const auto waitForFrames = [&](std::size_t from, int least) {
            QElapsedTimer timer;
            timer.start();
            const auto enough = [&] {
                return std::all_of(frames.begin() + static_cast<std::ptrdiff_t>(from), frames.end(),
                                   [&](int n) { return n >= least; });
            };
            while (!enough() && timer.elapsed() < 30000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            return enough();
        };
        ASSERT_TRUE(waitForFrames(0, 6));
        // The same beats fire them: a clock whose beats are among another's never fires more often
        // than its share of that one's frames.
        for (std::size_t i = 0; i < rates.size(); ++i) {
            for (std::size_t j = 0; j < rates.size(); ++j) {
                if (rates[j] > rates[i] && rates[j] % rates[i] == 0) {
                    EXPECT_LE(frames[i], frames[j] * rates[i] / rates[j] + 1) << rates[i] << " Hz against " << rates[j];
                }
            }
        }
        clocks.front()->setPaused(true);
        std::fill(frames.begin(), frames.end(), 0);
        EXPECT_TRUE(waitForFrames(1, 4));
        EXPECT_EQ(frames.front(), 0);
    }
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

// Every host asks on every tick: the answer follows the list as widgets finish, are driven
// again, and die, even when a new widget takes a dead one's address before the next frame.
TEST(AnimationDriver, IsDrivingFollowsWidgetsThatFinishReturnAndDie)
{
    SharedManualClock manual;
    AnimationDriver& driver = AnimationDriver::shared();
    std::optional<QWidget> reused(std::in_place);
    QWidget* const address = &*reused;
    QWidget finishing;
    QWidget running;
    driver.drive(address, [](double) { return true; });
    driver.drive(&finishing, [](double) { return false; });
    driver.drive(&running, [](double) { return true; });
    EXPECT_TRUE(driver.isDriving(address));
    EXPECT_TRUE(driver.isDriving(&finishing));
    reused.reset();
    reused.emplace();
    ASSERT_EQ(&*reused, address);
    EXPECT_FALSE(driver.isDriving(address));
    EXPECT_TRUE(driver.isDriving(&running));
    driver.frameClock().fire();
    EXPECT_FALSE(driver.isDriving(address));
    EXPECT_FALSE(driver.isDriving(&finishing));
    EXPECT_TRUE(driver.isDriving(&running));
    driver.drive(address, [](double) { return true; });
    driver.drive(&running, [](double) { return false; });
    EXPECT_TRUE(driver.isDriving(address));
    EXPECT_TRUE(driver.isDriving(&running));
    driver.frameClock().fire();
    EXPECT_TRUE(driver.isDriving(address));
    EXPECT_FALSE(driver.isDriving(&running));
    reused.reset();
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

// A display link that repaints every driven widget leaves the driver's frames nothing to draw:
// it prunes at 10 Hz, and a frame that repaints, or a new animation, brings back 60 Hz.
TEST(AnimationDriver, SlowsDownWhileNoFrameRepaints)
{
    SharedManualClock manual;
    AnimationDriver& driver = AnimationDriver::shared();
    QWidget window;
    auto* child = new QWidget(&window);
    window.show();
    bool linkPaints = true;
    int repaints = 0;
    const auto drive = [&] {
        driver.drive(
            child, [](double) { return true; },
            [&] {
                if (linkPaints)
                    return false;
                ++repaints;
                return true;
            });
    };
    // A hidden widget's animation (a card's page that is not shown) draws nothing either.
    auto* hidden = new QWidget(&window);
    hidden->hide();
    int hiddenSteps = 0;
    driver.drive(hidden, [&](double) {
        ++hiddenSteps;
        return true;
    });
    drive();
    EXPECT_EQ(driver.framesPerSecond(), 60);
    driver.frameClock().fire();
    EXPECT_EQ(driver.framesPerSecond(), 10);
    EXPECT_TRUE(driver.isRunning());
    EXPECT_EQ(hiddenSteps, 1); // its animations still go on in time

    drive(); // another animation of the widget starts
    EXPECT_EQ(driver.framesPerSecond(), 60);
    driver.frameClock().fire();
    EXPECT_EQ(driver.framesPerSecond(), 10);

    linkPaints = false; // the link stops: the frames repaint again
    driver.frameClock().fire();
    EXPECT_EQ(repaints, 1);
    EXPECT_EQ(driver.framesPerSecond(), 60);

    driver.drive(child, [](double) { return false; });
    driver.drive(hidden, [](double) { return false; });
    driver.frameClock().fire();
    EXPECT_FALSE(driver.isRunning());
}

// While a link draws every driven widget, its 10 Hz frames step (prune) only every half second:
// a finished animation still leaves the list by then, and a frame on which a widget repaints on
// its own again brings back 60 Hz and steps on the next.
TEST(AnimationDriver, PrunesEveryHalfSecondWhileNoFrameRepaints)
{
    SharedManualClock manual;
    AnimationDriver& driver = AnimationDriver::shared();
    QWidget window;
    auto* child = new QWidget(&window);
    window.show();
    bool linkPaints = true;
    int steps = 0;
    double until = std::numeric_limits<double>::infinity();
    driver.drive(
        child,
        [&](double now) {
            ++steps;
            return now < until;
        },
        [&] { return !linkPaints; });
    driver.frameClock().fire();
    ASSERT_EQ(driver.framesPerSecond(), 10);
    ASSERT_EQ(steps, 1);
    for (int frame = 1; frame <= 10; ++frame) {
        manual.clock.advance(0.1);
        driver.frameClock().fire();
        EXPECT_EQ(steps, 1 + frame / 5) << "frame " << frame;
        EXPECT_EQ(driver.framesPerSecond(), 10);
    }

    // It ends between two prunes: driven until the next, gone at it.
    until = manual.clock.now();
    int framesToDrop = 0;
    while (driver.isDriving(child) && framesToDrop < 10) {
        manual.clock.advance(0.1);
        driver.frameClock().fire();
        ++framesToDrop;
    }
    EXPECT_EQ(framesToDrop, 5);
    EXPECT_FALSE(driver.isRunning());

    // Between prunes the widget draws its own frames again.
    until = std::numeric_limits<double>::infinity();
    steps = 0;
    driver.drive(
        child,
        [&](double now) {
            ++steps;
            return now < until;
        },
        [&] { return !linkPaints; });
    driver.frameClock().fire();
    driver.frameClock().fire();
    ASSERT_EQ(steps, 1);
    linkPaints = false;
    driver.frameClock().fire();
    EXPECT_EQ(driver.framesPerSecond(), 60);
    EXPECT_EQ(steps, 1);
    driver.frameClock().fire();
    EXPECT_EQ(steps, 2);

    driver.drive(child, [](double) { return false; });
    driver.frameClock().fire();
    EXPECT_FALSE(driver.isRunning());
}

// A slow animation that changes what is shown only now and then: the clock sleeps until the
// frame the widget asks for, draws that frame as the sleep ends, and a new animation or a hidden
// window ends the sleep.
TEST(AnimationDriver, SleepsUntilTheNextFrameAWidgetNeeds)
{
    SharedManualClock manual;
    AnimationDriver& driver = AnimationDriver::shared();
    QWidget window;
    auto* child = new QWidget(&window);
    window.show();
    int steps = 0;
    double wantedIn = 0.05;
    const auto drive = [&] {
        driver.drive(
            child,
            [&](double) {
                ++steps;
                return true;
            },
            [] { return true; }, [&](double now) { return now + wantedIn; });
    };
    drive();
    driver.frameClock().fire();
    EXPECT_EQ(steps, 1);
    EXPECT_TRUE(driver.isSleeping());
    EXPECT_FALSE(driver.isRunning()) << "no beat while it sleeps";
    QElapsedTimer deadline;
    deadline.start();
    while (steps == 1 && deadline.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    EXPECT_EQ(steps, 2) << "the frame that ends the sleep is drawn";

    // A frame wanted on the next beat or sooner keeps the clock running.
    wantedIn = 1.0 / 60;
    drive();
    EXPECT_FALSE(driver.isSleeping());
    driver.frameClock().fire();
    EXPECT_FALSE(driver.isSleeping());
    EXPECT_TRUE(driver.isRunning());

    wantedIn = 10;
    driver.frameClock().fire();
    ASSERT_TRUE(driver.isSleeping());
    drive(); // a press starts a spring
    EXPECT_FALSE(driver.isSleeping());
    EXPECT_TRUE(driver.isRunning());
    driver.frameClock().fire();
    ASSERT_TRUE(driver.isSleeping());
    window.hide();
    driver.frameClock().fire();
    EXPECT_FALSE(driver.isSleeping());
    EXPECT_FALSE(driver.isRunning());

    driver.drive(child, [](double) { return false; });
    driver.frameClock().fire();
    EXPECT_FALSE(driver.isDriving(child));
    EXPECT_FALSE(driver.isSleeping());
}

} // namespace modernui
