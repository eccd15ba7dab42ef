// monotonicNanos(): a clock for latencies that never goes back and stands still while the machine sleeps.
#pragma once

#include <cstdint>

namespace core {

// Nanoseconds of CLOCK_MONOTONIC. Unlike CLOCK_BOOTTIME it does not count suspend, and unlike
// the wall clock it ignores clock changes. Not fakeable, by design.
std::uint64_t monotonicNanos();

} // namespace core
