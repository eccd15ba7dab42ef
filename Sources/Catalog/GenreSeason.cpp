/*
 * Checks whether a date lies in a yearly window of calendar days. Texts pass through Day::parse
 * and Day::make, so a season built from text holds two real days; contains() then asks a Calendar
 * for the month and day of the date and compares pairs. The year plays no part, which is why a
 * window may run over the year end.
 */
#include "Catalog/GenreSeason.hpp"

#include <ctime>

#include <fmt/format.h>

namespace catalog {

const GregorianCalendar& GregorianCalendar::local()
{
    static const GregorianCalendar calendar(true, 0);
    return calendar;
}

CalendarDay GregorianCalendar::monthAndDay(core::Date date) const
{
    // Floor rounds towards the past, also before 1970, where plain truncation would move a
    // fractional time into the next second.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(date).time_since_epoch().count();
    if (local_) {
        const std::time_t t = static_cast<std::time_t>(seconds);
        std::tm tm{};
        // An empty result makes contains() answer true, so a failed conversion leaves the genre in
        // season.
        if (!localtime_r(&t, &tm))
            return {};
        return {tm.tm_mon + 1, tm.tm_mday};
    }
    using namespace std::chrono;
    // The offset goes in before the cut to whole days, because it can change the date: 23:30 UTC
    // on 31 December at +3600 becomes 00:30 on 1 January.
    const auto shifted = sys_seconds{std::chrono::seconds{seconds + offsetSeconds_}};
    const year_month_day ymd{floor<days>(shifted)};
    return {static_cast<int>(static_cast<unsigned>(ymd.month())), static_cast<int>(static_cast<unsigned>(ymd.day()))};
}

int GenreSeason::maxDay(int month)
{
    static constexpr int table[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 0;
    return table[month - 1];
}

std::optional<GenreSeason::Day> GenreSeason::Day::make(int month, int day)
{
    if (month < 1 || month > 12 || day < 1 || day > maxDay(month))
        return std::nullopt;
    return Day(month, day);
}

std::optional<GenreSeason::Day> GenreSeason::Day::parse(std::string_view text)
{
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // The length test comes first; the indexing after it relies on exactly five characters.
    if (text.size() != 5 || !digit(text[0]) || !digit(text[1]) || text[2] != '-' || !digit(text[3]) || !digit(text[4]))
        return std::nullopt;
    return make((text[0] - '0') * 10 + (text[1] - '0'), (text[3] - '0') * 10 + (text[4] - '0'));
}

std::string GenreSeason::Day::description() const
{
    return fmt::format("{:02}-{:02}", month_, day_);
}

std::optional<GenreSeason> GenreSeason::make(const std::optional<std::string>& from,
                                             const std::optional<std::string>& until)
{
    if (!from || !until)
        return std::nullopt;
    auto first = Day::parse(*from);
    auto last = Day::parse(*until);
    if (!first || !last)
        return std::nullopt;
    // The order of the two days is not checked, since from later than until is the valid form of a
    // window over the year end.
    return GenreSeason(*first, *last);
}

bool GenreSeason::contains(core::Date date, const Calendar& calendar) const
{
    const auto components = calendar.monthAndDay(date);
    if (!components.month || !components.day)
        return true;
    const int month = *components.month;
    const int day = *components.day;
    if (month < 1 || month > 12 || day < 1 || day > maxDay(month))
        return true;
    const auto today = std::pair{month, day};
    const auto first = std::pair{from_.month(), from_.day()};
    const auto last = std::pair{until_.month(), until_.day()};
    // Over the year end a day needs to pass just one bound. With 12-01 to 01-06, 12-24 passes the
    // first, 01-03 the second and 07-01 neither. Equal days take the other path and give a window
    // of one day.
    if (last < first)
        return today >= first || today <= last;
    return today >= first && today <= last;
}

std::string GenreSeason::description() const
{
    return from_.description() + "\u2026" + until_.description();
}

} // namespace catalog
