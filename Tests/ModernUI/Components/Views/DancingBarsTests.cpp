/*
 * Checks the small bars that dance by scaling vertically: where they stand at rest, which
 * keyframes they get, and that reduced motion keeps them still. Each test sets the clock and the
 * motion preference before it builds and places the view, then calls setAnimating and inspects the
 * animations on the bars. The last test writes a picture for each appearance.
 */
#include "ModernUI/Components/Views/DancingBars.hpp"

#include "../Controls/ControlTestSupport.hpp"
#include "ModernUI/Motion/Animation.hpp"
#include "ViewShots.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace modernui {

namespace {

// The dance runs under the property it moves.
constexpr const char* barsDanceKey = "transform.scale.y";

} // namespace

TEST(DancingBars, BarsFollowTheKeyframeTable)
{
    testcontrols::ControlClock time;
    testcontrols::ReducedMotion motion(false);
    DancingBars bars;
    testcontrols::place(bars, QRect(0, 0, 11, 10));
    struct Case {
        double x;
        double rest;
        std::vector<double> scales;
        double duration;
    };
    // Each scale list ends on the value it starts with, so a repeat does not jump. The durations
    // differ, so the bars drift apart and line up again only after 31.5 s (35, 42 and 30 rounds).
    const std::array<Case, 3> table{{{1.1, 0.45, {0.3, 1.0, 0.5, 0.85, 0.3}, 0.9},
                                     {5.5, 0.8, {0.9, 0.35, 1.0, 0.45, 0.9}, 0.75},
                                     {9.9, 0.6, {0.55, 0.85, 0.3, 1.0, 0.55}, 1.05}}};
    for (std::size_t i = 0; i < 3; ++i) {
        // Eleven points in five equal columns make 2.2 each; the first, third and fifth have their
        // centres at 1.1, 5.5 and 9.9.
        EXPECT_NEAR(bars.bars()[i]->position().x(), table[i].x, 1e-9);
        EXPECT_EQ(bars.bars()[i]->position().y(), 10);
        EXPECT_EQ(bars.bars()[i]->transform().m22(), table[i].rest);
        EXPECT_FALSE(bars.bars()[i]->animations().has(barsDanceKey));
    }
    bars.setAnimating(true);
    for (std::size_t i = 0; i < 3; ++i) {
        // The cast gives null for a missing animation or one of another type, and the assertion
        // stops before it is read.
        const auto* dance =
            dynamic_cast<const KeyframeAnimation*>(bars.bars()[i]->animations().animation(barsDanceKey));
        ASSERT_NE(dance, nullptr);
        EXPECT_EQ(dance->duration, table[i].duration);
        EXPECT_EQ(dance->calculation, KeyframeAnimation::Calculation::cubic);
        EXPECT_TRUE(std::isinf(dance->repeatCount));
        ASSERT_EQ(dance->values.size(), 5U);
        for (std::size_t k = 0; k < 5; ++k)
            EXPECT_EQ(std::get<double>(dance->values[k]), table[i].scales[k]);
    }
    bars.setAnimating(false);
    EXPECT_FALSE(bars.bars()[1]->animations().has(barsDanceKey));
    EXPECT_TRUE(bars.testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST(DancingBars, StillUnderReduceMotion)
{
    testcontrols::ControlClock time;
    testcontrols::ReducedMotion motion(true);
    DancingBars bars;
    testcontrols::place(bars, QRect(0, 0, 11, 10));
    bars.setAnimating(true);
    for (const auto& bar : bars.bars())
        EXPECT_TRUE(bar->animations().isEmpty());
}

TEST(DancingBars, PicturesInBothAppearances)
{
    testcontrols::ControlClock time;
    testcontrols::ReducedMotion motion(false);
    for (const SystemAppearance appearance : {SystemAppearance::dark, SystemAppearance::light}) {
        DancingBars bars;
        bars.setColor(appearance == SystemAppearance::dark ? QColor(10, 132, 255) : QColor(0, 122, 255));
        testcontrols::place(bars, QRect(0, 0, 11, 10));
        bars.setAnimating(true);
        // Moves every bar into the middle of its round, so the picture does not show the first
        // keyframe.
        time.clock.advance(0.3);
        EXPECT_TRUE(viewshots::write(viewshots::grab(bars, appearance, 4), "dancing-bars", appearance));
    }
}

} // namespace modernui
