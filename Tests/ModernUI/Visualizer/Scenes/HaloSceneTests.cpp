// The halo scene: bar targets, the easing of bars and caps, the turning, the beat rings and what
// a silent frame shows.
#include "ModernUI/Visualizer/Scenes/HaloScene.hpp"

#include "ModernUI/Visualizer/SceneRandom.hpp"
#include "ModernUI/Visualizer/SceneRenderer.hpp"
#include "Support/Scenes/SceneHarness.hpp"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

using namespace modernui;
namespace SH = testsupport::SceneHarness;

namespace {

// The easing checks rely on this step: their exponent is 60 times the time step, so 2 for 1/30 s
// and 6 for a step of 0.1 s.
constexpr double haloTick = 1.0 / 30;

// All 19 input bars get one height, so the targets of two scene bars differ only through their
// position. The level is a separate argument because the turning is tested through it.
VisualizerInput haloBars(float bar, float level = 0.5f)
{
    VisualizerInput input = VisualizerInput::silence();
    input.bars.assign(19, bar);
    input.level = level;
    return input;
}

// A failed render is recorded here and comes back as a null image. Drawing also fills the scene's
// roots, tips and paints, so some tests call this for that effect and drop the picture.
QImage haloFrame(HaloScene& scene, SH::Look look, double scale)
{
    auto image = SceneRenderer::renderScene(scene, SH::style(look), QSizeF(92, 92), scale);
    EXPECT_TRUE(image);
    return image ? *image : QImage();
}

// The point is in device pixels, not scene points, so callers multiply by the scale they rendered
// at. Fractions are cut off: 185.9 reads pixel 185.
int haloAlpha(const QImage& image, QPointF point)
{
    return image.pixelColor(static_cast<int>(point.x()), static_cast<int>(point.y())).alpha();
}

} // namespace

TEST(HaloScene, SeededAngleAndSpin)
{
    for (const std::uint64_t seed : {1u, 2u, 99u}) {
        // Replays the scene's own draws: angle first, then spin. The comparison is exact, so
        // swapping the draws or adding one before them changes what a seed looks like and fails
        // here.
        SceneRandom random(seed);
        const double angle = 0.8 * random.unit() - 0.4;
        const double spin = random.unit() < 0.5 ? 1 : -1;
        const HaloScene scene(seed);
        EXPECT_EQ(scene.state().angle, angle);
        EXPECT_EQ(scene.state().spin, spin);
        EXPECT_EQ(scene.glow(), 0.8);
        EXPECT_EQ(scene.state().lengths.size(), 30u);
        EXPECT_TRUE(scene.state().waves.empty());
    }
}

TEST(HaloScene, Targets)
{
    // Positions are taken at bar centres and run downwards, from about 0.983 at index 0 to 0.017
    // at index 29.
    EXPECT_DOUBLE_EQ(HaloScene::position(0), 1 - 0.5 / 30);
    EXPECT_DOUBLE_EQ(HaloScene::position(29), 1 - 29.5 / 30);
    struct Case {
        float bar;
        int index;
        float target;
    };
    // For a bar of 0.5 this gives (0.0787 + 0.36) / 0.82 = 0.535 at index 0 and 0.441 at index 29,
    // so equal input stands slightly taller at the low indices.
    const auto expected = [](int i, float bar) {
        return std::clamp((0.08f * static_cast<float>(HaloScene::position(i)) + bar - 0.14f) / 0.82f, 0.0f, 1.0f);
    };
    // The last three cases leave the range: 1.145 is cut to 1 and -0.047 to 0. NaN passes through
    // std::clamp unchanged, so the scene has to turn it into 0 by a step of its own.
    for (const Case c : {Case{0.5f, 0, expected(0, 0.5f)}, Case{0.5f, 29, expected(29, 0.5f)}, Case{1, 0, 1},
                         Case{0.1f, 29, 0}, Case{std::numeric_limits<float>::quiet_NaN(), 3, 0}}) {
        SCOPED_TRACE(c.index);
        HaloScene scene(1);
        scene.update(haloBars(c.bar), haloTick);
        EXPECT_FLOAT_EQ(scene.state().targets[static_cast<std::size_t>(c.index)], c.target);
    }
    // Checks the helper above against a value worked out by hand, so that a slip in the helper
    // cannot agree with the same slip in the scene.
    EXPECT_NEAR(expected(0, 0.5f), (0.08 * (1 - 0.5 / 30) + 0.36) / 0.82, 1e-6);
    // No bars at all: every target is 0.
    HaloScene scene(1);
    VisualizerInput empty = VisualizerInput::silence();
    empty.bars.clear();
    scene.update(empty, haloTick);
    for (const float target : scene.state().targets)
        EXPECT_EQ(target, 0.0f);
}

