/*
 * Checks yearly seasons given as month-day pairs: which texts parse as days, which dates a window
 * contains, and what happens when a calendar cannot place a date. Dates are built as UTC instants,
 * and the calendar passed to contains turns each into a month and day before it is compared. The
 * year therefore matters only through that conversion. Two stub calendars return fixed odd days,
 * so the fallback can be tested apart from real date arithmetic.
 */
#include "Catalog/GenreSeason.hpp"

#include <gtest/gtest.h>

#include <chrono>

using namespace catalog;
using namespace std::chrono;

namespace {

// Noon by default keeps the instant well away from midnight; tests about the day boundary pass
// their own hour.
core::Date on(int y, unsigned m, unsigned d, int hour = 12)
{
    return time_point_cast<system_clock::duration>(sys_days{year{y} / month{m} / day{d}} + hours{hour});
}

GenreSeason season(const char* from, const char* until)
{
    // The result is dereferenced unchecked, so both texts must be valid days.
    return *GenreSeason::make(std::string(from), std::string(until));
}

const GregorianCalendar utc = GregorianCalendar::utcOffset(0);

// A calendar with thirteen months: the thirteenth holds the last days of December.
class ThirteenMonths : public Calendar {
public:
    // The date is ignored, so whatever instant a test passes lands in month 13.
    CalendarDay monthAndDay(core::Date) const override { return {13, 2}; }
};

class NoMonth : public Calendar {
public:
    CalendarDay monthAndDay(core::Date) const override { return {std::nullopt, 5}; }
};

} // namespace

TEST(GenreSeasonDay, ParsesOnlyExactRealDays)
{
    struct Row {
        const char* text;
        bool ok;
    };
    // Both fields need two digits and a hyphen, with nothing before or after. February 29 is
    // accepted because a day carries no year, while 02-30 exists in no year.
    const Row rows[] = {
        {"02-29", true},   {"12-31", true},  {"01-01", true}, {"02-30", false},  {"04-31", false}, {"00-10", false},
        {"13-01", false},  {"01-00", false}, {"1-05", false}, {"01-5", false},   {"01/05", false}, {" 01-05", false},
        {"01-05 ", false}, {"+1-05", false}, {"", false},     {"01-055", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(GenreSeason::Day::parse(row.text).has_value(), row.ok) << row.text;
    EXPECT_EQ(GenreSeason::Day::make(3, 7)->description(), "03-07");
    EXPECT_FALSE(GenreSeason::Day::make(2, 30));
    // The month decides before the day: January 31 is less than February 1 although 31 is greater
    // than 1.
    EXPECT_LT(*GenreSeason::Day::make(1, 31), *GenreSeason::Day::make(2, 1));
}

TEST(GenreSeason, WindowsInsideTheYearAndOverItsEnd)
{
    struct Row {
        const char* from;
        const char* until;
        int y;
        unsigned m;
        unsigned d;
        bool in;
    };
    // Both ends belong to the window. When from is later than until, the window runs over New
    // Year: 12-01 to 01-06 holds December 31 and January 1 but not January 7. Equal ends make a
    // season of one day, and a 02-29 season matches neither February 28 nor March 1 in 2025.
    const Row rows[] = {
        {"12-01", "01-06", 2025, 12, 1, true},   {"12-01", "01-06", 2025, 12, 31, true},
        {"12-01", "01-06", 2026, 1, 1, true},    {"12-01", "01-06", 2026, 1, 6, true},
        {"12-01", "01-06", 2025, 11, 30, false}, {"12-01", "01-06", 2026, 1, 7, false},
        {"06-01", "08-31", 2025, 6, 1, true},    {"06-01", "08-31", 2025, 8, 31, true},
        {"06-01", "08-31", 2025, 5, 31, false},  {"06-01", "08-31", 2025, 9, 1, false},
        {"03-15", "03-15", 2025, 3, 15, true},   {"03-15", "03-15", 2025, 3, 14, false},
        {"03-15", "03-15", 2025, 3, 16, false},  {"02-29", "02-29", 2024, 2, 29, true},
        {"02-29", "02-29", 2025, 2, 28, false},  {"02-29", "02-29", 2025, 3, 1, false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(season(row.from, row.until).contains(on(row.y, row.m, row.d), utc), row.in)
            << row.from << "..." << row.until << " on " << row.m << "/" << row.d;
}

TEST(GenreSeason, DescriptionAndMaking)
{
    EXPECT_EQ(season("12-01", "01-06").description(), "12-01\u202601-06");
    EXPECT_FALSE(GenreSeason::make(std::string("12-01"), std::nullopt));
    EXPECT_FALSE(GenreSeason::make(std::string("12-01"), std::string("12-32")));
    EXPECT_EQ(GenreSeason::keys[0], "from");
    EXPECT_EQ(GenreSeason::keys[1], "until");
    EXPECT_EQ(season("12-01", "01-06"), GenreSeason(*GenreSeason::Day::make(12, 1), *GenreSeason::Day::make(1, 6)));
}

TEST(GenreSeason, DatesTheCalendarCannotPlaceAreInSeason)
{
    const auto summer = season("06-01", "08-31");
    // January 1 lies outside a June to August window, so true can come only from the fallback for
    // a month of 13 or none.
    EXPECT_TRUE(summer.contains(on(2025, 1, 1), ThirteenMonths()));
    EXPECT_TRUE(summer.contains(on(2025, 1, 1), NoMonth()));
}

TEST(GenreSeason, CalendarTimeZoneDecidesTheDay)
{
    // 23:30 UTC on November 30 is already December 1 two hours east.
    const auto winter = season("12-01", "01-06");
    const auto date = on(2025, 11, 30, 23) + minutes{30};
    EXPECT_FALSE(winter.contains(date, utc));
    EXPECT_TRUE(winter.contains(date, GregorianCalendar::utcOffset(2 * 3600)));
}
