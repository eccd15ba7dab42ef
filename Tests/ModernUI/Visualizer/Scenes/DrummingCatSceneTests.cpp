// The drumming cat: its strokes, roll, notes and sleep, its colours and pixel primitives, the
// figure's poses, and what a frame shows.
#include "ModernUI/Visualizer/Scenes/DrummingCatScene.hpp"

#include "ModernUI/Visualizer/PixelFont.hpp"
#include "ModernUI/Visualizer/SceneRenderer.hpp"
#include "Support/Scenes/SceneHarness.hpp"

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <set>
#include <utility>
#include <vector>

using namespace modernui;
using namespace modernui::drummingcat;
namespace SH = testsupport::SceneHarness;
using Visualizer = ModernPlayerState::Visualizer;

namespace {

// Most tests advance by this step, so the expected values below are written in whole ticks, for
// example 0.06 - catTick for a hold that was set and aged in the same update.
constexpr double catTick = 1.0 / 60;

// The parameters after groove default to an uneventful frame: no beat, no drop, no breakdown, no
// treble and a beat interval of 0.5 s. A test therefore names just the inputs it varies.
VisualizerInput catInput(float level, double groove, bool beat = false, float breakdown = 0, bool drop = false,
                         float treble = 0, double interval = 0.5)
{
    VisualizerInput input = VisualizerInput::silence();
    input.level = level;
    input.groove = groove;
    input.beat = beat;
    input.breakdown = breakdown;
    input.drop = drop;
    input.beatInterval = interval;
    // Only bars from index 12 up carry the treble. The lower bars keep their silent value, so a
    // change of this argument moves the treble and nothing else.
    for (std::size_t i = 12; i < input.bars.size(); ++i)
        input.bars[i] = treble;
    return input;
}

// The first seed from 1 up whose state satisfies the predicate.
std::uint64_t catSeed(const std::function<bool(const CatState&)>& wanted)
{
    // Searching for a seed keeps the tests independent of what a given seed happens to draw.
    // ADD_FAILURE records the miss without returning, which a function with a result needs, and
    // seed 1 then stands in so that the caller can carry on.
    for (std::uint64_t seed = 1; seed < 5000; ++seed)
        if (wanted(CatState(seed)))
            return seed;
    ADD_FAILURE() << "no seed found";
    return 1;
}

// Painting the colour onto a one-pixel canvas sends the expected value through the same blending
// and packing as the real drawing. With alpha below 1 the result is that of a blend over an empty
// pixel, so it doesn't fit pixels painted over something else.
std::uint32_t catWord(const RGB& colour, double alpha = 1)
{
    PixelCanvas canvas(1, 1);
    canvas.set(0, 0, colour, alpha);
    return canvas.pixels()[0];
}

// The pixels are stored row by row. There is no bounds check, so callers must keep x and y inside
// the canvas.
std::uint32_t catAt(const PixelCanvas& canvas, int x, int y)
{
    return canvas.pixels()[static_cast<std::size_t>(y * canvas.width() + x)];
}

// A copy of a scene's state with an empty canvas and the paints of a look.
CatState catBlank(const DrummingCatScene& scene, SH::Look look = SH::Look::dark)
{
    // The state is copied, so a test can change fields and paint without touching the scene. The
    // paints have to be built here because a scene that has not been drawn still holds default
    // ones. They follow the coat and kit of this moment: a test that replaces the coat afterwards
    // keeps the earlier paints.
    CatState s = scene.state();
    s.paints = Paints(SH::style(look), s.coat, s.kit);
    s.canvas.clear();
    return s;
}

// Rendering happens without an update, so the state's timers stay where the test left them. A
// failed ASSERT leaves just this helper, and the calling test goes on.
void catDraw(DrummingCatScene& scene, SH::Look look = SH::Look::dark)
{
    ASSERT_TRUE(SceneRenderer::renderScene(scene, SH::style(look), QSizeF(46, 46), 1));
}

} // namespace

TEST(DrummingCatScene, Sheets)
{
    EXPECT_EQ(SH::writeSheets(Visualizer::drummingCat).size(), 2u);
}

TEST(DrummingCatScene, SameSeedSameFramesOtherSeedOtherCat)
{
    const auto a = SH::run(Visualizer::drummingCat, 7, SH::Script::breakdownDrop, SH::Look::dark);
    const auto b = SH::run(Visualizer::drummingCat, 7, SH::Script::breakdownDrop, SH::Look::dark);
    // The sizes must match before the loop uses one index for both lists.
    ASSERT_EQ(a.shots.size(), b.shots.size());
    for (std::size_t i = 0; i < a.shots.size(); ++i) {
        // Two null images would compare equal, so a failed render has to be ruled out before the
        // comparison means anything.
        ASSERT_FALSE(a.shots[i].image.isNull());
        EXPECT_EQ(a.shots[i].image, b.shots[i].image) << a.shots[i].tick;
    }
    const CatState seven(7), eight(8);
    // Either difference is enough, since two seeds may well agree on the coat or on the kit alone.
    EXPECT_TRUE(seven.coat != eight.coat || seven.kit != eight.kit);
    const auto c = SH::run(Visualizer::drummingCat, 8, SH::Script::breakdownDrop, SH::Look::dark);
    EXPECT_GT(SH::difference(a.shots[0].image, c.shots[0].image), 0);
    for (const double g : a.glow)
        EXPECT_EQ(g, 0.0);
}

// A second generator with the same seed repeats the constructor's draws one by one. The order is
// part of what a seed means: adding, removing or swapping a draw shifts the ones after it and
// turns known seeds into other cats.
TEST(DrummingCatScene, ConstructionDrawsInOrder)
{
    for (const std::uint64_t seed : {1ull, 2ull, 99ull, 0xFFFFFFFFFFFFull}) {
        SceneRandom r(seed);
        const int kind = r.integer(8);
        const int eye = r.integer(2);
        const int wood = r.integer(4);
        // No expectation below uses this result, but the draw must still be made, or bigLeft and
        // the values after it would be read from the wrong place in the sequence.
        r.integer(3);
        const bool bigLeft = r.unit() < 0.5;
        const bool tailRight = r.unit() < 0.5;
        const int band = r.integer(4);
        const int rug = r.integer(4);
        const double blinkIn = 2 + 2 * r.unit();
        const double earIn = 1.5 + 2 * r.unit();
        const DrummingCatScene scene(seed);
        const auto& s = scene.state();
        EXPECT_EQ(s.coat, Coat::of(static_cast<Coat::Kind>(kind), eye));
        EXPECT_EQ(s.kit.bigLeft, bigLeft);
        EXPECT_EQ(s.kit.tailRight, tailRight);
        EXPECT_EQ(s.kit.band, band);
        EXPECT_EQ(s.kit.rug, rug);
        EXPECT_EQ(s.kit.skin, bytes(240, 227, 198));
        EXPECT_EQ(s.kit.wood, (std::array{bytes(201, 138, 68), bytes(138, 82, 50), bytes(181, 64, 47),
                                          bytes(74, 63, 82)})[static_cast<std::size_t>(wood)]);
        EXPECT_EQ(s.blinkIn, blinkIn);
        EXPECT_EQ(s.earIn, earIn);
        // Equal generators show that the constructor made exactly these draws and no further one,
        // so later random events start from the same point too.
        EXPECT_EQ(s.random, r);
        // Starting with 10 s of silence puts a new cat to sleep before its first update.
        EXPECT_EQ(s.silentFor, 10.0);
        // The paints depend on the style, which the constructor doesn't know, so they stay at
        // their defaults until a frame is drawn.
        EXPECT_EQ(s.paints, Paints());
        EXPECT_EQ(scene.glow(), 0.0);
        EXPECT_EQ(scene.framesPerSecond(), 30);
    }
}

