// How the hostile-archive generators turn a seeded generator into decisions, fixed here so that a
// seed gives the same archive with every standard library:
//   range(a, b)  uniform in a...b, both included: core::uniformInteger (rejection sampling over
//                whole 64-bit draws; at least one draw)
//   below(n)     range(0, n - 1)
//   coin()       the top bit of one draw
//   element(xs)  xs[below(size)]
#pragma once

#include <cstdint>
#include <span>

#include "Core/SeededRandom.hpp"

namespace skinkit::RandomDraws {

inline std::int64_t range(core::SeededRandom& random, std::int64_t lowest, std::int64_t highest)
{
    return core::uniformInteger(random, lowest, highest);
}

inline std::int64_t below(core::SeededRandom& random, std::int64_t count)
{
    return range(random, 0, count - 1);
}

inline bool coin(core::SeededRandom& random)
{
    return (random.next() >> 63) != 0;
}

template <typename T>
const T& element(core::SeededRandom& random, std::span<const T> items)
{
    return items[static_cast<std::size_t>(below(random, static_cast<std::int64_t>(items.size())))];
}

} // namespace skinkit::RandomDraws
