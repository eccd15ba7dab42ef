/*
 * Pins down the integer point, size and rectangle types by comparing small literal values with
 * what intersection, containment, offsetting, text, JSON and hashing give back. The tests share no
 * state and need no order.
 */
#include "SkinKit/Image/IntGeometry.hpp"

#include "Core/Json.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace skinkit;

TEST(IntGeometry, IntersectionClampsEachExtentOnItsOwn)
{
    struct Case {
        IntRect a, b, expected;
        bool intersects;
    };
    // Each axis is worked out alone, so a miss on one leaves the other intact. In the first row x
    // runs from max(0, 20) = 20 to min(10, 25) = 10, which clamps to width 0, while y runs from 5
    // to 10 and keeps height 5.
    const Case cases[] = {
        {{0, 0, 10, 10}, {20, 5, 5, 5}, {20, 5, 0, 5}, false},
        {{0, 0, 10, 10}, {10, 0, 5, 5}, {10, 0, 0, 5}, false},
        {{0, 0, 10, 10}, {5, 5, 10, 10}, {5, 5, 5, 5}, true},
        {{0, 0, 10, 10}, {-5, -5, 3, 3}, {0, 0, 0, 0}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a.intersection(c.b), c.expected) << c.a.description() << " & " << c.b.description();
        EXPECT_EQ(c.a.intersects(c.b), c.intersects);
        EXPECT_EQ(c.a.intersection(c.b).isEmpty(), !c.intersects);
    }
}

TEST(IntGeometry, ContainsUsesHalfOpenRanges)
{
    IntRect r(2, 3, 4, 5);
    EXPECT_TRUE(r.contains(IntPoint(2, 3)));
    // maxX() is 2 + 4 = 6, the first column outside, so the last cell inside is (5, 7).
    EXPECT_FALSE(r.contains(IntPoint(r.maxX(), 3)));
    EXPECT_FALSE(r.contains(IntPoint(2, r.maxY())));
    EXPECT_TRUE(r.contains(IntPoint(5, 7)));
    EXPECT_FALSE(IntRect(0, 0, 0, 5).contains(IntPoint(0, 0)));
    EXPECT_FALSE(IntRect(0, 0, 5, -1).contains(IntPoint(0, 0)));
    EXPECT_TRUE(IntRect(0, 0, 5, -1).isEmpty());
    // A negative width is kept rather than normalised: 5 + -3 = 2.
    EXPECT_EQ(IntRect(5, 0, -3, 2).maxX(), 2);

    // An empty rectangle on the far corner (6, 8) counts as contained although the point there
    // does not, because rectangle edges may coincide.
    EXPECT_TRUE(r.contains(IntRect(r.maxX(), r.maxY(), 0, 0)));
    EXPECT_FALSE(r.contains(IntRect(2, 3, 5, 5)));
    EXPECT_TRUE(r.contains(r));
}

TEST(IntGeometry, OffsetAndWith)
{
    EXPECT_EQ(IntRect(10, 20, 30, 40).offsetBy(-3, 4), IntRect(7, 24, 30, 40));
    EXPECT_EQ(IntRect(1, 2, 3, 4).with(std::nullopt, 7), IntRect(1, 2, 3, 7));
    EXPECT_EQ(IntRect(1, 2, 3, 4).with(9, std::nullopt), IntRect(1, 2, 9, 4));
    EXPECT_EQ(IntRect(IntPoint(1, 2), IntSize(3, 4)), IntRect(1, 2, 3, 4));
    EXPECT_EQ(IntRect(1, 2, 3, 4).origin(), IntPoint(1, 2));
    EXPECT_EQ(IntRect(1, 2, 3, 4).size(), IntSize(3, 4));
}

TEST(IntGeometry, Descriptions)
{
    EXPECT_EQ(IntPoint::zero.description(), "(0,0)");
    EXPECT_EQ(IntPoint(3, -4).description(), "(3,-4)");
    EXPECT_EQ(IntSize(275, 116).description(), "275x116");
    EXPECT_EQ(IntRect(10, 20, 30, 40).description(), "10,20 30x40");
    EXPECT_EQ(IntRect(-1, 2, -3, 4).description(), "-1,2 -3x4");
}

TEST(IntGeometry, JsonRoundTripAndStrictReading)
{
    EXPECT_EQ(core::Json::write(IntRect(1, 2, 3, 4).toJson()).value(), R"({"height":4,"width":3,"x":1,"y":2})");
    // An unknown key is ignored, whereas a missing key, a fraction or a quoted number makes the
    // read fail.
    EXPECT_EQ(IntRect::fromJson(nlohmann::json::parse(R"({"x":1,"y":2,"width":3,"height":4,"z":9})")),
              IntRect(1, 2, 3, 4));
    EXPECT_FALSE(IntRect::fromJson(nlohmann::json::parse(R"({"x":1,"y":2,"width":3})")));
    EXPECT_FALSE(IntRect::fromJson(nlohmann::json::parse(R"({"x":1,"y":2,"width":3,"height":4.5})")));
    EXPECT_FALSE(IntPoint::fromJson(nlohmann::json::parse(R"({"x":"1","y":2})")));
    // 2^64 - 1 parses as an unsigned number, and must be refused rather than wrapped to -1.
    EXPECT_FALSE(IntPoint::fromJson(nlohmann::json::parse(R"({"x":18446744073709551615,"y":2})")));
    EXPECT_FALSE(IntSize::fromJson(nlohmann::json::parse("[1,2]")));
    EXPECT_EQ(IntPoint::fromJson(IntPoint(-7, 8).toJson()), IntPoint(-7, 8));
    EXPECT_EQ(IntSize::fromJson(IntSize(275, 116).toJson()), IntSize(275, 116));
}

TEST(IntGeometry, HashableInSets)
{
    std::unordered_set<IntRect> rects{{1, 2, 3, 4}, {1, 2, 3, 4}, {4, 3, 2, 1}};
    EXPECT_EQ(rects.size(), 2u);
    std::unordered_set<IntPoint> points{{1, 2}, {2, 1}};
    EXPECT_EQ(points.size(), 2u);
}
