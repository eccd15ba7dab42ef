// The campfire scene: its seeded props, the cooling tables, the fire's feed in silence and sound,
// sparks and the drop's flare, the step budget of a long frame, the ramps and the painters.
#include "ModernUI/Visualizer/Scenes/CampfireScene.hpp"

#include "ModernUI/Drawing/BitmapContext.hpp"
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

// The level alone is raised above silence, so beat, drop, treble, breakdown and bars keep their
// silent values. A test that wants one of those sets it on the returned copy.
VisualizerInput campfireSound(float level = 0.5f)
{
    VisualizerInput input = VisualizerInput::silence();
    input.level = level;
    return input;
}

// Rounds instead of truncating: a stop stored as 194/255 may multiply back to a hair under 194,
// and a plain cast would then report 193.
int campfireChannel(double v)
{
    return static_cast<int>(std::lround(v * 255));
}

// A failed render comes back as a null image. Many callers discard the result and draw only to
// fill the scene's own canvas, which campfireAt then reads. The default size gives one output
// pixel per canvas cell, as FrameIsTheCanvasAt46Points checks.
QImage campfireRender(CampfireScene& scene, const SceneStyle& style, QSizeF size = {46, 46}, double scale = 1)
{
    return SceneRenderer::renderScene(scene, style, size, scale).value_or(QImage());
}

// Sends the expected colour through PixelCanvas::set on a one-pixel canvas, so blending and
// rounding are those of the real painter and the packed values can be compared exactly. The
// callers here leave the pixel underneath at 0, so an expected value holds when nothing else was
// blended below it or when alpha is 1.
std::uint32_t campfireExpected(const RGB& colour, double alpha, std::uint32_t under = 0)
{
    PixelCanvas canvas(1, 1);
    canvas.pixels()[0] = under;
    canvas.set(0, 0, colour, alpha);
    return canvas.pixels()[0];
}

// Reads what the last draw left in the scene's canvas, so a render has to come first. Rows are 46
// wide: (5, 31) is index 31 * 46 + 5 = 1431. An x outside 0 to 45 would land in a neighbouring row
// unnoticed.
std::uint32_t campfireAt(const CampfireScene& scene, int x, int y)
{
    return scene.state().canvas.pixels()[static_cast<std::size_t>(y * 46 + x)];
}

} // namespace

TEST(CampfireScene, SameSeedSameProps)
{
    const CampfireScene a(5);
    const CampfireScene b(5);
    EXPECT_EQ(a.state().wood, b.state().wood);
    // The sizes must match before the loop, which indexes both lists by the length of the first.
    ASSERT_EQ(a.state().stones.size(), b.state().stones.size());
    for (std::size_t i = 0; i < a.state().stones.size(); ++i) {
        EXPECT_EQ(a.state().stones[i].x, b.state().stones[i].x);
        EXPECT_EQ(a.state().stones[i].tone, b.state().stones[i].tone);
    }
    ASSERT_EQ(a.state().licks.size(), b.state().licks.size());
    for (std::size_t i = 0; i < a.state().licks.size(); ++i)
        EXPECT_EQ(a.state().licks[i].phase, b.state().licks[i].phase);
    for (std::size_t i = 0; i < a.state().embers.size(); ++i)
        EXPECT_EQ(a.state().embers[i].heat, b.state().embers[i].heat);
    // Equal generators after construction mean that both scenes also go on drawing the same
    // numbers, so later sparks and flicker agree too.
    EXPECT_EQ(a.state().random, b.state().random);
}

// Replays the constructor's draws with a second generator. This ties the test to the draw order:
// one more draw ahead of the wood pick would shift the result for these seeds and change the look
// of every seeded fire.
TEST(CampfireScene, WoodIsOneOfThree)
{
    int birches = 0;
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        const CampfireScene scene(seed);
        SceneRandom random(seed);
        // Four draws come before the wood pick in the constructor; they are thrown away here so
        // that the next one lines up with it.
        for (int i = 0; i < 4; ++i)
            random.next();
        const int kind = random.integer(3);
        EXPECT_EQ(scene.state().wood.birch, kind == 1) << seed;
        birches += scene.state().wood.birch ? 1 : 0;
    }
    // Both outcomes have to occur among the 40 seeds. Otherwise the comparison above could hold
    // while exercising one kind of wood alone.
    EXPECT_GT(birches, 0);
    EXPECT_LT(birches, 40);
}

