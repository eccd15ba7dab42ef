// The solar scene: the sunrise, the sparks and their limit, drops, silences and short scopes.
#include "ModernUI/Visualizer/Scenes/SolarScene.hpp"

#include "ModernUI/Visualizer/SceneRenderer.hpp"
#include "Support/Scenes/SceneHarness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace modernui;
namespace SH = testsupport::SceneHarness;

namespace {

// A steady, non-silent input: the scope is a sine of amplitude 0.5, so the bar bends, and treble
// stays 0 so that the tests below can count on a single treble spark per tick. The pulse follows
// the beat flag.
VisualizerInput solarSound(bool beat = false, bool drop = false)
{
    VisualizerInput input = VisualizerInput::silence();
    input.level = 0.5f;
    input.bass = 0.4f;
    input.treble = 0;
    input.pulse = beat ? 1.0f : 0;
    input.beat = beat;
    input.drop = drop;
    for (std::size_t i = 0; i < input.scope.size(); ++i)
        input.scope[i] = 0.5f * std::sin(static_cast<float>(i) * 0.35f);
    return input;
}

// Copies the pixels out, because a later update or frame may repaint the canvas and a view into it
// would then only be compared with itself.
std::vector<float> solarPixels(const SolarScene& scene)
{
    return {scene.state().canvas.pixels().begin(), scene.state().canvas.pixels().end()};
}

// How far the bar's points stand off its axis.
std::vector<float> solarBarOffsets(const SolarScene& scene)
{
    // The bar's axis runs along (cos spin, sin spin), so this is the dot product with its normal
    // (-sin, cos). A point t along the axis, (c * t, s * t), gives -s * c * t + c * s * t = 0.
    const float c = std::cos(scene.state().spin);
    const float s = std::sin(scene.state().spin);
    std::vector<float> offsets;
    for (const FlowPoint p : scene.state().points)
        offsets.push_back(-s * p.x + c * p.y);
    return offsets;
}

// Takes the generator by value, so the scene's own is not moved. Comparing the result with the
// scene's generator after an update checks exactly how many numbers that update drew.
SceneRandom solarAdvanced(SceneRandom random, int draws)
{
    for (int i = 0; i < draws; ++i)
        random.next();
    return random;
}

} // namespace

TEST(SolarScene, SunriseFromItsOwnGenerator)
{
    const SceneStyle style = SH::style(SH::Look::dark);
    SolarScene a(1);
    SolarScene b(1);
    SolarScene other(2);
    // Copied before any frame is rendered. The seeds still have to show in the picture, although
    // this generator may not move.
    const SceneRandom random = a.state().random;
    EXPECT_TRUE(a.state().dawn);
    const auto frameA = SceneRenderer::renderScene(a, style, QSizeF(92, 92), 2);
    const auto frameB = SceneRenderer::renderScene(b, style, QSizeF(92, 92), 2);
    const auto frameOther = SceneRenderer::renderScene(other, style, QSizeF(92, 92), 2);
    ASSERT_TRUE(frameA && frameB && frameOther);
    EXPECT_EQ(SH::difference(*frameA, *frameB), 0);
    EXPECT_GT(SH::difference(*frameA, *frameOther), 0);
    EXPECT_EQ(a.state().random, random) << "the sunrise leaves random alone";
    // Rendering changes the scene here: without any update, the first frame ends the dawn, counts
    // 12 steps and leaves the scene rested.
    EXPECT_FALSE(a.state().dawn);
    EXPECT_TRUE(a.state().rested);
    EXPECT_EQ(a.state().steps, 12);
    EXPECT_GT(SH::coverage(*frameA, 240), 0.05);
    // A second frame paints nothing more.
    const std::vector<float> pixels = solarPixels(a);
    ASSERT_TRUE(SceneRenderer::renderScene(a, style, QSizeF(92, 92), 2));
    EXPECT_EQ(solarPixels(a), pixels);
}

