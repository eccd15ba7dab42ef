/*
 * Runs audio through the equaliser unit and judges the samples that come out. Steady settings are
 * compared with the input, with measured gains and with the calculated response. Changes in
 * mid-stream must ramp without a click, and the block layout must not affect the result. The
 * remaining tests feed the setters and the audio path bad values, and change parameters from one
 * thread while another processes. Several tests call reset after setting parameters, so that the
 * unit starts at the new values instead of ramping towards them.
 */
#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/Measurement/EQMeasurement.hpp"
#include "Audio/EQPresets.hpp"
#include "Audio/EQResponse.hpp"
#include "Audio/EqualizerUnit.hpp"
#include "Audio/Measurement/OfflineRig.hpp"

using audio::EQHeadroom;
using audio::EQSettings;
using audio::EqualizerUnit;

namespace {

constexpr int block = 512;

// The offset shifts the phase by a number of frames, so blocks generated one at a time join into
// one continuous tone.
std::vector<float> sine(double frequency, double amplitude, int frames, int offset = 0)
{
    std::vector<float> samples(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i)
        samples[static_cast<std::size_t>(i)] =
            static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * frequency * (offset + i) / 48000.0));
    return samples;
}

// Runs a mono signal through both channels in 512-frame blocks; `change` runs before block `at`.
std::vector<float> runBlocks(EqualizerUnit& eq, const std::vector<float>& input, int at,
                             const std::function<void()>& change)
{
    // A negative `at` matches no block, so the change is never run. Both channels get the same
    // input and must give identical output, which is why returning the left one is enough.
    std::vector<float> out;
    std::vector<float> left(block), right(block);
    for (std::size_t start = 0, index = 0; start < input.size(); start += block, ++index) {
        if (static_cast<int>(index) == at)
            change();
        // Copies a full 512 frames each time, so the input length must be a multiple of the block
        // size.
        std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(start), block, left.begin());
        std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(start), block, right.begin());
        eq.process(left.data(), right.data(), block);
        EXPECT_EQ(left, right);
        out.insert(out.end(), left.begin(), left.end());
    }
    return out;
}

// Finds the largest difference between neighbouring samples in the half-open range from..to. The
// start is raised to at least 1 because each step looks back one sample.
float largestStep(const std::vector<float>& samples, std::size_t from = 1, std::size_t to = SIZE_MAX)
{
    float largest = 0;
    for (std::size_t i = std::max<std::size_t>(from, 1); i < std::min(to, samples.size()); ++i)
        largest = std::max(largest, std::fabs(samples[i] - samples[i - 1]));
    return largest;
}

// One transition: `before` sets up the starting state, `after` is the change made while audio
// runs.
struct ClickCase {
    const char* name;
    std::function<void(EqualizerUnit&)> before;
    std::function<void(EqualizerUnit&)> after;
};

} // namespace

TEST(EqualizerUnit, FlatIsBitExact)
{
    EqualizerUnit eq;
    // The channels carry different tones so that swapped or mixed channels would show. Flat
    // settings must return the very same floats, with no rounding from a filter or a gain stage.
    std::vector<float> left = sine(440, 0.7, 4096), right = sine(1234, 0.3, 4096);
    const std::vector<float> inLeft = left, inRight = right;
    eq.process(left.data(), right.data(), 4096);
    EXPECT_EQ(left, inLeft);
    EXPECT_EQ(right, inRight);
}

TEST(EqualizerUnit, Band4BoostMeasuresTwelveDecibelsAt1kHz)
{
    audio::OfflineRig rig;
    // With the default 6 dB cap, the preamp would drop to -6 and the tone would read about 6 dB,
    // not 12.
    rig.setEQHeadroom(EQHeadroom::off());
    rig.apply(EQSettings(true, 0, {0, 0, 0, 0, 12}));
    const auto gain = rig.gainDB(1000, 0.1f, 0.25, 0.5);
    EXPECT_NEAR(gain.left, 12.0, 0.1);
    EXPECT_NEAR(gain.right, 12.0, 0.1);
}

TEST(EqualizerUnit, FollowsTheResponseModel)
{
    audio::OfflineRig rig;
    rig.setEQHeadroom(EQHeadroom::off());
    const audio::EQPreset preset = *audio::EQPresets::named("Laptop speakers/headphones");
    rig.apply(preset.settings(true));
    // Includes points between the band centres and at both ends of the range, where overlapping
    // skirts decide the gain. The preset's preamp is 0, so the bands' curve alone is the expected
    // value.
    for (double f : {25.0, 60.0, 333.0, 1000.0, 5000.0, 16000.0, 21000.0})
        EXPECT_NEAR(rig.gainDB(f, 0.1f, 0.25, 0.5).left, audio::EQResponse::gainDB(f, preset.bands), 0.01) << f;
}

