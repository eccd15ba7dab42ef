// The spiral hall: the traced geometry, its packing and its approximations, the strand search, the creation
// draws, the grid and its bands, the ticks, glows, jolts and drops, and silence.
#include "ModernUI/Visualizer/Scenes/SpiralScene.hpp"

#include "ModernUI/Drawing/BitmapContext.hpp"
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

// Builds on the silent input, so the drop flag, beat number and other fields not set here keep
// their silent values. A beat sets the flag and also raises the pulse from 0.3 to 1.0.
VisualizerInput spiralLoud(bool beat = false)
{
    VisualizerInput input = VisualizerInput::silence();
    input.level = 0.6f;
    input.bass = 0.5f;
    input.treble = 0.4f;
    input.pulse = beat ? 1.0f : 0.3f;
    input.beat = beat;
    return input;
}

// Runs one second of loud ticks without a beat. Beats and drops have no effect on a scene with no
// activity, so tests of glows, jolts and drops call this first.
void spiralWake(SpiralScene& scene)
{
    for (int i = 0; i < 60; ++i)
        scene.update(spiralLoud(), 1.0 / 60);
}

} // namespace

TEST(SpiralScene, Sheets)
{
    EXPECT_EQ(SH::writeSheets(SH::Visualizer::spiral).size(), 2u);
}

TEST(SpiralScene, SameSeedSameFramesAndSeedsDiffer)
{
    // Two runs with one seed must end in the same picture and a different seed must not. The shots
    // are asserted non-empty first, because back() on an empty list is undefined.
    for (const auto script : SH::scripts) {
        const auto a = SH::run(SH::Visualizer::spiral, 1, script, SH::Look::dark);
        const auto b = SH::run(SH::Visualizer::spiral, 1, script, SH::Look::dark);
        const auto c = SH::run(SH::Visualizer::spiral, 2, script, SH::Look::dark);
        ASSERT_FALSE(a.shots.empty());
        EXPECT_EQ(SH::difference(a.shots.back().image, b.shots.back().image), 0);
        EXPECT_GT(SH::difference(a.shots.back().image, c.shots.back().image), 0);
    }
}

TEST(SpiralGeometry, OnePixelTracesTheViewingDirection)
{
    // A grid of one pixel fixes the whole ray, so these constants pin the camera direction. A
    // change of the view moves them.
    const auto ray = SpiralScene::pixelRay(1, 1, 0, 0);
    EXPECT_NEAR(ray.dx, -0.5413319f, 1e-7);
    EXPECT_NEAR(ray.dy, -0.42957455f, 1e-7);
    EXPECT_NEAR(ray.dz, -0.72279006f, 1e-7);
    const auto geometry = SpiralScene::makeGeometry(1, 1);
    // A pixel's block is 37 floats: four wall values, one pass count, and room for four passes of
    // eight values, 4 + 1 + 4 * 8.
    EXPECT_EQ(geometry.data.size(), 37u);
}

TEST(SpiralGeometry, FarWallHitsAndPassesAreLimited)
{
    const auto geometry = SpiralScene::makeGeometry(138, 138);
    ASSERT_EQ(geometry.data.size(), 138u * 138u * 37u);
    int far = 0;
    int withPasses = 0;
    for (int i = 0; i < 138; ++i) {
        for (int j = 0; j < 138; ++j) {
            // Blocks are stored row by row, with i as the row and j as the column. pixelRay takes
            // the column before the row, so the last two arguments below are swapped on purpose.
            const float* block = geometry.data.data() + (i * 138 + j) * 37;
            const auto pr = SpiralScene::pixelRay(138, 138, j, i);
            const auto ray = SpiralScene::Ray::from(pr.dx, pr.dy, pr.dz);
            // The distance to the wall along the ray, as the positive root of A * t * t + 2 * B *
            // t - 5.857499 = 0. At 16 or beyond the wall counts as out of reach and its four
            // values stay zero.
            const float tw = (std::sqrt(ray.B * ray.B + 5.857499f * ray.A) - ray.B) / ray.A;
            if (tw >= 16) {
                ++far;
                for (int k = 0; k < 4; ++k)
                    EXPECT_EQ(block[k], 0) << i << "," << j;
            } else {
                // Within reach the wall's light must be above zero, since a zero there is what
                // marks a far pixel.
                EXPECT_GT(block[3], 0);
            }
            // The count is checked with ASSERT before the loop uses it as a bound. A fifth pass
            // would read past the 37 floats of the block.
            ASSERT_GE(block[4], 0);
            ASSERT_LE(block[4], 4);
            for (int p = 0; p < static_cast<int>(block[4]); ++p) {
                // Covered, faded towards the far limit.
                EXPECT_GE(block[5 + 8 * p + 2], 0);
                EXPECT_LE(block[5 + 8 * p + 2], 1);
            }
            withPasses += block[4] > 0;
        }
    }
    // Both kinds of pixel have to occur, or the checks above would pass without testing anything.
    // The pass limit asks for more than 1380 of the 19044 pixels, ten per row on average.
    EXPECT_GT(far, 0);
    EXPECT_GT(withPasses, 138 * 10);
}

