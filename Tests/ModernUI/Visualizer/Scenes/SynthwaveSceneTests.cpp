// The synthwave scene: the seeded landscape, silence, drops and breakdowns, the backdrop raster
// and the light style.
#include "ModernUI/Visualizer/Scenes/SynthwaveScene.hpp"

#include "ModernUI/Drawing/BitmapContext.hpp"
#include "ModernUI/Visualizer/SceneRenderer.hpp"
#include "Support/Scenes/SceneHarness.hpp"

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <limits>

using namespace modernui;
namespace SH = testsupport::SceneHarness;

namespace {

// Every bar that silence() provides is set to 0.8, so their number stays as the scene expects it.
// The groove and beat interval are left alone; the breakdown test sets them itself.
VisualizerInput synthwaveLoud(bool drop = false, float breakdown = 0)
{
    VisualizerInput input = VisualizerInput::silence();
    input.level = 0.5f;
    input.pulse = 0.5f;
    input.treble = 0.3f;
    input.breakdown = breakdown;
    input.drop = drop;
    for (auto& bar : input.bars)
        bar = 0.8f;
    return input;
}

} // namespace

TEST(SynthwaveScene, Sheets)
{
    EXPECT_EQ(SH::writeSheets(SH::Visualizer::synthwave).size(), 2u);
}

TEST(SynthwaveScene, Landscape)
{
    // Seed 0 is included because a generator started from a plain zero state could get stuck,
    // which the last check of this test looks at directly.
    for (const std::uint64_t seed : {0ull, 1ull, 2ull, 77ull, 12345ull}) {
        const SynthwaveScene scene(seed);
        const auto& ridge = scene.state().ridge;
        int peaks = 0;
        double firstTall = 0;
        for (const auto& r : ridge) {
            if (r.kind != SynthwaveScene::Ridge::Kind::peak)
                continue;
            // The first peak in the list sets the height that no later peak may exceed, so the
            // main peak always comes first.
            if (peaks == 0)
                firstTall = r.tall;
            EXPECT_LE(r.tall, firstTall);
            ++peaks;
        }
        EXPECT_TRUE(peaks == 3 || peaks == 4) << seed;
        ASSERT_FALSE(ridge.empty());
        // The list ends in a valley. The test of the last valley's height reads ridge.back() and
        // depends on this.
        EXPECT_EQ(ridge.back().kind, SynthwaveScene::Ridge::Kind::valley);
        EXPECT_EQ(scene.state().levels.size(), ridge.size());
        // Up to 11 stars, not a fixed number, since stars falling in the kept-clear areas are
        // missing.
        EXPECT_LE(scene.state().stars.size(), 11u);
        for (const auto& star : scene.state().stars) {
            // Two areas stay free of stars: the upper left corner, 30 wide and 17 high, and a
            // circle of radius 25 around (46, 40), in the middle of a picture 92 wide.
            EXPECT_FALSE(star.x < 30 && star.y < 17);
            EXPECT_GE(std::hypot(star.x - 46, star.y - 40), 25);
        }
        EXPECT_GE(scene.state().gapSpacing, 3.6);
        EXPECT_LT(scene.state().gapSpacing, 4.6);
    }
    const SynthwaveScene a(9);
    const SynthwaveScene b(9);
    EXPECT_EQ(a.state().ridge.size(), b.state().ridge.size());
    EXPECT_EQ(a.state().scroll, b.state().scroll);
    EXPECT_EQ(a.state().stars.size(), b.state().stars.size());
    // Seed 0 is the generator's fixed state, not a zero one.
    EXPECT_NE(SynthwaveScene(0).state().scroll, 0);
}

TEST(SynthwaveScene, LastValleyNeverTallerThanTwiceItsShare)
{
    SynthwaveScene scene(4);
    for (int i = 0; i < 120; ++i)
        scene.update(synthwaveLoud(), 1.0 / 30);
    const auto heights = scene.heights();
    // The last valley may rise to twice its share and no further. Four seconds of loud bars push
    // the heights up first; the tiny margin is only for rounding.
    EXPECT_LE(heights.back(), 2 * scene.state().ridge.back().share + 1e-12);
}

