// A genre's yearly window of calendar days ("MM-DD" to "MM-DD", both inclusive).
//
//   auto winter = GenreSeason::make("12-01", "01-06");   // runs over the year end
//   winter->description() == "12-01…01-06"
//   winter->contains(date, GregorianCalendar::local())
//
// February always allows the 29th (no leap-year test). A date the calendar cannot place counts
// as in season.
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

#include "Core/TimeSource.hpp"

namespace catalog {

// The month and day a calendar gives for a date; either may be missing.
struct CalendarDay {
    std::optional<int> month;
    std::optional<int> day;
};

class Calendar {
public:
    virtual ~Calendar() = default;
    virtual CalendarDay monthAndDay(core::Date date) const = 0;
};

// The Gregorian calendar in the process's local time zone, or at a fixed offset from UTC.
class GregorianCalendar final : public Calendar {
public:
    static const GregorianCalendar& local();
    static GregorianCalendar utcOffset(int offsetSeconds) { return GregorianCalendar(false, offsetSeconds); }

    CalendarDay monthAndDay(core::Date date) const override;

private:
    GregorianCalendar(bool local, int offsetSeconds)
        : local_(local)
        , offsetSeconds_(offsetSeconds)
    {
    }
    bool local_;
    int offsetSeconds_;
};

class GenreSeason {
public:
    class Day {
    public:
        static std::optional<Day> make(int month, int day);
        // Exactly "MM-DD" with a real month and day.
        static std::optional<Day> parse(std::string_view text);

        int month() const { return month_; }
        int day() const { return day_; }
        std::string description() const; // "03-07"

        bool operator==(const Day&) const = default;
        std::strong_ordering operator<=>(const Day&) const = default;

    private:
        Day(int month, int day)
            : month_(month)
            , day_(day)
        {
        }
        int month_;
        int day_;
    };

    // Largest day of a month by the fixed table (February 29); 0 for a month outside 1-12.
    static int maxDay(int month);

    GenreSeason(Day from, Day until)
        : from_(from)
        , until_(until)
    {
    }
    // Both texts present and valid days; otherwise nothing.
    static std::optional<GenreSeason> make(const std::optional<std::string>& from,
                                           const std::optional<std::string>& until);

    static constexpr std::string_view keys[2] = {"from", "until"};

    const Day& from() const { return from_; }
    const Day& until() const { return until_; }
    bool contains(core::Date date, const Calendar& calendar) const;
    std::string description() const; // "12-01…01-06"

    bool operator==(const GenreSeason&) const = default;

private:
    Day from_;
    Day until_;
};

} // namespace catalog

template <>
struct std::hash<catalog::GenreSeason> {
    std::size_t operator()(const catalog::GenreSeason& s) const noexcept
    {
        return std::hash<int>()(((s.from().month() * 32 + s.from().day()) * 13 + s.until().month()) * 32
                                + s.until().day());
    }
};
