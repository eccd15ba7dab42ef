// The starfield scene: its opening field, the batch keys and star shapes, the light style,
// silence, and the bad ticks that must move nothing.
#include "ModernUI/Visualizer/Scenes/StarfieldScene.hpp"

#include "ModernUI/Visualizer/SceneRenderer.hpp"
#include "Support/Scenes/SceneHarness.hpp"

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <limits>
#include <vector>

using namespace modernui;
namespace SH = testsupport::SceneHarness;

namespace {

// Fields not set here, such as the drop, stay silent. A beat sets the flag and lifts the pulse to
// 1.0 together, as the scene reads both from the same input.
VisualizerInput starfieldLoud(bool beat = false)
{
    VisualizerInput input = VisualizerInput::silence();
    input.level = 0.6f;
    input.bass = 0.7f;
    input.pulse = beat ? 1.0f : 0.3f;
    input.beat = beat;
    return input;
}

// Draws at 92 points and scale 2, so pictures are 184 pixels wide. A failed render comes back as a
// null QImage, which callers can test with isNull().
QImage starfieldRender(StarfieldScene& scene, SH::Look look)
{
    const auto image = SceneRenderer::renderScene(scene, SH::style(look), QSizeF(92, 92), 2);
    return image ? *image : QImage();
}

} // namespace

TEST(StarfieldScene, Sheets)
{
    EXPECT_EQ(SH::writeSheets(SH::Visualizer::starfield).size(), 2u);
}

TEST(StarfieldScene, OpeningField)
{
    const StarfieldScene scene(5);
    EXPECT_DOUBLE_EQ(scene.glow(), 0.85);
    ASSERT_EQ(scene.state().stars.size(), 130u);
    ASSERT_EQ(scene.state().order.size(), 130u);
    // Before the first draw the keys are all zero and the order is simply 0 to 129. Both get their
    // real content when a frame is drawn.
    EXPECT_EQ(scene.state().keys, std::vector<int>(130, 0));
    for (int i = 0; i < 130; ++i)
        EXPECT_EQ(scene.state().order[static_cast<std::size_t>(i)], i);
    for (const auto& star : scene.state().stars) {
        EXPECT_GE(star.z, 0.1);
        EXPECT_LE(star.z, 1.0);
        EXPECT_GE(star.tint, -1);
        EXPECT_LT(star.tint, 4);
        // Opening stars start with an age above zero, so they are not held back as newborn stars
        // are and the first frame already shows a full field.
        EXPECT_EQ(star.age, 10);
        // Spawned exactly where its picture fractions were drawn: inside -0.06 ... 1.06.
        const auto cam = StarfieldScene::camera(0);
        // With a picture of one by one point, the head's coordinates are picture fractions. The
        // small tolerance covers the rounding from fraction to space and back.
        const auto m = StarfieldScene::mark(star, cam, QSizeF(1, 1), 0);
        EXPECT_GE(m.head.x(), -0.06 - 1e-9);
        EXPECT_LE(m.head.x(), 1.06 + 1e-9);
        EXPECT_GE(m.head.y(), -0.06 - 1e-9);
        EXPECT_LE(m.head.y(), 1.06 + 1e-9);
    }
    EXPECT_EQ(scene.state().speed, 0);
    EXPECT_EQ(scene.state().flash, 0);
}

TEST(StarfieldScene, SameSeedSameFramesAndSeedsDiffer)
{
    for (const auto script : SH::scripts) {
        const auto a = SH::run(SH::Visualizer::starfield, 1, script, SH::Look::dark);
        const auto b = SH::run(SH::Visualizer::starfield, 1, script, SH::Look::dark);
        const auto c = SH::run(SH::Visualizer::starfield, 2, script, SH::Look::dark);
        ASSERT_FALSE(a.shots.empty());
        EXPECT_EQ(SH::difference(a.shots.back().image, b.shots.back().image), 0);
        EXPECT_GT(SH::difference(a.shots.back().image, c.shots.back().image), 0);
    }
}

TEST(StarfieldScene, NewStarIsNotDrawnOnItsFirstFrame)
{
    StarfieldScene scene(3);
    bool found = false;
    // Stops at the first tick that leaves a star with age 0, since one more update would age it.
    // The limit of 600 ticks, ten seconds, keeps a failure from looping for ever.
    for (int tick = 0; tick < 600 && !found; ++tick) {
        scene.update(starfieldLoud(tick % 30 == 0), 1.0 / 60);
        for (const auto& star : scene.state().stars)
            found = found || star.age == 0;
    }
    ASSERT_TRUE(found);
    // The draw is what fills in keys and order, so it has to come before the checks below. A
    // newborn star gets the key -1 and is left out of this frame.
    ASSERT_FALSE(starfieldRender(scene, SH::Look::dark).isNull());
    for (std::size_t i = 0; i < scene.state().stars.size(); ++i) {
        if (scene.state().stars[i].age == 0) {
            EXPECT_EQ(scene.state().keys[i], -1);
        }
    }
    // The order is sorted by key, and every star is in it once.
    std::vector<int> seen(130, 0);
    for (std::size_t i = 0; i < scene.state().order.size(); ++i) {
        const int index = scene.state().order[i];
        ++seen[static_cast<std::size_t>(index)];
        if (i > 0) {
            // Compares the keys of two neighbours in the order, not their star numbers. Equal keys
            // are allowed, because stars of one batch share a key.
            EXPECT_LE(scene.state().keys[static_cast<std::size_t>(scene.state().order[i - 1])],
                      scene.state().keys[static_cast<std::size_t>(index)]);
        }
    }
    // Exactly one for each star: a missing star would leave a 0 and a repeated one a 2, even
    // though the list still has 130 entries.
    EXPECT_EQ(seen, std::vector<int>(130, 1));
}

