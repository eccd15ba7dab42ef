// The nuclide scene: its opening picture and its own generator, drops and kicks, the particle
// list and silence.
#include "ModernUI/Visualizer/Scenes/NuclideScene.hpp"

#include "ModernUI/Visualizer/SceneRenderer.hpp"
#include "Support/Scenes/SceneHarness.hpp"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>
#include <vector>

using namespace modernui;
namespace SH = testsupport::SceneHarness;

namespace {

constexpr double nuclideTick = 1.0 / 30; // one step a tick

// Builds on silence, so fields not set here, treble among them, keep their silent value. The drop
// test depends on that, because treble would add sparks and their draws. The pulse is 1 on a beat
// and 0.2 between beats, and the scope is a sine of height 0.4, so the scene has a real waveform
// to work with.
VisualizerInput nuclideSound(bool beat = false, bool drop = false, int beats = 1, float breakdown = 0)
{
    VisualizerInput input = VisualizerInput::silence();
    input.level = 0.5f;
    input.bass = 0.5f;
    input.pulse = beat ? 1.0f : 0.2f;
    input.beat = beat;
    input.beats = beats;
    input.drop = drop;
    input.breakdown = breakdown;
    for (std::size_t i = 0; i < input.scope.size(); ++i)
        input.scope[i] = 0.4f * std::sin(static_cast<float>(i) * 0.5f);
    return input;
}

// Returns a copy, so a snapshot taken here stays as it was while later updates go on changing the
// live canvas.
std::vector<float> nuclidePixels(const NuclideScene& scene)
{
    return {scene.state().canvas.pixels().begin(), scene.state().canvas.pixels().end()};
}

// The draws split(count, ...) makes.
void nuclideSkipSplit(SceneRandom& random, int count)
{
    // Advances a generator as a split does without making particles. A test can then compare
    // generator states and so prove which code ran and how much it drew.
    random.next(); // base angle
    for (int c = 0; c < count; ++c) {
        for (int i = 0; i < 4; ++i)
            random.next(); // angle, distance, sense, heading
        const double k = random.unit();
        // The number of further draws depends on the value of k, so it has to be read and not just
        // skipped. A k of 0.7 means 6 more draws, 11 for that particle in all, while 0.2 or 0.5
        // means 3 more and 8 in all.
        const int draws = k < 0.3 ? 3 : k > 0.65 ? 6 : 3;
        for (int i = 0; i < draws; ++i)
            random.next();
    }
}

// The draws crystals() makes.
void nuclideSkipCrystals(SceneRandom& random)
{
    random.next(); // spokes
    random.next(); // their offset
    // This draw also decides how many follow, at five a star: if integer(4) gives 2, there are 8
    // stars and 40 more draws.
    const int stars = 6 + random.integer(4);
    random.next(); // their start
    for (int i = 0; i < stars * 5; ++i)
        random.next();
}

} // namespace

TEST(NuclideScene, SetUpFromTheSeedInDrawOrder)
{
    for (const std::uint64_t seed : {0ull, 1ull, 42ull}) {
        const NuclideScene scene(seed);
        const NuclideScene::State& s = scene.state();
        // A second generator with the same seed replays the constructor. The expectations below
        // draw from it as they go, so their order is part of the test, and swapping two of them
        // would shift the values that follow.
        SceneRandom random(seed);
        EXPECT_EQ(s.direction, random.unit() < 0.5 ? 1.0f : -1.0f);
        EXPECT_EQ(s.hues.index, random.integer(8));
        EXPECT_EQ(s.spin, 2 * std::numbers::pi_v<float> * static_cast<float>(random.unit()));
        EXPECT_EQ(s.eye, 0.13f + 0.04f * static_cast<float>(random.unit()));
        EXPECT_EQ(s.twist, 0.8f + 0.45f * static_cast<float>(random.unit()));
        // Equal generators mean the constructor drew nothing beyond the five calls replayed above.
        EXPECT_EQ(s.random, random);
        EXPECT_EQ(s.seed, seed);
        // Room for 90 particles is reserved up front, the same limit
        // ParticlesStayFewInsideAndOldestFirst holds the list to.
        EXPECT_GE(s.particles.capacity(), 90u);
        EXPECT_TRUE(s.field);
    }
    // Inward inside the eye, outward beyond it.
    const FlowField field = NuclideScene::field(1, 0.15f, 1);
    // With the eye at 0.15, a point at 0.1 lies inside it and one at 0.5 outside. On the positive
    // x axis dx is the radial part and dy the swirl.
    const FlowVector inside = field(0.1f, 0);
    const FlowVector outside = field(0.5f, 0);
    EXPECT_LT(inside.dx, 0);
    EXPECT_GT(outside.dx, 0);
    EXPECT_GT(outside.dy, 0) << "swirl of sense +1";
    // The centre has no outward direction. The result has to be exactly 0, and a NaN would fail
    // this comparison too.
    EXPECT_EQ(field(0, 0).dx, 0);
}

