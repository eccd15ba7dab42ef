// The fireworks scene: its seeded sky, launch timing and sides, big rockets, the calm fizzle,
// the lull finale, the particle cap and the drawing.
#include "ModernUI/Visualizer/Scenes/FireworksScene.hpp"

#include "ModernUI/Visualizer/SceneRenderer.hpp"
#include "Support/Scenes/SceneHarness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace modernui;
namespace SH = testsupport::SceneHarness;

namespace {

// Steps a FireworksScene through chosen sound inputs, a thirtieth of a second at a time, and
// checks its state for what was launched, burst or faded. Many tests first play half a second of
// beatless sound to raise the scene's activity, then send a single update with a beat, which
// launches one rocket. Later updates without a beat let that rocket fly and burst, so its
// particles can be told apart from the seeded embers. Tests of the drawing render the scene after
// the updates and only then read its sprites and their order.
constexpr double fireworksTick = 1.0 / 30;

// Groove and beat are set separately, so a test can send a kick at any point of the beat. The beat
// interval is fixed at 0.5 s, and a test that needs another tempo overwrites it on the returned
// input.
VisualizerInput fireworksLoud(double groove = 0, bool beat = false, float bass = 0.6f)
{
    VisualizerInput input = VisualizerInput::silence();
    input.level = 0.5f;
    input.bass = bass;
    input.groove = groove;
    input.beat = beat;
    input.beatInterval = 0.5;
    return input;
}

// Loud enough to be lively, without launches.
void fireworksWarm(FireworksScene& scene, float bass = 0.6f)
{
    // Fifteen ticks make 0.5 s. The beat flag stays false throughout, so the first rocket a test
    // sees is the one it asks for.
    for (int i = 0; i < 15; ++i)
        scene.update(fireworksLoud(0, false, bass), fireworksTick);
}

int fireworksEmbers(const FireworksScene& scene)
{
    const auto& p = scene.state().particles;
    return static_cast<int>(std::count_if(p.begin(), p.end(), [](const auto& q) { return q.ember; }));
}

// Extends the rocket's path at constant vx over the time it has left, giving the x where it will
// burst. Subtracting the age makes the result the same whether the rocket was just launched or is
// halfway up.
double fireworksTarget(const FireworksScene::Rocket& r)
{
    return r.x + r.vx * (r.flight - r.age);
}

} // namespace

TEST(FireworksScene, SeedBuildsTheSky)
{
    const FireworksScene scene(3);
    const auto& s = scene.state();
    ASSERT_EQ(s.sky.size(), 18u);
    for (std::size_t i = 0; i < s.sky.size(); ++i) {
        EXPECT_EQ(s.sky[i].sparkle, i < 2);
        // No star may lie in the top left corner, where x is below 0.32 and y below 0.18 together;
        // either one alone is allowed.
        EXPECT_FALSE(s.sky[i].x < 0.32 && s.sky[i].y < 0.18);
    }
    EXPECT_EQ(s.clusters.size(), 2u);
    EXPECT_EQ(s.particles.size(), 10u);
    for (const auto& p : s.particles) {
        EXPECT_TRUE(p.ember);
        EXPECT_GE(p.age, 0.6);
    }
    // Room for the 300 particles of the cap is reserved at construction, so filling up to it needs
    // no reallocation.
    EXPECT_GE(s.particles.capacity(), 300u);
    EXPECT_GE(s.sprites.capacity(), 308u);
    EXPECT_GE(s.sorted.capacity(), 308u);
    EXPECT_EQ(s.counts.size(), 73u);
    EXPECT_EQ(scene.glow(), 1.0);
    EXPECT_EQ(FireworksScene(3).state().sky[5].x, s.sky[5].x);
    EXPECT_NE(FireworksScene(4).state().sky[5].x, s.sky[5].x);
}

