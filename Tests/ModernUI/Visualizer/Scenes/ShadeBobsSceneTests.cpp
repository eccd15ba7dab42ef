// The shade-bobs scene: its bobs and draws, drops, the palette and its caches, kicks and calm,
// and the pre-rolled opening.
#include "ModernUI/Visualizer/Scenes/ShadeBobsScene.hpp"

#include "ModernUI/Visualizer/SceneRenderer.hpp"
#include "Support/Scenes/SceneHarness.hpp"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace modernui;
namespace SH = testsupport::SceneHarness;

namespace {

constexpr double shadeBobsTick = 1.0 / 30; // one step a tick

VisualizerInput shadeBobsSound(bool beat = false, bool drop = false, float breakdown = 0)
{
    VisualizerInput input = VisualizerInput::silence();
    input.level = 0.5f;
    input.bass = 0.5f;
    input.treble = 0.3f;
    // A beat comes with a full pulse, while a drop alone leaves it at 0.2. Beat, drop and
    // breakdown are separate arguments so that tests can combine them freely.
    input.pulse = beat ? 1.0f : 0.2f;
    input.beat = beat;
    input.drop = drop;
    input.breakdown = breakdown;
    return input;
}

std::vector<float> shadeBobsPixels(const ShadeBobsScene& scene)
{
    // Copies the pixels, because the canvas goes on changing with later ticks.
    return {scene.state().canvas.pixels().begin(), scene.state().canvas.pixels().end()};
}

} // namespace

TEST(ShadeBobsScene, SetUpFromTheSeedInDrawOrder)
{
    for (const std::uint64_t seed : {0ull, 1ull, 31ull}) {
        const ShadeBobsScene scene(seed);
        const ShadeBobsScene::State& s = scene.state();
        // A second generator with the same seed repeats the constructor's draws: direction, hue,
        // bands, then the five bobs. Adding or reordering a draw shifts every value after it and
        // fails here.
        SceneRandom random(seed);
        EXPECT_EQ(s.direction, random.unit() < 0.5 ? 1.0f : -1.0f);
        EXPECT_EQ(s.hues.index, random.integer(8));
        EXPECT_EQ(s.bands, random.unit() < 0.5 ? 3.5 : 4.5);
        EXPECT_EQ(s.fromBands, s.bands);
        ASSERT_EQ(s.bobs.size(), 5u);
        for (int i = 0; i < 5; ++i) {
            // Building the bob advances the shared generator, so exactly one has to be built for
            // each index, in order.
            const ShadeBobsScene::Bob bob(random, i < 3);
            const auto& got = s.bobs[static_cast<std::size_t>(i)];
            EXPECT_EQ(got.arms, bob.arms);
            EXPECT_EQ(got.angles, bob.angles);
            EXPECT_EQ(got.rates, bob.rates);
            EXPECT_EQ(got.size, bob.size);
            EXPECT_EQ(got.out, i < 3);
            // The first three bobs start fully on stage. The other two are set up as well but
            // start out of sight.
            EXPECT_EQ(got.presence, i < 3 ? 1 : 0);
            EXPECT_FLOAT_EQ(got.arms[0] + got.arms[1], 0.66f);
        }
        const ShadeBobsScene again(seed);
        EXPECT_EQ(again.state().bobs[4].rates, s.bobs[4].rates);
    }
}

