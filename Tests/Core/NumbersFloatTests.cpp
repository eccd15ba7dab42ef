/*
 * Pins how a float turns into text and into a double: the text is the shortest that reads back as
 * the same float, and widening follows that text instead of the float's binary value. The widened
 * doubles are then written as JSON to show that the short digits survive.
 */
#include "Core/Json.hpp"
#include "Core/Numbers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(NumbersFloat, ShortestTextThatReadsBackAsTheSameFloat)
{
    struct Case {
        float value;
        const char* text;
    };
    // The float sum 0.1f + 0.2f rounds to the float nearest 0.3, so "0.3" is enough to read it
    // back.
    const Case cases[] = {
        {0.123f, "0.123"},
        {-0.5f, "-0.5"},
        {1.0f, "1"},
        {16777216.0f, "16777216"},
        {1e-7f, "1e-07"},
        {0.1f + 0.2f, "0.3"},
        {std::numeric_limits<float>::max(), "3.4028235e+38"},
        {std::numeric_limits<float>::infinity(), "inf"},
        {std::nanf(""), "nan"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(core::Numbers::format(c.value), c.text) << c.text;
}

TEST(NumbersFloat, WideningKeepsTheShortText)
{
    EXPECT_EQ(core::Numbers::widen(0.123f), 0.123);
    // A plain cast carries the float's rounding error into the double, which is why widen is
    // needed.
    EXPECT_NE(static_cast<double>(0.123f), 0.123);
    EXPECT_EQ(static_cast<float>(core::Numbers::widen(0.123f)), 0.123f);
    EXPECT_EQ(core::Json::write(nlohmann::json::array({core::Numbers::widen(0.123f), core::Numbers::widen(-2.5f)})),
              "[0.123,-2.5]");
    EXPECT_TRUE(std::isinf(core::Numbers::widen(-std::numeric_limits<float>::infinity())));
    // Every float comes back as itself.
    for (float value = -3.0f; value < 3.0f; value += 0.0137f)
        ASSERT_EQ(static_cast<float>(core::Numbers::widen(value)), value) << value;
}