TEST(CampfireScene, CoalsAndStones)
{
    for (std::uint64_t seed : {1u, 2u, 99u}) {
        const CampfireScene scene(seed);
        const auto& embers = scene.state().embers;
        ASSERT_EQ(embers.size(), 34u);
        std::array<int, 4> perRow{};
        for (const auto& ember : embers) {
            // These two asserts also guard the array below: y - 34 is a valid index into four rows
            // only for y from 34 to 37.
            ASSERT_GE(ember.y, 34);
            ASSERT_LE(ember.y, 37);
            ++perRow[static_cast<std::size_t>(ember.y - 34)];
        }
        // The rows widen downwards, and 4 + 8 + 10 + 12 adds up to the 34 coals asserted above.
        EXPECT_EQ(perRow, (std::array<int, 4>{4, 8, 10, 12}));
        ASSERT_FALSE(scene.state().stones.empty());
        for (const auto& stone : scene.state().stones) {
            EXPECT_NEAR(stone.y, 43.4, 0.31);
            // The right edge counts, not the centre: a wide stone has to sit further left than a
            // narrow one.
            EXPECT_LT(stone.x + stone.rx, 35.5);
        }
        const auto count = scene.state().licks.size();
        EXPECT_TRUE(count == 2 || count == 3);
    }
}

TEST(CampfireScene, CoolingTables)
{
    const CampfireScene scene(1);
    const auto& edge = scene.state().edgeCool;
    const auto& height = scene.state().heightCool;
    ASSERT_EQ(edge.size(), 28u);
    ASSERT_EQ(height.size(), 34u);
    // The edge term starts at 0.45 of the half width. Column 8 has its centre at |8.5 / 14 - 1| =
    // 0.393 and is free of it; column 7 at 0.464 is already past the start. Column 19 mirrors
    // column 8.
    for (int i = 8; i <= 19; ++i)
        EXPECT_EQ(edge[static_cast<std::size_t>(i)], 0.0f) << i;
    // Worked for column 0: d = 0.964, e = 0.514 / 0.55 = 0.935, and 0.08 * e * e = 0.06995.
    // Squaring makes the cooling set in gently and rise towards the border.
    const double d = std::abs((0.5 / 28) * 2 - 1);
    const double e = (d - 0.45) / 0.55;
    EXPECT_NEAR(edge[0], 0.08 * e * e, 1e-6);
    EXPECT_NEAR(edge[27], edge[0], 1e-7);
    EXPECT_NEAR(edge[0], 0.07, 0.001); // the column centre lies short of the border, where it would be 0.08
    EXPECT_FLOAT_EQ(height[0], 0.03f);
    // From entry 23 on the height term must be exactly zero, not merely small, while entry 21
    // still has some. Entry 22 is deliberately not pinned by either check.
    for (int k = 23; k < 34; ++k)
        EXPECT_EQ(height[static_cast<std::size_t>(k)], 0.0f) << k;
    EXPECT_GT(height[21], 0.0f);
}

TEST(CampfireScene, SteadySilenceKeepsOnlyTheCore)
{
    CampfireScene scene(3);
    // One second of sound first, so that the silence below has a burning fire to take down and the
    // final state is not simply that of a fresh scene.
    for (int i = 0; i < 30; ++i)
        scene.update(campfireSound(), 1.0 / 30);
    const double sounding = scene.state().fuel;
    EXPECT_GT(sounding, 0.8);
    // Four seconds of silence, enough for the fuel to fall below a millionth and for the sparks to
    // burn out.
    for (int i = 0; i < 120; ++i)
        scene.update(VisualizerInput::silence(), 1.0 / 30);
    const auto& s = scene.state();
    EXPECT_LT(s.fuel, 1e-6);
    EXPECT_TRUE(s.sparks.empty());
    EXPECT_EQ(s.whoosh, 0);
    // Bed row 33 is 0.5 * core * (1 - fuel) * (0.72 + 0.33u): zero outside the middle columns.
    for (int i = 0; i < 28; ++i) {
        const double c = std::abs((i + 0.5) / 28 * 2 - 1);
        // The core is a tent, 1 at the centre and 0 from 0.45 of the half width outwards, so
        // columns 8 to 19 have some. Column 13 has c = 0.036 and core = 0.92.
        const double core = std::max(1 - c / 0.45, 0.0);
        const double t = s.heat[static_cast<std::size_t>(33 * 28 + i)];
        if (core == 0) {
            EXPECT_LT(t, 1e-12f) << i; // the bed term is scaled by a vanishing fuel
        } else {
            // Dividing the known terms out leaves the flicker factor 0.72 + 0.33u. With u between
            // 0 and 1 it must lie from 0.72 to 1.05, so the test needs no knowledge of the random
            // draw itself. The tolerance covers heat being stored as float.
            const double factor = t / (0.5 * core * (1 - s.fuel));
            EXPECT_GE(factor, 0.72 - 1e-5) << i;
            EXPECT_LE(factor, 1.05 + 1e-5) << i;
        }
    }
}

