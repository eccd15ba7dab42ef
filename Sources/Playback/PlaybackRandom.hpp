// The random source of every pick: SplitMix64 on the configured seed, so that one seed, one feed
// and one saved state give the same picks, or the system's generator without a seed. Converts to
// the picker's generator reference (picker::RandomBits). Main thread only.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

#include "Core/SeededRandom.hpp"

namespace playback {

struct PlaybackRandom {
    using result_type = std::uint64_t;

    // The state is the seed itself, unchanged.
    std::optional<core::SeededRandom> seeded;

    PlaybackRandom() = default;
    explicit PlaybackRandom(std::optional<std::uint64_t> seed);

    // 64 random bits: the next SplitMix64 output, or 8 bytes from getrandom(2).
    std::uint64_t next();

    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return std::numeric_limits<result_type>::max(); }
    result_type operator()() { return next(); }
};

} // namespace playback
