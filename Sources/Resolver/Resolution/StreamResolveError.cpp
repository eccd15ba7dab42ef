/*
 * Words the resolver's refusals and compares them. Both methods switch on the kind and read just
 * the fields that kind carries, so placeholder values in the other fields never reach a text or a
 * comparison.
 */
#include "Resolver/Resolution/StreamResolveError.hpp"

#include <chrono>

#include <fmt/format.h>

namespace resolver {

std::string dateDescription(core::Date date)
{
    // Floors rather than truncates, so a date before 1970 still splits into a day and a
    // non-negative time: half a second before the epoch gives 1969-12-31 23:59:59.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(date);
    const auto days = std::chrono::floor<std::chrono::days>(seconds);
    const std::chrono::year_month_day ymd{days};
    const std::chrono::hh_mm_ss time{seconds - days};
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02} +0000", static_cast<int>(ymd.year()),
                       static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), time.hours().count(),
                       time.minutes().count(), time.seconds().count());
}

std::string StreamResolveError::description() const
{
    switch (kind) {
    case Kind::notResolvable:
        return fmt::format("{} is not resolved", catalog::toString(source));
    case Kind::noToken:
        return fmt::format("no YouTube token for {}", toString(purpose));
    case Kind::sourceBlocked:
        return fmt::format("{} paused until {}", catalog::toString(source), dateDescription(until));
    case Kind::engineMissing:
        return "yt-dlp is not installed";
    }
    // Reached just for a value outside the enumerators; it gives the function a return on every
    // path.
    return "yt-dlp is not installed";
}

bool StreamResolveError::operator==(const StreamResolveError& other) const
{
    if (kind != other.kind)
        return false;
    switch (kind) {
    case Kind::notResolvable:
        return source == other.source;
    case Kind::noToken:
        return purpose == other.purpose;
    case Kind::sourceBlocked:
        return source == other.source && until == other.until;
    case Kind::engineMissing:
        return true;
    }
    return true;
}

} // namespace resolver
