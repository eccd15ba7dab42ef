/*
 * Measures how an equalizer, with or without a peak limiter behind it, copes with signals pushed
 * past full scale. Every measurement sets its own equalizer gains and test signal, renders through
 * the shared chain and analyses the left channel. Filter, limiter and tone state carry over from
 * one render to the next, so the measurements discard or ignore an opening stretch before they
 * read anything. The headroom given at construction decides the preamp each time gains are set.
 */
#include "Audio/Measurement/LimiterRig.hpp"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <span>

#include "Audio/Measurement/EQMeasurement.hpp"
#include "Audio/EQResponse.hpp"

namespace audio {
namespace {

EQSettings oneBand(int band, float gain)
{
    std::vector<float> bands(EQSettings::bandCount, 0.0f);
    bands[static_cast<std::size_t>(band)] = gain;
    return EQSettings(true, 0, bands);
}

// Silence reads -200 instead of minus infinity. A NaN sample is passed over, since std::max keeps
// the earlier peak when the comparison is false.
double peakDBFS(std::span<const float> samples)
{
    float peak = 0;
    for (float sample : samples)
        peak = std::max(peak, std::fabs(sample));
    return peak > 0 ? 20 * std::log10(static_cast<double>(peak)) : -200.0;
}

void clip(std::vector<float>& samples)
{
    for (float& sample : samples)
        sample = std::clamp(sample, -1.0f, 1.0f);
}

// Counts only CPU time spent by the calling thread, so waiting and other threads' work stay out.
// Only the difference of two readings on the same thread means anything.
std::uint64_t threadCPUNanos()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000ULL + static_cast<std::uint64_t>(now.tv_nsec);
}

} // namespace

// Without a setting limiter_ stays null, and render and the latency query test for that.
LimiterRig::LimiterRig(std::optional<LimiterSetting> limiter, const EQHeadroom& headroom)
    : headroom_(headroom)
    , bufferLeft_(maximumFrameCount)
    , bufferRight_(maximumFrameCount)
{
    eq_.prepare(sampleRate, maximumFrameCount);
    if (limiter) {
        limiter_ = std::make_unique<PeakLimiter>();
        limiter_->prepare(sampleRate);
        limiter_->setAttack(limiter->attack);
        limiter_->setRelease(limiter->release);
    }
}

void LimiterRig::setEQ(const EQSettings& settings)
{
    const EQSettings normalised(settings.enabled, settings.preamp, settings.bands);
    for (int i = 0; i < EQSettings::bandCount; ++i)
        eq_.setBandGain(i, normalised.bands[static_cast<std::size_t>(i)]);
    // The preamp is worked out from the same normalised bands that were just set; using the raw
    // settings could make the headroom judge a different curve.
    eq_.setGlobalGain(headroom_.appliedPreamp(normalised));
}

void LimiterRig::setTestSignal(const RigSignal& signal)
{
    tone_.set(signal);
}

// Renders in chunks of at most 4096 frames, the size the buffers and the equalizer were prepared
// for: 96000 frames take 23 full chunks and one of 1792. The right channel is processed too,
// because the limiter derives its gain from both. A negative count gives an empty result.
std::vector<float> LimiterRig::render(std::int64_t frames)
{
    std::vector<float> left;
    const auto wanted = static_cast<std::size_t>(std::max<std::int64_t>(frames, 0));
    left.reserve(wanted);
    while (left.size() < wanted) {
        const int count = static_cast<int>(std::min<std::size_t>(wanted - left.size(), maximumFrameCount));
        tone_.read(bufferLeft_.data(), bufferRight_.data(), count);
        eq_.process(bufferLeft_.data(), bufferRight_.data(), count);
        if (limiter_)
            limiter_->process(bufferLeft_.data(), bufferRight_.data(), count);
        left.insert(left.end(), bufferLeft_.begin(), bufferLeft_.begin() + count);
    }
    return left;
}

