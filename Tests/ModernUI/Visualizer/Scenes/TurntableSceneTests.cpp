// The turntable: the arm at rest and in play, the side's length, the motor and the strobe, the
// scratch of a drop, bad ticks, the cached deck and groove table, and the four label designs.
#include "ModernUI/Visualizer/Scenes/TurntableScene.hpp"

#include "ModernUI/Visualizer/SceneRenderer.hpp"
#include "Support/Scenes/SceneHarness.hpp"

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <limits>
#include <numbers>
#include <set>

using namespace modernui;
namespace SH = testsupport::SceneHarness;

namespace {

constexpr double turntableOmega = TurntableScene::fullSpeed;

// A tick that counts as playing: level 0.5 and 19 bars at 0.6, the rest as in silence. The
// argument sets the beat alone, so a test that wants a drop has to set it on the result.
VisualizerInput turntableLoud(bool beat = false)
{
    VisualizerInput input = VisualizerInput::silence();
    input.level = 0.5f;
    input.bars.assign(19, 0.6f);
    input.beat = beat;
    return input;
}

// 92 points at scale 2 make 184 pixels, so a point on the deck sits at twice its coordinates in
// the image. A failed render comes back as a null image.
QImage turntableRender(TurntableScene& scene, SH::Look look = SH::Look::dark)
{
    const auto image = SceneRenderer::renderScene(scene, SH::style(look), QSizeF(92, 92), 2);
    return image ? *image : QImage();
}

// Loud ticks until the needle is down on its groove.
void turntableSettle(TurntableScene& scene)
{
    // 300 ticks of 1/30 s are 10 s: enough for the arm to swing over and lower, yet far short of
    // the 75 s side.
    for (int i = 0; i < 300; ++i)
        scene.update(turntableLoud(), 1.0 / 30);
}

} // namespace

TEST(TurntableScene, Sheets)
{
    EXPECT_EQ(SH::writeSheets(SH::Visualizer::turntable).size(), 2u);
}

TEST(TurntableScene, SameSeedSameFramesAndSeedsDiffer)
{
    for (const auto script : SH::scripts) {
        const auto a = SH::run(SH::Visualizer::turntable, 1, script, SH::Look::dark);
        const auto b = SH::run(SH::Visualizer::turntable, 1, script, SH::Look::dark);
        const auto c = SH::run(SH::Visualizer::turntable, 2, script, SH::Look::dark);
        ASSERT_FALSE(a.shots.empty());
        EXPECT_EQ(SH::difference(a.shots.back().image, b.shots.back().image), 0);
        EXPECT_GT(SH::difference(a.shots.back().image, c.shots.back().image), 0);
    }
}

TEST(TurntableScene, UnheardSceneRestsButFlashesOnBeats)
{
    TurntableScene scene(3);
    EXPECT_EQ(scene.glow(), 0);
    EXPECT_EQ(scene.framesPerSecond(), 30);
    VisualizerInput beat = VisualizerInput::silence();
    beat.beat = true;
    // Beats fall on ticks 0, 15, 30 and 45, all without level or bars. The extra beat after the
    // loop makes the flash fresh, so it can be compared exactly before it fades.
    for (int i = 0; i < 60; ++i)
        scene.update(i % 15 == 0 ? beat : VisualizerInput::silence(), 1.0 / 30);
    scene.update(beat, 1.0 / 30);
    const auto& s = scene.state();
    EXPECT_EQ(s.arm, 1.605702911834783);
    EXPECT_EQ(s.lift, 0);
    EXPECT_EQ(s.platter, 0);
    EXPECT_EQ(s.spin, 0);
    EXPECT_EQ(s.strobe, 0);
    EXPECT_FALSE(s.played);
    EXPECT_EQ(s.flash, 0.7);
    // The flash lights the rings although nothing plays.
    EXPECT_GT(SH::difference(turntableRender(scene),
                             [] {
                                 // Same seed but no ticks, so the two pictures differ by the flash
                                 // and not by the seed's choices.
                                 TurntableScene quiet(3);
                                 return turntableRender(quiet);
                             }()),
              40);
}