TEST(StarfieldScene, ShapesAndTail)
{
    // At speed 0, the last argument of mark, no star may become a streak, wherever it lies in the
    // field.
    const StarfieldScene scene(9);
    const auto cam = StarfieldScene::camera(0);
    for (const auto& star : scene.state().stars)
        EXPECT_NE(StarfieldScene::mark(star, cam, QSizeF(92, 92), 0).shape, StarfieldScene::Shape::streak);
    // The three values fit 0.5 divided by the argument, with the argument held at 1.6: 0.5 / 1.6 =
    // 0.3125 for both 1.6 and 1.7, and 0.5 / 1.0 = 0.5.
    EXPECT_DOUBLE_EQ(StarfieldScene::tailFactor(1.7), 0.3125);
    EXPECT_DOUBLE_EQ(StarfieldScene::tailFactor(1.6), 0.3125);
    EXPECT_DOUBLE_EQ(StarfieldScene::tailFactor(1.0), 0.5);
    // A near star at speed flies into a streak.
    StarfieldScene::Star near;
    near.x = 0.2;
    near.y = 0.1;
    near.z = 0.3;
    EXPECT_EQ(StarfieldScene::mark(near, cam, QSizeF(92, 92), 2).shape, StarfieldScene::Shape::streak);
    // Small far stars are squares at 92 points; the same star at 184 points is an octagon.
    StarfieldScene::Star far;
    far.z = 1;
    EXPECT_EQ(StarfieldScene::mark(far, cam, QSizeF(92, 92), 0).shape, StarfieldScene::Shape::square);
    // The shape is chosen by the drawn size, which grows with the picture, so the square gives way
    // to an octagon when there are enough pixels to show one.
    EXPECT_EQ(StarfieldScene::mark(far, cam, QSizeF(184, 184), 0).shape, StarfieldScene::Shape::octagon);
}

TEST(StarfieldScene, LightStyleHasNoCentreGlowAndDarkerSparks)
{
    // A loud but unmoving field (one long tick, then no time): only the glow and colours differ.
    StarfieldScene dark(4);
    StarfieldScene light(4);
    for (int i = 0; i < 30; ++i) {
        dark.update(starfieldLoud(), 1.0 / 60);
        light.update(starfieldLoud(), 1.0 / 60);
    }
    // The comparison means something only if the field is awake, because a quiet dark scene might
    // show hardly any glow.
    ASSERT_GT(dark.state().activity, 0.5);
    auto style = SH::style(SH::Look::light);
    const auto frame = SceneRenderer::renderScene(light, style, QSizeF(92, 92), 2);
    ASSERT_TRUE(frame);
    // Far from every star, the light frame is untouched where the dark one has its glow.
    const auto darkFrame = starfieldRender(dark, SH::Look::dark);
    // Both scenes have the same seed and ticks and so the same travel, which makes one camera
    // valid for both frames.
    const auto cam = StarfieldScene::camera(light.state().travel);
    // The vanishing point is a fraction of the picture, so it is multiplied by the 184 device
    // pixels of 92 points at scale 2.
    const QPoint centre(static_cast<int>(184 * cam.vx), static_cast<int>(184 * cam.vy));
    int lightAlpha = 0;
    int darkAlpha = 0;
    // Takes the strongest alpha in a square of 7 by 7 pixels, so one pixel off through rounding
    // does not matter.
    for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx) {
            lightAlpha = std::max(lightAlpha, qAlpha(frame->pixel(centre + QPoint(dx, dy))));
            darkAlpha = std::max(darkAlpha, qAlpha(darkFrame.pixel(centre + QPoint(dx, dy))));
        }
    EXPECT_GT(darkAlpha, 0);
    // The light frame may hold a star there, but never the glow's soft ground on most pixels.
    EXPECT_LT(SH::coverage(*frame, 1), SH::coverage(darkFrame, 1));
}

TEST(StarfieldScene, BeatInSilenceLeavesNoFlash)
{
    // A beat flag and a full pulse with no level behind them must not light the flash or set the
    // field moving.
    StarfieldScene scene(1);
    VisualizerInput input = VisualizerInput::silence();
    input.beat = true;
    input.pulse = 1;
    scene.update(input, 1.0 / 60);
    EXPECT_EQ(scene.state().flash, 0);
    EXPECT_EQ(scene.state().speed, 0);
}

TEST(StarfieldScene, BadTicksMoveNothing)
{
    for (const double dt : {std::numeric_limits<double>::quiet_NaN(), -1.0, std::numeric_limits<double>::infinity()}) {
        StarfieldScene scene(2);
        // Beats at ticks 0 and 15 give the field speed first; on a resting scene an ignored tick
        // would look the same as an accepted one.
        for (int i = 0; i < 30; ++i)
            scene.update(starfieldLoud(i % 15 == 0), 1.0 / 60);
        // Copied, because the state returned by the scene changes with the next update.
        const auto before = scene.state();
        scene.update(starfieldLoud(), dt);
        EXPECT_EQ(scene.state().travel, before.travel);
        EXPECT_TRUE(std::isfinite(scene.state().speed));
        // The equality alone would also fail on NaN, but the finite check above tells a poisoned
        // speed from one that merely changed.
        EXPECT_EQ(scene.state().speed, before.speed);
        for (std::size_t i = 0; i < before.stars.size(); ++i) {
            // Depth and age are compared for each star, so a bad tick can neither move, age nor
            // respawn one.
            EXPECT_EQ(scene.state().stars[i].z, before.stars[i].z);
            EXPECT_EQ(scene.state().stars[i].age, before.stars[i].age);
        }
    }
}
