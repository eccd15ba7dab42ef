// The real-time render core: plain functions over one state record.
//
// Once per render callback, qb_render_process() pulls up to one buffer of
// 48 kHz stereo float PCM (non-interleaved) from the installed reader, shapes
// it (host-pause ramp, fade-in, interpolated channel gains, output mute),
// writes a mono copy into a 65,536-frame ring, stamps time to first audio and
// keeps counters and optional per-callback probe records.
//
// Threads:
//   - exactly one render thread calls qb_render_process() for a record at a time;
//     it takes no lock, allocates nothing and makes no system call (the clock is
//     read through the vDSO). The default reader calls vardle_ao_read(), which
//     only try-locks the driver's lock.
//   - control threads (main thread, audio configuration queue) call the setters;
//   - ring and counter readers (analyser, song sampler, diagnostics) never block
//     the writer: ring copies are checked against tearing and return 0 when torn.
//
// API:
//   QBRender *qb_render_create();            zeroed record, default reader, gains 1; null on OOM
//   void qb_render_destroy(QBRender *);      null allowed
//   qb_render_set_reader(s, reader, ctx)     null reader restores the pull driver's reader;
//                                            the old reader's context must outlive callbacks
//   qb_render_set_host_paused / qb_render_host_paused / qb_render_host_pause_settled
//   qb_render_set_latency_ns / qb_render_latency_ns          (never negative)
//   qb_render_set_channel_gains(s, left, right)              each clamped to [0, 1]
//   qb_render_fade_in(s, seconds)            fade over seconds x 48,000 frames (at least 1)
//   qb_render_set_output_muted(s, muted)     zeros to the device; ring, probes and TTFA go on
//   qb_render_arm_ttfa / qb_render_ttfa_armed_ns / qb_render_ttfa_ns
//   qb_render_counters(s)                    the eight counters, field by field
//   qb_render_delivered_frames(s)            frames the reader delivered, loud or quiet
//   qb_render_probe_enable(s, capacity)      once; records the next `capacity` callbacks
//   qb_render_probe_count / qb_render_probe_records
//   qb_render_ring_written(s)                absolute frames published to the ring
//   qb_render_ring_copy_newest(s, dst, count, skip)   count or 0 (no data)
//   qb_render_ring_copy_from(s, dst, first, count)    count or 0 (no data)
//   qb_render_process(s, left, right, frames, is_silence)    one render callback
//   ao_reader                                the pull driver's reader (default)
//   qb_tone_source_read                      test-signal reader; context = QBToneSource
//
// Times are core::monotonicNanos() (CLOCK_MONOTONIC), the clock libmpv and the
// audio engine read too.
#pragma once

#include <atomic>
#include <cstdint>

namespace audio {

inline constexpr int32_t kQBSampleRate = 48000;
inline constexpr int32_t kQBPauseRampFrames = 240;
inline constexpr uint32_t kQBRingFrames = 65536;
inline constexpr uint64_t kQBRingMask = kQBRingFrames - 1;
inline constexpr uint32_t kQBRingGuardFrames = 4096;
inline constexpr int32_t kQBRingReadableFrames = kQBRingFrames - kQBRingGuardFrames; // 61,440
inline constexpr uint32_t kQBMaxFadeFrames = 4'000'000'000u;
inline constexpr uint64_t kQBNoiseDefaultSeed = 0x9E3779B97F4A7C15ull;

// Reader contract: fills up to `frames` frames at the start of both buffers and
// returns how many (0 ... frames), or -1 when its source is unavailable. Sets
// *streaming while its source is actively playing. `delay_ns` is the time from
// now until the last wanted frame is heard. -2 is reserved for "no read made".
using QBReader = int32_t (*)(void* context, float* left, float* right, int32_t frames, int64_t delay_ns,
                             bool* streaming);

// Bitwise identical to audio::ProbeRecord.
struct QBProbeRecord {
    uint64_t nanos; // callback start time
    int32_t frames; // frames the callback had to fill
    int32_t got;    // raw reader result (-1 unavailable, -2 no read)
    float firstR;   // first delivered right sample, before shaping
    float lastR;    // last delivered right sample, before shaping
    float peak;     // largest absolute output sample after shaping, before mute
    float rmsL;     // RMS of the delivered left samples, before shaping
};

struct QBRenderCounters {
    uint64_t callbacks;
    uint64_t frames;
    uint64_t shortReads;
    uint64_t silentCallbacks;
    uint64_t aoUnavailable;
    uint64_t hostPausedCallbacks;
    uint64_t lastCallbackNanos;
    uint32_t lastFrameCount;
};

// Test-signal source record (context of qb_tone_source_read).
struct QBToneSource {
    int32_t kind = 0;          // 0 sine (one or two tones), 1 noise, 2 frame counter
    double frequency = 0;      // first tone, Hz
    float amplitude_left = 0;  // first tone (or noise) amplitude, left
    float amplitude_right = 0; // first tone (or noise) amplitude, right
    double frequency2 = 0;     // second tone, Hz
    float amplitude2 = 0;      // second tone amplitude, both channels; 0 = none
    uint64_t start_frame = 0;  // frames before this position are silent
    uint64_t frame = 0;        // absolute position of the next frame
    uint64_t seed = 0;         // xorshift state of the noise generator
};

// The state record. Shared fields are atomics; the render thread alone owns the
// plain ones (pause_gain ... fade_step).
struct QBRender {
    std::atomic<QBReader> reader;
    std::atomic<void*> reader_context;
    std::atomic<uint8_t> host_paused;
    std::atomic<uint8_t> host_pause_settled;
    std::atomic<uint8_t> output_muted;
    std::atomic<int64_t> latency_ns;
    std::atomic<float> gain_left;
    std::atomic<float> gain_right;
    std::atomic<uint32_t> fade_request;
    std::atomic<uint64_t> ttfa_armed_ns;
    std::atomic<uint64_t> ttfa_ns;

