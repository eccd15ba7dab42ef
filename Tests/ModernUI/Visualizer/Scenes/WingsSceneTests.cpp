// The wings scene: its grown opening, the stroke period, the specks, a drop with a kick and the
// spine lines of a narrow canvas.
#include "ModernUI/Visualizer/Scenes/WingsScene.hpp"

#include "ModernUI/Visualizer/SceneRenderer.hpp"
#include "Support/Scenes/SceneHarness.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace modernui;
namespace SH = testsupport::SceneHarness;

namespace {

// The sine gives a wave that is not its own mirror image, so symmetry on the canvas has to come
// from the scene and not from the input.
VisualizerInput wingsSound(bool beat = false, bool drop = false)
{
    VisualizerInput input = VisualizerInput::silence();
    input.level = 0.5f;
    input.bass = 0.5f;
    input.pulse = beat ? 1.0f : 0;
    input.beat = beat;
    input.drop = drop;
    for (std::size_t i = 0; i < input.scope.size(); ++i)
        input.scope[i] = 0.8f * std::sin(static_cast<float>(i) * 0.3f);
    return input;
}

// The largest difference between the canvas and its mirror image about the centre line.
float wingsAsymmetry(const FlowCanvas& canvas)
{
    float worst = 0;
    const int w = canvas.width();
    // Column col pairs with w - 1 - col: at width 8, 0 goes with 7 and 3 with 4. An odd width's
    // middle column is its own mirror and is skipped.
    for (int row = 0; row < canvas.height(); ++row)
        for (int col = 0; col < w / 2; ++col) {
            const float a = canvas.pixels()[static_cast<std::size_t>(row * w + col)];
            const float b = canvas.pixels()[static_cast<std::size_t>(row * w + (w - 1 - col))];
            worst = std::max(worst, std::abs(a - b));
        }
    return worst;
}

float wingsTotal(const FlowCanvas& canvas)
{
    // Summed in double so that many small values are not lost to rounding on the way.
    double sum = 0;
    for (const float v : canvas.pixels())
        sum += v;
    return static_cast<float>(sum);
}

} // namespace

TEST(WingsScene, OpensWithGrownWingsAndStaysStillInSilence)
{
    WingsScene scene(2);
    // A new scene is already at rest with its wings on the canvas, so silence from the start has
    // nothing left to change.
    EXPECT_TRUE(scene.state().rested);
    EXPECT_GT(wingsTotal(scene.state().canvas), 10);
    EXPECT_LT(wingsAsymmetry(scene.state().canvas), 1e-4f);
    const SceneStyle style = SH::style(SH::Look::dark);
    const auto first = SceneRenderer::renderScene(scene, style, QSizeF(46, 46), 2);
    for (int i = 0; i < 120; ++i)
        scene.update(VisualizerInput::silence(), 1.0 / 60);
    const auto later = SceneRenderer::renderScene(scene, style, QSizeF(46, 46), 2);
    ASSERT_TRUE(first && later);
    EXPECT_EQ(SH::difference(*first, *later), 0);
    // Two blank frames would also be equal, so the picture must be shown to hold something.
    EXPECT_GT(SH::coverage(*first, 240), 0.01);
}

TEST(WingsScene, StrokePeriod)
{
    struct Case {
        double interval;
        double period;
    };
    // The pairs agree with four intervals a stroke, held between 1.2 and 4 s: 0.5 gives 2, while 2
    // would give 8 and is held at 4. Zero, negative and NaN intervals end at 1.2.
    for (const Case c : {Case{2, 4}, Case{0.1, 1.2}, Case{0.5, 2}, Case{0, 1.2}, Case{-3, 1.2},
                         Case{std::numeric_limits<double>::quiet_NaN(), 1.2}})
        EXPECT_DOUBLE_EQ(WingsScene::strokePeriod(c.interval), c.period) << c.interval;
    // The stroke advances by e / W at full activity.
    for (const Case c : {Case{2, 4}, Case{0.1, 1.2}}) {
        WingsScene scene(3);
        VisualizerInput input = wingsSound();
        input.beatInterval = c.interval;
        // Thirty seconds of sound bring the activity so close to 1 that the advance can be checked
        // without it.
        for (int i = 0; i < 300; ++i)
            scene.update(input, 0.1);
        ASSERT_NEAR(scene.state().activity, 1, 1e-12);
        const double before = scene.state().stroke;
        scene.update(input, 0.1);
        const double after = scene.state().stroke;
        // A tick gains 0.1 / 4 = 0.025 of the long stroke. If it completes the stroke, the value
        // goes back to exactly 0 and the excess is not carried over.
        if (after > before)
            EXPECT_NEAR(after - before, 0.1 / c.period, 1e-12) << c.interval;
        else
            EXPECT_EQ(after, 0) << "a new stroke";
    }
}

TEST(WingsScene, TrebleSpecks)
{
    struct Case {
        float treble;
        int pairs;
    };
    for (const Case c : {Case{0.25f, 0}, Case{0.45f, 2}, Case{0.65f, 4}}) {
        WingsScene scene(4);
        VisualizerInput input = wingsSound();
        input.treble = c.treble;
        for (int i = 0; i < 300; ++i)
            scene.update(input, 0.1);
        ASSERT_NEAR(scene.state().treble, c.treble, 1e-12);
        // A copy of the generator from before the tick. Advancing it by two draws a pair, eight
        // for four pairs, predicts where the scene's own generator must end.
        SceneRandom expected = scene.state().random;
        for (int i = 0; i < 2 * c.pairs; ++i)
            expected.next();
        scene.update(input, 0.1);
        // Equal generators show that the tick drew exactly that often; one draw more or less would
        // leave them apart.
        EXPECT_EQ(scene.state().random, expected) << c.treble;
    }
}

