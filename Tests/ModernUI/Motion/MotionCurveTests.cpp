/*
 * Samples the timing curves and the spring as plain functions of time, without a clock or a
 * running animation. The curves take a fraction and must hold it to 0 through 1, while the spring
 * takes a time and may pass 1 on its way. The settling duration is checked against the position
 * reached by then.
 */
#include "ModernUI/Motion/Motion.hpp"

#include "ModernUI/Motion/Spring.hpp"
#include "ModernUI/Motion/TimingCurve.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace modernui {

TEST(TimingCurve, SharedCurvesAtTheMiddle)
{
    EXPECT_NEAR(Motion::easeOut().value(0.5), 0.9614, 0.001);
    EXPECT_NEAR(Motion::easeInOut().value(0.5), 0.7623, 0.001);
    EXPECT_EQ(&Motion::easeOut(), &Motion::easeOut());
}

TEST(TimingCurve, EndsAreFixedAndFractionsAreHeld)
{
    for (const TimingCurve& curve : {Motion::easeOut(), Motion::easeInOut(), TimingCurve::linear()}) {
        EXPECT_EQ(curve.value(0), 0);
        EXPECT_EQ(curve.value(1), 1);
        EXPECT_EQ(curve.value(-3), 0);
        EXPECT_EQ(curve.value(7), 1);
        EXPECT_EQ(curve.value(std::numeric_limits<double>::quiet_NaN()), 0);
        double previous = 0;
        for (int i = 1; i <= 100; ++i) {
            const double value = curve.value(i / 100.0);
            // A drop of up to 1e-12 passes as rounding.
            EXPECT_GE(value, previous - 1e-12);
            previous = value;
        }
    }
    EXPECT_DOUBLE_EQ(TimingCurve::linear().value(0.3), 0.3);
}

TEST(Spring, SettlesAsTheSwitchKnobDoes)
{
    const Spring knob{1, 300, 15};
    EXPECT_NEAR(knob.settlingDuration(), 0.885, 0.01);
    EXPECT_EQ(knob.value(0), 0);
    EXPECT_GT(knob.value(0.2), 1); // underdamped: it overshoots
    EXPECT_NEAR(knob.value(2), 1, 1e-4);
}

TEST(Spring, DampingRegimesAndBadParameters)
{
    // With mass 1 and stiffness 100 the critical damping is 2 * sqrt(100) = 20, so 60 lies above
    // it and neither spring may overshoot.
    const Spring critical{1, 100, 20};
    const Spring overdamped{1, 100, 60};
    for (const Spring& spring : {critical, overdamped}) {
        double previous = 0;
        for (int i = 1; i < 300; ++i) {
            const double value = spring.value(i / 100.0);
            EXPECT_GE(value, previous);
            EXPECT_LE(value, 1 + 1e-12);
            previous = value;
        }
        EXPECT_GT(spring.settlingDuration(), 0);
        EXPECT_LE(std::abs(1 - spring.value(spring.settlingDuration() + 0.01)), 0.001);
    }
    // Zero mass gives no motion to compute: the value is 1 at once and the duration 0.
    const Spring broken{0, 300, 15};
    EXPECT_EQ(broken.value(0.1), 1);
    EXPECT_EQ(broken.settlingDuration(), 0);
}

} // namespace modernui
