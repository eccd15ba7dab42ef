// The flow scenes' shared steps, and what Whirlpool, Ripples, Wings, Solar, Bloom, Chasers,
// Marble, Nuclide and Shade Bobs have in common: their rates, canvas size and clock, their
// determinism and their sheets.
#include "ModernUI/Visualizer/Scenes/FlowScene.hpp"

#include "ModernUI/Drawing/BitmapContext.hpp"
#include "ModernUI/Visualizer/SceneRenderer.hpp"
#include "ModernUI/Visualizer/Scenes/BloomScene.hpp"
#include "ModernUI/Visualizer/Scenes/ChasersScene.hpp"
#include "ModernUI/Visualizer/Scenes/MarbleScene.hpp"
#include "ModernUI/Visualizer/Scenes/NuclideScene.hpp"
#include "ModernUI/Visualizer/Scenes/ShadeBobsScene.hpp"
#include "ModernUI/Visualizer/Scenes/RipplesScene.hpp"
#include "ModernUI/Visualizer/Scenes/SolarScene.hpp"
#include "ModernUI/Visualizer/Scenes/WhirlpoolScene.hpp"
#include "ModernUI/Visualizer/Scenes/WingsScene.hpp"
#include "Support/Scenes/SceneHarness.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace modernui;
namespace SH = testsupport::SceneHarness;

namespace {

// One of the four scenes, with what the tests read of its state.
struct FlowSceneCase {
    // Also the start of the sheet file names, which the last test compares, so it must match what
    // the harness writes.
    std::string name;
    SH::Visualizer visualizer;
    // Builds the class directly, without makeScene, which lets a later test compare the two ways
    // of making a scene.
    std::function<std::shared_ptr<VisualizerScene>(std::uint64_t)> make;
    std::function<const FlowCanvas&(const VisualizerScene&)> canvas;
    std::function<const FlowClock&(const VisualizerScene&)> clock;
    // The step amount the scene takes for `elapsed` seconds, with no pulse, calm or flap.
    std::function<float(const VisualizerScene&, double elapsed)> amount;
};

// The cast is unchecked: the scene must really be of type Scene, so a case's functions may only be
// given scenes of its own kind. The result refers into the scene and lasts no longer than it does.
template <typename Scene>
const typename Scene::State& flowSceneState(const VisualizerScene& scene)
{
    return static_cast<const Scene&>(scene).state();
}

// Hides the scene's type behind functions that take the base class, so one loop can test all the
// scenes. Only the amount formula has to be supplied, because every State used here has a canvas
// and a clock under the same names.
template <typename Scene>
FlowSceneCase flowSceneCase(std::string name, SH::Visualizer visualizer,
                            std::function<float(const typename Scene::State&, double)> amount)
{
    // The two middle lambdas spell out their reference return types. Without them the lambdas
    // would return copies, and the std::function would hand out a reference to a temporary that is
    // already gone.
    return {name,
            visualizer,
            [](std::uint64_t seed) { return std::make_shared<Scene>(seed); },
            [](const VisualizerScene& s) -> const FlowCanvas& { return flowSceneState<Scene>(s).canvas; },
            [](const VisualizerScene& s) -> const FlowClock& { return flowSceneState<Scene>(s).clock; },
            [amount](const VisualizerScene& s, double e) { return amount(flowSceneState<Scene>(s), e); }};
}

std::vector<FlowSceneCase> flowSceneCases()
{
    return {
        flowSceneCase<WhirlpoolScene>("whirlpool", SH::Visualizer::whirlpool,
                                      [](const WhirlpoolScene::State& s, double e) {
                                          // After 0.1 s at activity 1 and level 0.5 this gives 3 *
                                          // 0.775 = 2.325.
                                          return static_cast<float>(e * 30 * s.activity * (0.5 + 0.55 * s.level));
                                      }),
        flowSceneCase<RipplesScene>("ripples", SH::Visualizer::ripples,
                                    [](const RipplesScene::State& s, double e) {
                                        return static_cast<float>(e * 30 * s.activity * (0.6 + 0.4 * s.level));
                                    }),
        flowSceneCase<WingsScene>("wings", SH::Visualizer::wings,
                                  [](const WingsScene::State& s, double e) {
                                      return static_cast<float>(e * 30 * s.activity * (0.5 + 0.5 * s.level));
                                  }),
        flowSceneCase<SolarScene>("solar", SH::Visualizer::solar,
                                  [](const SolarScene::State& s, double e) {
                                      // The only formula in this list with an upper bound. At 0.1
                                      // s, activity 1 and level 0.5 the product is 3 * 0.8 = 2.4,
                                      // which is cut to 1.5.
                                      return static_cast<float>(
                                          std::min(e * 30 * s.activity * (0.5 + 0.6 * s.level), 1.5));
                                  }),
        flowSceneCase<BloomScene>("bloom", SH::Visualizer::bloom,
                                  [](const BloomScene::State& s, double e) {
                                      return static_cast<float>(30 * e * 1.0 * s.activity * (0.5 + 0.55 * s.level));
                                  }),
        flowSceneCase<ChasersScene>("chasers", SH::Visualizer::chasers,
                                    [](const ChasersScene::State& s, double e) {
                                        return static_cast<float>(s.activity * (0.5 * s.level + 0.55) * 1.0 * 30 * e);
                                    }),
        flowSceneCase<MarbleScene>("marble", SH::Visualizer::marble,
                                   [](const MarbleScene::State& s, double e) {
                                       return static_cast<float>(e * 30 * s.activity * ((0.45 + 0.5 * s.level) * 1.0));
                                   }),
        flowSceneCase<NuclideScene>("nuclide", SH::Visualizer::nuclide,
                                    [](const NuclideScene::State& s, double e) {
                                        return static_cast<float>(e * 30 * s.activity * (0.55 + 0.6 * s.level) * 1.0);
                                    }),
        flowSceneCase<ShadeBobsScene>("shade-bobs", SH::Visualizer::shadeBobs,
                                      [](const ShadeBobsScene::State& s, double e) {
                                          return static_cast<float>(e * 30
                                                                    * (s.activity * (0.45 + 0.6 * s.level) * 1.0));
                                      }),
    };
}

// The pulse is held at 0 because the amount formulas above leave it out; any other value could
// make the exact comparisons fail.
VisualizerInput flowSceneSound()
{
    VisualizerInput input = VisualizerInput::silence();
    input.level = 0.5f;
    input.pulse = 0;
    return input;
}

} // namespace

