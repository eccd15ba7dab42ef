#include "MPV/PullAO.hpp"

#include <cassert>
#include <limits>

#include "VardleAO/vardle_ao.h"

namespace mpv::PullAO {

int64_t initCount()
{
    return vardle_ao_init_count();
}

int64_t errorCount()
{
    return vardle_ao_error_count();
}

std::string driverDescription()
{
    return vardle_ao_description();
}

bool isStreaming()
{
    return vardle_ao_is_streaming() != 0;
}

int64_t read(float* left, float* right, int64_t frames, int64_t delayNanos)
{
    assert(frames >= std::numeric_limits<int32_t>::min() && frames <= std::numeric_limits<int32_t>::max());
    return vardle_ao_read(left, right, static_cast<int32_t>(frames), delayNanos);
}

} // namespace mpv::PullAO