TEST(SynthwaveScene, SilenceStopsEverything)
{
    SynthwaveScene scene(3);
    // The drop comes at tick 40 and leaves 19 ticks to fade. At the silent rate of 12 only
    // exp(-7.6), about 0.0005, would remain, so the assertion below also shows that the flash
    // fades more slowly while music plays.
    for (int i = 0; i < 60; ++i)
        scene.update(synthwaveLoud(i == 40), 1.0 / 30);
    ASSERT_GT(scene.state().flash, 0.01);
    const double flash = scene.state().flash;
    scene.update(VisualizerInput::silence(), 0.05);
    // In silence the flash fades by exp(-12 * dt), so 0.05 s leaves exp(-0.6), about 55 percent.
    EXPECT_NEAR(scene.state().flash, flash * std::exp(-0.05 * 12), 1e-12);
    // Ten seconds of silence let every speed run down. One further tick is then compared with the
    // copy, and scroll, stripes and star phase must all stand still.
    for (int i = 0; i < 300; ++i)
        scene.update(VisualizerInput::silence(), 1.0 / 30);
    const auto before = scene.state();
    scene.update(VisualizerInput::silence(), 1.0 / 30);
    EXPECT_NEAR(scene.state().scroll, before.scroll, 1e-9);
    EXPECT_NEAR(scene.state().stripes, before.stripes, 1e-9);
    EXPECT_NEAR(scene.state().stars[0].phase, before.stars[0].phase, 1e-9);
    const auto heights = scene.heights();
    for (std::size_t i = 0; i < heights.size(); ++i) {
        if (scene.state().ridge[i].kind == SynthwaveScene::Ridge::Kind::peak) {
            // Peaks do not sink to nothing without sound but rest at 0.4 of their full height.
            EXPECT_NEAR(heights[i], 0.4 * scene.state().ridge[i].tall, 1e-6);
        }
    }
}

TEST(SynthwaveScene, DropOnlyWhenActive)
{
    SynthwaveScene quiet(5);
    VisualizerInput soft = VisualizerInput::silence();
    soft.drop = true;
    const auto before = quiet.state();
    quiet.update(soft, 1.0 / 30);
    EXPECT_EQ(quiet.state().flash, 0);
    // Exact equality although time has passed: an ignored drop must not restart the surge.
    EXPECT_EQ(quiet.state().surge, before.surge);

    SynthwaveScene loud(5);
    for (int i = 0; i < 30; ++i)
        loud.update(synthwaveLoud(), 1.0 / 30);
    ASSERT_GT(loud.state().activity, 0.5);
    loud.update(synthwaveLoud(true), 1.0 / 30);
    // Exactly 1, so the flash is not yet faded in the tick that sets it off. The surge restarts
    // near zero in the same tick.
    EXPECT_EQ(loud.state().flash, 1);
    EXPECT_LT(loud.state().surge, 0.1);
}

TEST(SynthwaveScene, BreakdownHalvesTheGridWithoutAJump)
{
    SynthwaveScene scene(6);
    double groove = 0;
    for (int i = 0; i < 600; ++i) {
        auto input = synthwaveLoud(false, 0.9f);
        // The phase of a beat of 0.5 s: each tick adds 1 / 15 and the value wraps at 1, so a beat
        // lasts 15 ticks.
        groove = std::fmod(groove + (1.0 / 30) / 0.5, 1.0);
        input.groove = groove;
        input.beatInterval = 0.5;
        const double previous = scene.state().scroll;
        scene.update(input, 1.0 / 30);
        double step = scene.state().scroll - previous;
        // Brings the step into the range from -0.5 to 0.5, because the scroll wraps. Going from
        // 0.98 to 0.02 then counts as 0.04 and not as a jump of -0.96.
        step -= std::floor(step + 0.5);
        EXPECT_LT(std::abs(step), 0.2) << i;
    }
    EXPECT_GT(scene.state().halfTime, 0.99);
    // Locked onto one of the two half phases.
    const double a = groove / 2 - scene.state().scroll;
    const double b = groove / 2 + 0.5 - scene.state().scroll;
    const double near = std::min(std::abs(a - std::floor(a + 0.5)), std::abs(b - std::floor(b + 0.5)));
    EXPECT_LT(near, 0.05);
}

