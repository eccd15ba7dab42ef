// The whirlpool scene: its opening frame, the resting ring of a silence, the colour's beat count
// and what a drop does.
#include "ModernUI/Visualizer/Scenes/WhirlpoolScene.hpp"

#include "ModernUI/Visualizer/SceneRenderer.hpp"
#include "Support/Scenes/SceneHarness.hpp"

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <numbers>
#include <vector>

using namespace modernui;
namespace SH = testsupport::SceneHarness;

namespace {

constexpr double whirlpoolTick = 1.0 / 30; // one canvas step a tick

// The beat flag and the pulse are set together, but the pulse stays at 0.2 between beats, so a
// tick without a beat still drives the swirl.
VisualizerInput whirlpoolSound(bool beat = false, bool drop = false)
{
    VisualizerInput input = VisualizerInput::silence();
    input.level = 0.5f;
    input.bass = 0.6f;
    input.pulse = beat ? 1.0f : 0.2f;
    input.beat = beat;
    input.drop = drop;
    for (std::size_t i = 0; i < input.scope.size(); ++i)
        input.scope[i] = 0.5f * std::sin(static_cast<float>(i) * 0.4f);
    return input;
}

// Copies the values out, so that they can be compared with the canvas after further ticks.
std::vector<float> whirlpoolPixels(const WhirlpoolScene& scene)
{
    return {scene.state().canvas.pixels().begin(), scene.state().canvas.pixels().end()};
}

} // namespace

TEST(WhirlpoolScene, SetUpFromTheSeed)
{
    const WhirlpoolScene a(11);
    const WhirlpoolScene b(11);
    EXPECT_EQ(a.state().direction, b.state().direction);
    EXPECT_EQ(a.state().spin, b.state().spin);
    EXPECT_EQ(a.state().hues.index, b.state().hues.index);
    EXPECT_TRUE(a.state().direction == 1 || a.state().direction == -1);
    EXPECT_GE(a.state().hues.index, 0);
    EXPECT_LT(a.state().hues.index, 8);
    // Both ends of the colour change are the same at the start, so no fade is under way.
    EXPECT_EQ(a.state().hues.from, a.state().hues.index);
    EXPECT_GE(a.state().spin, 0);
    EXPECT_LT(a.state().spin, 2 * std::numbers::pi_v<float>);
    EXPECT_TRUE(a.state().canvas.field());
    // Room for the ring's 76 points is reserved at construction, so filling it on a tick need not
    // allocate.
    EXPECT_GE(a.state().points.capacity(), 76u);
}

TEST(WhirlpoolScene, FirstFrameIsTheGroundAlone)
{
    const SceneStyle dark = SH::style(SH::Look::dark);
    WhirlpoolScene scene(1);
    const auto frame = SceneRenderer::renderScene(scene, dark, QSizeF(30, 20), 2);
    ASSERT_TRUE(frame);
    // Rounds in two stages, first to a byte and then for the premultiplication by alpha 230. A
    // channel of 1 gives 51, then 51 * 230 / 255 = 46.
    const auto expected = [](double channel) { return std::round(std::round(channel * 0.2 * 255) * 230.0 / 255); };
    for (int y = 0; y < frame->height(); ++y) {
        const uchar* row = frame->constScanLine(y);
        for (int x = 0; x < frame->width(); ++x) {
            ASSERT_NEAR(row[4 * x + 3], 230, 1) << x << "," << y;
            ASSERT_NEAR(row[4 * x + 0], expected(dark.deep.r), 1) << x << "," << y;
            ASSERT_NEAR(row[4 * x + 1], expected(dark.deep.g), 1) << x << "," << y;
            ASSERT_NEAR(row[4 * x + 2], expected(dark.deep.b), 1) << x << "," << y;
        }
    }
    WhirlpoolScene light(1);
    const auto lightFrame = SceneRenderer::renderScene(light, SH::style(SH::Look::light), QSizeF(30, 20), 2);
    ASSERT_TRUE(lightFrame);
    // On light there is no ground at all: the first frame stays empty.
    EXPECT_EQ(SH::coverage(*lightFrame, 1), 0);
}

