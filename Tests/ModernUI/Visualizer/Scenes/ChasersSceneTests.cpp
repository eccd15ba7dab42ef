// The chasers scene: its draws, the resting tails, silence, colours on kicks and drops, the third
// chaser, sparks, resizing and the colour choice.
#include "ModernUI/Visualizer/Scenes/ChasersScene.hpp"

#include "ModernUI/Visualizer/SceneRenderer.hpp"
#include "Support/Scenes/SceneHarness.hpp"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

using namespace modernui;
namespace SH = testsupport::SceneHarness;

namespace {

// The tests count updates, not seconds, so this length decides what a loop stands for: 30 updates
// are one second, and the 300 at the end of the drop test are ten.
constexpr double chasersTick = 1.0 / 30; // one step a tick

// Starts from silence, so a field not set here keeps its quiet value. A beat raises the pulse from
// 0.2 to 1 along with the flag. A drop alone sets neither, which is why the drop test passes both
// for a drop that lands on a kick.
VisualizerInput chasersSound(bool beat = false, bool drop = false, float treble = 0, float breakdown = 0)
{
    VisualizerInput input = VisualizerInput::silence();
    input.level = 0.5f;
    input.pulse = beat ? 1.0f : 0.2f;
    input.treble = treble;
    input.beat = beat;
    input.drop = drop;
    input.breakdown = breakdown;
    return input;
}

// Copies the values out, so a picture taken now can still be compared after later updates and
// draws have worked on the canvas.
std::vector<float> chasersPixels(const ChasersScene& scene)
{
    return {scene.state().canvas.pixels().begin(), scene.state().canvas.pixels().end()};
}

// The largest value of one channel.
float chasersChannelTop(const ChasersScene& scene, int channel)
{
    float top = 0;
    const auto pixels = scene.state().canvas.pixels();
    // The values lie in threes, one per channel: channel 1 reads entries 1, 4, 7 and so on. The
    // tests read channel 0 and 1 as the trails of the first two chasers and channel 2 as that of
    // the third.
    for (std::size_t i = static_cast<std::size_t>(channel); i < pixels.size(); i += 3)
        top = std::max(top, pixels[i]);
    return top;
}

// How many draws took `from` to `to` (at most `limit`); -1 when not reached.
int chasersDraws(SceneRandom from, const SceneRandom& to, int limit = 200)
{
    // The generator `from` is a copy, so stepping it leaves the scene's own alone. Comparing
    // before drawing makes two equal generators count as 0 draws, and the inclusive bound still
    // finds a match after exactly `limit` draws.
    for (int n = 0; n <= limit; ++n) {
        if (from == to)
            return n;
        from.next();
    }
    return -1;
}

} // namespace

