/*
 * Converts between UTC time points and fixed-column ISO 8601 text, once for the system clock and
 * once for whole seconds with a wider year range. Both parsers read their fields through digits,
 * check the separators by position, then the ranges, and finally let the calendar type judge the
 * day. Nothing is shared between calls, and bad text gives an empty optional.
 */
#include "Core/Iso8601.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

namespace core::Iso8601 {

using namespace std::chrono;

std::string format(Date date)
{
    // floor rather than a truncating cast matters before 1970: half a second before the epoch
    // becomes 1969-12-31T23:59:59Z, not 1970-01-01T00:00:00Z.
    const auto secs = floor<seconds>(date);
    const auto day = floor<days>(secs);
    const year_month_day ymd{day};
    const hh_mm_ss hms{secs - day};
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(ymd.year()),
                       static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), hms.hours().count(),
                       hms.minutes().count(), hms.seconds().count());
}

std::string format(Seconds date)
{
    constexpr Seconds first = sys_days{year{1} / January / 1};
    constexpr Seconds last = sys_days{year{9999} / December / 31} + hours{23} + minutes{59} + seconds{59};
    // Keeps the year at four digits, so the text stays 20 characters long and parseSeconds can
    // read it back.
    const Seconds secs = std::clamp(date, first, last);
    const auto day = floor<days>(secs);
    const year_month_day ymd{day};
    const hh_mm_ss hms{secs - day};
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(ymd.year()),
                       static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), hms.hours().count(),
                       hms.minutes().count(), hms.seconds().count());
}

namespace {

// Reads exactly count decimal digits, without sign or blanks. It does its own bounds check and
// leaves out untouched on failure.
bool digits(std::string_view text, size_t at, size_t count, int& out)
{
    if (at + count > text.size())
        return false;
    int v = 0;
    for (size_t i = at; i < at + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    out = v;
    return true;
}

} // namespace

std::optional<Date> parse(std::string_view text, ParseMode mode)
{
    int y, mo, d, h, mi, s;
    // The length test must come before the direct indexing. Twenty is the 19 characters up to the
    // seconds plus at least one for the zone.
    if (!digits(text, 0, 4, y) || text.size() < 20 || text[4] != '-' || !digits(text, 5, 2, mo) || text[7] != '-'
        || !digits(text, 8, 2, d) || text[10] != 'T' || !digits(text, 11, 2, h) || text[13] != ':'
        || !digits(text, 14, 2, mi) || text[16] != ':' || !digits(text, 17, 2, s))
        return std::nullopt;
    size_t at = 19;
    nanoseconds fraction{0};
    if (at < text.size() && text[at] == '.') {
        if (mode != ParseMode::lenient)
            return std::nullopt;
        ++at;
        size_t n = 0;
        long long value = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            // Digits past the ninth are consumed but dropped, so a longer fraction is cut to
            // nanoseconds instead of overflowing.
            if (n < 9) {
                value = value * 10 + (text[at] - '0');
                ++n;
            }
            ++at;
        }
        if (n == 0)
            return std::nullopt;
        // Scales to nanoseconds: ".5" has value 5 and n 1, and eight more zeros give 500000000.
        for (size_t i = n; i < 9; ++i)
            value *= 10;
        fraction = nanoseconds{value};
    }
    int offsetMinutes = 0;
    if (at >= text.size())
        return std::nullopt;
    if (text[at] == 'Z') {
        ++at;
    } else if ((text[at] == '+' || text[at] == '-') && mode != ParseMode::strict) {
        int oh, om;
        if (!digits(text, at + 1, 2, oh) || at + 3 >= text.size() || text[at + 3] != ':' || !digits(text, at + 4, 2, om)
            || oh > 23 || om > 59)
            return std::nullopt;
        // The sign is read before at moves past the six characters of "+hh:mm". The offset is
        // subtracted below, so 04:00:00+02:00 is 02:00:00Z.
        offsetMinutes = (oh * 60 + om) * (text[at] == '-' ? -1 : 1);
        at += 6;
    } else {
        return std::nullopt;
    }
    if (at != text.size())
        return std::nullopt;
    if (mo < 1 || mo > 12 || h > 23 || mi > 59 || s > 59)
        return std::nullopt;
    const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    // Catches days the month lacks, such as 30 February, or 29 February outside a leap year.
    if (!ymd.ok())
        return std::nullopt;
    const sys_seconds tp = sys_days{ymd} + hours{h} + minutes{mi} + seconds{s} - minutes{offsetMinutes};
    // The clock counts nanoseconds in 64 bits: about 1678 to 2262.
    constexpr long long limit = std::numeric_limits<system_clock::rep>::max() / 1'000'000'000LL - 1;
    // Compared in seconds, before the cast to the finer clock could overflow. The second taken off
    // the limit leaves room for the fraction.
    if (tp.time_since_epoch().count() > limit || tp.time_since_epoch().count() < -limit)
        return std::nullopt;
    return time_point_cast<system_clock::duration>(tp) + duration_cast<system_clock::duration>(fraction);
}

std::optional<Seconds> parseSeconds(std::string_view text)
{
    int y, mo, d, h, mi, s;
    // The exact length comes first, so every fixed index after it is in range.
    if (text.size() != 20 || !digits(text, 0, 4, y) || text[4] != '-' || !digits(text, 5, 2, mo) || text[7] != '-'
        || !digits(text, 8, 2, d) || text[10] != 'T' || !digits(text, 11, 2, h) || text[13] != ':'
        || !digits(text, 14, 2, mi) || text[16] != ':' || !digits(text, 17, 2, s) || text[19] != 'Z')
        return std::nullopt;
    // Year 0 is refused because it lies below the range that format(Seconds) can write without
    // clamping.
    if (y < 1 || mo < 1 || mo > 12 || h > 23 || mi > 59 || s > 59)
        return std::nullopt;
    const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    if (!ymd.ok())
        return std::nullopt;
    return Seconds{sys_days{ymd}} + hours{h} + minutes{mi} + seconds{s};
}

} // namespace core::Iso8601
