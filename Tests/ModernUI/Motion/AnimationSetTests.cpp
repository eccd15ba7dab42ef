/*
 * Checks how an animation set turns a key, the caller's model value and a time into the value to
 * show. Most tests add animations under string keys and read them at chosen times, so nothing
 * waits on a real clock. While an animation runs, its value wins; with none, or after its end, the
 * model value comes back. A finished animation keeps its key until a prune. Some tests ask an
 * animation or its timing directly.
 */
#include "ModernUI/Motion/AnimationSet.hpp"

#include "ModernUI/Motion/Motion.hpp"
#include "ModernUI/Motion/MotionPreference.hpp"

#include <QPointF>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace modernui {

namespace {

const Spring knobSpring{1, 300, 15};

// Clears the override when the test ends, even if an ASSERT returns early, so later tests don't
// inherit it. It doesn't restore an earlier override, so a nested guard would end the outer one's
// effect.
class ReduceMotionOverride {
public:
    explicit ReduceMotionOverride(bool reduce) { MotionPreference::setOverride(reduce); }
    ~ReduceMotionOverride() { MotionPreference::setOverride(std::nullopt); }
};

} // namespace

TEST(AnimationSet, PresentsTheModelWithoutAnimations)
{
    AnimationSet set;
    EXPECT_EQ(set.presentation("opacity", 0.4, 10), 0.4);
    EXPECT_FALSE(set.has("opacity"));
    EXPECT_FALSE(set.isRunning(10));
}

TEST(AnimationSet, EachKeyPresentsItsOwnAnimationAsKeysComeAndGo)
{
    // Keys a layer is asked for on every frame, two of one length and the same ends, and the empty key.
    const std::vector<std::string> keys{
        "position",          "pXsitioXn",           "pOsitiOn", "opacity", "bounds", "locations", "",
        "sublayerTransform", "transform.rotation.z"};
    AnimationSet set;
    std::vector<std::string> held;
    // Compares every key with `held`, the test's own record of what the set contains, so a change
    // to one key that disturbs another shows up. Key 3 at 0.5 must give 3 + 0.5 / 4 = 3.125; an
    // absent or finished key gives the model, 5.
    const auto check = [&](const char* step, double now) {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const bool holds = std::find(held.begin(), held.end(), keys[i]) != held.end();
            // Key i runs from i to i + 1 over (i + 1) seconds from time 0.
            const double expected = holds && now < i + 1.0 ? i + now / (i + 1.0) : 5.0;
            EXPECT_EQ(set.has(keys[i]), holds) << step << " '" << keys[i] << "'";
            EXPECT_DOUBLE_EQ(set.presentation(keys[i], 5.0, now), expected) << step << " '" << keys[i] << "'";
            EXPECT_DOUBLE_EQ(std::get<double>(set.presentation(keys[i], AnimatedValue(5.0), now)), expected)
                << step << " '" << keys[i] << "'";
        }
    };
    const auto add = [&](std::size_t i) {
        const double from = static_cast<double>(i);
        set.add(keys[i], BasicAnimation(from, from + 1, from + 1, TimingCurve::linear()), 0);
        held.push_back(keys[i]);
    };
    check("none", 0.5);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        add(i);
        check("added", 0.5);
    }
    for (std::size_t i = 0; i < keys.size(); i += 2) {
        EXPECT_TRUE(set.remove(keys[i]));
        held.erase(std::find(held.begin(), held.end(), keys[i]));
        check("removed", 0.5);
    }
    add(0);
    add(2);
    check("added again", 0.5);
    // Keys 0 and 1 have finished at 2.5 (and 2 just so): pruned, they are gone.
    EXPECT_TRUE(set.prune(3.5));
    // Keys 0, 1 and 2 ended at 1, 2 and 3 seconds. Key 3 lasts until 4, so it stays along with 5
    // and 7, and prune returned true.
    std::erase_if(held, [&](const std::string& key) { return key == keys[0] || key == keys[1] || key == keys[2]; });
    check("pruned", 3.5);
    set.removeAll();
    held.clear();
    check("all removed", 0.5);
}

TEST(AnimationSet, BasicAnimationRunsItsCurveThenShowsTheModel)
{
    AnimationSet set;
    set.add("opacity", BasicAnimation(0.0, 1.0, 0.12, Motion::easeOut()), 100);
    EXPECT_EQ(set.presentation("opacity", 1.0, 100), 0);
    EXPECT_NEAR(set.presentation("opacity", 1.0, 100.06), Motion::easeOut().value(0.5), 1e-9);
    EXPECT_TRUE(set.isRunning(100.1));
    EXPECT_EQ(set.presentation("opacity", 0.7, 100.2), 0.7); // finished: the model again
    // Reading past the end doesn't remove the animation; prune does, and returns false here
    // because none is left.
    EXPECT_TRUE(set.has("opacity"));
    EXPECT_FALSE(set.prune(100.2));
    EXPECT_FALSE(set.has("opacity"));
}