TEST(DrummingCatScene, FirstFrameSleepsUnderTheLamp)
{
    DrummingCatScene scene(3);
    catDraw(scene);
    const auto& s = scene.state();
    EXPECT_TRUE(s.asleep());
    // The lamp's inner disc at the top, the sleeper's outline and fur, a Z above.
    PixelCanvas lamp(1, 1);
    // The same alpha, 2 * 0.6 * 0.11 = 0.132, goes onto an empty pixel, which is what the lamp
    // leaves where nothing else covers it.
    lamp.set(0, 0, s.paints.lamp, 2 * 0.6 * 0.11);
    EXPECT_EQ(catAt(s.canvas, 30, 12), lamp.pixels()[0]);
    // The sleeper lies the other way round when the tail is on the right, hence the two columns.
    // Only the top byte, the alpha, is compared, so the pixel has to be opaque but may have any
    // colour.
    EXPECT_EQ(catAt(s.canvas, s.kit.tailRight ? 19 : 27, 23) >> 24, 255u);
    // silentFor 10: the phases are 0.6846... (big) and 0.1846... (small), both at alpha 0.9.
    const double p = std::fmod((10 - 1.2) / 2.6 + 0.3, 1.0);
    // With p = 0.6846 this gives 14 - 6.16 = 7.84, so row 8. The column is 16.5 + 4.11 = 20.61, so
    // 21, or 46 - 20.61 - 5 = 20.39, so 20, when mirrored. The 5 is the width of the big Z, which
    // turns its left edge into the mirrored one.
    const int y = static_cast<int>(std::round(14 - 9 * p));
    const int x = s.kit.tailRight ? static_cast<int>(std::round(46 - (16.5 + 6 * p) - 5))
                                  : static_cast<int>(std::round(16.5 + 6 * p));
    // The Z is translucent and lies over the lamp's light, so the expected pixel needs both layers
    // in painting order. Swapping them would blend to another colour.
    PixelCanvas expected(46, 46);
    expected.set(x, y, s.paints.lamp, 2 * 0.6 * 0.11);
    expected.set(x, y, s.paints.zee, 0.9);
    EXPECT_EQ(catAt(s.canvas, x, y), catAt(expected, x, y));
}

// One loud tick and 20 silent ones give about 0.33 s of silence: past the 0.12 s needed for sleep,
// but short of the 1.2 s that the phase formula in the test above subtracts. The two phases are
// therefore expected at their starting values, 0.3 and 0.8.
TEST(DrummingCatScene, ZsAtPhasesPointThreeAndPointEightEarlyInSleep)
{
    for (const bool right : {false, true}) {
        SCOPED_TRACE(right);
        const auto seed = catSeed([right](const CatState& s) { return s.kit.tailRight == right; });
        DrummingCatScene scene(seed);
        scene.update(catInput(0.5f, 0.3), catTick);
        for (int i = 0; i < 20; ++i)
            scene.update(catInput(0, 0), catTick);
        ASSERT_TRUE(scene.state().asleep());
        CatState s = catBlank(scene);
        paintZs(s);
        const RGB zee = s.paints.zee;
        // Small Z at p 0.3: (18, 11), 3 wide; big Z at p 0.8: (21, 7), 5 wide.
        const int smallX = right ? static_cast<int>(std::round(46 - 18.3 - 3)) : 18;
        // A Z of width w whose left edge is at x moves to 46 - x - w in the mirrored scene. Here
        // 46 - 21.3 - 5 = 19.7 rounds to 20, and the small Z lands on 24.7, so 25.
        const int bigX = right ? static_cast<int>(std::round(46 - 21.3 - 5)) : 21;
        PixelCanvas expected(46, 46);
        PixelFont::draw("Z", expected, smallX, 11, zee, 0.9, 1);
        // The big Z is spelled out pixel by pixel: full bars in rows 7 and 11, joined by a
        // diagonal through rows 8 to 10.
        for (int k = 0; k < 5; ++k) {
            expected.set(bigX + k, 7, zee, 0.9);
            expected.set(bigX + k, 11, zee, 0.9);
        }
        expected.set(bigX + 3, 8, zee, 0.9);
        expected.set(bigX + 2, 9, zee, 0.9);
        expected.set(bigX + 1, 10, zee, 0.9);
        // The whole canvas is compared, so a stray pixel anywhere fails. This form of std::equal
        // takes the length from the first range alone, which is fine as both canvases are 46 by
        // 46.
        EXPECT_TRUE(std::equal(s.canvas.pixels().begin(), s.canvas.pixels().end(), expected.pixels().begin()));
    }
}

TEST(DrummingCatScene, WakesAtOnceAndSleepsAfterPointTwelveSeconds)
{
    DrummingCatScene scene(5);
    // The waking threshold is pinned from both sides: 0.019 leaves the cat asleep, while 0.02
    // already wakes it and sets the silence back to zero within that one update.
    scene.update(catInput(0.019f, 0.3), catTick);
    EXPECT_TRUE(scene.state().asleep());
    scene.update(catInput(0.02f, 0.3), catTick);
    EXPECT_EQ(scene.state().silentFor, 0.0);
    // Fill it with a roll, its notes and marks.
    scene.update(catInput(0.6f, 0.35, true, 0, true), catTick);
    // These three checks make sure there is something to clear. Without them the empty lists
    // expected after falling asleep would prove nothing.
    EXPECT_GT(scene.state().flurry, 0);
    EXPECT_FALSE(scene.state().notes.empty());
    EXPECT_FALSE(scene.state().marks.empty());
    for (int i = 0; i < 7; ++i)
        scene.update(catInput(0, 0.4), catTick);
    EXPECT_FALSE(scene.state().asleep()); // 7/60 s
    EXPECT_FALSE(scene.state().notes.empty());
    // The eighth silent tick brings the silence to 8/60 = 0.133 s, past the 0.12 s limit that
    // seven ticks, 0.117 s, had not reached.
    scene.update(catInput(0, 0.4), catTick);
    const auto& s = scene.state();
    EXPECT_TRUE(s.asleep());
    EXPECT_TRUE(s.notes.empty());
    EXPECT_TRUE(s.marks.empty());
    EXPECT_EQ(s.flurry, 0.0);
    EXPECT_EQ(s.burst, 0);
    EXPECT_EQ(s.meow, 0.0);
    // Falling asleep resets the paw to an age of 1 s, and the same update then adds its tick. The
    // reset therefore comes before the ageing.
    EXPECT_EQ(s.paws[0], (Paw{0, 0, 1 + catTick}));
}

