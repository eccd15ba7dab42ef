// Seeded pseudo-random bytes for the zip and deflate tests: incompressible, yet the same every run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Core/SeededRandom.hpp"

namespace skintest {

inline std::string randomBytes(std::size_t count, std::uint64_t seed)
{
    core::SeededRandom random(seed);
    std::string bytes(count, '\0');
    for (auto& byte : bytes)
        byte = static_cast<char>(random.next() & 0xFF);
    return bytes;
}

} // namespace skintest
