// The marble scene: its whirls, the calm page, drops, stirs, palette changes, ripples, glints and
// the palette's colours.
#include "ModernUI/Visualizer/Scenes/MarbleScene.hpp"

#include "ModernUI/Visualizer/SceneRenderer.hpp"
#include "Support/Scenes/SceneHarness.hpp"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

using namespace modernui;
namespace SH = testsupport::SceneHarness;

namespace {

constexpr double marbleTick = 1.0 / 30; // one step a tick

// Without arguments this is plain steady sound, neither beat nor drop. The scope keeps the length
// it has in a silent input and gets the same wave on every call, so differences between runs come
// from the flags and the scene.
VisualizerInput marbleSound(bool beat = false, bool drop = false, float treble = 0, float breakdown = 0)
{
    VisualizerInput input = VisualizerInput::silence();
    input.level = 0.5f;
    input.pulse = beat ? 1.0f : 0.2f;
    input.treble = treble;
    input.beat = beat;
    input.drop = drop;
    input.breakdown = breakdown;
    for (std::size_t i = 0; i < input.scope.size(); ++i)
        input.scope[i] = 0.6f * std::sin(static_cast<float>(i) * 0.3f);
    return input;
}

// Copies the pixels, so the result stays as it was when the canvas is painted on again.
std::vector<float> marblePixels(const FlowCanvas& canvas)
{
    return {canvas.pixels().begin(), canvas.pixels().end()};
}

// Counts the draws between two generator states by stepping a copy until it equals the later one.
// Equal states give 0. If the later state is not reached within the limit the result is -1, which
// no expected count matches.
int marbleDraws(SceneRandom from, const SceneRandom& to, int limit = 400)
{
    for (int n = 0; n <= limit; ++n) {
        if (from == to)
            return n;
        from.next();
    }
    return -1;
}

} // namespace

TEST(MarbleScene, SetUpFromTheSeed)
{
    for (const std::uint64_t seed : {0ull, 1ull, 12ull, 13ull}) {
        const MarbleScene scene(seed);
        const MarbleScene::State& s = scene.state();
        SceneRandom random(seed);
        // The palette is drawn before the whirls. Repeating both in this order, and finding equal
        // generators afterwards, shows that the setup takes no other draws.
        EXPECT_EQ(s.hues.index, random.integer(8));
        EXPECT_EQ(s.hues.from, s.hues.index);
        const auto whirls = MarbleScene::scatter(random);
        ASSERT_EQ(s.whirls.size(), whirls.size());
        EXPECT_GE(whirls.size(), 4u);
        EXPECT_LE(whirls.size(), 6u);
        for (std::size_t i = 0; i < whirls.size(); ++i) {
            EXPECT_EQ(s.whirls[i].homeX, whirls[i].homeX);
            EXPECT_EQ(s.whirls[i].turn, whirls[i].turn);
            EXPECT_EQ(s.whirls[i].core, whirls[i].core);
            // One whirl per slot of -0.8...0.8, signs alternating.
            const float slot = 1.6f / static_cast<float>(whirls.size());
            // Whirls keep to the middle half of their slot. With four whirls a slot is 0.4 wide,
            // so the first home lies between -0.7 and -0.5.
            EXPECT_GE(whirls[i].homeX, -0.8f + slot * (static_cast<float>(i) + 0.25f) - 1e-5f);
            EXPECT_LE(whirls[i].homeX, -0.8f + slot * (static_cast<float>(i) + 0.75f) + 1e-5f);
            if (i >= 1) {
                // A negative product means that neighbours lie on opposite sides of the middle
                // line.
                EXPECT_LT(whirls[i].homeY * whirls[i - 1].homeY, 0);
            }
        }
        EXPECT_EQ(s.random, random);
        EXPECT_EQ(s.hueRate, 0.5);
    }
    // The field never runs faster than 0.05.
    const MarbleScene scene(3);
    const FlowField field = MarbleScene::field(scene.state().whirls);
    float fastest = 0;
    // Samples the square from -1 to 1 in steps of 0.05. The lower bound after the loop matters
    // too: a field without any motion would meet the speed limit as well.
    for (int y = -20; y <= 20; ++y)
        for (int x = -20; x <= 20; ++x) {
            const FlowVector v = field(static_cast<float>(x) / 20, static_cast<float>(y) / 20);
            fastest = std::max(fastest, std::hypot(v.dx, v.dy));
        }
    EXPECT_LE(fastest, 0.05f + 1e-6f);
    EXPECT_GT(fastest, 0.04f);
}

