/*
 * Checks exact edges of date parsing by mode, bounded random integers and indented JSON output.
 * The date test runs one table through the parse modes and compares with instants built by a
 * helper. The integer tests feed scripted words to the generic draw, so that refused words can be
 * counted, then hold the seeded generator to the same function. The JSON tests compare whole texts
 * and read one back.
 */
#include "Core/Iso8601.hpp"
#include "Core/Json.hpp"
#include "Core/SeededRandom.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

using namespace std::chrono;
using core::Iso8601::ParseMode;

namespace {

core::Iso8601::Date at(std::int64_t secondsSince1970)
{
    return core::Iso8601::Date{seconds{secondsSince1970}};
}

// Hands out scripted words, then zeros; counts how many were taken.
struct ScriptedWords {
    using result_type = std::uint64_t;
    std::vector<std::uint64_t> words;
    size_t taken = 0;
    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return std::numeric_limits<result_type>::max(); }
    // The count goes on past the end of the script, so taken is the number of draws made and may
    // exceed the size of words.
    result_type operator()() { return taken < words.size() ? words[taken++] : (++taken, 0); }
};

} // namespace

struct DateCase {
    const char* text;
    // An empty lenient entry means the default mode is not checked for that text, not that it
    // refuses it: the .250Z row has none, yet that text parses below. In the other two columns
    // empty means a refusal.
    std::optional<std::int64_t> lenient, wholeSeconds, strict;
};

// Of the two stricter modes only wholeSeconds takes an offset: 19:04:05+01:00 is the same instant
// as 18:04:05Z.
TEST(Iso8601Modes, FractionsAndOffsetsByMode)
{
    const std::int64_t t = 1740852245; // 2025-03-01T18:04:05Z
    const std::array<DateCase, 6> cases{{
        {"2025-03-01T18:04:05Z", t, t, t},
        {"2025-03-01T19:04:05+01:00", t, t, std::nullopt},
        {"2025-03-01T18:04:05.250Z", std::nullopt, std::nullopt, std::nullopt},
        {"2025-03-01T18:04:05.Z", std::nullopt, std::nullopt, std::nullopt},
        {"2025-03-01T18:04:05", std::nullopt, std::nullopt, std::nullopt},
        {"2025-03-01T18:04:05z", std::nullopt, std::nullopt, std::nullopt},
    }};
    for (const auto& c : cases) {
        const auto expect = [](std::optional<std::int64_t> s) { return s ? std::optional(at(*s)) : std::nullopt; };
        EXPECT_EQ(core::Iso8601::parse(c.text, ParseMode::wholeSeconds), expect(c.wholeSeconds)) << c.text;
        EXPECT_EQ(core::Iso8601::parse(c.text, ParseMode::strict), expect(c.strict)) << c.text;
        if (c.lenient) {
            EXPECT_EQ(core::Iso8601::parse(c.text), expect(c.lenient)) << c.text;
        }
    }
    // The lenient default still reads the fraction.
    EXPECT_EQ(core::Iso8601::parse("2025-03-01T18:04:05.250Z"), at(t) + milliseconds{250});
    // What format() writes always reads back strictly.
    EXPECT_EQ(core::Iso8601::parse(core::Iso8601::format(at(t) + milliseconds{999}), ParseMode::strict), at(t));
}

TEST(UniformInteger, DrawsOnceForASingleValueAndRejectsTheBiasedLowWords)
{
    ScriptedWords one{{12345}};
    EXPECT_EQ(core::uniformInteger(one, 7, 7), 7);
    EXPECT_EQ(one.taken, 1u);

    // span 3: 2^64 mod 3 == 1, so the word 0 is refused and the next one used.
    ScriptedWords three{{0, 5}};
    // The 5 has to be in the script: the zeros handed out after its end would be refused as well,
    // and the draw would not finish.
    EXPECT_EQ(core::uniformInteger(three, 10, 12), 10 + 5 % 3);
    EXPECT_EQ(three.taken, 2u);

    ScriptedWords negative{{4}};
    // Five values from -2 up: 4 mod 5 is 4, and -2 + 4 gives 2.
    EXPECT_EQ(core::uniformInteger(negative, -2, 2), 2);

    // The full range has 2^64 values, a span that wraps to 0 in 64 bits. The word is read as a
    // signed number instead, so all ones is -1; added to the minimum it would give the maximum.
    ScriptedWords full{{std::numeric_limits<std::uint64_t>::max()}};
    EXPECT_EQ(
        core::uniformInteger(full, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()),
        -1);

    ScriptedWords empty{};
    // Reversed bounds give back the first one and use up no word.
    EXPECT_EQ(core::uniformInteger(empty, 3, 2), 3);
    EXPECT_EQ(empty.taken, 0u);
}

TEST(UniformInteger, SeededDrawsRepeatAndCoverTheRangeEvenly)
{
    core::SeededRandom a(42), b(42);
    std::map<std::int64_t, int> counts;
    for (int i = 0; i < 60000; ++i) {
        const auto x = a.uniformInteger(1, 6);
        ASSERT_EQ(x, core::uniformInteger(b, 1, 6));
        ++counts[x];
    }
    // A value that never came up has no entry in the map, so the size is checked before the loop
    // over the counts.
    ASSERT_EQ(counts.size(), 6u);
    for (const auto& [value, count] : counts)
        EXPECT_NEAR(count, 10000, 400) << value; // about 4 standard deviations

    core::SeededRandom c(9), d(9);
    EXPECT_EQ(core::unitInterval(c), d.unitInterval());
}

TEST(PrettyJson, IndentsSortsAndLeavesSlashes)
{
    // The keys are out of order so that the text below shows the sorting. nlohmann reads a brace
    // list of pairs that each start with a string as an object.
    nlohmann::json v = {{"zeta", {{"b", 1}, {"a", "x/y"}}},
                        {"alpha", nlohmann::json::array({1.5, true})},
                        {"empty", nlohmann::json::object()},
                        {"none", nlohmann::json::array()},
                        {"n", nullptr}};
    EXPECT_EQ(core::Json::write(v, {.indented = true}).value(), "{\n"
                                                                "  \"alpha\": [\n"
                                                                "    1.5,\n"
                                                                "    true\n"
                                                                "  ],\n"
                                                                "  \"empty\": {},\n"
                                                                "  \"n\": null,\n"
                                                                "  \"none\": [],\n"
                                                                "  \"zeta\": {\n"
                                                                "    \"a\": \"x/y\",\n"
                                                                "    \"b\": 1\n"
                                                                "  }\n"
                                                                "}");
    EXPECT_EQ(core::Json::write(nlohmann::json("a/b"), {.escapeSlash = true, .indented = true}).value(), "\"a\\/b\"");
    // A string holding a line break stays one escaped line.
    EXPECT_EQ(core::Json::write(nlohmann::json{{"k", "a\nb"}}, {.indented = true}).value(), "{\n  \"k\": \"a\\nb\"\n}");
}

TEST(PrettyJson, ReadsBackEqualAndStillRefusesNonFinite)
{
    nlohmann::json v = {{"list", {1, {{"x", -2}}, "é"}}, {"d", 0.1}};
    const auto text = core::Json::write(v, {.indented = true}).value();
    EXPECT_EQ(core::Json::parse(text).value(), v);
    // nlohmann itself dumps infinity as null, so without this refusal the number would be lost
    // silently.
    EXPECT_EQ(
        core::Json::write(nlohmann::json{{"x", std::numeric_limits<double>::infinity()}}, {.indented = true}).error(),
        core::JsonError::nonFinite);
}
