// The library's one text comparison: canonical equivalence, scalar order after NFC.
#include "Catalog/Curation/TextOrder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace curation;

TEST(TextOrder, CanonicalEquivalence)
{
    EXPECT_TRUE(TextOrder::equal("\xC3\xA9", "e\xCC\x81"));
    EXPECT_TRUE(TextOrder::equal("K", "\xE2\x84\xAA")); // KELVIN SIGN normalises to ASCII
    EXPECT_FALSE(TextOrder::equal("e", "\xC3\xA9"));
    EXPECT_TRUE(TextOrder::compare("e\xCC\x81", "\xC3\xA9") == 0);
}

TEST(TextOrder, ScalarOrder)
{
    std::vector<std::string> names{"a.json", "B.json", "\xC3\xA9.json", "Z.json", "e\xCC\x81t.json", "_.json"};
    std::sort(names.begin(), names.end(), TextOrder::Less());
    EXPECT_EQ(names,
              (std::vector<std::string>{"B.json", "Z.json", "_.json", "a.json", "\xC3\xA9.json", "e\xCC\x81t.json"}));
}
