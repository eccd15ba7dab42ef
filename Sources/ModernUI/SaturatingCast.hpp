// Doubles to 64-bit integers without undefined behaviour: NaN gives 0 and values past either end
// of the range give that end. Any thread.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace modernui {

// `value` is truncated towards zero first, as a plain cast would.
inline std::int64_t saturatingInt64(double value)
{
    if (std::isnan(value))
        return 0;
    // 2^63 is exact in a double; every double below it converts.
    constexpr double limit = 9223372036854775808.0;
    if (value >= limit)
        return std::numeric_limits<std::int64_t>::max();
    if (value < -limit)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

} // namespace modernui