// The first update ends the dawn as well, but counts as one step instead of the sunrise's 12. The
// frame rendered afterwards must not add the sunrise's steps to it.
TEST(SolarScene, SoundBeforeTheFirstFrameSkipsTheSunrise)
{
    SolarScene scene(1);
    scene.update(solarSound(), 1.0 / 30);
    EXPECT_FALSE(scene.state().dawn);
    EXPECT_EQ(scene.state().steps, 1);
    ASSERT_TRUE(SceneRenderer::renderScene(scene, SH::style(SH::Look::dark), QSizeF(46, 46), 2));
    EXPECT_EQ(scene.state().steps, 1);
}

TEST(SolarScene, DropWithAKick)
{
    SolarScene scene(3);
    // A copy, since the update changes the state that it is compared with.
    const SolarScene::State before = scene.state();
    scene.update(solarSound(true, true), 1.0 / 30);
    const SolarScene::State& after = scene.state();
    EXPECT_EQ(after.direction, -before.direction);
    EXPECT_EQ(after.flare, 1);
    EXPECT_EQ(after.hues.index, before.hues.index + 1);
    // 28 ring sparks and the one treble spark of a quiet treble; no burst.
    const auto ring = std::count_if(after.sparks.begin(), after.sparks.end(),
                                    [](const SolarScene::Spark& s) { return s.halo == 0.06f && s.width == 1.5f; });
    EXPECT_EQ(ring, 28);
    EXPECT_EQ(after.sparks.size(), 29u);
    // One draw for the ring's offset, three for each of its 28 sparks and five for the treble
    // spark: 1 + 84 + 5 = 90.
    EXPECT_EQ(after.random, solarAdvanced(before.random, 1 + 28 * 3 + 5));
}

TEST(SolarScene, KickThrowsABurst)
{
    SolarScene scene(3);
    // A tick without a beat goes first, so the kick meets a scene that is already playing and past
    // its dawn.
    scene.update(solarSound(), 1.0 / 30);
    const SolarScene::State before = scene.state();
    scene.update(solarSound(true), 1.0 / 30);
    // A halo of 0 leaves out ring sparks, whose halo is 0.06, and the width of at least 0.9 picks
    // the burst from the rest. The count uses the activity after the update: 0.4 would give 15.2,
    // so 15 sparks.
    const auto thrown = std::count_if(scene.state().sparks.begin(), scene.state().sparks.end(),
                                      [](const SolarScene::Spark& s) { return s.width >= 0.9f && s.halo == 0; });
    // (8 x activity + 12) sparks, truncated.
    EXPECT_EQ(thrown, static_cast<long>(8 * scene.state().activity + 12));
    // A beat alone keeps the direction; it takes a drop to reverse it.
    EXPECT_EQ(scene.state().direction, before.direction);
}

TEST(SolarScene, SparksStayWithinTheLimit)
{
    SolarScene scene(4);
    std::size_t most = 0;
    // Beat, drop and full treble on each tick add sparks from all their sources at once.
    VisualizerInput input = solarSound(true, true);
    input.treble = 1;
    for (int i = 0; i < 40; ++i) {
        scene.update(input, 1.0 / 30);
        ASSERT_LE(scene.state().sparks.size(), SolarScene::maxSparks);
        most = std::max(most, scene.state().sparks.size());
    }
    // Without this the limit check in the loop would also pass for a scene that never came near
    // the limit.
    EXPECT_EQ(most, SolarScene::maxSparks);
}

TEST(SolarScene, FullDropStillDraws)
{
    SolarScene scene(5);
    int ticks = 0;
    // Drops without beats fill the list with ring and treble sparks only. The tick count ends the
    // loop if the limit is never reached, and the assertion after it then fails.
    while (scene.state().sparks.size() < SolarScene::maxSparks && ticks++ < 40)
        scene.update(solarSound(false, true), 0.05);
    ASSERT_EQ(scene.state().sparks.size(), SolarScene::maxSparks);
    const SceneRandom random = scene.state().random;
    const auto fizz = static_cast<int>(1 + 5 * scene.state().fizz);
    // The number of treble sparks is 1 + 5 * fizz, truncated, so it is 1 while fizz is below 0.2.
    // The draw count expected below holds only for one such spark.
    ASSERT_EQ(fizz, 1);
    scene.update(solarSound(false, true), 0.05);
    // 57 for the ring (its offset and two per skipped slot), then the one treble spark's five.
    EXPECT_EQ(scene.state().random, solarAdvanced(random, 57 + 5));
}