// The packed table the shading reads holds every block's wall values and passes, far to near,
// with each row's first pass; a grid whose data does not match its size packs to nothing.
TEST(SpiralGeometry, PackingKeepsEveryBlock)
{
    // The grid is deliberately not square, so a mix-up of columns and rows cannot cancel out.
    const auto geometry = SpiralScene::makeGeometry(120, 64);
    const auto packed = SpiralScene::pack(geometry);
    ASSERT_EQ(packed.cols, 120);
    ASSERT_EQ(packed.rows, 64);
    ASSERT_EQ(packed.walls.size(), 120u * 64u);
    ASSERT_EQ(packed.passCounts.size(), 120u * 64u);
    // One entry more than there are rows: entry r is where row r begins, and the last is the
    // total, so a row's passes always run from its own entry to the next.
    ASSERT_EQ(packed.rowPasses.size(), 65u);
    // Counts passes across all blocks in packed order. Only the inner loop moves it, so at the
    // start of each row it must equal that row's entry in rowPasses.
    std::size_t next = 0;
    for (std::size_t index = 0; index < packed.walls.size(); ++index) {
        if (index % 120 == 0) {
            ASSERT_EQ(packed.rowPasses[index / 120], next) << index;
        }
        const float* block = geometry.data.data() + index * 37;
        const auto& wall = packed.walls[index];
        EXPECT_EQ(wall.u, block[0]);
        EXPECT_EQ(wall.v, block[1]);
        EXPECT_EQ(wall.foot, block[2]);
        EXPECT_EQ(wall.light, block[3]);
        EXPECT_EQ(wall.edgeWidth, block[2] + 0.06f);
        ASSERT_EQ(packed.passCounts[index], static_cast<int>(block[4]));
        // A block keeps its passes near to far and the packed table holds them the other way
        // round. A block with three passes is packed as 2, 1, 0, so the walk starts at count - 1.
        for (int j = packed.passCounts[index] - 1; j >= 0; --j, ++next) {
            ASSERT_LT(next, packed.passes.size());
            const float* Q = block + 5 + 8 * j;
            const auto& pass = packed.passes[next];
            EXPECT_EQ(pass.along, Q[0]);
            EXPECT_EQ(pass.attenuation, Q[1]);
            EXPECT_EQ(pass.cover, Q[2]);
            EXPECT_EQ(pass.rim, Q[3]);
            EXPECT_EQ(pass.outline, Q[4]);
            EXPECT_EQ(pass.stripe, Q[5]);
            // Packing multiplies this value by 37 in advance, so the block's raw value has to be
            // scaled before the two can be equal.
            EXPECT_EQ(pass.stripeNoise, Q[6] * 37);
            EXPECT_EQ(pass.footprint, Q[7]);
            // The limit is 3 * 1758 = 5274, three less than the 5277 entries the creation test
            // expects in glowTable, so a group of three starting there still fits.
            EXPECT_LE(pass.glowAt, 3u * 1758u);
        }
    }
    EXPECT_EQ(next, packed.passes.size());
    EXPECT_EQ(packed.rowPasses.back(), packed.passes.size());

    // One float short, the data is 284159 long where 120 * 64 * 37 = 284160 is needed. pack must
    // then return an empty table and not read past the end.
    auto broken = geometry;
    broken.data.pop_back();
    const auto none = SpiralScene::pack(broken);
    EXPECT_EQ(none.cols, 0);
    EXPECT_TRUE(none.walls.empty());
}