TEST(CampfireScene, SilenceLaunchesNoSparkAndSparksDieFaster)
{
    CampfireScene scene(4);
    VisualizerInput beat = campfireSound();
    beat.beat = true;
    beat.treble = 0.5f;
    // With a time step of 0 the beat still launches sparks but nothing ages or burns, so the count
    // and the life read below are the launch values.
    scene.update(beat, 0);
    const auto launched = scene.state().sparks.size();
    // Treble 0.5 contributes 4.5 and every beat 2; the sum 6.5 is cut to whole sparks.
    EXPECT_EQ(launched, 6u); // floor((4.5 + 2) * 1)
    const double life = scene.state().sparks[0].life;
    VisualizerInput silentBeat = VisualizerInput::silence();
    silentBeat.beat = true;
    scene.update(silentBeat, 0.01);
    ASSERT_FALSE(scene.state().sparks.empty());
    // A silent frame of 0.01 s takes 0.06 off the life, six times the time that passed.
    EXPECT_NEAR(scene.state().sparks[0].life, life - 0.06, 1e-12);
    // The silent frame carries a beat as well, so any growth here would mean that silence had
    // launched sparks.
    EXPECT_LE(scene.state().sparks.size(), launched);
}

TEST(CampfireScene, BeatSparkCountAndCap)
{
    struct Case {
        float treble;
        float breakdown;
        std::size_t expected;
    };
    // Without a breakdown the count is 9 * treble + 2, cut to a whole number: 2 at treble 0 and 11
    // at treble 1. A breakdown thins it: the 11 become 7 at one half, and 4.7 at treble 0.3
    // becomes 1 at full breakdown.
    for (const Case& c : {Case{0, 0, 2}, Case{1, 0, 11}, Case{1, 0.5f, 7}, Case{0.3f, 1, 1}}) {
        CampfireScene scene(9);
        VisualizerInput input = campfireSound();
        input.beat = true;
        input.treble = c.treble;
        input.breakdown = c.breakdown;
        scene.update(input, 0);
        EXPECT_EQ(scene.state().sparks.size(), c.expected) << c.treble << " " << c.breakdown;
    }
    CampfireScene scene(9);
    VisualizerInput input = campfireSound();
    input.beat = true;
    input.treble = 1;
    // Ten beats ask for 11 sparks each, 110 in total, and at a time step of 0 none can die in
    // between. Five beats give 55, so the sixth is the one that meets the cap of 60.
    for (int i = 0; i < 10; ++i)
        scene.update(input, 0);
    EXPECT_EQ(scene.state().sparks.size(), 60u);
}

TEST(CampfireScene, DropFillsACone)
{
    CampfireScene scene(2);
    VisualizerInput drop = campfireSound();
    drop.drop = true;
    // No fire step runs at a time step of 0, so the heat examined below is exactly what the drop
    // wrote, without spreading or cooling.
    scene.update(drop, 0);
    const auto& s = scene.state();
    EXPECT_EQ(s.whoosh, 1);
    EXPECT_EQ(s.sparks.size(), 32u);
    // The flare fills from row 16 down to the bed in row 33; the rows above must stay untouched,
    // or the flame would start at the top of the grid.
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 28; ++c)
            EXPECT_EQ(s.heat[static_cast<std::size_t>(r * 28 + c)], 0.0f);
    // Counts the hot cells of a row, which is enough to show a cone: full width at the bed,
    // narrower at row 16, but not empty there.
    const auto widthOf = [&](int row) {
        int n = 0;
        for (int c = 0; c < 28; ++c)
            n += s.heat[static_cast<std::size_t>(row * 28 + c)] > 0 ? 1 : 0;
        return n;
    };
    EXPECT_EQ(widthOf(33), 28);
    EXPECT_GT(widthOf(33), widthOf(16));
    EXPECT_GT(widthOf(16), 0);
    for (float h : s.heat)
        EXPECT_LE(h, 1.2f);
    for (int i = 0; i < 10; ++i)
        scene.update(drop, 0); // repeated drops pile up to the cap
    for (float h : scene.state().heat)
        EXPECT_LE(h, 1.2f);
    // The cap must be reached exactly, not just respected. The loop above would also pass if
    // repeated drops stopped adding heat early.
    EXPECT_EQ(*std::max_element(scene.state().heat.begin(), scene.state().heat.end()), 1.2f);
}

