/*
 * Forwards each query to the driver functions of the loaded libmpv, asking LibMPV::loaded() anew
 * on every call, and answers with a neutral value while there is none.
 */
#include "MPV/PullAO.hpp"

#include <cassert>
#include <limits>

#include "MPV/LibMPV.hpp"

namespace mpv::PullAO {

int64_t initCount()
{
    const LibMPV::Functions* f = LibMPV::loaded();
    return f ? f->aoInitCount() : 0;
}

int64_t errorCount()
{
    const LibMPV::Functions* f = LibMPV::loaded();
    return f ? f->aoErrorCount() : 0;
}

std::string driverDescription()
{
    const LibMPV::Functions* f = LibMPV::loaded();
    return f ? f->aoDescription() : std::string();
}

bool isStreaming()
{
    const LibMPV::Functions* f = LibMPV::loaded();
    return f && f->aoIsStreaming() != 0;
}

int64_t read(float* left, float* right, int64_t frames, int64_t delayNanos)
{
    // Keeps the narrowing cast below exact. With NDEBUG the assert is gone and the range is the
    // caller's duty.
    assert(frames >= std::numeric_limits<int32_t>::min() && frames <= std::numeric_limits<int32_t>::max());
    const LibMPV::Functions* f = LibMPV::loaded();
    if (!f)
        return -1;
    return f->aoRead(left, right, static_cast<int32_t>(frames), delayNanos);
}

} // namespace mpv::PullAO
