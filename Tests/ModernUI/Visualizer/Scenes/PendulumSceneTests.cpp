// The pendulum wave: the rig, silence, beats, drops, ticks and the picture.
#include "ModernUI/Visualizer/Scenes/PendulumScene.hpp"

#include "ModernUI/Visualizer/SceneRandom.hpp"
#include "ModernUI/Visualizer/SceneRenderer.hpp"
#include "ModernUI/Visualizer/VisualizerInput.hpp"
#include "Support/Scenes/SceneHarness.hpp"

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

using namespace modernui;
namespace SH = testsupport::SceneHarness;

namespace {

constexpr double pendulumTick = 1.0 / 30;

// The bars climb from 0.3 in steps of 0.03, so the bands differ from one another. Level and bass
// are both 0.5, the value that returns in the expected kick of BeatsJoltAndKick.
VisualizerInput pendulumSound(bool beat = false, bool drop = false, float breakdown = 0)
{
    VisualizerInput input = VisualizerInput::silence();
    input.level = 0.5f;
    input.bass = 0.5f;
    input.pulse = beat ? 1.0f : 0.3f;
    input.beat = beat;
    input.drop = drop;
    input.breakdown = breakdown;
    for (std::size_t i = 0; i < input.bars.size(); ++i)
        input.bars[i] = 0.3f + 0.03f * static_cast<float>(i);
    return input;
}

// Angle and turn are the sine and cosine parts of one swing, so their hypotenuse is its size
// whatever the phase. Tests can then compare sizes while the pendulums keep moving.
double pendulumAmplitude(const PendulumScene::Pendulum& p)
{
    return std::hypot(p.angle, p.turn);
}

} // namespace

TEST(PendulumScene, TheRig)
{
    const PendulumScene scene(1);
    const PendulumScene::State& s = scene.state();
    for (int i = 0; i < 15; ++i) {
        // The first pendulum makes 34 swings and the last 20. As these are whole numbers, all of
        // them are back in line after 36 s.
        const auto& p = s.pendulums[static_cast<std::size_t>(i)];
        // 34 - i swings in 36 s.
        EXPECT_NEAR(p.omega * 36 / (2 * std::numbers::pi), 34 - i, 1e-12) << i;
        EXPECT_NEAR(p.x, 15 + 62.0 * i / 14, 1e-12);
    }
    EXPECT_DOUBLE_EQ(s.pendulums[0].length, 40);
    // The lengths are not evenly spaced, which would give 49 here. They follow the square of the
    // period, scaled to run from 40 to 58: 27 swings give (34/27)² = 1.586 and the last pendulum
    // 2.89, so 0.586/1.89 of 18 adds 5.578.
    EXPECT_NEAR(s.pendulums[7].length, 45.578, 0.001);
    EXPECT_NEAR(s.pendulums[14].length, 58, 1e-9);
    // Half of the 62 wide row added to 15 puts the middle pendulum at 46.
    EXPECT_DOUBLE_EQ(s.pendulums[7].x, 46);
    EXPECT_EQ(scene.glow(), 0.8);
    EXPECT_EQ(scene.framesPerSecond(), 30);
    EXPECT_EQ(s.hueShift, 2);
    for (const std::uint64_t seed : {0ull, 5ull, 77ull}) {
        SceneRandom random(seed);
        // The hue shift is the first draw from the seed, so an earlier draw added to the
        // constructor would change it.
        EXPECT_EQ(PendulumScene(seed).state().hueShift, random.integer(4));
    }
}

TEST(PendulumScene, DropGathersOntoTheMiddlePendulum)
{
    PendulumScene scene(2);
    // Three seconds with a beat every half second spread the pendulums well apart, so that
    // gathering them has something to do.
    for (int i = 0; i < 90; ++i)
        scene.update(pendulumSound(i % 15 == 0), pendulumTick);
    const auto middle = scene.state().pendulums[7];
    // A step of zero separates the drop from the passing of time: the countdown is still at its
    // full 0.3 and the phase is that of the pendulum copied above.
    scene.update(pendulumSound(false, true), 0);
    EXPECT_EQ(scene.state().gather, 0.3) << "dt 0 still gathers";
    EXPECT_DOUBLE_EQ(scene.state().gatherPhase, std::atan2(middle.angle, middle.turn));
    // Nine ticks of 1/30 s are just the 0.3 s the gathering lasts.
    for (int i = 0; i < 9; ++i)
        scene.update(pendulumSound(), pendulumTick);
    // After 0.3 s (four time constants) all swing alike at about 0.6 radians.
    const double phase = scene.state().gatherPhase;
    // Four time constants leave about e^-4, or 2 percent, of the first distance, hence the wide
    // tolerance. Checking both angle and turn pins the phase as well as the size.
    for (const auto& p : scene.state().pendulums) {
        EXPECT_NEAR(p.angle, 0.6 * std::sin(phase), 0.08);
        EXPECT_NEAR(p.turn, 0.6 * std::cos(phase), 0.08);
    }
    // Taking 1/30 from 0.3 nine times may leave a rounding remainder, so the end is not tested as
    // an exact zero.
    EXPECT_LE(scene.state().gather, 0.0 + 1e-9);
    // A second drop restarts from the current phase.
    scene.update(pendulumSound(), pendulumTick);
    const auto now = scene.state().pendulums[7];
    scene.update(pendulumSound(false, true), 0);
    EXPECT_EQ(scene.state().gather, 0.3);
    EXPECT_DOUBLE_EQ(scene.state().gatherPhase, std::atan2(now.angle, now.turn));
}