TEST(CampfireScene, WhooshDecaysWhileSoundingAndIsZeroInSilence)
{
    CampfireScene scene(2);
    VisualizerInput drop = campfireSound();
    drop.drop = true;
    scene.update(drop, 0);
    // Half a second is split into two updates because one update takes at most 0.25 s. Exponential
    // decay multiplies across the two, giving exp(-1.1), about 0.333.
    scene.update(campfireSound(), 0.25);
    scene.update(campfireSound(), 0.25);
    EXPECT_NEAR(scene.state().whoosh, std::exp(-2.2 * 0.5), 1e-12);
    // Silence clears the flare at once. Mere decay over 0.01 s would still leave about 0.33 here.
    scene.update(VisualizerInput::silence(), 0.01);
    EXPECT_EQ(scene.state().whoosh, 0);
}

TEST(CampfireScene, LongFrameRunsAtMostEightSteps)
{
    CampfireScene scene(1);
    scene.update(VisualizerInput::silence(), 10); // clamped to 0.25 s: 7.5 steps pending
    // The scroll moves by one per fire step, which makes it a step counter for this test. The
    // clock keeps the unfinished half step for the next frame.
    EXPECT_EQ(scene.state().scroll, 7);
    EXPECT_NEAR(scene.state().clock, 0.5, 1e-9);
    scene.update(VisualizerInput::silence(), 0.25); // 8 more pending: the eighth drops the rest
    // The leftover 0.5 and the new 7.5 make 8 steps, and 7 + 8 = 15. After a full budget the clock
    // restarts at 0, so a slow machine does not build up a backlog.
    EXPECT_EQ(scene.state().scroll, 15);
    EXPECT_EQ(scene.state().clock, 0);
}

TEST(CampfireScene, BadDtMovesNothing)
{
    // Infinity belongs with the bad values: unlike the 10 s of the previous test it is not clamped
    // to a long frame but ignored.
    for (double dt : {std::numeric_limits<double>::quiet_NaN(), -1.0, std::numeric_limits<double>::infinity()}) {
        CampfireScene scene(1);
        // One good frame first, so that fuel, time and heat have left their starting values and a
        // reset to those would be noticed as well as an advance.
        scene.update(campfireSound(), 0.1);
        const double fuel = scene.state().fuel;
        const double time = scene.state().time;
        const int scroll = scene.state().scroll;
        const auto heat = scene.state().heat;
        scene.update(campfireSound(), dt);
        EXPECT_EQ(scene.state().fuel, fuel) << dt;
        EXPECT_EQ(scene.state().time, time) << dt;
        EXPECT_EQ(scene.state().scroll, scroll) << dt;
        EXPECT_EQ(scene.state().heat, heat) << dt;
    }
}

