#include "Core/SeededRandom.hpp"

#include <cmath>

namespace core {

double SeededRandom::unitInterval()
{
    return std::ldexp(static_cast<double>(next() >> 11), -53);
}

} // namespace core