TEST(HaloScene, BarsEaseAndCapsFall)
{
    HaloScene scene(1);
    scene.update(haloBars(1), haloTick);
    // Rise 1 - 0.35^2 at 30 frames a second.
    EXPECT_FLOAT_EQ(scene.state().lengths[5], static_cast<float>(1 - std::pow(0.35, 2)));
    for (int i = 0; i < 30; ++i)
        scene.update(haloBars(1), haloTick);
    // After 31 loud frames the bar has all but reached its target, and a cap on a rising bar sits
    // exactly on its top.
    const float top = scene.state().lengths[5];
    EXPECT_EQ(scene.state().caps[5], top);

    // Falling is slower than rising: 0.86 to the 6th leaves about 0.40 of the length after 0.1 s.
    scene.update(haloBars(0, 0), 0.1);
    const float fallen = top * static_cast<float>(std::pow(0.86, 6));
    EXPECT_NEAR(scene.state().lengths[5], fallen, 1e-6);
    // The cap speeds up by 1.6 a second squared: 1.6 x 0.1 = 0.16, which moves it 0.016 in this
    // frame. The next frame doubles the speed and so the drop, to 0.032.
    EXPECT_FLOAT_EQ(scene.state().capFalls[5], 0.16f);
    EXPECT_FLOAT_EQ(scene.state().caps[5], top - 0.016f);
    scene.update(haloBars(0, 0), 0.1);
    EXPECT_FLOAT_EQ(scene.state().caps[5], top - 0.016f - 0.032f);
    // Never below the bar.
    for (int i = 0; i < 40; ++i)
        scene.update(haloBars(0, 0), 0.1);
    // Falling freely, a cap would need about 11 such frames to cover the full length, so after 40
    // it has landed and follows the bar exactly.
    EXPECT_EQ(scene.state().caps[5], scene.state().lengths[5]);
}

TEST(HaloScene, TurnsOnlyWithSoundAndAtMostOneSpeed)
{
    HaloScene scene(3);
    const double start = scene.state().angle;
    const auto& inputs = SH::inputs(SH::Script::silence);
    for (const auto& input : inputs)
        scene.update(input, SH::tick);
    EXPECT_EQ(scene.state().angle, start);

    // A level of 4 must turn the ring no faster than a level of 1, so the level is limited before
    // it sets the speed. Both scenes use seed 3 and therefore begin at the angle in start.
    for (const float level : {1.0f, 4.0f}) {
        HaloScene loud(3);
        for (int i = 0; i < 300; ++i) {
            const double before = loud.state().angle;
            loud.update(haloBars(0.8f, level), haloTick);
            // The limit is 0.35 radians a second, about 0.0117 a frame. The tiny extra allows for
            // rounding in the growing angle.
            EXPECT_LE(std::abs(loud.state().angle - before), 0.35 * haloTick + 1e-12);
        }
        // Ten seconds at full speed make 3.5 radians; the tolerance of 0.1 covers the frames in
        // which the level is still easing up.
        EXPECT_NEAR(std::abs(loud.state().angle - start), 300 * haloTick * 0.35, 0.1);
    }
    // Silence again: the eased level falls and the ring stops.
    for (int i = 0; i < 200; ++i)
        scene.update(VisualizerInput::silence(), haloTick);
    const double resting = scene.state().angle;
    scene.update(VisualizerInput::silence(), haloTick);
    EXPECT_NEAR(scene.state().angle, resting, 1e-12);
}

