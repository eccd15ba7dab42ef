// The speaker: its seeded build and speck layout, the cone spring and its limits, a drop, the
// specks' landing, silence, short bar lists, bad ticks and the cached cabinet.
#include "ModernUI/Visualizer/Scenes/SpeakerScene.hpp"

#include "ModernUI/Visualizer/SceneRenderer.hpp"
#include "Support/Scenes/SceneHarness.hpp"

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <limits>
#include <numbers>

using namespace modernui;
namespace SH = testsupport::SceneHarness;

namespace {

// Nineteen equal bars are just enough for the scene to glint as well as move its cone;
// ShortBarListsGiveNoDriveNorGlint checks that limit. Without a beat the pulse stays at 0.2 rather
// than 0.
VisualizerInput speakerLoud(bool beat = false, float bars = 0.8f)
{
    VisualizerInput input = VisualizerInput::silence();
    input.level = 0.5f;
    input.bars.assign(19, bars);
    input.treble = 0.5f;
    input.pulse = beat ? 1.0f : 0.2f;
    input.beat = beat;
    return input;
}

// The drop comes with a beat, so both kicks reach the cone. A test that wants the drop's share
// alone has to clear the beat.
VisualizerInput speakerDrop()
{
    VisualizerInput input = speakerLoud(true);
    input.drop = true;
    return input;
}

} // namespace

TEST(SpeakerScene, Sheets)
{
    EXPECT_EQ(SH::writeSheets(SH::Visualizer::speaker).size(), 2u);
}

TEST(SpeakerScene, SameSeedSameFramesAndSeedsDiffer)
{
    for (const auto script : SH::scripts) {
        const auto a = SH::run(SH::Visualizer::speaker, 1, script, SH::Look::dark);
        const auto b = SH::run(SH::Visualizer::speaker, 1, script, SH::Look::dark);
        const auto c = SH::run(SH::Visualizer::speaker, 2, script, SH::Look::dark);
        // back() needs at least one shot, so an empty run has to stop the test here.
        ASSERT_FALSE(a.shots.empty());
        EXPECT_EQ(SH::difference(a.shots.back().image, b.shots.back().image), 0);
        EXPECT_GT(SH::difference(a.shots.back().image, c.shots.back().image), 0);
    }
}

TEST(SpeakerScene, SeedsBuildTheSpeaker)
{
    // Follows the scene's generator draw by draw: finish, cone, cap, dome. Each of the four checks
    // takes one number, so their order must match the constructor's.
    SceneRandom expected(0);
    // Seed 0 still gives a generator state other than zero.
    EXPECT_EQ(expected.state, 0x9E3779B97F4A7C15ull);
    const SpeakerScene zero(0);
    // A draw of 0.6 gives floor(2.4) = 2. The minimum keeps the index in range even if the draw
    // came to 1.
    EXPECT_EQ(static_cast<int>(zero.state().finish), std::min(static_cast<int>(std::floor(4 * expected.unit())), 3));
    EXPECT_EQ(static_cast<int>(zero.state().cone), std::min(static_cast<int>(std::floor(5 * expected.unit())), 4));
    EXPECT_EQ(zero.state().plainCap, expected.unit() < 0.5);
    EXPECT_EQ(zero.state().silkDome, expected.unit() < 0.4);

    for (const std::uint64_t seed : {0ull, 1ull, 77ull}) {
        const SpeakerScene a(seed);
        const SpeakerScene b(seed);
        EXPECT_EQ(a.state().finish, b.state().finish);
        EXPECT_EQ(a.state().cone, b.state().cone);
        EXPECT_EQ(a.state().plainCap, b.state().plainCap);
        EXPECT_EQ(a.state().silkDome, b.state().silkDome);
        ASSERT_EQ(a.state().specks.size(), 12u);
        for (std::size_t i = 0; i < 12; ++i) {
            const auto& speck = a.state().specks[i];
            EXPECT_EQ(speck.x, b.state().specks[i].x);
            EXPECT_EQ(speck.y, b.state().specks[i].y);
            EXPECT_EQ(speck.homeX, speck.x);
            const double distance = std::hypot(speck.x, speck.y);
            // Specks 0, 4 and 8 lie in an inner ring and the other nine in an outer one, with none
            // between 0.3 and 0.45. The small tolerance covers the rounding of the distance.
            if (i % 4 == 0) {
                EXPECT_GE(distance, 0.12 - 1e-12);
                EXPECT_LE(distance, 0.3 + 1e-12);
            } else {
                EXPECT_GE(distance, 0.45 - 1e-12);
                EXPECT_LE(distance, 0.88 + 1e-12);
            }
            EXPECT_GE(speck.size, 0.9);
            EXPECT_LT(speck.size, 1.3);
            EXPECT_GE(speck.colour, 0);
            EXPECT_LE(speck.colour, 2);
        }
    }
}