TEST(MarbleScene, StirTurnsPhasesAndSometimesDrifts)
{
    const MarbleScene scene(4);
    const auto& whirls = scene.state().whirls;
    SceneRandom random(9);
    const SceneRandom start = random;
    const auto stirred = MarbleScene::stir(whirls, false, random);
    // Turning the phases costs one draw per whirl.
    EXPECT_EQ(marbleDraws(start, random), static_cast<int>(whirls.size()));
    for (std::size_t i = 0; i < whirls.size(); ++i) {
        const float jump = stirred[i].phase - whirls[i].phase;
        EXPECT_GE(std::abs(jump), 1.2f - 1e-5f);
        EXPECT_LE(std::abs(jump), 1.9f + 1e-5f);
        // The jump follows the whirl's own direction of turning, so a stir never winds it
        // backwards.
        EXPECT_EQ(jump > 0, whirls[i].turn > 0);
        EXPECT_EQ(stirred[i].homeX, whirls[i].homeX);
    }
    SceneRandom drift(9);
    const auto moved = MarbleScene::stir(whirls, true, drift);
    // Moving the homes raises the cost to four draws per whirl, so the drift flag also changes
    // what later draws return.
    EXPECT_EQ(marbleDraws(SceneRandom(9), drift), 4 * static_cast<int>(whirls.size()));
    for (const auto& w : moved) {
        // The drifted homes stay inside these bounds, so repeated stirs cannot carry a whirl off
        // the page.
        EXPECT_LE(std::abs(w.homeX), 0.75f);
        EXPECT_LE(std::abs(w.homeY), 0.6f);
    }
}

TEST(MarbleScene, CalmPageBeforeAnySoundOnce)
{
    MarbleScene scene(5);
    // The first two updates add up to 0.02 s, too little for a step, and the canvas stays black.
    // The third brings the sum to 0.03 s and paints the page.
    scene.update(VisualizerInput::silence(), 0.01);
    scene.update(VisualizerInput::silence(), 0.01);
    EXPECT_FALSE(scene.state().rested) << "no gated step yet";
    EXPECT_EQ(*std::max_element(scene.state().canvas.pixels().begin(), scene.state().canvas.pixels().end()), 0);
    scene.update(VisualizerInput::silence(), 0.01);
    ASSERT_TRUE(scene.state().rested);
    EXPECT_FALSE(scene.state().played);
    // Five bands at 0.5 and the two lines at 0.95, added.
    FlowCanvas page(1, 92, 92);
    const std::array<float, 5> rows{-0.72f, -0.46f, 0, 0.46f, 0.72f};
    std::vector<FlowPoint> points;
    for (int k = 0; k < 5; ++k) {
        points.clear();
        for (int j = 0; j < 76; ++j) {
            // 76 points run from -1.02 to 1.02, a little beyond the page on both sides, so the
            // ends of the stroke fall outside it.
            const float x = static_cast<float>(j) * 2.04f / 75 - 1.02f;
            // The term 1.9 k shifts the wave from band to band, so they do not run parallel.
            points.push_back(
                {x, rows[static_cast<std::size_t>(k)] + 0.025f * std::sin(1.9f * static_cast<float>(k) + 2.2f * x)});
        }
        page.path(points, FlowLight(0.5f), false, FlowCanvas::Blend::add, 1.4f);
    }
    for (const float row : {-0.2f, 0.2f}) {
        points.clear();
        // The lines use their own spacing: 75 steps of 0.0272 lead from -1.04 to 1.00.
        for (int r = 0; r < 76; ++r)
            points.push_back({-1.04f + 0.0272f * static_cast<float>(r), row});
        page.path(points, FlowLight(0.95f), false, FlowCanvas::Blend::add, 1.6f);
    }
    EXPECT_EQ(marblePixels(scene.state().canvas), marblePixels(page));
    EXPECT_EQ(scene.state().random, MarbleScene(5).state().random) << "no draws without a scope";
    // A further second of silence must leave every pixel alone; adding the page again would
    // brighten it.
    for (int i = 0; i < 30; ++i)
        scene.update(VisualizerInput::silence(), marbleTick);
    EXPECT_EQ(marblePixels(scene.state().canvas), marblePixels(page)) << "never twice";
}

