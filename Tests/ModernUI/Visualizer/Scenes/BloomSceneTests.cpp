// The bloom scene: its draws, the petal count a drop picks, the colour's beat count, the gate of
// the canvas step, the opening flower and the resting ring.
#include "ModernUI/Visualizer/Scenes/BloomScene.hpp"

#include "ModernUI/Visualizer/SceneRenderer.hpp"
#include "Support/Scenes/SceneHarness.hpp"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <vector>

using namespace modernui;
namespace SH = testsupport::SceneHarness;

namespace {

constexpr double bloomTick = 1.0 / 30; // one canvas step a tick

// Treble is left as silence() has it, so no dew falls except at a drop, which keeps the number of
// random draws and the last thing drawn predictable.
VisualizerInput bloomSound(bool beat = false, bool drop = false, float breakdown = 0)
{
    VisualizerInput input = VisualizerInput::silence();
    input.level = 0.5f;
    input.bass = 0.6f;
    input.pulse = beat ? 1.0f : 0.2f;
    input.beat = beat;
    input.drop = drop;
    input.breakdown = breakdown;
    // A wavy scope bends the ring, so the tests that expect a true circle can tell whether the
    // scope was left out.
    for (std::size_t i = 0; i < input.scope.size(); ++i)
        input.scope[i] = 0.5f * std::sin(static_cast<float>(i) * 0.4f);
    return input;
}

std::vector<float> bloomPixels(const BloomScene& scene)
{
    // Returns a copy, so a caller can hold on to it and compare after the scene has stepped.
    return {scene.state().canvas.pixels().begin(), scene.state().canvas.pixels().end()};
}

// The first seed from 1 on whose flower has `petals` petals.
std::uint64_t bloomSeedWith(int petals, std::uint64_t from = 1)
{
    // The loop has no upper bound: `petals` must be one of the counts a seed can draw, 3 to 7, or
    // it never ends.
    for (std::uint64_t seed = from;; ++seed)
        if (BloomScene(seed).state().petals == petals)
            return seed;
}

} // namespace

TEST(BloomScene, SetUpFromTheSeedInDrawOrder)
{
    for (const std::uint64_t seed : {0ull, 1ull, 77ull}) {
        const BloomScene scene(seed);
        const BloomScene::State& s = scene.state();
        // A second generator replays the construction. Each check below takes the next draw, so
        // their order is part of the test and must follow the scene's.
        SceneRandom random(seed);
        EXPECT_EQ(s.petals, random.integer(5) + 3);
        // Compared exactly, so the literal must be the very float the scene uses; a more precise
        // pi would round to the neighbouring float and could fail.
        EXPECT_EQ(s.facing, 2 * 3.1415925f * static_cast<float>(random.unit()));
        EXPECT_EQ(s.direction, random.unit() < 0.5 ? 1.0f : -1.0f);
        // Kept in a variable because both `index` and `from` start at it, and drawing again would
        // advance the generator. With `fade` at 1 no colour change is under way.
        const int hue = random.integer(8);
        EXPECT_EQ(s.hues.index, hue);
        EXPECT_EQ(s.hues.from, hue);
        EXPECT_EQ(s.hues.fade, 1);
        EXPECT_EQ(s.spin, 2 * 3.1415925f * static_cast<float>(random.unit()));
        EXPECT_EQ(s.random, random) << "the generator carries on from the construction's draws";
        EXPECT_TRUE(s.canvas.field());
        // Room for the ring's 76 points, the number the resting and short-scope tests find.
        EXPECT_GE(s.points.capacity(), 76u);
        EXPECT_EQ(BloomScene(seed).state().facing, s.facing);
    }
}

TEST(BloomScene, FieldIsFastestAlongThePetals)
{
    const FlowField field = BloomScene::field(5, 0.3f);
    EXPECT_EQ(field(0, 0).dx, 0);
    EXPECT_EQ(field(0, 0).dy, 0);
    const float r = 0.5f;
    const FlowVector along = field(r * std::cos(0.3f), r * std::sin(0.3f));
    // Half a petal's angle, pi / 5 for five petals, past the axis at 0.3.
    const float between = 0.3f + 3.1415925f / 5;
    const FlowVector off = field(r * std::cos(between), r * std::sin(between));
    // On the axis this is 0.01 + 0.09 - 0.02 = 0.08 outward. Between petals the 0.09 is gone,
    // which leaves 0.01 - 0.02 = -0.01, the inward 0.01 checked below.
    const float s = 0.02f * 0.5f + 0.09f - 0.02f;
    EXPECT_NEAR(along.dx, r * std::cos(0.3f) * s, 1e-5);
    // Between two petals slightly inward.
    EXPECT_NEAR(std::hypot(off.dx, off.dy), r * 0.01f, 1e-4);
    // The length above has no sign, so the dot product with the outward direction shows that the
    // flow points inward.
    EXPECT_LT(off.dx * std::cos(between) + off.dy * std::sin(between), 0);
}