TEST(CampfireScene, BarsShapeTheBed)
{
    // Fuel high, no core: row 33 over the middle follows bar 0, the outermost the last bar.
    const auto bedFactor = [](const std::vector<float>& bars, int column) {
        CampfireScene scene(6);
        VisualizerInput input = campfireSound(1);
        input.bars = bars;
        // Four seconds at full level bring the fuel up, which makes the silent core's share,
        // scaled by 1 - fuel, small beside the bed's.
        for (int i = 0; i < 120; ++i)
            scene.update(input, 1.0 / 30);
        const auto& s = scene.state();
        const double c = std::abs((column + 0.5) / 28 * 2 - 1);
        // The bed profile is nearly flat in the middle and drops to 0 at 0.86 of the half width.
        // Column 2 has c = 0.821 and keeps about 0.17; column 1 has c = 0.893 and gets nothing,
        // and dividing by its bed would fail.
        const double bed = std::max(1 - std::pow(c / 0.86, 4), 0.0);
        const double core = std::max(1 - c / 0.45, 0.0);
        const double t = s.heat[static_cast<std::size_t>(33 * 28 + column)];
        // Solves the bed formula for e, the share that follows the bar, by assuming the weakest
        // flicker of 0.72. The real flicker is between 0.72 and 1.05, so the result can come out
        // too high but not too low.
        return (t / 0.72 - 0.5 * core * (1 - s.fuel)) / (bed * s.fuel); // e at least, at most e * 1.05/0.72
    };
    // Column 13 reads between bars 0 and 1; column 2 (the outermost the bed reaches) between 14 and 15.
    std::vector<float> low(19, 0.0f);
    // Both neighbours are raised because column 13 blends them; with bar 0 alone the value would
    // fall between the quiet and the loud figure.
    low[0] = low[1] = 1;
    std::vector<float> high(19, 0.0f);
    std::fill(high.begin() + 14, high.end(), 1.0f);
    const std::vector<float> none(19, 0.0f);
    // About 1.458. A silent bar gives 0.55 and so at most 0.80, while a full bar gives at least
    // 1.25. The two ranges do not touch, so the checks hold for any flicker draw.
    const double most = 1.05 / 0.72;
    EXPECT_GE(bedFactor(low, 13), 1.25 - 1e-6);
    EXPECT_LE(bedFactor(low, 13), 1.25 * most + 1e-6);
    EXPECT_LE(bedFactor(low, 2), 0.55 * most + 1e-6);
    EXPECT_GE(bedFactor(high, 2), 1.25 - 1e-6);
    EXPECT_LE(bedFactor(high, 13), 0.55 * most + 1e-6);
    // With every bar at 0 the bed keeps its base of 0.55 at both columns: the fire burns from its
    // fuel even when the spectrum is empty.
    for (int column : {2, 13}) {
        EXPECT_GE(bedFactor(none, column), 0.55 - 1e-6);
        EXPECT_LE(bedFactor(none, column), 0.55 * most + 1e-6);
    }
}

TEST(CampfireScene, Ramps)
{
    const auto dark = CampfireScene::makeRamp(SH::style(SH::Look::dark));
    const auto light = CampfireScene::makeRamp(SH::style(SH::Look::light));
    ASSERT_EQ(dark.size(), 64u);
    ASSERT_EQ(light.size(), 64u);
    // Entry 0 is fully transparent in both looks, so cold cells leave the background alone.
    EXPECT_EQ(dark[0].alpha, 0);
    EXPECT_EQ(light[0].alpha, 0);
    EXPECT_EQ(campfireChannel(light[63].color.r), 251);
    EXPECT_EQ(campfireChannel(light[63].color.g), 194);
    EXPECT_EQ(campfireChannel(light[63].color.b), 46);
    EXPECT_EQ(campfireChannel(dark[63].color.r), 255);
    EXPECT_EQ(campfireChannel(dark[63].color.g), 246);
    EXPECT_EQ(campfireChannel(dark[63].color.b), 218);
    // The colour of the transparent entry still matters, because the entries up to the next stop
    // are blended from it.
    EXPECT_EQ(campfireChannel(light[0].color.r), 58);
    EXPECT_EQ(campfireChannel(dark[0].color.r), 90);
    // Entry 4 (t = 0.0635) lies just past the light ramp's 0.06 stop, inside the dark ramp's first pair.
    EXPECT_NEAR(light[4].alpha, 0.9 + (4 / 63.0 - 0.06) / 0.14 * 0.1, 1e-12);
    // Worked: 0.0635 / 0.08 * 0.55 = 0.437 in the dark look, against 0.9025 for the same entry in
    // the light one, which turns nearly opaque at once.
    EXPECT_NEAR(dark[4].alpha, (4 / 63.0) / 0.08 * 0.55, 1e-12);
    // In the dark look a hotter cell must not be more transparent than a cooler one, or holes
    // would open inside the flame.
    for (std::size_t i = 1; i < 64; ++i)
        EXPECT_GE(dark[i].alpha, dark[i - 1].alpha);
}