TEST(FireworksScene, KickTimesTheRocketToABeat)
{
    FireworksScene scene(1);
    fireworksWarm(scene);
    scene.update(fireworksLoud(0.9, true), fireworksTick);
    ASSERT_EQ(scene.state().rockets.size(), 1u);
    // At groove 0.9 a tenth of the 0.5 s beat is left, 0.05 s; one whole beat more gives 0.55 s,
    // so the burst falls on a beat.
    EXPECT_NEAR(scene.state().rockets[0].flight, 0.55, 0.02);
    scene.update(fireworksLoud(0.9, true), fireworksTick); // within 0.2 s
    EXPECT_EQ(scene.state().rockets.size(), 1u);

    struct Case {
        double interval, groove, flight;
    };
    // With a 0.3 s beat starting at groove 0 the flight is two beats, 0.6 s. A 3 s beat is too
    // long to wait for, so the flight stops at 1.1 s, and the 1.12 bound below is that limit plus
    // the 0.02 tolerance.
    for (const Case c : {Case{0.25, 0.9, 0.625}, Case{0.3, 0.0, 0.6}, Case{3.0, 0.0, 1.1}}) {
        FireworksScene other(2);
        fireworksWarm(other);
        VisualizerInput kick = fireworksLoud(c.groove, true);
        kick.beatInterval = c.interval;
        other.update(kick, fireworksTick);
        ASSERT_EQ(other.state().rockets.size(), 1u);
        EXPECT_NEAR(other.state().rockets[0].flight, c.flight, 0.02 + 1e-9) << c.interval;
        EXPECT_LE(other.state().rockets[0].flight, 1.12);
    }
}

TEST(FireworksScene, UnaimedRocketsAlternateSides)
{
    FireworksScene scene(5);
    fireworksWarm(scene);
    double previous = scene.state().lastSide;
    for (int i = 0; i < 8; ++i) {
        scene.update(fireworksLoud(0.5, true), fireworksTick);
        const double side = scene.state().lastSide;
        // The side of the last launch decides the next: after one left of 0.5 the target must lie
        // in 0.52 to 0.80, otherwise in 0.20 to 0.48. The gap between the ranges keeps every
        // target clearly on one side.
        if (previous < 0.5) {
            EXPECT_GE(side, 0.52);
            EXPECT_LT(side, 0.80);
        } else {
            EXPECT_GE(side, 0.20);
            EXPECT_LT(side, 0.48);
        }
        ASSERT_FALSE(scene.state().rockets.empty());
        // The newest rocket is at the back, as earlier ones may still be flying. Its burst point
        // must be the recorded side, not merely its launch position.
        EXPECT_NEAR(fireworksTarget(scene.state().rockets.back()), side, 1e-9);
        previous = side;
        // Seven quiet ticks and the kick make eight, about 0.27 s, which clears the 0.2 s in which
        // a second launch is refused.
        for (int k = 0; k < 7; ++k)
            scene.update(fireworksLoud(0.5), fireworksTick);
    }
}

TEST(FireworksScene, HeavyBassMakesABigRocket)
{
    FireworksScene scene(6);
    fireworksWarm(scene, 0.95f);
    scene.update(fireworksLoud(0.9, true, 0.95f), fireworksTick);
    ASSERT_EQ(scene.state().rockets.size(), 1u);
    EXPECT_TRUE(scene.state().rockets[0].big);
    // Stops on the very update that empties the rockets, so the burst is counted at full size
    // before any of its particles can expire. Thirty ticks are 1 s, well beyond the 0.55 s flight.
    for (int i = 0; i < 30 && !scene.state().rockets.empty(); ++i)
        scene.update(fireworksLoud(0.5, false, 0.95f), fireworksTick);
    ASSERT_TRUE(scene.state().rockets.empty());
    const auto& p = scene.state().particles;
    EXPECT_EQ(std::count_if(p.begin(), p.end(), [](const auto& q) { return !q.ember && q.size == 0.95; }), 70);
    EXPECT_EQ(scene.state().flashes.size(), 1u);
}

TEST(FireworksScene, TurningCalmTurnsRocketsIntoEmbers)
{
    FireworksScene scene(7);
    fireworksWarm(scene);
    scene.update(fireworksLoud(0.9, true), fireworksTick);
    ASSERT_EQ(scene.state().rockets.size(), 1u);
    for (int i = 0; i < 10 && scene.state().activity >= 0.3; ++i) {
        // A copy, because the update below may remove the rocket. Its x is moved on by one tick,
        // to where it should be when it fizzles.
        const auto rocket = scene.state().rockets.at(0);
        const double x = rocket.x + fireworksTick * rocket.vx;
        const int embers = fireworksEmbers(scene);
        scene.update(VisualizerInput::silence(), fireworksTick);
        if (scene.state().activity < 0.3) {
            EXPECT_TRUE(scene.state().rockets.empty());
            EXPECT_GE(fireworksEmbers(scene), embers + 1);
            const auto& p = scene.state().particles;
            // The new ember is already aged by the update that made it, hence exactly one tick
            // old. The 0.002 leaves room for a little sideways drift.
            EXPECT_TRUE(std::any_of(p.begin(), p.end(), [x](const auto& q) {
                return q.ember && q.age == fireworksTick && std::abs(q.x - x) < 0.002;
            }));
        } else {
            EXPECT_EQ(scene.state().rockets.size(), 1u);
        }
    }
    EXPECT_LT(scene.state().activity, 0.3);
}