TEST(PendulumScene, SilenceFadesAndIgnoresBeats)
{
    PendulumScene scene(3);
    for (int i = 0; i < 90; ++i)
        scene.update(pendulumSound(i % 15 == 0), pendulumTick);
    const PendulumScene::State before = scene.state();
    ASSERT_GT(before.energy, 0.99);
    // A beat flag on silent input must count for nothing, so the flag is set by hand here.
    VisualizerInput quiet = VisualizerInput::silence();
    quiet.beat = true;
    const double t = 0.02;
    scene.update(quiet, t);
    const PendulumScene::State& after = scene.state();
    // Energy and amplitude fade at different rates: after 0.02 s, e^-0.25 leaves 78 percent of the
    // energy and e^-0.33 leaves 72 percent of each swing.
    EXPECT_NEAR(after.energy, before.energy * std::exp(-t / 0.08), 1e-12);
    for (std::size_t i = 0; i < 15; ++i)
        EXPECT_NEAR(pendulumAmplitude(after.pendulums[i]), pendulumAmplitude(before.pendulums[i]) * std::exp(-t / 0.06),
                    1e-12);
    // No kick: the spring only settles.
    double speed = before.joltSpeed;
    double jolt = before.jolt;
    // The spring is solved in steps of at most 1/120 s: 0.02 x 120 = 2.4 is rounded up to 3.
    const int n = static_cast<int>(std::ceil(t * 120));
    for (int i = 0; i < n; ++i) {
        // Speed is updated first, and the new speed then moves the jolt. The other order, or
        // another number of steps, would miss the scene's result by more than the tolerance.
        speed += t / n * (-900 * jolt - 28 * speed);
        jolt += t / n * speed;
    }
    EXPECT_NEAR(after.joltSpeed, speed, 1e-9);
}

TEST(PendulumScene, BeatsJoltAndKick)
{
    PendulumScene scene(4);
    for (int i = 0; i < 60; ++i)
        scene.update(pendulumSound(), pendulumTick);
    const PendulumScene::State before = scene.state();
    // With no time passing, the beat's direct effect stands alone. The speed jumps by 26, while
    // the displacement stays until a later tick moves it.
    scene.update(pendulumSound(true), 0);
    const PendulumScene::State& after = scene.state();
    EXPECT_DOUBLE_EQ(after.joltSpeed, before.joltSpeed + 26);
    EXPECT_EQ(after.jolt, before.jolt);
    EXPECT_EQ(after.pulse, 1) << "copied even at dt 0";
    // At calm 0 a beat adds 0.04 + 0.03 x 0.5 = 0.055 to a swing, and at calm 1 it adds nothing.
    // The kick changes the size, whatever the phase of the pendulum.
    for (std::size_t i = 0; i < 15; ++i)
        EXPECT_NEAR(pendulumAmplitude(after.pendulums[i]),
                    pendulumAmplitude(before.pendulums[i]) + (1 - before.calm) * (0.04 + 0.03 * 0.5), 1e-12)
            << i;
}