TEST(MarbleScene, DropScattersRepaintsBandsAndMovesThePalette)
{
    MarbleScene scene(6);
    for (int i = 0; i < 20; ++i)
        scene.update(marbleSound(), marbleTick);
    // Silence runs until the scene reports rest, so no flow from the sound is left to mix with the
    // drop's painting.
    while (!scene.state().rested)
        scene.update(VisualizerInput::silence(), marbleTick);
    // A drop heard in silence: the drop's painting alone, no flow.
    const MarbleScene::State before = scene.state();
    VisualizerInput drop = marbleSound(false, true);
    // The level makes this input silent, while its scope still holds the wave that shapes the new
    // bands.
    drop.level = 0;
    scene.update(drop, marbleTick);
    const MarbleScene::State& after = scene.state();
    // Repeats the scatter from the generator as it was before the drop. Equal generators
    // afterwards show that the drop draws for its whirls and for nothing else.
    SceneRandom random = before.random;
    const auto whirls = MarbleScene::scatter(random);
    EXPECT_EQ(after.random, random);
    ASSERT_EQ(after.whirls.size(), whirls.size());
    EXPECT_EQ(after.whirls[0].phase, whirls[0].phase);
    EXPECT_EQ(after.canvas.morphSteps(), 8);
    // The old index stays as the start of the fade, and a fade of 0 means that the change of
    // colours has only begun.
    EXPECT_EQ(after.hues.index, before.hues.index + 1);
    EXPECT_EQ(after.hues.from, before.hues.index);
    EXPECT_EQ(after.hues.fade, 0);
    // A drop fades faster than the usual rate of 0.5.
    EXPECT_EQ(after.hueRate, 1.6);
    EXPECT_EQ(after.surge, 1);
    EXPECT_EQ(after.stirs, 0);
    EXPECT_EQ(after.sinceStir, 0);

    // The old picture is morphed by the new whirls first and the bands are painted after it. In
    // the other order the fresh bands would be bent as well.
    FlowCanvas expected = before.canvas;
    expected.morph(MarbleScene::field(whirls), 8);
    const std::array<float, 5> rows{-0.72f, -0.46f, 0, 0.46f, 0.72f};
    std::vector<FlowPoint> points;
    for (int k = 0; k < 5; ++k) {
        points.clear();
        // Each band reads the scope 11 samples further on, from 0 for the first to 44 for the
        // last, and wraps at 76. With a wave of 0.6 the rows move by at most 0.03.
        for (int i = 0; i < 76; ++i)
            points.push_back({static_cast<float>(i) * 2.04f / 75 - 1.02f,
                              rows[static_cast<std::size_t>(k)] + 0.05f * drop.scope[(11 * k + i) % 76]});
        // The max blend keeps the brighter of old and new light instead of adding them up.
        expected.path(points, FlowLight(1.5f), false, FlowCanvas::Blend::max, 1.4f);
    }
    EXPECT_EQ(marblePixels(after.canvas), marblePixels(expected));
}

TEST(MarbleScene, StirsComeWithTheFlow)
{
    struct Case {
        bool beats;
        float gap; // flow between stirs, at least
    };
    // Without beats a stir waits for 36 of flow and comes before 37; with beats it may come from
    // 14 on.
    for (const Case c : {Case{false, 36}, Case{true, 14}}) {
        MarbleScene scene(7);
        int stirs = 0;
        for (int i = 0; i < 900; ++i) {
            // Read before the update, because the step that stirs starts this count again.
            const float since = scene.state().sinceStir;
            const bool beat = c.beats && i % 15 == 0;
            scene.update(marbleSound(beat), marbleTick);
            if (scene.state().stirs != stirs) {
                ASSERT_EQ(scene.state().stirs, stirs + 1);
                EXPECT_GE(since, c.gap) << i;
                if (!c.beats) {
                    EXPECT_LT(since, 37);
                }
                ++stirs;
            }
        }
        EXPECT_GT(stirs, 6) << c.beats;
    }
    // Every sixth stir moves the homes.
    MarbleScene scene(8);
    // A copy of the whirls, renewed after each stir, so each comparison covers a single stir.
    auto homes = scene.state().whirls;
    // The limit of 2000 ticks ends the loop if the stirs fail to come, and the check after it then
    // reports that.
    for (int i = 0; i < 2000 && scene.state().stirs < 6; ++i) {
        const int stirs = scene.state().stirs;
        scene.update(marbleSound(), marbleTick);
        if (scene.state().stirs != stirs) {
            const bool moved = scene.state().whirls[0].homeX != homes[0].homeX;
            // Stirs one to five must leave the home in place and the sixth must move it.
            EXPECT_EQ(moved, scene.state().stirs == 6) << scene.state().stirs;
            homes = scene.state().whirls;
        }
    }
    EXPECT_EQ(scene.state().stirs, 6);
}

