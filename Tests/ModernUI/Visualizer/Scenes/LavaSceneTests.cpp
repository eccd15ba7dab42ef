// The lava scene: its seeded blobs, the motion rules, the cached still image and the colour pass.
#include "ModernUI/Visualizer/Scenes/LavaScene.hpp"

#include "ModernUI/Drawing/BitmapContext.hpp"
#include "ModernUI/Visualizer/SceneRenderer.hpp"
#include "Support/Scenes/SceneHarness.hpp"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace modernui;
namespace SH = testsupport::SceneHarness;

namespace {

// Level and bass stay constant from call to call, so in a loop of updates just the time step and
// the beat flag can vary.
VisualizerInput lavaSound(bool beat = false)
{
    VisualizerInput input = VisualizerInput::silence();
    input.level = 0.6f;
    input.bass = 0.8f;
    input.beat = beat;
    return input;
}

// At the default scale the 92 point square becomes 184 x 184 pixels, which the size checks count
// on. A render without a frame turns into a null QImage instead of an error, so callers check the
// scene's state or the image's coverage.
QImage lavaRender(LavaScene& scene, SH::Look look = SH::Look::dark, double scale = 2)
{
    return SceneRenderer::renderScene(scene, SH::style(look), QSizeF(92, 92), scale).value_or(QImage());
}

// The step count is cut to a whole number: 8 seconds give 240 updates of 1/30 s, and a remainder
// shorter than a step is dropped.
void lavaRunSilence(LavaScene& scene, double seconds)
{
    for (int i = 0; i < static_cast<int>(seconds * 30); ++i)
        scene.update(VisualizerInput::silence(), 1.0 / 30);
}

} // namespace

