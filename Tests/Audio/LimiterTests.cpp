/*
 * Tests a peak limiter on its own, then inside a measuring rig, and last through the evaluation
 * report for three attack settings. Seeded noise goes through the limiter in place, and the result
 * is held against the delayed input or against full scale. The rig is run with and without a
 * limiter, so that the limiter's delay and gain reduction show as differences from the plain path.
 * Times turn into frames at 48 kHz: an attack of 2 ms is 96 frames.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/Measurement/EQMeasurement.hpp"
#include "Audio/Measurement/LimiterRig.hpp"
#include "Audio/Measurement/PeakLimiter.hpp"
#include "Audio/Measurement/RigSignal.hpp"

using audio::PeakLimiter;

namespace {

// The source fills two channels per read, so a right buffer is needed although only the left is
// returned. Callers build a stereo pair from two calls with different seeds.
std::vector<float> noise(float amplitude, std::uint64_t seed, int frames)
{
    audio::RigToneSource source;
    source.set(audio::RigSignal::noise(amplitude, seed));
    std::vector<float> left(static_cast<std::size_t>(frames)), right(static_cast<std::size_t>(frames));
    source.read(left.data(), right.data(), frames);
    return left;
}

} // namespace

TEST(PeakLimiter, LatencyIsTheAttackTime)
{
    struct Case {
        double attack;
        int frames;
    };
    // The delay is the attack times 48000, kept within 5 and 2400 frames: 0.012 s gives 576, while
    // 0 s is raised to 5 and 1 s is cut from 48000 to 2400.
    for (const Case& c : std::vector<Case>{{0.002, 96}, {0.0005, 24}, {0.012, 576}, {0.0, 5}, {1.0, 2400}}) {
        PeakLimiter limiter;
        limiter.setAttack(c.attack);
        EXPECT_EQ(limiter.latencyFrames(), c.frames) << c.attack;
        // The seconds follow from the frames in use, not from the attack asked for: an attack of 0
        // still reports 5 / 48000 s.
        EXPECT_DOUBLE_EQ(limiter.latencySeconds(), c.frames / 48000.0);
    }
}

TEST(PeakLimiter, PassesQuietSignalsUnchangedButDelayed)
{
    PeakLimiter limiter;
    limiter.setAttack(0.002);
    std::vector<float> left = noise(0.9f, 42, 20000), right = noise(0.5f, 7, 20000);
    // process() overwrites its buffers, so the input must be copied before the call.
    const std::vector<float> inLeft = left, inRight = right;
    limiter.process(left.data(), right.data(), 20000);
    for (std::size_t i = 0; i < 96; ++i)
        ASSERT_EQ(left[i], 0);
    for (std::size_t i = 96; i < left.size(); ++i) {
        // Exact equality, without a tolerance: a signal under the ceiling must come through bit
        // for bit, with input frame 0 at output frame 96.
        ASSERT_EQ(left[i], inLeft[i - 96]) << i;
        ASSERT_EQ(right[i], inRight[i - 96]) << i;
    }
}

TEST(PeakLimiter, NeverExceedsTheCeiling)
{
    for (double attack : {0.0005, 0.002, 0.012}) {
        PeakLimiter limiter;
        limiter.setAttack(attack);
        limiter.setRelease(0.005);
        limiter.setPreGain(12);
        std::vector<float> left = noise(0.8f, 3, 48000), right = noise(0.6f, 9, 48000);
        // Process in uneven pieces: state carries across calls.
        for (int start = 0; start < 48000;) {
            // Pieces are 1 to 997 frames long, starting 1, 8, 64, 512, 108; min() keeps the last
            // one inside the buffers.
            const int count = std::min(48000 - start, 1 + (start * 7) % 997);
            limiter.process(left.data() + start, right.data() + start, count);
            start += count;
        }
        float peak = 0;
        for (std::size_t i = 0; i < left.size(); ++i)
            peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
        EXPECT_LE(peak, 1.0f) << attack;
        // The lower bound fails a limiter that keeps under the ceiling merely by turning
        // everything far down.
        EXPECT_GT(peak, 0.9f) << attack;
    }
}

TEST(LimiterRig, RigsWithoutALimiterAgree)
{
    audio::LimiterRig first(std::nullopt, audio::EQHeadroom::off());
    audio::LimiterRig second(std::nullopt, audio::EQHeadroom::off());
    // The plain path already counts an onset of 1, which is the baseline for the limited rig
    // below.
    EXPECT_EQ(first.burstOnsetFrames(), 1);
    EXPECT_EQ(first.burstOnsetFrames() - second.burstOnsetFrames(), 0);
    EXPECT_EQ(first.reportedLatencySeconds(), 0);

    audio::LimiterRig limited(audio::LimiterRig::LimiterSetting{0.002, 0.005}, audio::EQHeadroom::off());
    // The baseline of 1 plus 96 frames of delay; the reported latency leaves the baseline out.
    EXPECT_EQ(limited.burstOnsetFrames(), 97);
    EXPECT_DOUBLE_EQ(limited.reportedLatencySeconds(), 0.002);
}

TEST(LimiterRig, OverloadedSine)
{
    audio::LimiterRig reference(std::nullopt, audio::EQHeadroom::off());
    const auto clipped = reference.sineOverload(true);
    EXPECT_NEAR(clipped.peakDBFS, 0, 1e-6);
    EXPECT_GT(clipped.thdDB, -30);
    const auto open = reference.sineOverload(false);
    // A sine of amplitude 0.5 raised by 12 dB (a factor of 10^0.6) peaks near 1.99, or 5.98 dBFS,
    // when nothing clips it.
    EXPECT_NEAR(open.peakDBFS, 20 * std::log10(0.5 * std::pow(10, 0.6)), 0.01);
    EXPECT_NEAR(open.gainReductionDB, 0, 0.01);

    audio::LimiterRig limited(audio::LimiterRig::LimiterSetting{0.002, 0.005}, audio::EQHeadroom::off());
    const auto limitedSine = limited.sineOverload(false);
    EXPECT_LE(limitedSine.peakDBFS, 0);
    // Bringing 5.98 dBFS down to full scale takes about 5.98 dB, which lies within the tolerance
    // around 6.02.
    EXPECT_NEAR(limitedSine.gainReductionDB, 6.02, 0.1);
}

TEST(LimiterEvaluation, Report)
{
    const auto report = audio::EQMeasurement::limiterEvaluation(0.05);
    // Must stop the test on a mismatch, because the loop below indexes three settings.
    ASSERT_EQ(report.settings.size(), 3u);
    const double attacks[] = {0.002, 0.0005, 0.012};
    const double latencies[] = {2, 0.5, 12};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& setting = report.settings[i];
        EXPECT_EQ(setting.attackSeconds, attacks[i]);
        EXPECT_EQ(setting.measuredLatencyMs, latencies[i]);
        EXPECT_EQ(setting.reportedLatencyMs, latencies[i]);
        ASSERT_EQ(setting.nullDepthDBByPeakDBFS.size(), 3u);
        for (const char* key : {"-20", "-6", "-1"})
            EXPECT_LE(setting.nullDepthDBByPeakDBFS.at(key), -90) << key;
        EXPECT_TRUE(setting.transparentBelowFullScale);
        // Low latency means at most 1 ms, so of these three only the 0.5 ms setting qualifies.
        EXPECT_EQ(setting.lowLatency, latencies[i] <= 1);
        EXPECT_LE(setting.sineOverPeakDBFS, 0);
    }
    EXPECT_NEAR(report.capSinePeakDBFS, 0, 0.1);
    // Either verdict passes; what is fixed is that the flag and the decision text agree.
    EXPECT_EQ(report.ship, report.decision == "ship PeakLimiter after the EQ");
    if (!report.ship) {
        EXPECT_EQ(report.decision, "no limiter: cap combined boost at +6 dB (EQHeadroom.default)");
    }
    EXPECT_GE(report.referenceCPUPercent, 0);
    EXPECT_EQ(*audio::EQMeasurement::LimiterReport::fromJson(report.toJson()), report);
}
