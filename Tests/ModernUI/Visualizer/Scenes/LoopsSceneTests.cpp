// The loops scene: its seeded start, how the scope is read, the lag search, the gains, the soft
// limit, silence and the trail generations.
#include "ModernUI/Visualizer/Scenes/LoopsScene.hpp"

#include "ModernUI/Visualizer/SceneRandom.hpp"
#include "ModernUI/Visualizer/SceneRenderer.hpp"
#include "Support/Scenes/SceneHarness.hpp"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

using namespace modernui;
namespace SH = testsupport::SceneHarness;

namespace {

// As long as the shortest gap between two trail generations, which the trail test crosses in two
// shorter ticks.
constexpr double loopsTick = 1.0 / 30;

// A sine with its period counted in samples. It starts at phase 0 on each call, so equal arguments
// give equal inputs, and a longer scope begins with the same samples as a shorter one.
VisualizerInput loopsSound(double period, float amplitude = 0.5f, std::size_t length = 76)
{
    VisualizerInput input = VisualizerInput::silence();
    input.level = 0.5f;
    input.pulse = 0.3f;
    input.scope.resize(length);
    for (std::size_t i = 0; i < length; ++i)
        input.scope[i] =
            amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * static_cast<double>(i) / period));
    return input;
}

// Distance from the origin, which is the centre of the starting circle.
double loopsRadius(QPointF p)
{
    return std::hypot(p.x(), p.y());
}

} // namespace

TEST(LoopsScene, StartsAsTheSeededCircle)
{
    for (const std::uint64_t seed : {1u, 5u, 77u}) {
        // Replays the constructor's draws from an equal generator. The order spin, angle, verav,
        // tint is part of the contract: an extra or swapped draw would shift the values after it
        // and change the picture of every seed.
        SceneRandom random(seed);
        const double spin = random.unit() < 0.5 ? 1 : -1;
        const double angle = 2 * std::numbers::pi * random.unit();
        const double verav = 2 * std::numbers::pi * random.unit();
        // Four equal parts of the unit range give tints 0 to 3. The min keeps a draw that reached
        // 1 from giving 4.
        const int tint = std::min(static_cast<int>(std::floor(4 * random.unit())), 3);
        const LoopsScene scene(seed);
        const auto& s = scene.state();
        EXPECT_EQ(s.spin, spin);
        EXPECT_EQ(s.angle, angle);
        EXPECT_EQ(s.verav, verav);
        EXPECT_EQ(s.tint, tint);
        EXPECT_EQ(s.trailCount, 0);
        EXPECT_EQ(scene.glow(), 1.0);
        // 120 steps need 121 points: the last one falls on the first again and closes the circle.
        ASSERT_EQ(s.trace.size(), 121u);
        for (int k = 0; k < 121; ++k) {
            const double theta = 2 * std::numbers::pi * k / 120 + angle;
            EXPECT_NEAR(s.trace[static_cast<std::size_t>(k)].x(), 0.27 * std::cos(theta), 1e-12);
            EXPECT_NEAR(s.trace[static_cast<std::size_t>(k)].y(), 0.27 * std::sin(theta), 1e-12);
        }
    }
}

TEST(LoopsScene, ShortScopesArePaddedAndLongOnesCut)
{
    VisualizerInput full = loopsSound(9);
    // Clearing samples 20 to 75 builds by hand what a scope of 20 samples must become after
    // padding.
    for (std::size_t i = 20; i < 76; ++i)
        full.scope[i] = 0;
    const VisualizerInput shortScope = loopsSound(9, 0.5f, 20);
    VisualizerInput longScope = loopsSound(9, 0.5f, 120);
    const VisualizerInput cut = loopsSound(9);

    LoopsScene a(1);
    LoopsScene b(1);
    a.update(full, loopsTick);
    b.update(shortScope, loopsTick);
    // The raw samples are compared first, so a failure tells whether the reading of the scope or
    // the later tracing differs.
    EXPECT_EQ(a.state().raw, b.state().raw);
    EXPECT_EQ(a.state().trace, b.state().trace);

    LoopsScene c(1);
    LoopsScene d(1);
    c.update(cut, loopsTick);
    d.update(longScope, loopsTick);
    EXPECT_EQ(c.state().raw, d.state().raw);
    EXPECT_EQ(c.state().trace, d.state().trace);

    // Out-of-range and non-finite samples: clamped, and counted as 0.
    VisualizerInput wild = loopsSound(9);
    // 7 lies far outside the range of -1 to 1, and a single NaN would spread through any sum over
    // the scope to the whole trace. Finite points show that neither got through.
    wild.scope[3] = 7;
    wild.scope[4] = std::numeric_limits<float>::quiet_NaN();
    LoopsScene e(1);
    e.update(wild, loopsTick);
    for (const QPointF& p : e.state().trace)
        EXPECT_TRUE(std::isfinite(p.x()) && std::isfinite(p.y()));
}