TEST(DrummingCatScene, BeatStrikesTheKickDrum)
{
    for (const bool bigLeft : {true, false}) {
        SCOPED_TRACE(bigLeft);
        const auto seed = catSeed([bigLeft](const CatState& s) { return s.kit.bigLeft == bigLeft; });
        DrummingCatScene scene(seed);
        // A frame at groove 0.9 comes first so that the beat at 0.0 arrives as an ordinary wrap on
        // a cat that is awake.
        scene.update(catInput(0.5f, 0.9), catTick);
        scene.update(catInput(0.5f, 0.0, true), catTick);
        const auto& s = scene.state();
        const std::size_t kick = bigLeft ? 0 : 1;
        EXPECT_EQ(s.kicks, 1);
        EXPECT_EQ(s.paws[kick].lift, 0.0);
        // The stroke sets its values first and the same update then ages them: the hold of 0.06 s
        // has already lost a tick, and the squash has decayed from 1 to exp(-13/60), about 0.81.
        EXPECT_DOUBLE_EQ(s.paws[kick].hold, 0.06 - catTick);
        EXPECT_EQ(s.paws[kick].since, catTick);
        EXPECT_DOUBLE_EQ(s.squash[kick], std::exp(-13 * catTick));
        EXPECT_EQ(s.squash[1 - kick], 0.0);
        ASSERT_EQ(s.marks.size(), 1u);
        EXPECT_EQ(s.marks[0].drum, static_cast<int>(kick));
        // The cat looks towards the drum it has just struck, -1 for the left one and 1 for the
        // right one.
        EXPECT_EQ(s.glance, bigLeft ? -1 : 1);
        // Held down 0.06 s, then it rises.
        for (int i = 0; i < 3; ++i)
            scene.update(catInput(0.5f, 0.05 + 0.02 * i), catTick);
        // Four ticks, 0.067 s, have now used up the hold of 0.06 s, yet the paw is still down: it
        // had 0.01 s left when the last update began. Only the next update, which starts with the
        // hold expired, lifts it.
        EXPECT_EQ(s.paws[kick].lift, 0.0);
        EXPECT_LT(s.paws[kick].hold, 0.0);
        scene.update(catInput(0.5f, 0.12), catTick);
        EXPECT_GT(s.paws[kick].lift, 0.0);
    }
}

TEST(DrummingCatScene, EveryFourthBeatLaunchesANoteWhenLoudAndUncalm)
{
    struct Case {
        float level;
        float calm;
        bool notes;
    };
    // The first case is loud and not calm. Each of the others spoils one condition, so a missing
    // check on either the calm or the level shows up on its own.
    for (const Case c : {Case{0.8f, 0, true}, Case{0.8f, 0.3f, false}, Case{0.35f, 0, false}}) {
        SCOPED_TRACE(c.level);
        SCOPED_TRACE(c.calm);
        DrummingCatScene scene(11);
        std::vector<std::size_t> counts;
        for (int beat = 0; beat < 8; ++beat)
            for (int f = 0; f < 30; ++f) {
                // Counting just across the beat's own update ties each launch to that beat. Thirty
                // frames of 1/60 s make up the 0.5 s interval, and a launch on the fourth and
                // eighth beat gives the list below.
                const std::size_t before = scene.state().notes.size();
                scene.update(catInput(c.level, f / 30.0, f == 0, c.calm), catTick);
                if (f == 0)
                    counts.push_back(scene.state().notes.size() - before);
            }
        const std::vector<std::size_t> launched{0, 0, 0, 1, 0, 0, 0, 1};
        if (c.notes)
            EXPECT_EQ(counts, launched);
        else
            EXPECT_EQ(counts, std::vector<std::size_t>(8, 0));
    }
}

// When beats stop being reported, the groove falling from near 1 to near 0 stands in for one, but
// only after a long enough gap since the last kick.
TEST(DrummingCatScene, GhostKickOnABeatlessWrapLongAfterTheLastBeat)
{
    const auto seed = catSeed([](const CatState& s) { return s.kit.bigLeft; });
    DrummingCatScene scene(seed);
    // 0.8 s of groove without beats (interval 0.5: the limit is 0.8 s), then the wrap.
    for (int f = 0; f < 50; ++f)
        scene.update(catInput(0.5f, 0.02 * f), catTick);
    // The 50 frames take the groove up to 0.98 without a wrap, so the strike checked below can
    // only come from the next update, where it falls to 0.01.
    ASSERT_TRUE(scene.state().marks.empty());
    scene.update(catInput(0.5f, 0.01), catTick);
    const auto& s = scene.state();
    EXPECT_EQ(s.beatIndex, 1);
    // A ghost stroke advances the beat index and hits the drum, but it is not counted as a kick.
    EXPECT_EQ(s.kicks, 0);
    ASSERT_EQ(s.marks.size(), 1u);
    EXPECT_EQ(s.marks[0].drum, 0);

    // A wrap soon after a beat does not.
    DrummingCatScene early(seed);
    early.update(catInput(0.5f, 0.0, true), catTick);
    for (int f = 1; f < 30; ++f)
        early.update(catInput(0.5f, f / 30.0), catTick);
    early.update(catInput(0.5f, 0.01), catTick);
    // The wrap comes 30 ticks, 0.5 s, after the beat and so within the 0.8 s limit. The mark of
    // the real beat has faded by now, which is why an empty list shows that no second stroke was
    // made. The index of 1 means that beat and wrap together counted once.
    EXPECT_EQ(early.state().marks.size(), 0u);
    EXPECT_EQ(early.state().beatIndex, 1);
}

TEST(DrummingCatScene, TrebleHitsOnlyAwayFromTheBeatAndEachOther)
{
    // A rise of the treble bars from 0 to 0.5 between two frames.
    const auto rises = [](DrummingCatScene& scene, double groove, bool beatBefore) {
        // The first update puts the treble at 0, so the second one sees a jump to 0.5. A hit sets
        // sinceTreble to exactly 0 in its own update, which is how the lambda recognises one.
        scene.update(catInput(0.5f, groove, beatBefore, 0, false, 0), catTick);
        scene.update(catInput(0.5f, groove, false, 0, false, 0.5f), catTick);
        return scene.state().sinceTreble == 0;
    };
    struct Case {
        double groove;
        bool beat;
        bool hit;
    };
    // The pairs 0.12 and 0.13, and 0.84 and 0.85, pin the two ends of the part of the beat where
    // treble may strike. The last case sits in the middle at 0.5 but has a beat one tick earlier,
    // so the time since the kick blocks it, not the groove.
    for (const Case c : {Case{0.5, false, true}, Case{0.12, false, false}, Case{0.13, false, true},
                         Case{0.85, false, false}, Case{0.84, false, true}, Case{0.5, true, false}}) {
        SCOPED_TRACE(c.groove);
        SCOPED_TRACE(c.beat);
        DrummingCatScene scene(4);
        EXPECT_EQ(rises(scene, c.groove, c.beat), c.hit);
    }
    // Within 0.12 s of the previous hit: none; after it: a hit, and the gap follows.
    DrummingCatScene scene(4);
    ASSERT_TRUE(rises(scene, 0.5, false));
    // The gap starts at 0.48 and moves 30 percent of the way to the time since the last hit. That
    // time starts at 1 s and has gained two ticks, so the result is 0.48 + 0.553 * 0.3, about
    // 0.646.
    const double firstGap = 0.48 + ((1 + 2 * catTick) - 0.48) * 0.3;
    EXPECT_DOUBLE_EQ(scene.state().trebleGap, firstGap);
    EXPECT_FALSE(rises(scene, 0.5, false)); // 2/60 s later
    for (int i = 0; i < 4; ++i)
        scene.update(catInput(0.5f, 0.5), catTick);
    EXPECT_TRUE(rises(scene, 0.5, false)); // 8/60 s later
    // From the first hit to this one there are eight updates: two in the refused rise, four in the
    // loop and two in the last rise. That is 0.133 s, just past the 0.12 s limit, and it pulls the
    // gap down to about 0.492.
    EXPECT_DOUBLE_EQ(scene.state().trebleGap, firstGap + (8 * catTick - firstGap) * 0.3);
    // The treble drum's paw went down.
    EXPECT_GT(scene.state().paws[static_cast<std::size_t>(scene.state().kit.treble())].hold, 0);
}