TEST(HaloScene, ARingPerBeatForThreeQuartersOfASecond)
{
    HaloScene scene(1);
    VisualizerInput beat = haloBars(0.5f);
    beat.beat = true;
    for (int i = 1; i <= 60; ++i) {
        scene.update(beat, haloTick);
        // A ring starts at age 0 in the frame of its beat. Ages 0 to 22/30 s fit below 0.75 and
        // 23/30 = 0.767 does not, so the count stops at 23.
        EXPECT_EQ(scene.state().waves.size(), static_cast<std::size_t>(std::min(i, 23)));
        EXPECT_EQ(scene.state().waves.back(), 0.0);
        EXPECT_LT(scene.state().waves.front(), 0.75);
        // Read backwards the ages rise, so new rings go to the back and the oldest leaves from the
        // front.
        EXPECT_TRUE(std::is_sorted(scene.state().waves.rbegin(), scene.state().waves.rend()));
    }
}

TEST(HaloScene, SilentFrame)
{
    for (const auto look : SH::looks) {
        HaloScene scene(1);
        for (const auto& input : SH::inputs(SH::Script::silence))
            scene.update(input, SH::tick);
        const QImage frame = haloFrame(scene, look, 10);
        // The disc radius is 13.5 points; no disc glow, the rim in the ink at alpha 0.55, 1.1 wide.
        EXPECT_EQ(haloAlpha(frame, QPointF(460, 460)), 0);
        EXPECT_EQ(haloAlpha(frame, QPointF(460, 460 - 120)), 0);
        // 0.55 x 255 is 140. At scale 10 the rim covers 129.5 to 140.5 pixels from the centre, so
        // 4 pixels inwards is still rim while 7 either way is bare.
        EXPECT_NEAR(haloAlpha(frame, QPointF(460, 460 - 135)), 140, 1);
        EXPECT_NEAR(haloAlpha(frame, QPointF(460 + 135, 460)), 140, 1);
        EXPECT_NEAR(haloAlpha(frame, QPointF(460, 460 - 135 + 4)), 140, 1);
        EXPECT_EQ(haloAlpha(frame, QPointF(460, 460 - 135 + 7)), 0);
        EXPECT_EQ(haloAlpha(frame, QPointF(460, 460 - 135 - 7)), 0);
        // pixelColor undoes the premultiplied alpha, so the rim can be compared with the ink
        // directly.
        const QColor rim = frame.pixelColor(460, 460 - 135);
        const RGB ink = SH::style(look).ink;
        EXPECT_NEAR(rim.redF(), ink.r, 0.02);
        EXPECT_NEAR(rim.greenF(), ink.g, 0.02);
        EXPECT_NEAR(rim.blueF(), ink.b, 0.02);
        EXPECT_TRUE(scene.state().roots.empty());
    }
}

TEST(HaloScene, ShortBarsKeepTheirCapDots)
{
    HaloScene scene(4);
    for (int i = 0; i < 40; ++i)
        scene.update(haloBars(1), haloTick);
    for (int i = 0; i < 13; ++i)
        scene.update(haloBars(0, 0), haloTick);
    const auto& s = scene.state();
    // 13 quiet frames shrink the bar to about 0.02, or 0.4 points of 21, while its cap is still
    // near 0.84. These two checks make sure that the frame really shows a cap without a bar.
    ASSERT_LE(21 * s.lengths[10], 0.6f);
    ASSERT_GT(21 * s.caps[10], 21 * s.lengths[10] + 1.5f);
    const QImage frame = haloFrame(scene, SH::Look::dark, 4);
    EXPECT_TRUE(s.roots.empty());
    EXPECT_TRUE(s.tips.empty());
    // The disc grows with bass and pulse, and everything outside it is measured from this radius:
    // a gap of 2.6, the cap's height, then 1.3 to the middle of the dot.
    const double radius = 13.5 + 3.5 * static_cast<double>(s.bass) + 1.6 * static_cast<double>(s.pulse);
    const double distance = radius + 2.6 + 21 * static_cast<double>(s.caps[10]) + 1.3;
    for (const double side : {1.0, -1.0}) {
        // Each bar is drawn on both sides, pi / 30 or 6 degrees apart, with angle 0 at the top.
        // Index 10 lies 63 degrees from the scene's own angle, hence 10.5.
        const double theta = s.angle + 10.5 * side * std::numbers::pi / 30;
        const QPointF dot(46 + distance * std::sin(theta), 46 - distance * std::cos(theta));
        EXPECT_NEAR(haloAlpha(frame, dot * 4), 230, 2) << side;
        // The bar's place below the dot is empty.
        const double foot = radius + 2.6 + 0.3;
        EXPECT_EQ(haloAlpha(frame, QPointF(46 + foot * std::sin(theta), 46 - foot * std::cos(theta)) * 4), 0);
    }

    // A standing bar draws both parts.
    HaloScene loud(4);
    for (int i = 0; i < 10; ++i)
        loud.update(haloBars(0.8f), haloTick);
    haloFrame(loud, SH::Look::light, 2);
    // 30 bars on two sides make 60, with two entries for each in either list.
    EXPECT_EQ(loud.state().roots.size(), 120u);
    EXPECT_EQ(loud.state().tips.size(), 120u);
}

