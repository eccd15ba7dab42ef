// SeededRandom: a SplitMix64 generator whose draws repeat for a given seed; a UniformRandomBitGenerator.
#pragma once

#include <cstdint>
#include <limits>

namespace core {

// A value: copies continue the same sequence independently. No lock; each holder owns its copy.
struct SeededRandom {
    using result_type = std::uint64_t;

    std::uint64_t state = 0;

    constexpr SeededRandom() = default;
    constexpr explicit SeededRandom(std::uint64_t seed)
        : state(seed)
    {
    }

    constexpr std::uint64_t next()
    {
        state += 0x9E3779B97F4A7C15ull;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // [0, 1): the top 53 bits of one draw times 2^-53.
    double unitInterval();

    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return std::numeric_limits<result_type>::max(); }
    constexpr result_type operator()() { return next(); }

    bool operator==(const SeededRandom&) const = default;
};

} // namespace core
