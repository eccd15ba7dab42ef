/*
 * Turns C++ calls into calls on the core's qb_render functions and turns the answers back into C++
 * values. Settings pass inward, with balance, latency and probe capacity checked or clamped on the
 * way. Readings come back as copies, where a zero stamp or an incomplete ring copy becomes nullopt
 * or false. The instance calls reach the core record through render(), so wrapper_ has to outlive
 * them. While a test signal is set, the core also holds a pointer to the tone record owned here.
 */
#include "Audio/RenderBridge.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

#include <nlohmann/json.hpp>

namespace audio {

// probeRecords() copies core records as raw bytes into ProbeRecord, so size and field offsets must
// agree. A change to either struct has to be made in both, or the build stops here.
static_assert(sizeof(ProbeRecord) == sizeof(QBProbeRecord));
static_assert(std::is_trivially_copyable_v<ProbeRecord>);
static_assert(offsetof(ProbeRecord, nanos) == offsetof(QBProbeRecord, nanos));
static_assert(offsetof(ProbeRecord, frames) == offsetof(QBProbeRecord, frames));
static_assert(offsetof(ProbeRecord, got) == offsetof(QBProbeRecord, got));
static_assert(offsetof(ProbeRecord, firstR) == offsetof(QBProbeRecord, firstR));
static_assert(offsetof(ProbeRecord, lastR) == offsetof(QBProbeRecord, lastR));
static_assert(offsetof(ProbeRecord, peak) == offsetof(QBProbeRecord, peak));
static_assert(offsetof(ProbeRecord, rmsL) == offsetof(QBProbeRecord, rmsL));

// nlohmann::json finds this overload by argument-dependent lookup, so it must stay in the
// namespace of RenderCounters. The keys are written by hand: a new counter needs a line here and
// in counters().
void to_json(nlohmann::json& json, const RenderCounters& c)
{
    json = nlohmann::json{
        {"callbacks", c.callbacks},
        {"frames", c.frames},
        {"shortReads", c.shortReads},
        {"silentCallbacks", c.silentCallbacks},
        {"aoUnavailable", c.aoUnavailable},
        {"hostPausedCallbacks", c.hostPausedCallbacks},
        {"lastCallbackNanos", c.lastCallbackNanos},
        {"lastFrameCount", c.lastFrameCount},
    };
}

RenderBridge::RenderBridge()
    : wrapper_(QBRenderBridge::create())
{
    if (!wrapper_)
        throw std::bad_alloc();
    // The core gets this address as reader context in setTestSignal(), so the record is allocated
    // once and reused for each signal.
    tone_ = new QBToneSource{};
    tone_->seed = 1;
}

RenderBridge::~RenderBridge()
{
    // Order matters: the reader is detached while its context still exists, and wrapper_ goes last
    // because render() reads through it.
    qb_render_set_reader(render(), nullptr, nullptr);
    delete tone_;
    wrapper_.reset();
}

const AudioFormat& RenderBridge::format() const
{
    return wrapper_->format();
}

const std::shared_ptr<SourceNode>& RenderBridge::sourceNode() const
{
    return wrapper_->sourceNode();
}

QBRender* RenderBridge::render() const
{
    return wrapper_->render();
}

void RenderBridge::setHostPaused(bool paused)
{
    qb_render_set_host_paused(render(), paused);
}

bool RenderBridge::isHostPaused() const
{
    return qb_render_host_paused(render());
}

bool RenderBridge::isHostPauseSettled() const
{
    return qb_render_host_pause_settled(render());
}

void RenderBridge::fadeIn(double seconds)
{
    qb_render_fade_in(render(), seconds);
}

void RenderBridge::setBalance(double balance)
{
    const ChannelGains gains = channelGains(balance);
    qb_render_set_channel_gains(render(), gains.left, gains.right);
}

ChannelGains RenderBridge::channelGains(double balance)
{
    float b = std::isnan(balance) ? 0.0f : static_cast<float>(balance);
    if (balance <= -1.0)
        b = -1.0f;
    else if (balance > 1.0)
        b = 1.0f;
    return ChannelGains{
        .left = b > 0.0f ? 1.0f - b : 1.0f,
        .right = b < 0.0f ? 1.0f + b : 1.0f,
    };
}

void RenderBridge::setLatency(double seconds)
{
    // NaN is tested apart because it has no integer value to convert to; negative latencies become
    // 0.
    double nanos = std::isnan(seconds) ? 0.0 : std::max(seconds, 0.0) * 1e9;
    // Beyond 292 years of latency the value saturates instead of overflowing.
    const double limit = static_cast<double>(std::numeric_limits<int64_t>::max());
    // The limit as a double rounds up to 2^63, one past the largest int64_t, so the test is >= and
    // the cast only sees values that fit. Infinity saturates too.
    qb_render_set_latency_ns(render(),
                             nanos >= limit ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(nanos));
}

double RenderBridge::latencySeconds() const
{
    return static_cast<double>(qb_render_latency_ns(render())) / 1e9;
}

int64_t RenderBridge::latencyFrames() const
{
    // Rounds to the nearest frame: 0.01 s is stored as 10,000,000 ns and gives 480 frames at 48
    // kHz.
    return static_cast<int64_t>(std::round(latencySeconds() * sampleRate));
}

void RenderBridge::setOutputMuted(bool muted)
{
    qb_render_set_output_muted(render(), muted);
}

void RenderBridge::armTTFA()
{
    qb_render_arm_ttfa(render());
    // Arming comes first, so the handler runs with the measurement already armed. An empty
    // std::function would throw if called, hence the test.
    if (armed_)
        armed_();
}

void RenderBridge::setArmedHandler(std::function<void()> handler)
{
    armed_ = std::move(handler);
}

uint64_t RenderBridge::ttfaArmedNanos() const
{
    return qb_render_ttfa_armed_ns(render());
}

std::optional<uint64_t> RenderBridge::ttfaNanos() const
{
    const uint64_t stamp = qb_render_ttfa_ns(render());
    // Zero is the core's mark for no stamp, so it must not pass as a time.
    if (stamp == 0)
        return std::nullopt;
    return stamp;
}

std::optional<double> RenderBridge::ttfaMilliseconds() const
{
    const uint64_t stamp = qb_render_ttfa_ns(render());
    const uint64_t armed = qb_render_ttfa_armed_ns(render());
    // The values are unsigned, so a stamp older than the arming would wrap to a huge number if
    // subtracted. Armed at 1,000,000 ns and stamped at 13,500,000 ns gives 12.5 ms.
    if (stamp == 0 || stamp < armed)
        return std::nullopt;
    return static_cast<double>(stamp - armed) / 1e6;
}

RenderCounters RenderBridge::counters() const
{
    const QBRenderCounters c = qb_render_counters(render());
    return RenderCounters{
        .callbacks = c.callbacks,
        .frames = c.frames,
        .shortReads = c.shortReads,
        .silentCallbacks = c.silentCallbacks,
        .aoUnavailable = c.aoUnavailable,
        .hostPausedCallbacks = c.hostPausedCallbacks,
        .lastCallbackNanos = c.lastCallbackNanos,
        .lastFrameCount = c.lastFrameCount,
    };
}

// All or nothing: a copy of fewer than count samples gives nullopt, not a vector padded with
// zeros.
std::optional<std::vector<float>> RenderBridge::copyNewest(int count, int lagFrames) const
{
    if (count < 1)
        return std::nullopt;
    std::vector<float> samples(static_cast<size_t>(count), 0.0f);
    if (qb_render_ring_copy_newest(render(), samples.data(), count, lagFrames) != count)
        return std::nullopt;
    return samples;
}

bool RenderBridge::copyNewest(std::span<float> into, int lagFrames) const
{
    // The core takes a 32-bit count, so a larger span is refused before the cast below could cut
    // its size short.
    if (into.data() == nullptr || into.empty()
        || into.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        return false;
    const auto count = static_cast<int32_t>(into.size());
    return qb_render_ring_copy_newest(render(), into.data(), count, lagFrames) == count;
}

uint64_t RenderBridge::ringFramesWritten() const
{
    return qb_render_ring_written(render());
}

bool RenderBridge::copyFrames(uint64_t from, std::span<float> into) const
{
    if (into.data() == nullptr || into.empty()
        || into.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        return false;
    const auto count = static_cast<int32_t>(into.size());
    return qb_render_ring_copy_from(render(), into.data(), from, count) == count;
}

int RenderBridge::maxLagFrames(int window)
{
    // A window longer than the readable part of the ring gives 0 rather than a negative lag.
    return std::max(0, kQBRingReadableFrames - window);
}

bool RenderBridge::enableProbe(int64_t capacity)
{
    // The range is checked in 64 bits first; otherwise -1 would become a capacity of
    // 4,294,967,295.
    if (capacity < 0 || capacity > static_cast<int64_t>(std::numeric_limits<uint32_t>::max()))
        return false;
    return qb_render_probe_enable(render(), static_cast<uint32_t>(capacity));
}

int RenderBridge::probeCount() const
{
    return static_cast<int>(qb_render_probe_count(render()));
}

// Returns the records from index from up to the count read at entry: with 10 records, from 7
// yields the last 3. A start at or past the end, or a negative one, gives an empty vector.
std::vector<ProbeRecord> RenderBridge::probeRecords(int from) const
{
    const int count = probeCount();
    const QBProbeRecord* records = qb_render_probe_records(render());
    if (!records || from < 0 || from >= count)
        return {};
    std::vector<ProbeRecord> result(static_cast<size_t>(count - from));
    std::memcpy(static_cast<void*>(result.data()), records + from, result.size() * sizeof(ProbeRecord));
    return result;
}

void RenderBridge::setTestSignal(const std::optional<TestSignal>& signal)
{
    if (!signal) {
        qb_render_set_reader(render(), nullptr, nullptr);
        return;
    }
    QBToneSource& tone = *tone_;
    // The record is reused, so every parameter is cleared first. Without this a sine set after a
    // two-tone would keep the second frequency and amplitude.
    tone.frequency = 0;
    tone.amplitude_left = 0;
    tone.amplitude_right = 0;
    tone.frequency2 = 0;
    tone.amplitude2 = 0;
    tone.start_frame = 0;
    tone.seed = kQBNoiseDefaultSeed;
    if (const auto* sine = std::get_if<TestSignal::Sine>(&signal->value)) {
        tone.kind = 0;
        tone.frequency = sine->frequency;
        tone.amplitude_left = sine->amplitude;
        // Without a right amplitude of its own, the sine plays equally on both channels.
        tone.amplitude_right = sine->rightAmplitude.value_or(sine->amplitude);
        tone.start_frame = sine->startFrame;
    } else if (const auto* two = std::get_if<TestSignal::TwoTone>(&signal->value)) {
        tone.kind = 0;
        tone.frequency = two->frequency;
        tone.amplitude_left = two->amplitude;
        tone.amplitude_right = two->amplitude;
        tone.frequency2 = two->frequency2;
        tone.amplitude2 = two->amplitude2;
    } else if (const auto* noise = std::get_if<TestSignal::Noise>(&signal->value)) {
        tone.kind = 1;
        tone.amplitude_left = noise->amplitude;
        tone.amplitude_right = noise->amplitude;
        // A seed of 0 selects the default seed, so TestSignal::noise(a, 0) and an explicit default
        // give the same record.
        tone.seed = noise->seed != 0 ? noise->seed : kQBNoiseDefaultSeed;
    } else {
        // Reached for Counter, the one alternative left. A type added to the variant would land
        // here too unless it gets its own branch.
        tone.kind = 2;
    }
    // Each new signal starts again from frame 0, even when it equals the one before.
    tone.frame = 0;
    qb_render_set_reader(render(), &qb_tone_source_read, tone_);
}

std::string RenderBridge::aoDescription()
{
    return QBRenderBridge::aoDescription();
}

} // namespace audio
