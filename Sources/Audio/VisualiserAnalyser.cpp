/*
 * Turns the newest block of audio into bar levels, falling peaks and a scope line, one frame per
 * call. Each analyse call settles which block is heard now (ring audio, silence or the samples
 * given) and passes on to process whether it changed. Only a changed block goes through transform,
 * which leaves scope_ and bandPower_ behind; process then moves bars and peaks on by the time
 * since the previous call. block_ records what samples_ holds, so code that writes samples_ must
 * update it too.
 */
#include "Audio/VisualiserAnalyser.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <numbers>
#include <string>

#include <fftw3.h>

#include "Core/Log.hpp"

namespace audio {

namespace {

constexpr int binCount = VisualiserAnalyser::windowSize / 2;

// FFTW's planner keeps global state; only fftwf_execute may run concurrently.
std::mutex& plannerMutex()
{
    static std::mutex mutex;
    return mutex;
}

[[noreturn]] void planFailed()
{
    const std::string message = "fftwf_plan_dft_r2c_1d(" + std::to_string(VisualiserAnalyser::windowSize) + ") failed";
    core::Log::logger("audio").fault(message);
    std::fputs((message + "\n").c_str(), stderr);
    std::abort();
}

// Twenty edges bound nineteen intervals of equal ratio: each edge is 400^(1/19), about 1.37, times
// the one before, and the last is 400 times minFrequency.
std::array<double, 20> makeEdges()
{
    std::array<double, 20> edges{};
    for (int k = 0; k < 20; ++k)
        edges[static_cast<std::size_t>(k)] =
            VisualiserAnalyser::minFrequency * std::pow(400.0, static_cast<double>(k) / 19.0);
    return edges;
}

// One past the last bin any bar reads: the power of the bins above it is never used.
int usedBins(const std::array<VisualiserAnalyser::Band, VisualiserFrame::barCount>& layout)
{
    int end = 1;
    for (const VisualiserAnalyser::Band& band : layout) {
        // An interpolated band reads two bins: centre 2.5 reads bins 2 and 3, so the end is 4. The
        // clamp must match the one in transform.
        if (band.first < 0)
            end = std::max(end, std::clamp(static_cast<int>(band.centre), 1, binCount - 2) + 2);
        else
            end = std::max(end, band.last + 1);
    }
    return end;
}

std::array<VisualiserAnalyser::Band, VisualiserFrame::barCount> makeLayout()
{
    const auto& edges = VisualiserAnalyser::bandEdges();
    std::array<VisualiserAnalyser::Band, VisualiserFrame::barCount> layout{};
    for (std::size_t i = 0; i < layout.size(); ++i) {
        const double lo = edges[i];
        const double hi = edges[i + 1];
        // A bar takes the bins k with lo <= k * binWidth < hi, so a bin on a shared edge belongs
        // to the upper bar alone. Edges at 4.5 and 6 bins give bin 5 only; edges at 2.2 and 2.9
        // give first 3 and last 2, no bin at all, and the bar is marked -1 to be interpolated at
        // its geometric centre.
        int first = static_cast<int>(std::ceil(lo / VisualiserAnalyser::binWidth));
        int last = static_cast<int>(std::ceil(hi / VisualiserAnalyser::binWidth)) - 1;
        if (last < first) {
            first = -1;
            last = -1;
        } else {
            last = std::min(last, binCount - 1);
        }
        layout[i] = {first, last, static_cast<float>(std::sqrt(lo * hi) / VisualiserAnalyser::binWidth)};
    }
    return layout;
}

} // namespace

struct VisualiserAnalyser::Plan {
    fftwf_plan handle = nullptr;
};

VisualiserAnalyser::VisualiserAnalyser(const RenderBridge* bridge)
    : VisualiserAnalyser(bridge, Settings{})
{
}

VisualiserAnalyser::VisualiserAnalyser(const RenderBridge* bridge, Settings settings)
    : settings_(settings)
    , bridge_(bridge)
{
    windowed_ = fftwf_alloc_real(windowSize);
    auto* spectrum = fftwf_alloc_complex(binCount + 1);
    spectrum_ = spectrum;
    if (windowed_ == nullptr || spectrum == nullptr)
        planFailed();
    plan_ = new Plan;
    {
        // FFTW_ESTIMATE leaves the buffers alone and picks the same algorithm on every run.
        const std::lock_guard lock(plannerMutex());
        // The plan is tied to these two buffers, which fftwf_execute reads and writes later, so
        // they must stay allocated and in place as long as it lives.
        plan_->handle = fftwf_plan_dft_r2c_1d(windowSize, windowed_, spectrum, FFTW_ESTIMATE);
    }
    if (plan_->handle == nullptr)
        planFailed();
    std::fill_n(windowed_, windowSize, 0.0f);

    // Periodic Hann window.
    for (int n = 0; n < windowSize; ++n)
        window_[static_cast<std::size_t>(n)] =
            static_cast<float>(0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * n / windowSize)));
}