TEST(CampfireScene, RampRebuiltOnlyWhenTheStyleChanges)
{
    CampfireScene scene(1);
    // The constructor knows no style yet, so the ramp is made by the first draw.
    EXPECT_TRUE(scene.state().ramp.empty());
    const SceneStyle dark = SH::style(SH::Look::dark);
    (void)campfireRender(scene, dark);
    // The buffer's address serves as its identity: if it is the same after a second draw in the
    // same style, the ramp was not replaced by a newly built one.
    const auto* before = scene.state().ramp.data();
    (void)campfireRender(scene, dark);
    EXPECT_EQ(scene.state().ramp.data(), before);
    const SceneStyle light = SH::style(SH::Look::light);
    (void)campfireRender(scene, light);
    ASSERT_TRUE(scene.state().styled.has_value());
    EXPECT_EQ(*scene.state().styled, light);
    EXPECT_EQ(scene.state().ramp[63].color, CampfireScene::makeRamp(light)[63].color);
    // Paints and ramp depend on the same style and have to change together, or a switch of look
    // would mix dark and light colours in one frame.
    EXPECT_EQ(scene.state().paints, CampfireScene::makePaints(light));
}

TEST(CampfireScene, FrameIsTheCanvasAt46Points)
{
    CampfireScene scene(3);
    const auto inputs = SH::inputs(SH::Script::steady120);
    for (int i = 0; i < 60; ++i)
        scene.update(inputs[static_cast<std::size_t>(i)], SH::tick);
    const QImage frame = campfireRender(scene, SH::style(SH::Look::dark));
    ASSERT_FALSE(frame.isNull());
    // A difference of 0 shows that at 46 by 46 points nothing is scaled or filtered, which lets
    // the other tests read the canvas in place of the image.
    EXPECT_EQ(SH::difference(frame, scene.state().canvas.makeImage()), 0);
}

TEST(CampfireScene, GlowRingsAndGround)
{
    // A fresh scene has no heat and no sparks: fuel 0 and whoosh 0 give light 0.45.
    CampfireScene dark(1);
    (void)campfireRender(dark, SH::style(SH::Look::dark));
    // Each ring adds 0.055 * 0.45 = 0.02475. The layers are summed before a single blend: 0.07425
    // where three overlap, 0.02475 under one, nothing outside.
    const RGB glow = dark.state().paints.glow;
    EXPECT_EQ(campfireAt(dark, 16, 25), campfireExpected(glow, 0.055 * 0.45 * 3)); // d² = 78.9
    EXPECT_EQ(campfireAt(dark, 5, 31), campfireExpected(glow, 0.055 * 0.45 * 1));  // d² = 306.6
    EXPECT_EQ(campfireAt(dark, 5, 20), 0u);                                        // d² = 418.7
    EXPECT_EQ(campfireAt(dark, 6, 41), campfireExpected(glow, 0.45 * 0.12));       // e = 0.94

    CampfireScene light(1);
    (void)campfireRender(light, SH::style(SH::Look::light));
    // The light look has no glow, so the pixels tinted above stay empty. Its ground is ink at a
    // fixed 0.09, where the dark look uses 0.12 of the light value.
    EXPECT_EQ(campfireAt(light, 16, 25), 0u);
    EXPECT_EQ(campfireAt(light, 5, 31), 0u);
    EXPECT_EQ(campfireAt(light, 6, 41), campfireExpected(SH::style(SH::Look::light).ink, 0.09));
    EXPECT_EQ(campfireAt(light, 2, 41), 0u); // e > 1
}

TEST(CampfireScene, CutEndOverwritesTheLogBody)
{
    CampfireScene scene(1);
    (void)campfireRender(scene, SH::style(SH::Look::dark));
    // Both pixels are opaque colours of the cut end. Were the log body painted after it, bark
    // would show here, so this pins the painting order.
    EXPECT_EQ(campfireAt(scene, 35, 40), campfireExpected(scene.state().wood.ring, 1));
    EXPECT_EQ(campfireAt(scene, 37, 40), campfireExpected(scene.state().paints.outline, 1));
}