TEST(ShadeBobsScene, DropsSwapRatesAndBringEveryBobOn)
{
    ShadeBobsScene scene(2);
    // Two seconds of breakdown, long enough for calm to send two bobs off and for their presence
    // to fade below 0.1.
    for (int i = 0; i < 60; ++i)
        scene.update(shadeBobsSound(false, false, 1), shadeBobsTick);
    EXPECT_FALSE(scene.state().bobs[3].out) << "calm sends the fourth and fifth off";
    EXPECT_FALSE(scene.state().bobs[4].out);
    EXPECT_TRUE(scene.state().bobs[2].out);
    EXPECT_LT(scene.state().bobs[4].presence, 0.1f);
    // Out of the breakdown they stay off until a drop.
    for (int i = 0; i < 60; ++i)
        scene.update(shadeBobsSound(), shadeBobsTick);
    // Calm has to be low again here; otherwise the bobs' absence would only show that the
    // breakdown still holds them off.
    ASSERT_LT(scene.state().calm, 0.5);
    EXPECT_FALSE(scene.state().bobs[4].out);
    const ShadeBobsScene::State before = scene.state();
    scene.update(shadeBobsSound(false, true), shadeBobsTick);
    const ShadeBobsScene::State& after = scene.state();
    for (std::size_t i = 0; i < 5; ++i) {
        const auto& r = before.bobs[i].rates;
        // The two pairs of rates change places: {a, b, c, d} becomes {c, d, a, b}. A second swap
        // restores the order, which the second drop below relies on.
        EXPECT_EQ(after.bobs[i].rates, (std::array<float, 4>{r[2], r[3], r[0], r[1]}));
        EXPECT_TRUE(after.bobs[i].out);
        // A drop sets presence to 1 at once instead of fading the bob in.
        EXPECT_EQ(after.bobs[i].presence, 1);
    }
    EXPECT_EQ(after.direction, -before.direction);
    EXPECT_EQ(after.bands, before.bands == 3.5 ? 4.5 : 3.5);
    // The old band count is kept so that the palette can cross over from it during the 0.5 s fade.
    EXPECT_EQ(after.fromBands, before.bands);
    EXPECT_EQ(after.fadeTime, 0.5);
    EXPECT_EQ(after.hues.index, before.hues.index + 1);
    EXPECT_FALSE(after.burst) << "the flash is spent on the step";
    EXPECT_EQ(after.canvas.morphSteps(), 24);
    scene.update(shadeBobsSound(false, true), shadeBobsTick);
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(scene.state().bobs[i].rates, before.bobs[i].rates) << "a second drop restores them";
}

TEST(ShadeBobsScene, KicksTurnTheCanvasOnlyOutsideBreakdowns)
{
    struct Case {
        float breakdown;
        bool drop;
        bool turns;
    };
    // The outcome depends on the breakdown alone: a drop arriving with the kick neither causes a
    // turn nor prevents one.
    for (const Case c : {Case{0, false, true}, Case{1, false, false}, Case{0, true, true}, Case{1, true, false}}) {
        ShadeBobsScene scene(3);
        for (int i = 0; i < 60; ++i)
            scene.update(shadeBobsSound(false, false, c.breakdown), shadeBobsTick);
        // Two seconds must have carried calm to the right side of 0.5, or the case would not test
        // what its breakdown value says.
        ASSERT_EQ(scene.state().calm >= 0.5, c.breakdown > 0);
        scene.update(shadeBobsSound(true, c.drop, c.breakdown), shadeBobsTick);
        EXPECT_EQ(scene.state().canvas.last().b != 0, c.turns) << c.breakdown << " " << c.drop;
    }
    // 32 kicks move the colour on, fading over 1.5 s.
    ShadeBobsScene scene(3);
    const int start = scene.state().hues.index;
    // The beats come on consecutive ticks with no drop among them, so only the count of kicks can
    // move the hue. It stays put through beat 31 and steps once on beat 32.
    for (int beat = 1; beat <= 32; ++beat) {
        scene.update(shadeBobsSound(true), shadeBobsTick);
        EXPECT_EQ(scene.state().hues.index, beat < 32 ? start : start + 1) << beat;
    }
    EXPECT_EQ(scene.state().fadeTime, 1.5);
}

