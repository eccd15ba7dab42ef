// Whether a peak limiter after the equalizer would serve better than the headroom cap.
#include <array>
#include <cmath>

#include "Audio/Measurement/EQMeasurement.hpp"
#include "Audio/Measurement/LimiterRig.hpp"
#include "Core/Numbers.hpp"

namespace audio::EQMeasurement {

// Runs each setting through its own rig and compares it with one shared rig that has neither
// limiter nor cap. The cap is measured last, as the alternative. Verdicts are taken per setting,
// so strengths of different settings never add up to a pass.
LimiterReport limiterEvaluation(double cpuSeconds)
{
    constexpr std::array<LimiterRig::LimiterSetting, 3> settings{{{0.002, 0.005}, {0.0005, 0.005}, {0.012, 0.024}}};
    constexpr std::array<int, 3> levels{-20, -6, -1};

    LimiterRig reference(std::nullopt, EQHeadroom::off());
    LimiterReport report;
    bool transparent = false;
    bool ship = false;

    for (const LimiterRig::LimiterSetting& setting : settings) {
        LimiterRig limited(setting, EQHeadroom::off());
        const std::int64_t limitedOnset = limited.burstOnsetFrames();
        // Subtracting the reference onset cancels the delay that the equalizer and the detection
        // threshold add to both rigs.
        const std::int64_t latency = limitedOnset - reference.burstOnsetFrames();
        // Kept at zero or more, because it is used below as an index offset and as an extra frame
        // count.
        const std::int64_t shift = std::max<std::int64_t>(latency, 0);

        LimiterReport::Setting row;
        row.attackSeconds = setting.attack;
        row.releaseSeconds = setting.release;
        bool allDeep = true;
        for (int level : levels) {
            reference.setEQ(EQSettings::flat());
            limited.setEQ(EQSettings::flat());
            // Converts the level to a linear peak: -20 gives 0.1 and -6 about 0.501. Both rigs get
            // the same signal object, so what differs afterwards comes from the limiter.
            const RigSignal noise = RigSignal::noise(static_cast<float>(std::pow(10.0, level / 20.0)), 42);
            reference.setTestSignal(noise);
            limited.setTestSignal(noise);
            const std::vector<float> dry = reference.render(96000);
            // The extra frames make room for the shifted window: the last wet index read is 9600 +
            // shift + 86399, just inside 96000 + shift.
            const std::vector<float> wet = limited.render(96000 + shift);
            double error = 0, energy = 0;
            // Skipping the first 9600 frames, 0.2 s, keeps the change from the previous signal out
            // of the comparison.
            for (std::size_t i = 0; i < 86400; ++i) {
                const double r = dry[9600 + i];
                const double d = wet[9600 + static_cast<std::size_t>(shift) + i] - r;
                error += d * d;
                energy += r * r;
            }
            // Residual energy relative to the dry signal. The floor keeps a perfect match from
            // taking the log of zero, and a silent reference yields 0, which fails the -90 test.
            const double depth = energy > 0 ? 10 * std::log10(std::max(error, 1e-30) / energy) : 0.0;
            allDeep = allDeep && depth <= -90;
            row.nullDepthDBByPeakDBFS[core::Numbers::format(level)] = round4(depth);
        }

        const LimiterRig::SineOverload overload = limited.sineOverload(false);
        const LimiterRig::BassBoostIMD imd = limited.bassBoostIMD(false);
        const double reportedLatencyMs = limited.reportedLatencySeconds() * 1000;
        const double cpuDelta = limited.cpuPercent(cpuSeconds) - reference.cpuPercent(cpuSeconds);
        // 48 frames make a millisecond at 48 kHz, so 24 frames are 0.5 ms and 96 are 2 ms.
        const double measuredLatencyMs = static_cast<double>(latency) / 48;

        row.reportedLatencyMs = round4(reportedLatencyMs);
        row.measuredLatencyMs = round4(measuredLatencyMs);
        row.sineOverPeakDBFS = round4(overload.peakDBFS);
        row.sineOverGainReductionDB = round4(overload.gainReductionDB);
        row.bassBoostIMDDB = round4(imd.imdDB);
        row.cpuDeltaPercent = round4(cpuDelta);
        row.transparentBelowFullScale = allDeep;
        row.lowLatency = static_cast<double>(latency) / 48 <= 1;
        // A 0.5 sine boosted by 12 dB peaks near 1.99, so about 5.98 dB of reduction brings it to
        // full scale; the bound leaves roughly 1 dB more.
        row.cleanWhenEngaged = overload.gainReductionDB <= 7.02 && imd.imdDB <= -60;
        const bool all = row.transparentBelowFullScale && row.lowLatency && row.cleanWhenEngaged;
        transparent = transparent || all;
        // The CPU test uses the rounded figure, so 0.50004 becomes 0.5 and still passes.
        ship = ship || (all && row.cpuDeltaPercent <= 0.5);
        report.settings.push_back(std::move(row));
    }

    const double referenceCPU = reference.cpuPercent(cpuSeconds);
    LimiterRig capped(std::nullopt, EQHeadroom::cap(6));
    const LimiterRig::BassBoostIMD capIMD = capped.bassBoostIMD(false);

    // Clipping is done on the rendered samples, so the reference rig can supply the hard-clip
    // baselines without a change to its graph.
    report.hardClipSineTHDDB = round4(reference.sineOverload(true).thdDB);
    report.hardClipBassBoostIMDDB = round4(reference.bassBoostIMD(true).imdDB);
    report.capSinePeakDBFS = round4(capped.sineOverload(false).peakDBFS);
    report.capBassBoostPeakDBFS = round4(capIMD.peakDBFS);
    report.capBassBoostIMDDB = round4(capIMD.imdDB);
    report.referenceCPUPercent = round4(referenceCPU);
    report.transparent = transparent;
    report.ship = ship;
    // The text follows ship alone: a transparent setting that costs too much CPU still ends in the
    // cap.
    report.decision =
        ship ? "ship PeakLimiter after the EQ" : "no limiter: cap combined boost at +6 dB (EQHeadroom.default)";
    return report;
}

} // namespace audio::EQMeasurement