TEST(TurntableScene, PlayAngle)
{
    EXPECT_NEAR(TurntableScene::playAngle(0), 1.92127, 1e-5);
    EXPECT_NEAR(TurntableScene::playAngle(1), 2.20690, 1e-5);
    EXPECT_EQ(TurntableScene::playAngle(-0.5), TurntableScene::playAngle(0));
    EXPECT_EQ(TurntableScene::playAngle(3), TurntableScene::playAngle(1));
    // The stylus lies at the radius the progress asks for.
    for (const double progress : {0.0, 0.4, 1.0}) {
        // kinkTurn is taken off here and added back below, so x and y use playAngle itself. The
        // pivot is at (81, 17) and the record's centre at (40, 48), which makes the hypotenuse the
        // stylus's distance from the centre: 29.5 at the lead-in, 23.7 at progress 0.4 and 15 at
        // the end.
        const double a = TurntableScene::playAngle(progress) - TurntableScene::kinkTurn;
        const double x = 81 + TurntableScene::reach * std::cos(a + TurntableScene::kinkTurn) - 40;
        const double y = 17 + TurntableScene::reach * std::sin(a + TurntableScene::kinkTurn) - 48;
        EXPECT_NEAR(std::hypot(x, y), 29.5 - 14.5 * progress, 1e-9);
    }
}

TEST(TurntableScene, ArmSwingsOverAndASideLasts75Seconds)
{
    TurntableScene scene(4);
    turntableSettle(scene);
    const auto& s = scene.state();
    EXPECT_TRUE(s.played);
    EXPECT_LT(s.lift, 0.05);
    EXPECT_EQ(s.arm, TurntableScene::playAngle(s.progress));

    const double dt = 1.0 / 30;
    const double start = s.progress;
    int ticks = 0;
    double previous = start;
    // Progress grows until the side ends and then falls to 0, which ends the loop. The tick limit
    // is for a progress that stands still, as >= would then hold for ever.
    while (s.progress >= previous && ticks < 100000) {
        previous = s.progress;
        scene.update(turntableLoud(), dt);
        ++ticks;
    }
    EXPECT_EQ(s.progress, 0);
    // From a start of 0.1, for example, 0.9 of the side is left: 67.5 s or 2025 ticks. Two ticks
    // are allowed for rounding to whole ticks.
    EXPECT_NEAR(ticks * dt, (1 - start) * 75, 2 * dt);
    // The arm lifts and travels back to the lead-in, then lowers there.
    EXPECT_GT(std::abs(s.arm - TurntableScene::playAngle(0)), 0.2);
    // The arm gets at most 4 s to return. Progress must still be 0 when the lift reaches 0, so the
    // side doesn't run on while the needle is in the air.
    for (int i = 0; i < 120 && s.lift > 0; ++i)
        scene.update(turntableLoud(), dt);
    EXPECT_EQ(s.lift, 0);
    EXPECT_EQ(s.progress, 0);
    EXPECT_EQ(s.arm, TurntableScene::playAngle(0));
}

TEST(TurntableScene, MotorRunsUpAndStops)
{
    TurntableScene scene(5);
    for (int i = 0; i < 5; ++i)
        scene.update(turntableLoud(), 0.05);
    // The run-up takes 0.3 s: five ticks of 0.05 s leave the platter short of full speed and the
    // sixth gets there. Summed steps may miss the target by a rounding error, so exact equality is
    // asked for one tick later.
    EXPECT_LT(scene.state().platter, turntableOmega);
    scene.update(turntableLoud(), 0.05);
    EXPECT_NEAR(scene.state().platter, turntableOmega, 1e-12);
    scene.update(turntableLoud(), 0.05);
    EXPECT_EQ(scene.state().platter, turntableOmega);
    for (int i = 0; i < 6; ++i)
        scene.update(VisualizerInput::silence(), 0.05);
    // Stopping takes slightly longer than starting: after 0.3 s the platter still turns, and
    // another 0.02 s bring it to rest.
    EXPECT_GT(scene.state().platter, 0);
    scene.update(VisualizerInput::silence(), 0.02);
    EXPECT_NEAR(scene.state().platter, 0, 1e-12);
    scene.update(VisualizerInput::silence(), 0.05);
    EXPECT_EQ(scene.state().platter, 0);
}

TEST(TurntableScene, StrobeDrift)
{
    TurntableScene scene(6);
    const double dt = 0.02;
    scene.update(turntableLoud(), dt);
    double before = scene.state().strobe;
    scene.update(turntableLoud(), dt); // platter well below half speed
    // Below half speed the strobe value rises, between half and full speed it falls, and at full
    // speed it stands still. The ten ticks up to the next check make 0.2 s of the 0.3 s run-up,
    // which lies in the falling part.
    EXPECT_GT(scene.state().strobe, before);
    for (int i = 0; i < 8; ++i)
        scene.update(turntableLoud(), dt);
    ASSERT_GT(scene.state().platter, turntableOmega / 2);
    ASSERT_LT(scene.state().platter, turntableOmega);
    before = scene.state().strobe;
    scene.update(turntableLoud(), dt);
    EXPECT_LT(scene.state().strobe, before);
    for (int i = 0; i < 20; ++i)
        scene.update(turntableLoud(), dt);
    ASSERT_EQ(scene.state().platter, turntableOmega);
    before = scene.state().strobe;
    scene.update(turntableLoud(), dt);
    EXPECT_EQ(scene.state().strobe, before);
}