VisualiserAnalyser::~VisualiserAnalyser()
{
    {
        const std::lock_guard lock(plannerMutex());
        fftwf_destroy_plan(plan_->handle);
    }
    delete plan_;
    fftwf_free(spectrum_);
    fftwf_free(windowed_);
}

const std::array<double, 20>& VisualiserAnalyser::bandEdges()
{
    static const std::array<double, 20> edges = makeEdges();
    return edges;
}

const std::array<VisualiserAnalyser::Band, VisualiserFrame::barCount>& VisualiserAnalyser::bandLayout()
{
    static const std::array<Band, VisualiserFrame::barCount> layout = makeLayout();
    return layout;
}

std::optional<int> VisualiserAnalyser::bar(double frequency)
{
    const auto& edges = bandEdges();
    // Written so that NaN is refused too. The top edge belongs to no bar, while a frequency equal
    // to edges[3] finds edges[4] above it and gives bar 3.
    if (!(frequency >= edges.front() && frequency < edges.back()))
        return std::nullopt;
    // The first edge above the frequency closes its bar.
    const auto above = std::upper_bound(edges.begin(), edges.end(), frequency);
    return static_cast<int>(above - edges.begin()) - 1;
}

VisualiserFrame VisualiserAnalyser::analyse(std::uint64_t nowNanos)
{
    if (bridge_ == nullptr)
        return process(nowNanos, 0, holdSilence());

    const std::uint64_t written = bridge_->ringFramesWritten();
    std::uint64_t stalled = 0;
    if (written != lastWritten_) {
        lastWritten_ = written;
        lastAdvanceNanos_ = nowNanos;
    } else if (nowNanos > lastAdvanceNanos_) {
        stalled = nowNanos - lastAdvanceNanos_;
    }

    if (stalled <= stallNanos) {
        // The output takes a whole request at a time, so the ring advances in steps; in between,
        // what is heard moves on at the sample rate, and so does the block read.
        const auto since = static_cast<std::int64_t>(static_cast<double>(stalled) * sampleRate / 1e9);
        const std::int64_t latency = std::clamp<std::int64_t>(bridge_->latencyFrames(), 0, maxLagFrames);
        // At 48 kHz, a latency of 2048 frames 10 ms after the last advance leaves a lag of 2048 -
        // 480 = 1568; once the time passed exceeds the latency, the lag stays 0, the newest block.
        const auto lag = static_cast<int>(std::max<std::int64_t>(latency - since, 0));
        // The frames behind a written count never change, so the same count and lag give the
        // block already held; a copy that failed is tried again on the next tick.
        const Block ring{Block::Kind::ring, written, lag};
        if (block_ == ring)
            return process(nowNanos, written, false);
        if (bridge_->copyNewest(samples_, lag)) {
            block_ = ring;
            return process(nowNanos, written, true);
        }
        block_ = Block{};
        samples_.fill(0.0f);
        return process(nowNanos, written, true);
    }
    // Paused or stopped: the ring still holds the last audio, but nothing is heard.
    return process(nowNanos, written, holdSilence());
}

// True only when the samples change to silence, so the spectrum is computed once at the start of a
// pause and process alone lets the bars fall after that.
bool VisualiserAnalyser::holdSilence()
{
    const Block silence{Block::Kind::silence};
    if (block_ == silence)
        return false;
    samples_.fill(0.0f);
    block_ = silence;
    return true;
}

VisualiserFrame VisualiserAnalyser::analyse(std::span<const float> samples, std::uint64_t nowNanos)
{
    const std::size_t n = std::min<std::size_t>(samples.size(), windowSize);
    // Short input is padded in front, so its newest sample comes last: windowSize - 100 samples
    // follow 100 zeros. Of longer input only the last windowSize samples are used and counted in
    // framesFed_.
    const std::size_t pad = windowSize - n;
    std::fill_n(samples_.begin(), pad, 0.0f);
    std::copy(samples.end() - static_cast<std::ptrdiff_t>(n), samples.end(),
              samples_.begin() + static_cast<std::ptrdiff_t>(pad));
    framesFed_ += n;
    block_ = Block{};
    return process(nowNanos, framesFed_, true);
}

void VisualiserAnalyser::reset()
{
    bars_.fill(0.0f);
    peaks_.fill(0.0f);
    peakSpeed_.fill(0.0f);
    lastNanos_ = 0;
    framesFed_ = 0;
    lastWritten_ = ~std::uint64_t{0};
    lastAdvanceNanos_ = 0;
}