TEST(SolarScene, SilenceRestsOnceEvenThroughADrop)
{
    SolarScene scene(6);
    // The first frame leaves the scene rested, so the check after the loud ticks shows that sound
    // has woken it.
    ASSERT_TRUE(SceneRenderer::renderScene(scene, SH::style(SH::Look::dark), QSizeF(46, 46), 2));
    for (int i = 0; i < 30; ++i)
        scene.update(solarSound(i % 10 == 0), 1.0 / 30);
    ASSERT_FALSE(scene.state().rested);
    std::vector<float> beforeRest;
    int ticks = 0;
    while (!scene.state().rested && ticks++ < 100) {
        // Overwritten on each pass, so after the loop it holds the pixels from just before the
        // tick that set rested. That tick must still paint.
        beforeRest = solarPixels(scene);
        scene.update(VisualizerInput::silence(), 1.0 / 30);
    }
    ASSERT_TRUE(scene.state().rested);
    EXPECT_NE(solarPixels(scene), beforeRest) << "the resting sun";
    const std::vector<float> frozen = solarPixels(scene);
    // Taken at rest, before the drop, to tell what the drop changes in the state although the
    // picture stays frozen.
    const SolarScene::State before = scene.state();
    VisualizerInput drop = VisualizerInput::silence();
    drop.drop = true;
    scene.update(drop, 1.0 / 30);
    for (int i = 0; i < 30; ++i)
        scene.update(VisualizerInput::silence(), 1.0 / 30);
    EXPECT_EQ(solarPixels(scene), frozen);
    EXPECT_EQ(scene.state().direction, -before.direction);
    // The 28 ring sparks are still there after 30 silent ticks, so a rested scene does not age its
    // sparks. With 10 before the drop there are 38 now, unless the limit cuts the ring short.
    EXPECT_EQ(scene.state().sparks.size(), std::min(before.sparks.size() + 28, SolarScene::maxSparks));
}

TEST(SolarScene, ShortScopeFlattensTheBar)
{
    SolarScene scene(7);
    VisualizerInput input = solarSound();
    // Twenty samples for a bar of 76 points: point 10 has a sample and stands off, while points
    // from 40 on have none and must lie on the axis.
    input.scope.assign(20, 1.0f);
    scene.update(input, 1.0 / 30);
    std::vector<float> offsets = solarBarOffsets(scene);
    ASSERT_EQ(offsets.size(), 76u);
    EXPECT_GT(std::abs(offsets[10]), 0.05f);
    for (std::size_t i = 40; i < 76; ++i)
        EXPECT_NEAR(offsets[i], 0, 1e-6) << i;
    // One tick with an empty scope straightens the whole bar, so no offset is carried over from
    // the tick before. The tolerance covers the float rounding of turning the points back.
    input.scope.clear();
    scene.update(input, 1.0 / 30);
    offsets = solarBarOffsets(scene);
    ASSERT_EQ(offsets.size(), 76u);
    for (const float offset : offsets)
        EXPECT_NEAR(offset, 0, 1e-6) << "straight";
}

TEST(SolarScene, TinyPictureGetsAnEightPixelCanvas)
{
    SolarScene scene(8);
    // 3 x 2 points at scale 2 would be 6 x 4 pixels; both sides are raised to 8.
    const auto frame = SceneRenderer::renderScene(scene, SH::style(SH::Look::light), QSizeF(3, 2), 2);
    ASSERT_TRUE(frame);
    EXPECT_EQ(scene.state().canvas.width(), 8);
    EXPECT_EQ(scene.state().canvas.height(), 8);
}