// A second generator with the same seed replays the set-up. The expectations must stay in the
// order in which the scene draws, because one value drawn too early or too late shifts everything
// after it.
TEST(ChasersScene, SetUpFromTheSeedInDrawOrder)
{
    for (const std::uint64_t seed : {0ull, 1ull, 99ull}) {
        const ChasersScene scene(seed);
        const ChasersScene::State& s = scene.state();
        SceneRandom random(seed);
        // The first draw picks the way round: 0.3 gives 1, 0.7 gives -1. The turning value starts
        // equal to it, so a new scene isn't in the middle of a reversal.
        EXPECT_EQ(s.direction, random.unit() < 0.5 ? 1.0f : -1.0f);
        EXPECT_EQ(s.turning, s.direction);
        EXPECT_EQ(s.hues.index, random.integer(8));
        EXPECT_EQ(s.hues.from, s.hues.index);
        EXPECT_EQ(s.travel, 40 * random.unit());
        ASSERT_EQ(s.orbits.size(), 3u);
        for (const auto& orbit : s.orbits) {
            EXPECT_EQ(orbit.frequency[0], random.range(0.9, 1.1));
            EXPECT_EQ(orbit.frequency[1], random.range(1.15, 1.35));
            EXPECT_EQ(orbit.frequency[2], random.range(1.0, 1.2));
            EXPECT_EQ(orbit.frequency[3], random.range(1.4, 1.65));
            // All four phases come after all four frequencies, not in pairs with them. Swapping
            // the two groups would hand each orbit the wrong random values.
            for (std::size_t k = 0; k < 4; ++k)
                EXPECT_EQ(orbit.phase[k], random.range(0, 2 * std::numbers::pi));
            EXPECT_EQ(orbit.size[0], random.range(0.27, 0.31));
            EXPECT_EQ(orbit.size[1], random.range(0.21, 0.25));
            EXPECT_EQ(orbit.size[2], random.range(0.26, 0.30));
            EXPECT_EQ(orbit.size[3], random.range(0.21, 0.25));
        }
        // Equal generators at the end prove that the set-up took no draw beyond those replayed
        // above. The draw counts in the later tests build on this comparison.
        EXPECT_EQ(s.random, random);
        EXPECT_EQ(s.colours, ChasersScene::colours(SceneStyle::standard(), s.hues.index));
        const ChasersScene again(seed);
        EXPECT_EQ(again.state().orbits[2].phase, s.orbits[2].phase);
    }
}

// No update runs before the draw, so whatever is on the canvas was laid down by the draw itself
// from the resting state.
TEST(ChasersScene, FirstDrawPaintsTwoRestingTails)
{
    ChasersScene scene(3);
    ASSERT_TRUE(SceneRenderer::renderScene(scene, SH::style(SH::Look::dark), QSizeF(46, 46), 2));
    const ChasersScene::State& s = scene.state();
    EXPECT_FALSE(s.needsRest);
    EXPECT_GT(chasersChannelTop(scene, 0), 0.5f);
    EXPECT_GT(chasersChannelTop(scene, 1), 0.5f);
    // Exactly zero, not merely dim: the third chaser hasn't been called, so nothing may have been
    // painted into its channel.
    EXPECT_EQ(chasersChannelTop(scene, 2), 0);
    for (int i = 0; i < 2; ++i) {
        // Drawing must not advance the travel or the swing, so the heads have to match the orbit
        // at the stored values to the last bit.
        const FlowPoint head = s.orbits[static_cast<std::size_t>(i)].at(s.travel, s.swing);
        EXPECT_EQ(s.heads[static_cast<std::size_t>(i)].x, head.x);
        EXPECT_EQ(s.heads[static_cast<std::size_t>(i)].y, head.y);
        EXPECT_EQ(s.heads[static_cast<std::size_t>(i)].strength, 0.8f);
    }
    EXPECT_EQ(s.heads[2].strength, 0);
    // The tail starts 2.6 back along the orbit: a point there is lit, dimly.
    const FlowPoint tail = s.orbits[0].at(s.travel - 2.6, s.swing);
    // Orbit points count from the centre. 46 points at scale 2 make a canvas 92 pixels wide with
    // its centre at 46, and the half pixel turns a position into a pixel index: an offset of 10.2
    // gives 55.7, so column 56.
    const int col = static_cast<int>(std::lround(tail.x * s.canvas.unit() + 46 - 0.5f));
    const int row = static_cast<int>(std::lround(tail.y * s.canvas.unit() + 46 - 0.5f));
    // Row times width plus column finds the pixel, and the factor 3 leads to its first channel,
    // that of chaser 0. Row 2, column 5 is (184 + 5) * 3 = 567.
    EXPECT_GT(s.canvas.pixels()[static_cast<std::size_t>(row * 92 + col) * 3], 0.01f);

    const std::vector<float> pixels = chasersPixels(scene);
    ASSERT_TRUE(SceneRenderer::renderScene(scene, SH::style(SH::Look::dark), QSizeF(46, 46), 2));
    EXPECT_EQ(chasersPixels(scene), pixels) << "painted once";
}

