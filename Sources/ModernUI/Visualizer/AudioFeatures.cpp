#include "ModernUI/Visualizer/AudioFeatures.hpp"

#include <algorithm>
#include <cmath>

namespace modernui {

namespace {

constexpr std::size_t audioFeaturesBarCount = 19;
constexpr std::size_t audioFeaturesScopeCount = 76;
constexpr float audioFeaturesSoundLevel = 0.02f; // below this the music is silent

// Value i of a bar or peak list: present, finite and above 0, capped at 1; else 0.
float audioFeaturesLevel(const std::vector<float>& values, std::size_t i)
{
    if (i >= values.size())
        return 0;
    const float v = values[i];
    return std::isfinite(v) && v > 0 ? std::min(v, 1.0f) : 0.0f;
}

float audioFeaturesSample(const std::vector<float>& values, std::size_t i)
{
    if (i >= values.size())
        return 0;
    const float v = values[i];
    return std::isfinite(v) ? std::clamp(v, -1.0f, 1.0f) : 0.0f;
}

// The factors that depend on a step's length alone. The window's ticks all take the same step,
// so they are worked out once per step (by the same expressions) rather than every tick.
struct AudioFeaturesStepFactors {
    double step = -1; // none yet
    // The smoothing factors for rising and falling levels: 1 - (1 - k)^(60 step), with the
    // per-frame factor k meant per sixtieth of a second.
    float rising = 0;
    float falling = 0;
    float pulseDecay = 0; // e^(-5.5 step)
    float bassFollow = 0; // 1 - e^(-step)

    static const AudioFeaturesStepFactors& of(double step)
    {
        thread_local AudioFeaturesStepFactors kept;
        if (kept.step != step) {
            kept.step = step;
            kept.rising = static_cast<float>(1 - std::pow(1 - 0.6, 60 * step));
            kept.falling = static_cast<float>(1 - std::pow(1 - 0.18, 60 * step));
            kept.pulseDecay = static_cast<float>(std::exp(-5.5 * step));
            kept.bassFollow = static_cast<float>(1 - std::exp(-step));
        }
        return kept;
    }