TEST(PendulumScene, BadAndLongTicks)
{
    // None of these steps may move the scene. NaN is the tricky one, since a plain comparison with
    // it is false and a single addition would spread it through the state.
    for (const double dt : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        PendulumScene scene(5);
        for (int i = 0; i < 30; ++i)
            scene.update(pendulumSound(), pendulumTick);
        const PendulumScene::State before = scene.state();
        scene.update(pendulumSound(), dt);
        const PendulumScene::State& after = scene.state();
        EXPECT_EQ(after.energy, before.energy) << dt;
        EXPECT_EQ(after.jolt, before.jolt);
        for (std::size_t i = 0; i < 15; ++i) {
            // Up to rounding: the amplitude is rebuilt as T + (A - T) x e^0.
            EXPECT_NEAR(after.pendulums[i].angle, before.pendulums[i].angle, 1e-12) << dt;
            EXPECT_NEAR(after.pendulums[i].turn, before.pendulums[i].turn, 1e-12) << dt;
            EXPECT_EQ(after.pendulums[i].level, before.pendulums[i].level);
        }
    }
    PendulumScene a(6);
    PendulumScene b(6);
    // A tick is cut to 0.25 s, so 0.3 s must give exactly the same state, as after a stall in the
    // display.
    a.update(pendulumSound(), 0.3);
    b.update(pendulumSound(), 0.25);
    for (std::size_t i = 0; i < 15; ++i)
        EXPECT_EQ(a.state().pendulums[i].angle, b.state().pendulums[i].angle);
    EXPECT_EQ(a.state().jolt, b.state().jolt);
}

TEST(PendulumScene, FirstSoundStartsInLine)
{
    PendulumScene scene(7);
    // The first tick with sound starts the swings at phase 0 and does not advance them by its own
    // 1/30 s, or the angles would already have left 0.
    scene.update(pendulumSound(), pendulumTick);
    for (const auto& p : scene.state().pendulums) {
        EXPECT_EQ(p.angle, 0) << "phase 0";
        EXPECT_GT(p.turn, 0);
    }
}

TEST(PendulumScene, BobsPaintInAngleOrder)
{
    PendulumScene scene(8);
    for (int i = 0; i < 40; ++i)
        scene.update(pendulumSound(i % 15 == 0), pendulumTick);
    // The order is worked out while painting, so a frame has to be rendered before it is read.
    const auto frame = SceneRenderer::renderScene(scene, SH::style(SH::Look::dark), QSizeF(92, 92), 1);
    ASSERT_TRUE(frame);
    const auto& s = scene.state();
    for (std::size_t k = 1; k < 15; ++k) {
        const double before = s.pendulums[static_cast<std::size_t>(s.order[k - 1])].angle;
        const double now = s.pendulums[static_cast<std::size_t>(s.order[k])].angle;
        EXPECT_LE(before, now);
        // Equal angles keep the lower index first, so bobs that overlap at the same angle do not
        // change places from frame to frame.
        if (before == now) {
            EXPECT_LT(s.order[k - 1], s.order[k]) << "stable";
        }
    }
    // At rest every angle is 0: the order is the index order.
    PendulumScene still(8);
    ASSERT_TRUE(SceneRenderer::renderScene(still, SH::style(SH::Look::dark), QSizeF(92, 92), 1));
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(still.state().order[static_cast<std::size_t>(i)], i);
}

TEST(PendulumScene, WidePictureCentresTheSquare)
{
    PendulumScene square(9);
    PendulumScene wide(9);
    const auto a = SceneRenderer::renderScene(square, SH::style(SH::Look::dark), QSizeF(60, 60), 2);
    const auto b = SceneRenderer::renderScene(wide, SH::style(SH::Look::dark), QSizeF(100, 60), 2);
    ASSERT_TRUE(a && b);
    // The wide picture is the square one with 20 empty points either side.
    EXPECT_EQ(SH::difference(b->copy(40, 0, 120, 120), *a), 0);
    EXPECT_EQ(SH::coverage(b->copy(0, 0, 40, 120), 1), 0);
    EXPECT_EQ(SH::coverage(b->copy(160, 0, 40, 120), 1), 0);
}

TEST(PendulumScene, Sheets)
{
    const auto paths = SH::writeSheets(SH::Visualizer::pendulums);
    // One sheet for each of the two looks, the dark one first.
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0].filename().string(), "pendulums-dark.png");
}

TEST(PendulumScene, DeterministicForItsSeed)
{
    for (const SH::Script script : SH::scripts) {
        const auto a = SH::run(SH::Visualizer::pendulums, 1, script, SH::Look::dark);
        const auto b = SH::run(SH::Visualizer::pendulums, 1, script, SH::Look::dark);
        const auto other = SH::run(SH::Visualizer::pendulums, 2, script, SH::Look::dark);
        // Collected over the whole script, since one differing shot is enough and two seeds may
        // well agree in some of them.
        bool differs = false;
        for (std::size_t i = 0; i < a.shots.size(); ++i) {
            EXPECT_EQ(SH::difference(a.shots[i].image, b.shots[i].image), 0);
            differs = differs || SH::difference(a.shots[i].image, other.shots[i].image) > 0;
        }
        EXPECT_TRUE(differs) << SH::toString(script);
    }
}