TEST(ChasersScene, SilenceFreezesThePictureWithItsHeads)
{
    ChasersScene scene(4);
    for (int i = 0; i < 30; ++i)
        scene.update(chasersSound(i % 8 == 0), chasersTick);
    ASSERT_TRUE(scene.state().moved);
    // Waits until the activity is exactly zero. Only then must the picture stand still; during the
    // fade it may still change.
    while (scene.state().activity > 0)
        scene.update(VisualizerInput::silence(), chasersTick);
    // A copy, since state() shows the running scene and the next 60 updates would otherwise be
    // compared with themselves.
    const auto heads = scene.state().heads;
    const std::vector<float> pixels = chasersPixels(scene);
    const SceneStyle style = SH::style(SH::Look::dark);
    const auto frozen = SceneRenderer::renderScene(scene, style, QSizeF(46, 46), 2);
    for (int i = 0; i < 60; ++i)
        scene.update(VisualizerInput::silence(), chasersTick);
    const auto later = SceneRenderer::renderScene(scene, style, QSizeF(46, 46), 2);
    ASSERT_TRUE(frozen && later);
    EXPECT_EQ(SH::difference(*frozen, *later), 0);
    EXPECT_EQ(chasersPixels(scene), pixels);
    // Only the first two heads are checked. No drop has happened, so the third chaser never came
    // out.
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(scene.state().heads[i].x, heads[i].x);
        EXPECT_GT(scene.state().heads[i].strength, 0.02f) << "heads stay in place";
    }
}

// Each round is one tick with a kick and one without. The plain tick only lets time pass: the drop
// test sends kicks on consecutive ticks and each of them counts.
TEST(ChasersScene, KicksMoveTheColoursOnlyOnTheThirtySecond)
{
    ChasersScene scene(5);
    const int start = scene.state().hues.index;
    for (int beat = 1; beat <= 32; ++beat) {
        scene.update(chasersSound(true), chasersTick);
        scene.update(chasersSound(), chasersTick);
        // The index isn't wrapped when it moves on. It starts between 0 and 7, so a seed that
        // starts on 7 has to show 8 here.
        EXPECT_EQ(scene.state().hues.index, beat < 32 ? start : start + 1) << beat;
    }
    EXPECT_EQ(scene.state().direction, ChasersScene(5).state().direction);
    EXPECT_FALSE(scene.state().thirdOut);
}

TEST(ChasersScene, DropReversesRecoloursAndCallsTheThird)
{
    ChasersScene scene(6);
    for (int i = 0; i < 10; ++i)
        scene.update(chasersSound(), chasersTick);
    // `before` is a copy, while `after` refers to the live state. Everything read through `after`
    // therefore has to be checked before the next update.
    const ChasersScene::State before = scene.state();
    scene.update(chasersSound(true, true), chasersTick);
    const ChasersScene::State& after = scene.state();
    EXPECT_EQ(after.direction, -before.direction);
    EXPECT_EQ(after.hues.index, before.hues.index + 1);
    EXPECT_EQ(after.hues.fade, 0);
    ASSERT_TRUE(after.made);
    EXPECT_EQ(after.made->hue, after.hues.index) << "the colours change at once";
    EXPECT_EQ(after.made->fade, 0);
    EXPECT_TRUE(after.thirdOut);
    // The drop's own tick is also a kick, yet the count stands at 0. Counting starts with the next
    // kick, which makes the 97 below come out right.
    EXPECT_EQ(after.thirdBeats, 0);
    EXPECT_GT(after.third, 0.02f);
    EXPECT_GT(after.heads[2].strength, 0);
    // No treble: one spark-count draw per chase, one draw per starburst, three of each.
    EXPECT_EQ(chasersDraws(before.random, after.random), 6);
    EXPECT_NE(after.turning, after.direction) << "turning follows over several steps";

    // The third chaser stays for 96 kicks and leaves on the 97th.
    for (int beat = 1; beat <= 97; ++beat) {
        scene.update(chasersSound(true), chasersTick);
        EXPECT_EQ(scene.state().thirdOut, beat <= 96) << beat;
    }
    // Once calm, more than 8 kicks are enough.
    ChasersScene calm(6);
    // This drop comes without a kick, and the 60 ticks after it have none either. The count is
    // still 0 when the nine kicks begin, however long the scene takes to calm.
    calm.update(chasersSound(false, true), chasersTick);
    for (int i = 0; i < 60; ++i)
        calm.update(chasersSound(false, false, 0, 1), chasersTick);
    ASSERT_GT(calm.state().calm, 0.5);
    for (int beat = 1; beat <= 9; ++beat) {
        calm.update(chasersSound(true, false, 0, 1), chasersTick);
        EXPECT_EQ(calm.state().thirdOut, beat <= 8) << beat;
    }
    // Ten seconds without kicks let the third chaser's presence fade out. The strength must end at
    // exactly 0 rather than at a tiny remainder.
    for (int i = 0; i < 300; ++i)
        calm.update(chasersSound(false, false, 0, 1), chasersTick);
    EXPECT_EQ(calm.state().heads[2].strength, 0) << "gone once its presence is below 0.02";
}

