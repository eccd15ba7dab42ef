/*
 * Converts breaker kinds to and from text and works out how long a breaker stays open: schedule
 * picks the base and cap for a kind, and duration doubles the base per trip up to the cap.
 */
#include "Picker/BreakerKind.hpp"

#include <algorithm>
#include <cmath>

namespace picker {

std::string_view toString(BreakerKind kind)
{
    switch (kind) {
    case BreakerKind::botCheck:
        return "botCheck";
    case BreakerKind::engine:
        return "engine";
    case BreakerKind::transient:
        return "transient";
    }
    return "transient";
}

std::optional<BreakerKind> breakerKindFromString(std::string_view rawValue)
{
    for (BreakerKind kind : allBreakerKinds)
        if (toString(kind) == rawValue)
            return kind;
    return std::nullopt;
}

namespace BreakerPolicy {

double Schedule::duration(std::int64_t afterTrips) const
{
    const auto n = std::clamp<std::int64_t>(afterTrips, 0, 16);
    // For engine (900, 3600), 0 trips give 900, 1 gives 1800, and 2 or more give 3600.
    const double d = base * std::ldexp(1.0, static_cast<int>(n));
    return d < cap ? d : cap;
}

Schedule schedule(BreakerKind kind)
{
    switch (kind) {
    case BreakerKind::botCheck:
        return {21600, 86400};
    case BreakerKind::engine:
        return {900, 3600};
    case BreakerKind::transient:
        return {900, 7200};
    }
    return {900, 7200};
}

} // namespace BreakerPolicy

} // namespace picker