TEST(TurntableScene, DropScratches)
{
    TurntableScene scene(7);
    turntableSettle(scene);
    VisualizerInput drop = turntableLoud(true);
    drop.drop = true;
    const double dt = 1.0 / 30;
    scene.update(drop, dt);
    const auto& s = scene.state();
    // Beat and drop are both set in this tick; the drop's 1.5 wins over the 0.7 of a plain beat.
    EXPECT_EQ(s.flash, 1.5);
    ASSERT_TRUE(s.scratch.has_value());
    double t = dt;
    EXPECT_DOUBLE_EQ(*s.scratch, t);
    for (int i = 0; i < 5; ++i) {
        scene.update(turntableLoud(), dt);
        // The spin comes from the scratch's age at the start of the tick, so t grows after the
        // check. At t = 1/30 it is -22 * 0.743 * 0.98, about -16; by 4/30 the sine has changed
        // sign and the platter is pushed forwards.
        EXPECT_DOUBLE_EQ(s.spin, -22 * std::sin(8 * std::numbers::pi * t) * (1 - 0.6 * t));
        t += dt;
    }
    // A second drop restarts it.
    scene.update(drop, dt);
    EXPECT_DOUBLE_EQ(*s.scratch, dt);
    // It ends by itself after half a second...
    for (int i = 0; i < 15; ++i)
        scene.update(turntableLoud(), dt);
    // The drop's own tick and these fifteen make 16/30 s, just past the limit.
    EXPECT_FALSE(s.scratch.has_value());
    // ...and silence cuts it short.
    scene.update(drop, dt);
    ASSERT_TRUE(s.scratch.has_value());
    scene.update(VisualizerInput::silence(), dt);
    EXPECT_FALSE(s.scratch.has_value());
}

TEST(TurntableScene, EmptyBarsGiveNoRingLevels)
{
    TurntableScene scene(8);
    VisualizerInput input = turntableLoud();
    input.bars.clear();
    for (int i = 0; i < 30; ++i)
        scene.update(input, 1.0 / 30);
    for (const double level : scene.state().levels)
        EXPECT_EQ(level, 0);
    scene.update(turntableLoud(), 1.0 / 30);
    // One tick with bars lifts the first ring, so the zeros above come from the empty list and not
    // from an input taken as silence.
    EXPECT_GT(scene.state().levels[0], 0);
}