TEST(SpeakerScene, ConeStaysInItsLimits)
{
    // The constants of a damped spring with a natural frequency of 4.5 Hz and a damping ratio of
    // 0.3: stiffness is the angular frequency squared, about 799.4, and damping is 2 * 0.3 times
    // it, about 16.96.
    EXPECT_DOUBLE_EQ(SpeakerScene::stiffness, std::pow(2 * std::numbers::pi * 4.5, 2));
    EXPECT_DOUBLE_EQ(SpeakerScene::damping, 2 * 0.3 * 2 * std::numbers::pi * 4.5);
    SpeakerScene scene(3);
    double low = 0;
    double high = 0;
    for (int i = 0; i < 400; ++i) {
        // Drops on every third tick, with loud and silent spells of 25 ticks in between and a long
        // tick of 0.25 s on every seventh, push the spring as hard as they can at uneven steps.
        scene.update(i % 3 == 0 ? speakerDrop() : (i % 50 < 25 ? speakerLoud(true, 1) : VisualizerInput::silence()),
                     i % 7 == 0 ? 0.25 : 1.0 / 30);
        low = std::min(low, scene.state().excursion);
        high = std::max(high, scene.state().excursion);
        ASSERT_GE(scene.state().excursion, -0.7);
        ASSERT_LE(scene.state().excursion, 1.9);
    }
    // Exact equality, because the cone must really have been stopped at its limit and not just
    // have come near it.
    EXPECT_EQ(high, 1.9);
    EXPECT_NEAR(SpeakerScene::coneRadius(-0.7), 17.271, 1e-12);
    EXPECT_EQ(SpeakerScene::coneRadius(1.9), 22.3);
}

TEST(SpeakerScene, SpringRunsInSubsteps)
{
    SpeakerScene scene(4);
    scene.update(speakerDrop(), 0); // the kicks apply without time
    auto s = scene.state();
    // The drop gives 24 and the beat 9. With no time passed, the spring has not yet turned the
    // speed into excursion.
    EXPECT_EQ(s.velocity, 24 + 9.0);
    EXPECT_EQ(s.thump, 1);
    EXPECT_EQ(s.excursion, 0);

    const double d = 0.1;
    scene.update(VisualizerInput::silence(), d);
    // In silence the decaying thump alone sets the target: exp(-0.5) is about 0.607, so the target
    // is about 0.425.
    const double thump = std::exp(-5 * d);
    const double target = 0.7 * thump;
    // 0.1 s in 24 substeps makes each 1/240 s.
    const int n = 24;
    double velocity = s.velocity;
    double excursion = s.excursion;
    for (int i = 0; i < n; ++i) {
        // The speed is updated first and the excursion then uses the new speed; the other order
        // gives different results. In the first substep the speed goes from 33 to about 32.08 and
        // the excursion from 0 to about 0.134.
        velocity += d / n * (-SpeakerScene::stiffness * (excursion - target) - SpeakerScene::damping * velocity);
        excursion += d / n * velocity;
    }
    EXPECT_DOUBLE_EQ(scene.state().velocity, velocity);
    EXPECT_DOUBLE_EQ(scene.state().excursion, std::clamp(excursion, -0.7, 1.9));
}