TEST(SpiralGeometry, AxialRayIsSearchedOverTheWholeHall)
{
    // A ray straight along the axis makes A practically zero. The root used for the wall divides
    // by A, so this ray needs a path of its own.
    const auto ray = SpiralScene::Ray::from(0, 0, -1);
    EXPECT_LE(ray.A, 1e-7f);
    SpiralScene::Passes passes;
    ray.passes(0, 16, 0.25550294f, 0.24f, 0.98876196f, 0.95f, passes);
    // At radius 0.95 the ray is 0.05 from the helix at every turn it crosses; four are kept.
    ASSERT_EQ(passes.count, 4);
    // Entry 0 is the distance along the ray and entry 1 the distance from the helix divided by
    // 0.24, here 0.05 / 0.24 = 0.208. Crossings lie 0.95 apart at 0.4, 1.35, 2.3 and 3.25. More
    // would fit before 16, but the nearest four are the ones kept.
    EXPECT_NEAR(passes.entries[0][0], 0.4f, 1e-3);
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(passes.entries[static_cast<std::size_t>(k)][1], 0.05f / 0.24f, 1e-3);
        EXPECT_NEAR(passes.entries[static_cast<std::size_t>(k)][0], 0.4f + 0.95f * static_cast<float>(k), 1e-3);
    }
    SpiralScene::Passes none;
    // A range that starts where it ends holds no pass, even for a ray that meets the helix
    // elsewhere.
    ray.passes(5, 5, 0.25550294f, 0.24f, 0.98876196f, 0.95f, none);
    EXPECT_EQ(none.count, 0);
}

TEST(SpiralGeometry, Approximations)
{
    // The exact angle is 0.785398, so the approximation is off by about 0.0002. The next check
    // fails if someone swaps in the exact function, which would change the traced geometry.
    EXPECT_NEAR(SpiralScene::atan2Approx(1, 1), 0.785195f, 1e-6);
    EXPECT_NE(SpiralScene::atan2Approx(1, 1), static_cast<float>(std::numbers::pi / 4));
    // The approximation does not reach zero at zero, but it is exact at one.
    EXPECT_NEAR(SpiralScene::asinApprox(0), 6.76e-5f, 1e-6);
    EXPECT_FLOAT_EQ(SpiralScene::asinApprox(1), static_cast<float>(std::numbers::pi / 2));
    // The third quadrant is folded back to the first: the result is the (1, 1) angle taken from pi
    // and negated, about -2.3564, with the same small error.
    EXPECT_NEAR(SpiralScene::atan2Approx(-1, -1), -(std::numbers::pi - 0.785195), 1e-5);
}

TEST(SpiralScene, Creation)
{
    const SpiralScene scene(9);
    EXPECT_EQ(scene.framesPerSecond(), 60);
    EXPECT_EQ(scene.glow(), 0);
    // A second generator with the same seed replays the constructor's draws. Each unit() call
    // moves it on, so the expectations below must stay in the order in which the scene draws.
    SceneRandom random(9);
    const auto& s = scene.state();
    EXPECT_EQ(s.along, random.unit() * 2 * std::numbers::pi);
    EXPECT_EQ(s.hueStep, random.unit() < 0.5 ? 0.38 : -0.38);
    EXPECT_EQ(s.glowCount, std::min(static_cast<int>(random.unit() * 8), 7));
    // The cap is 2 to the power 30, minus 1, which keeps the seed below 1 << 30.
    EXPECT_EQ(s.lightSeed, static_cast<std::uint32_t>(std::min(random.unit() * (1 << 30), 1073741823.0)));
    ASSERT_EQ(s.flow.size(), 256u);
    for (int j = 0; j < 256; ++j) {
        // Drawn for each j, even where the value is not compared, because skipping a draw would
        // shift all later ones. Only every fourth entry must equal its draw; the others are just
        // held to the range from 0 up to 1.
        const auto v = static_cast<float>(random.unit());
        if (j % 4 == 0) {
            EXPECT_EQ(s.flow[static_cast<std::size_t>(j)], v);
        }
        EXPECT_GE(s.flow[static_cast<std::size_t>(j)], 0);
        EXPECT_LT(s.flow[static_cast<std::size_t>(j)], 1);
    }
    EXPECT_EQ(s.glowTable.size(), 5277u);
    EXPECT_TRUE(s.glows.empty());
}