TEST(MarbleScene, PaletteMovesOnAfter32BeatStepsOr600OfFlow)
{
    MarbleScene beats(9);
    const int start = beats.state().hues.index;
    for (int beat = 1; beat <= 32; ++beat) {
        beats.update(marbleSound(true), marbleTick);
        // A tick without a beat separates the beats. The 31st leaves the palette alone and the
        // 32nd moves it on by one.
        beats.update(marbleSound(), marbleTick);
        EXPECT_EQ(beats.state().hues.index, beat < 32 ? start : start + 1) << beat;
    }
    // A change reached by counting keeps the slow fade; the faster 1.6 comes with a drop.
    EXPECT_EQ(beats.state().hueRate, 0.5);

    MarbleScene flow(9);
    float before = 0;
    while (flow.state().hues.index == start) {
        // Keeps the flow counted before the step that changes the palette, since that step starts
        // the count again.
        before = flow.state().sinceHue;
        flow.update(marbleSound(), marbleTick);
    }
    EXPECT_GE(before, 600);
    EXPECT_LT(before, 602);
    EXPECT_LT(flow.state().sinceHue, 2) << "counted again from 0, with this step's flow";
}

TEST(MarbleScene, BreakdownBeatsStartNoRippleButCount)
{
    MarbleScene scene(10);
    // Two seconds of full breakdown give the calm time to reach the 0.5 that the next check
    // requires.
    for (int i = 0; i < 60; ++i)
        scene.update(marbleSound(false, false, 0, 1), marbleTick);
    ASSERT_GE(scene.state().calm, 0.5);
    const int beats = scene.state().hues.beats;
    scene.update(marbleSound(true, false, 0, 1), marbleTick);
    // The calm suppresses the ripple, but the beat still counts towards the 32 that move the
    // palette.
    EXPECT_EQ(scene.state().ripple, 0);
    EXPECT_EQ(scene.state().hues.beats, beats + 1);

    MarbleScene lively(10);
    lively.update(marbleSound(true), marbleTick);
    EXPECT_NEAR(lively.state().ripple, std::pow(0.82, 1), 1e-6) << "started, then one step of decay";
    EXPECT_FLOAT_EQ(lively.state().rippleRun, 1);
}

TEST(MarbleScene, GlintsFollowTreble)
{
    struct Case {
        float treble;
        float breakdown;
    };
    // The cases cover no treble, the limit of 0.12 itself, which does not pass the strict
    // comparison, and strong treble with and without a breakdown. At full calm a treble of 1 comes
    // down to 0.15, and floor(0.75) leaves no glint.
    for (const Case c : {Case{0, 0}, Case{0.12f, 0}, Case{0.5f, 0}, Case{1, 0}, Case{1, 1}}) {
        MarbleScene scene(11);
        for (int i = 0; i < 60; ++i)
            scene.update(marbleSound(false, false, c.treble, c.breakdown), marbleTick);
        const SceneRandom before = scene.state().random;
        const int stirs = scene.state().stirs;
        scene.update(marbleSound(false, false, c.treble, c.breakdown), marbleTick);
        if (scene.state().stirs != stirs)
            continue; // a stir's draws would be counted too
        // Uses the scene's smoothed treble and calm after the update, not the values of the input.
        // A result of 0.5 gives floor(2.5) = 2 glints, and so 1 + 2 x 2 x 2 = 9 draws.
        const double a = scene.state().treble * (1 - 0.85 * scene.state().calm);
        const int glints = a > 0.12 ? static_cast<int>(std::floor(5 * a)) : 0;
        // One draw for the start, two per glint on each line.
        EXPECT_EQ(marbleDraws(before, scene.state().random), 1 + 2 * 2 * glints) << c.treble << " " << a;
    }
}