TEST(BloomScene, DropPicksAFarPetalCount)
{
    struct Case {
        int petals;
        std::set<int> choices;
    };
    // A new count is at least two away from the old one: 5 can become 3 or 7 but not 4 or 6.
    for (const Case& c : {Case{5, {3, 7}}, Case{3, {5, 6, 7}}, Case{7, {3, 4, 5}}}) {
        std::set<int> seen;
        std::uint64_t seed = 0;
        for (int n = 0; n < 24; ++n) {
            // Searching from seed + 1 makes the 24 tries use different seeds, so that each allowed
            // count has a chance to turn up.
            seed = bloomSeedWith(c.petals, seed + 1);
            BloomScene scene(seed);
            scene.update(bloomSound(), bloomTick);
            // A copy, since the drop changes the scene in place. The facing then turns by pi over
            // the new count, not the old: from 5 to 7 petals it moves by pi / 7.
            const BloomScene::State before = scene.state();
            scene.update(bloomSound(false, true), bloomTick);
            const BloomScene::State& after = scene.state();
            EXPECT_TRUE(c.choices.contains(after.petals)) << c.petals << " -> " << after.petals;
            seen.insert(after.petals);
            // Half a petal on, in the sense of turning, and an 8-step morph.
            EXPECT_EQ(after.facing, before.facing + before.direction * 3.1415925f / static_cast<float>(after.petals));
            EXPECT_EQ(after.canvas.morphSteps(), 8);
        }
        EXPECT_EQ(seen, c.choices) << c.petals;
    }
}

TEST(BloomScene, DropBurstsDewsAndIgnoresTheBreakdown)
{
    BloomScene scene(4);
    // Forty ticks of full breakdown, about 1.3 s, bring the calm close to 1, so that the cut made
    // by the drop is plain to see.
    for (int i = 0; i < 40; ++i)
        scene.update(bloomSound(false, false, 1), bloomTick);
    const BloomScene::State before = scene.state();
    ASSERT_GT(before.calm, 0.9);
    // The breakdown is still at 1 in the same input as the drop, and the drop has to win.
    scene.update(bloomSound(false, true, 1), bloomTick);
    const BloomScene::State& after = scene.state();
    // One petal draw and three draws for each of the ten dew streaks (no treble, so no more dew).
    SceneRandom expected = before.random;
    // 1 + 10 * 3 = 31 draws. This also fixes the drop's cost: one more draw anywhere in that step
    // changes all later random values.
    for (int i = 0; i < 31; ++i)
        expected.next();
    EXPECT_EQ(after.random, expected);
    // No whole streak is left owing after the burst.
    EXPECT_LT(after.dewDue, 1);
    EXPECT_EQ(after.hues.index, before.hues.index + 1);
    EXPECT_EQ(after.hues.from, before.hues.index);
    EXPECT_EQ(after.hues.fade, 0);
    // The opening still has its full 1.2 s after the drop's own step; the count down starts with
    // the next one.
    EXPECT_NEAR(after.opening, 1.2, 1e-12);
    EXPECT_LT(after.calm, 0.2) << "cut five-fold";
    // The flare is raised to 1 by the drop and already fades a little within the same step.
    EXPECT_LT(after.flare, 1);
    EXPECT_GT(after.flare, 0.9f);

    // The three rings by hand, on the canvas before the drop's step.
    FlowCanvas rings = before.canvas;
    std::vector<FlowPoint> circle;
    for (const float radius : {0.07f, 0.15f, 0.23f}) {
        circle.clear();
        // Forty points, 9 degrees apart, for each ring. They go onto a copy of the canvas, so the
        // scene itself is not changed.
        for (int j = 0; j < 40; ++j) {
            const float angle = 2 * 3.1415925f * static_cast<float>(j) / 40;
            circle.push_back({radius * std::cos(angle), radius * std::sin(angle)});
        }
        rings.path(circle, FlowLight(1.2f), true, FlowCanvas::Blend::max, 1.5f);
    }
    // At 0.15 units right of the centre (pixel 52.4 of 92) the ring is lit before the step.
    EXPECT_GT(rings.pixels()[46 * 92 + 52], before.canvas.pixels()[46 * 92 + 52]);

    // The breakdown is ignored for 1.2 s, then followed again.
    double calm = after.calm;
    // 1.2 s is 36 ticks, so these 35 stay inside the opening and the calm may only fall or hold,
    // although the input asks for full breakdown.
    for (int i = 0; i < 35; ++i) {
        scene.update(bloomSound(false, false, 1), bloomTick);
        EXPECT_LE(scene.state().calm, calm) << i;
        calm = scene.state().calm;
    }
    // These ticks run past the end of the opening, and the calm climbs again.
    for (int i = 0; i < 15; ++i)
        scene.update(bloomSound(false, false, 1), bloomTick);
    EXPECT_GT(scene.state().calm, 0.3);
}

