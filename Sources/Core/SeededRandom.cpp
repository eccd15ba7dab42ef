/*
 * Defines the generator's two derived draws, both of which advance its state through next().
 */
#include "Core/SeededRandom.hpp"

#include <cmath>

namespace core {

double SeededRandom::unitInterval()
{
    // The shift leaves 53 bits, which a double holds exactly, so rounding never yields 1.
    return std::ldexp(static_cast<double>(next() >> 11), -53);
}

std::int64_t SeededRandom::uniformInteger(std::int64_t lowest, std::int64_t highest)
{
    return core::uniformInteger(*this, lowest, highest);
}

} // namespace core