TEST(CampfireScene, BarkMarks)
{
    // Four pure colours, so that each result names the branch it came from without doubt.
    const RGB mark(1, 0, 0), bark(0, 1, 0), light(0, 0, 1), shade(1, 1, 0);
    // The fields are filled by position, and the colours share one type: reordering them in the
    // struct would still compile and quietly swap the expected values.
    CampfireScene::Wood birch{bark, shade, light, mark, RGB(), RGB(), true};
    CampfireScene::Wood brown = birch;
    brown.birch = false;
    struct Case {
        bool isBirch;
        double across;
        int x, y;
        RGB expected;
    };
    // The marked cases have sums that are multiples of 11 for birch (22, 77) and of 9 for brown
    // (9, 45); the others do not. Birch marks appear even at -0.9 from the axis, brown ones at
    // -0.59 but no longer at 0.7. Where no mark falls, the sign of the offset picks light or
    // shade, and the middle stays plain bark.
    for (const Case& c : {
             Case{true, 0.0, 1, 5, mark},    // 7x + 3y = 22
             Case{true, -0.9, 11, 0, mark},  // 77, far from the axis
             Case{true, 0.9, 1, 6, shade},   // 25
             Case{true, 0.0, 1, 2, bark},    // 13
             Case{false, 0.0, 1, 2, mark},   // 5x + 2y = 9
             Case{false, 0.7, 1, 2, shade},  // too far from the axis
             Case{false, -0.59, 9, 0, mark}, // 45
             Case{false, -0.5, 1, 1, light},
             Case{false, 0.41, 1, 1, shade},
             Case{false, 0.0, 1, 1, bark},
         })
        EXPECT_EQ(CampfireScene::bark(c.isBirch ? birch : brown, c.across, c.x, c.y), c.expected)
            << c.isBirch << " " << c.x << "," << c.y;
}

TEST(CampfireScene, LicksInSilence)
{
    CampfireScene scene(8);
    (void)campfireRender(scene, SH::style(SH::Look::dark));
    const auto& s = scene.state();
    for (const auto& lick : s.licks) {
        // Time is still 0 in a fresh scene, so the phase alone decides about the extra pixel. A
        // lick of height 3 with sin(phase) = 0.5 has 4 pixels and its tip in row 34 - 3 = 31.
        const int count = lick.height + (std::sin(lick.phase) > 0.4 ? 1 : 0);
        // The base is two pixels wide and opaque; the tip below it in this test is a single cooler
        // pixel shifted by the lean.
        EXPECT_EQ(campfireAt(scene, lick.x, 34), campfireExpected(s.ramp[39].color, 1));
        EXPECT_EQ(campfireAt(scene, lick.x + 1, 34), campfireExpected(s.ramp[39].color, 1));
        EXPECT_EQ(campfireAt(scene, lick.x + lick.lean, 34 - (count - 1)), campfireExpected(s.ramp[13].color, 1));
    }
}

TEST(CampfireScene, SmokeAfterSilence)
{
    const SceneStyle light = SH::style(SH::Look::light);
    // Gives the column of smoke pixel i, which is drawn in row 30 - i. The plume drifts 2 pixels
    // to the right over its height, and its sway grows from 0.4 at the foot to 3.6 at the top. The
    // phase stands still for the first 0.4 s of silence.
    const auto smokeX = [](double silentFor, int i) {
        const double c = i / 21.0;
        const double phase = 0.9 * std::max(silentFor - 0.4, 0.0);
        return static_cast<int>(std::floor(2 * c + (0.4 + 3.2 * c) * std::sin(phase + 4.2 * c) + 23));
    };
    CampfireScene scene(1);
    // A fresh scene starts as if long silent. One sounding frame of length 0 resets that count
    // without adding any fuel.
    scene.update(campfireSound(0.5f), 0); // silentFor 0, fuel still 0
    // At 0.1 s the silence is still shorter than the 0.12 s the smoke waits, so the rows it would
    // cross must be empty.
    scene.update(VisualizerInput::silence(), 0.1);
    (void)campfireRender(scene, light);
    for (int row = 9; row <= 25; ++row)
        for (int x = 0; x < 46; ++x)
            EXPECT_EQ(campfireAt(scene, x, row), 0u) << x << "," << row;
    scene.update(VisualizerInput::silence(), 0.05); // 0.15 s: a tenth of full strength
    (void)campfireRender(scene, light);
    // At fuel 0 the strength is 0.03 / 0.3 = 0.1. Pixel 10 then gets 0.4 * 0.1 * 0.595, an alpha
    // of about 0.024.
    const double strength = (1 - scene.state().fuel) * (0.15 - 0.12) / 0.3;
    EXPECT_EQ(campfireAt(scene, smokeX(0.15, 10), 20),
              campfireExpected(light.ink, 0.4 * strength * (1 - 0.85 * 10 / 21.0)));
    CampfireScene late(1);
    (void)campfireRender(late, light); // silentFor 10: full and swaying
    EXPECT_EQ(campfireAt(late, smokeX(10, 21), 9), campfireExpected(light.ink, 0.4 * 0.15));
    // Guards the check above: the top pixel is at column 25 after 10 s but at 21 before the sway
    // sets in, so a plume that never moved could not pass.
    EXPECT_NE(smokeX(10, 21), smokeX(0.4, 21));
}

