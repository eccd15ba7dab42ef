#include "AudioRender/qb_render.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

#include <sys/mman.h>

#include "AudioRender/qb_pull_driver.hpp"
#include "Core/Monotonic.hpp"

namespace audio {

namespace {

constexpr float kRampStep = 1.0f / 240.0f;
constexpr float kPauseSnapLow = 1.0f / 480.0f;         // 0.0020833334
constexpr float kPauseSnapHigh = 1.0f - 1.0f / 480.0f; // 0.99791664
constexpr auto relaxed = std::memory_order_relaxed;
constexpr auto acquire = std::memory_order_acquire;
constexpr auto release = std::memory_order_release;
constexpr auto acq_rel = std::memory_order_acq_rel;

inline void zeroFrames(float* buffer, int32_t from, int32_t to)
{
    if (buffer && to > from)
        std::memset(buffer + from, 0, static_cast<size_t>(to - from) * sizeof(float));
}

inline float clampUnit(float value)
{
    // NaN becomes 1: a bad gain must not turn the whole output into NaN.
    return std::fmax(0.0f, std::fmin(value, 1.0f));
}

// Copies `count` ring samples starting at absolute position `start`.
inline void copyRing(const QBRender* s, float* destination, uint64_t start, int32_t count)
{
    for (int32_t k = 0; k < count; ++k)
        destination[k] =
            std::atomic_ref<float>(s->ring[(start + static_cast<uint64_t>(k)) & kQBRingMask]).load(relaxed);
}

// True when the writer cannot have touched [start, start + 65,536) while we copied.
inline bool copyIntact(const QBRender* s, uint64_t start)
{
    std::atomic_thread_fence(acquire);
    return s->ring_write_end.load(relaxed) - start <= kQBRingFrames;
}

std::atomic<const QBPullDriver*> pullDriver{nullptr};

constexpr std::size_t ringBytes = std::size_t(kQBRingFrames) * sizeof(float);

} // namespace

void qb_render_set_pull_driver(const QBPullDriver* driver)
{
    pullDriver.store(driver, release);
}

const QBPullDriver* qb_render_pull_driver()
{
    return pullDriver.load(acquire);
}

QBRender* qb_render_create()
{
    auto* s = new (std::nothrow) QBRender{};
    if (!s)
        return nullptr;
    // Fresh anonymous pages read as zero without being touched: a player that has not played
    // keeps none of the ring's quarter megabyte.
    void* ring = ::mmap(nullptr, ringBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (ring == MAP_FAILED) {
        delete s;
        return nullptr;
    }
    s->ring = static_cast<float*>(ring);
    s->reader_context.store(nullptr, relaxed);
    s->reader.store(&ao_reader, release);
    s->gain_left.store(1.0f, relaxed);
    s->gain_right.store(1.0f, relaxed);
    s->pause_gain = 1.0f;
    s->prev_gain_left = 1.0f;
    s->prev_gain_right = 1.0f;
    s->fade_gain = 1.0f;
    s->fade_step = 0.0f;
    return s;
}

void qb_render_destroy(QBRender* state)
{
    if (!state)
        return;
    delete[] state->probes.load(acquire);
    ::munmap(state->ring, ringBytes);
    delete state;
}

void qb_render_set_reader(QBRender* state, QBReader reader, void* context)
{
    state->reader_context.store(context, relaxed);
    state->reader.store(reader ? reader : &ao_reader, release);
}

void qb_render_set_host_paused(QBRender* state, bool paused)
{
    if (paused && state->host_paused.load(acquire) == 0)
        state->host_pause_settled.store(0, release);
    state->host_paused.store(paused ? 1 : 0, release);
}

bool qb_render_host_paused(const QBRender* state)
{
    return state->host_paused.load(acquire) != 0;
}

bool qb_render_host_pause_settled(const QBRender* state)
{
    return state->host_pause_settled.load(acquire) != 0;
}

void qb_render_set_latency_ns(QBRender* state, int64_t latency_ns)
{
    state->latency_ns.store(std::max<int64_t>(latency_ns, 0), relaxed);
}

int64_t qb_render_latency_ns(const QBRender* state)
{
    return state->latency_ns.load(relaxed);
}

void qb_render_set_channel_gains(QBRender* state, float left, float right)
{
    state->gain_left.store(clampUnit(left), relaxed);
    state->gain_right.store(clampUnit(right), relaxed);
}

void qb_render_fade_in(QBRender* state, double seconds)
{
    double frames = seconds * static_cast<double>(kQBSampleRate);
    uint32_t length = 0;
    if (!std::isnan(frames)) {
        if (frames < 1.0)
            frames = 1.0;
        if (frames >= static_cast<double>(kQBMaxFadeFrames))
            frames = static_cast<double>(kQBMaxFadeFrames);
        length = static_cast<uint32_t>(frames);
    }
    state->fade_request.store(length, release);
}

void qb_render_set_output_muted(QBRender* state, bool muted)
{
    state->output_muted.store(muted ? 1 : 0, relaxed);
}

void qb_render_arm_ttfa(QBRender* state)
{
    // A load is starting: the ring's pages are made resident here, off the render thread, so
    // that its writes never fault. Each page's first sample is written back as it is.
    if (!state->ring_resident.exchange(true, acq_rel)) {
        constexpr std::size_t perPage = 4096 / sizeof(float);
        for (std::size_t i = 0; i < kQBRingFrames; i += perPage) {
            std::atomic_ref<float> sample(state->ring[i]);
            float value = sample.load(relaxed);
            sample.compare_exchange_strong(value, value, relaxed);
        }
    }
    state->ttfa_ns.store(0, release);
    state->ttfa_armed_ns.store(core::monotonicNanos(), release);
}

uint64_t qb_render_ttfa_armed_ns(const QBRender* state)
{
    return state->ttfa_armed_ns.load(acquire);
}

uint64_t qb_render_ttfa_ns(const QBRender* state)
{
    return state->ttfa_ns.load(acquire);
}

QBRenderCounters qb_render_counters(const QBRender* state)
{
    return QBRenderCounters{
        .callbacks = state->callbacks.load(relaxed),
        .frames = state->frames.load(relaxed),
        .shortReads = state->shortReads.load(relaxed),
        .silentCallbacks = state->silentCallbacks.load(relaxed),
        .aoUnavailable = state->aoUnavailable.load(relaxed),
        .hostPausedCallbacks = state->hostPausedCallbacks.load(relaxed),
        .lastCallbackNanos = state->lastCallbackNanos.load(relaxed),
        .lastFrameCount = state->lastFrameCount.load(relaxed),
    };
}

uint64_t qb_render_delivered_frames(const QBRender* state)
{
    return state->delivered_frames.load(relaxed);
}

bool qb_render_probe_enable(QBRender* state, uint32_t capacity)
{
    if (state->probes.load(acquire))
        return true;
    if (capacity == 0)
        return false;
    auto* records = new (std::nothrow) QBProbeRecord[capacity]{};
    if (!records)
        return false;
    state->probe_capacity.store(capacity, relaxed);
    QBProbeRecord* expected = nullptr;
    if (!state->probes.compare_exchange_strong(expected, records, std::memory_order_acq_rel)) {
        // Another control thread won; its capacity stands.
        delete[] records;
    }
    return true;
}

uint32_t qb_render_probe_count(const QBRender* state)
{
    return state->probe_count.load(acquire);
}

const QBProbeRecord* qb_render_probe_records(const QBRender* state)
{
    return state->probes.load(acquire);
}

uint64_t qb_render_ring_written(const QBRender* state)
{
    return state->ring_written.load(acquire);
}

int32_t qb_render_ring_copy_newest(const QBRender* state, float* destination, int32_t count, int32_t skip)
{
    if (!destination || count < 1 || skip < 0
        || static_cast<int64_t>(count) + static_cast<int64_t>(skip) > kQBRingReadableFrames)
        return 0;
    const uint64_t span = static_cast<uint64_t>(count) + static_cast<uint64_t>(skip);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const uint64_t written = state->ring_written.load(acquire);
        if (written < span)
            return 0;
        const uint64_t start = written - span;
        copyRing(state, destination, start, count);
        if (copyIntact(state, start))
            return count;
    }
    return 0;
}

int32_t qb_render_ring_copy_from(const QBRender* state, float* destination, uint64_t first, int32_t count)
{
    if (!destination || count < 1 || count > kQBRingReadableFrames)
        return 0;
    const uint64_t written = state->ring_written.load(acquire);
    if (first > written || static_cast<uint64_t>(count) > written - first)
        return 0;
    if (written - first > static_cast<uint64_t>(kQBRingReadableFrames))
        return 0;
    copyRing(state, destination, first, count);
    return copyIntact(state, first) ? count : 0;
}

// One render callback, kept as one function so that nothing on the real-time path depends on
// the compiler inlining a helper. Its steps, marked "Step N" below:
//   1. take a pending fade request;
//   2. decide how much to pull (all of it, what the pause ramp still needs, or nothing);
//   3. pull from the reader and zero what it did not deliver;
//   4. note the probe's figures of the raw block;
//   5. shape each frame (pause ramp, fade-in, interpolated channel gains) into the ring;
//   6. keep the ramp, gain and fade state for the next callback;
//   7. stamp time to first audio, and count;
//   8. write the probe record;
//   9. mute the output when asked, and report silence.
void qb_render_process(QBRender* s, float* left, float* right, int32_t n, bool* is_silence)
{
    if (n < 0 || !left || !right)
        n = 0;
    const uint64_t now = core::monotonicNanos();

    // Step 1. A pending fade restarts from 0.
    if (s->fade_request.load(relaxed) != 0) {
        const uint32_t length = s->fade_request.exchange(0, std::memory_order_acq_rel);
        if (length != 0) {
            s->fade_gain = 0.0f;
            s->fade_step = 1.0f / static_cast<float>(length);
        }
    }

    // Step 2. How much to pull.
    const bool paused = s->host_paused.load(acquire) != 0;
    float pauseGain = s->pause_gain;
    int32_t requested = 0;
    int32_t r = -2;
    bool read = false;
    if (n >= 1) {
        if (!paused) {
            requested = n;
            read = true;
        } else if (pauseGain > 0.0f) {
            // Pull only what the ramp still needs, so a paused libmpv keeps its buffer.
            const float needed = std::ceil(pauseGain / kRampStep);
            requested = std::clamp(static_cast<int32_t>(needed), 1, n);
            read = true;
        }
    }

    // Step 3. Pull, and zero what was not delivered.
    bool streaming = false;
    if (read) {
        const QBReader reader = s->reader.load(acquire);
        void* context = s->reader_context.load(relaxed);
        const uint64_t delay = static_cast<uint64_t>(s->latency_ns.load(relaxed))
                               + static_cast<uint64_t>(requested) * 1'000'000'000ull / kQBSampleRate;
        r = reader(context, left, right, requested, static_cast<int64_t>(delay), &streaming);
        if (r < -1)
            r = -1;
        if (r > requested)
            r = requested;
    }
    const int32_t delivered = std::max(r, 0);
    zeroFrames(left, delivered, n);
    zeroFrames(right, delivered, n);

    // Step 4. The raw block's figures for the probe.
    float firstR = 0.0f;
    float lastR = 0.0f;
    double sumSquaresL = 0.0;
    if (delivered >= 1) {
        firstR = right[0];
        lastR = right[delivered - 1];
        for (int32_t i = 0; i < delivered; ++i)
            sumSquaresL += static_cast<double>(left[i]) * static_cast<double>(left[i]);
    }

    // Step 5. Shape each frame into the output and the ring. Target gains are read once; a
    // change during the callback waits for the next one.
    const float targetL = s->gain_left.load(relaxed);
    const float targetR = s->gain_right.load(relaxed);
    const float prevL = s->prev_gain_left;
    const float prevR = s->prev_gain_right;
    const float stepL = n > 0 ? (targetL - prevL) / static_cast<float>(n) : 0.0f;
    const float stepR = n > 0 ? (targetR - prevR) / static_cast<float>(n) : 0.0f;
    const float direction = paused ? -kRampStep : kRampStep;

    const uint64_t base = s->ring_written.load(relaxed);
    s->ring_write_end.store(base + static_cast<uint64_t>(n), relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);

    float fadeGain = s->fade_gain;
    const float fadeStep = s->fade_step;
    float peak = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
        // The snap against rounding drift applies per frame, so the ramp ends
        // exactly at 0 (or 1) on its 240th frame rather than one frame later.
        if (paused) {
            if (pauseGain > 0.0f) {
                pauseGain = std::clamp(pauseGain + direction, 0.0f, 1.0f);
                if (pauseGain < kPauseSnapLow)
                    pauseGain = 0.0f;
            }
        } else if (i < delivered && pauseGain < 1.0f) {
            pauseGain = std::clamp(pauseGain + direction, 0.0f, 1.0f);
            if (pauseGain > kPauseSnapHigh)
                pauseGain = 1.0f;
        }
        float level = pauseGain;
        if (i < delivered && fadeGain < 1.0f) {
            level = fadeGain * pauseGain;
            fadeGain = std::min(fadeGain + fadeStep, 1.0f);
        }
        // The last frame lands exactly on the target gains.
        const bool last = i == n - 1;
        const float gL = last ? targetL : prevL + stepL * static_cast<float>(i + 1);
        const float gR = last ? targetR : prevR + stepR * static_cast<float>(i + 1);
        const float outL = gL * (level * left[i]);
        const float outR = gR * (level * right[i]);
        left[i] = outL;
        right[i] = outR;
        const float absL = std::fabs(outL);
        const float absR = std::fabs(outR);
        if (absL > peak)
            peak = absL;
        if (absR > peak)
            peak = absR;
        std::atomic_ref<float>(s->ring[(base + static_cast<uint64_t>(i)) & kQBRingMask])
            .store((outL + outR) * 0.5f, relaxed);
    }
    s->ring_written.store(base + static_cast<uint64_t>(n), release);