TEST(SpeakerScene, DropKicksEverything)
{
    SpeakerScene scene(5);
    VisualizerInput breakdown = speakerLoud();
    breakdown.breakdown = 1;
    for (int i = 0; i < 60; ++i)
        scene.update(breakdown, 1.0 / 30);
    const double before = scene.state().breakdown;
    const double velocity = scene.state().velocity;
    VisualizerInput drop = speakerDrop();
    // Without the beat the speed gains 24 only, not 33.
    drop.beat = false;
    drop.breakdown = static_cast<float>(before);
    // No time passes, so neither the spring nor any decay mixes with the kick and the sums below
    // can be exact.
    scene.update(drop, 0);
    // A reference into the scene, so the loop over the specks below sees them as they are after
    // the next update.
    const auto& s = scene.state();
    EXPECT_DOUBLE_EQ(s.breakdown, before * 0.2);
    EXPECT_DOUBLE_EQ(s.velocity, velocity + 24);
    EXPECT_EQ(s.thump, 1);
    EXPECT_EQ(s.shake, 1);
    // Every resting speck jumps; over one tick gravity has taken a little of the kick.
    const double d = 1.0 / 60;
    scene.update(drop, d);
    for (const auto& speck : s.specks) {
        // The kick is 175 times a factor from 0.75 up to 1.1, and gravity takes 420 / 60 = 7 from
        // it: the rise lies between 124.25 and 185.5.
        EXPECT_GE(speck.rise, 175 * 0.75 - 420 * d - 1e-9);
        EXPECT_LT(speck.rise, 175 * 1.1 - 420 * d);
        EXPECT_LE(std::abs(speck.verav), 0.5);
        EXPECT_GT(speck.height, 0);
    }
    // Airborne specks are not kicked again.
    scene.update(VisualizerInput::silence(), 1.0 / 30);
    const auto rises = [&] {
        std::vector<double> r;
        for (const auto& speck : scene.state().specks)
            r.push_back(speck.rise);
        return r;
    };
    const auto airborne = rises();
    // No time passes, so gravity leaves the rises alone and any difference could only come from a
    // second kick.
    scene.update(drop, 0);
    EXPECT_EQ(rises(), airborne);
}

TEST(SpeakerScene, SpecksLandBounceAndSlideHome)
{
    SpeakerScene scene(6);
    // One drop tick throws the specks up; the 600 silent ticks that follow give them ten seconds
    // to settle.
    scene.update(speakerDrop(), 1.0 / 60);
    const double d = 1.0 / 60;
    int bounces = 0;
    int stops = 0;
    for (int tick = 0; tick < 600; ++tick) {
        const auto before = scene.state().specks;
        scene.update(VisualizerInput::silence(), d);
        for (std::size_t i = 0; i < before.size(); ++i) {
            const auto& was = before[i];
            const auto& now = scene.state().specks[i];
            // Only landings count: a speck that was in the air before the tick and is on the cone
            // after it.
            if (!(was.height > 0) || now.height > 0)
                continue;
            // The last step of a fall uses 1008, more than the 420 that slows a speck on its way
            // up, so specks come down faster than they rise. A tick takes 16.8.
            const double rise = was.rise - 1008 * d;
            double x = was.x + was.verav * d;
            // The speck first drifts, then slides 30 % of the way home: from 0.5 towards 0.4 it
            // ends at 0.47. Only then is it pulled inside the radius of 0.9, so the slide cannot
            // leave it outside.
            x += (was.homeX - x) * 0.3;
            double y = was.y;
            const double distance = std::hypot(x, y);
            if (distance > 0.9) {
                // Both coordinates shrink by the same factor, which keeps the direction: (0.72,
                // 0.72) at about 1.018 becomes (0.636, 0.636).
                x *= 0.9 / distance;
                y *= 0.9 / distance;
            }
            EXPECT_EQ(now.height, 0);
            EXPECT_DOUBLE_EQ(now.x, x);
            EXPECT_DOUBLE_EQ(now.y, y);
            EXPECT_LE(std::hypot(now.x, now.y), 0.9 + 1e-12);
            // A hard landing bounces with a quarter of its speed, so -80 turns into 20, while -50
            // is too slow and stops the speck.
            if (rise < -56) {
                EXPECT_DOUBLE_EQ(now.rise, -0.25 * rise);
                ++bounces;
            } else {
                EXPECT_EQ(now.rise, 0);
                ++stops;
            }
        }
    }
    // Both kinds of landing must have occurred, or one branch above would have checked nothing.
    EXPECT_GT(bounces, 0);
    EXPECT_GT(stops, 0);
    for (const auto& speck : scene.state().specks) {
        EXPECT_EQ(speck.height, 0);
        EXPECT_EQ(speck.rise, 0);
    }
}