std::int64_t LimiterRig::burstOnsetFrames()
{
    setEQ(EQSettings::flat());
    setTestSignal(RigSignal::sine(1000, 0.1f, std::nullopt, 9600));
    const std::vector<float> samples = render(19200);
    // The search starts where the burst does, so the tail of an earlier signal is not taken for
    // its onset. If nothing crosses the threshold the result is 9600, the whole searched length.
    for (std::size_t i = 9600; i < samples.size(); ++i)
        if (std::fabs(samples[i]) > 0.001f)
            return static_cast<std::int64_t>(i) - 9600;
    return 9600;
}

LimiterRig::SineOverload LimiterRig::sineOverload(bool hardClip)
{
    const EQSettings settings = oneBand(4, 12);
    setEQ(settings);
    setTestSignal(RigSignal::sine(1000, 0.5f));
    std::vector<float> samples = render(48000);
    if (hardClip)
        clip(samples);
    // Only the last 24000 frames are read; they hold exactly 500 cycles of the 1 kHz tone.
    const auto half = std::span<const float>(samples).subspan(24000);
    const double fundamental = EQMeasurement::amplitude(half, 1000, 48000);

    double expectedGain = 12;
    // The cap's own cut must not count as limiting. With a cap of 6 and a curve peaking at 12,
    // room is -6 and the expected gain drops to 6 dB.
    if (headroom_.kind() == EQHeadroom::Kind::cap) {
        const double room = static_cast<double>(headroom_.maxBoostDB()) - EQResponse::peakGainDB(settings.bands);
        expectedGain = room >= 0 ? 12 : 12 + std::max(room, -96.0);
    }
    const double expected = 0.5 * std::pow(10.0, expectedGain / 20);
    // The floor avoids dividing by zero when the tone has vanished. An expected 1.99 against a
    // measured 1.0 gives about 5.98 dB of reduction.
    const double ratio = expected / (fundamental <= 1e-9 ? 1e-9 : fundamental);
    return {peakDBFS(half), EQMeasurement::thdDB(half, 1000), ratio > 0 ? 20 * std::log10(ratio) : -200.0};
}

// The boosted 60 Hz tone drives the overload while the quiet 3 kHz tone shows it: gain that moves
// with the bass puts sidebands 60 and 120 Hz either side of 3 kHz.
LimiterRig::BassBoostIMD LimiterRig::bassBoostIMD(bool hardClip)
{
    setEQ(oneBand(0, 12));
    setTestSignal(RigSignal::twoTone(60, 0.5f, 3000, 0.05f));
    std::vector<float> samples = render(96000);
    if (hardClip)
        clip(samples);
    const auto half = std::span<const float>(samples).subspan(48000);
    const double tone = EQMeasurement::amplitude(half, 3000, 48000);
    double sidebands = 0;
    for (double f : {2880.0, 2940.0, 3060.0, 3120.0}) {
        const double a = EQMeasurement::amplitude(half, f, 48000);
        sidebands += a * a;
    }
    // Summed sideband power over tone power, hence 10 and not 20. Four sidebands at a thousandth
    // of the tone give 4e-6, about -54 dB.
    const double imd = tone > 0 ? 10 * std::log10(std::max(sidebands, 1e-30) / (tone * tone)) : 0.0;
    return {peakDBFS(half), imd};
}

double LimiterRig::cpuPercent(double seconds)
{
    setEQ(EQSettings(true, 0, std::vector<float>(EQSettings::bandCount, 3.0f)));
    setTestSignal(RigSignal::noise(0.3f, 7));
    render(48000);
    const std::uint64_t start = threadCPUNanos();
    render(static_cast<std::int64_t>(seconds * 48000));
    const std::uint64_t end = threadCPUNanos();
    return static_cast<double>(end - start) / 1e9 / seconds * 100;
}

double LimiterRig::reportedLatencySeconds() const
{
    return limiter_ ? limiter_->latencySeconds() : 0.0;
}

} // namespace audio