TEST(EqualizerUnit, ParameterChangesNeverClick)
{
    // A 100 Hz tone changes slowly, so any jump of the output stands out against its slope.
    const std::vector<float> input = sine(100, 0.5, 80 * block);
    const std::vector<ClickCase> cases{
        {"band gain 0 to +12", [](EqualizerUnit&) {}, [](EqualizerUnit& eq) { eq.setBandGain(1, 12); }},
        {"band gain +12 to -12", [](EqualizerUnit& eq) { eq.setBandGain(0, 12); },
         [](EqualizerUnit& eq) { eq.setBandGain(0, -12); }},
        {"global gain -12 to +6", [](EqualizerUnit& eq) { eq.setGlobalGain(-12); },
         [](EqualizerUnit& eq) { eq.setGlobalGain(6); }},
        {"bypass on",
         [](EqualizerUnit& eq) {
             eq.setBandGain(1, 12);
             eq.setGlobalGain(3);
         },
         [](EqualizerUnit& eq) { eq.setBypass(true); }},
        {"bypass off",
         [](EqualizerUnit& eq) {
             eq.setBandGain(1, 12);
             eq.setBypass(true);
         },
         [](EqualizerUnit& eq) { eq.setBypass(false); }},
        {"whole settings",
         [](EqualizerUnit& eq) { eq.apply(audio::EQPresets::named("Rock")->settings(true), EQHeadroom::off()); },
         [](EqualizerUnit& eq) { eq.apply(audio::EQPresets::named("Full Bass")->settings(true), EQHeadroom::off()); }},
    };
    // The change falls in the middle of the 80 blocks, at frame 20480, leaving 40 blocks before it
    // to settle and 40 after it.
    constexpr int changeBlock = 40;
    const std::size_t changeFrame = changeBlock * block;
    for (const ClickCase& c : cases) {
        EqualizerUnit smoothed;
        c.before(smoothed);
        // Without the reset, the ramp towards the starting state would be part of the recording.
        smoothed.reset();
        const std::vector<float> out = runBlocks(smoothed, input, changeBlock, [&] { c.after(smoothed); });

        // The slope the steady signal has on either side bounds what a click-free change may do.
        const float steady = std::max(largestStep(out, changeFrame - 20 * block, changeFrame),
                                      largestStep(out, out.size() - 20 * block));
        // The steady slope is the larger of the two sides, since a louder state is naturally
        // steeper. A quarter more, plus a small constant, leaves room for the ramp itself.
        const float threshold = steady * 1.25f + 1e-4f;
        EXPECT_LE(largestStep(out, changeFrame - 2 * block, changeFrame + 10 * block), threshold) << c.name;

        // Switching at once, at the worst point of one period, jumps far above that bound.
        EqualizerUnit instant;
        // Both changes are made before the reset, so this unit plays the final state from its
        // first sample and shows what the output would be after a sudden switch.
        c.before(instant);
        c.after(instant);
        instant.reset();
        const std::vector<float> after = runBlocks(instant, input, -1, [] {});
        float worst = 0;
        // 480 frames are one period of 100 Hz, so each phase of the tone is tried. A switch at a
        // zero crossing would barely show.
        for (std::size_t i = changeFrame; i < changeFrame + 480; ++i)
            worst = std::max(worst, std::fabs(after[i] - out[i - 1]));
        // Proves that the bound can detect a click: if a hard switch stayed near the threshold,
        // the smooth result above would mean little.
        EXPECT_GT(worst, threshold * 2) << c.name;
    }
}

TEST(EqualizerUnit, InterleavedMatchesPlanarAndLongBlocksAreSplit)
{
    const auto settings = audio::EQPresets::named("Techno")->settings(true);
    EqualizerUnit planar, interleaved, small;
    // A limit of 64 frames forces the 3000-frame call to be split into 46 full pieces and one of
    // 56. The filter state has to carry over each seam for the output to match exactly.
    small.prepare(48000, 64);
    for (EqualizerUnit* eq : {&planar, &interleaved, &small}) {
        eq->apply(settings, EQHeadroom::defaultValue());
        eq->reset();
    }

    std::vector<float> left = sine(300, 0.4, 3000), right = sine(7000, 0.2, 3000);
    std::vector<float> mixed;
    for (std::size_t i = 0; i < left.size(); ++i) {
        mixed.push_back(left[i]);
        mixed.push_back(right[i]);
    }
    // These copies must be taken before the planar call, which overwrites left and right with the
    // reference output.
    std::vector<float> smallLeft = left, smallRight = right;
    planar.process(left.data(), right.data(), 3000);
    interleaved.processInterleaved(mixed.data(), 3000);
    small.process(smallLeft.data(), smallRight.data(), 3000);
    for (std::size_t i = 0; i < left.size(); ++i) {
        ASSERT_EQ(mixed[2 * i], left[i]) << i;
        ASSERT_EQ(mixed[2 * i + 1], right[i]) << i;
    }
    EXPECT_EQ(smallLeft, left);
    EXPECT_EQ(smallRight, right);
}

