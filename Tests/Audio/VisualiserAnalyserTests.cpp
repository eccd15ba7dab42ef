/*
 * Feeds VisualiserAnalyser known blocks at made-up times, so that levels, falls and block
 * positions can be worked out by hand and often compared exactly. Blocks are either handed to
 * analyse() as samples or read from a bridge's ring, where the latency and the time since the ring
 * last moved choose the frames. An analysis turns 1024 frames into 19 bars, 19 peaks and 76 scope
 * points; bars and peaks carry over to the next call, so the order and the times of the calls
 * matter. The scope holds raw samples and so reveals which frames were read. Further tests cover
 * VisualiserFrame's accessors and compare band powers with numpy.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>

#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "Audio/VisualiserAnalyser.hpp"
#include "Audio/VisualiserFrame.hpp"
#include "Core/Numbers.hpp"
#include "RingDriver.hpp"
#include "Support/TempDir.hpp"

using audio::VisualiserAnalyser;
using audio::VisualiserFrame;
using audiotest::RingDriver;

namespace {

// Times given to analyse() are in nanoseconds.
constexpr std::uint64_t second = 1'000'000'000;
// An eighth of a second lowers a bar by 1.40625 / 8 = 0.17578125, which a float holds exactly, so
// the fall tests can compare with EXPECT_EQ.
constexpr std::uint64_t eighth = second / 8; // a tick whose dt is exact in binary

// A sine centred on a bin, full scale by default (bin 22 lies in bar 10).
std::vector<float> binSine(double bin, std::size_t count = 1024, float amplitude = 1.0f)
{
    // The divisor stays 1024 whatever the count, so a longer sine keeps its frequency of bin *
    // 46.875 Hz. For a whole bin any 1024 frames in a row hold whole cycles, and a block gives the
    // same spectrum wherever it starts.
    std::vector<float> out(count);
    for (std::size_t n = 0; n < count; ++n)
        out[n] =
            amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * bin * static_cast<double>(n) / 1024.0));
    return out;
}

// A whole block long, so nothing of an earlier sine is left in the block when it is fed.
const std::vector<float> silence(1024, 0.0f);

// The analyser right after bar 10 was lit to exactly 1 at time t0.
struct LitAnalyser {
    VisualiserAnalyser analyser;
    std::uint64_t t0 = second;
    // Bars rise at once, without any attack time, so a single analysis is enough to light bar 10
    // and lift its peak with it.
    LitAnalyser() { analyser.analyse(binSine(22), t0); }
};

} // namespace

TEST(VisualiserAnalyser, BandEdgesRunLogarithmicallyFrom40To16000)
{
    // Nineteen bars need twenty edges. 16000 / 40 is 400, so neighbouring edges differ by the
    // factor 400^(1/19), about 1.3707, and the first inner edge lies near 54.83 Hz.
    const auto& edges = VisualiserAnalyser::bandEdges();
    EXPECT_EQ(edges.front(), 40.0);
    EXPECT_EQ(edges.back(), 16000.0);
    for (std::size_t k = 1; k < edges.size(); ++k)
        EXPECT_NEAR(edges[k] / edges[k - 1], std::pow(400.0, 1.0 / 19.0), 1e-12);
}

TEST(VisualiserAnalyser, BandLayout)
{
    // The bins are the whole FFT bins between a bar's two edges, both ends included; the centre is
    // the geometric mean of the edges, measured in bins of 46.875 Hz.
    struct Row {
        int first, last;
        float centre;
    };
    // Bar 1 runs from about 54.8 to 75.2 Hz, between bin 1 at 46.875 Hz and bin 2 at 93.75 Hz. It
    // holds no whole bin, which the layout marks with -1 for both ends; its level then comes from
    // its centre.
    const Row expected[] = {
        {1, 1, 0.999065518f},    {-1, -1, 1.36944473f},   {2, 2, 1.87713289f},     {3, 3, 2.57303405f},
        {4, 4, 3.52692389f},     {5, 5, 4.834445f},       {6, 7, 6.62669706f},     {8, 10, 9.08338356f},
        {11, 14, 12.4508266f},   {15, 19, 17.0666676f},   {20, 27, 23.3937168f},   {28, 37, 32.0663681f},
        {38, 51, 43.9541893f},   {52, 70, 60.2491341f},   {71, 96, 82.5850296f},   {97, 132, 113.201416f},
        {133, 181, 155.168076f}, {182, 249, 212.692856f}, {250, 341, 291.543549f},
    };
    const auto& layout = VisualiserAnalyser::bandLayout();
    // The loop below indexes the expected rows by the layout's size, so a longer layout has to
    // stop the test here.
    ASSERT_EQ(layout.size(), std::size(expected));
    for (std::size_t i = 0; i < layout.size(); ++i) {
        SCOPED_TRACE("bar " + std::to_string(i));
        EXPECT_EQ(layout[i].first, expected[i].first);
        EXPECT_EQ(layout[i].last, expected[i].last);
        EXPECT_FLOAT_EQ(layout[i].centre, expected[i].centre);
    }
}

TEST(VisualiserAnalyser, BarContainingFrequency)
{
    // A bar includes its lower edge and excludes its upper one: 40 Hz is in bar 0, while 16000 Hz
    // is in none. 54.8 and 54.9 lie on either side of the edge between bars 0 and 1. NaN and
    // infinity must be turned away before a logarithm of them could become an index.
    const struct {
        double hz;
        std::optional<int> bar;
    } cases[] = {
        {40.0, 0},
        {39.9, std::nullopt},
        {16000.0, std::nullopt},
        {15999.0, 18},
        {1031.25, 10},
        {54.8, 0},
        {54.9, 1},
        {0.0, std::nullopt},
        {-50.0, std::nullopt},
        {NAN, std::nullopt},
        {INFINITY, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VisualiserAnalyser::bar(c.hz), c.bar) << c.hz;
}

TEST(VisualiserAnalyser, DefaultSettings)
{
    const VisualiserAnalyser::Settings s;
    EXPECT_EQ(s.floorDB, -60.0f);
    EXPECT_EQ(s.ceilingDB, -6.0f);
    // The bar speed and the peak's first speed are exact binary fractions, 45/32 and 45/2048. The
    // exact values expected in the fall tests depend on that.
    EXPECT_EQ(s.barFalloffPerSecond, 1.40625f);
    EXPECT_EQ(s.peakInitialSpeed, 0.02197265625f);
    // Compared by its bits because the value, about 17.449, is a rounded 1.1^30 with no short
    // decimal form.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(s.peakAccelerationPerSecond), 0x418B9860u);
    // About 1.1 per thirtieth of a second.
    EXPECT_NEAR(std::pow(s.peakAccelerationPerSecond, 1.0f / 30.0f), 1.1f, 1e-6f);
}

TEST(VisualiserAnalyser, FreshAnalyserWithoutBridgeGivesSilentFrame)
{
    VisualiserAnalyser analyser;
    const VisualiserFrame frame = analyser.analyse(second);
    EXPECT_TRUE(frame.isSilent());
    // Equality covers the scope and the frame count as well, which isSilent() does not look at.
    EXPECT_EQ(frame, VisualiserFrame{});
}

TEST(VisualiserAnalyser, FullScaleSineOnBin22LightsOnlyBar10)
{
    VisualiserAnalyser analyser;
    const VisualiserFrame frame = analyser.analyse(binSine(22), second);
    // The window spreads a bin-centred sine into the two neighbouring bins. Bins 21 to 23 all lie
    // in bar 10, which covers 20 to 27, so the other bars stay below the -60 dB floor. Full scale
    // is 0 dB, above the -6 dB ceiling, so bar 10 is limited to 1.
    for (int i = 0; i < VisualiserFrame::barCount; ++i) {
        EXPECT_EQ(frame.bar(i), i == 10 ? 1.0f : 0.0f) << "bar " << i;
        // The first analysis raises every peak to its bar.
        EXPECT_EQ(frame.peak(i), frame.bar(i)) << "peak " << i;
    }
    EXPECT_EQ(frame.framesWritten, 1024u);
}

TEST(VisualiserAnalyser, SineLevelsFollowTheDecibelScale)
{
    // A bin-centred sine of amplitude a reads 20 log10(a) dB in its bar.
    const struct {
        // The amplitudes stay between the floor and the ceiling, where no limit hides an error,
        // and each bin has both neighbours inside its own bar so that no power is lost to the next
        // one.
        float amplitude;
        int bar;
        double bin;
    } cases[] = {
        {0.1f, 10, 22}, {0.01f, 10, 22}, {0.05f, 14, 80}, {0.2f, 12, 45}, {0.03f, 18, 300},
    };
    for (const auto& c : cases) {
        VisualiserAnalyser analyser;
        const VisualiserFrame frame = analyser.analyse(binSine(c.bin, 1024, c.amplitude), second);
        const float db = 20.0f * std::log10(c.amplitude);
        // The scale runs over 54 dB from -60 to -6: amplitude 0.1 is -20 dB and gives 40 / 54,
        // about 0.741.
        EXPECT_NEAR(frame.bar(c.bar), (db + 60.0f) / 54.0f, 1e-4f) << c.amplitude << " @ " << c.bin;
    }
}

TEST(VisualiserAnalyser, BarOneIsInterpolatedAtItsCentre)
{
    // Bar 1 holds no whole bin; a sine on bin 1 reaches it through the interpolation of bins 1 and 2.
    VisualiserAnalyser::Settings wide;
    wide.floorDB = -200.0f;
    wide.ceilingDB = 100.0f;
    VisualiserAnalyser analyser(nullptr, wide);
    const VisualiserFrame frame = analyser.analyse(binSine(1, 1024, 0.5f), second);
    const float centre = VisualiserAnalyser::bandLayout()[1].centre;
    // The centre is about 1.369, so bin 1 counts for about 0.631 and bin 2 for about 0.369.
    const float frac = centre - 1.0f;
    // Bin 1 holds (0.5 * 512)², bin 2 the neighbour's (0.5 * 256)².
    const float power = (1.0f - frac) * 65536.0f + frac * 16384.0f;
    // 393216 is the power that counts as 0 dB. A full-scale sine on a bin leaves 512² in its own
    // bin and 256² in each neighbour: 262144 + 2 * 65536. Here the interpolated power is about
    // 47377, or -9.19 dB.
    const float db = 10.0f * std::log10(power / 393216.0f);
    EXPECT_NEAR(frame.bar(1), (db + 200.0f) / 300.0f, 1e-5f);
}

TEST(VisualiserAnalyser, BarsFallAt1_40625PerSecond)
{
    LitAnalyser lit;
    // Five ticks leave 1 - 5 * 0.17578125 = 0.12109375. The sixth would go to -0.0546875, so the
    // bar has to stop at 0 and stay there.
    const float expected[] = {0.82421875f, 0.6484375f, 0.47265625f, 0.296875f, 0.12109375f, 0.0f, 0.0f};
    for (std::size_t k = 0; k < std::size(expected); ++k) {
        const VisualiserFrame frame = lit.analyser.analyse(silence, lit.t0 + (k + 1) * eighth);
        EXPECT_EQ(frame.bar(10), expected[k]) << "tick " << k + 1;
    }
}

TEST(VisualiserAnalyser, BarReachesZeroAbout0_71SecondsLaterAtAnyTickRate)
{
    // A quarter of a second is the longest tick that can be used here: a longer step counts as
    // 0.25 s, and the fall would then take more real time.
    for (const std::uint64_t tick : {std::uint64_t{8'000'000}, second / 60, second / 30, eighth, second / 4}) {
        LitAnalyser lit;
        std::uint64_t now = lit.t0;
        // The time moves on inside the condition, so after the loop it is the time of the first
        // tick that showed 0. The limit of 2 s ends the loop if the bar never gets there.
        while (lit.analyser.analyse(silence, now += tick).bar(10) > 0.0f)
            ASSERT_LT(now - lit.t0, 2 * second);
        const double fallSeconds = static_cast<double>(now - lit.t0) / 1e9;
        EXPECT_GE(fallSeconds, 1.0 / 1.40625 - 1e-6) << tick;
        // The zero is seen on a tick, so it comes up to one tick late: at 0.25 s a tick the bar
        // needs 0.711 s but is first seen at 0 after 0.75 s.
        EXPECT_LT(fallSeconds, 1.0 / 1.40625 + static_cast<double>(tick) / 1e9) << tick;
    }
}

TEST(VisualiserAnalyser, PeakHangsAndFallsWithGrowingSpeed)
{
    LitAnalyser lit;
    const VisualiserAnalyser::Settings s;
    // First silent tick: the peak has its initial speed; exact in binary.
    VisualiserFrame frame = lit.analyser.analyse(silence, lit.t0 + eighth);
    // The peak drops by its speed before the speed grows: 1 - 0.125 * 0.02197265625.
    EXPECT_EQ(frame.peak(10), 0.99725341796875f);

    double peak = 0.99725341796875;
    // A model of the peak kept in double beside the analyser. The speed is already multiplied once
    // for the first tick; an eighth of a second multiplies it by about 1.43, so the second drop is
    // about 0.0039 after a first one of about 0.0027.
    double speed = s.peakInitialSpeed * std::pow(static_cast<double>(s.peakAccelerationPerSecond), 0.125);
    double lastDrop = 1.0 - peak;
    for (int k = 2; k <= 24; ++k) {
        frame = lit.analyser.analyse(silence, lit.t0 + static_cast<std::uint64_t>(k) * eighth);
        const double bar = std::max(0.0, 1.0 - 0.17578125 * k);
        EXPECT_EQ(frame.bar(10), static_cast<float>(bar));
        // The bar carries the peak: however fast the peak falls, it may not sink below the bar,
        // nor below 0.
        const double next = std::max({bar, peak - 0.125 * speed, 0.0});
        speed *= std::pow(static_cast<double>(s.peakAccelerationPerSecond), 0.125);
        // The model needs a tolerance, unlike the first tick, because the powers of the
        // acceleration are rounded.
        EXPECT_NEAR(frame.peak(10), next, 1e-5) << "tick " << k;
        EXPECT_GE(frame.peak(10), frame.bar(10));
        // The peak reaches 0 on tick 15, and that last drop is cut short by the limit. It and the
        // ticks at rest on 0 say nothing about the speed, so they are left out.
        if (next > 0.0) {
            EXPECT_GT(peak - next, lastDrop) << "the fall speeds up";
            lastDrop = peak - next;
        }
        peak = next;
    }
    EXPECT_EQ(frame.peak(10), 0.0f);
    EXPECT_TRUE(frame.isSilent());
}

TEST(VisualiserAnalyser, RisingBarResetsPeakSpeed)
{
    LitAnalyser lit;
    for (int k = 1; k <= 3; ++k)
        lit.analyser.analyse(silence, lit.t0 + static_cast<std::uint64_t>(k) * eighth);
    // Three silent ticks have sped the peak up by now. If the rising bar lifted the peak without
    // resetting its speed, the next drop would be far larger than the first-tick drop expected
    // below.
    VisualiserFrame frame = lit.analyser.analyse(binSine(22), lit.t0 + 4 * eighth);
    EXPECT_EQ(frame.bar(10), 1.0f);
    EXPECT_EQ(frame.peak(10), 1.0f);
    frame = lit.analyser.analyse(silence, lit.t0 + 5 * eighth);
    EXPECT_EQ(frame.peak(10), 0.99725341796875f);
}

TEST(VisualiserAnalyser, TimeStep)
{
    // A step is limited to 0.25 s, a drop of 0.3515625, so a long pause does not empty the display
    // at once. Times are unsigned, so an earlier time subtracted from a later one would wrap to a
    // huge step; that case and a step of zero count as 1/30 s, a drop of 0.046875.
    const struct {
        const char* name;
        std::uint64_t later;
        float bar;
    } cases[] = {
        {"gap of 2 s advances 0.25 s", 3 * second, 0.6484375f},
        {"gap of 0.25 s", second + second / 4, 0.6484375f},
        {"same time counts as 1/30 s", second, 1.0f - (1.0f / 30.0f) * 1.40625f},
        {"earlier time counts as 1/30 s", second / 2, 1.0f - (1.0f / 30.0f) * 1.40625f},
    };
    for (const auto& c : cases) {
        LitAnalyser lit;
        EXPECT_FLOAT_EQ(lit.analyser.analyse(silence, c.later).bar(10), c.bar) << c.name;
    }
}

TEST(VisualiserAnalyser, WithoutBridgeBarsFallFromTheirLastValues)
{
    LitAnalyser lit;
    // This overload takes no samples and reads the bridge; with none set, the block is silence.
    const VisualiserFrame frame = lit.analyser.analyse(lit.t0 + eighth);
    EXPECT_EQ(frame.bar(10), 0.82421875f);
    // The count comes from the source, and without a bridge it is 0 even though the lit analyser
    // was fed 1024 samples before.
    EXPECT_EQ(frame.framesWritten, 0u);
    for (std::uint64_t k = 2; k <= 24; ++k)
        EXPECT_EQ(lit.analyser.analyse(lit.t0 + k * eighth).bar(10), std::max(0.0f, 1.0f - 0.17578125f * k));
    // Silence needs the peak at rest as well. It falls long after its bar, which reached 0 on the
    // sixth tick.
    EXPECT_TRUE(lit.analyser.analyse(lit.t0 + 25 * eighth).isSilent());
}

TEST(VisualiserAnalyser, FedSamplesFillTheEndOfTheBlock)
{
    VisualiserAnalyser analyser;
    // Fewer samples than a block go to its end, here indices 924 to 1023, with silence before
    // them. Points 69 to 75 fall into that part.
    const std::vector<float> hundred(100, 0.5f);
    VisualiserFrame frame = analyser.analyse(hundred, second);
    EXPECT_EQ(frame.framesWritten, 100u);
    // Scope point k samples index floor(k * 1024 / 76); index 924 is the first fed sample.
    for (int k = 0; k < VisualiserFrame::scopeCount; ++k)
        EXPECT_EQ(frame.scope(k), k * 1024 / 76 >= 924 ? 0.5f : 0.0f) << k;
    frame = analyser.analyse(hundred, second + eighth);
    EXPECT_EQ(frame.framesWritten, 200u);

    std::vector<float> ramp(5000);
    // Dividing by a power of two is exact and keeps the ramp below 1, so the scope's limit does
    // not change the values compared.
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<float>(i) / 8192.0f;
    frame = analyser.analyse(ramp, second + 2 * eighth);
    // Of 5000 samples the last 1024 are used, and the count grows by those alone: 200 + 1024.
    EXPECT_EQ(frame.framesWritten, 1224u);
    EXPECT_EQ(frame.scope(0), ramp[5000 - 1024]);
    EXPECT_EQ(frame.scope(75), ramp[5000 - 1024 + 1010]);

    // Naming the span picks the overload for samples. An empty feed adds nothing to the count and
    // reads as silence, so the ramp fed before it is not kept.
    frame = analyser.analyse(std::span<const float>{}, second + 3 * eighth);
    EXPECT_EQ(frame.framesWritten, 1224u);
    EXPECT_EQ(frame.scope(75), 0.0f);
}

TEST(VisualiserAnalyser, ScopeSamplesTheRawBlockAndIsLimited)
{
    std::vector<float> block(1024);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = (static_cast<float>(i) - 512.0f) / 256.0f; // -2 ... 2
    block[0] = NAN;
    VisualiserAnalyser analyser;
    const VisualiserFrame frame = analyser.analyse(block, second);
    // The index is rounded down: point 2 lies at 26.9 and reads sample 26, not 27.
    const int indices[] = {0, 13, 26, 40};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(k * 1024 / 76, indices[k]);
    EXPECT_EQ(frame.scope(0), 0.0f); // NaN sits on the centre line
    // Point 13 reads sample 175, which is about -1.32 and is limited to -1. Point 75 reads sample
    // 1010, about 1.95, and is limited to 1.
    EXPECT_EQ(frame.scope(13), -1.0f);
    EXPECT_EQ(frame.scope(38), block[512]);
    EXPECT_EQ(frame.scope(40), block[538]);
    EXPECT_EQ(frame.scope(75), 1.0f);
    // Each bin of a transform sums the whole block, so a single NaN let through would spoil every
    // bar.
    for (const float bar : frame.bars())
        EXPECT_TRUE(bar >= 0.0f && bar <= 1.0f); // NaN in the block poisons no level
    // The scope's 76 points take 64 entries of scopeLow and 12 of scopeHigh; entry 12 comes after
    // the last point and stays 0.
    EXPECT_EQ(frame.scopeHigh[12], 0.0f);
}

TEST(VisualiserAnalyser, ResetReturnsToTheStart)
{
    LitAnalyser lit;
    lit.analyser.analyse(silence, lit.t0 + eighth);
    lit.analyser.reset();
    // Without the reset bar 10 would still stand at 0.6484375 and the count would be 3072. The
    // single block after the reset gives 1024.
    VisualiserFrame frame = lit.analyser.analyse(silence, lit.t0 + 2 * eighth);
    EXPECT_TRUE(frame.isSilent());
    EXPECT_EQ(frame.framesWritten, 1024u);
}

TEST(VisualiserAnalyser, SettingsApplyFromTheNextAnalysis)
{
    VisualiserAnalyser analyser;
    VisualiserAnalyser::Settings quiet;
    quiet.floorDB = -20.0f;
    // Equal floor and ceiling would mean a division by zero. With the range held at 1 dB or more,
    // the scale here runs from -20 to -19 dB, and the two amplitudes below fall on either side of
    // it.
    quiet.ceilingDB = -20.0f; // a range below 1 dB counts as 1 dB
    analyser.setSettings(quiet);
    EXPECT_EQ(analyser.settings(), quiet);
    EXPECT_EQ(analyser.analyse(binSine(22, 1024, 0.05f), second).bar(10), 0.0f); // -26 dB
    analyser.reset();
    EXPECT_EQ(analyser.analyse(binSine(22, 1024, 0.2f), second).bar(10), 1.0f); // -14 dB
}

// Ring-fed analysis.

namespace {

// The scope shows the raw block, so it tells exactly which frames were read.
void expectScopeOf(const VisualiserFrame& frame, const std::vector<float>& block)
{
    for (int k = 0; k < VisualiserFrame::scopeCount; ++k)
        ASSERT_EQ(frame.scope(k), block[static_cast<std::size_t>(k * 1024 / 76)]) << "point " << k;
}

} // namespace

TEST(VisualiserAnalyser, ReadsTheNewestBlockBehindTheLatency)
{
    // At 0.9 the sine stays inside the scope's limits, so its points can be compared exactly,
    // while -0.9 dB is still above the ceiling and fills the bar.
    const std::vector<float> sine = binSine(22, 1024, 0.9f);
    // The block ends the latency behind the newest frame, so it is the sine when the latency
    // equals the frames written after it. The latency is limited to 60416, the 61440 readable
    // frames less one block: 100000 acts as 60416. In the last row the block ends one frame too
    // late.
    const struct {
        std::int64_t latency;
        std::uint64_t after;
        bool lit;
    } cases[] = {
        // latency, frames written after the sine, whether the block is the sine
        {0, 0, true},          {0, 1024, false},     {1024, 1024, true},    {1000, 1000, true},
        {100000, 60416, true}, {60416, 60416, true}, {60415, 60416, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("latency " + std::to_string(c.latency) + " after " + std::to_string(c.after));
        RingDriver ring;
        ring.writeSilence(2048);
        ring.write(sine);
        ring.writeSilence(c.after);
        ring.setLatencyFrames(c.latency);
        VisualiserAnalyser analyser(&ring.bridge);
        const VisualiserFrame frame = analyser.analyse(second);
        // The frame reports how much the ring was given, not where the block ended; the latency
        // makes no difference to it.
        EXPECT_EQ(frame.framesWritten, ring.written());
        if (c.lit) {
            expectScopeOf(frame, sine);
            EXPECT_EQ(frame.bar(10), 1.0f);
        } else {
            // One point is enough: a block shifted by a single frame already shows sine[1011]
            // here.
            EXPECT_NE(frame.scope(75), sine[1010]);
        }
    }
}

TEST(VisualiserAnalyser, ToneThroughTheMutedRenderPathLightsItsBar)
{
    // The bridge's own test tone at the centre of bin 22; muting the device still feeds the ring.
    audio::RenderBridge bridge;
    bridge.setTestSignal(audio::TestSignal::sine(22 * 48000.0 / 1024.0, 1.0f));
    bridge.setOutputMuted(true);
    std::vector<float> left(2048), right(2048);
    bool silence = false;
    audio::qb_render_process(bridge.render(), left.data(), right.data(), 2048, &silence);
    EXPECT_TRUE(silence);
    VisualiserAnalyser analyser(&bridge);
    const VisualiserFrame frame = analyser.analyse(second);
    // The phase at which the block cuts into the tone does not matter, because any 1024 frames
    // hold 22 whole cycles.
    for (int i = 0; i < VisualiserFrame::barCount; ++i)
        EXPECT_EQ(frame.bar(i), i == 10 ? 1.0f : 0.0f) << "bar " << i;
    EXPECT_EQ(frame.framesWritten, 2048u);
    bridge.setTestSignal(std::nullopt);
}

TEST(VisualiserAnalyser, FailedCopyReadsAsSilence)
{
    RingDriver ring;
    ring.write(binSine(22, 1000)); // not yet a whole block
    VisualiserAnalyser analyser(&ring.bridge);
    VisualiserFrame frame = analyser.analyse(second);
    EXPECT_TRUE(frame.isSilent());
    EXPECT_EQ(frame.framesWritten, 1000u);

    // The ring now holds 3048 frames, enough for a block, so the silence below can only come from
    // the torn copy.
    ring.write(binSine(22, 2048));
    ring.tearCopies();
    frame = analyser.analyse(second + eighth);
    EXPECT_TRUE(frame.isSilent());
    EXPECT_EQ(frame.scope(), (std::array<float, 76>{}));
    ring.mendCopies();
    // The ring has not moved since the failed copy. The analyser must not take this count as
    // already read, or the block would stay silent.
    EXPECT_EQ(analyser.analyse(second + 2 * eighth).bar(10), 1.0f);
}

TEST(VisualiserAnalyser, StalledRingReadsAsSilenceFrom150ms)
{
    RingDriver ring;
    const std::vector<float> sine = binSine(22, 4096, 0.9f);
    ring.write(sine);
    VisualiserAnalyser analyser(&ring.bridge);
    const std::uint64_t t0 = 5 * second;
    EXPECT_EQ(analyser.analyse(t0).bar(10), 1.0f);
    // One nanosecond short of the limit; the limit itself already counts as stalled.
    VisualiserFrame frame = analyser.analyse(t0 + 149'999'999);
    EXPECT_NE(frame.scope(), (std::array<float, 76>{})) << "still read";

    const std::uint64_t stall = t0 + 150'000'000;
    // This call comes 1 ns after the last one, a fall of about 1.4e-9 that is too small to show in
    // these floats. The falls below can therefore be counted from exactly 1.
    frame = analyser.analyse(stall);
    EXPECT_EQ(frame.scope(), (std::array<float, 76>{})) << "a stalled ring is not read";
    EXPECT_EQ(frame.framesWritten, 4096u);
    // On silence the bar falls as usual.
    for (std::uint64_t k = 1; k <= 24; ++k) {
        frame = analyser.analyse(stall + k * eighth);
        EXPECT_EQ(frame.bar(10), std::max(0.0f, 1.0f - 0.17578125f * k)) << k;
    }
    EXPECT_TRUE(frame.isSilent());

    ring.write(binSine(22, 1024, 0.9f)); // moves again
    frame = analyser.analyse(stall + 25 * eighth);
    EXPECT_EQ(frame.bar(10), 1.0f);
    EXPECT_EQ(frame.framesWritten, 5120u);

    // A clock that reads earlier than the last advance is no stall.
    frame = analyser.analyse(stall);
    // The time is now earlier than the one at which the ring last moved. Taken as an unsigned
    // difference it would look like an enormous stall, and the scope would be empty.
    EXPECT_EQ(frame.framesWritten, 5120u);
    EXPECT_NE(frame.scope(), (std::array<float, 76>{}));
}

TEST(VisualiserAnalyser, ResetForgetsTheLastRingCount)
{
    RingDriver ring;
    ring.write(binSine(22, 4096, 0.9f));
    VisualiserAnalyser analyser(&ring.bridge);
    analyser.analyse(second);
    EXPECT_EQ(analyser.analyse(2 * second).scope(), (std::array<float, 76>{})); // stalled
    analyser.reset();
    // The ring still stands at 4096 frames, but after the reset that count is seen for the first
    // time, so the stall time starts from here.
    EXPECT_NE(analyser.analyse(3 * second).scope(), (std::array<float, 76>{})); // the count is new again
}

// Frame accessors.

TEST(VisualiserFrame, Accessors)
{
    VisualiserFrame frame;
    frame.barStorage[0] = 0.5f;
    frame.barStorage[18] = 1.0f;
    frame.peakStorage[3] = 0.25f;
    frame.scopeLow[0] = 1.0f;
    frame.scopeLow[63] = -1.0f;
    frame.scopeHigh[0] = 0.0f;
    frame.scopeHigh[11] = 0.5f;

    // Bars and peaks have indices 0 to 18 and the scope 0 to 75; outside its own range an accessor
    // gives 0. Points 63 and 75 are the last entries of scopeLow and scopeHigh, where a wrong
    // split would show.
    const struct {
        int index;
        float bar, peak, scope;
    } cases[] = {
        {0, 0.5f, 0.0f, 1.0f},  {18, 1.0f, 0.0f, 0.0f},  {19, 0.0f, 0.0f, 0.0f}, {-1, 0.0f, 0.0f, 0.0f},
        {3, 0.0f, 0.25f, 0.0f}, {63, 0.0f, 0.0f, -1.0f}, {75, 0.0f, 0.0f, 0.5f}, {76, 0.0f, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(frame.bar(c.index), c.bar) << c.index;
        EXPECT_EQ(frame.peak(c.index), c.peak) << c.index;
        EXPECT_EQ(frame.scope(c.index), c.scope) << c.index;
    }
    // The accessors without an index return whole arrays; the scope is joined from its two parts,
    // so point 75 is scopeHigh[11].
    EXPECT_EQ(frame.bars()[18], 1.0f);
    EXPECT_EQ(frame.peaks()[3], 0.25f);
    EXPECT_EQ(frame.scope()[75], 0.5f);
    EXPECT_EQ(frame.scope()[63], -1.0f);
}

TEST(VisualiserFrame, Heights)
{
    // The height is level times rows, rounded to nearest with halves going up: 0.5 * 15 = 7.5
    // gives 8, and 0.09 * 15 = 1.35 gives 1. No rows give 0.
    const struct {
        float level;
        int rows;
        int height;
    } cases[] = {
        {0.5f, 15, 8}, {0.5f, 16, 8}, {0.0f, 15, 0}, {1.0f, 15, 15}, {0.1f, 15, 2}, {0.09f, 15, 1}, {0.5f, 0, 0},
    };
    for (const auto& c : cases) {
        VisualiserFrame frame;
        frame.barStorage[2] = c.level;
        frame.peakStorage[2] = c.level;
        EXPECT_EQ(frame.barHeight(2, c.rows), c.height) << c.level << " x " << c.rows;
        EXPECT_EQ(frame.peakHeight(2, c.rows), c.height) << c.level << " x " << c.rows;
        EXPECT_EQ(frame.barHeight(19, c.rows), 0);
        EXPECT_EQ(frame.peakHeight(-1, c.rows), 0);
    }
}

TEST(VisualiserFrame, ScopeRow)
{
    // Row 0 is the top, so the row is (1 - point) / 2 * (rows - 1), rounded: 0.5 over 9 rows gives
    // 0.25 * 8 = 2, and 0 over 16 rows gives 7.5 and so 8. NaN counts as 0, and no rows give row
    // 0.
    const struct {
        float point;
        int rows;
        int row;
    } cases[] = {
        {1.0f, 9, 0},  {-1.0f, 9, 8}, {0.0f, 9, 4}, {0.5f, 9, 2}, {-0.5f, 9, 6},
        {0.0f, 16, 8}, {0.0f, 1, 0},  {1.0f, 0, 0}, {NAN, 9, 4},
    };
    for (const auto& c : cases) {
        VisualiserFrame frame;
        frame.scopeLow[5] = c.point;
        // scopeHigh starts at point 64, so the same row has to come out of both parts of the
        // storage.
        frame.scopeHigh[5] = c.point; // point 69
        EXPECT_EQ(frame.scopeRow(5, c.rows), c.row) << c.point << " rows " << c.rows;
        EXPECT_EQ(frame.scopeRow(69, c.rows), c.row) << c.point << " rows " << c.rows;
    }
    // Out of range reads as 0, the middle row.
    EXPECT_EQ(VisualiserFrame{}.scopeRow(76, 9), 4);
}

TEST(VisualiserFrame, SilenceAndEquality)
{
    VisualiserFrame frame;
    EXPECT_TRUE(frame.isSilent());
    frame.scopeLow[10] = 0.7f;
    frame.framesWritten = 99;
    EXPECT_TRUE(frame.isSilent()) << "the scope does not count";
    VisualiserFrame other = frame;
    EXPECT_EQ(other, frame);
    // A peak alone, however low, keeps the frame from being silent: it is still falling and has to
    // be drawn.
    other.peakStorage[18] = 0.01f;
    EXPECT_FALSE(other.isSilent());
    EXPECT_NE(other, frame);
    other = frame;
    // Two frames that look alike still differ when their counts do.
    other.framesWritten = 100;
    EXPECT_NE(other, frame);
}

// Cross-check against numpy's FFT.

namespace {

// Band powers per file from numpy, with the same window, scaling and layout written out anew.
constexpr const char* numpyScript = R"(
import sys
try:
    import numpy as np
except ImportError:
    sys.exit(3)
n = np.arange(1024)
w = 0.5 * (1 - np.cos(2 * np.pi * n / 1024))
bw = 48000 / 1024
edges = 40 * 400 ** (np.arange(20) / 19)
for path in sys.argv[1:]:
    x = np.fromfile(path, dtype='<f4').astype(np.float64)
    p = np.abs(2 * np.fft.rfft(x * w)[:512]) ** 2
    p[0] = 0
    for i in range(19):
        lo, hi = edges[i], edges[i + 1]
        f, l = int(np.ceil(lo / bw)), int(np.ceil(hi / bw)) - 1
        if l < f:
            c = np.sqrt(lo * hi) / bw
            idx = min(max(int(c), 1), 510)
            fr = min(max(c - idx, 0.0), 1.0)
            b = (1 - fr) * p[idx] + fr * p[idx + 1]
        else:
            b = p[f:min(l, 511) + 1].sum()
        print(repr(float(b)))
)";

// Gives 19 powers per file, in the order of the files, or nothing when no interpreter delivers
// them. The script prints one number a line, in a form that reads back as the same double.
std::optional<std::vector<double>> numpyBandPowers(const std::vector<std::string>& files)
{
    // After -c and the script, the remaining arguments reach it as sys.argv[1:].
    QStringList args{"-c", numpyScript};
    for (const auto& f : files)
        args << QString::fromStdString(f);
    // The distribution's interpreter carries numpy even when another python3 comes first on PATH.
    for (const char* program : {"python3", "/usr/bin/python3"}) {
        // Made anew for each interpreter; its destructor kills a process that is still running
        // after the time limit.
        QProcess process;
        process.start(program, args);
        if (!process.waitForStarted(5000) || !process.waitForFinished(60000))
            continue;
        // The script exits with 3 when numpy cannot be imported, which leads to the next
        // interpreter. After a crash the exit code means nothing, so the status is checked first.
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            continue;
        std::vector<double> out;
        for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
            // The last newline leaves an empty piece behind it, which is not a number.
            if (line.trimmed().isEmpty())
                continue;
            const auto value = core::Numbers::parseDouble(line.trimmed().toStdString());
            if (!value)
                return std::nullopt;
            out.push_back(*value);
        }
        return out;
    }
    return std::nullopt;
}

// Tones off the bin centres at many levels, over a little noise: every bar holds power.
std::vector<float> mixture(std::uint32_t seed)
{
    // The same seed gives the same block each time, since it sets both the noise and the phase of
    // the tones.
    std::vector<float> out(1024);
    std::uint32_t s = seed;
    auto next = [&s] {
        s = s * 1664525u + 1013904223u;
        // The top 24 bits divided by 2^24 give a value from 0 up to but not including 1; the
        // caller stretches it to -1 ... 1 before scaling it to 0.02.
        return static_cast<double>(s >> 8) / 16777216.0;
    };
    // Frequency in Hz and amplitude.
    const double tones[][2] = {{45, 0.3},    {63, 0.05},   {90, 0.2},    {220, 0.1},   {440, 0.25},
                               {1000, 0.02}, {2500, 0.08}, {5100, 0.01}, {9000, 0.03}, {13000, 0.005}};
    for (std::size_t n = 0; n < out.size(); ++n) {
        double v = 0.02 * (2.0 * next() - 1.0);
        for (const auto& t : tones)
            v += t[1] * std::sin(2.0 * std::numbers::pi * t[0] * static_cast<double>(n) / 48000.0 + seed);
        out[n] = static_cast<float>(v);
    }
    return out;
}

} // namespace

TEST(VisualiserAnalyser, BandPowersMatchNumpy)
{
    testsupport::TempDir dir;
    // The sine on bin 37.5 lies between bars 11 and 12, whose bins meet at 37 and 38, so a bin
    // counted in the wrong bar would show.
    std::vector<std::vector<float>> blocks{mixture(1), mixture(7), binSine(22, 1024, 0.3f), binSine(37.5, 1024, 0.01f)};
    std::vector<std::string> files;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        const auto path = (dir / ("block" + std::to_string(b) + ".f32")).string();
        // The stream is closed at the end of each pass, so the files are complete before the
        // script reads them.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(blocks[b].data()),
                  static_cast<std::streamsize>(blocks[b].size() * sizeof(float)));
        files.push_back(path);
    }
    const auto powers = numpyBandPowers(files);
    // A machine without numpy skips the comparison instead of failing it.
    if (!powers)
        GTEST_SKIP() << "python3 with numpy is not available";
    ASSERT_EQ(powers->size(), blocks.size() * VisualiserFrame::barCount);

    // A wide scale keeps every level inside 0...1, so levels map back to decibels one to one.
    VisualiserAnalyser::Settings wide;
    wide.floorDB = -200.0f;
    wide.ceilingDB = 100.0f;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        // New analysers for each block: bars left over from the block before would hide lower
        // levels while they fall.
        VisualiserAnalyser exact(nullptr, wide);
        VisualiserAnalyser standard;
        const VisualiserFrame frame = exact.analyse(blocks[b], second);
        const VisualiserFrame shown = standard.analyse(blocks[b], second);
        for (int i = 0; i < VisualiserFrame::barCount; ++i) {
            SCOPED_TRACE("block " + std::to_string(b) + " bar " + std::to_string(i));
            const double power = (*powers)[b * VisualiserFrame::barCount + static_cast<std::size_t>(i)];
            // Zero power has no logarithm, so it takes the floor of the wide scale.
            const double db = power > 0 ? 10.0 * std::log10(power / 393216.0) : -200.0;
            if (db > -150.0) { // below that both sides measure rounding noise
                EXPECT_NEAR(frame.bar(i) * 300.0 - 200.0, db, 0.01);
            }
            // The default scale cuts off what lies outside -60 to -6 dB, so the expected level is
            // limited in the same way.
            EXPECT_NEAR(shown.bar(i), std::clamp((db + 60.0) / 54.0, 0.0, 1.0), 1e-4);
        }
    }
}

// A tick that finds the ring where the last one read it has the same block: it transforms
// nothing and gives what a transform of that block would.
TEST(VisualiserAnalyser, ATickWithNoNewAudioReusesTheLastTransform)
{
    RingDriver ring;
    ring.write(mixture(3));
    ring.write(mixture(5));
    VisualiserAnalyser analyser(&ring.bridge);
    VisualiserAnalyser reference; // sample-fed: transforms every block it is given
    std::vector<float> block(1024);
    std::uint64_t now = second;
    std::uint64_t expectedTransforms = 0;
    // `lag`: how far behind the newest frame the block is expected to end; none for silence.
    const auto tick = [&](bool transformed, std::optional<int> lag, const std::string& what) {
        SCOPED_TRACE(what);
        now += second / 32; // four ticks stay inside the 150 ms stall limit
        // The analyser and the reference get the same time, so their bars and peaks fall by the
        // same step and can be compared exactly.
        const VisualiserFrame frame = analyser.analyse(now);
        expectedTransforms += transformed ? 1 : 0;
        EXPECT_EQ(analyser.transforms(), expectedTransforms);
        // The latency is 0 here, so the expected block is the newest one. A tick expected to read
        // silence gives no lag, and the copy is not tried at all.
        if (!lag || !ring.bridge.copyNewest(block, *lag))
            std::fill(block.begin(), block.end(), 0.0f);
        const VisualiserFrame expected = reference.analyse(block, now);
        EXPECT_EQ(frame.bars(), expected.bars());
        EXPECT_EQ(frame.peaks(), expected.peaks());
        EXPECT_EQ(frame.scope(), expected.scope());
        // The frames are not compared whole because the counts differ: the reference counts the
        // samples it was fed, the analyser reports the ring.
        EXPECT_EQ(frame.framesWritten, ring.written());
    };

    tick(true, 0, "the first block");
    tick(false, 0, "nothing new: bars and peaks still fall by the time passed");
    ring.write(mixture(9));
    tick(true, 0, "new audio");
    tick(false, 0, "nothing new again");

    // Settings apply from the next tick even when its block is the one already transformed.
    VisualiserAnalyser::Settings loud;
    // A lower floor raises the levels, so the bars must be worked out again from the transform
    // that was kept.
    loud.floorDB = -90.0f;
    analyser.setSettings(loud);
    reference.setSettings(loud);
    tick(false, 0, "new settings over the same block");

    // Stalled: one transform of silence, then none until the ring moves.
    now += 150'000'000;
    // Silence is a new block after the audio and costs one transform; the ticks that follow reuse
    // it.
    tick(true, std::nullopt, "stalled: silence");
    tick(false, std::nullopt, "still stalled");
    ring.write(mixture(11));
    tick(true, 0, "moving again");

    // A copy that fails reads as silence and is tried again on the next tick.
    ring.write(mixture(13));
    ring.tearCopies();
    // The failed tick transforms silence. The next one finds the same count and must still copy
    // again, which is why it is expected to transform once more.
    tick(true, std::nullopt, "torn copy");
    ring.mendCopies();
    tick(true, 0, "the same count, read whole this time");
    tick(false, 0, "and then kept");
}

// The output takes whole requests, so the ring advances in steps: between them the block read
// moves on with the time since the ring last moved, from the latency down to the newest frames.
TEST(VisualiserAnalyser, BetweenRingStepsTheBlockMovesOnWithTheTime)
{
    // The frames name their own ring positions, so the scope gives away where the block ended.
    RingDriver ring;
    // Each frame holds its own position over 65536, exact and inside the scope's -1...1.
    const auto writePositions = [&ring](std::uint64_t count) {
        std::vector<float> frames(count);
        for (std::uint64_t i = 0; i < count; ++i)
            frames[i] = static_cast<float>(ring.written() + i) / 65536.0f;
        ring.write(frames);
    };
    writePositions(20000);
    ring.setLatencyFrames(4800); // 100 ms
    VisualiserAnalyser analyser(&ring.bridge);
    const std::uint64_t t0 = 3 * second;
    const std::uint64_t ms = 1'000'000;
    // The scope's last point is the block's frame 1010.
    const auto blockEnd = [](const VisualiserFrame& frame) {
        // Frame 1010 of a block lies 14 before its end: a block ending at 15200 starts at 14176,
        // shows position 15186 at point 75, and 15186 + 14 is 15200 again.
        return static_cast<std::int64_t>(frame.scope(75) * 65536.0f) + (1024 - 1010);
    };
    // Time eats up the latency at 48 frames a millisecond: after 20 ms 960 of the 4800 are gone
    // and the block ends 3840 behind. From 100 ms on it stays at the newest frame, and the same
    // block needs no further transform. The last case stays just short of the 150 ms stall.
    const struct {
        std::uint64_t at; // ms after the ring was first seen at 20,000 frames
        std::int64_t end; // the frame after the block's last
        bool transformed;
    } cases[] = {
        {0, 20000 - 4800, true}, {20, 20000 - 3840, true}, {50, 20000 - 2400, true},
        {100, 20000, true},      {120, 20000, false},      {149, 20000, false},
    };
    std::uint64_t transforms = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.at) + " ms");
        const VisualiserFrame frame = analyser.analyse(t0 + c.at * ms);
        transforms += c.transformed ? 1 : 0;
        EXPECT_EQ(blockEnd(frame), c.end);
        EXPECT_EQ(analyser.transforms(), transforms);
    }
    // The next step starts again from the latency: never behind where the last block ended.
    writePositions(4800);
    const VisualiserFrame frame = analyser.analyse(t0 + 149 * ms + 1);
    // 24800 less the full latency is 20000, just where the last block ended, so the display
    // neither jumps back nor skips.
    EXPECT_EQ(blockEnd(frame), 24800 - 4800);
    EXPECT_EQ(frame.framesWritten, 24800u);
}

TEST(VisualiserAnalyser, FedSamplesAreTransformedEveryTime)
{
    VisualiserAnalyser analyser;
    const std::vector<float> block = mixture(2);
    for (std::uint64_t k = 1; k <= 3; ++k) {
        // The same samples are fed three times, yet each call transforms: a fed block is not
        // compared with the one before.
        analyser.analyse(block, k * eighth);
        EXPECT_EQ(analyser.transforms(), k);
    }
    VisualiserAnalyser sourceless;
    sourceless.analyse(second);
    sourceless.analyse(second + eighth);
    EXPECT_EQ(sourceless.transforms(), 1u) << "without a source the block is always silence";
}