TEST(DrummingCatScene, FewerThanTwelveBarsHaveNoTreble)
{
    DrummingCatScene scene(4);
    VisualizerInput input = catInput(0.5f, 0.5);
    // All five bars are at full height, so anything but zero would mean that low bars were taken
    // for treble. The empty list afterwards covers the case without any bar to read.
    input.bars.assign(5, 1.0f);
    scene.update(input, catTick);
    EXPECT_EQ(scene.state().lastTreble, 0.0);
    input.bars.clear();
    scene.update(input, catTick);
    EXPECT_EQ(scene.state().lastTreble, 0.0);
}

TEST(DrummingCatScene, DropRollsAlternatingDrumsWithTwelveNotesAndAMeow)
{
    for (const bool bigLeft : {true, false}) {
        SCOPED_TRACE(bigLeft);
        const auto seed = catSeed([bigLeft](const CatState& s) { return s.kit.bigLeft == bigLeft; });
        DrummingCatScene scene(seed);
        const auto& s = scene.state();
        scene.update(catInput(0.6f, 0.01), catTick);
        scene.update(catInput(0.6f, 0.02, false, 0, true), catTick);
        // The roll lasts 3.5 beats of 0.5 s, which is 1.75 s and longer than the 1.2 s minimum. As
        // with the meow, the tick of the same update is already taken off.
        EXPECT_DOUBLE_EQ(s.flurry, 1.75 - catTick);
        EXPECT_DOUBLE_EQ(s.meow, 0.9 - catTick);
        // Two of the twelve notes leave with the drop itself, and burst holds the ten still to
        // come.
        EXPECT_EQ(s.notes.size(), 2u);
        EXPECT_EQ(s.burst, 10);
        EXPECT_EQ(s.flurryStep, 0);
        // Quarter-beat steps: each strikes the next drum and launches two notes until ten are out.
        std::vector<int> drums;
        std::vector<std::size_t> counts;
        for (int step = 1; step <= 7; ++step) {
            // Each step uses two updates, one before and one just after a quarter of the beat. For
            // step 1 the groove goes from 0.05 to 0.26 and so crosses 0.25, which triggers a
            // single stroke.
            scene.update(catInput(0.6f, 0.25 * step - 0.2), catTick);
            scene.update(catInput(0.6f, std::fmod(0.25 * step + 0.01, 1.0)), catTick);
            ASSERT_FALSE(s.marks.empty());
            // New marks are appended, so the last one belongs to the stroke just made.
            drums.push_back(s.marks.back().drum);
            counts.push_back(s.notes.size());
        }
        const int kick = bigLeft ? 0 : 1;
        // The roll opens on the drum that isn't the kick drum and then alternates, whichever side
        // the big drum is on.
        EXPECT_EQ(drums, (std::vector<int>{1 - kick, kick, 1 - kick, kick, 1 - kick, kick, 1 - kick}));
        // Two notes per stroke take the count from 2 to 12 in five strokes. The last two strokes
        // find burst at zero and add nothing.
        EXPECT_EQ(counts, (std::vector<std::size_t>{4, 6, 8, 10, 12, 12, 12}));
        EXPECT_EQ(s.burst, 0);
        // The meow lasts 0.9 s and the roll max(3.5 beats, 1.2 s).
        double t = 15 * catTick;
        // The count starts at 15 ticks: the drop's own update and two for each of the seven steps.
        // The groove is then held still, so only time passes until the meow ends, while the roll
        // has to outlast it.
        while (s.meow > 0) {
            scene.update(catInput(0.6f, 0.5), catTick);
            t += catTick;
        }
        EXPECT_NEAR(t, 0.9, catTick);
        EXPECT_GT(s.flurry, 0);
    }
    DrummingCatScene fast(2);
    // At an interval of 0.2 s, 3.5 beats are just 0.7 s, so the 1.2 s minimum applies. A time step
    // of 0 ages nothing, which allows an exact comparison.
    fast.update(catInput(0.6f, 0.02, false, 0, true, 0, 0.2), 0);
    EXPECT_EQ(fast.state().flurry, 1.2);
}

TEST(DrummingCatScene, NeverMoreThanSixteenNotes)
{
    DrummingCatScene scene(6);
    double groove = 0;
    for (int f = 0; f < 400; ++f) {
        groove = std::fmod(groove + 0.07, 1.0);
        // A drop every 40 frames asks for twelve notes each 0.67 s, on top of those from the
        // beats, so far more are wanted than the limit lets through.
        scene.update(catInput(0.8f, groove, f % 10 == 0, 0, f % 40 == 0), catTick);
        ASSERT_LE(scene.state().notes.size(), 16u) << f;
    }
    // Reaching exactly 16 shows that the limit was really at work. Without this line, a scene that
    // launched few notes would pass as well.
    EXPECT_EQ(scene.state().notes.size(), 16u);
}

TEST(DrummingCatScene, CalmStrokesAreSoft)
{
    DrummingCatScene scene(9);
    scene.update(catInput(0.5f, 0.9, false, 0.6f), catTick);
    scene.update(catInput(0.5f, 0.0, true, 0.6f), catTick);
    const auto& s = scene.state();
    const auto kick = static_cast<std::size_t>(s.kit.kick());
    EXPECT_TRUE(s.marks.empty());
    // A soft stroke presses the drumhead to 0.45 instead of 1 and leaves no impact mark. The decay
    // over one tick is the same as for a hard stroke.
    EXPECT_DOUBLE_EQ(s.squash[kick], 0.45 * std::exp(-13 * catTick));
    // A roll plays hard even when calm.
    scene.update(catInput(0.5f, 0.02, false, 0.6f, true), catTick);
    // The groove moves from 0.02 to 0.3 and crosses the first quarter, which makes the roll
    // strike.
    scene.update(catInput(0.5f, 0.3, false, 0.6f), catTick);
    EXPECT_FALSE(s.marks.empty());
}