TEST(HaloScene, BadTimeStepsMoveNothing)
{
    HaloScene scene(5);
    VisualizerInput beat = haloBars(0.7f);
    beat.beat = true;
    beat.bass = 0.6f;
    // A beat and then lower bars leave a live ring and falling caps, so there is something that a
    // bad step could disturb.
    scene.update(beat, haloTick);
    scene.update(haloBars(0.2f), haloTick);
    const HaloScene::State before = scene.state();
    // Both steps are compared with the same saved copy, and the input differs from it in bars,
    // level and bass. NaN never equals itself, so a NaN that got into the state would fail too.
    for (const double dt : {std::numeric_limits<double>::quiet_NaN(), -1.0}) {
        VisualizerInput input = haloBars(0.1f, 0.9f);
        input.bass = 1;
        scene.update(input, dt);
        const auto& s = scene.state();
        EXPECT_EQ(s.lengths, before.lengths) << dt;
        EXPECT_EQ(s.caps, before.caps) << dt;
        EXPECT_EQ(s.capFalls, before.capFalls) << dt;
        EXPECT_EQ(s.angle, before.angle) << dt;
        EXPECT_EQ(s.bass, before.bass) << dt;
        EXPECT_EQ(s.level, before.level) << dt;
        EXPECT_EQ(s.waves, before.waves) << dt;
    }
}

TEST(HaloScene, StyleCacheAndDeterminism)
{
    HaloScene scene(1);
    haloFrame(scene, SH::Look::dark, 1);
    ASSERT_TRUE(scene.state().paints);
    EXPECT_TRUE(scene.state().paints->disc);
    EXPECT_EQ(scene.state().paints->style, SH::style(SH::Look::dark));
    // The paints are kept between frames and must be rebuilt when the style changes, or the light
    // look would be drawn in dark colours.
    haloFrame(scene, SH::Look::light, 1);
    EXPECT_EQ(scene.state().paints->style, SH::style(SH::Look::light));
    EXPECT_EQ(scene.state().paints->tip, SH::style(SH::Look::light).accent);

    const auto a = SH::run(SH::Visualizer::halo, 7, SH::Script::steady120, SH::Look::dark);
    const auto b = SH::run(SH::Visualizer::halo, 7, SH::Script::steady120, SH::Look::dark);
    const auto c = SH::run(SH::Visualizer::halo, 8, SH::Script::steady120, SH::Look::dark);
    ASSERT_EQ(a.shots.size(), 3u);
    for (std::size_t i = 0; i < a.shots.size(); ++i) {
        // Without this, two blank pictures would pass as equal.
        EXPECT_GT(SH::coverage(a.shots[i].image), 0.05);
        EXPECT_EQ(SH::difference(a.shots[i].image, b.shots[i].image), 0);
    }
    EXPECT_GT(SH::difference(a.shots[2].image, c.shots[2].image), 32);
}

TEST(HaloScene, Sheets)
{
    // Only the number of sheets is checked, not what they show.
    EXPECT_EQ(SH::writeSheets(SH::Visualizer::halo).size(), 2u);
}
