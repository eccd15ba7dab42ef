/*
 * Checks how text is cut into grapheme clusters, and that split, count, prefix and isBoundary
 * agree on where one ends. Expected clusters are written out by hand or, for plain ASCII, taken
 * from a split of the same text with a non-ASCII ending.
 */
#include <gtest/gtest.h>

#include "Core/Graphemes.hpp"

TEST(Graphemes, SplitAndBoundaries)
{
    // Offsets are in UTF-8 bytes: U+0301 takes two, so the first cluster covers bytes 0 to 2 and
    // "b" starts at 3.
    const std::string text = "a\u0301b\U0001F1E9\U0001F1EA\r\nc";
    EXPECT_EQ(core::Graphemes::split(text),
              (std::vector<std::string_view>{"a\u0301", "b", "\U0001F1E9\U0001F1EA", "\r\n", "c"}));
    EXPECT_TRUE(core::Graphemes::split("").empty());
    EXPECT_TRUE(core::Graphemes::isBoundary(text, 0));
    EXPECT_FALSE(core::Graphemes::isBoundary(text, 1)); // inside "a" + combining acute
    EXPECT_TRUE(core::Graphemes::isBoundary(text, 3));
    EXPECT_TRUE(core::Graphemes::isBoundary(text, text.size()));
    EXPECT_TRUE(core::Graphemes::isBoundary("\"x\"", 1));
    EXPECT_FALSE(core::Graphemes::isBoundary("\"\u0301x", 1));
}

// Plain ASCII is split without ICU: the clusters must be the ones ICU gives, which a trailing
// non-ASCII cluster makes it walk.
TEST(Graphemes, PlainAsciiSplitsAsIcuDoes)
{
    const std::vector<std::string> texts{"a", "ab c", "\r\n", "a\r\nb", "\n\r", "\r\r\n", "\r", "x\r", "\t\x01\x7f"};
    for (const std::string& ascii : texts) {
        const std::string mixed = ascii + "\u00e9";
        std::vector<std::string_view> expected = core::Graphemes::split(mixed);
        ASSERT_FALSE(expected.empty()) << ascii;
        // U+00E9 is a cluster of its own and never joins the ASCII before it, so dropping it
        // leaves the clusters of the ASCII part.
        expected.pop_back();
        EXPECT_EQ(core::Graphemes::split(ascii), expected) << ascii;
        EXPECT_EQ(core::Graphemes::count(ascii), expected.size()) << ascii;
        EXPECT_EQ(core::Graphemes::prefix(ascii, 1), std::string(expected.front())) << ascii;
    }
}