TEST(NuclideScene, OpeningPictureIsTheSeedsAndLeavesTheDrawsAlone)
{
    const SceneStyle style = SH::style(SH::Look::dark);
    NuclideScene a(5);
    NuclideScene b(5);
    const auto fa = SceneRenderer::renderScene(a, style, QSizeF(46, 46), 2);
    const auto fb = SceneRenderer::renderScene(b, style, QSizeF(46, 46), 2);
    ASSERT_TRUE(fa && fb);
    EXPECT_EQ(SH::difference(*fa, *fb), 0);
    EXPECT_GT(SH::coverage(*fa, 240), 0.01) << "something lit over the ground";
    ASSERT_TRUE(a.state().developed);
    // 46 points at scale 2 make 92 pixels, so the developed picture is kept in pixels and not in
    // points.
    EXPECT_EQ(a.state().developed->width, 92);
    EXPECT_TRUE(a.state().particles.empty());

    // The scene's own draws are where a scene that never developed has them.
    NuclideScene fresh(5);
    // This scene was never rendered, so equal generators show that developing the opening picture
    // takes nothing from the scene's own sequence.
    EXPECT_EQ(a.state().random, fresh.state().random);
    // Twenty ticks with a beat on every fifth let kicks draw as well. A hidden difference left by
    // the render would spread into the generator or the particle count by the end.
    for (int i = 0; i < 20; ++i) {
        a.update(nuclideSound(i % 5 == 0, false, i), nuclideTick);
        fresh.update(nuclideSound(i % 5 == 0, false, i), nuclideTick);
    }
    EXPECT_EQ(a.state().random, fresh.state().random);
    EXPECT_EQ(a.state().particles.size(), fresh.state().particles.size());

    // Another size develops again until the music plays; then a resize only resamples.
    NuclideScene c(5);
    ASSERT_TRUE(SceneRenderer::renderScene(c, style, QSizeF(46, 46), 2));
    ASSERT_TRUE(SceneRenderer::renderScene(c, style, QSizeF(40, 40), 1));
    EXPECT_EQ(c.state().developed->width, 40);
    // One tick with sound ends the opening phase. The next render needs 92 pixels again, yet the
    // developed width stays at 40.
    c.update(nuclideSound(), nuclideTick);
    ASSERT_TRUE(SceneRenderer::renderScene(c, style, QSizeF(46, 46), 2));
    EXPECT_EQ(c.state().developed->width, 40);
}

TEST(NuclideScene, DropWithAKickTakesOnlyTheDropPath)
{
    NuclideScene scene(6);
    for (int i = 0; i < 10; ++i)
        scene.update(nuclideSound(), nuclideTick);
    // A copy is needed here, because state() returns a reference that the next update changes.
    const NuclideScene::State before = scene.state();
    // Beat and drop arrive together, and 8 is a beat count that would favour a large kick. If the
    // kick path ran as well, its chance draw would upset the generator comparison below.
    scene.update(nuclideSound(true, true, 8), nuclideTick);
    const NuclideScene::State& after = scene.state();
    EXPECT_EQ(after.direction, -before.direction);
    EXPECT_EQ(after.canvas.morphSteps(), 20);
    // Either state counts as a morph under way, so the test does not depend on which of the two
    // the canvas is in.
    EXPECT_TRUE(after.canvas.pending() || after.canvas.next());
    EXPECT_EQ(after.hues.index, before.hues.index + 1);
    EXPECT_EQ(after.hues.beats, 0);
    // Fields are callables and are compared by sampling. The expected one is rebuilt from the
    // direction, eye and twist found after the drop, so the stored field has to match the stored
    // numbers.
    const FlowVector expected = NuclideScene::field(after.direction, after.eye, after.twist)(0.5f, 0.2f);
    EXPECT_EQ(after.field(0.5f, 0.2f).dx, expected.dx);
    // Crystals, then a split of 7; no chance draw of a kick (no treble, so no sparks).
    SceneRandom random = before.random;
    nuclideSkipCrystals(random);
    nuclideSkipSplit(random, 7);
    EXPECT_EQ(after.random, random);
    EXPECT_GE(after.particles.size(), 7u);
}