TEST(LavaScene, SeedSpreadsTheBlobsOverSixths)
{
    const LavaScene scene(5);
    std::vector<int> sixths;
    for (const auto& blob : scene.state().blobs) {
        // Undoes the placing of homes: 0.16 to 0.84 maps to 0 to 6. A home of 0.4433 gives 0.2833
        // / 0.68 x 6 = 2.5, the middle of sixth 2.
        const double slot = (blob.home - 0.16) / 0.68 * 6;
        sixths.push_back(static_cast<int>(std::floor(slot)));
        // Homes keep to the middle 0.4 of their sixth, so neighbours are at least 0.6 of a sixth
        // apart, about 0.068 of the width. The 1e-9 absorbs the rounding of the reversed formula.
        EXPECT_GE(slot - std::floor(slot), 0.3 - 1e-9);
        EXPECT_LE(slot - std::floor(slot), 0.7 + 1e-9);
        EXPECT_EQ(blob.x, blob.home);
        EXPECT_GE(blob.y, 0.25);
        EXPECT_LT(blob.y, 0.85);
        EXPECT_GE(blob.radius, 0.075);
        EXPECT_LT(blob.radius, 0.115);
        EXPECT_EQ(blob.squash, 1);
    }
    // The blobs may hold their sixths in any order. Once sorted, equality with 0 to 5 proves that
    // there are six blobs and that no sixth is empty or used twice.
    std::sort(sixths.begin(), sixths.end());
    EXPECT_EQ(sixths, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(scene.state().pool.y, 1.04);
    EXPECT_EQ(scene.state().pool.radius, 0.36);
    EXPECT_TRUE(scene.state().moved);
    EXPECT_EQ(scene.glow(), 0.2);

    // Guards against a seed that is accepted but has no effect on the homes.
    const LavaScene other(6);
    EXPECT_NE(other.state().blobs[0].home, scene.state().blobs[0].home);
}

TEST(LavaScene, FirstDrawAlwaysRenders)
{
    LavaScene scene(1);
    const QImage frame = lavaRender(scene);
    // Drawing clears the flag that asks for a new image; a fresh scene starts with it set, so its
    // first draw cannot skip the render.
    EXPECT_FALSE(scene.state().moved);
    ASSERT_TRUE(scene.state().still.has_value());
    EXPECT_EQ(scene.state().still->width, 184);
    EXPECT_EQ(scene.state().still->height, 184);
    EXPECT_EQ(scene.state().field.size(), 184u * 184u);
    EXPECT_GT(SH::coverage(frame), 0.05);
}

TEST(LavaScene, SilenceStopsTheBlobsAndReusesTheImage)
{
    LavaScene scene(2);
    // Three seconds of sound set the blobs going, so the silence that follows has real motion to
    // bring to rest.
    for (int i = 0; i < 90; ++i)
        scene.update(lavaSound(), 1.0 / 30);
    lavaRunSilence(scene, 8);
    lavaRender(scene);
    // QImage gives new contents a new cache key. An unchanged key therefore proves that the still
    // was reused, where comparing pixels would also accept an identical redraw.
    const auto key = scene.state().still->image.cacheKey();
    const auto before = scene.state().blobs;
    lavaRunSilence(scene, 1);
    // Thirty more silent steps must not raise the flag. The blobs may creep by less than 1e-5, but
    // that is too little to ask for a render.
    EXPECT_FALSE(scene.state().moved);
    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_NEAR(scene.state().blobs[i].y, before[i].y, 1e-5);
    const QImage again = lavaRender(scene);
    EXPECT_EQ(scene.state().still->image.cacheKey(), key);
    EXPECT_GT(SH::coverage(again), 0.05);
}

TEST(LavaScene, BeatWobblesUntilDecayed)
{
    LavaScene scene(3);
    lavaRunSilence(scene, 8);
    lavaRender(scene);
    VisualizerInput beat = VisualizerInput::silence();
    beat.beat = true;
    // A step of zero length separates the kick of the beat from its decay, so the wobble can be
    // compared with the exact value.
    scene.update(beat, 0);
    for (const auto& blob : scene.state().blobs)
        EXPECT_DOUBLE_EQ(blob.wobble, 0.11);
    EXPECT_DOUBLE_EQ(scene.state().pool.wobble, 0.11);
    // A second beat straight after the first reaches 0.18 rather than 0.22.
    scene.update(beat, 0);
    EXPECT_DOUBLE_EQ(scene.state().pool.wobble, 0.18); // capped

    int renders = 0;
    // The loop ends when the wobble has died down; 150 passes, or 5 s, keep it finite if it never
    // does. The key is read before each render, so a pass counts only when the still was really
    // replaced.
    for (int i = 0; i < 150 && scene.state().moved; ++i) {
        const auto key = scene.state().still->image.cacheKey();
        lavaRender(scene);
        renders += scene.state().still->image.cacheKey() != key;
        scene.update(VisualizerInput::silence(), 1.0 / 30);
    }
    // 0.18 e^(-3.5 t) falls below 1e-4 after about 2.14 s.
    EXPECT_GE(renders, 60);
    // 2.14 s at 30 steps a second is about 64 renders, and the range leaves a few frames on either
    // side.
    EXPECT_LE(renders, 70);
    EXPECT_FALSE(scene.state().moved);
    EXPECT_LE(scene.state().pool.wobble, 1e-4);
}

TEST(LavaScene, BlobsStayInTheirBand)
{
    LavaScene scene(4);
    VisualizerInput loud = lavaSound();
    loud.level = 1;
    loud.bass = 1;
    // 1800 updates with a beat on every fifteenth. Every seventh step is 0.25 s long, so a blob
    // could jump past the edge of its band in one move if its position were not held after the
    // step.
    for (int i = 0; i < 30 * 60; ++i) {
        loud.beat = i % 15 == 0;
        scene.update(loud, i % 7 == 0 ? 0.25 : 1.0 / 30);
        for (const auto& blob : scene.state().blobs) {
            ASSERT_GE(blob.y, 0.16);
            ASSERT_LE(blob.y, 0.95);
        }
    }
    EXPECT_LE(scene.state().energy, 1.4);
}

TEST(LavaScene, TinyAndOddSizesStayInTheImage)
{
    // Blobs near the side edges and the pool below the bottom are clipped to the image.
    for (const QSizeF size : {QSizeF(1, 1), QSizeF(3, 40), QSizeF(40, 3), QSizeF(92, 92)}) {
        // One scene serves all three scales, so its buffers must follow the growing size: 3 x 40
        // points need 120 values at scale 1 and 1080 at scale 3.
        LavaScene scene(9);
        for (const double scale : {1.0, 2.0, 3.0}) {
            const auto frame = SceneRenderer::renderScene(scene, SH::style(SH::Look::dark), size, scale);
            ASSERT_TRUE(frame.has_value());
            const auto w = static_cast<std::size_t>(std::lround(size.width() * scale));
            const auto h = static_cast<std::size_t>(std::lround(size.height() * scale));
            EXPECT_EQ(scene.state().field.size(), w * h);
            EXPECT_EQ(scene.state().pixels.size(), w * h);
            scene.update(lavaSound(true), 1.0 / 30);
        }
    }
}

TEST(LavaScene, ScaleIsHeldToOneToThree)
{
    LavaScene scene(1);
    auto bitmap = BitmapContext::make(92, 92);
    ASSERT_TRUE(bitmap);
    // The context's scale of 0.5 would make 184 points only 92 pixels wide. Held to 1, the still
    // keeps 184.
    bitmap->context().scaleBy(0.5, 0.5);
    scene.draw(bitmap->context(), QSizeF(184, 184), SH::style(SH::Look::dark));
    ASSERT_TRUE(scene.state().still.has_value());
    EXPECT_EQ(scene.state().still->width, 184);
}

TEST(LavaScene, FaintFieldIsTransparentAndLightHasNoGlow)
{
    for (const SH::Look look : SH::looks) {
        LavaScene scene(7);
        lavaRender(scene, look);
        const auto& field = scene.state().field;
        const auto& pixels = scene.state().pixels;
        int glowOnly = 0;
        // Field and pixels share one index, so each field value can be checked against the colour
        // word made from it. A word of 0 is fully transparent.
        for (std::size_t i = 0; i < field.size(); ++i) {
            if (field[i] <= 0.05f) {
                ASSERT_EQ(pixels[i], 0u) << i;
            }
            // Well outside the 0.25 contour only the glow can show.
            if (field[i] > 0.05f && field[i] < 0.12f && pixels[i] != 0)
                ++glowOnly;
        }
        if (look == SH::Look::light)
            EXPECT_EQ(glowOnly, 0);
        else
            EXPECT_GT(glowOnly, 100);
    }
}

TEST(LavaScene, PaintsFollowTheStyle)
{
    const SceneStyle light = SH::style(SH::Look::light);
    const auto p = LavaScene::paints(light);
    EXPECT_EQ(p.rimTop, light.accent);
    EXPECT_EQ(p.coreBottom, light.accent);
    EXPECT_EQ(p.shine, light.accent.mixed(RGB::white, 0.55));
    EXPECT_FLOAT_EQ(p.opacity, 0.92f);

    // The warmest spark leads when it is warm enough; a cold set takes the first.
    const SceneStyle warm(RGB(1, 1, 1), RGB(1, 1, 1), RGB(0, 0, 1), {RGB(0, 0, 1), RGB(1, 0.2, 0), RGB(1, 0.1, 0)},
                          RGB(0, 0, 0), RGB(0, 0, 0), false);
    // Both red sparks are warmer than the blue one in front, and the one with green 0.2 is taken.
    EXPECT_EQ(LavaScene::paints(warm).coreTop, RGB(1, 0.2, 0).mixed(RGB::white, 0.5));
    EXPECT_EQ(LavaScene::paints(warm).shine, RGB::white);
    EXPECT_FLOAT_EQ(LavaScene::paints(warm).opacity, 0.97f);
    const SceneStyle cold(RGB(1, 1, 1), RGB(1, 1, 1), RGB(0, 0, 1), {RGB(0, 0.5, 1), RGB(0.2, 0.1, 0.1)}, RGB(0, 0, 0),
                          RGB(0, 0, 0), false);
    // The second spark has more red than blue, but not enough to count as warm, so the blue first
    // spark is used.
    EXPECT_EQ(LavaScene::paints(cold).coreTop, RGB(0, 0.5, 1).mixed(RGB::white, 0.5));
}

TEST(LavaScene, StyleChangeRendersAnew)
{
    LavaScene scene(8);
    lavaRunSilence(scene, 1);
    const QImage dark = lavaRender(scene, SH::Look::dark);
    // No update lies between the two renders, so the style alone must force the new image.
    const QImage light = lavaRender(scene, SH::Look::light);
    // The paints and the still each remember the style they were made for, and both have to be
    // replaced.
    EXPECT_EQ(scene.state().paints->style, SH::style(SH::Look::light));
    EXPECT_EQ(scene.state().still->style, SH::style(SH::Look::light));
    EXPECT_GT(SH::difference(dark, light), 20);
}

TEST(LavaScene, AreaUnderOnePointDrawsNothing)
{
    LavaScene scene(1);
    auto bitmap = BitmapContext::make(20, 20);
    ASSERT_TRUE(bitmap);
    scene.draw(bitmap->context(), QSizeF(0.5, 20), SH::style(SH::Look::dark));
    scene.draw(bitmap->context(), QSizeF(20, 0), SH::style(SH::Look::dark));
    // A draw that is turned away must leave the flag set, or the next draw of a proper size would
    // miss its render.
    EXPECT_FALSE(scene.state().still.has_value());
    EXPECT_TRUE(scene.state().moved);
    EXPECT_EQ(SH::coverage(bitmap->makeImage(), 1), 0);
}

TEST(LavaScene, BadTimeStepsMoveNothing)
{
    LavaScene scene(3);
    for (int i = 0; i < 30; ++i)
        scene.update(lavaSound(), 1.0 / 30);
    const auto before = scene.state();
    // NaN fails every comparison, so a plain test for negative steps would let it through;
    // infinity needs its own guard as well.
    for (const double dt : {std::numeric_limits<double>::quiet_NaN(), -0.5, -std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::infinity()})
        scene.update(lavaSound(), dt);
    EXPECT_EQ(scene.state().energy, before.energy);
    for (std::size_t i = 0; i < before.blobs.size(); ++i) {
        EXPECT_EQ(scene.state().blobs[i].y, before.blobs[i].y);
        EXPECT_EQ(scene.state().blobs[i].x, before.blobs[i].x);
        EXPECT_EQ(scene.state().blobs[i].wobblePhase, before.blobs[i].wobblePhase);
    }
    EXPECT_EQ(scene.state().pool.x, before.pool.x);
}

TEST(LavaScene, DeterministicForItsSeed)
{
    const auto a = SH::run(SH::Visualizer::lava, 7, SH::Script::steady120, SH::Look::dark);
    const auto b = SH::run(SH::Visualizer::lava, 7, SH::Script::steady120, SH::Look::dark);
    const auto c = SH::run(SH::Visualizer::lava, 8, SH::Script::steady120, SH::Look::dark);
    // Without shots the loop below would pass unnoticed and shots[0] would not exist.
    ASSERT_FALSE(a.shots.empty());
    for (std::size_t i = 0; i < a.shots.size(); ++i)
        EXPECT_EQ(SH::difference(a.shots[i].image, b.shots[i].image), 0);
    EXPECT_GT(SH::difference(a.shots[0].image, c.shots[0].image), 0);
}

TEST(LavaScene, Sheets)
{
    // Checks the number of sheets returned, not what they show.
    EXPECT_EQ(SH::writeSheets(SH::Visualizer::lava).size(), 2u);
}