TEST(WhirlpoolScene, SilenceRestsOnceAndFreezes)
{
    WhirlpoolScene scene(3);
    for (int i = 0; i < 30; ++i)
        scene.update(whirlpoolSound(i % 8 == 0), whirlpoolTick);
    EXPECT_FALSE(scene.state().rested);
    int silentTicks = 0;
    // The limit turns a scene that does not come to rest into a failed assertion instead of an
    // endless loop.
    while (!scene.state().rested && silentTicks < 100) {
        scene.update(VisualizerInput::silence(), whirlpoolTick);
        ++silentTicks;
    }
    ASSERT_TRUE(scene.state().rested);
    EXPECT_EQ(scene.state().activity, 0);
    // One ring of 76 points at the resting radius.
    const double radius = 0.2 + 0.08 * scene.state().breathe;
    ASSERT_EQ(scene.state().points.size(), 76u);
    for (const FlowPoint p : scene.state().points)
        EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y), radius, 1e-5);
    const float top = *std::max_element(scene.state().canvas.pixels().begin(), scene.state().canvas.pixels().end());
    // The resting ring must leave a visible mark: some pixel reaches at least 0.275, half of 0.55.
    EXPECT_GE(top, 0.55f * 0.5f);

    const SceneStyle style = SH::style(SH::Look::dark);
    const auto frozen = SceneRenderer::renderScene(scene, style, QSizeF(46, 46), 2);
    // Taken after the render, so anything rendering does to the canvas is already included and
    // only the ticks below could make a difference.
    const std::vector<float> pixels = whirlpoolPixels(scene);
    // Two seconds of further silence must change neither the picture nor a single canvas value.
    for (int i = 0; i < 60; ++i)
        scene.update(VisualizerInput::silence(), whirlpoolTick);
    const auto later = SceneRenderer::renderScene(scene, style, QSizeF(46, 46), 2);
    ASSERT_TRUE(frozen && later);
    EXPECT_EQ(SH::difference(*frozen, *later), 0);
    EXPECT_EQ(whirlpoolPixels(scene), pixels);
}

TEST(WhirlpoolScene, ThirtyTwoBeatsMoveTheColourOn)
{
    WhirlpoolScene scene(4);
    const int start = scene.state().hues.index;
    for (int beat = 1; beat <= 32; ++beat) {
        scene.update(whirlpoolSound(true), whirlpoolTick);
        // Ticks without a beat separate the beats, so that each falls in a canvas step of its own
        // and is counted.
        for (int i = 0; i < 3; ++i)
            scene.update(whirlpoolSound(), whirlpoolTick);
        // Beats 1 to 31 leave the colour alone; the 32nd moves it on by one in the same tick, and
        // the count starts again from 0.
        EXPECT_EQ(scene.state().hues.index, beat < 32 ? start : start + 1) << beat;
    }
    EXPECT_EQ(scene.state().hues.from, start);
    EXPECT_EQ(scene.state().hues.beats, 0);
    // Three ticks after the change the fade from the old colour is still running.
    EXPECT_LT(scene.state().hues.fade, 1);
    EXPECT_EQ(scene.state().direction, WhirlpoolScene(4).state().direction) << "beats do not reverse the swirl";
}

TEST(WhirlpoolScene, TwoBeatsInOneStepCountOnce)
{
    WhirlpoolScene scene(4);
    // The ticks add up to 0.03 s, less than the 1/30 s of a canvas step, so both beats arrive
    // within one step.
    scene.update(whirlpoolSound(true), 0.01);
    scene.update(whirlpoolSound(true), 0.02);
    EXPECT_EQ(scene.state().hues.beats, 1);
}

