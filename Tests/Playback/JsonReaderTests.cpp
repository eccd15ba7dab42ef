/*
 * Checks how JSON values become typed fields: key reads, dates in two codings and non-finite
 * numbers kept as text. A reader is built over a parsed value and a type name, and a failed read
 * is stored in it, so ok() and error() are asked after the getters. The date and non-finite tests
 * set the debugState coding against stateFile, which accept different forms of the same value.
 */
#include "Playback/JsonReader.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "PlaybackTestSupport.hpp"

using namespace playback;
using nlohmann::json;

TEST(JsonReader, IntegersAcceptIntegralNumbersOnly)
{
    struct Case {
        const char* text;
        std::optional<std::int64_t> value;
    };
    // 3.0 passes because its value is whole. 1e300 and 18446744073709551615 (2^64 - 1) are whole
    // too, but lie beyond the int64 range.
    const Case cases[] = {
        {R"({"n":3})", 3},
        {R"({"n":-3})", -3},
        {R"({"n":3.0})", 3},
        {R"({"n":3.5})", std::nullopt},
        {R"({"n":1e300})", std::nullopt},
        {R"({"n":18446744073709551615})", std::nullopt},
        {R"({"n":"3"})", std::nullopt},
        {R"({"n":true})", std::nullopt},
    };
    for (const auto& c : cases) {
        const json value = json::parse(c.text);
        JsonReader r(value, "T");
        const auto n = r.integer("n");
        EXPECT_EQ(r.ok(), c.value.has_value()) << c.text;
        if (c.value) {
            EXPECT_EQ(n, *c.value) << c.text;
        }
    }
}

TEST(JsonReader, MissingNullAndMistypedKeys)
{
    const json value = json::parse(R"({"a":null,"b":"x"})");
    JsonReader r(value, "Rec");
    EXPECT_FALSE(r.optionalString("a"));
    EXPECT_FALSE(r.optionalString("zz"));
    // This check has to come before the mistyped reads below, because a failure stays in the
    // reader.
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.optionalString("b"), "x");
    EXPECT_FALSE(r.optionalNumber("b"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error()->description(), "Rec.b: expected a number");

    const json empty = json::object();
    JsonReader missing(empty, "Rec");
    missing.boolean("flag");
    missing.string("later"); // the first failure is kept
    EXPECT_EQ(missing.error()->description(), "Rec.flag: missing");

    const json array = json::array();
    JsonReader notObject(array, "Rec");
    EXPECT_FALSE(notObject.ok());
    // A failed reader gives an empty result here, not the callback's 1.
    EXPECT_FALSE(notObject.finish([] { return 1; }));
}

TEST(JsonReader, DatesFollowTheCoding)
{
    // .125 is exact in binary, so the doubles can be compared for equality; the stateFile text
    // keeps whole seconds.
    const auto date = playbacktest::date(1700000000.125);
    EXPECT_EQ(encodeDate(date, JsonCoding::debugState()), 1700000000.125);
    EXPECT_EQ(encodeDate(date, JsonCoding::stateFile()), "2023-11-14T22:13:20Z");
    EXPECT_EQ(decodeDate(json(1700000000.125), JsonCoding::debugState()), date);
    EXPECT_FALSE(decodeDate(json("2023-11-14T22:13:20Z"), JsonCoding::debugState()));
    EXPECT_FALSE(decodeDate(json(1e300), JsonCoding::debugState()));
    EXPECT_FALSE(decodeDate(json(1700000000), JsonCoding::stateFile()));
    EXPECT_FALSE(decodeDate(json("yesterday"), JsonCoding::stateFile()));
}

TEST(JsonReader, NonFiniteTexts)
{
    json tree = {{"a", NAN}, {"b", {INFINITY, -INFINITY, 1.5}}, {"c", "nan"}};
    nonFiniteToStrings(tree);
    EXPECT_EQ(playbacktest::compact(tree), R"({"a":"nan","b":["inf","-inf",1.5],"c":"nan"})");

    JsonReader debug(tree, "T", JsonCoding::debugState());
    EXPECT_TRUE(std::isnan(debug.number("a")));
    EXPECT_TRUE(debug.ok());
    JsonReader state(tree, "T", JsonCoding::stateFile());
    state.number("a");
    EXPECT_FALSE(state.ok());
}
