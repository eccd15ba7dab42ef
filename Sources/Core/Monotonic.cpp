/*
 * Folds the seconds and nanoseconds of CLOCK_MONOTONIC into one count: 2 s and 5 ns give
 * 2000000005.
 */
#include "Core/Monotonic.hpp"

#include <time.h>

namespace core {

std::uint64_t monotonicNanos()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000ull + static_cast<std::uint64_t>(ts.tv_nsec);
}

} // namespace core