TEST(WingsScene, DropWithAKick)
{
    for (const bool kick : {true, false}) {
        WingsScene scene(5);
        const WingsScene::State before = scene.state();
        // A twin from the same seed that gets the same tick without the drop, so that subtracting
        // its canvas leaves what the drop added.
        WingsScene plain(5);
        scene.update(wingsSound(kick, true), 1.0 / 30);
        plain.update(wingsSound(kick, false), 1.0 / 30);
        const WingsScene::State& after = scene.state();
        EXPECT_EQ(after.arc, -before.arc);
        // The stroke restarts, then takes this step's share (beat interval 0.5 s: W = 2 s).
        EXPECT_NEAR(after.stroke, 1.0 / 30 / 2 * after.activity, 1e-12);
        EXPECT_EQ(after.flap, 1);
        EXPECT_EQ(after.hues.index, before.hues.index + 1) << "one advance";
        EXPECT_EQ(after.hues.beats, 0) << "the kick does not count";
        EXPECT_TRUE(after.canvas.pending() || after.canvas.next());
        EXPECT_EQ(after.canvas.morphSteps(), 12);
        // A kick mirrors the wave: the picture stays symmetric about the centre line.
        if (kick)
            EXPECT_LT(wingsAsymmetry(after.canvas), 1e-3f);
        else
            EXPECT_GT(wingsAsymmetry(after.canvas), 0.05f);
        // The bars at +-0.09 on both sides.
        const FlowCanvas& canvas = after.canvas;
        // Ten rows below the centre line of the canvas, at a height the bars cross.
        const int row = canvas.height() / 2 + 10;
        for (const float x : {-0.09f, 0.09f}) {
            // Column col has its centre at col + 0.5, hence the half taken off. With width and
            // unit both 92, -0.09 gives column 37 and 0.09 gives 54, which are mirror images.
            const int col =
                static_cast<int>(std::lround(x * canvas.unit() + static_cast<float>(canvas.width()) / 2 - 0.5f));
            const auto at = static_cast<std::size_t>(row * canvas.width() + col);
            EXPECT_GT(canvas.pixels()[at] - plain.state().canvas.pixels()[at], 0.1f) << x;
        }
    }
}

TEST(WingsScene, KickWithoutADropMirrorsWider)
{
    // A kick out of a breakdown mirrors the wave 1.5 times wider; in a breakdown it does not.
    WingsScene kicked(6);
    WingsScene calm(6);
    VisualizerInput quiet = wingsSound(true);
    quiet.breakdown = 1;
    // Two seconds of breakdown raise the calm to at least 0.5. Each of these ticks carries a beat
    // too, so the calm is what keeps the wave from being mirrored.
    for (int i = 0; i < 60; ++i)
        calm.update(quiet, 1.0 / 30);
    ASSERT_GE(calm.state().calm, 0.5);
    kicked.update(wingsSound(true), 1.0 / 30);
    EXPECT_LT(wingsAsymmetry(kicked.state().canvas), 1e-3f);
    EXPECT_GT(wingsAsymmetry(calm.state().canvas), 0.05f);
}

TEST(WingsScene, NarrowCanvasSpineHasFifteenHeights)
{
    WingsScene scene(7);
    // Rendering at 4 points brings the canvas to 8 pixels wide, so the spine's step of 1/8 is one
    // pixel.
    ASSERT_TRUE(SceneRenderer::renderScene(scene, SH::style(SH::Look::dark), QSizeF(4, 4), 1));
    ASSERT_EQ(scene.state().canvas.width(), 8);
    // The scene opens at rest, so a tick of sound must wake it before the silence can bring it to
    // rest again.
    scene.update(wingsSound(), 1.0 / 30);
    ASSERT_FALSE(scene.state().rested);
    float before = wingsTotal(scene.state().canvas);
    int ticks = 0;
    while (!scene.state().rested && ticks++ < 100) {
        // Taken before each silent tick, so after the loop it is the total just ahead of the step
        // that came to rest, and the difference is the light that step added.
        before = wingsTotal(scene.state().canvas);
        scene.update(VisualizerInput::silence(), 1.0 / 30);
    }
    ASSERT_TRUE(scene.state().rested);
    // Heights -0.9 + j / 8 for j = 0...14 at offsets -1/16 and +1/16; the first height's row
    // -0.1 loses its share (0.1) above the canvas.
    double expected = 0;
    for (int j = 0; j <= 14; ++j) {
        const float y = -0.9f + static_cast<float>(j) * 0.125f;
        // The 2 stands for the two offsets at each height. Where the shape is 1, a height adds 2 *
        // 0.2 * 1.2 = 0.48, and at j = 0 that would be cut to 0.432.
        expected += 2 * 0.2 * (0.85 * WingsScene::shape(y) + 0.35) * (j == 0 ? 0.9 : 1);
    }
    EXPECT_NEAR(wingsTotal(scene.state().canvas) - before, expected, 1e-3);
}