TEST(FlowScene, TickStep)
{
    struct Case {
        double dt;
        double step;
    };
    // Steps are capped at 0.1 s, and zero, negative and non-finite ones become 0. Infinity counts
    // as a bad value and isn't capped to 0.1.
    for (const Case c :
         {Case{0.01, 0.01}, Case{0.1, 0.1}, Case{0.5, 0.1}, Case{0, 0}, Case{-1, 0},
          Case{std::numeric_limits<double>::quiet_NaN(), 0}, Case{std::numeric_limits<double>::infinity(), 0}})
        EXPECT_EQ(FlowScene::tickStep(c.dt), c.step) << c.dt;
}

TEST(FlowScene, ActivityFollower)
{
    // Sound: towards 1 at rate 3; silence: towards 0 at rate 14, and below 0.03 straight to 0.
    EXPECT_DOUBLE_EQ(FlowScene::followActivity(0, 0.5f, 0.1), 0.3);
    // A level of 0.02 still counts as sound, while 0.019 two lines down is silence.
    EXPECT_DOUBLE_EQ(FlowScene::followActivity(0, 0.02f, 0.1), 0.3);
    // Rate 3 over a full second would pass the goal, so the result has to stop at 1.
    EXPECT_DOUBLE_EQ(FlowScene::followActivity(0.5, 0.5f, 1), 1);
    // 14 * 0.05 = 0.7 of the way down from 1 leaves 0.3.
    EXPECT_DOUBLE_EQ(FlowScene::followActivity(1, 0.019f, 0.05), 0.3);
    EXPECT_DOUBLE_EQ(FlowScene::followActivity(0.08, 0, 0.05), 0);
    // The jump to 0 belongs to silence alone. If it also applied to sound, an activity rising from
    // 0 in ticks under 0.01 s would gain less than 0.03 each time and never get started.
    EXPECT_DOUBLE_EQ(FlowScene::followActivity(0.02, 0.5f, 0), 0.02);
    // In silence the jump happens even when no time passes.
    EXPECT_DOUBLE_EQ(FlowScene::followActivity(0.02, 0, 0), 0);
}