TEST(SpiralScene, GridSizeAndLimits)
{
    SpiralScene scene(1);
    spiralWake(scene);
    ASSERT_TRUE(SceneRenderer::renderScene(scene, SH::style(SH::Look::dark), QSizeF(92, 92), 2));
    ASSERT_TRUE(scene.state().geometry.has_value());
    // 92 points at scale 2 are 184 device pixels, and the grid takes three quarters of them: 138
    // cells, or 1.5 per point.
    EXPECT_EQ(scene.state().geometry->cols, 138);
    EXPECT_EQ(scene.state().geometry->rows, 138);
    // These values fit one band for every eight full rows with a ceiling of 16: 92 / 8 gives 11,
    // 15 / 8 gives 1, and 138 / 8 would give 17 but is cut to 16.
    EXPECT_EQ(SpiralScene::bandsFor(138), 16);
    EXPECT_EQ(SpiralScene::bandsFor(92), 11);
    EXPECT_EQ(SpiralScene::bandsFor(15), 1);
    EXPECT_EQ(SpiralScene::bandsFor(16), 2);
    EXPECT_EQ(SpiralScene::bandsFor(1024), 16);

    // Each size breaks a limit on one side only: below one point, or too large. At 1.5 cells per
    // point, 683 points come to 1024.5 cells, just over 1024. Such a draw must leave the geometry
    // unbuilt.
    for (const QSizeF size : {QSizeF(0.5, 92), QSizeF(92, 0.9), QSizeF(700, 92), QSizeF(92, 683.0)}) {
        SpiralScene small(1);
        auto bitmap = BitmapContext::make(4, 4);
        ASSERT_TRUE(bitmap);
        bitmap->context().scaleBy(2, 2);
        small.draw(bitmap->context(), size, SH::style(SH::Look::dark));
        EXPECT_FALSE(small.state().geometry.has_value()) << size.width() << "x" << size.height();
    }
}

TEST(SpiralScene, BandsGiveTheSameWords)
{
    // The pixels must not depend on how the rows are shared out. 138 rows use the full 16 bands,
    // while 15 rows make one band, where both scenes do the same work.
    for (const int rows : {138, 15, 64}) {
        SpiralScene one(3);
        SpiralScene many(3);
        // Both scenes get identical ticks, with a beat every 20th, so the band count is the only
        // difference between them.
        for (int i = 0; i < 90; ++i) {
            const VisualizerInput input = spiralLoud(i % 20 == 0);
            one.update(input, 1.0 / 60);
            many.update(input, 1.0 / 60);
        }
        one.setBandCountForTesting(1);
        one.renderForTesting(120, rows, SH::style(SH::Look::dark));
        many.renderForTesting(120, rows, SH::style(SH::Look::dark));
        ASSERT_EQ(one.state().pixels.size(), 120u * static_cast<std::size_t>(rows));
        EXPECT_EQ(one.state().pixels, many.state().pixels) << rows;
        // The top byte is the alpha, so every word must be fully opaque.
        for (const std::uint32_t word : many.state().pixels)
            ASSERT_EQ(word >> 24, 0xFFu);
    }
}

TEST(SpiralScene, BadTicks)
{
    for (const double dt : {std::numeric_limits<double>::quiet_NaN(), -1.0, std::numeric_limits<double>::infinity()}) {
        SpiralScene scene(4);
        spiralWake(scene);
        // A copy, not a reference, because state() returns the live state and would change along
        // with the update.
        const auto before = scene.state();
        scene.update(spiralLoud(), dt);
        EXPECT_EQ(scene.state().along, before.along);
        EXPECT_EQ(scene.state().activity, before.activity);
        // A rejected tick still records a frame time of zero, while the motion values stay exactly
        // as they were.
        EXPECT_EQ(scene.state().frameTime, 0);
        EXPECT_EQ(scene.state().rumble, before.rumble);
    }
    SpiralScene half(5);
    SpiralScene tenth(5);
    // Ticks are cut to 0.1 s, so half a second after a stall must give exactly the same state as a
    // tenth.
    half.update(spiralLoud(), 0.5);
    tenth.update(spiralLoud(), 0.1);
    EXPECT_EQ(half.state().frameTime, 0.1);
    EXPECT_EQ(half.state().activity, tenth.state().activity);
    EXPECT_EQ(half.state().along, tenth.state().along);
}

TEST(SpiralScene, SilentBeatsLaunchNothing)
{
    SpiralScene scene(6);
    VisualizerInput beat = VisualizerInput::silence();
    beat.beat = true;
    beat.treble = 1;
    beat.drop = true;
    for (int i = 0; i < 10; ++i)
        scene.update(beat, 1.0 / 60);
    EXPECT_EQ(scene.state().activity, 0);
    EXPECT_EQ(scene.state().treble, 0);
    EXPECT_TRUE(scene.state().glows.empty());
    EXPECT_EQ(scene.state().jolt, 0);
    // The time since the last jolt starts at 10 and simply grows by ten ticks, to about 10.167. A
    // jolt would have set it back.
    EXPECT_NEAR(scene.state().sinceJolt, 10 + 10.0 / 60, 1e-9);
}