    // Step 6. State for the next callback.
    if (paused && pauseGain < kPauseSnapLow)
        pauseGain = 0.0f;
    else if (!paused && pauseGain > kPauseSnapHigh)
        pauseGain = 1.0f;
    s->pause_gain = pauseGain;
    s->host_pause_settled.store(paused && pauseGain <= 0.0f ? 1 : 0, release);

    s->prev_gain_left = targetL;
    s->prev_gain_right = targetR;
    s->fade_gain = fadeGain;

    // Step 7. Time to first audio, and the counters.
    const bool audible = peak > 0.0f;
    if (audible) {
        const uint64_t armed = s->ttfa_armed_ns.load(acquire);
        if (armed != 0 && armed <= now && s->ttfa_ns.load(acquire) == 0) {
            uint64_t expected = 0;
            if (s->ttfa_ns.compare_exchange_strong(expected, now, std::memory_order_acq_rel)
                && s->ttfa_armed_ns.load(acquire) > now) {
                // Re-armed while we ran: this stamp belongs to the old arming.
                uint64_t stamped = now;
                s->ttfa_ns.compare_exchange_strong(stamped, 0, std::memory_order_acq_rel);
            }
        }
    } else {
        s->silentCallbacks.fetch_add(1, relaxed);
    }
    s->callbacks.fetch_add(1, relaxed);
    s->frames.fetch_add(static_cast<uint64_t>(n), relaxed);
    if (delivered > 0)
        s->delivered_frames.fetch_add(static_cast<uint64_t>(delivered), relaxed);

