/*
 * vardle_ao: the pull audio output compiled into our private libmpv in the
 * slot of its "pcm" output (select it with the libmpv option ao=pcm).
 *
 * libmpv decodes into its own buffer and never opens a sound device; our
 * render core asks for PCM once per render callback with vardle_ao_read.
 * The format is fixed: float planar, 48000 Hz, stereo.
 *
 * Functions (all safe from any thread; one libmpv instance at a time):
 *   vardle_ao_read(left, right, frames, delay_ns)
 *       Pulls up to `frames` frames into the two channel buffers. Returns the
 *       frames written (0..frames; libmpv pads the rest with silence), or -1
 *       when no output is published, the driver lock is busy at that instant
 *       (never waited for), or the output is not in the fixed format (counted
 *       in vardle_ao_error_count). `delay_ns` is the time from now until the
 *       last of these frames is heard. Real-time safe: no allocation, only a
 *       try-lock on the driver lock (libmpv's buffer lock is taken inside).
 *   vardle_ao_is_streaming()  non-zero between libmpv's start and reset/uninit.
 *   vardle_ao_init_count()    times libmpv initialised the output (never reset).
 *   vardle_ao_error_count()   reads refused for a wrong format (never reset).
 *   vardle_ao_description()   "vardle pull AO".
 *
 * The symbols live in libmpv.so, which hides its own symbols; these are
 * exported explicitly.
 */
#ifndef VARDLE_AO_H
#define VARDLE_AO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VARDLE_AO_DESCRIPTION "vardle pull AO"
#define VARDLE_AO_SAMPLE_RATE 48000
#define VARDLE_AO_CHANNELS 2
#define VARDLE_AO_DEVICE_BUFFER 1024

#if defined(__GNUC__)
#define VARDLE_AO_EXPORT __attribute__((visibility("default")))
#else
#define VARDLE_AO_EXPORT
#endif

VARDLE_AO_EXPORT int32_t vardle_ao_read(float* left, float* right, int32_t frames, int64_t delay_ns);
VARDLE_AO_EXPORT int32_t vardle_ao_is_streaming(void);
VARDLE_AO_EXPORT int64_t vardle_ao_init_count(void);
VARDLE_AO_EXPORT int64_t vardle_ao_error_count(void);
VARDLE_AO_EXPORT const char* vardle_ao_description(void);

#ifdef __cplusplus
}
#endif

#endif