    float smoothed(float previous, float raw) const
    {
        return previous + (raw - previous) * (raw > previous ? rising : falling);
    }
};

} // namespace

float AudioFeatures::mean(std::span<const float> values, int from, int to)
{
    const auto count = static_cast<std::int64_t>(values.size());
    const std::int64_t lower = std::max<std::int64_t>(from, 0);
    const std::int64_t upper = std::min<std::int64_t>(to, count);
    if (lower >= upper)
        return 0;
    float sum = 0;
    for (auto i = lower; i < upper; ++i)
        sum += values[static_cast<std::size_t>(i)];
    return sum / static_cast<float>(upper - lower);
}

const VisualizerInput& AudioFeatures::next(const std::optional<ModernVisualizerFrame>& frame, double dt)
{
    const double step = std::isfinite(dt) && dt > 0 ? std::min(dt, 0.25) : 0.0;
    cleanLists(frame ? &*frame : nullptr);
    const Raw raw{mean(input.bars, 0, 4), mean(input.bars, 4, 12), mean(input.bars, 12, 19), mean(input.bars, 0, 19)};

    sinceKick += step;
    clock += step / interval;
    const double phase = clock - std::floor(clock);
    const bool nearBeat = phase < 0.3 || phase > 0.7;

    const bool kick = detectKick(raw, step, nearBeat);
    if (kick)
        followBeat(nearBeat);
    const bool drop = followBreakdown(raw, step, kick, nearBeat);
    smoothLevels(raw, step);

    input.pulse = kick ? 1.0f : input.pulse * AudioFeaturesStepFactors::of(step).pulseDecay;
    if (kick)
        ++input.beats;
    input.beat = kick;
    input.groove = clock - std::floor(clock);
    input.beatInterval = interval;
    input.time += step;
    input.breakdown = calm < 0.001f ? 0.0f : calm;
    input.drop = drop;
    input.caption = caption;
    return input;
}

void AudioFeatures::cleanLists(const ModernVisualizerFrame* frame)
{
    // The lists are rewritten in place: their storage carries over from tick to tick.
    input.bars.resize(audioFeaturesBarCount);
    input.peaks.resize(audioFeaturesBarCount);
    input.scope.resize(audioFeaturesScopeCount);
    if (!frame) {
        std::fill(input.bars.begin(), input.bars.end(), 0.0f);
        std::fill(input.peaks.begin(), input.peaks.end(), 0.0f);
        std::fill(input.scope.begin(), input.scope.end(), 0.0f);
        return;
    }
    for (std::size_t i = 0; i < audioFeaturesBarCount; ++i) {
        input.bars[i] = audioFeaturesLevel(frame->bars, i);
        input.peaks[i] = audioFeaturesLevel(frame->peaks, i);
    }
    for (std::size_t i = 0; i < audioFeaturesScopeCount; ++i)
        input.scope[i] = audioFeaturesSample(frame->scope, i);
}

bool AudioFeatures::detectKick(const Raw& raw, double step, bool nearBeat)
{
    const bool eligible = sinceKick >= 0.3 || (nearBeat && lastKickOffbeat && sinceKick >= 0.1);
    const bool kick =
        raw.bass > slowBass + 0.06f && raw.bass > 0.25f && eligible && raw.bass - lastBass > 0.08f && step > 0;
    lastBass = raw.bass;
    slowBass += (raw.bass - slowBass) * AudioFeaturesStepFactors::of(step).bassFollow;
    return kick;
}

// On a kick, with `beats` still the count before it.
void AudioFeatures::followBeat(bool nearBeat)
{
    const std::int64_t beats = input.beats;
    if (nearBeat) {
        lastKickOffbeat = false;
        clock = std::round(clock);
        // A gap longer than a second counts as two beats.
        const double gap = sinceKick > 1 ? sinceKick / 2 : sinceKick;
        if (gap >= 0.3 && gap <= 1) {
            if (std::abs(gap - interval) < 0.4 * interval)
                interval += (gap - interval) * 0.35;
            else if (beats <= 2)
                interval = gap;
        }
    } else {
        lastKickOffbeat = beats >= 2;
        // Early on, an off-beat kick restarts the clock on itself.
        if (beats <= 1 && sinceKick >= 0.3 && sinceKick <= 1) {
            clock = std::ceil(clock);
            interval = sinceKick;
        }
    }
    sinceKick = 0;
}

// Steps the bass floor, the breakdown level and the drop; true on a drop.
bool AudioFeatures::followBreakdown(const Raw& raw, double step, bool kick, bool nearBeat)
{
    const bool sound = raw.level >= audioFeaturesSoundLevel;
    soundFor = sound ? soundFor + step : 0;
    trough = std::min(trough + static_cast<float>(0.5 * step), raw.bass);
    if (!sound) {
        lowFor = 0;
    } else if (soundFor < 2) {
        usualTrough += (trough - usualTrough) * static_cast<float>(std::min(3 * step, 1.0));
        lowFor = 0;
    } else if (trough < usualTrough - 0.12f) {
        lowFor += step; // the usual floor is left alone
    } else if (lowFor < 0.5) {
        usualTrough += (trough - usualTrough) * static_cast<float>(std::min(0.4 * step, 1.0));
        lowFor = 0;
    } else {
        lowFor = 0;
    }
    sinceDrop += step;

    const bool drop = sound && kick && nearBeat && lowFor > 1.5 && raw.bass > usualTrough && sinceDrop > 8;
    float target = 0;
    double rate = 2.5;
    if (drop) {
        lowFor = 0;
        sinceDrop = 0;
        trough = raw.bass;
    } else {
        target = lowFor > 1 ? 1.0f : 0.0f;
        rate = sound ? 2.5 : 9;
    }
    calm += (target - calm) * static_cast<float>(std::min(rate * step, 1.0));
    return drop;
}

void AudioFeatures::smoothLevels(const Raw& raw, double step)
{
    const AudioFeaturesStepFactors& factors = AudioFeaturesStepFactors::of(step);
    input.bass = factors.smoothed(input.bass, raw.bass);
    input.mid = factors.smoothed(input.mid, raw.mid);
    input.treble = factors.smoothed(input.treble, raw.treble);
    input.level = factors.smoothed(input.level, raw.level);
}

} // namespace modernui