TEST(LoopsScene, LagSearch)
{
    // The first lag whose autocorrelation is not positive; none up to 19 gives 20.
    struct Case {
        std::vector<float> pattern; // repeated over the scope
        double delay;
    };
    // The search begins at lag 2. The pattern 1, -1 is already negative at lag 1, yet the answer
    // is 3, as lag 2 matches the pattern with itself. The pattern 1, 1, -1, -1 is opposite to
    // itself at lag 2 and stops there.
    for (const Case& c : {Case{{1, -1}, 3}, Case{{1, 1, -1, -1}, 2}}) {
        SCOPED_TRACE(c.delay);
        VisualizerInput input = loopsSound(9);
        for (std::size_t i = 0; i < 76; ++i)
            input.scope[i] = 0.5f * c.pattern[i % c.pattern.size()];
        LoopsScene scene(1);
        scene.update(input, loopsTick);
        EXPECT_EQ(scene.state().delay, c.delay);
    }
    LoopsScene slow(1);
    // With a period of 400 samples, the 76 in the scope hold less than a fifth of a cycle, so the
    // correlation stays positive up to lag 19 and the fallback applies.
    slow.update(loopsSound(400), loopsTick);
    EXPECT_EQ(slow.state().delay, 20);
    // The drift enters as an angle; zero and a quarter turn either way cover its middle and its
    // extremes.
    for (const double verav : {0.0, std::numbers::pi / 2, -std::numbers::pi / 2})
        for (const double delay : {2.0, 12.0, 20.0}) {
            const double lag = LoopsScene::embeddingLag(delay, verav);
            EXPECT_GE(lag, 2);
            EXPECT_LE(lag, 24);
        }
    // 20 x 1.22 would be 24.4, which is held to 24. At the other end the smallest delay may not
    // drift below 2, while 12 x 1.22 = 14.64 passes unchanged.
    EXPECT_EQ(LoopsScene::embeddingLag(20, std::numbers::pi / 2), 24);
    EXPECT_EQ(LoopsScene::embeddingLag(2, -std::numbers::pi / 2), 2);
    EXPECT_DOUBLE_EQ(LoopsScene::embeddingLag(12, std::numbers::pi / 2), 12 * 1.22);
}

TEST(LoopsScene, SilenceFreezesLagDriftAndGains)
{
    // Builds a new scene and plays it the same 60 steps. Seed and sound are fixed, so each call
    // ends in the same state, and each kind of silence starts from an equal scene.
    const auto played = [] {
        auto scene = std::make_unique<LoopsScene>(3);
        for (int i = 0; i < 60; ++i)
            scene->update(loopsSound(16), loopsTick);
        return scene;
    };
    // The state is copied because the scene belongs to a temporary pointer and is gone at the end
    // of this statement; a reference to it would dangle.
    const LoopsScene::State sounding = played()->state();
    EXPECT_LT(sounding.quiet, 0.01);

    VisualizerInput flat = loopsSound(16);
    flat.scope.assign(76, 0.3f); // loud but no waveform: rms 0
    VisualizerInput faint = loopsSound(16);
    // Here the waveform is intact, but a level of 0.019 still counts as silence.
    faint.level = 0.019f;
    for (const VisualizerInput& silent : {VisualizerInput::silence(), flat, faint}) {
        const auto scene = played();
        LoopsScene& quiet = *scene;
        for (int i = 0; i < 60; ++i)
            quiet.update(silent, loopsTick);
        const auto& s = quiet.state();
        // Exact equality after 60 silent steps: these values are frozen, not slowly fading, so the
        // figure can resume from them when sound returns.
        EXPECT_EQ(s.delay, sounding.delay);
        EXPECT_EQ(s.verav, sounding.verav);
        EXPECT_EQ(s.gainU, sounding.gainU);
        EXPECT_EQ(s.gainV, sounding.gainV);
        EXPECT_GT(s.quiet, 0.999);
        // The figure may still turn while it quietens, so the angle is compared over one further
        // step instead of with the sounding state.
        const double angle = s.angle;
        quiet.update(silent, loopsTick);
        EXPECT_NEAR(quiet.state().angle, angle, 1e-9);
        // The figure has melted into the 0.27 circle.
        for (const QPointF& p : quiet.state().trace)
            EXPECT_NEAR(loopsRadius(p), 0.27, 1e-3);
    }

    // From the start, silence never turns the figure at all.
    LoopsScene still(3);
    const double start = still.state().angle;
    for (const auto& input : SH::inputs(SH::Script::silence))
        still.update(input, SH::tick);
    EXPECT_EQ(still.state().angle, start);
}

