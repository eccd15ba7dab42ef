/*
 * Holds the three LineMatchers functions to the results of ICU regular expressions. For each one,
 * differential() compiles the matching pattern, generates random lines, and compares the
 * function's byte spans with those that icuGroups() translates from ICU's UTF-16 offsets. Fixed
 * examples and very long lines follow, which do not involve ICU.
 */
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>
#include <unicode/regex.h>

#include "Core/Utf8.hpp"
#include "SkinKit/Text/LineMatchers.hpp"

using namespace skinkit;
using LineMatchers::Span;

namespace {

// A line built from code points, with the byte offset and UTF-16 offset of each one.
struct Line {
    std::string utf8;
    icu::UnicodeString utf16;
    std::vector<std::size_t> byteAt; // by UTF-16 index (size utf16.length() + 1)

    explicit Line(const std::u32string& points)
    {
        // A code point above U+FFFF takes two UTF-16 units, and both map to its first byte. For
        // "a" followed by U+1F600 byteAt becomes 0, 1, 1, 5.
        for (char32_t c : points) {
            for (int k = 0; k < U16_LENGTH(c); ++k)
                byteAt.push_back(utf8.size());
            core::Utf8::append(utf8, c);
            utf16.append(static_cast<UChar32>(c));
        }
        // The closing entry lets the end of a match that reaches the end of the line be looked up
        // like any other offset.
        byteAt.push_back(utf8.size());
    }
};

// Capture groups of ICU's first match, as byte spans of the UTF-8 line.
std::optional<std::vector<Span>> icuGroups(const icu::RegexPattern& pattern, const Line& line)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(line.utf16, status));
    EXPECT_TRUE(U_SUCCESS(status));
    if (!matcher->find(status))
        return std::nullopt;
    std::vector<Span> groups;
    // Group 0 is the whole match, which the matchers do not report, so counting starts at 1. The
    // lookup needs every group to have taken part in the match, as ICU gives -1 for one that has
    // not.
    for (int32_t g = 1; g <= matcher->groupCount(); ++g) {
        const int32_t start = matcher->start(g, status);
        const int32_t end = matcher->end(g, status);
        groups.push_back(
            Span{line.byteAt[static_cast<std::size_t>(start)], line.byteAt[static_cast<std::size_t>(end)]});
    }
    return groups;
}

std::unique_ptr<icu::RegexPattern> compile(std::string_view pattern)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError error;
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size()))), 0, error,
        status));
    // Only records the failure; differential() then stops on the null pointer before using it.
    EXPECT_TRUE(U_SUCCESS(status));
    return compiled;
}

// Characters that each pattern treats specially, plus a few it does not.
const std::u32string alphabet = {
    U' ', U'\t', U'\v', U'\f', U'\r', U'\n', 0x85, 0xA0,   0x2028, 0x2029,  0x3000, 0x1680, U'[',  U']', U'=', U';',
    U',', U'"',  U'a',  U'B',  U'0',  U'1',  U'9', 0x0661, 0xFF11, 0x1D7CE, U'#',   0xE9,   0x301, U'x', U'.', 0x1F600,
};

// Pieces that make matches likely.
const std::vector<std::u32string> commonTokens = {
    U" ", U"  ", U"\t", U"\v", U"\u0085", U"\u2028", U"\r\n", U"\n", U"\r", U"\f", U"x", U"\u00E9", U"\u00A0",
};

// Runs a pattern and its matcher over 60000 generated lines and stops at the first difference. It
// returns void because the ASSERT macros need that. The adapter passed as ours must list its spans
// in the order of the pattern's groups.
template <typename Ours>
void differential(std::string_view pattern, std::vector<std::u32string> tokens, Ours ours, std::uint32_t seed)
{
    tokens.insert(tokens.end(), commonTokens.begin(), commonTokens.end());
    auto compiled = compile(pattern);
    ASSERT_TRUE(compiled);
    // A fixed seed gives the same lines on each run, so a failure can be repeated.
    std::mt19937 random(seed);
    int matches = 0;
    for (int i = 0; i < 60000; ++i) {
        std::u32string points;
        // The three kinds of line take turns, 20000 of each: loose characters, a bracketed frame,
        // and strings of tokens. Lengths start at 0, so empty lines are tried as well.
        if (i % 3 == 0) {
            const int length = static_cast<int>(random() % 9);
            for (int k = 0; k < length; ++k)
                points.push_back(alphabet[random() % alphabet.size()]);
        } else if (i % 3 == 1) {
            // A header-shaped frame around random characters, with blanks and breaks at both ends.
            points = commonTokens[random() % commonTokens.size()] + U"[";
            const int length = static_cast<int>(random() % 5);
            for (int k = 0; k < length; ++k)
                points.push_back(alphabet[random() % alphabet.size()]);
            points += U"]" + commonTokens[random() % commonTokens.size()];
            if (random() % 2)
                points += commonTokens[random() % commonTokens.size()];
        } else {
            const int count = static_cast<int>(random() % 7);
            for (int k = 0; k < count; ++k)
                points += tokens[random() % tokens.size()];
        }
        const Line line(points);
        const auto expected = icuGroups(*compiled, line);
        const auto actual = ours(line.utf8);
        // Agreement on whether there is a match comes first, since the spans can be read only when
        // both sides have one.
        ASSERT_EQ(actual.has_value(), expected.has_value()) << "line: \"" << line.utf8 << "\"";
        if (expected) {
            ++matches;
            ASSERT_EQ(*actual, *expected) << "line: \"" << line.utf8 << "\"";
        }
    }
    // The generator must reach both outcomes often, or the comparison proves little.
    EXPECT_GT(matches, 3000);
    EXPECT_LT(matches, 57000);
}

} // namespace