TEST(NuclideScene, KickSplitsFollowCalmAndTheBeatCount)
{
    std::set<bool> seen;
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        NuclideScene scene(seed);
        // Ten seconds of full breakdown bring calm to exactly 1 as a float, which makes the kick's
        // chance 1 - 0.6 x 1 = 0.4.
        for (int i = 0; i < 300; ++i)
            scene.update(nuclideSound(false, false, 1, 1), nuclideTick);
        ASSERT_EQ(static_cast<float>(scene.state().calm), 1.0f);
        const NuclideScene::State before = scene.state();
        scene.update(nuclideSound(true, false, 3, 1), nuclideTick);
        SceneRandom random = before.random;
        // The chance is the first draw of the kick, so reading it from the copied generator
        // foretells which way the scene went.
        const bool splits = random.unit() < 0.4;
        seen.insert(splits);
        if (!splits) {
            EXPECT_EQ(scene.state().random, random) << "one draw, no split";
            EXPECT_EQ(scene.state().particles.size(), before.particles.size());
        } else {
            EXPECT_NE(scene.state().random, random);
        }
    }
    // Without this check the loop could pass with seeds that all fell on one side.
    EXPECT_EQ(seen.size(), 2u) << "both sides of 0.4 met";

    // The count: a beat count divisible by 4 adds 1.5 before rounding.
    for (const int beats : {4, 5, 8, 9}) {
        for (std::uint64_t seed = 1; seed <= 6; ++seed) {
            NuclideScene scene(seed);
            for (int i = 0; i < 15; ++i)
                scene.update(nuclideSound(), nuclideTick);
            const NuclideScene::State before = scene.state();
            scene.update(nuclideSound(true, false, beats), nuclideTick);
            // Calm and level are read after the update, since the kick works with the values
            // smoothed in the same tick, while the draws are replayed from the generator before
            // it.
            const NuclideScene::State& s = scene.state();
            SceneRandom random = before.random;
            const auto c = static_cast<float>(s.calm);
            // Makes sure the kick passes its chance draw for this seed. Otherwise no split would
            // happen and the count below would be compared with nothing.
            ASSERT_LT(static_cast<float>(random.unit()), 1 - 0.6f * c);
            const auto v = static_cast<float>(random.unit());
            const float raw =
                (1 - 0.6f * c) * ((beats % 4 == 0 ? 1.5f : 0) + 4 * static_cast<float>(s.level) + 3 + 1.6f * v - 0.8f);
            // With calm 0, level 0.5 and v 0.25, raw is 2 + 3 + 0.4 - 0.8 = 4.6 and gives 5
            // particles. On a beat count divisible by 4 it is 6.1 and gives 6. The clamp keeps the
            // result from 3 to 7.
            const int count = std::clamp(static_cast<int>(std::round(raw)), 3, 7);
            random.next(); // radius
            nuclideSkipSplit(random, count);
            EXPECT_EQ(s.random, random) << beats << " " << seed;
        }
    }
}