TEST(SynthwaveScene, BackdropSizeAndLimits)
{
    SynthwaveScene scene(1);
    const auto style = SH::style(SH::Look::dark);
    ASSERT_TRUE(SceneRenderer::renderScene(scene, style, QSizeF(92, 92), 2));
    ASSERT_TRUE(scene.state().backdrop);
    // 92 points at scale 2 need 184 pixels, and the raster is made at exactly that size so it is
    // not scaled when drawn.
    EXPECT_EQ(scene.state().backdrop->pixels, 184);
    EXPECT_EQ(scene.state().backdrop->image.width(), 184);

    const auto paints = SynthwaveScene::paints(style);
    // Rasters from 1 to 4096 pixels are made; a size outside gives a null image, which draw has to
    // cope with.
    EXPECT_TRUE(SynthwaveScene::backdrop(paints, 4097).isNull());
    EXPECT_TRUE(SynthwaveScene::backdrop(paints, 0).isNull());
    EXPECT_EQ(SynthwaveScene::backdrop(paints, 4096).width(), 4096);

    // Wider than 4096 device pixels: no backdrop, the rest still draws.
    auto wide = BitmapContext::make(100, 100);
    ASSERT_TRUE(wide);
    // 92 points times 50 are 4600 device pixels, over the limit of 4096, although the bitmap
    // itself is small.
    wide->context().scaleBy(50, 1);
    scene.draw(wide->context(), QSizeF(92, 92), style);
    // The earlier raster of 184 pixels must be replaced and not reused: the entry still exists,
    // but its image is null.
    ASSERT_TRUE(scene.state().backdrop);
    EXPECT_TRUE(scene.state().backdrop->image.isNull());
}

TEST(SynthwaveScene, EmptyPictureStillRefreshesPaints)
{
    SynthwaveScene scene(2);
    auto bitmap = BitmapContext::make(10, 10);
    ASSERT_TRUE(bitmap);
    const auto style = SH::style(SH::Look::light);
    // With a width of zero nothing is painted, yet the paints for the new style are already
    // stored. They have to be refreshed before the size is checked, while the backdrop comes after
    // it.
    scene.draw(bitmap->context(), QSizeF(0, 92), style);
    ASSERT_TRUE(scene.state().paints);
    EXPECT_EQ(scene.state().paints->style, style);
    EXPECT_FALSE(scene.state().backdrop);
    EXPECT_EQ(SH::coverage(bitmap->makeImage(), 1), 0);
}

TEST(SynthwaveScene, LightPalette)
{
    const auto style = SH::style(SH::Look::light);
    const auto p = SynthwaveScene::paints(style);
    // On a light ground these three take the ink colour instead of a glowing one.
    EXPECT_EQ(p.halo, style.ink);
    EXPECT_EQ(p.neon, style.ink);
    EXPECT_EQ(p.sunFoot, style.ink);
    // A light flash is an accent wash: the frame after a drop is tinted, never brightened to white.
    SynthwaveScene scene(3);
    // One second of loud ticks, because a drop is ignored until the scene is active.
    for (int i = 0; i < 30; ++i)
        scene.update(synthwaveLoud(), 1.0 / 30);
    const auto calm = SceneRenderer::renderScene(scene, style, QSizeF(92, 92), 2);
    scene.update(synthwaveLoud(true), 1.0 / 30);
    const auto flashed = SceneRenderer::renderScene(scene, style, QSizeF(92, 92), 2);
    ASSERT_TRUE(calm && flashed);
    EXPECT_GT(SH::difference(*calm, *flashed), 0);
}

TEST(SynthwaveScene, DeterministicAndSeedsDiffer)
{
    // Compares the last shot of each script, where any difference in the random draws or the state
    // has had the longest time to build up.
    for (const auto script : SH::scripts) {
        const auto a = SH::run(SH::Visualizer::synthwave, 1, script, SH::Look::dark);
        const auto b = SH::run(SH::Visualizer::synthwave, 1, script, SH::Look::dark);
        const auto c = SH::run(SH::Visualizer::synthwave, 2, script, SH::Look::dark);
        ASSERT_FALSE(a.shots.empty());
        EXPECT_EQ(SH::difference(a.shots.back().image, b.shots.back().image), 0);
        EXPECT_GT(SH::difference(a.shots.back().image, c.shots.back().image), 0);
    }
}

TEST(SynthwaveScene, BadTicksAdvanceNothing)
{
    SynthwaveScene scene(8);
    for (int i = 0; i < 20; ++i)
        scene.update(synthwaveLoud(), 1.0 / 30);
    const auto before = scene.state();
    // All three ticks go to one scene in turn, so a value spoiled by the first would still show
    // after the last. A tick of zero length counts as bad here too.
    for (const double dt : {std::numeric_limits<double>::quiet_NaN(), -1.0, 0.0})
        scene.update(synthwaveLoud(), dt);
    EXPECT_EQ(scene.state().scroll, before.scroll);
    EXPECT_EQ(scene.state().activity, before.activity);
}