// Squinting starts above a level of 0.54 and ends below 0.48. Between the two the earlier state is
// kept, so a level that wavers there doesn't make the eyes flicker.
TEST(DrummingCatScene, SquintHasHysteresis)
{
    DrummingCatScene scene(10);
    const auto& s = scene.state();
    // The scene's level follows the input gradually, so the loops run until it crosses each
    // threshold and check the state at every value on the way. The reference s sees each update.
    while (s.level <= 0.54) {
        EXPECT_FALSE(s.squint);
        scene.update(catInput(1.0f, 0.5), catTick);
    }
    EXPECT_TRUE(s.squint);
    while (s.level >= 0.48) {
        EXPECT_TRUE(s.squint) << s.level;
        scene.update(catInput(0.3f, 0.5), catTick);
    }
    EXPECT_FALSE(s.squint);
}

TEST(DrummingCatScene, BadDtChangesNothingTimed)
{
    DrummingCatScene scene(12);
    scene.update(catInput(0.7f, 0.1), catTick);
    scene.update(catInput(0.7f, 0.2, false, 0, true), catTick);
    // The bad updates repeat this input with the same groove, so no wrap or quarter step can fall
    // between the frames and any change would have to come from the time step.
    scene.update(catInput(0.7f, 0.3), catTick);
    // This has to be a copy. A reference would follow the scene, and each field would be compared
    // with itself.
    const CatState before = scene.state();
    // NaN, negative and infinite steps must all act like a step of zero. One NaN added to a timer
    // would stay there for good, and an infinite step would end every countdown at once.
    for (const double dt : {std::numeric_limits<double>::quiet_NaN(), -0.5, -std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::infinity()}) {
        scene.update(catInput(0.7f, 0.3), dt);
        const auto& s = scene.state();
        EXPECT_EQ(s.activity, before.activity);
        EXPECT_EQ(s.level, before.level);
        EXPECT_EQ(s.silentFor, before.silentFor);
        EXPECT_EQ(s.sinceKick, before.sinceKick);
        EXPECT_EQ(s.sinceTreble, before.sinceTreble);
        EXPECT_EQ(s.trebleFloor, before.trebleFloor);
        EXPECT_EQ(s.paws, before.paws);
        EXPECT_EQ(s.squash, before.squash);
        EXPECT_EQ(s.marks, before.marks);
        EXPECT_EQ(s.notes, before.notes);
        EXPECT_EQ(s.flurry, before.flurry);
        EXPECT_EQ(s.meow, before.meow);
        EXPECT_EQ(s.blinkIn, before.blinkIn);
        EXPECT_EQ(s.earIn, before.earIn);
        EXPECT_EQ(s.glanceFor, before.glanceFor);
    }
}

TEST(DrummingCatScene, PaintsFollowTheStyle)
{
    // Three clearly different cover colours show which one each paint takes. Band 2 picks the
    // third and rug 1 the second, while the impact marks use the first.
    const RGB a = bytes(200, 40, 40), b = bytes(40, 200, 40), c = bytes(40, 40, 200);
    const SceneStyle dark(bytes(230, 230, 230), bytes(90, 200, 255), bytes(255, 160, 60), {a, b, c}, bytes(10, 20, 30),
                          bytes(30, 40, 50), false);
    Kit kit = CatState(1).kit;
    kit.band = 2;
    kit.rug = 1;
    const Paints p(dark, Coat::of(Coat::Kind::ginger, 0), kit);
    EXPECT_EQ(p.band, c);
    EXPECT_EQ(p.impact, a.mixed(RGB::white, 0.4));
    EXPECT_EQ(p.rug, b.mixed(dark.deep, 0.55));
    EXPECT_EQ(p.rugEdge, b.mixed(dark.deep, 0.25));
    // Four note colours are made from three covers, so the fourth starts again at the first.
    EXPECT_EQ(p.notes, (std::vector<RGB>{a.mixed(RGB::white, 0.25), b.mixed(RGB::white, 0.25),
                                         c.mixed(RGB::white, 0.25), a.mixed(RGB::white, 0.25)}));
    EXPECT_EQ(p.lamp, dark.accent.mixed(RGB::white, 0.3));

    const SceneStyle& light = SH::style(SH::Look::light);
    ASSERT_TRUE(light.isLight);
    const Paints q(light, Coat::of(Coat::Kind::black, 1), kit);
    // On a light style these four take the plain ink instead of a lightened colour.
    for (const RGB& colour : {q.lamp, q.impact, q.whisker, q.zee})
        EXPECT_EQ(colour, light.ink);
}

TEST(DrummingCatScene, DrumSizesFollowTheKit)
{
    for (const bool bigLeft : {true, false}) {
        SCOPED_TRACE(bigLeft);
        const auto seed = catSeed([bigLeft](const CatState& s) { return s.kit.bigLeft == bigLeft; });
        DrummingCatScene scene(seed);
        CatState s = catBlank(scene);
        // The big drum has a half width of 6 and the small one 5, and bigLeft decides which side
        // gets which.
        EXPECT_EQ(halfWidth(s.kit, 0), bigLeft ? 6 : 5);
        EXPECT_EQ(halfWidth(s.kit, 1), bigLeft ? 5 : 6);
        for (const int drum : {0, 1}) {
            s.canvas.clear();
            paintDrum(s, drum);
            const int c = drumX[static_cast<std::size_t>(drum)];
            const int m = halfWidth(s.kit, drum);
            // Row 38 is wood: its covered span is |x + 0.5 - c - 0.5| < m + 0.6 - 1.
            const int half = m - 1;
            // For the big drum the span is |x - c| < 5.6, so wood runs to five columns either side
            // of the centre and the outline sits on the sixth. The small drum ends at four, with
            // its outline on the fifth.
            EXPECT_EQ(catAt(s.canvas, c - half - 1, 38), catWord(s.paints.outline));
            EXPECT_EQ(catAt(s.canvas, c + half + 1, 38), catWord(s.paints.outline));
            EXPECT_NE(catAt(s.canvas, c - half, 38), catWord(s.paints.outline));
            EXPECT_EQ(catAt(s.canvas, c, 38), catWord(s.kit.wood));
            EXPECT_EQ(catAt(s.canvas, c, 36), catWord(s.paints.band));
            EXPECT_EQ(catAt(s.canvas, c, 40), catWord(s.kit.rim));
        }
    }
}

