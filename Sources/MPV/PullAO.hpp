// PullAO: the read-only view of the pull audio driver inside libmpv
// (Sources/VardleAO/vardle_ao.c). Counts are process-wide and never reset.
// Until libmpv is loaded (LibMPV) there is no driver: counts are 0, the
// description is empty, and reads return -1. Nothing here opens libmpv.
//
//   initCount()          times libmpv created the output (ao=pcm)
//   errorCount()         reads refused because the output had the wrong format
//   driverDescription()  "vardle pull AO"
//   isStreaming()        libmpv is between start and reset
//   sampleRate           48,000
//   read(left, right, frames, delayNanos)
//                        pulls up to `frames` (at most INT32_MAX) frames; the
//                        count written, or -1 when unavailable. Real-time safe.
#pragma once

#include <cstdint>
#include <string>

namespace mpv::PullAO {

inline constexpr int sampleRate = 48000;

int64_t initCount();
int64_t errorCount();
std::string driverDescription();
bool isStreaming();
int64_t read(float* left, float* right, int64_t frames, int64_t delayNanos);

} // namespace mpv::PullAO