TEST(LineMatchers, SectionMatchesICU)
{
    // Tokens listed twice are picked twice as often, which raises the share of lines with a pair
    // of brackets.
    differential(
        LineMatchers::sectionPattern, {U"[", U"[", U"]", U"]", U"[a]", U"]]", U"a", U" ["},
        [](std::string_view line) -> std::optional<std::vector<Span>> {
            if (auto s = LineMatchers::section(line))
                return std::vector<Span>{*s};
            return std::nullopt;
        },
        1);
}

TEST(LineMatchers, PropertyMatchesICU)
{
    // Key before value, the same order as the pattern's groups.
    differential(
        LineMatchers::propertyPattern, {U"=", U"=", U";", U"key", U"[a]", U"\"v\"", U" ;", U"=="},
        [](std::string_view line) -> std::optional<std::vector<Span>> {
            if (auto p = LineMatchers::property(line))
                return std::vector<Span>{p->key, p->value};
            return std::nullopt;
        },
        2);
}

TEST(LineMatchers, ViscolorMatchesICU)
{
    // The escaped tokens are decimal digits outside ASCII, two and four bytes long in UTF-8, so
    // both sides must agree on whether they count and where they end.
    differential(
        LineMatchers::viscolorPattern,
        {U"1", U"12", U"123", U"4567", U"\u0661\u0662", U"\U0001D7CE", U",", U" , ", U",,", U" ", U"0"},
        [](std::string_view line) -> std::optional<std::vector<Span>> {
            if (auto v = LineMatchers::viscolor(line))
                return std::vector<Span>{v->red, v->green, v->blue};
            return std::nullopt;
        },
        3);
}

TEST(LineMatchers, Examples)
{
    // The first equals sign splits the line. The blank before it stays in the key, the one after
    // it is dropped, and the second sign belongs to the value.
    const std::string_view l1 = "Normal = #00FF00=junk";
    auto p = LineMatchers::property(l1);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->key.of(l1), "Normal ");
    EXPECT_EQ(p->value.of(l1), "#00FF00=junk");
    EXPECT_FALSE(LineMatchers::property(";x=1"));
    // A semicolon rules a line out only as its very first character; after a blank it is part of
    // the key.
    const std::string_view l2 = " ;x=1";
    p = LineMatchers::property(l2);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->key.of(l2), " ;x");

    // Without separators the digits are shared out so that each of the three groups still gets
    // one.
    const std::string_view l3 = "123";
    auto v = LineMatchers::viscolor(l3);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->red.of(l3), "1");
    EXPECT_EQ(v->green.of(l3), "2");
    EXPECT_EQ(v->blue.of(l3), "3");

    // The blanks around the brackets are dropped, and the name runs to the last closing bracket,
    // not the first.
    const std::string_view l4 = "  [a]b] \t";
    auto s = LineMatchers::section(l4);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->of(l4), "a]b");
}

// Lines that make a backtracking engine take quadratic or cubic time.
TEST(LineMatchers, HostileLinesAreLinear)
{
    // The leading digit lets the viscolor match begin, after which it has a million blanks to
    // cross without finding a second number. No time is measured, so a slow matcher shows up only
    // as a test that takes very long.
    const std::string blanks = "1" + std::string(1'000'000, ' ');
    EXPECT_FALSE(LineMatchers::viscolor(blanks));
    EXPECT_FALSE(LineMatchers::property(blanks));
    EXPECT_FALSE(LineMatchers::section(blanks));
    // 32 MiB without an equals sign, bracket or digit.
    const std::string noEquals(32u << 20, 'k');
    EXPECT_FALSE(LineMatchers::property(noEquals));
    EXPECT_FALSE(LineMatchers::section(noEquals));
    EXPECT_FALSE(LineMatchers::viscolor(noEquals));
    const std::string commas = "1" + std::string(1'000'000, ',');
    EXPECT_FALSE(LineMatchers::viscolor(commas));
}
