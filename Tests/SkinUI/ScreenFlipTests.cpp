#include <gtest/gtest.h>

#include "Core/ScreenFlip.hpp"

TEST(ScreenFlip, PointsAndRectanglesRoundTrip)
{
    using namespace core::ScreenFlip;
    EXPECT_EQ(yDown(0, 900), 900);
    EXPECT_EQ(yUp(yDown(123.5, 900), 900), 123.5);
    // A 116-high window whose bottom is 100 above the bottom of a 900-high main screen.
    EXPECT_EQ(topYDown(100, 116, 900), 684);
    EXPECT_EQ(bottomYUp(684, 116, 900), 100);
    // Screens above the main one have negative y-down coordinates.
    EXPECT_EQ(topYDown(1000, 116, 900), -216);
}
