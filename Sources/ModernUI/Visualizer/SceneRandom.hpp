// The scenes' only source of randomness: xorshift64* with a seeding step, so that a scene's whole
// life follows from its seed. Every operation takes exactly one step of the generator, so the
// order of calls is part of a scene's behaviour.
//
// Plain value, copied on assignment; a copy continues the same sequence on its own. Owned by one
// scene on the main thread.
#pragma once

#include <cstdint>

namespace modernui {

struct SceneRandom {
    std::uint64_t state; // never 0

    explicit constexpr SceneRandom(std::uint64_t seed)
        : state(seed == 0 ? 0x9E3779B97F4A7C15ull : (seed * 0x2545F4914F6CDD1Dull) | 1)
    {
    }

    constexpr std::uint64_t next()
    {
        std::uint64_t s = state;
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        state = s;
        return s * 0x2545F4914F6CDD1Dull;
    }

    // [0, 1): the top 53 bits of one step times 2^-53.
    constexpr double unit() { return static_cast<double>(next() >> 11) * 0x1p-53; }

    // low + unit() x (high - low).
    constexpr double range(double low, double high) { return low + unit() * (high - low); }

    // unit() < p.
    constexpr bool chance(double p) { return unit() < p; }

    // The scenes' int(n) (`int` is a keyword here): 0 ... n - 1 for n >= 1, never n, however close
    // unit() comes to 1. Below 1 it answers 0, never an index before an array's start, and still
    // takes its step.
    constexpr int integer(int n)
    {
        const double u = unit();
        if (n < 1)
            return 0;
        const auto drawn = static_cast<int>(u * n); // u * n < n, so it fits
        return drawn < n - 1 ? drawn : n - 1;
    }

    bool operator==(const SceneRandom&) const = default;
};

} // namespace modernui