// The sparks are counted through the random generator instead of the picture: 14 draws in a tick
// are 2 for the two chases and 12 for three sparks.
TEST(ChasersScene, SparksNeedTrebleAndStayFew)
{
    struct Case {
        float treble;
        bool sparks;
    };
    for (const Case c : {Case{0, false}, Case{0.15f, false}, Case{1, true}}) {
        ChasersScene scene(7);
        int sparks = 0;
        for (int i = 0; i < 40; ++i) {
            const SceneRandom before = scene.state().random;
            scene.update(chasersSound(false, false, c.treble), chasersTick);
            const int draws = chasersDraws(before, scene.state().random);
            // Two chases: one count draw each plus four per spark, at most three sparks each.
            ASSERT_GE(draws, 2);
            // A remainder would mean that some draw is neither a count nor one of a spark's four,
            // and the division below would then give a wrong number of sparks.
            ASSERT_EQ((draws - 2) % 4, 0);
            ASSERT_LE((draws - 2) / 4, 6);
            sparks += (draws - 2) / 4;
        }
        // The sum over all 40 ticks is judged, because a single tick may throw no spark even at
        // full treble. A treble of 0.15 must still give none at all.
        EXPECT_EQ(sparks > 0, c.sparks) << c.treble;
    }
}

TEST(ChasersScene, ResizingResamplesTheTrails)
{
    ChasersScene scene(8);
    const SceneStyle style = SH::style(SH::Look::dark);
    ASSERT_TRUE(SceneRenderer::renderScene(scene, style, QSizeF(46, 46), 1));
    EXPECT_EQ(scene.state().canvas.width(), 46);
    for (int i = 0; i < 10; ++i)
        scene.update(chasersSound(), chasersTick);
    // The same 46 points at scale 2 need a canvas of 92 pixels instead of 46. The trails are
    // judged by their brightest value, since resampling may change single pixels.
    ASSERT_TRUE(SceneRenderer::renderScene(scene, style, QSizeF(46, 46), 2));
    EXPECT_EQ(scene.state().canvas.width(), 92);
    EXPECT_GT(chasersChannelTop(scene, 0), 0.5f);
    EXPECT_GT(chasersChannelTop(scene, 1), 0.5f);
}