TEST(SpiralScene, AtMostTwelveGlows)
{
    SpiralScene scene(7);
    spiralWake(scene);
    for (int i = 0; i < 20; ++i)
        scene.update(spiralLoud(true), 1.0 / 60);
    EXPECT_EQ(scene.state().glows.size(), 12u);
    // With twelve glows in flight a beat is refused, and a refused beat must not advance the count
    // either.
    const auto count = scene.state().glowCount;
    scene.update(spiralLoud(true), 1.0 / 60);
    EXPECT_EQ(scene.state().glowCount, count);
}

TEST(SpiralScene, DropWhileActive)
{
    SpiralScene scene(8);
    spiralWake(scene);
    VisualizerInput drop = spiralLoud(true);
    drop.drop = true;
    drop.beats = 3;
    scene.update(drop, 1.0 / 60);
    // A reference to the live state: the check of joltSide after the second update below relies on
    // it.
    const auto& s = scene.state();
    ASSERT_FALSE(s.glows.empty());
    const auto& white = s.glows.back();
    // The drop's glow is the last in the list and carries the hue -1 in place of a palette
    // position. It starts 1.6 ahead of the position reached after this tick's movement.
    EXPECT_EQ(white.hue, -1);
    EXPECT_EQ(white.strength, 1.5);
    EXPECT_DOUBLE_EQ(white.along, s.along + 1.6);
    EXPECT_EQ(s.jolt, 1.8);
    // The side follows the beat number: beat 3 jolts to -1 and beat 4, further down, to 1.
    EXPECT_EQ(s.joltSide, -1);
    EXPECT_EQ(s.sinceDrop, 0);
    // The zoom starts at 1.14 and is back to exactly 1 after 4 seconds. The boost starts at 2.6
    // and lasts until 5, so at 4.9 it is still above 1.
    EXPECT_DOUBLE_EQ(SpiralScene::dropZoom(1, 0), 1.14);
    EXPECT_EQ(SpiralScene::dropZoom(1, 4), 1);
    EXPECT_DOUBLE_EQ(SpiralScene::dropBoost(0), 2.6);
    EXPECT_EQ(SpiralScene::dropBoost(5), 1);
    EXPECT_GT(SpiralScene::dropBoost(4.9), 1);
    drop.beats = 4;
    drop.drop = false;
    scene.update(drop, 1.0 / 60);
    EXPECT_EQ(s.joltSide, 1);
}

TEST(SpiralScene, SilenceStopsTheRideButKeepsTheHallLit)
{
    SpiralScene scene(10);
    spiralWake(scene);
    scene.update(spiralLoud(true), 1.0 / 60);
    scene.update(spiralLoud(), 0.1);
    ASSERT_FALSE(scene.state().glows.empty());
    // Ticks on only until the activity falls below 0.05, the level under which glows fade quickly.
    // The glow launched above has to survive this loop to be measured.
    while (scene.state().activity >= 0.05)
        scene.update(VisualizerInput::silence(), 1.0 / 60);
    ASSERT_FALSE(scene.state().glows.empty());
    const double strength = scene.state().glows.back().strength;
    scene.update(VisualizerInput::silence(), 0.01);
    ASSERT_FALSE(scene.state().glows.empty());
    // Fading by exp(-dt / 0.04), a tick of 0.01 s leaves exp(-0.25), about 78 percent of the
    // strength.
    EXPECT_NEAR(scene.state().glows.back().strength, strength * std::exp(-0.01 / 0.04), 1e-12);
    for (int i = 0; i < 120; ++i)
        scene.update(VisualizerInput::silence(), 1.0 / 60);
    const auto& s = scene.state();
    // Exact zeros: the activity and speed have to settle fully within these two seconds, not just
    // become small.
    EXPECT_EQ(s.activity, 0);
    EXPECT_EQ(s.speed, 0);
    EXPECT_TRUE(s.glows.empty());
    const auto image = SceneRenderer::renderScene(scene, SH::style(SH::Look::dark), QSizeF(92, 92), 2);
    ASSERT_TRUE(image);
    // Samples every fourth pixel both ways, 46 * 46 = 2116 in all, and wants more than 200 of them
    // clearly brighter than black.
    int lit = 0;
    for (int y = 0; y < image->height(); y += 4)
        for (int x = 0; x < image->width(); x += 4)
            lit += qGray(image->pixel(x, y)) > 40;
    EXPECT_GT(lit, 200);
}