TEST(BloomScene, ThirtyTwoKickedStepsMoveTheHue)
{
    BloomScene scene(5);
    const int start = scene.state().hues.index;
    // Each beat is followed by a tick without one, so the count must follow kicked steps and not
    // steps: the hue moves at the 32nd beat, which is the 63rd tick.
    for (int beat = 1; beat <= 32; ++beat) {
        scene.update(bloomSound(true), bloomTick);
        scene.update(bloomSound(), bloomTick);
        EXPECT_EQ(scene.state().hues.index, beat < 32 ? start : start + 1) << beat;
    }
    EXPECT_EQ(scene.state().hues.beats, 0);
    EXPECT_EQ(scene.state().hues.from, start);
    // The fade began anew with the change and has had at most two ticks to run.
    EXPECT_LT(scene.state().hues.fade, 0.1);

    // A drop in between starts the count again.
    BloomScene dropped(5);
    for (int beat = 1; beat <= 20; ++beat)
        dropped.update(bloomSound(true), bloomTick);
    // The drop moves the hue by one itself and clears the 20 beats counted so far. Had they been
    // kept, 12 more beats would have moved it again, not 32.
    dropped.update(bloomSound(false, true), bloomTick);
    EXPECT_EQ(dropped.state().hues.beats, 0);
    for (int beat = 1; beat <= 31; ++beat)
        dropped.update(bloomSound(true), bloomTick);
    EXPECT_EQ(dropped.state().hues.index, start + 1);
    dropped.update(bloomSound(true), bloomTick);
    EXPECT_EQ(dropped.state().hues.index, start + 2);
}

TEST(BloomScene, ShortUpdatesGatherWithoutStepping)
{
    BloomScene scene(6);
    const std::vector<float> pixels = bloomPixels(scene);
    // Two updates of 0.01 s stay below the length of a canvas step. Activity, level and heart
    // follow at once, while the beat is remembered in `kicked` for the step to come.
    scene.update(bloomSound(true), 0.01);
    scene.update(bloomSound(true), 0.01);
    const BloomScene::State& s = scene.state();
    EXPECT_GT(s.activity, 0);
    EXPECT_GT(s.level, 0);
    EXPECT_GT(s.heart, 0);
    EXPECT_TRUE(s.kicked);
    EXPECT_TRUE(s.played);
    EXPECT_EQ(bloomPixels(scene), pixels);
    // Both beats count as one at the step.
    scene.update(bloomSound(true), 0.01);
    EXPECT_FALSE(scene.state().kicked);
    EXPECT_EQ(scene.state().hues.beats, 1);
    EXPECT_NE(bloomPixels(scene), pixels);
}

TEST(BloomScene, PreGrowsOnlyBeforeAnyMusic)
{
    const SceneStyle style = SH::style(SH::Look::dark);
    BloomScene quiet(7);
    // Rendering is what grows the flower here; the scene has had no update at all.
    ASSERT_TRUE(SceneRenderer::renderScene(quiet, style, QSizeF(46, 46), 2));
    EXPECT_TRUE(quiet.state().grown);
    const std::vector<float> grown = bloomPixels(quiet);
    EXPECT_GT(*std::max_element(grown.begin(), grown.end()), 0.5f);
    ASSERT_TRUE(SceneRenderer::renderScene(quiet, style, QSizeF(46, 46), 2));
    EXPECT_EQ(bloomPixels(quiet), grown) << "grown once";

    BloomScene playing(7);
    // Too short for a canvas step, but enough to count as music heard. The canvas therefore stays
    // at 0 unless the render grows a flower, which is what the last check rules out.
    playing.update(bloomSound(), 0.01);
    ASSERT_TRUE(SceneRenderer::renderScene(playing, style, QSizeF(46, 46), 2));
    EXPECT_FALSE(playing.state().grown);
    const std::vector<float> pixels = bloomPixels(playing);
    EXPECT_EQ(*std::max_element(pixels.begin(), pixels.end()), 0);
}