TEST(EqualizerUnit, SettersClampAndIgnoreBadBands)
{
    EqualizerUnit eq;
    // The setters accept -96 to +24 dB, wider than the 12 dB of the settings. NaN becomes 0 for a
    // gain and 1 for a bandwidth, and bandwidth stops at 5. Band numbers outside 0 to 9 are
    // ignored when set and read as 0.
    eq.setBandGain(0, 100);
    eq.setBandGain(1, std::numeric_limits<float>::quiet_NaN());
    eq.setBandGain(2, -200);
    eq.setBandGain(10, 5);
    eq.setBandGain(-1, 5);
    eq.setGlobalGain(-500);
    eq.setBandBandwidth(3, std::numeric_limits<float>::quiet_NaN());
    eq.setBandBandwidth(4, 100);
    EXPECT_EQ(eq.bandGain(0), 24);
    EXPECT_EQ(eq.bandGain(1), 0);
    EXPECT_EQ(eq.bandGain(2), -96);
    EXPECT_EQ(eq.bandGain(10), 0);
    EXPECT_EQ(eq.globalGain(), -96);
    EXPECT_EQ(eq.bandBandwidth(3), 1);
    EXPECT_EQ(eq.bandBandwidth(4), 5);

    // The return value is the preamp in force after the headroom rule. Two neighbouring boosts
    // overlap and peak above 12 dB, so it falls below 6 - 12 = -6. Disabled settings bypass the
    // unit, but their gains are stored all the same.
    const float applied = eq.apply(EQSettings(false, 3, {12, 30}), EQHeadroom::defaultValue());
    EXPECT_EQ(applied, EQHeadroom::defaultValue().appliedPreamp(EQSettings(false, 3, {12, 12})));
    EXPECT_LT(applied, -6);
    EXPECT_EQ(eq.globalGain(), applied);
    EXPECT_EQ(eq.bandGain(0), 12);
    EXPECT_EQ(eq.bandGain(1), 12);
    EXPECT_EQ(eq.bandGain(9), 0);
    EXPECT_TRUE(eq.isBypassed());
}

TEST(EqualizerUnit, RecoversFromNonFiniteInput)
{
    EqualizerUnit eq;
    // A boosted band puts a recursive filter in the path. NaN kept in its history would spoil
    // every later sample, so the state must be cleaned by the time the next block starts.
    eq.setBandGain(0, 6);
    std::vector<float> left(block, std::numeric_limits<float>::quiet_NaN()),
        right(block, std::numeric_limits<float>::infinity());
    eq.process(left.data(), right.data(), block);
    left = sine(500, 0.5, block);
    right = left;
    eq.process(left.data(), right.data(), block);
    EXPECT_TRUE(std::all_of(left.begin(), left.end(), [](float x) { return std::isfinite(x); }));
    EXPECT_TRUE(std::all_of(right.begin(), right.end(), [](float x) { return std::isfinite(x); }));
}

TEST(EqualizerUnit, SettersRaceWithProcessingSafely)
{
    EqualizerUnit eq;
    std::atomic<bool> done{false};
    // Cycles through gains of -12 to +12, preamps of -6 to +6 and the bypass at a different rhythm
    // each, so the audio loop meets many combinations. The thread uses the locals by reference and
    // must be joined before they go out of scope.
    std::thread writer([&] {
        for (int i = 0; !done.load(); ++i) {
            eq.setBandGain(i % 10, static_cast<float>(i % 25 - 12));
            eq.setGlobalGain(static_cast<float>(i % 13 - 6));
            eq.setBypass(i % 7 == 0);
            std::this_thread::yield();
        }
    });
    std::vector<float> left(block), right(block);
    float largest = 0;
    for (int n = 0; n < 400; ++n) {
        // Passing n * block as offset keeps the tone continuous over block borders, so the input
        // adds no jumps of its own.
        left = sine(1000, 0.1, block, n * block);
        right = left;
        eq.process(left.data(), right.data(), block);
        for (float x : left)
            largest = std::max(largest, std::fabs(x));
    }
    // The flag must be set before the join, since the writer loops until it sees it.
    done = true;
    writer.join();
    EXPECT_TRUE(std::isfinite(largest));
    // 24 dB is a factor of about 16 and 6 dB about 2, so the bound is 0.1 * 32 = 3.2. A filter
    // made unstable by half-updated parameters would soon grow past it.
    EXPECT_LT(largest, 0.1f * 16 * 2); // at most +24 dB of bands and +6 dB of gain on a 0.1 tone
}
