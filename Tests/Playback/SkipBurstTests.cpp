#include "Playback/SkipBurst.hpp"

#include <gtest/gtest.h>

#include "PlaybackTestSupport.hpp"

using namespace playback;
using playbacktest::date;

TEST(SkipBurst, PressesAddUpWithinTheWindow)
{
    struct Press {
        bool forward;
        double at;
        double position;
        double from;
        double seconds;
        double target;
        std::int64_t serial;
    };
    // One sequence: each press is judged against the one before it.
    const Press presses[] = {
        {true, 1000.0, 100, 100, 30, 130, 1},  // first press
        {true, 1000.5, 101, 100, 60, 160, 2},  // 0.5 s later: the seek is not reflected yet
        {true, 1001.5, 160, 100, 90, 190, 3},  // exactly 1.0 s later still continues
        {true, 1002.51, 190, 190, 30, 220, 4}, // 1.01 s later starts anew
        {false, 1002.6, 160, 160, 30, 130, 5}, // the other direction starts anew
        {false, 1002.0, 130, 160, 60, 100, 6}, // a clock set back counts as within the window
    };
    SkipBurst burst;
    for (const auto& p : presses) {
        SCOPED_TRACE(p.serial);
        burst.press(p.forward, date(p.at), p.position);
        EXPECT_EQ(burst.forward, p.forward);
        EXPECT_DOUBLE_EQ(burst.from, p.from);
        EXPECT_DOUBLE_EQ(burst.seconds, p.seconds);
        EXPECT_DOUBLE_EQ(burst.target(), p.target);
        EXPECT_EQ(burst.serial, p.serial);
        EXPECT_EQ(burst.lastPress(), date(p.at));
    }
}

TEST(SkipBurst, FirstBackwardPressIsNotClamped)
{
    SkipBurst burst;
    burst.press(false, date(0), 10);
    EXPECT_EQ(burst.target(), -20);
}

TEST(SkipBurst, JsonAndEqualityCoverLastPress)
{
    SkipBurst empty;
    EXPECT_EQ(playbacktest::compact(empty.encode(JsonCoding::debugState())),
              R"({"forward":true,"from":0,"seconds":0,"serial":0})");
    EXPECT_EQ(SkipBurst::decode(empty.encode(JsonCoding::debugState()), JsonCoding::debugState()), empty);

    SkipBurst a;
    a.press(true, date(1700000000.5), 100);
    SkipBurst b;
    b.press(true, date(1700000001.5), 100);
    EXPECT_NE(a, b); // only lastPress differs
    const auto encoded = a.encode(JsonCoding::debugState());
    EXPECT_EQ(encoded["lastPress"], 1700000000.5);
    EXPECT_EQ(SkipBurst::decode(encoded, JsonCoding::debugState()), a);

    auto noPress = nlohmann::json::parse(R"({"forward":false,"seconds":30,"from":5,"serial":1,"lastPress":null})");
    auto decoded = SkipBurst::decode(noPress, JsonCoding::debugState());
    ASSERT_TRUE(decoded);
    EXPECT_FALSE(decoded->lastPress());
    noPress.erase("serial");
    EXPECT_FALSE(SkipBurst::decode(noPress, JsonCoding::debugState()));
}
