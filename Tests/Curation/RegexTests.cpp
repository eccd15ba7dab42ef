// The ICU wrapper: first match with named groups in byte offsets, replace-all, and the limits.
#include "Catalog/Curation/Regex.hpp"

#include <gtest/gtest.h>

using curation::Regex;

// A pattern that does not compile gives an empty result. Without inline flags, matching is
// case-sensitive and the dot stops at a line feed.
TEST(Regex, CompilesWithNoOptions)
{
    EXPECT_FALSE(Regex::compile("("));
    auto regex = Regex::compile("live");
    ASSERT_TRUE(regex);
    EXPECT_FALSE(regex->matches("LIVE set"));
    EXPECT_TRUE(Regex::compile("(?i)live")->matches("LIVE set"));
    EXPECT_FALSE(Regex::compile("a.b")->matches("a\nb"));
}

TEST(Regex, NamedGroupsInByteOffsets)
{
    auto regex = Regex::compile("^(?<creator>.+) - (?<title>.+)$");
    ASSERT_TRUE(regex);
    // The creator takes 10 bytes but only 7 UTF-16 units, so the title begins at byte 13, not at
    // 10. Offsets left in ICU's own units would cut the wrong text.
    const std::string name = "Ros\xC3\xA9 \xF0\x9F\x8E\xB5 - Night set";
    auto match = regex->firstMatch(name);
    ASSERT_TRUE(match);
    auto creator = match->group("creator");
    auto title = match->group("title");
    ASSERT_TRUE(creator && title);
    EXPECT_EQ(name.substr(creator->begin, creator->end - creator->begin), "Ros\xC3\xA9 \xF0\x9F\x8E\xB5");
    EXPECT_EQ(name.substr(title->begin, title->end - title->begin), "Night set");
    EXPECT_FALSE(match->group("other"));
    EXPECT_EQ(Regex::compile("\\s+")->replacingAll("a  b\tc", " "), "a b c");
}

// The nested repeats can split 40 letters in exponentially many ways before the final mark rules
// out a match. Replacing then returns its input unchanged.
TEST(Regex, RunawayMatchCountsAsNoMatch)
{
    auto regex = Regex::compile("(a+)+$");
    ASSERT_TRUE(regex);
    EXPECT_FALSE(regex->matches(std::string(40, 'a') + "!"));
    EXPECT_EQ(regex->replacingAll(std::string(40, 'a') + "!", "x"), std::string(40, 'a') + "!");
}