TEST(TurntableScene, BadTicksMoveNothingAndLongOnesAreCapped)
{
    TurntableScene scene(9);
    turntableSettle(scene);
    VisualizerInput drop = turntableLoud(true);
    drop.drop = true;
    scene.update(drop, 1.0 / 30);
    // Zero, negative, NaN and infinite steps are all refused. The copy goes through the same seed
    // and ticks as the scene, so the bad tick is the one thing that could set them apart. The
    // scratch and the flash are still running, which would reveal a decay that went on regardless.
    for (const double dt :
         {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        TurntableScene copy(9);
        turntableSettle(copy);
        copy.update(drop, 1.0 / 30);
        copy.update(turntableLoud(), dt);
        const auto& a = scene.state();
        const auto& b = copy.state();
        EXPECT_EQ(a.angle, b.angle);
        EXPECT_EQ(a.platter, b.platter);
        EXPECT_EQ(a.strobe, b.strobe);
        EXPECT_EQ(a.scratch, b.scratch);
        EXPECT_EQ(a.levels, b.levels);
        EXPECT_EQ(a.flash, b.flash);
        EXPECT_EQ(a.shimmer, b.shimmer);
        EXPECT_EQ(a.progress, b.progress);
        EXPECT_EQ(a.arm, b.arm);
        EXPECT_EQ(a.lift, b.lift);
    }
    TurntableScene one(10);
    TurntableScene quarter(10);
    // A finite step of 1 s is cut to 0.25 s, unlike infinity, which moves nothing.
    one.update(turntableLoud(), 1);
    quarter.update(turntableLoud(), 0.25);
    EXPECT_EQ(one.state().platter, quarter.state().platter);
    EXPECT_EQ(one.state().angle, quarter.state().angle);
    EXPECT_EQ(one.state().levels, quarter.state().levels);
    EXPECT_EQ(one.state().lift, quarter.state().lift);
}

TEST(TurntableScene, DeckAndGroovesAreCached)
{
    TurntableScene scene(11);
    turntableSettle(scene);
    SceneStyle style = SH::style(SH::Look::dark);
    ASSERT_TRUE(SceneRenderer::renderScene(scene, style, QSizeF(92, 92), 2));
    ASSERT_TRUE(scene.state().paints.has_value());
    const auto body = scene.state().paints->body.cacheKey();
    const auto entries = scene.state().grooves.entries.data();
    EXPECT_EQ(scene.state().paints->width, 184);
    EXPECT_EQ(scene.state().grooves.width, 184);

    SceneStyle near = style;
    // Red moves towards the middle of its range so that it stays within 0 and 1. A step of 0.015
    // is close enough to keep the painted deck; the 0.05 below is not.
    near.ink = RGB(style.ink.r > 0.5 ? style.ink.r - 0.015 : style.ink.r + 0.015, style.ink.g, style.ink.b);
    ASSERT_TRUE(SceneRenderer::renderScene(scene, near, QSizeF(92, 92), 2));
    EXPECT_EQ(scene.state().paints->body.cacheKey(), body);

    SceneStyle far = style;
    far.ink = RGB(style.ink.r > 0.5 ? style.ink.r - 0.05 : style.ink.r + 0.05, style.ink.g, style.ink.b);
    ASSERT_TRUE(SceneRenderer::renderScene(scene, far, QSizeF(92, 92), 2));
    EXPECT_NE(scene.state().paints->body.cacheKey(), body);
    // The groove table depends on the size and not on the colours, so a new ink repaints the deck
    // but keeps the table.
    EXPECT_EQ(scene.state().grooves.entries.data(), entries);

    ASSERT_TRUE(SceneRenderer::renderScene(scene, far, QSizeF(100, 92), 2));
    EXPECT_EQ(scene.state().paints->width, 200);
    EXPECT_EQ(scene.state().grooves.width, 200);
    EXPECT_EQ(scene.state().grooves.pixels.size(), 200u * 184u);
}

TEST(TurntableScene, GrooveTable)
{
    const auto grooves = TurntableScene::grooveTable(QSizeF(92, 92), 184, 184);
    ASSERT_FALSE(grooves.entries.empty());
    std::set<int> rings;
    for (const auto& entry : grooves.entries) {
        ASSERT_GE(entry.index, 0);
        // The index addresses one pixel of the 184 by 184 picture; from 33856 on it would lie
        // outside it.
        ASSERT_LT(entry.index, 184 * 184);
        ASSERT_LE(entry.ring, 7);
        ASSERT_GE(entry.angle, 0);
        ASSERT_LE(entry.angle, std::numbers::pi / 2 + 1e-6);
        ASSERT_LE(std::abs(entry.radial), 1.6f + 1e-4f);
        rings.insert(entry.ring);
    }
    EXPECT_EQ(rings.size(), 8u);
    EXPECT_TRUE(TurntableScene::grooveTable(QSizeF(0, 0), 0, 0).entries.empty());
}

TEST(TurntableScene, FourLabelsBySeed)
{
    std::set<int> seen;
    for (std::uint64_t seed = 1; seed < 64 && seen.size() < 4; ++seed) {
        TurntableScene scene(seed);
        const int label = static_cast<int>(scene.state().label);
        // Seeds that repeat a design are skipped, so each design is rendered once and the search
        // ends at the fourth.
        if (!seen.insert(label).second)
            continue;
        const QImage image = turntableRender(scene);
        ASSERT_FALSE(image.isNull());
        // The label and spindle are painted at the record's centre.
        EXPECT_EQ(qAlpha(image.pixel(80, 96)), 255) << "label " << label;
    }
    EXPECT_EQ(seen.size(), 4u);
}

TEST(TurntableScene, ZeroWidthDrawsNothing)
{
    TurntableScene scene(12);
    const auto image = SceneRenderer::renderScene(scene, SH::style(SH::Look::dark), QSizeF(0, 92), 2);
    // No image and a blank one are both accepted; what counts is that a width of 0 paints nothing.
    if (image) {
        EXPECT_EQ(SH::coverage(*image, 1), 0);
    }
}