TEST(ShadeBobsScene, SilentStartShowsThePreRolledTracksOnce)
{
    ShadeBobsScene scene(4);
    scene.update(VisualizerInput::silence(), shadeBobsTick);
    ASSERT_TRUE(scene.state().rested);
    const std::vector<float> pixels = shadeBobsPixels(scene);
    EXPECT_GT(*std::max_element(pixels.begin(), pixels.end()), 0.5f);
    // The bobs themselves did not move.
    EXPECT_EQ(scene.state().bobs[0].angles, ShadeBobsScene(4).state().bobs[0].angles);
    // Each on-stage bob's own pre-roll, added up.
    FlowCanvas expected(1, 92, 92);
    for (int i = 0; i < 3; ++i) {
        ShadeBobsScene::Bob copy = scene.state().bobs[static_cast<std::size_t>(i)];
        const float r = 0.11f * copy.size;
        // The sign is opposite to the direction, so the pre-roll runs against it: 40 passes of
        // 0.06 cover 2.4 in time.
        const float t = -0.06f * scene.state().direction;
        for (int pass = 0; pass < 40; ++pass) {
            FlowPoint previous = copy.position();
            // The probe takes the whole pass in one move just to measure its length; copy stays
            // where it was and then covers the pass in n parts.
            ShadeBobsScene::Bob probe = copy;
            probe.move(t, 0);
            const FlowPoint p1 = probe.position();
            // The pass is split so that spots are about 0.45 radii apart at most, until the limit
            // of 8 parts is reached. A pass one radius long gives 2.2 + 1, cut to 3 parts.
            const int n =
                std::clamp(static_cast<int>(std::hypot(p1.x - previous.x, p1.y - previous.y) / (0.45f * r)) + 1, 1, 8);
            for (int k = 0; k < n; ++k) {
                copy.move(t / static_cast<float>(n), 0);
                const FlowPoint q = copy.position();
                const float m = std::hypot(q.x - previous.x, q.y - previous.y);
                // A jump of 1 or more is not painted, though previous still moves to its end. The
                // light grows with the distance covered, so splitting a pass more finely does not
                // make the track brighter.
                if (m < 1)
                    expected.spot(q.x, q.y, r, FlowLight(0.94f * copy.weight / r * m), FlowCanvas::Blend::add);
                previous = q;
            }
        }
    }
    EXPECT_EQ(pixels, std::vector<float>(expected.pixels().begin(), expected.pixels().end()));
    // Another second of silence must neither fade the opening nor add to it.
    for (int i = 0; i < 30; ++i)
        scene.update(VisualizerInput::silence(), shadeBobsTick);
    EXPECT_EQ(shadeBobsPixels(scene), pixels) << "painted once";

    // After music, silence paints nothing.
    for (int i = 0; i < 20; ++i)
        scene.update(shadeBobsSound(), shadeBobsTick);
    // There is no tick limit: the loop relies on silence bringing activity to exactly 0, not
    // merely close to it.
    while (scene.state().activity > 0)
        scene.update(VisualizerInput::silence(), shadeBobsTick);
    const std::vector<float> later = shadeBobsPixels(scene);
    for (int i = 0; i < 30; ++i)
        scene.update(VisualizerInput::silence(), shadeBobsTick);
    EXPECT_EQ(shadeBobsPixels(scene), later);
}

TEST(ShadeBobsScene, AnglesStayWithinATurn)
{
    ShadeBobsScene scene(5);
    // Long ticks at full level and pulse, with a beat on every fourth, push the angles as far as
    // these inputs allow.
    for (int i = 0; i < 30; ++i) {
        VisualizerInput input = shadeBobsSound(i % 4 == 0);
        input.level = 1;
        input.pulse = 1;
        scene.update(input, 0.1);
        for (const auto& bob : scene.state().bobs) {
            for (const float a : bob.angles) {
                ASSERT_GE(a, 0);
                // The upper bound is just under 2 pi, so an angle of a full turn has to be stored
                // as 0.
                ASSERT_LT(a, 6.283185f);
            }
        }
    }
}

TEST(ShadeBobsScene, Mix)
{
    EXPECT_EQ(ShadeBobsScene::mix(0x00000000u, 0xFFFFFFFFu, 0), 0x00000000u);
    // Weights run from 0 to 256, not 255, so both ends return their colour exactly.
    EXPECT_EQ(ShadeBobsScene::mix(0x00000000u, 0xFFFFFFFFu, 256), 0xFFFFFFFFu);
    // Each byte is mixed separately with 128 added for rounding. The second goes from 255 to 0:
    // (-255 x 128 + 128) / 256 = -127, which leaves 128, or 0x80.
    EXPECT_EQ(ShadeBobsScene::mix(0x10FF2000u, 0x30004080u, 128), 0x20803040u);
    // Downward: (0 - 255) x 1 + 128 = -127, shifted arithmetically to -1.
    EXPECT_EQ(ShadeBobsScene::mix(0x000000FFu, 0x00000000u, 1), 0x000000FEu);
}