TEST(LoopsScene, LoudInputStaysInsideTheSoftLimit)
{
    LoopsScene scene(2);
    VisualizerInput square = loopsSound(20, 1);
    // A full-scale square wave has the highest rms that samples within -1 to 1 can reach, which
    // makes it the hardest case for the gains and the limit.
    for (float& v : square.scope)
        v = v >= 0 ? 1.0f : -1.0f;
    for (int i = 0; i < 40; ++i) {
        scene.update(square, loopsTick);
        // Checked from the first update on, while the gain is still too high for this input, so
        // the soft limit alone has to hold the points in.
        for (const QPointF& p : scene.state().trace)
            ASSERT_LE(loopsRadius(p), 1.05);
        // Down from 2 toward about 0.42 within a few frames.
        if (i == 5) {
            EXPECT_LT(scene.state().gainU, 0.6);
        }
    }
    // The difference axis's target never exceeds 0.45 / (0.33 x the sum's rms).
    const auto& s = scene.state();
    // Works out the rms of the sum axis again over the 121 points of the trace. An rms of 1 would
    // allow the other axis a gain of about 1.36.
    double sumU = 0;
    for (const double u : s.us)
        sumU += u * u;
    EXPECT_LE(s.gainV, 0.45 / (0.33 * std::sqrt(sumU / 121)) + 1e-6);
}

TEST(LoopsScene, TrailGenerationsFollowTheCalm)
{
    LoopsScene scene(4);
    const auto inputs = SH::inputs(SH::Script::breakdownDrop);
    int most = 0;
    for (const auto& input : inputs) {
        // Count and head are copied as numbers before the update, as the state is then read again
        // after it has changed.
        const int before = scene.state().trailCount;
        const int head = scene.state().trailHead;
        scene.update(input, SH::tick);
        const auto& s = scene.state();
        // The count is set at each capture (every other tick here).
        if (s.trailHead != head) {
            // Without calm the limit is 3.5 rounded up to 4; with full calm it is 7, the size of
            // the ring.
            EXPECT_LE(s.trailCount, static_cast<int>(std::round(3.5 + 3.5 * s.calm)));
        }
        EXPECT_LE(s.trailCount, 7);
        // The count may fall by more than one when the calm ends, but it grows by one generation
        // at a time, and the head moves on by one slot, from 6 back to 0.
        EXPECT_LE(s.trailCount, before + 1);
        EXPECT_TRUE(s.trailHead == head || s.trailHead == (head + 1) % 7);
        most = std::max(most, s.trailCount);
    }
    // Five generations need 3.5 + 3.5 x calm to be at least 4.5, so the calm must have reached
    // about 0.29.
    EXPECT_GE(most, 5); // the breakdown lets more generations show
    // A generation every 1/30 s at most: two ticks of 1/60 s take one.
    LoopsScene fresh(4);
    fresh.update(loopsSound(16), SH::tick);
    EXPECT_EQ(fresh.state().trailCount, 0);
    // The extra 1e-9 keeps the sum of two ticks from falling just short of 1/30 through rounding.
    // It is not carried over: the time since the last generation goes back to exactly 0.
    fresh.update(loopsSound(16), SH::tick + 1e-9);
    EXPECT_EQ(fresh.state().trailCount, 1);
    EXPECT_EQ(fresh.state().sinceTrail, 0);
}