TEST(AnimationSet, AnAnimationAddedUnderARunningKeyStartsFromThePresentedValue)
{
    AnimationSet set;
    const QPointF off(10, 10);
    const QPointF on(24, 10);
    set.add("position", SpringAnimation(off, on, knobSpring), 0);
    const QPointF shown = set.presentation("position", on, 0.05);
    ASSERT_GT(shown.x(), off.x());
    ASSERT_LT(shown.x(), on.x());
    // The toggle back leaves the start value to the set.
    set.add("position", SpringAnimation(std::nullopt, off, knobSpring), 0.05, on);
    // No time has passed since the second add, so this reads its start value. A set that started
    // from the model `off`, or from the `on` given to add, would miss `shown`.
    const QPointF restart = set.presentation("position", off, 0.05);
    EXPECT_NEAR(restart.x(), shown.x(), 1e-9);
    EXPECT_NEAR(restart.y(), shown.y(), 1e-9);
    // Just short of the settling time the spring still runs. Once finished, the set would return
    // the model, `off` itself, and the check would prove nothing.
    EXPECT_NEAR(set.presentation("position", off, 0.05 + knobSpring.settlingDuration() - 1e-6).x(), off.x(), 0.02);
    // One key, one animation.
    EXPECT_EQ(set.keys().size(), 1u);
}

TEST(AnimationSet, KeyframesHoldThenMoveLinearly)
{
    // The marquee's strip: rest during the pause p, then slide by D.
    const double travel = 464;
    // 464 / 30 + 2.4 is about 17.87 s, so the pause takes about 0.134 of the cycle. Key times are
    // fractions of the duration, one for each value, and the two zeros make the rest.
    const double cycle = travel / 30 + 2.4;
    const double pause = 2.4 / cycle;
    KeyframeAnimation scroll;
    const std::array<double, 3> values{0, 0, -travel};
    scroll.setKeyframes(values);
    scroll.keyTimes = {0, pause, 1};
    scroll.duration = cycle;
    scroll.repeatCount = std::numeric_limits<double>::infinity();
    AnimationSet set;
    set.add("position.x", scroll, 0);
    EXPECT_EQ(set.presentation("position.x", 0.0, 1.0), 0);
    EXPECT_EQ(set.presentation("position.x", 0.0, 2.39), 0);
    const double middle = 2.4 + (cycle - 2.4) / 2;
    EXPECT_NEAR(set.presentation("position.x", 0.0, middle), -travel / 2, 1e-6);
    EXPECT_NEAR(set.presentation("position.x", 0.0, cycle + 1.0), 0, 1e-9); // the second cycle rests again
    EXPECT_TRUE(set.isRunning(1e6));
}

TEST(AnimationSet, CubicKeyframesPassThroughTheirValues)
{
    KeyframeAnimation drift;
    drift.setKeyframes(std::vector<AnimatedValue>{QPointF(0, 0), QPointF(10, 4), QPointF(3, 9), QPointF(-2, 1)});
    drift.calculation = KeyframeAnimation::Calculation::cubic;
    drift.duration = 3;
    drift.repeatCount = 2;
    const std::array<QPointF, 4> expected{QPointF(0, 0), QPointF(10, 4), QPointF(3, 9), QPointF(-2, 1)};
    // Without key times the four values spread evenly over 3 s, so value i falls at second i. The
    // last is read just before 3 s instead, because at 3 s the second repeat begins at (0, 0).
    for (int i = 0; i < 3; ++i) {
        const QPointF at = animatedAs<QPointF>(drift.value(i, QPointF()), QPointF(99, 99));
        EXPECT_NEAR(at.x(), expected[i].x(), 1e-9) << i;
        EXPECT_NEAR(at.y(), expected[i].y(), 1e-9) << i;
    }
    const QPointF last = animatedAs<QPointF>(drift.value(2.999999, QPointF()), QPointF());
    EXPECT_NEAR(last.x(), -2, 1e-4);
    // Between values the path bends (not the straight line from (0, 0) to (10, 4)).
    const QPointF between = animatedAs<QPointF>(drift.value(0.5, QPointF()), QPointF());
    // On the straight line y is 0.4 x, so this difference would be 0.
    EXPECT_GT(std::abs(between.y() - between.x() * 0.4), 0.1);
}

