#include <gtest/gtest.h>

#include "Core/Graphemes.hpp"

TEST(Graphemes, SplitAndBoundaries)
{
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
