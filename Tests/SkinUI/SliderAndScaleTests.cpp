/*
 * Checks the arithmetic that turns slider positions into values and skin coordinates into window
 * coordinates. A track is looked up by control and window kind, then converts between a pointer
 * coordinate and a fraction from 0 to 1; the value helpers turn such a fraction into balance or
 * decibels. The scale tests cover the permitted steps, the rounded window sizes and the mappings
 * that build on those sizes.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "SkinUI/SkinScale.hpp"
#include "SkinUI/SliderTrack.hpp"
#include "SkinUI/SliderValues.hpp"

using namespace skinui;
using skinkit::Control;
using skinkit::WindowKind;

TEST(SliderTrack, TracksPerKind)
{
    EXPECT_TRUE(SliderTrack::track(Control::position, WindowKind::shade).has_value());
    EXPECT_FALSE(SliderTrack::track(Control::volume, WindowKind::shade).has_value());
    ASSERT_TRUE(SliderTrack::track(Control::band4, WindowKind::eq).has_value());
    EXPECT_EQ(SliderTrack::track(Control::band4, WindowKind::eq)->origin, 38);
    EXPECT_EQ(SliderTrack::track(Control::band4, WindowKind::eq)->axis, SliderTrack::Axis::vertical);
    EXPECT_FALSE(SliderTrack::track(Control::band4, WindowKind::eqShade).has_value());
    EXPECT_EQ(SliderTrack::track(Control::playlistScrollbar, WindowKind::playlist),
              (SliderTrack{SliderTrack::Axis::vertical, 20, 156, 18}));
    EXPECT_EQ(SliderTrack::track(Control::balance, WindowKind::eqShade),
              (SliderTrack{SliderTrack::Axis::horizontal, 164, 40, 3}));
}

TEST(SliderTrack, LeadingGrabAndFraction)
{
    const SliderTrack volume = *SliderTrack::track(Control::volume, WindowKind::main);
    // The track starts at 107 and travels 51, so fraction 1 lands on 158. NaN counts as fraction
    // 0.
    EXPECT_EQ(volume.leading(1), 158);
    EXPECT_EQ(volume.leading(std::nan("")), 107);
    // At 0.2 the thumb leads at 107 + 10.2 = 117.2, so a press at 120 holds it 2.8 in. A press at
    // 140 misses the thumb and gets the fixed offset 7.
    EXPECT_NEAR(volume.grabOffset(120, 0.2), 2.8, 1e-9);
    EXPECT_EQ(volume.grabOffset(140, 0.2), 7);
    EXPECT_EQ(volume.fraction(300.0, 0.0), 1);
    EXPECT_EQ(volume.fraction(std::numeric_limits<double>::infinity(), 0.0), 0);
    const SliderTrack flat{SliderTrack::Axis::horizontal, 0, 0, 3};
    // A track without travel must give 0 rather than divide by zero.
    EXPECT_EQ(flat.fraction(5.0, 0.0), 0);
    EXPECT_EQ(volume.coordinate({1, 2}), 1);
}

TEST(SliderValues, BalanceAndDecibels)
{
    // Balance is 2f - 1, clamped, with a dead zone at the centre: 0.6 gives 0.2 and becomes 0,
    // while 0.625 gives 0.25 and stays.
    for (auto [f, b] : {std::pair{0.5, 0.0}, {0.6, 0.0}, {0.625, 0.25}, {0.375, -0.25}, {1.2, 1.0}, {-1.0, -1.0}})
        EXPECT_DOUBLE_EQ(SliderValues::balance(f), b) << f;
    // Decibels are 12 - 24f: the top of the slider is +12. 0.49 would give 0.24 and snaps to 0,
    // while 0.45 keeps its 1.2.
    for (auto [f, d] : {std::pair{0.5, 0.0}, {0.49, 0.0}, {0.45, 1.2}, {0.25, 6.0}, {0.0, 12.0}, {1.5, -12.0}})
        EXPECT_NEAR(SliderValues::decibels(f), d, 1e-12) << f;
    for (auto [d, f] : {std::pair{12.0, 0.0}, {-12.0, 1.0}, {6.0, 0.25}, {std::nan(""), 1.0}})
        EXPECT_DOUBLE_EQ(SliderValues::eqFraction(d), f) << d;
    EXPECT_EQ(SliderValues::balanceFraction(-3), 0);
    EXPECT_EQ(SliderValues::balanceFraction(1), 1);
}

TEST(SkinScale, ClampLabelAndSizes)
{
    // The nearest step wins and an exact tie goes down: 1.75 becomes 1.5 and 2.25 becomes 2.
    for (auto [s, c] :
         {std::pair{0.5, 1.0}, {1.1, 1.2}, {1.75, 1.5}, {2.25, 2.0}, {2.2, 2.0}, {4.0, 3.0}, {std::nan(""), 1.0}})
        EXPECT_EQ(SkinScale::clamp(s), c) << s;
    EXPECT_EQ(SkinScale::label(2), "2x");
    EXPECT_EQ(SkinScale::label(1.5), "1.5x");
    EXPECT_EQ(SkinScale::label(1.2), "1.2x");
    EXPECT_TRUE(SkinScale::isWhole(2.0));
    EXPECT_FALSE(SkinScale::isWhole(2.5));
    // Halves round up: 275 * 2.5 = 687.5 becomes 688, and 275 * 1.5 = 412.5 becomes 413.
    EXPECT_EQ(SkinScale::intSize(WindowKind::playlist, 2.5), (skinkit::IntSize{688, 580}));
    EXPECT_EQ(SkinScale::intSize(WindowKind::main, 1.5), (skinkit::IntSize{413, 174}));
    EXPECT_EQ(SkinScale::intSize(WindowKind::main, 1.2), (skinkit::IntSize{330, 139}));
    EXPECT_EQ(SkinScale::defaultScale(2), 2);
    EXPECT_EQ(SkinScale::defaultScale(1.5), 1);
}

TEST(SkinScale, Conversions)
{
    // The ratio comes from the rounded window size, so the width gives 413 / 275 and not exactly
    // 1.5.
    const auto [px, py] = SkinScale::pointsPerSkinPixel(WindowKind::main, 1.5);
    EXPECT_DOUBLE_EQ(px, 413.0 / 275.0);
    EXPECT_DOUBLE_EQ(py, 1.5);
    EXPECT_EQ(SkinScale::viewRect({10, 20, 30, 40}, WindowKind::main, 2), (Rect{20, 40, 60, 80}));
    // The y axis points up here: 232 - (20 + 40) * 2 = 112.
    EXPECT_EQ(SkinScale::unflippedViewRect({10, 20, 30, 40}, WindowKind::main, 2, 232), (Rect{20, 112, 60, 80}));
    EXPECT_EQ(SkinScale::skinPoint({20, 41}, WindowKind::main, 2), (Point{10, 20.5}));
    EXPECT_EQ(SkinScale::skinPixel({-0.5, 2.9}), (skinkit::IntPoint{-1, 2}));
    EXPECT_EQ(SkinScale::devicePixelsPerSkinPixel(1.5, 2), 3);
}