TEST(NuclideScene, ParticlesStayFewInsideAndOldestFirst)
{
    NuclideScene scene(7);
    std::size_t most = 0;
    for (int i = 0; i < 600; ++i) {
        // A beat on every third tick, a drop at ticks 50, 147 and so on, and full level and treble
        // push in particles faster than they leave.
        VisualizerInput input = nuclideSound(i % 3 == 0, i % 97 == 50, i);
        input.level = 1;
        input.treble = 1;
        scene.update(input, nuclideTick);
        const auto& particles = scene.state().particles;
        ASSERT_LE(particles.size(), 90u);
        most = std::max(most, particles.size());
        for (std::size_t k = 0; k < particles.size(); ++k) {
            const auto& p = particles[k];
            ASSERT_LT(std::abs(p.x), 1.2f);
            ASSERT_LT(std::abs(p.y), 1.2f);
            // A particle slower than this must already have left the list, as must one that has
            // come 1.2 from the centre on either axis.
            ASSERT_GT(std::hypot(p.vx, p.vy), 0.0015f);
            if (k > 0) {
                // New particles go to the end, so back() is the youngest.
                // FadingStepsFlyExtraPasses relies on this.
                ASSERT_GE(particles[k - 1].age, p.age) << "oldest first";
            }
        }
    }
    // Shows the limit was really reached, without which the bound checked in the loop would prove
    // little.
    EXPECT_EQ(most, 90u);
}

TEST(NuclideScene, FadingStepsFlyExtraPasses)
{
    NuclideScene scene(8);
    for (int i = 0; i < 40; ++i)
        scene.update(nuclideSound(i % 4 == 0, false, i), nuclideTick);
    ASSERT_FALSE(scene.state().particles.empty());
    const NuclideScene::Particle youngest = scene.state().particles.back();
    const std::size_t count = scene.state().particles.size();
    scene.update(VisualizerInput::silence(), nuclideTick);
    const NuclideScene::State& s = scene.state();
    // The scene has to be still fading, not yet at rest, for the extra passes to be counted.
    ASSERT_GT(s.activity, 0);
    const float amount = s.canvas.last().amount;
    ASSERT_GT(amount, 0.001f);
    // The fraction is cut off: an activity of 0.8 gives 2.4 and so 2 passes, and the number grows
    // as the scene fades.
    const auto passes = static_cast<int>((1 - s.activity) * 12);
    EXPECT_GE(passes, 1);
    // The youngest is still there (nothing new in silence) and has lived the step and the passes.
    ASSERT_FALSE(s.particles.empty());
    ASSERT_LE(s.particles.size(), count);
    // The unchanged life span tells that this is the same particle as before. With an amount of 1
    // and 2 passes, its age would then have grown by 3.
    ASSERT_EQ(s.particles.back().life, youngest.life);
    EXPECT_NEAR(s.particles.back().age, youngest.age + amount + static_cast<float>(passes), 1e-4);
}

TEST(NuclideScene, SilenceFliesOutRestsOnceAndFreezes)
{
    NuclideScene scene(9);
    for (int i = 0; i < 40; ++i)
        scene.update(nuclideSound(i % 4 == 0, false, i), nuclideTick);
    int silent = 0;
    // The limit of 100 ticks ends the loop if the scene never comes to rest, and the assertion
    // after it then fails.
    while (!scene.state().rested && silent < 100) {
        scene.update(VisualizerInput::silence(), nuclideTick);
        ++silent;
    }
    ASSERT_TRUE(scene.state().rested);
    EXPECT_TRUE(scene.state().particles.empty());
    // The resting ring: radius 0.1 without a scope.
    ASSERT_EQ(scene.state().points.size(), 76u);
    for (const FlowPoint p : scene.state().points)
        EXPECT_NEAR(std::hypot(p.x, p.y), 0.1, 1e-6);
    const SceneStyle style = SH::style(SH::Look::dark);
    const auto frozen = SceneRenderer::renderScene(scene, style, QSizeF(46, 46), 2);
    const std::vector<float> pixels = nuclidePixels(scene);
    for (int i = 0; i < 60; ++i)
        scene.update(VisualizerInput::silence(), nuclideTick);
    const auto later = SceneRenderer::renderScene(scene, style, QSizeF(46, 46), 2);
    ASSERT_TRUE(frozen && later);
    EXPECT_EQ(SH::difference(*frozen, *later), 0);
    // The raw floats are compared as well as the images, because a decay too small to show in a
    // picture could still be going on in the canvas.
    EXPECT_EQ(nuclidePixels(scene), pixels);
}
