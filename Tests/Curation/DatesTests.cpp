// Whole-second dates of the years 0001 to 9999, the maintenance library's dates.
#include "Core/Iso8601.hpp"

#include <gtest/gtest.h>

using namespace std::chrono;

// Holds the whole-second date parser to one exact text form: accepted dates must format back to
// the same text, from year 1 to year 9999, and near misses must be refused.
TEST(CurationDates, WholeSecondsRoundTripOverFourMillennia)
{
    for (const char* text : {"0001-01-01T00:00:00Z", "1970-01-01T00:00:00Z", "2026-12-13T10:00:00Z",
                             "2400-02-29T23:59:59Z", "9999-12-31T23:59:59Z"}) {
        const auto date = core::Iso8601::parseSeconds(text);
        ASSERT_TRUE(date) << text;
        EXPECT_EQ(core::Iso8601::format(*date), text);
    }
    EXPECT_EQ(core::Iso8601::parseSeconds("1970-01-02T00:00:00Z"), sys_seconds{seconds{86400}});
}

TEST(CurationDates, StrictFormOnly)
{
    // Among them are year 0, February 29 of a common year, hour 24 and an offset that means the
    // same as Z.
    for (const char* text :
         {"0000-12-31T23:59:59Z", "2026-02-29T00:00:00Z", "2026-12-13T10:00:00.5Z", "2026-12-13T10:00:00+00:00",
          "2026-12-13T24:00:00Z", "2026-12-13T10:00:00Zx", "2026-12-13 10:00:00Z", ""})
        EXPECT_FALSE(core::Iso8601::parseSeconds(text)) << text;
}