TEST(AnimationSet, AutoreversingSixRepeatsEndsAtTheStartValue)
{
    // The prompt button's breathing glow.
    BasicAnimation breathe(0.25, 0.75, 1.6, Motion::easeInOut());
    breathe.autoreverses = true;
    breathe.repeatCount = 6;
    // Each repeat runs forth and back: 6 * 2 * 1.6 = 19.2 s.
    EXPECT_NEAR(breathe.activeDuration(), 19.2, 1e-9);
    AnimationSet set;
    set.add("opacity", breathe, 0);
    EXPECT_NEAR(set.presentation("opacity", 0.45, 1.6), 0.75, 1e-9);
    EXPECT_NEAR(set.presentation("opacity", 0.45, 3.2 - 1e-9), 0.25, 1e-6);
    EXPECT_NEAR(set.presentation("opacity", 0.45, 19.2 - 1e-9), 0.25, 1e-6);
    EXPECT_FALSE(set.isRunning(19.2 + 1e-9));
    EXPECT_EQ(set.presentation("opacity", 0.45, 19.3), 0.45);
}

// A view that repeats for hours asks the cycle's position each frame: it is exactly the remainder
// of the time by the period, at cycle boundaries and one step either side of them too.
TEST(AnimationSet, ARepeatingCycleIsExactlyWhereTheRemainderPutsItHoweverLongItRuns)
{
    // The fixed seed repeats the same times from run to run. Drawing the exponent evenly spreads
    // them over all magnitudes from 0.001 to 1e16 s.
    std::mt19937_64 random(159);
    std::uniform_real_distribution<double> exponent(-3, 16);
    for (const double duration : {0.25, 1.0 / 3, 1.7, 2.5, 0.1}) {
        for (const bool autoreverses : {false, true}) {
            SCOPED_TRACE(testing::Message() << duration << (autoreverses ? " reversing" : ""));
            AnimationTiming timing;
            timing.duration = duration;
            timing.autoreverses = autoreverses;
            timing.repeatCount = std::numeric_limits<double>::infinity();
            const double period = autoreverses ? 2 * duration : duration;
            std::vector<double> times{0, duration, 1e15, 1e17, std::numeric_limits<double>::max()};
            for (const double cycles : {1.0, 2.0, 3.0, 7.0, 1000.0, 123457.0, 1e9, 0x1p52}) {
                const double boundary = cycles * period;
                // The second argument of nextafter only gives the direction. At 2^52 cycles of
                // 0.25 s the boundary is 2^50, where the next double up is a whole 0.25 s away.
                times.insert(times.end(), {boundary, std::nextafter(boundary, 0.0), std::nextafter(boundary, 1e300),
                                           boundary + 0.3 * duration, boundary + 1.3 * duration});
            }
            for (int i = 0; i < 2000; ++i)
                times.push_back(std::pow(10.0, exponent(random)));
            for (const double t : times) {
                const double within = std::fmod(t, period);
                // The way back is mirrored: with a 0.25 s duration, 0.4 s into the period gives 2
                // - 1.6 = 0.4. Without reversing, the remainder stays below the duration and the
                // first branch applies.
                const double expected = within < duration ? within / duration : 2 - within / duration;
                ASSERT_EQ(timing.progress(t), timing.curve.value(expected)) << std::hexfloat << t;
            }
        }
    }
}

TEST(AnimationSet, UnderReduceMotionSpringsJump)
{
    const ReduceMotionOverride reduce(true);
    EXPECT_TRUE(MotionPreference::reduceMotion());
    AnimationSet set;
    set.add("position", BasicAnimation(0.0, 1.0, 1), 0);
    set.add("sublayerTransform", SpringAnimation(QTransform(), QTransform::fromScale(0.95, 0.95), {1, 600, 22}), 0);
    EXPECT_FALSE(set.has("sublayerTransform"));
    // The spring was not stored, so the model shows at once, without any movement from the
    // identity's 1.
    EXPECT_EQ(set.presentation("sublayerTransform", QTransform::fromScale(0.95, 0.95), 0.01).m11(), 0.95);
    EXPECT_TRUE(set.has("position")); // only springs are left out
}

TEST(AnimationSet, SpringDurationAndListValues)
{
    const SpringAnimation press(QTransform(), QTransform::fromScale(0.88, 0.88), {1, 600, 22});
    EXPECT_DOUBLE_EQ(press.duration, Spring({1, 600, 22}).settlingDuration());
    const std::array<double, 4> a{0, 0, 0.92, 1};
    const std::array<double, 4> b{0, 0.08, 0.92, 1};
    // Lists blend element by element: index 1 goes from 0 to 0.08, so halfway it is 0.04.
    const auto halfway = animatedAs<std::vector<double>>(interpolate(numberArray(a), numberArray(b), 0.5), {});
    ASSERT_EQ(halfway.size(), 4u);
    EXPECT_DOUBLE_EQ(halfway[1], 0.04);
    EXPECT_TRUE(std::get<std::vector<double>>(numberArray({})).empty());
}

} // namespace modernui
