// Whole numbers from doubles, halves away from zero; NaN gives 0 and the ends of the
// 64-bit range are held so a cast is never undefined.
#pragma once

#include <cmath>
#include <cstdint>

namespace skinui {

inline std::int64_t toInteger(double whole)
{
    if (std::isnan(whole))
        return 0;
    constexpr double limit = 9.0e18;
    if (whole >= limit)
        return static_cast<std::int64_t>(limit);
    if (whole <= -limit)
        return -static_cast<std::int64_t>(limit);
    return static_cast<std::int64_t>(whole);
}

inline std::int64_t roundHalfAway(double value)
{
    return toInteger(std::round(value));
}

inline std::int64_t floorToInteger(double value)
{
    return toInteger(std::floor(value));
}

} // namespace skinui
