// A date read from a stored or exchanged JSON number of seconds since 1970. Only numbers within
// ±4e9 s (about 126 years) of 1970 are dates: the clock counts nanoseconds in 64 bits, and the
// distance from such a date to now must fit too.
#pragma once

#include <cmath>
#include <optional>

#include <nlohmann/json.hpp>

#include "Core/TimeSource.hpp"

namespace resolver {

inline constexpr double storedDateLimit = 4.0e9;

inline std::optional<core::Date> storedDate(const nlohmann::json& json)
{
    if (!json.is_number())
        return std::nullopt;
    const double seconds = json.get<double>();
    if (!std::isfinite(seconds) || std::fabs(seconds) > storedDateLimit)
        return std::nullopt;
    return core::dateFromSeconds(seconds);
}

} // namespace resolver
