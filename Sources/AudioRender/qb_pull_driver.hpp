// The pull driver's functions for the render core. The driver lives inside libmpv, which is
// opened on first use (mpv::LibMPV), so until then there is none: the default reader (ao_reader)
// reports its source unavailable (-1) and the bridge's aoDescription() is empty.
#pragma once

#include <cstdint>

namespace audio {

struct QBPullDriver {
    int32_t (*read)(float* left, float* right, int32_t frames, int64_t delay_ns) = nullptr;
    int32_t (*isStreaming)() = nullptr;
    const char* (*description)() = nullptr;
};

// Publishes `driver` (which the caller keeps for the process's life, every function set) to the
// default reader of every record; null withdraws it. The reader loads it with one atomic load.
void qb_render_set_pull_driver(const QBPullDriver* driver);
const QBPullDriver* qb_render_pull_driver();

} // namespace audio