TEST(ShadeBobsScene, PaletteTablesAndCaches)
{
    const ShadeBobsScene::Shading& tables = ShadeBobsScene::shading();
    // Equal addresses show that the tables are one shared object, not built anew for each call.
    EXPECT_EQ(&tables, &ShadeBobsScene::shading());
    EXPECT_EQ(tables.wave[0], 0);
    // The wave supplies mix weights: half way round the 1024 entries it reaches 256, which is
    // wholly the second ramp.
    EXPECT_EQ(tables.wave[512], 256);
    EXPECT_EQ(tables.darkIndex[1023], 255);

    const SceneStyle dark = SH::style(SH::Look::dark);
    ShadeBobsScene scene(6);
    // The palette is made while drawing, so a render has to come before it can be read.
    ASSERT_TRUE(SceneRenderer::renderScene(scene, dark, QSizeF(30, 30), 1));
    ASSERT_TRUE(scene.state().palette);
    // A copy, because a later render replaces the palette held in the state.
    const ShadeBobsScene::Palette first = *scene.state().palette;
    EXPECT_EQ(first.ramp.colours().size(), 1024u);
    EXPECT_EQ(first.ramp.reach(), 4);
    const auto ramps = ShadeBobsScene::ramps(dark, scene.state().hues.index, scene.state().bands);
    EXPECT_EQ(first.ramps[0], ramps[0]);
    for (const std::size_t i : {0u, 100u, 700u, 1023u}) {
        const auto j = static_cast<std::size_t>(tables.darkIndex[i]);
        // One phase step shifts the wave by 16 of its 1024 entries, so 64 steps go full circle.
        // C++ remainders can be negative, hence the second reduction: offset 5 at phase 1 gives
        // -11, which becomes 1013.
        const int k = ((tables.offset[i] - 16 * first.phase) % 1024 + 1024) % 1024;
        EXPECT_EQ(first.ramp.colours()[i], ShadeBobsScene::mix(ramps[0].colours()[j], ramps[1].colours()[j],
                                                               tables.wave[static_cast<std::size_t>(k)]));
    }

    // Music moves the cycle: a new phase rebuilds the colours but keeps the ramps.
    for (int i = 0; i < 30 && scene.state().palette->phase == first.phase; ++i) {
        scene.update(shadeBobsSound(), shadeBobsTick);
        ASSERT_TRUE(SceneRenderer::renderScene(scene, dark, QSizeF(30, 30), 1));
    }
    ASSERT_NE(scene.state().palette->phase, first.phase);
    // Equal identities mean the same ramp was kept rather than one with equal colours rebuilt.
    EXPECT_EQ(scene.state().palette->ramps[0].identity(), first.ramps[0].identity());
    EXPECT_NE(scene.state().palette->ramp.identity(), first.ramp.identity());

    // The light style: every entry whose a(i) is at most 0.3 takes ramp entry 0.
    const SceneStyle light = SH::style(SH::Look::light);
    ShadeBobsScene inked(6);
    ASSERT_TRUE(SceneRenderer::renderScene(inked, light, QSizeF(30, 30), 1));
    const ShadeBobsScene::Palette& p = *inked.state().palette;
    int dim = 0;
    for (std::size_t i = 0; i < 1024; ++i) {
        // The divisor is 1 - exp(-3.6), so the curve ends at 1. It passes 0.3 near entry 98, which
        // makes about 98 entries dim.
        const double a =
            std::min((1 - std::exp(-3.6 * (static_cast<double>(i) + 0.5) / 1024)) / 0.9726762775527075, 1.0);
        if (a > 0.3)
            continue;
        ++dim;
        EXPECT_EQ(tables.lightIndex[i], 0) << i;
        const int k = ((tables.offset[i] - 16 * p.phase) % 1024 + 1024) % 1024;
        // Both ramps are read at entry 0, but the wave still mixes the two, so dim entries can go
        // on changing with the phase.
        EXPECT_EQ(p.ramp.colours()[i], ShadeBobsScene::mix(p.ramps[0].colours()[0], p.ramps[1].colours()[0],
                                                           tables.wave[static_cast<std::size_t>(k)]));
    }
    // Guards against a loop that skipped every entry and so checked nothing.
    EXPECT_GT(dim, 50);
}