void VisualiserAnalyser::transform()
{
    ++transforms_;
    // The scope shows the raw block; a NaN sample sits on the centre line.
    for (int k = 0; k < VisualiserFrame::scopeCount; ++k) {
        const float v = samples_[static_cast<std::size_t>(k * windowSize / VisualiserFrame::scopeCount)];
        scope_[static_cast<std::size_t>(k)] = std::isnan(v) ? 0.0f : std::clamp(v, -1.0f, 1.0f);
    }

    for (int n = 0; n < windowSize; ++n)
        windowed_[n] = samples_[static_cast<std::size_t>(n)] * window_[static_cast<std::size_t>(n)];
    fftwf_execute(plan_->handle);

    // FFTW's transform is unscaled; the reference scaling is twice that, so power is 4|X|².
    const auto* spectrum = static_cast<const fftwf_complex*>(spectrum_);
    static const int end = usedBins(bandLayout());
    power_[0] = 0.0f;
    for (int k = 1; k < end; ++k) {
        const float re = spectrum[k][0];
        const float im = spectrum[k][1];
        power_[static_cast<std::size_t>(k)] = 4.0f * (re * re + im * im);
    }

    const auto& layout = bandLayout();
    for (std::size_t i = 0; i < layout.size(); ++i) {
        const Band& band = layout[i];
        float power = 0.0f;
        if (band.first < 0) {
            // Centre 2.25 takes 0.75 of bin 2 and 0.25 of bin 3; the upper clamp keeps idx + 1
            // within the bins.
            const int idx = std::clamp(static_cast<int>(band.centre), 1, binCount - 2);
            const float frac = std::clamp(band.centre - static_cast<float>(idx), 0.0f, 1.0f);
            power = (1.0f - frac) * power_[static_cast<std::size_t>(idx)]
                    + frac * power_[static_cast<std::size_t>(idx + 1)];
        } else {
            for (int k = band.first; k <= band.last; ++k)
                power += power_[static_cast<std::size_t>(k)];
        }
        bandPower_[i] = power;
    }
}

VisualiserFrame VisualiserAnalyser::process(std::uint64_t nowNanos, std::uint64_t framesWritten, bool fresh)
{
    // The first frame, one after reset() and one whose clock did not advance count as 1/30 s. A
    // gap longer than 0.25 s counts as 0.25 s, which limits how far bars and peaks fall in one
    // call.
    float dt = 1.0f / 30.0f;
    if (lastNanos_ != 0 && nowNanos > lastNanos_)
        dt = std::min(static_cast<float>(static_cast<double>(nowNanos - lastNanos_) / 1e9), 0.25f);
    lastNanos_ = nowNanos;

    if (fresh)
        transform();

    // At least 1 dB, so equal floor and ceiling do not divide by zero. With -70 and -30, a band at
    // -50 dB reads (-50 + 70) / 40 = 0.5.
    const float range = std::max(settings_.ceilingDB - settings_.floorDB, 1.0f);
    // A power of dt, so the speed grows alike at any tick rate: two steps of 1/60 s multiply it as
    // much as one of 1/30 s.
    const float growth = std::pow(settings_.peakAccelerationPerSecond, dt);
    for (std::size_t i = 0; i < bandPower_.size(); ++i) {
        const float power = bandPower_[i];
        const float db = power > 0.0f ? 10.0f * std::log10(power / fullScalePower) : -200.0f;
        float level = (db - settings_.floorDB) / range;
        level = level > 0.0f ? std::min(level, 1.0f) : 0.0f; // NaN settings read as silence

        // Bars rise at once and fall linearly; peaks hang and then fall ever faster.
        level = std::max(level, bars_[i] - dt * settings_.barFalloffPerSecond);
        bars_[i] = level;
        if (peaks_[i] > level) {
            // Falls by the speed held so far, which grows only afterwards, and stops at the bar; a
            // bar that reaches the peak carries it along and resets the speed.
            peaks_[i] = std::max(std::max(level, peaks_[i] - dt * peakSpeed_[i]), 0.0f);
            peakSpeed_[i] *= growth;
        } else {
            peaks_[i] = level;
            peakSpeed_[i] = settings_.peakInitialSpeed;
        }
    }

    VisualiserFrame frame;
    std::copy(bars_.begin(), bars_.end(), frame.barStorage.begin());
    std::copy(peaks_.begin(), peaks_.end(), frame.peakStorage.begin());
    std::copy_n(scope_.begin(), 64, frame.scopeLow.begin());
    std::copy(scope_.begin() + 64, scope_.end(), frame.scopeHigh.begin());
    frame.framesWritten = framesWritten;
    return frame;
}

} // namespace audio