TEST(DrummingCatScene, DrumheadSquash)
{
    // A full squash lowers the head by 0.5, widens it by 0.7 and flattens it by 0.6. For half
    // width 6 that gives rx = 6.55 + 0.7 = 7.25 and ry = 1.75 - 0.6 = 1.15.
    const Ellipse hard = drumhead(0, 6, 1);
    EXPECT_DOUBLE_EQ(hard.cx, 14.5);
    EXPECT_DOUBLE_EQ(hard.cy, 29.4);
    EXPECT_DOUBLE_EQ(hard.rx, 7.25);
    EXPECT_DOUBLE_EQ(hard.ry, 1.15);
    const Ellipse rest = drumhead(1, 5, 0);
    EXPECT_DOUBLE_EQ(rest.cx, 32.5);
    EXPECT_DOUBLE_EQ(rest.cy, 28.9);
    EXPECT_DOUBLE_EQ(rest.rx, 5.55);
    EXPECT_DOUBLE_EQ(rest.ry, 1.75);

    // On the canvas: a struck head reaches one column further out and starts a row lower.
    const auto seed = catSeed([](const CatState& s) { return s.kit.bigLeft; });
    DrummingCatScene scene(seed);
    scene.update(catInput(0.5f, 0.9), catTick);
    CatState s = catBlank(scene);
    s.squash = {1, 0};
    paintDrum(s, 0);
    // Pixels count by their centres. The struck head begins at 14.5 - 7.25 = 7.25, which takes in
    // column 7 with its centre at 7.5. At rest it begins at 7.95, so column 7 is outline and 8 the
    // first of the skin.
    EXPECT_EQ(catAt(s.canvas, 7, 29), catWord(s.kit.skin));
    EXPECT_EQ(catAt(s.canvas, 6, 29), catWord(s.paints.outline));
    EXPECT_EQ(catAt(s.canvas, 14, 27), catWord(s.paints.outline));
    EXPECT_EQ(catAt(s.canvas, 14, 28), catWord(s.kit.skin));
    EXPECT_EQ(catAt(s.canvas, 14, 30), catWord(s.kit.skinShade));
    s.canvas.clear();
    s.squash = {0, 0};
    paintDrum(s, 0);
    EXPECT_EQ(catAt(s.canvas, 7, 29), catWord(s.paints.outline));
    EXPECT_EQ(catAt(s.canvas, 8, 29), catWord(s.kit.skin));
    // At rest the top edge lies at 28.9 - 1.75 = 27.15, above the centre of row 27. When struck it
    // lies at 29.4 - 1.15 = 28.25, so the skin starts in row 28.
    EXPECT_EQ(catAt(s.canvas, 14, 27), catWord(s.kit.skin));
    EXPECT_EQ(catAt(s.canvas, 14, 26), catWord(s.paints.outline));
}

TEST(DrummingCatScene, ShapesClipAtTheEdge)
{
    PixelCanvas canvas(46, 46);
    Mask mask{};
    const RGB ink = bytes(1, 2, 3), fill = bytes(200, 100, 50);
    // The box starts at -3, so half of it lies off the canvas, and the predicate accepts each
    // pixel. Only the part from 0 to 2 may be written, without an index running off the front of
    // the pixels.
    shape(
        canvas, mask, -3, -3, 2, 2, ink, [](double, double) { return true; }, [&](int, int) { return fill; });
    // The same mask is used again. Cells left over from the first shape would show up here as
    // extra fill or outline.
    shape(
        canvas, mask, 40, 20, 50, 22, ink, [](double, double) { return true; }, [&](int, int) { return fill; });
    for (int y = 0; y < 46; ++y)
        for (int x = 0; x < 46; ++x) {
            const bool first = x <= 2 && y <= 2;
            // The outline covers direct neighbours only, so the corner pixel (3, 3) stays empty.
            const bool firstRing = (x == 3 && y <= 2) || (y == 3 && x <= 2);
            const bool second = x >= 40 && y >= 20 && y <= 22;
            const bool secondRing = (x == 39 && y >= 20 && y <= 22) || ((y == 19 || y == 23) && x >= 40);
            const std::uint32_t want = first || second ? catWord(fill) : (firstRing || secondRing ? catWord(ink) : 0u);
            ASSERT_EQ(catAt(canvas, x, y), want) << x << "," << y;
        }
}

TEST(DrummingCatScene, NotesAndMarksFade)
{
    DrummingCatScene scene(2);
    CatState s = catBlank(scene);
    s.notes = {Note{10.7, 5.2, 0, 0, 0.2, false, 5}};
    paintNotes(s);
    // The note's last value is 5, and with four note colours it wraps round to index 1.
    const RGB colour = s.paints.notes[1];
    EXPECT_EQ(catAt(s.canvas, 12, 5), catWord(colour, 0.5));
    EXPECT_EQ(catAt(s.canvas, 10, 9), catWord(colour, 0.5));
    EXPECT_EQ(catAt(s.canvas, 11, 5), 0u);

    struct Case {
        double age;
        int p;
        double alpha;
    };
    for (const Case c : {Case{0.05, 4, 1}, Case{0.1, 5, 0.7}}) {
        s.canvas.clear();
        s.marks = {Mark{1, c.age}};
        paintMarks(s);
        std::set<std::pair<int, int>> lit;
        // Each side of the drum gets four pixels, mirrored about column 32. For p = 4 the right
        // side lights columns 36, 37, 35 and 36, and at the greater age the whole figure sits one
        // column further out and is fainter.
        for (const int sigma : {-1, 1})
            for (const auto& [dx, y] : {std::pair{c.p, 27}, {c.p + 1, 27}, {c.p - 1, 25}, {c.p, 24}})
                lit.insert({32 + sigma * dx, y});
        for (int y = 0; y < 46; ++y)
            for (int x = 0; x < 46; ++x)
                EXPECT_EQ(catAt(s.canvas, x, y), lit.contains({x, y}) ? catWord(s.paints.impact, c.alpha) : 0u)
                    << c.age << " " << x << "," << y;
    }
}