TEST(FlowScene, FollowInputOpensAnUpdate)
{
    // A plain local struct is enough, since followInput works on whatever state has these five
    // fields.
    struct Followed {
        double activity = 0;
        double level = 0;
        double pulse = 0;
        bool kicked = false;
        bool dropped = false;
    } s;
    VisualizerInput input = flowSceneSound();
    input.pulse = 0.5f;
    input.beat = true;
    // Returns the limited step, 0.1 for the 0.5 passed in, and the followers below have moved by
    // that much time only.
    EXPECT_EQ(FlowScene::followInput(s, input, 0.5), 0.1);
    EXPECT_DOUBLE_EQ(s.activity, 0.3);
    // In 0.1 s the level covers six tenths of the way to 0.5 and the pulse three tenths, so the
    // pulse ends at 0.15.
    EXPECT_DOUBLE_EQ(s.level, 0.3);
    EXPECT_DOUBLE_EQ(s.pulse, 0.15);
    EXPECT_TRUE(s.kicked);
    EXPECT_FALSE(s.dropped);
    input.beat = false;
    input.drop = true;
    // A bad time step returns 0 and moves no follower, but a drop that arrives with it is still
    // noted.
    EXPECT_EQ(FlowScene::followInput(s, input, std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_TRUE(s.kicked) << "kept until a canvas step clears it";
    EXPECT_TRUE(s.dropped);
    EXPECT_DOUBLE_EQ(s.activity, 0.3);
}

TEST(FlowHues, RampOfAnotherWhiteKeepsTheCacheRule)
{
    const SceneStyle style = SH::style(SH::Look::dark);
    SceneRandom random(3);
    FlowHues hues(random);
    hues.shift();
    hues.fade = 0.52;
    // Copied before either ramp call, so each object has to build its own ramp and the comparison
    // means something.
    FlowHues plain = hues;
    // White 1 is FlowHues::ramp's own.
    EXPECT_EQ(hues.ramp(style, 1), plain.ramp(style));
    // Fixed hues start with the fade finished and both ends on the same hue, so the first ramp is
    // the plain one of that hue.
    FlowHues soft = FlowScene::fixedHues(2);
    EXPECT_EQ(soft.index, 2);
    EXPECT_EQ(soft.from, 2);
    EXPECT_EQ(soft.fade, 1);
    const FlowRamp a = soft.ramp(style, 0.6);
    EXPECT_EQ(a, FlowRamp::make(FlowHues::colour(style, 2), style, 0.6, 0, 1));
    ASSERT_TRUE(soft.cache);
    EXPECT_EQ(soft.cache->fade, 1);
    // A cross-fade blends from the old hue's ramp; the fade is quantised to 0.05.
    soft.shift();
    soft.fade = 0.26;
    // Shifting makes hue 2 the old end and hue 3 the new one. A fade of 0.26 is 5.2 steps of 0.05
    // and rounds to 5, which gives the 0.25 used in the expected blend.
    const FlowRamp b = soft.ramp(style, 0.6);
    EXPECT_EQ(b, FlowRamp::blend(a, FlowRamp::make(FlowHues::colour(style, 3), style, 0.6, 0, 1), 0.25));
    // Plants a three-colour ramp that no real call would build. Getting it back proves the cache
    // was used, and getting 256 colours after the fade moves a step proves it was rebuilt.
    soft.cache->ramp = FlowRamp({1, 2, 3}, 1);
    EXPECT_EQ(soft.ramp(style, 0.6), FlowRamp({1, 2, 3}, 1)) << "cached";
    soft.fade = 0.3;
    EXPECT_EQ(soft.ramp(style, 0.6).colours().size(), 256u) << "a new fade step";
    // Bands as FlowRamp::make has them.
    FlowHues banded = FlowScene::fixedHues(1);
    EXPECT_EQ(banded.ramp(style, 1, 3.5), FlowRamp::make(FlowHues::colour(style, 1), style, 1, 3.5, 1));
}

TEST(FlowScene, DepositLandsOnThePixelOfTheFieldPoint)
{
    FlowCanvas canvas(1, 8, 8);
    // (0.125, -0.375) is the centre of pixel (4, 2) on an 8-pixel canvas (unit 4).
    FlowScene::deposit(canvas, FlowPoint{0.125f, -0.375f}, FlowLight(0.5f), FlowCanvas::Blend::add);
    FlowScene::deposit(canvas, FlowPoint{0.125f, -0.375f}, FlowLight(0.25f), FlowCanvas::Blend::add);
    // Pixels are stored row by row, so column 4 of row 2 is index 20. The add blend sums the two
    // deposits, 0.5 + 0.25.
    EXPECT_FLOAT_EQ(canvas.pixels()[2 * 8 + 4], 0.75f);
    // The sum over the whole canvas equals that one pixel, so nothing spilled onto its neighbours.
    float total = 0;
    for (const float v : canvas.pixels())
        total += v;
    EXPECT_FLOAT_EQ(total, 0.75f);
}

TEST(FlowScene, PictureInterpolationFollowsTheDeviceWidth)
{
    // A 2 x 1 picture, black and white: drawn over 4 device pixels it is smooth unless it matches.
    QImage picture(2, 1, QImage::Format_RGBA8888_Premultiplied);
    picture.setPixel(0, 0, qRgba(0, 0, 0, 255));
    picture.setPixel(1, 0, qRgba(255, 255, 255, 255));
    for (const double scale : {1.0, 2.0}) {
        auto bitmap = BitmapContext::make(static_cast<int>(2 * scale), 1);
        ASSERT_TRUE(bitmap);
        bitmap->context().scaleBy(scale, scale);
        // The height of 1 / scale points always comes to one device pixel, so only the width
        // changes between the two runs.
        FlowScene::drawPicture(bitmap->context(), QSizeF(2, 1 / scale), picture);
        const QImage frame = bitmap->makeImage();
        if (scale == 1) {
            EXPECT_EQ(qRed(frame.pixel(0, 0)), 0);
            EXPECT_EQ(qRed(frame.pixel(1, 0)), 255);
        } else {
            // At scale 2 the centre of device pixel 1 falls at 0.75 in the picture, between the
            // centres of its two pixels at 0.5 and 1.5, so smoothing must give a grey.
            EXPECT_GT(qRed(frame.pixel(1, 0)), 0) << "smooth";
            EXPECT_LT(qRed(frame.pixel(1, 0)), 255) << "smooth";
        }
    }
}

TEST(FlowScenes, RatesAndCanvasSize)
{
    for (const FlowSceneCase& c : flowSceneCases()) {
        const auto scene = c.make(1);
        EXPECT_EQ(scene->glow(), 0) << c.name;
        EXPECT_EQ(scene->framesPerSecond(), 30) << c.name;
        EXPECT_EQ(c.canvas(*scene).width(), 92) << c.name;
        // Rendering is what resizes the canvas. At scale 3 the 92 points would need 276 pixels,
        // but the limit of 2 a point gives 184.
        ASSERT_TRUE(SceneRenderer::renderScene(*scene, SH::style(SH::Look::dark), QSizeF(92, 92), 3)) << c.name;
        EXPECT_EQ(c.canvas(*scene).width(), 184) << c.name << ": at most 2 pixels a point";
        EXPECT_EQ(c.canvas(*scene).height(), 184) << c.name;
        // A height of 3 is raised to the smallest canvas side, 8, while the width follows the
        // view.
        ASSERT_TRUE(SceneRenderer::renderScene(*scene, SH::style(SH::Look::dark), QSizeF(50, 3), 1)) << c.name;
        EXPECT_EQ(c.canvas(*scene).width(), 50) << c.name;
        EXPECT_EQ(c.canvas(*scene).height(), 8) << c.name;
    }
}

TEST(FlowScenes, StepsOnceEnoughTimeIsGathered)
{
    for (const FlowSceneCase& c : flowSceneCases()) {
        const auto scene = c.make(5);
        // A copy of the pixels, because the canvas would otherwise be compared with itself.
        const std::vector<float> before(c.canvas(*scene).pixels().begin(), c.canvas(*scene).pixels().end());
        const float lastAmount = c.canvas(*scene).last().amount;
        scene->update(flowSceneSound(), 0.01);
        scene->update(flowSceneSound(), 0.01);
        // 0.02 s is still too little for a step, so the time is kept and neither the pixels nor
        // the last step may change. The third update brings it to 0.03 s, which is enough, and the
        // clock starts again from 0.
        EXPECT_DOUBLE_EQ(c.clock(*scene).gathered, 0.02) << c.name;
        EXPECT_EQ(std::vector<float>(c.canvas(*scene).pixels().begin(), c.canvas(*scene).pixels().end()), before)
            << c.name;
        EXPECT_EQ(c.canvas(*scene).last().amount, lastAmount) << c.name;
        scene->update(flowSceneSound(), 0.01);
        EXPECT_EQ(c.clock(*scene).gathered, 0) << c.name;
        // The time is written as a sum so that it rounds just as the clock's own adding does.
        // Activity and level are read after the update, as the scene used them for this step.
        EXPECT_EQ(c.canvas(*scene).last().amount, c.amount(*scene, 0.01 + 0.01 + 0.01)) << c.name;
        // Rules out a scene whose activity stayed at 0, where both sides above would agree without
        // anything having moved.
        EXPECT_GT(c.canvas(*scene).last().amount, 0.001f) << c.name;
    }
}

TEST(FlowScenes, BadTicksCountNothing)
{
    for (const FlowSceneCase& c : flowSceneCases()) {
        const auto scene = c.make(5);
        for (const double dt :
             {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity()})
            scene->update(flowSceneSound(), dt);
        EXPECT_EQ(c.clock(*scene).gathered, 0) << c.name;
        // A long pause counts as 0.1 s: one step, not a catch-up.
        scene->update(flowSceneSound(), 5);
        // The state was fresh and the clock empty, so the amount must be that of a single 0.1 s
        // step, not of the 5 s passed in.
        EXPECT_EQ(c.canvas(*scene).last().amount, c.amount(*scene, 0.1)) << c.name;
    }
}

TEST(FlowScenes, DeterministicForTheirSeed)
{
    for (const FlowSceneCase& c : flowSceneCases()) {
        for (const SH::Script script : SH::scripts) {
            const auto a = SH::run(c.visualizer, 1, script, SH::Look::dark);
            const auto b = SH::run(c.visualizer, 1, script, SH::Look::dark);
            const auto other = SH::run(c.visualizer, 2, script, SH::Look::dark);
            // Checked before the loop, which uses the same index for both runs.
            ASSERT_EQ(a.shots.size(), b.shots.size());
            bool differs = false;
            for (std::size_t i = 0; i < a.shots.size(); ++i) {
                ASSERT_FALSE(a.shots[i].image.isNull()) << c.name;
                EXPECT_EQ(SH::difference(a.shots[i].image, b.shots[i].image), 0)
                    << c.name << " " << SH::toString(script);
                // One differing shot is enough, as two seeds may look alike at some moments of a
                // script.
                differs = differs || SH::difference(a.shots[i].image, other.shots[i].image) > 0;
            }
            EXPECT_TRUE(differs) << c.name << " " << SH::toString(script) << ": seeds 1 and 2 look alike";
        }
    }
}

TEST(FlowScenes, MakeSceneBuildsEach)
{
    for (const FlowSceneCase& c : flowSceneCases()) {
        // Both scenes get seed 9 and no updates, so any differing pixel would mean that makeScene
        // built another class or passed the seed on wrongly.
        const auto made = makeScene(c.visualizer, 9);
        ASSERT_TRUE(made) << c.name;
        const auto direct = c.make(9);
        const auto style = SH::style(SH::Look::dark);
        const auto a = SceneRenderer::renderScene(*made, style, QSizeF(40, 40), 2);
        const auto b = SceneRenderer::renderScene(*direct, style, QSizeF(40, 40), 2);
        // Stops here if either render gave nothing, since both results are dereferenced next.
        ASSERT_TRUE(a && b) << c.name;
        EXPECT_EQ(SH::difference(*a, *b), 0) << c.name;
    }
}

TEST(FlowScenes, Sheets)
{
    for (const FlowSceneCase& c : flowSceneCases()) {
        const auto paths = SH::writeSheets(c.visualizer);
        // The count must hold before the two paths are indexed. Their order is fixed too: dark
        // first, then light.
        ASSERT_EQ(paths.size(), 2u) << c.name;
        EXPECT_EQ(paths[0].filename().string(), c.name + "-dark.png");
        EXPECT_EQ(paths[1].filename().string(), c.name + "-light.png");
    }
}