TEST(FireworksScene, LongLullEndsInAFinale)
{
    // One second of weak bass is too short for a finale and two seconds are enough; the 1.5 below
    // only separates these two cases.
    for (const double lull : {1.0, 2.0}) {
        FireworksScene scene(8);
        for (int i = 0; i < 45; ++i)
            scene.update(fireworksLoud(0, false, 0.8f), fireworksTick);
        for (int i = 0; i < static_cast<int>(lull * 30); ++i)
            scene.update(fireworksLoud(0, false, 0.3f), fireworksTick);
        // No update here carries a beat, so rockets can only come from the returning bass. The
        // loop ends at the first launch, while the finale's timer still has its starting value.
        for (int i = 0; i < 45 && scene.state().rockets.empty(); ++i)
            scene.update(fireworksLoud(0, false, 0.8f), fireworksTick);
        EXPECT_EQ(scene.state().lull, 0);
        if (lull < 1.5) {
            EXPECT_TRUE(scene.state().rockets.empty());
            continue;
        }
        const auto& rockets = scene.state().rockets;
        ASSERT_EQ(rockets.size(), 3u);
        EXPECT_NEAR(scene.state().finale, 1.6, 1e-9);
        const std::array<double, 3> aims{0.24, 0.5, 0.76};
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_TRUE(rockets[i].big);
            EXPECT_NEAR(fireworksTarget(rockets[i]), aims[i], 0.04 + 1e-9);
            // Aimed left of 0.4: never bursts above y 0.3.
            const double apex = 1.04 - rockets[i].gravity * rockets[i].flight * rockets[i].flight / 2;
            if (fireworksTarget(rockets[i]) < 0.4) {
                // Height grows downwards, so a larger apex is lower in the picture. A rocket that
                // starts at 1.04 and comes to rest at its burst climbs gravity times flight
                // squared over 2; with gravity 1.4 and flight 1 it ends at 0.34. Of the three aims
                // only 0.24 can fall below 0.4, even with the 0.04 spread.
                EXPECT_GE(apex, 0.3 - 1e-9);
            }
        }
    }
}

TEST(FireworksScene, ParticlesStayUnderTheCap)
{
    FireworksScene scene(9);
    fireworksWarm(scene, 0.95f);
    std::size_t most = 0;
    for (int i = 0; i < 30 * 8; ++i) {
        // The groove wraps every 15 ticks while a beat comes every 8, so kicks arrive at changing
        // points of the groove.
        scene.update(fireworksLoud(std::fmod(i / 15.0, 1.0), i % 8 == 0, 0.95f), fireworksTick);
        ASSERT_LE(scene.state().particles.size(), 300u);
        most = std::max(most, scene.state().particles.size());
        if (i % 10 == 0)
            SceneRenderer::renderScene(scene, SH::style(SH::Look::dark), QSizeF(92, 92), 1);
    }
    // Shows that the load really came close to the cap; without this the limit above could hold
    // simply because few particles were made.
    EXPECT_GT(most, 250u);
    EXPECT_GE(scene.state().particles.capacity(), 300u);
}