TEST(LoopsScene, BadTimeStepsMoveNothing)
{
    LoopsScene scene(6);
    for (int i = 0; i < 10; ++i)
        scene.update(loopsSound(16), loopsTick);
    const LoopsScene::State before = scene.state();
    for (const double dt : {std::numeric_limits<double>::quiet_NaN(), -1.0}) {
        // The input differs from the earlier one in period, loudness and breakdown, so a bad step
        // that was let through would show in the smoothed values.
        VisualizerInput input = loopsSound(30, 0.9f);
        input.level = 0.9f;
        input.breakdown = 1;
        scene.update(input, dt);
        const auto& s = scene.state();
        EXPECT_EQ(s.level, before.level) << dt;
        EXPECT_EQ(s.calm, before.calm) << dt;
        EXPECT_EQ(s.quiet, before.quiet) << dt;
        EXPECT_EQ(s.bloom, before.bloom) << dt;
        EXPECT_EQ(s.angle, before.angle) << dt;
        EXPECT_EQ(s.verav, before.verav) << dt;
        EXPECT_EQ(s.gainU, before.gainU) << dt;
        EXPECT_EQ(s.gainV, before.gainV) << dt;
        EXPECT_EQ(s.sinceTrail, before.sinceTrail) << dt;
        EXPECT_EQ(s.trailCount, before.trailCount) << dt;
        EXPECT_EQ(s.trailHead, before.trailHead) << dt;
    }
}

TEST(LoopsScene, FramesFollowTheSeed)
{
    const auto a = SH::run(SH::Visualizer::loops, 7, SH::Script::breakdownDrop, SH::Look::dark);
    const auto b = SH::run(SH::Visualizer::loops, 7, SH::Script::breakdownDrop, SH::Look::dark);
    const auto c = SH::run(SH::Visualizer::loops, 8, SH::Script::breakdownDrop, SH::Look::dark);
    ASSERT_EQ(a.shots.size(), 4u);
    for (std::size_t i = 0; i < a.shots.size(); ++i) {
        EXPECT_GT(SH::coverage(a.shots[i].image), 0.01);
        EXPECT_EQ(SH::difference(a.shots[i].image, b.shots[i].image), 0);
    }
    EXPECT_GT(SH::difference(a.shots[0].image, c.shots[0].image), 32);
    // Light styles draw no halo: a silent frame is only the circle and its dot.
    LoopsScene scene(1);
    // The scene has had no update, so this is its seeded circle without any trail.
    const auto light = SceneRenderer::renderScene(scene, SH::style(SH::Look::light), QSizeF(92, 92), 2);
    ASSERT_TRUE(light);
    // Pixel 92, 92 is the centre of the 184 pixel image. The circle passes well away from it, so
    // any colour there would come from a halo.
    EXPECT_EQ(light->pixelColor(92, 92).alpha(), 0);
}

TEST(LoopsScene, Sheets)
{
    EXPECT_EQ(SH::writeSheets(SH::Visualizer::loops).size(), 2u);
}

TEST(LoopsScene, TwoTonesTraceLoops)
{
    LoopsScene scene(1);
    VisualizerInput input = loopsSound(19);
    input.level = 0.6f;
    for (int frame = 0; frame < 45; ++frame) {
        for (std::size_t i = 0; i < 76; ++i) {
            // Each frame moves the window on by 3 samples, so the waves travel as in a playing
            // sound.
            const double t = static_cast<double>(i) + 3.0 * frame;
            // The periods 19 and 6.5 are not in a whole ratio, and the peaks add up to at most
            // 0.7, so no sample is clamped.
            input.scope[i] = static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * t / 19)
                                                + 0.3 * std::sin(2 * std::numbers::pi * t / 6.5));
        }
        scene.update(input, loopsTick);
    }
    // Not a circle: the radius swings widely round the figure.
    double low = 10;
    double high = 0;
    for (const QPointF& p : scene.state().trace) {
        low = std::min(low, loopsRadius(p));
        high = std::max(high, loopsRadius(p));
    }
    EXPECT_GT(high - low, 0.3);
}