TEST(BloomScene, SilenceAfterMusicRestsOnceAndFreezes)
{
    BloomScene scene(8);
    for (int i = 0; i < 30; ++i)
        scene.update(bloomSound(i % 8 == 0), bloomTick);
    int silent = 0;
    // The limit of 100 ticks ends the loop if the scene never comes to rest, and the assertion
    // after it reports that.
    while (!scene.state().rested && silent < 100) {
        scene.update(VisualizerInput::silence(), bloomTick);
        ++silent;
    }
    ASSERT_TRUE(scene.state().rested);
    EXPECT_EQ(scene.state().activity, 0);
    // The resting ring: a circle without scope.
    const double radius = (0.15 + 0.08 * scene.state().heart) * (1 - 0.3 * scene.state().calm);
    // With heart and calm both at 0 the radius is 0.15; full calm takes 30 % off, to 0.105.
    ASSERT_EQ(scene.state().points.size(), 76u);
    for (const FlowPoint p : scene.state().points)
        EXPECT_NEAR(std::hypot(p.x, p.y), std::max(radius, 0.02), 1e-5);
    const SceneStyle style = SH::style(SH::Look::dark);
    const auto frozen = SceneRenderer::renderScene(scene, style, QSizeF(46, 46), 2);
    const std::vector<float> pixels = bloomPixels(scene);
    // Two more seconds of silence. Any further canvas step would move or fade the light, so equal
    // pixels mean that stepping has stopped.
    for (int i = 0; i < 60; ++i)
        scene.update(VisualizerInput::silence(), bloomTick);
    const auto later = SceneRenderer::renderScene(scene, style, QSizeF(46, 46), 2);
    ASSERT_TRUE(frozen && later);
    EXPECT_EQ(SH::difference(*frozen, *later), 0);
    EXPECT_EQ(bloomPixels(scene), pixels);
    EXPECT_FALSE(scene.state().grown) << "music was heard: no pre-grow";
}

TEST(BloomScene, RampHasSoftBandsAndFollowsTheStyle)
{
    const SceneStyle dark = SH::style(SH::Look::dark);
    BloomScene scene(9);
    ASSERT_TRUE(SceneRenderer::renderScene(scene, dark, QSizeF(30, 30), 1));
    ASSERT_TRUE(scene.state().hues.cache);
    EXPECT_EQ(scene.state().hues.cache->ramp,
              FlowRamp::make(FlowHues::colour(dark, scene.state().hues.index), dark, 1, 3.5, 1));
    // Within 0.02 the cached ramp stays.
    SceneStyle near = dark;
    // A change of 0.015 is inside the tolerance, and the cap keeps the colour valid if the ink is
    // already near 1. The cache goes on holding the style it was built from, not the new one.
    near.ink.r = std::min(near.ink.r + 0.015, 1.0);
    ASSERT_TRUE(SceneRenderer::renderScene(scene, near, QSizeF(30, 30), 1));
    EXPECT_EQ(scene.state().hues.cache->style, dark);
    SceneStyle far = dark;
    // Moves the ink by 0.05, beyond the tolerance, and away from the nearer end so that it stays
    // within 0 to 1: 0.9 becomes 0.85, 0.2 becomes 0.25.
    far.ink.r = far.ink.r > 0.5 ? far.ink.r - 0.05 : far.ink.r + 0.05;
    ASSERT_TRUE(SceneRenderer::renderScene(scene, far, QSizeF(30, 30), 1));
    EXPECT_EQ(scene.state().hues.cache->style, far);
}

TEST(BloomScene, LightStyleHasNoGround)
{
    // Music was heard, so there is no pre-grown flower: only the ground shows.
    for (const SH::Look look : SH::looks) {
        BloomScene scene(10);
        scene.update(bloomSound(), 0.01);
        const auto frame = SceneRenderer::renderScene(scene, SH::style(look), QSizeF(40, 40), 1);
        ASSERT_TRUE(frame);
        // The light style leaves every pixel clear even at the lowest threshold, while the ground
        // of the others covers the whole picture.
        if (look == SH::Look::light)
            EXPECT_EQ(SH::coverage(*frame, 1), 0);
        else
            EXPECT_EQ(SH::coverage(*frame, 230), 1);
    }
    // Never updated, so the render grows its flower, and with no ground in the light style
    // whatever is covered must be that flower.
    BloomScene grown(10);
    const auto frame = SceneRenderer::renderScene(grown, SH::style(SH::Look::light), QSizeF(40, 40), 1);
    ASSERT_TRUE(frame);
    EXPECT_GT(SH::coverage(*frame), 0.02) << "the pre-grown flower in ink";
}

TEST(BloomScene, ShortScopeReadsNoFurther)
{
    BloomScene scene(2);
    VisualizerInput input = bloomSound();
    // Five samples are far fewer than the ring's 76 points, so the scene has to go by the scope's
    // real length. The empty scope that follows is the extreme case.
    input.scope.resize(5);
    scene.update(input, bloomTick);
    input.scope.clear();
    scene.update(input, bloomTick);
    // No treble, so no dew: the last thing drawn is the ring, a circle for an empty scope.
    const double radius = (0.15 + 0.08 * scene.state().heart) * (1 - 0.3 * scene.state().calm);
    ASSERT_EQ(scene.state().points.size(), 76u);
    for (const FlowPoint p : scene.state().points)
        EXPECT_NEAR(std::hypot(p.x, p.y), radius, 1e-5);
}