TEST(WhirlpoolScene, DropWithABeatReversesAndWidensTheRing)
{
    WhirlpoolScene scene(6);
    // Lets sound build up on the canvas and in the smoothed values, so the drop acts on a scene in
    // motion.
    for (int i = 0; i < 20; ++i)
        scene.update(whirlpoolSound(), whirlpoolTick);
    // A full copy, canvas included: the replay below starts from it after the scene itself has
    // moved on.
    const WhirlpoolScene::State before = scene.state();
    scene.update(whirlpoolSound(true, true), whirlpoolTick);
    const WhirlpoolScene::State& after = scene.state();
    EXPECT_EQ(after.direction, -before.direction);
    EXPECT_EQ(after.hues.index, before.hues.index + 1);
    EXPECT_EQ(after.hues.from, before.hues.index);
    // The drop already moved the colour on, so the beat that came with it is not counted as well.
    EXPECT_EQ(after.hues.beats, 0);
    EXPECT_EQ(after.hues.fade, 0);
    // Either state of the new field is accepted, since the test does not fix when it becomes
    // ready.
    EXPECT_TRUE(after.canvas.pending() || after.canvas.next());
    EXPECT_EQ(after.canvas.morphSteps(), 20);

    // The same step by hand: the morph, the four circles, the canvas step, then the ring 1.8 wide.
    FlowCanvas expected = before.canvas;
    expected.morph(WhirlpoolScene::field(after.direction), 20);
    std::vector<FlowPoint> circle;
    for (const float radius : {0.12f, 0.24f, 0.36f, 0.48f}) {
        circle.clear();
        // 48 points lie 7.5 degrees apart; point 12 is at a quarter turn, straight along y.
        for (int i = 0; i < 48; ++i) {
            const float angle = 2 * std::numbers::pi_v<float> * static_cast<float>(i) / 48;
            circle.push_back({radius * std::cos(angle), radius * std::sin(angle)});
        }
        expected.path(circle, FlowLight(1.0f), true, FlowCanvas::Blend::max, 1.4f);
    }
    // Uses the values after the tick, as the step does. A tick times 30 is 1, so activity 1, level
    // 0.5, pulse 1 and calm 0 would give 0.5 + 0.275 + 0.7 = 1.475.
    const auto amount = static_cast<float>(whirlpoolTick * 30 * after.activity
                                           * (0.5 + 0.55 * after.level + 0.7 * after.pulse) * (1 - 0.5 * after.calm));
    // The turn takes its sign from the direction after the reversal, so the swirl already runs the
    // new way in the step of the drop.
    expected.step(amount, 0.965f, 0.008f, after.direction * static_cast<float>(0.02 * after.pulse),
                  static_cast<float>(0.012 * after.pulse), FlowPoint{0, 0});
    const auto strength = static_cast<float>(0.8 + 0.3 * after.level + 0.4 * after.pulse);
    // A control with the ring 1.15 wide. It must differ from the result, which shows that the
    // comparison can tell the two widths apart.
    FlowCanvas narrow = expected;
    expected.path(after.points, FlowLight(strength), true, FlowCanvas::Blend::max, 1.8f);
    narrow.path(after.points, FlowLight(strength), true, FlowCanvas::Blend::max, 1.15f);
    const std::vector<float> got(after.canvas.pixels().begin(), after.canvas.pixels().end());
    // The floats are compared exactly, so the formulas above must keep the scene's mix of double
    // arithmetic and casts to float.
    EXPECT_EQ(got, std::vector<float>(expected.pixels().begin(), expected.pixels().end()));
    EXPECT_NE(got, std::vector<float>(narrow.pixels().begin(), narrow.pixels().end()));
}

TEST(WhirlpoolScene, ShortScopeReadsNoFurther)
{
    WhirlpoolScene scene(2);
    VisualizerInput input = whirlpoolSound();
    // Five samples for a ring of 76 points, then none: the ring must keep its full number of
    // points in both cases.
    input.scope.resize(5);
    scene.update(input, whirlpoolTick);
    input.scope.clear();
    scene.update(input, whirlpoolTick);
    EXPECT_EQ(scene.state().points.size(), 76u);
    const double radius = 0.2 + 0.08 * scene.state().breathe;
    for (const FlowPoint p : scene.state().points)
        EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y), radius, 1e-5) << "an empty scope draws a circle";
}