TEST(DrummingCatScene, MottledCells)
{
    int on = 0, cells = 0;
    for (int cy = -60; cy < 60; ++cy)
        for (int cx = -60; cx < 60; ++cx) {
            ++cells;
            on += Coat::mottled(3 * cx, 3 * cy) ? 1 : 0;
            // Every pixel of a cell agrees, negatives included.
            ASSERT_EQ(Coat::mottled(3 * cx + 2, 3 * cy + 1), Coat::mottled(3 * cx, 3 * cy));
        }
    EXPECT_NEAR(static_cast<double>(on) / cells, 0.3, 0.03);
    EXPECT_TRUE(Coat::mottled(0, 0)); // h = 0
    // Cell (1, 0): h = 73856093, mixed by hand.
    std::uint32_t h = 73856093u;
    h ^= h >> 13;
    h *= 1540483477u;
    h ^= h >> 15;
    EXPECT_EQ(Coat::mottled(4, 2), h % 100 < 30);
    // Cell numbers round downwards, so -1 and -3 both fall into cell -1. Plain integer division
    // would put -1 into cell 0 and make that cell wider than the others.
    EXPECT_EQ(Coat::mottled(-1, -1), Coat::mottled(-3, -3));
    // The extreme coordinates merely have to be computed without trouble, and the answer itself
    // isn't checked.
    EXPECT_NO_FATAL_FAILURE(Coat::mottled(std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

TEST(DrummingCatScene, HeadShiftMovesHeadFaceAndEar)
{
    DrummingCatScene scene(13);
    CatState base = catBlank(scene);
    base.activity = 1;
    base.level = 0.5;
    base.groove = 0.5;
    base.calm = 0;
    // The base state is chosen to give no shift at all, so each variant below shows the effect of
    // a single field.
    EXPECT_EQ(headShift(base), (Shift{0, 0}));
    CatState right = base;
    right.calm = 0.45;
    EXPECT_EQ(headShift(right), (Shift{1, 0}));
    CatState down = base;
    down.groove = 0.1;
    EXPECT_EQ(headShift(down), (Shift{0, 1}));
    CatState left = right;
    // The sway changes sides with the beat index: the same calm of 0.45 gives +1 at the base's
    // index and -1 at index 2.
    left.beatIndex = 2;
    EXPECT_EQ(headShift(left), (Shift{-1, 0}));

    paintHead(base);
    paintHead(right);
    paintHead(down);
    // The loops stop at 44 because the shifted pixel is read at x + 1 and y + 1, which must still
    // be on the canvas.
    for (int y = 0; y < 45; ++y)
        for (int x = 0; x < 45; ++x) {
            const auto want = catAt(base.canvas, x, y);
            EXPECT_EQ(catAt(down.canvas, x, y + 1), want) << x << "," << y;
            // The right ear is kept apart because it trails the head: when the head moves right,
            // this ear also drops by one row. A plain shift by one column would not match there.
            const bool rightEar = x >= 13 + 10 && y >= 4 && y <= 7;
            if (y >= 4 && !rightEar) {
                EXPECT_EQ(catAt(right.canvas, x + 1, y), want) << x << "," << y;
            }
            if (rightEar && y <= 6) { // ear rows 0...2 land one row lower; row 3 is covered by row 4
                EXPECT_EQ(catAt(right.canvas, x + 1, y + 1), want) << x << "," << y;
            }
        }
    // The body's centre and the shoulders move half a column.
    CatState bodyBase = catBlank(scene), bodyRight = catBlank(scene);
    bodyRight.calm = 0.45;
    bodyRight.groove = 0.5;
    bodyBase.groove = 0.5;
    paintBody(bodyBase);
    paintBody(bodyRight);
    // Row 29 covers columns 13...32 round x 23, and 13...33 round 23.5.
    const auto outlined = [](const CatState& t, int x) { return catAt(t.canvas, x, 29) == catWord(t.paints.outline); };
    EXPECT_FALSE(outlined(bodyBase, 13));
    EXPECT_TRUE(outlined(bodyBase, 33));
    // Moving the centre by half a column adds column 33 on the right but uncovers nothing on the
    // left. Column 13 therefore stays body, and just the right outline moves, from 33 to 34.
    EXPECT_FALSE(outlined(bodyRight, 13));
    EXPECT_TRUE(outlined(bodyRight, 12));
    EXPECT_FALSE(outlined(bodyRight, 33));
    EXPECT_TRUE(outlined(bodyRight, 34));
}

TEST(DrummingCatScene, EarTwitch)
{
    DrummingCatScene scene(14);
    CatState still = catBlank(scene);
    still.earSide = 1;
    // The ear flicks twice while earFor runs down, at 0.2 and again at 0.05, and rests at 0.12 in
    // between. Both flicks must paint the same canvas.
    still.earFor = 0.12; // between the flicks
    CatState flick = still;
    flick.earFor = 0.2;
    CatState late = still;
    late.earFor = 0.05;
    paintHead(still);
    paintHead(flick);
    paintHead(late);
    EXPECT_EQ(flick.canvas, late.canvas);
    const HeadRows& rows = headRows();
    for (int i = 0; i < 3; ++i)
        for (int j = 10; j < 21; ++j)
            if (rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] != Material::clear) {
                // A flicked ear moves one pixel right and one down. Clear cells are skipped
                // because the outline around the ear may fall on them.
                EXPECT_EQ(catAt(flick.canvas, 13 + j + 1, 4 + i + 1), catAt(still.canvas, 13 + j, 4 + i)) << i << j;
            }
    // The left ear stays.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 10; ++j)
            EXPECT_EQ(catAt(flick.canvas, 13 + j, 4 + i), catAt(still.canvas, 13 + j, 4 + i));
}

TEST(DrummingCatScene, EyeStatesInOrder)
{
    const auto seed = catSeed([](const CatState& s) { return s.coat.kind == Coat::Kind::ginger; });
    DrummingCatScene scene(seed);
    const CatState base = catBlank(scene);
    const int c = 13 + 5, y0 = 4;
    const RGB line = base.paints.outline;
    const auto face = [&](const std::function<void(CatState&)>& setUp) {
        // Each case starts from a fresh copy with an empty canvas, and only the face is painted. A
        // value of 0 therefore means that the face left this pixel alone.
        CatState s = base;
        setUp(s);
        paintFace(s, 13, 4);
        return s;
    };
    // Meow beats blink: wide eyes.
    auto s = face([](CatState& t) {
        t.meow = 0.5;
        t.blinkFor = 0.1;
    });
    EXPECT_EQ(catAt(s.canvas, c, y0 + 8), catWord(RGB::white));
    EXPECT_EQ(catAt(s.canvas, c + 1, y0 + 9), catWord(bytes(20, 16, 14)));
    EXPECT_EQ(catAt(s.canvas, c + 2, y0 + 10), catWord(s.coat.eye));
    // Blink beats happy.
    s = face([](CatState& t) {
        t.blinkFor = 0.1;
        t.squint = true;
    });
    EXPECT_EQ(catAt(s.canvas, c, y0 + 9), catWord(line));
    EXPECT_EQ(catAt(s.canvas, c + 1, y0 + 9), catWord(line));
    EXPECT_EQ(catAt(s.canvas, c + 1, y0 + 8), 0u);
    // Squint with calm 0.6: heavy lids.
    s = face([](CatState& t) {
        t.squint = true;
        t.calm = 0.6;
    });
    EXPECT_EQ(catAt(s.canvas, c + 1, y0 + 9), catWord(line));
    EXPECT_EQ(catAt(s.canvas, c, y0 + 10), catWord(s.coat.eye));
    EXPECT_EQ(catAt(s.canvas, c + 1, y0 + 10), catWord(bytes(20, 16, 14)));
    EXPECT_EQ(catAt(s.canvas, c + 1, y0 + 8), 0u);
    // Squint alone: happy arcs.
    s = face([](CatState& t) { t.squint = true; });
    EXPECT_EQ(catAt(s.canvas, c + 1, y0 + 8), catWord(line));
    EXPECT_EQ(catAt(s.canvas, c + 1, y0 + 9), 0u);
    // Open, glancing left: pupils left, catch-light right; straight: catch-light left.
    s = face([](CatState& t) { t.glance = -1; });
    // The eye is three columns wide. Looking left puts the pupil in its first column and moves the
    // catch-light to the third, so the two don't cover each other.
    EXPECT_EQ(catAt(s.canvas, c, y0 + 9), catWord(bytes(20, 16, 14)));
    EXPECT_EQ(catAt(s.canvas, c + 2, y0 + 8), catWord(RGB::white));
    EXPECT_EQ(catAt(s.canvas, c + 1, y0 + 9), catWord(s.coat.eye));
    s = face([](CatState&) {});
    EXPECT_EQ(catAt(s.canvas, c, y0 + 8), catWord(RGB::white));
    EXPECT_EQ(catAt(s.canvas, c + 1, y0 + 10), catWord(bytes(20, 16, 14)));
}

TEST(DrummingCatScene, PawCentres)
{
    const auto at = [](int drum, double lift) { return pawCentre(drum, lift); };
    EXPECT_DOUBLE_EQ(at(0, 0).x, 15);
    EXPECT_DOUBLE_EQ(at(0, 0).y, 28.6);
    EXPECT_DOUBLE_EQ(at(0, 1).x, 13);
    EXPECT_DOUBLE_EQ(at(0, 1).y, 19);
    EXPECT_DOUBLE_EQ(at(1, 0).x, 32);
    EXPECT_DOUBLE_EQ(at(1, 1).x, 34);
    EXPECT_DOUBLE_EQ(at(1, 1).y, 19);
    // The height runs in a straight line between the two ends, so half a lift gives 28.6 - 4.8 =
    // 23.8. The formula is written out the same way, which lets the values be compared exactly.
    EXPECT_EQ(at(1, 0.5).y, 28.6 + (19 - 28.6) * 0.5);
}

TEST(DrummingCatScene, TuxedoAndBlackMarkings)
{
    DrummingCatScene scene(15);
    CatState tux = catBlank(scene);
    // The coat is replaced after the paints were made, so the expectations below read their
    // colours from the coat and not from the paints.
    tux.coat = Coat::of(Coat::Kind::tuxedo, 0);
    EXPECT_EQ(tux.coat.arm(0.61), tux.coat.light);
    // The white part of the sleeve starts strictly beyond 0.6 of the arm, so 0.6 itself is still
    // fur.
    EXPECT_EQ(tux.coat.arm(0.6), tux.coat.fur);
    paintBody(tux);
    EXPECT_EQ(catAt(tux.canvas, 23, 25), catWord(tux.coat.light));
    paintArm(tux, 0);
    EXPECT_EQ(catAt(tux.canvas, 15, 28), catWord(tux.coat.light)); // the paw at (15, 28.6)

    CatState black = catBlank(scene);
    black.coat = Coat::of(Coat::Kind::black, 0);
    paintBody(black);
    EXPECT_EQ(catAt(black.canvas, 23, 25), catWord(black.coat.fur));
    paintArm(black, 1);
    EXPECT_EQ(catAt(black.canvas, 32, 28), catWord(black.coat.highlight));
    CatState sleeper = catBlank(scene);
    sleeper.coat = black.coat;
    // The tail side is fixed because it decides which way the sleeper lies, and column 15 is the
    // muzzle only in this position.
    sleeper.kit.tailRight = false;
    paintSleeper(sleeper);
    EXPECT_EQ(catAt(sleeper.canvas, 15, 27 + 1), catWord(black.coat.fur)); // the muzzle
    CatState ginger = sleeper;
    // This state was copied after the black cat had been painted, so its canvas must be emptied
    // first.
    ginger.canvas.clear();
    ginger.coat = Coat::of(Coat::Kind::ginger, 0);
    paintSleeper(ginger);
    EXPECT_EQ(catAt(ginger.canvas, 15, 28), catWord(ginger.coat.light));
}

TEST(DrummingCatScene, SleeperMirrorsWithTheTail)
{
    DrummingCatScene scene(16);
    for (int kind = 0; kind < 8; ++kind) {
        if (static_cast<Coat::Kind>(kind) == Coat::Kind::tortoiseshell)
            continue; // its head mottling follows canvas cells, not the mirror
        SCOPED_TRACE(kind);
        for (const double silentFor : {0.5, 2.0}) {
            CatState left = catBlank(scene);
            left.coat = Coat::of(static_cast<Coat::Kind>(kind), 0);
            left.silentFor = silentFor;
            left.kit.tailRight = false;
            // The mirrored state is copied before anything is painted, so both start from an empty
            // canvas and differ in nothing but the tail side.
            CatState right = left;
            right.kit.tailRight = true;
            paintSleeper(left);
            paintSleeper(right);
            std::set<std::pair<int, int>> face;
            // The face is placed round column 15 or 31, but the exact mirror of 15 is 45 - 15 =
            // 30. The closed eyes and the nose are thus one column off a true reflection and are
            // left out, on both canvases, by testing x as well as 45 - x.
            for (const int h : {15, 31}) {
                for (const int e : {h - 4, h + 2})
                    for (const auto& [x, y] : {std::pair{e, 25}, {e + 1, 26}, {e + 2, 25}})
                        face.insert({x, y});
                face.insert({h, 27});
            }
            for (int y = 0; y < 46; ++y)
                for (int x = 0; x < 46; ++x)
                    if (!face.contains({x, y}) && !face.contains({45 - x, y})) {
                        ASSERT_EQ(catAt(right.canvas, 45 - x, y), catAt(left.canvas, x, y)) << x << "," << y;
                    }
        }
    }
}

TEST(DrummingCatScene, FrameIsTheCanvasAtFortySixPoints)
{
    for (const auto script : SH::scripts) {
        DrummingCatScene scene(21);
        const auto inputs = SH::inputs(script);
        for (std::size_t i = 0; i < inputs.size(); ++i)
            scene.update(inputs[i], SH::tick);
        const auto image = SceneRenderer::renderScene(scene, SH::style(SH::Look::dark), QSizeF(46, 46), 1);
        ASSERT_TRUE(image);
        const QImage rgba = image->convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        // Rows are compared one at a time because a QImage finds its lines through constScanLine,
        // while the canvas is one block with 46 words of four bytes to a row. Equal bytes mean
        // that at this size and scale the renderer adds nothing to the canvas.
        for (int y = 0; y < 46; ++y)
            ASSERT_EQ(std::memcmp(rgba.constScanLine(y), scene.state().canvas.pixels().data() + y * 46, 46 * 4), 0)
                << SH::toString(script) << " row " << y;
    }
}

TEST(DrummingCatScene, ScriptsPlayTheCat)
{
    DrummingCatScene scene(1);
    const auto steady = SH::inputs(SH::Script::steady120);
    std::int64_t trebleHits = 0;
    for (const auto& input : steady) {
        const double before = scene.state().sinceTreble;
        scene.update(input, SH::tick);
        // A hit shows as sinceTreble turning to 0 in this update. Asking for a different value
        // before keeps a zero that merely persists from being counted again.
        trebleHits += scene.state().sinceTreble == 0 && before != 0 ? 1 : 0;
    }
    EXPECT_GT(scene.state().kicks, 10);
    EXPECT_FALSE(scene.state().asleep());
    EXPECT_GT(trebleHits, 0);

    DrummingCatScene drop(1);
    const auto breakdown = SH::inputs(SH::Script::breakdownDrop);
    // The loop includes the drop tick itself, so the state is read straight after the drop, while
    // the roll and the meow are running and the first two notes are out.
    for (int i = 0; i <= SH::dropTick; ++i)
        drop.update(breakdown[static_cast<std::size_t>(i)], SH::tick);
    EXPECT_GT(drop.state().flurry, 0);
    EXPECT_GT(drop.state().meow, 0);
    EXPECT_EQ(drop.state().notes.size() >= 2, true);
}