TEST(MarbleScene, PaletteColours)
{
    SceneStyle dark = SH::style(SH::Look::dark);
    dark.sparks = {RGB(0.9, 0.2, 0.1), RGB(0.5, 0.55, 0.45), RGB(0.1, 0.3, 0.9)};
    EXPECT_EQ(MarbleScene::colour(dark, 0), dark.sparks[0]);
    EXPECT_EQ(MarbleScene::colour(dark, 1), dark.accent) << "a grey spark gives way to the accent";
    EXPECT_EQ(MarbleScene::colour(dark, 2), dark.sparks[2]);
    // Indices wrap in both directions, so -1 is the last spark.
    EXPECT_EQ(MarbleScene::colour(dark, -1), dark.sparks[2]);
    const SceneStyle light = SH::style(SH::Look::light);
    // A light style leaves its sparks aside here: index 4 takes the ink and index 5 the accent.
    EXPECT_EQ(MarbleScene::colour(light, 4), light.ink);
    EXPECT_EQ(MarbleScene::colour(light, 5), light.accent);

    // The wheel: ends exact, near hues round the circle, far ones straight.
    const RGB red(1, 0, 0);
    const RGB orange = RGB::fromHSB(0.1, 1, 1);
    EXPECT_EQ(MarbleScene::wheel(red, orange, 0), red);
    EXPECT_EQ(MarbleScene::wheel(red, orange, 1), orange);
    // Hue conversions round, so these colours are compared within 1e-9 and not exactly.
    const auto near = [](const RGB& a, const RGB& b) {
        return std::abs(a.r - b.r) < 1e-9 && std::abs(a.g - b.g) < 1e-9 && std::abs(a.b - b.b) < 1e-9;
    };
    EXPECT_TRUE(near(MarbleScene::wheel(red, orange, 0.5), RGB::fromHSB(0.05, 1, 1)));
    // Hues 0.95 and 0.1 are 0.15 apart across the end of the circle, and their middle is 0.025. A
    // plain average would give 0.525, on the far side.
    EXPECT_TRUE(near(MarbleScene::wheel(RGB::fromHSB(0.95, 1, 1), orange, 0.5), RGB::fromHSB(0.025, 1, 1)));
    const RGB blue(0, 0, 1);
    // Red and blue are too far apart for the circle, so a quarter of the way is a plain mix of the
    // channels.
    EXPECT_TRUE(near(MarbleScene::wheel(red, blue, 0.25), RGB(0.75, 0, 0.25)));
    // Saturation goes from 0 to 1 and brightness from 0.5 to 1, so halfway they are 0.5 and 0.75.
    EXPECT_TRUE(near(MarbleScene::wheel(RGB(0.5, 0.5, 0.5), orange, 0.5), RGB::fromHSB(0.1, 0.5, 0.75)))
        << "a grey takes the other's hue";

    // Ramps: 256 words, transparent at 0, the dark top whitened.
    const auto darkRamp = MarbleScene::colours(red, blue, dark);
    ASSERT_EQ(darkRamp.size(), 256u);
    EXPECT_EQ(darkRamp[0], 0u);
    EXPECT_EQ(darkRamp[255] >> 24, 255u);
    // Neither red nor blue has any green, so a high green byte can come only from the whitening.
    EXPECT_GT((darkRamp[255] >> 8) & 0xFF, 150u) << "whitened";
    const auto lightRamp = MarbleScene::colours(red, blue, light);
    EXPECT_EQ(lightRamp[0], 0u);
    // A light ramp ends at an opacity of 0.92, rounded to 235 of 255.
    EXPECT_EQ(lightRamp[255] >> 24, static_cast<std::uint32_t>(0.92 * 255 + 0.5));
}

TEST(MarbleScene, RampIsCachedWithinTheTolerance)
{
    const SceneStyle dark = SH::style(SH::Look::dark);
    MarbleScene scene(12);
    ASSERT_TRUE(SceneRenderer::renderScene(scene, dark, QSizeF(30, 30), 1));
    ASSERT_TRUE(scene.state().palette);
    // The identity tells whether the same ramp is still in use, even where a rebuilt one would
    // hold equal colours.
    const std::uint64_t identity = scene.state().palette->ramp.identity();
    SceneStyle near = dark;
    near.deep.g = std::min(near.deep.g + 0.015, 1.0);
    ASSERT_TRUE(SceneRenderer::renderScene(scene, near, QSizeF(30, 30), 1));
    // The cached style stays the one the ramp was built from, not the near one just drawn.
    EXPECT_EQ(scene.state().palette->style, dark);
    EXPECT_EQ(scene.state().palette->ramp.identity(), identity);
    SceneStyle far = dark;
    // Moves the channel by 0.1 towards the middle, so the change stays within 0 to 1 and is not
    // lost to clamping.
    far.sparks[0].r = far.sparks[0].r > 0.5 ? far.sparks[0].r - 0.1 : far.sparks[0].r + 0.1;
    ASSERT_TRUE(SceneRenderer::renderScene(scene, far, QSizeF(30, 30), 1));
    EXPECT_EQ(scene.state().palette->style, far);
}

TEST(MarbleScene, LongTicksCountAsATenth)
{
    MarbleScene a(13);
    MarbleScene b(13);
    // Five seconds in one tick, as after a pause, must flow no further than 0.1 s. Equal pixels
    // show that the painting is held to this as well as the motion.
    a.update(marbleSound(), 5);
    b.update(marbleSound(), 0.1);
    EXPECT_EQ(a.state().activity, b.state().activity);
    EXPECT_EQ(a.state().canvas.last().amount, b.state().canvas.last().amount);
    EXPECT_EQ(marblePixels(a.state().canvas), marblePixels(b.state().canvas));
}
