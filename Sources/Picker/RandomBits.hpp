// The caller's random generator, taken by reference: any generator of full 64-bit words
// (core::SeededRandom, or a scripted one in tests) converts to it. Reals and integers are drawn
// only through Core's portable draws, so that seeded runs repeat on every machine.
#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "Core/SeededRandom.hpp"

namespace picker {

class RandomBits {
public:
    using result_type = std::uint64_t;

    template <core::FullWordGenerator G>
    requires(!std::same_as<std::remove_cv_t<G>, RandomBits>)
        RandomBits(G& generator) // NOLINT: converts implicitly by design
        : object_(&generator)
        , draw_([](void* object) -> std::uint64_t { return (*static_cast<G*>(object))(); })
    {
    }

    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return std::numeric_limits<result_type>::max(); }
    result_type operator()() { return draw_(object_); }

    // [0, 1)
    double unitInterval() { return core::unitInterval(*this); }
    // lowest ... highest, both included
    std::int64_t uniformInteger(std::int64_t lowest, std::int64_t highest)
    {
        return core::uniformInteger(*this, lowest, highest);
    }

private:
    void* object_;
    std::uint64_t (*draw_)(void*);
};

} // namespace picker