TEST(CampfireScene, SparksFromHotToCool)
{
    CampfireScene scene(12);
    VisualizerInput beat = campfireSound();
    beat.beat = true;
    scene.update(beat, 0); // two sparks, a = 1
    const SceneStyle dark = SH::style(SH::Look::dark);
    (void)campfireRender(scene, dark);
    ASSERT_EQ(scene.state().sparks.size(), 2u);
    // The last spark is examined because later ones are painted over earlier ones where they meet.
    const auto& last = scene.state().sparks.back();
    const int x = static_cast<int>(std::floor(last.x));
    const int y = static_cast<int>(std::floor(last.y));
    EXPECT_EQ(campfireAt(scene, x, y), campfireExpected(scene.state().ramp[53].color, 1));
    // The top byte is the alpha. The tail pixel below the spark is translucent, and whatever lies
    // under it can only add, hence a lower bound instead of an exact colour.
    EXPECT_GE(static_cast<int>(campfireAt(scene, x, y + 1) >> 24), 114);

    // Records that a spark was really seen in its cool phase. Without it the test would pass if
    // the loop ended before reaching that band.
    bool checked = false;
    for (int i = 0; i < 200 && !scene.state().sparks.empty(); ++i) {
        // Silence burns life six times as fast, so even 0.005 s costs 0.03. Longer steps could
        // jump over the narrow band from 0.34 to 0.45.
        scene.update(VisualizerInput::silence(), 0.005);
        const auto& spark = scene.state().sparks.back();
        const double a = spark.life / spark.span;
        if (a < 0.45 && a > 0.34) {
            (void)campfireRender(scene, dark);
            // By now the spark has left the fire ramp and takes its own colour from the style.
            EXPECT_EQ(campfireAt(scene, static_cast<int>(std::floor(spark.x)), static_cast<int>(std::floor(spark.y))),
                      campfireExpected(dark.spark(spark.color), 1));
            checked = true;
            break;
        }
    }
    EXPECT_TRUE(checked);
}

TEST(CampfireScene, NoLickWithEnoughFuel)
{
    // Same heat and time, fuel either side of 0.392: the two canvases differ only through licks.
    CampfireScene scene(8);
    for (int i = 0; i < 8; ++i)
        scene.update(campfireSound(1), 0.25);
    ASSERT_GE(scene.state().fuel, 0.392);
    (void)campfireRender(scene, SH::style(SH::Look::dark));
    const auto& s = scene.state();
    // Looks at the second base pixel, the one LicksInSilence shows to be filled when the fuel is
    // out, so a lick drawn here would be caught.
    for (const auto& lick : s.licks)
        EXPECT_NE(campfireAt(scene, lick.x + 1, 34), campfireExpected(s.ramp[39].color, 1)) << lick.x;
}

TEST(CampfireScene, Deterministic)
{
    const auto a = SH::run(SH::Visualizer::campfire, 7, SH::Script::breakdownDrop, SH::Look::dark);
    const auto b = SH::run(SH::Visualizer::campfire, 7, SH::Script::breakdownDrop, SH::Look::dark);
    const auto c = SH::run(SH::Visualizer::campfire, 8, SH::Script::breakdownDrop, SH::Look::dark);
    ASSERT_FALSE(a.shots.empty());
    for (std::size_t i = 0; i < a.shots.size(); ++i) {
        EXPECT_EQ(SH::difference(a.shots[i].image, b.shots[i].image), 0);
        // Two blank images would also be equal, so each shot must show something as well.
        EXPECT_GT(SH::coverage(a.shots[i].image), 0.05);
    }
    EXPECT_GT(SH::difference(a.shots.back().image, c.shots.back().image), 0);
    // The glow stays 0 for the whole run: this scene paints its light into the canvas.
    for (double g : a.glow)
        EXPECT_EQ(g, 0);
}

TEST(CampfireScene, Sheets)
{
    EXPECT_EQ(SH::writeSheets(SH::Visualizer::campfire).size(), 2u);
}
