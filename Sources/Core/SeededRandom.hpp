// SeededRandom: a SplitMix64 generator whose draws repeat for a given seed; a UniformRandomBitGenerator.
#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <random>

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

    // Uniform in lowest ... highest, both included (see core::uniformInteger).
    std::int64_t uniformInteger(std::int64_t lowest, std::int64_t highest);

    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return std::numeric_limits<result_type>::max(); }
    constexpr result_type operator()() { return next(); }

    bool operator==(const SeededRandom&) const = default;
};

// Draws for any generator of full 64-bit words, so that seeded runs repeat on every machine
// (std::uniform_*_distribution differs between standard libraries).
template <class G>
concept FullWordGenerator =
    std::uniform_random_bit_generator<G> && std::same_as<typename G::result_type, std::uint64_t> &&(G::min() == 0)
    && (G::max() == std::numeric_limits<std::uint64_t>::max());

// [0, 1): the top 53 bits of one draw times 2^-53.
template <FullWordGenerator G>
double unitInterval(G& generator)
{
    return static_cast<double>(generator() >> 11) * 0x1p-53;
}

// Uniform in lowest ... highest, both included, by rejection sampling: at least one draw, also for a
// range of one value. An empty range (lowest > highest) gives lowest without drawing.
template <FullWordGenerator G>
std::int64_t uniformInteger(G& generator, std::int64_t lowest, std::int64_t highest)
{
    if (lowest > highest)
        return lowest;
    const std::uint64_t span = static_cast<std::uint64_t>(highest) - static_cast<std::uint64_t>(lowest) + 1;
    if (span == 0) // the whole 64-bit range
        return static_cast<std::int64_t>(generator());
    // Words below 2^64 mod span would make the low values more likely.
    const std::uint64_t threshold = (0 - span) % span;
    std::uint64_t word = generator();
    while (word < threshold)
        word = generator();
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(lowest) + word % span);
}

} // namespace core