TEST(SpeakerScene, SilenceDimsTheLamp)
{
    SpeakerScene scene(7);
    for (int i = 0; i < 90; ++i)
        scene.update(speakerLoud(i % 15 == 0), 1.0 / 30);
    EXPECT_GT(scene.state().power, 0.9);
    // Treble has to be above 0.03 first, so that finding it below 0.03 later shows a real fall.
    EXPECT_GT(scene.state().treble, 0.03);
    for (int i = 0; i < 150; ++i)
        scene.update(VisualizerInput::silence(), 1.0 / 30);
    const auto& s = scene.state();
    EXPECT_LT(s.power, 0.001);
    EXPECT_LT(s.pulse, 0.001);
    EXPECT_LT(s.treble, 0.03);
    EXPECT_LT(s.sparkle, 0.001);
    EXPECT_NEAR(s.excursion, 0, 0.01);
}

TEST(SpeakerScene, ShortBarListsGiveNoDriveNorGlint)
{
    SpeakerScene three(8);
    VisualizerInput input = speakerLoud(false, 1);
    // Three full bars do not move the cone at all. Eighteen drive it but leave the sparkle at
    // exactly 0, and the nineteenth brings the sparkle.
    input.bars.resize(3);
    for (int i = 0; i < 30; ++i)
        three.update(input, 1.0 / 30);
    EXPECT_EQ(three.state().excursion, 0);

    SpeakerScene eighteen(8);
    input.bars.assign(18, 1.0f);
    for (int i = 0; i < 30; ++i)
        eighteen.update(input, 1.0 / 30);
    EXPECT_GT(eighteen.state().excursion, 0.5);
    EXPECT_EQ(eighteen.state().sparkle, 0);

    SpeakerScene nineteen(8);
    input.bars.assign(19, 1.0f);
    for (int i = 0; i < 30; ++i)
        nineteen.update(input, 1.0 / 30);
    EXPECT_GT(nineteen.state().sparkle, 0.9);
}

TEST(SpeakerScene, BadTicksAdvanceNoTime)
{
    for (const double dt :
         {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        SpeakerScene scene(9);
        // Runs the scene into motion first, with one beat, so that unchanged values mean time
        // stood still and not that nothing was moving.
        for (int i = 0; i < 20; ++i)
            scene.update(speakerLoud(i == 5), 1.0 / 30);
        const auto before = scene.state();
        // No beat and no drop here, because their kicks apply without time and would change the
        // velocity.
        scene.update(speakerLoud(), dt);
        const auto& s = scene.state();
        EXPECT_EQ(s.clock, before.clock);
        EXPECT_EQ(s.excursion, before.excursion);
        EXPECT_EQ(s.velocity, before.velocity);
        EXPECT_EQ(s.breath, before.breath);
        EXPECT_EQ(s.ripple, before.ripple);
        EXPECT_EQ(s.power, before.power);
    }
    SpeakerScene one(10);
    SpeakerScene quarter(10);
    // A tick is cut to 0.25 s, so a whole second must end exactly where a quarter does. Both
    // scenes share a seed and an input to make that comparable.
    one.update(speakerLoud(), 1);
    quarter.update(speakerLoud(), 0.25);
    EXPECT_EQ(one.state().clock, 0.25);
    EXPECT_EQ(one.state().excursion, quarter.state().excursion);
}

TEST(SpeakerScene, CabinetIsCached)
{
    SpeakerScene scene(11);
    const SceneStyle style = SH::style(SH::Look::dark);
    ASSERT_TRUE(SceneRenderer::renderScene(scene, style, QSizeF(92, 92), 2));
    ASSERT_TRUE(scene.state().paints.has_value());
    ASSERT_FALSE(scene.state().paints->body.isNull());
    // Qt gives an image a new key when its contents are replaced or changed, so an equal key means
    // that the cabinet was not painted again.
    const auto body = scene.state().paints->body.cacheKey();

    SceneStyle near = style;
    // A shift of 0.015 in one channel still uses the cached cabinet, so the style is not compared
    // for exact equality.
    near.deep = RGB(style.deep.r + 0.015, style.deep.g, style.deep.b);
    ASSERT_TRUE(SceneRenderer::renderScene(scene, near, QSizeF(92, 92), 2));
    EXPECT_EQ(scene.state().paints->body.cacheKey(), body);

    // Only the height differs: 100 points at scale 2 are 200 pixels, and the new size forces a new
    // cabinet.
    ASSERT_TRUE(SceneRenderer::renderScene(scene, near, QSizeF(92, 100), 2));
    EXPECT_NE(scene.state().paints->body.cacheKey(), body);
    EXPECT_EQ(scene.state().paints->height, 200);
    EXPECT_EQ(scene.state().paints->body.height(), 200);
}
