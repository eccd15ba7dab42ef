/*
 * Pins down the exact text that the JSON writer and the number helpers produce, and the input they
 * refuse. The writer and Numbers::format have to agree on numbers, so the rounding test sends each
 * value through both. Failures come back as error values or empty optionals.
 */
#include "Core/Json.hpp"
#include "Core/Numbers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <utility>

using core::Json::write;

TEST(Json, WritesCompactSortedWithNumberRules)
{
    // 120.0 is written as 120, without a fraction, and the keys come out sorted whatever order
    // they were given in.
    nlohmann::json v = {{"zeta", 1},   {"alpha", 120.0}, {"mid", 0.1},
                        {"neg", -2.5}, {"s", "a/b"},     {"arr", {true, nullptr}}};
    EXPECT_EQ(write(v).value(), R"({"alpha":120,"arr":[true,null],"mid":0.1,"neg":-2.5,"s":"a/b","zeta":1})");
    EXPECT_EQ(write(v, {.escapeSlash = true}).value(),
              R"({"alpha":120,"arr":[true,null],"mid":0.1,"neg":-2.5,"s":"a\/b","zeta":1})");
}

TEST(Json, EscapesControlsAndKeepsUnicode)
{
    nlohmann::json v = std::string("q\"\\\n\x01 \xc3\xa9");
    EXPECT_EQ(write(v).value(), "\"q\\\"\\\\\\n\\u0001 \xc3\xa9\"");
}

TEST(Json, RefusesNonFiniteAndBadUTF8)
{
    EXPECT_EQ(write(nlohmann::json{{"x", std::numeric_limits<double>::quiet_NaN()}}).error(),
              core::JsonError::nonFinite);
    EXPECT_EQ(write(nlohmann::json{{"x", std::numeric_limits<double>::infinity()}}).error(),
              core::JsonError::nonFinite);
    EXPECT_EQ(write(nlohmann::json(std::string("\xff"))).error(), core::JsonError::invalidUTF8);
}

TEST(Json, RepairReplacesIllFormedUTF8InKeysAndTexts)
{
    // A sequence cut short gives one replacement character, as after "a" and "x". The three bytes
    // of an encoded surrogate are not valid even in part, so each gives its own.
    nlohmann::json v = {{"ok \xc3\xa9", "fine"},
                        {"key \xff", {"a\xc3", 1.5, std::string("\xed\xa0\x80"), nullptr}},
                        {"n", {{"deep", "x\xf0\x9f\x8e"}}}};
    core::Json::repairUTF8(v);
    EXPECT_EQ(write(v).value(),
              "{\"key \xef\xbf\xbd\":[\"a\xef\xbf\xbd\",1.5,\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\",null],"
              "\"n\":{\"deep\":\"x\xef\xbf\xbd\"},\"ok \xc3\xa9\":\"fine\"}");
    // Well-formed text must come through unchanged.
    nlohmann::json clean = {{"a", "b/c"}, {"d", {1, 2}}};
    const auto before = clean;
    core::Json::repairUTF8(clean);
    EXPECT_EQ(clean, before);
}

TEST(Json, ParseRefusesDeepNestingAndGarbage)
{
    // The brackets are never closed either, but the depth is reported first.
    std::string deep(100000, '[');
    EXPECT_EQ(core::Json::parse(deep).error(), core::JsonError::tooDeep);
    EXPECT_EQ(core::Json::parse("{\"a\":").error(), core::JsonError::parse);
    EXPECT_EQ(core::Json::parse("[1,2]")->size(), 2u);
    // The length of 10 is given so that the view runs past the zero byte; the text after it must
    // not be ignored.
    EXPECT_EQ(core::Json::parse(std::string_view("{}\0garbage", 10)).error(), core::JsonError::parse);
}

TEST(Numbers, FormatsAndParsesWithoutLocale)
{
    struct Case {
        double v;
        const char* text;
    };
    for (auto [v, text] : {Case{120.0, "120"}, Case{0.1, "0.1"}, Case{-3.0, "-3"}, Case{1e300, "1e+300"},
                           Case{1.5e-7, "1.5e-07"}, Case{0.0, "0"}})
        EXPECT_EQ(core::Numbers::format(v), text) << text;
    EXPECT_EQ(core::Numbers::parseDouble("2.5"), 2.5);
    EXPECT_FALSE(core::Numbers::parseDouble("2,5"));
    EXPECT_FALSE(core::Numbers::parseDouble(" 1"));
    // Too large for a double: refused, not turned into infinity.
    EXPECT_FALSE(core::Numbers::parseDouble("1e400"));
    EXPECT_EQ(core::Numbers::parseInt("-42"), -42);
    EXPECT_FALSE(core::Numbers::parseInt("99999999999999999999"));
    // The nearest double to 1.005 lies slightly below it, so two places give 1.00 and not 1.01.
    EXPECT_EQ(core::Numbers::fixed(1.005, 2), "1.00");
}

TEST(Numbers, DecimalKeepsOneDecimalPlaceOnWholeNumbers)
{
    // ".0" is added only to plain whole numbers: 15 becomes 15.0, but 1e+17, inf and nan stay as
    // they are. Negative zero keeps its sign.
    const std::pair<double, const char*> cases[] = {
        {15, "15.0"},
        {0.5, "0.5"},
        {-2, "-2.0"},
        {0, "0.0"},
        {-0.0, "-0.0"},
        {2.25, "2.25"},
        {1e17, "1e+17"},
        {0.1, "0.1"},
        {123456789, "123456789.0"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(core::Numbers::decimal(value), text) << text;
}

TEST(Numbers, RoundedGivesTheNearestDecimalThatWritesShort)
{
    struct Case {
        double value;
        int decimals;
        const char* text;
    };
    // 754.25 / 0.1 * 0.1 used to give 754.3000000000001; the written text must be the decimal itself.
    for (auto [value, decimals, text] :
         {Case{754.25, 1, "754.3"}, Case{754.3, 1, "754.3"}, Case{0.1 + 0.2, 1, "0.3"}, Case{1234.56, 1, "1234.6"},
          Case{-2.36, 1, "-2.4"}, Case{12.0, 1, "12"}, Case{0.04, 1, "0"}, Case{1.23456, 3, "1.235"},
          Case{987.6, 0, "988"}, Case{3600.07, 1, "3600.1"}}) {
        // 754.25 is exact in binary, so it is a true tie and shows that halves go away from zero:
        // 754.3, not 754.2. 0.04 rounds to 0 and is written without a fraction.
        EXPECT_EQ(core::Numbers::format(core::Numbers::rounded(value, decimals)), text) << value;
        EXPECT_EQ(write(nlohmann::json(core::Numbers::rounded(value, decimals))).value(), text) << value;
    }
    // NaN passes through the rounding as NaN.
    EXPECT_TRUE(std::isnan(core::Numbers::rounded(std::nan(""), 1)));
}

TEST(Numbers, SignedIntegerTakesOneSignAndDigitsOnly)
{
    struct Case {
        const char* text;
        std::optional<std::int64_t> value;
    };
    // Leading zeros do not mean octal, so 007 is 7. 9223372036854775808 is one more than a signed
    // 64-bit integer can hold.
    for (auto [text, value] :
         {Case{"+7", 7}, Case{"-7", -7}, Case{"007", 7}, Case{"+-7", std::nullopt}, Case{"+", std::nullopt},
          Case{"1.0", std::nullopt}, Case{"", std::nullopt}, Case{"9223372036854775808", std::nullopt}})
        EXPECT_EQ(core::Numbers::parseSignedInteger(text), value) << text;
}