TEST(ChasersScene, ColourChoice)
{
    SceneStyle grey = SH::style(SH::Look::dark);
    grey.accent = RGB(0.5, 0.5, 0.5);
    // The first spark differs by only 0.02 between its channels and counts as unsaturated like the
    // rest. With the accent as the one candidate left, the index 5 makes no difference.
    grey.sparks = {RGB(0.4, 0.42, 0.4), RGB(0.2, 0.2, 0.2)};
    // Nothing saturated: the accent alone, made vivid; then its hue either way.
    const auto alike = ChasersScene::colours(grey, 5);
    const RGB first = RGB::fromHSB(0, 0.75, 1);
    EXPECT_EQ(alike[0], first);
    EXPECT_EQ(alike[1], RGB::fromHSB(0.12, 0.75, 1));
    EXPECT_EQ(alike[2], RGB::fromHSB(-0.12, 0.75, 1));

    // Distinct sparks: the first by the hue index, then the farthest from those chosen.
    SceneStyle vivid = grey;
    vivid.accent = RGB(1, 0, 0);
    // Against green, the accent and blue are equally far in plain RGB distance, and the earlier
    // candidate is expected. Blue then follows, because the other red lies only about 0.17 from
    // the accent.
    vivid.sparks = {RGB(0.9, 0.1, 0.1), RGB(0, 0, 1), RGB(0, 1, 0), RGB(0.5, 0.5, 0.5)};
    const auto picked = ChasersScene::colours(vivid, 3);
    EXPECT_EQ(picked[0], RGB(0, 1, 0)) << "candidate 3: accent, red, blue, green";
    EXPECT_EQ(picked[1], RGB(1, 0, 0));
    EXPECT_EQ(picked[2], RGB(0, 0, 1));
    // Index -1 must wrap to the last of the four candidates. The C++ remainder of -1 by 4 is -1,
    // so a plain remainder would not find it.
    EXPECT_EQ(ChasersScene::colours(vivid, -1)[0], RGB(0, 1, 0));

    // A light style takes the ink and the accent too, unfiltered and only brightened.
    SceneStyle light = SH::style(SH::Look::light);
    light.ink = RGB(0.1, 0.2, 0.4);
    light.accent = RGB(0.5, 0.5, 0.5);
    light.sparks = {RGB(0.1, 0.2, 0.4)};
    const auto inked = ChasersScene::colours(light, 0);
    // Brightening scales the largest channel to 1: 1 / 0.4 = 2.5 turns the ink into (0.25, 0.5,
    // 1). The grey accent becomes white in the same way, and the spark equal to the ink adds
    // nothing new.
    EXPECT_EQ(inked[0], RGB(0.25, 0.5, 1));
    EXPECT_EQ(inked[1], RGB(1, 1, 1));
}

TEST(ChasersScene, LightStyleDarkensTheGlows)
{
    ChasersScene scene(9);
    const SceneStyle light = SH::style(SH::Look::light);
    const auto frame = SceneRenderer::renderScene(scene, light, QSizeF(46, 46), 2);
    ASSERT_TRUE(frame);
    EXPECT_EQ(qAlpha(frame->pixel(0, 0)), 0) << "no ground";
    const ChasersScene::State& s = scene.state();
    ASSERT_EQ(s.glows.size(), 3u);
    // All three glows are checked, although the third chaser isn't out: its glow is prepared along
    // with the others.
    for (std::size_t i = 0; i < 3; ++i) {
        const RGB& c = s.colours[i];
        EXPECT_EQ(s.glows[i].stops().front().second, sceneColor(c.r * 0.4, c.g * 0.4, c.b * 0.4, 1));
        // The expected alpha goes through sceneColor too, so both sides are rounded in the same
        // way.
        EXPECT_EQ(s.glows[i].stops()[1].second.alpha(), sceneColor(0, 0, 0, 0.35).alpha());
        EXPECT_EQ(s.glows[i].stops().back().second.alpha(), 0);
    }
    // Dark: the colours themselves.
    ChasersScene dark(9);
    ASSERT_TRUE(SceneRenderer::renderScene(dark, SH::style(SH::Look::dark), QSizeF(46, 46), 2));
    const RGB& c = dark.state().colours[0];
    EXPECT_EQ(dark.state().glows[0].stops().front().second, sceneColor(c.r, c.g, c.b, 1));
}