    if (r == -1)
        s->aoUnavailable.fetch_add(1, relaxed);
    else if (r == -2)
        s->hostPausedCallbacks.fetch_add(1, relaxed);
    else if (r < requested && streaming)
        s->shortReads.fetch_add(1, relaxed);

    s->lastCallbackNanos.store(now, relaxed);
    s->lastFrameCount.store(static_cast<uint32_t>(n), relaxed);

    // Step 8. The probe record.
    if (QBProbeRecord* probes = s->probes.load(acquire)) {
        const uint32_t count = s->probe_count.load(relaxed);
        if (count < s->probe_capacity.load(relaxed)) {
            probes[count] = QBProbeRecord{
                .nanos = now,
                .frames = n,
                .got = r,
                .firstR = firstR,
                .lastR = lastR,
                .peak = peak,
                .rmsL = delivered >= 1 ? static_cast<float>(std::sqrt(sumSquaresL / delivered)) : 0.0f,
            };
            s->probe_count.store(count + 1, release);
        }
    }

    // Step 9. Mute, and report silence.
    bool silence = !audible;
    if (s->output_muted.load(relaxed) != 0) {
        zeroFrames(left, 0, n);
        zeroFrames(right, 0, n);
        silence = true;
    }
    if (is_silence)
        *is_silence = silence;
}