TEST(FireworksScene, BadTimeStepsMoveNothing)
{
    FireworksScene scene(10);
    fireworksWarm(scene);
    scene.update(fireworksLoud(0.9, true), fireworksTick);
    // A copy of the whole state, so the later updates can't change what they are compared with.
    const auto before = scene.state();
    for (const double dt : {std::numeric_limits<double>::quiet_NaN(), -0.2, std::numeric_limits<double>::infinity()})
        scene.update(fireworksLoud(0.5), dt);
    EXPECT_EQ(scene.state().sinceLaunch, before.sinceLaunch);
    // Had a NaN step been added to the age, this would fail, as NaN equals nothing.
    EXPECT_EQ(scene.state().rockets.at(0).age, before.rockets.at(0).age);
    EXPECT_EQ(scene.state().rockets.at(0).y, before.rockets.at(0).y);
    for (std::size_t i = 0; i < before.particles.size() && i < scene.state().particles.size(); ++i)
        EXPECT_EQ(scene.state().particles[i].age, before.particles[i].age);
}

TEST(FireworksScene, DrawsStarsAloneWhenEmptyAndSortsSprites)
{
    FireworksScene scene(11);
    const auto frame = SceneRenderer::renderScene(scene, SH::style(SH::Look::dark), QSizeF(92, 92), 2);
    ASSERT_TRUE(frame.has_value());
    // No update has run yet, so whatever covers pixels here was set up by the constructor.
    EXPECT_GT(SH::coverage(*frame, 8), 0.001);
    fireworksWarm(scene);
    scene.update(fireworksLoud(0.9, true), fireworksTick);
    // Twenty ticks are 0.67 s, longer than the 0.55 s flight, so the next render has burst
    // particles to sort.
    for (int i = 0; i < 20; ++i)
        scene.update(fireworksLoud(0.5), fireworksTick);
    SceneRenderer::renderScene(scene, SH::style(SH::Look::dark), QSizeF(92, 92), 2);
    const auto& sorted = scene.state().sorted;
    ASSERT_FALSE(sorted.empty());
    EXPECT_TRUE(
        std::is_sorted(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.key < b.key; }));
}

TEST(FireworksScene, DeterministicForItsSeed)
{
    const auto a = SH::run(SH::Visualizer::fireworks, 7, SH::Script::steady120, SH::Look::dark);
    const auto b = SH::run(SH::Visualizer::fireworks, 7, SH::Script::steady120, SH::Look::dark);
    const auto c = SH::run(SH::Visualizer::fireworks, 8, SH::Script::steady120, SH::Look::dark);
    ASSERT_FALSE(a.shots.empty());
    for (std::size_t i = 0; i < a.shots.size(); ++i)
        EXPECT_EQ(SH::difference(a.shots[i].image, b.shots[i].image), 0);
    // Without a different picture for another seed, the equality above would also pass for a scene
    // that ignores its seed.
    EXPECT_GT(SH::difference(a.shots[0].image, c.shots[0].image), 0);
}

TEST(FireworksScene, Sheets)
{
    EXPECT_EQ(SH::writeSheets(SH::Visualizer::fireworks).size(), 2u);
}

TEST(FireworksScene, FreshBurstParticlesAreSquaresHotWhiteOnlyWhenDark)
{
    for (const SH::Look look : SH::looks) {
        FireworksScene scene(12);
        fireworksWarm(scene);
        scene.update(fireworksLoud(0.9, true), fireworksTick);
        std::size_t before = scene.state().particles.size();
        for (int i = 0; i < 40 && !scene.state().rockets.empty(); ++i) {
            // Taken again before each update, so after the loop it holds the count from just
            // before the last rocket burst.
            before = scene.state().particles.size();
            scene.update(fireworksLoud(0.5), fireworksTick);
        }
        ASSERT_TRUE(scene.state().rockets.empty());
        ASSERT_GT(scene.state().particles.size(), before); // burst in the last update
        SceneRenderer::renderScene(scene, SH::style(look), QSizeF(92, 92), 2);
        const auto& p = scene.state().particles;
        // At 1/30 s a tick, 0.07 s covers particles aged one or two ticks. Just these must be
        // drawn as squares, and embers never count.
        const auto young = std::count_if(p.begin(), p.end(), [](const auto& q) { return !q.ember && q.age < 0.07; });
        const auto& sprites = scene.state().sprites;
        EXPECT_EQ(std::count_if(sprites.begin(), sprites.end(), [](const auto& s) { return s.square; }), young);
        int coloured = 0;
        for (const auto& sprite : sprites)
            if (sprite.square)
                coloured += sprite.key / 8 != 0;
        if (look == SH::Look::dark)
            EXPECT_EQ(coloured, 0);
        else
            EXPECT_GT(coloured, 20);
    }
}