    std::atomic<uint64_t> callbacks;
    std::atomic<uint64_t> frames;
    std::atomic<uint64_t> shortReads;
    std::atomic<uint64_t> silentCallbacks;
    std::atomic<uint64_t> aoUnavailable;
    std::atomic<uint64_t> hostPausedCallbacks;
    std::atomic<uint64_t> lastCallbackNanos;
    std::atomic<uint32_t> lastFrameCount;
    // Frames the reader delivered (sum of its positive results): sound that came, loud or quiet.
    std::atomic<uint64_t> delivered_frames;

    float pause_gain;
    float prev_gain_left;
    float prev_gain_right;
    float fade_gain;
    float fade_step;

    std::atomic<uint64_t> ring_write_end;
    std::atomic<uint64_t> ring_written;
    // kQBRingFrames samples in pages of their own, read and written through std::atomic_ref:
    // zero, and not resident until the first load is armed.
    float* ring;
    // Set once the control thread has made the ring's pages resident (at the first arm).
    std::atomic<bool> ring_resident;

    std::atomic<QBProbeRecord*> probes;
    std::atomic<uint32_t> probe_capacity;
    std::atomic<uint32_t> probe_count;
};

static_assert(std::atomic<QBReader>::is_always_lock_free);
static_assert(std::atomic<uint64_t>::is_always_lock_free);
static_assert(std::atomic<int64_t>::is_always_lock_free);
static_assert(std::atomic<float>::is_always_lock_free);
static_assert(sizeof(std::atomic<float>) == sizeof(float));
static_assert(std::atomic_ref<float>::is_always_lock_free);
static_assert(std::atomic_ref<float>::required_alignment <= alignof(float));

QBRender* qb_render_create();
void qb_render_destroy(QBRender* state);

void qb_render_set_reader(QBRender* state, QBReader reader, void* context);

void qb_render_set_host_paused(QBRender* state, bool paused);
bool qb_render_host_paused(const QBRender* state);
bool qb_render_host_pause_settled(const QBRender* state);

void qb_render_set_latency_ns(QBRender* state, int64_t latency_ns);
int64_t qb_render_latency_ns(const QBRender* state);

void qb_render_set_channel_gains(QBRender* state, float left, float right);
void qb_render_fade_in(QBRender* state, double seconds);
void qb_render_set_output_muted(QBRender* state, bool muted);

void qb_render_arm_ttfa(QBRender* state);
uint64_t qb_render_ttfa_armed_ns(const QBRender* state);
uint64_t qb_render_ttfa_ns(const QBRender* state);

QBRenderCounters qb_render_counters(const QBRender* state);
// Frames the reader has delivered so far; a relaxed load, never reset.
uint64_t qb_render_delivered_frames(const QBRender* state);

bool qb_render_probe_enable(QBRender* state, uint32_t capacity);
uint32_t qb_render_probe_count(const QBRender* state);
const QBProbeRecord* qb_render_probe_records(const QBRender* state);

uint64_t qb_render_ring_written(const QBRender* state);
int32_t qb_render_ring_copy_newest(const QBRender* state, float* destination, int32_t count, int32_t skip);
int32_t qb_render_ring_copy_from(const QBRender* state, float* destination, uint64_t first, int32_t count);

void qb_render_process(QBRender* state, float* left, float* right, int32_t frames, bool* is_silence);

int32_t ao_reader(void* context, float* left, float* right, int32_t frames, int64_t delay_ns, bool* streaming);
int32_t qb_tone_source_read(void* context, float* left, float* right, int32_t frames, int64_t delay_ns,
                            bool* streaming);

} // namespace audio