int32_t ao_reader(void*, float* left, float* right, int32_t frames, int64_t delay_ns, bool* streaming)
{
    const QBPullDriver* driver = pullDriver.load(acquire);
    if (!driver)
        return -1; // libmpv is not loaded yet
    if (driver->isStreaming() != 0)
        *streaming = true;
    return driver->read(left, right, frames, delay_ns);
}

int32_t qb_tone_source_read(void* context, float* left, float* right, int32_t frames, int64_t, bool* streaming)
{
    auto* tone = static_cast<QBToneSource*>(context);
    *streaming = true;
    if (frames < 1)
        return 0;
    constexpr double twoPi = 6.283185307179586;
    constexpr double rate = static_cast<double>(kQBSampleRate);
    for (int32_t k = 0; k < frames; ++k) {
        const uint64_t x = tone->frame + static_cast<uint64_t>(k);
        float l = 0.0f;
        float r = 0.0f;
        if (x >= tone->start_frame) {
            if (tone->kind == 2) {
                l = r = static_cast<float>(x);
            } else if (tone->kind == 1) {
                uint64_t s = tone->seed != 0 ? tone->seed : kQBNoiseDefaultSeed;
                s ^= s << 13;
                s ^= s >> 7;
                s ^= s << 17;
                tone->seed = s;
                const float u = static_cast<float>(static_cast<double>(s >> 11) * 0x1.0p-53);
                const float v = 2.0f * u - 1.0f;
                l = tone->amplitude_left * v;
                r = tone->amplitude_right * v;
            } else {
                const double phase = std::fmod(tone->frequency * static_cast<double>(x) / rate, 1.0);
                const float t = static_cast<float>(std::sin(twoPi * phase));
                l = tone->amplitude_left * t;
                r = tone->amplitude_right * t;
                if (tone->amplitude2 != 0.0f) {
                    const double phase2 = std::fmod(tone->frequency2 * static_cast<double>(x) / rate, 1.0);
                    const float t2 = tone->amplitude2 * static_cast<float>(std::sin(twoPi * phase2));
                    l += t2;
                    r += t2;
                }
            }
        }
        left[k] = l;
        right[k] = r;
    }
    tone->frame += static_cast<uint64_t>(frames);
    return frames;
}

} // namespace audio
