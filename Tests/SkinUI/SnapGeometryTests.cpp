/*
 * Checks the rectangle geometry behind docking: snapping one window to another, to several or to
 * the screen, and finding which windows hang together. A snap result holds an optional target per
 * axis, so x and y are decided separately and an empty axis leaves the position alone. The diff
 * variants turn the same result into a movement. Connection tracing knows nothing of rectangles
 * and gets the touching test as a callback.
 */
#include <gtest/gtest.h>

#include "SkinKit/Docking/SnapGeometry.hpp"

using namespace skinkit;
namespace S = SnapGeometry;

TEST(SnapGeometry, SnapPairs)
{
    // The reach is below 15 points. At x 290 the gap to the right edge 275 is 15 and nothing
    // happens; at 289 it is 14 and x snaps.
    const IntRect b{0, 0, 275, 116};
    struct Case {
        IntRect a;
        SnapOffset expected;
    };
    for (const Case& c : {Case{{290, 40, 275, 116}, {}},
                          {{289, 40, 275, 116}, {275, std::nullopt}},
                          {{20, 120, 275, 116}, {std::nullopt, 116}},
                          {{14, 120, 275, 116}, {0, 116}}})
        EXPECT_EQ(S::snap(c.a, b), c.expected) << c.a.x << "," << c.a.y;
    const IntRect a{14, 120, 275, 116};
    const IntRect list[] = {b};
    EXPECT_EQ(S::snapToMany(a, list), (SnapOffset{0, 116}));
    EXPECT_EQ(S::snapDiff(a, b), (IntPoint{-14, -4}));
}

TEST(SnapGeometry, SnapToManyKeepsTheLastSnapPerAxis)
{
    // The later rectangle wins even when it is farther away: 280 is 9 from x 289 and 275 is 14,
    // yet the reversed list gives 275. A rectangle without a snap does not clear an earlier one.
    const IntRect a{289, 500, 275, 116};
    const IntRect first{0, 480, 275, 116};  // x snap 275
    const IntRect second{0, 490, 280, 116}; // x snap 280
    const IntRect far{2000, 2000, 10, 10};  // no snap
    const IntRect both[] = {first, second, far};
    EXPECT_EQ(S::snapToMany(a, both).x, 280);
    const IntRect reversed[] = {second, first, far};
    EXPECT_EQ(S::snapToMany(a, reversed).x, 275);
}

TEST(SnapGeometry, SnapWithin)
{
    const IntSize screen{1440, 900};
    // A window that sticks out is pulled back from beyond the usual reach: -40 still goes to 0.
    EXPECT_EQ(S::snapWithin({-40, 5, 275, 116}, screen), (SnapOffset{0, 0}));
    EXPECT_EQ(S::snapWithin({1160, 780, 275, 116}, screen), (SnapOffset{1165, 784}));
    EXPECT_EQ(S::snapWithin({300, 300, 275, 116}, screen), SnapOffset{});
    EXPECT_EQ(S::snapWithinDiff({1160, 780, 275, 116}, screen), (IntPoint{5, 4}));
}

TEST(SnapGeometry, TouchingBoundsAndTrace)
{
    const IntRect main{0, 0, 275, 116};
    EXPECT_TRUE(S::areTouching(main, {275, 0, 275, 116}));
    // Sharing just a corner is not touching, and neither is overlapping.
    EXPECT_FALSE(S::areTouching(main, {275, 116, 275, 116}));
    EXPECT_TRUE(S::areTouching(main, {0, 116, 275, 14}));
    EXPECT_FALSE(S::areTouching(main, {10, 10, 275, 116}));
    EXPECT_FALSE(S::boundingBox({}).has_value());
    const IntRect pair[] = {main, {275, 200, 10, 10}};
    EXPECT_EQ(S::boundingBox(pair), (IntRect{0, 0, 285, 210}));

    // main touches playlist, playlist touches equalizer.
    const std::vector<IntRect> frames{{0, 0, 275, 116}, {0, 348, 275, 116}, {0, 116, 275, 232}};
    const std::vector<int> roles{0, 1, 2};
    const auto found = S::traceConnection(roles, 0, [&](int a, int b) {
        return S::areTouching(frames[static_cast<std::size_t>(a)], frames[static_cast<std::size_t>(b)]);
    });
    // The list follows the order of discovery: 0 leads to 2, then 2 leads to 0 and 1. The start is
    // listed because its neighbour touches it.
    EXPECT_EQ(found, (std::vector<int>{2, 0, 1}));
    EXPECT_EQ(S::applySnap({1, 2}, {SnapOffset{5, std::nullopt}, SnapOffset{7, 9}}), (IntPoint{7, 9}));
}
