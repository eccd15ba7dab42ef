/*
 * Feeds a dancing-mascot scene ticks of input and compares the state it exposes with exact or
 * bounded values. Inputs come from the small helpers or from the scene harness's scripts. Two
 * signals matter separately: a wrap of the groove counts a beat and so moves the routine on, while
 * the beat flag throws crumbs and can set off a drop. A tick of zero seconds delivers either
 * without decay or motion, so the checks after it can be exact. Drop tests need a fixed order:
 * ordinary playing, then a breakdown, then a beat with the bass back.
 */
#include "ModernUI/Model/ModernPlayerState.hpp"
#include "ModernUI/Visualizer/SceneRandom.hpp"
#include "ModernUI/Visualizer/SceneRenderer.hpp"
#include "ModernUI/Visualizer/Scenes/QuillScene.hpp"
#include "Support/Scenes/SceneHarness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

using modernui::QuillScene;
using modernui::VisualizerInput;
using Visualizer = modernui::ModernPlayerState::Visualizer;
namespace SH = testsupport::SceneHarness;

namespace {

// A playing tick without a beat: the four low bars at `low`, everything else moderate.
VisualizerInput quillPlaying(double groove = 0, float low = 0.8f)
{
    VisualizerInput input = VisualizerInput::silence();
    std::fill(input.bars.begin(), input.bars.end(), 0.4f);
    // Has to follow the fill of all bars, which would otherwise overwrite the low four.
    std::fill(input.bars.begin(), input.bars.begin() + 4, low);
    input.level = 0.4f;
    input.mid = 0.4f;
    input.groove = groove;
    return input;
}

// Sets only the beat flag on top of a playing tick. The flag does not count a beat by itself; the
// scene's beat index follows wraps of the groove.
VisualizerInput quillBeat(double groove, float low = 0.8f)
{
    VisualizerInput input = quillPlaying(groove, low);
    input.beat = true;
    return input;
}

// Steps of the groove that wrap without time passing: each counts one beat.
void quillCountBeats(QuillScene& scene, int beats)
{
    // Going from 0.9 to 0 is a fall of more than half a beat, which the scene takes as a wrap. The
    // beat flag stays off, so no crumbs are thrown, and the groove is left at 0. A count of zero
    // or less leaves the scene untouched.
    for (int i = 0; i < beats; ++i) {
        scene.update(quillPlaying(0.9), 0);
        scene.update(quillPlaying(0), 0);
    }
}

// One long playing tick at the middle of a beat: activity, calm and the eased pose all land, so
// the pose is the move's own.
const QuillScene::Pose& quillProbe(QuillScene& scene)
{
    // With the last groove between 0 and 1, a step to 0.5 cannot fall by more than half, so
    // probing does not count a beat itself. The result refers into the scene's state, so a later
    // update changes it.
    scene.update(quillPlaying(0.5), 1);
    return scene.state().pose;
}

// Compares each axis on its own, with a tolerance that only absorbs floating-point rounding.
bool quillNear(QPointF a, QPointF b)
{
    return std::abs(a.x() - b.x()) < 1e-9 && std::abs(a.y() - b.y()) < 1e-9;
}

// Which move a probed pose shows, from the hands each move holds at the middle of a beat.
std::optional<QuillScene::Move> quillShownMove(const QuillScene::Pose& pose)
{
    const QPointF left = pose.hands[0], right = pose.hands[1];
    const QPointF hipHand(-3, 11);
    // Only the height is compared, so the hands may be anywhere sideways.
    if (std::abs(left.y() + 17) < 1e-9 && std::abs(right.y() + 17) < 1e-9)
        return QuillScene::Move::wave;
    if (quillNear(left, QPointF(-2, 7)) && quillNear(right, QPointF(-2, 7)))
        return QuillScene::Move::clap;
    // Must come before the disco test: that one accepts either hand on the hip, so it would also
    // match a pose with both hands there.
    if (quillNear(left, hipHand) && quillNear(right, hipHand))
        return QuillScene::Move::hips;
    if (quillNear(left, hipHand) || quillNear(right, hipHand))
        return QuillScene::Move::disco;
    if (quillNear(left, QPointF(5, 12)) || quillNear(right, QPointF(5, 12)))
        return QuillScene::Move::step;
    if (quillNear(left, QPointF(13, 7)))
        return QuillScene::Move::robot;
    // A pose between moves, or the rest pose with both hands at (2, 16), matches nothing. Compared
    // with an expected move, the empty result fails the test instead of naming a wrong move.
    return std::nullopt;
}

// Three seconds of ordinary playing, the low bars at 0.5: the scene learns its usual trough.
void quillWarmUp(QuillScene& scene)
{
    for (int i = 0; i < 180; ++i)
        scene.update(quillPlaying(0, 0.5f), SH::tick);
}

// A breakdown of `seconds` at 60 ticks a second: playing, the low bars far below the usual trough.
void quillBreakdown(QuillScene& scene, double seconds)
{
    // Rounding keeps a product that lands just under a whole number from losing a tick: 1.4
    // seconds gives 84 ticks. The groove stays at 0 and the beat flag off, so a breakdown neither
    // counts beats nor throws crumbs.
    for (int i = 0; i < static_cast<int>(std::lround(seconds * 60)); ++i)
        scene.update(quillPlaying(0, 0.1f), SH::tick);
}

// The plain crumbs of `after` that `before` did not hold (sizes are drawn, so they tell crumbs apart).
int quillNewCrumbs(const std::vector<QuillScene::Crumb>& before, const std::vector<QuillScene::Crumb>& after)
{
    // Sizes are looked up as exact doubles, which works because a crumb keeps its size while it
    // flies. Positions in the vector would not do, since dead crumbs are removed.
    std::set<double> known;
    for (const auto& crumb : before)
        known.insert(crumb.size);
    return static_cast<int>(std::ranges::count_if(
        after, [&](const QuillScene::Crumb& crumb) { return !crumb.sparkle && !known.contains(crumb.size); }));
}

// The alpha sits in the top byte of a pixel word, so 0x29000000 gives 41.
std::uint8_t quillAlphaByte(std::uint32_t word)
{
    return static_cast<std::uint8_t>(word >> 24);
}

} // namespace

TEST(QuillScene, TheFactoryMakesItAtThirtyFramesWithoutGlow)
{
    const auto scene = modernui::makeScene(Visualizer::quill, 5);
    // A null scene also casts to null, so this stops the test before the pointer is used below.
    ASSERT_NE(dynamic_cast<QuillScene*>(scene.get()), nullptr);
    EXPECT_EQ(scene->framesPerSecond(), 30);
    EXPECT_EQ(scene->glow(), 0);
    scene->update(quillPlaying(), SH::tick);
    EXPECT_EQ(scene->glow(), 0);
}

TEST(QuillScene, SeedZeroStartsTheGeneratorAtTheGoldenRatio)
{
    // The seed given here does not matter, since the next line replaces the state.
    modernui::SceneRandom expected(1);
    expected.state = 0x9E3779B97F4A7C15ull;
    // Built before the six draws below because the scene draws its look first. The final
    // comparison of generators therefore fixes both the order and the number of draws in the
    // constructor.
    const QuillScene::Look look(expected);
    // Five draws shuffle the routine and one sets the first blink.
    for (int i = 0; i < 6; ++i)
        expected.next();
    const QuillScene scene(0);
    EXPECT_EQ(scene.state().look, look);
    EXPECT_EQ(scene.state().random, expected);
}

TEST(QuillScene, EqualSeedsGiveEqualLooksAndEveryRoutineHoldsEachMoveOnce)
{
    std::set<std::vector<QuillScene::Move>> routines;
    for (std::uint64_t seed = 0; seed < 40; ++seed) {
        const QuillScene scene(seed);
        EXPECT_EQ(scene.state(), QuillScene(seed).state());
        // Sorting a copy and comparing it with allMoves shows that no move is missing or doubled.
        // This relies on allMoves being listed in ascending order.
        std::vector<QuillScene::Move> sorted = scene.state().routine;
        std::ranges::sort(sorted);
        EXPECT_EQ(sorted, std::vector<QuillScene::Move>(QuillScene::allMoves.begin(), QuillScene::allMoves.end()));
        routines.insert(scene.state().routine);
        const auto& look = scene.state().look;
        EXPECT_EQ(look.seeds.size(), 7u);
        for (const auto& seed7 : look.seeds) {
            EXPECT_TRUE(seed7.x >= -6 && seed7.x <= 5 && seed7.y >= -14 && seed7.y <= -3);
        }
        // The first blink is due from 2 up to, but not including, 4 seconds.
        EXPECT_GE(scene.state().blinkIn, 2);
        EXPECT_LT(scene.state().blinkIn, 4);
    }
    // Six moves have 720 orders, so 40 seeds may share a few. The bound asks for variety without
    // forbidding repeats.
    EXPECT_GT(routines.size(), 20u);
}

TEST(QuillScene, AFreshSceneStandsAtRestUnderABaseSpotlight)
{
    for (const SH::Look look : SH::looks) {
        SCOPED_TRACE(std::string(SH::toString(look)));
        QuillScene scene(1);
        EXPECT_EQ(scene.state().pose, QuillScene::Pose::rest());
        EXPECT_EQ(scene.state().pose.hands[0], QPointF(2, 16));
        EXPECT_EQ(scene.state().pose.hands[1], QPointF(2, 16));
        EXPECT_EQ(scene.state().pose.feet[0], QPointF(0, 0));
        EXPECT_EQ(scene.state().pose.feet[1], QPointF(0, 0));

        const auto frame = modernui::SceneRenderer::renderScene(scene, SH::style(look), QSizeF(92, 92), 1);
        ASSERT_TRUE(frame);
        const auto& canvas = scene.state().canvas;
        const auto pixels = canvas.pixels();
        const bool dark = look == SH::Look::dark;
        // Both pixels are in the top row of the 46-pixel-wide canvas: column 23 is at the middle
        // and column 21 two pixels to its left, where the spotlight is fainter. The dark look uses
        // the stronger light.
        EXPECT_EQ(quillAlphaByte(pixels[23]), dark ? 41 : 29);
        EXPECT_EQ(quillAlphaByte(pixels[21]), dark ? 26 : 18);

        // At one pixel a point every canvas pixel is a crisp 2 x 2 block.
        ASSERT_EQ(frame->size(), QSize(92, 92));
        // Halving both coordinates finds the canvas pixel, with 46 to a row. Frame pixel (91, 91)
        // maps to 45 * 46 + 45 = 2115, the last of 2116.
        for (int y = 0; y < 92; ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(frame->constScanLine(y));
            for (int x = 0; x < 92; ++x)
                ASSERT_EQ(row[x], pixels[static_cast<std::size_t>(y / 2 * 46 + x / 2)]) << x << ", " << y;
        }
        EXPECT_GT(SH::coverage(*frame, 250), 0.1); // the mascot itself is opaque
    }
}

TEST(QuillScene, TheSteadyScriptCountsOneBeatPerWrapAndSilenceNone)
{
    QuillScene scene(2);
    const auto inputs = SH::inputs(SH::Script::steady120);
    double lastGroove = 0;
    int wraps = 0;
    for (const auto& input : inputs) {
        const auto before = scene.state().beatIndex;
        scene.update(input, SH::tick);
        // A fall of more than half a beat is a wrap: from 0.98 to 0.01 counts, while a small step
        // backwards does not.
        const bool wrapped = input.groove < lastGroove - 0.5;
        lastGroove = input.groove;
        wraps += wrapped ? 1 : 0;
        ASSERT_EQ(scene.state().beatIndex - before, wrapped ? 1 : 0);
    }
    // Makes sure the script really held beats, as the loop would also pass on input without wraps.
    EXPECT_GE(wraps, 14);

    // Silent bars are low as well, yet silence must not pass for a breakdown, so lowFor and calm
    // have to stay at 0.
    QuillScene quiet(2);
    for (const auto& input : SH::inputs(SH::Script::silence))
        quiet.update(input, SH::tick);
    EXPECT_EQ(quiet.state().beatIndex, 0);
    EXPECT_TRUE(quiet.state().crumbs.empty());
    EXPECT_EQ(quiet.state().lowFor, 0);
    EXPECT_EQ(quiet.state().calm, 0);
}

TEST(QuillScene, EachMoveLastsEightBeatsAndTheRoutineRepeatsAfterFortyEight)
{
    const auto inputs = SH::inputs(SH::Script::steady120);
    // Copied from a temporary scene; the scenes below share its seed and therefore its routine.
    const auto routine = QuillScene(3).state().routine;
    // Beats 0 and 7 are the ends of the first move, 8 and 15 those of the second. Beat 48 gives 48
    // / 8 % 6 = 0, the first move again.
    for (const std::int64_t beat : {0, 7, 8, 15, 48}) {
        SCOPED_TRACE("beat " + std::to_string(beat));
        QuillScene scene(3);
        for (const auto& input : inputs) {
            // Plays the script up to beat 15 at most and stops once the groove is past 0.3. The
            // remaining beats are added without time passing, 33 of them for beat 48.
            if (scene.state().beatIndex == std::min<std::int64_t>(beat, 15) && input.groove > 0.3)
                break;
            scene.update(input, SH::tick);
        }
        quillCountBeats(scene, static_cast<int>(beat - scene.state().beatIndex));
        ASSERT_EQ(scene.state().beatIndex, beat);
        EXPECT_EQ(quillShownMove(quillProbe(scene)), routine[static_cast<std::size_t>(beat / 8 % 6)]);
    }
}

TEST(QuillScene, EveryBeatOfTheSteadyScriptThrowsTwoToFourCrumbs)
{
    QuillScene scene(4);
    int beats = 0;
    for (const auto& input : SH::inputs(SH::Script::steady120)) {
        // This has to be a copy, because the update changes the scene's own crumbs.
        const auto before = scene.state().crumbs;
        scene.update(input, SH::tick);
        const int thrown = quillNewCrumbs(before, scene.state().crumbs);
        if (input.beat) {
            ++beats;
            EXPECT_GE(thrown, 2);
            EXPECT_LE(thrown, 4);
        } else {
            EXPECT_EQ(thrown, 0);
        }
    }
    EXPECT_GE(beats, 14);
}

TEST(QuillScene, CrumbsBounceOnTheStageFloor)
{
    QuillScene scene(5);
    int bounces = 0;
    for (const auto& input : SH::inputs(SH::Script::breakdownDrop)) {
        const auto before = scene.state().crumbs;
        scene.update(input, SH::tick);
        for (const auto& was : before) {
            // Repeats the scene's step: gravity of 150 changes the speed first, and the new speed
            // then moves the crumb. Since y grows downwards, a crumb bounces when it would pass 82
            // while falling. A landing speed of 40 turns into -12, and the sideways speed keeps 60
            // percent.
            const double vy = was.vy + 150 * SH::tick;
            if (!(was.y + vy * SH::tick > 82 && vy > 0))
                continue;
            // Found by size and not by index, because crumbs that die shift the others.
            const auto now = std::ranges::find_if(scene.state().crumbs,
                                                  [&](const QuillScene::Crumb& c) { return c.size == was.size; });
            if (now == scene.state().crumbs.end())
                continue; // it died on this tick
            ++bounces;
            EXPECT_EQ(now->y, 82);
            EXPECT_DOUBLE_EQ(now->vy, vy * -0.3);
            EXPECT_DOUBLE_EQ(now->vx, was.vx * 0.6);
        }
        for (const auto& crumb : scene.state().crumbs)
            ASSERT_LE(crumb.y, 82);
    }
    EXPECT_GT(bounces, 5);
}

TEST(QuillScene, AFullSkyRefusesBeatCrumbsButNotTheDropsSparkles)
{
    QuillScene scene(6);
    quillWarmUp(scene);
    // The breakdown is long enough for a drop, so in the beats that follow only the bass, still at
    // 0.1, holds the drop back.
    quillBreakdown(scene, 2);
    // Beats in the breakdown throw crumbs but cannot drop; without time passing none dies.
    for (int i = 0; i < 30 && scene.state().crumbs.size() < 48; ++i)
        scene.update(quillBeat(0.1, 0.1f), 0);
    // With at least two crumbs a beat, 24 beats are enough to reach 48, so the limit of 30 cannot
    // end the loop early. The last beat's surplus is refused, which makes the count exact.
    ASSERT_EQ(scene.state().crumbs.size(), 48u);
    auto random = scene.state().random;
    scene.update(quillBeat(0.1, 0.1f), 0);
    EXPECT_EQ(scene.state().crumbs.size(), 48u);
    random.next(); // the count's draw; refused crumbs take none
    EXPECT_EQ(scene.state().random, random);
    ASSERT_EQ(scene.state().jumpBeats, 0);

    // The same beat with the bass at 0.8 is a drop. Its eight sparkles go past the limit of 48,
    // and they are appended, so they sit at indexes 48 to 55.
    scene.update(quillBeat(0.1), 0);
    EXPECT_EQ(scene.state().jumpBeats, 2);
    ASSERT_EQ(scene.state().crumbs.size(), 56u);
    for (std::size_t i = 0; i < 8; ++i) {
        const auto& sparkle = scene.state().crumbs[48 + i];
        EXPECT_TRUE(sparkle.sparkle);
        EXPECT_EQ(sparkle.color, static_cast<int>(i));
        EXPECT_EQ(sparkle.x, 46);
        EXPECT_EQ(sparkle.y, 46);
    }
}

// Starts from a case that meets every condition and then varies one at a time. The groove has to
// be in the first or last quarter of the beat: 0.1, 0.76 and 0.8 drop, while 0.3, 0.5 and 0.7 do
// not.
TEST(QuillScene, ADropNeedsABreakdownABarLineTheBassBackAndEightSecondsSinceTheLast)
{
    struct Case {
        const char* name;
        bool warm;
        double breakdownSeconds;
        double groove;
        double lowOverUsual;          // the drop tick's low bars, over the usual trough
        double earlierDropSecondsAgo; // < 0: none
        bool drops;
    };
    const Case cases[] = {
        {"everything met", true, 2, 0.1, 0.3, -1, true},
        {"late in the beat", true, 2, 0.8, 0.3, -1, true},
        {"just before the bar line", true, 2, 0.76, 0.3, -1, true},
        {"breakdown too short", true, 1.4, 0.1, 0.3, -1, false},
        {"half a beat", true, 2, 0.5, 0.3, -1, false},
        {"past the first quarter", true, 2, 0.3, 0.3, -1, false},
        {"before the last quarter", true, 2, 0.7, 0.3, -1, false},
        {"bass still below its usual trough", true, 2, 0.1, -0.01, -1, false},
        {"bass just above it", true, 2, 0.1, 0.01, -1, true},
        {"a drop six seconds ago", true, 2, 0.1, 0.3, 6, false},
        {"a drop nine seconds ago", true, 2, 0.1, 0.3, 9, true},
        // The first two seconds of sound only learn what the bass usually does.
        {"no ordinary playing before", false, 2, 0.1, 0.3, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QuillScene scene(7);
        if (c.warm)
            quillWarmUp(scene);
        if (c.earlierDropSecondsAgo >= 0) {
            quillBreakdown(scene, 2);
            scene.update(quillBeat(0.1), 0);
            ASSERT_EQ(scene.state().jumpBeats, 2);
            // The breakdown after this one also counts towards the time since the earlier drop:
            // for six seconds ago, 4 seconds pass here and 2 more below.
            quillBreakdown(scene, c.earlierDropSecondsAgo - c.breakdownSeconds);
        }
        quillBreakdown(scene, c.breakdownSeconds);
        // Read just before the deciding tick, because the learned trough depends on what has been
        // played. The case's offset is then measured from the real value.
        const double usualTrough = scene.state().usualTrough;
        const auto low = static_cast<float>(usualTrough + c.lowOverUsual);
        // Without time passing, the values a drop sets can be read before they decay or move.
        scene.update(quillBeat(c.groove, low), 0);
        const auto& s = scene.state();
        if (c.drops) {
            EXPECT_EQ(s.jumpBeats, 2);
            EXPECT_EQ(s.butterVY, -70);
            EXPECT_EQ(s.butterSpinV, 30);
            EXPECT_EQ(s.sinceDrop, 0);
            EXPECT_EQ(s.lowFor, 0);
            // A drop starts the trough afresh at the current bass level. The comparison is exact
            // because both sides come from the same float.
            EXPECT_EQ(s.trough, low);
            EXPECT_EQ(std::ranges::count_if(s.crumbs, [](const auto& crumb) { return crumb.sparkle; }), 8);
        } else {
            // In the case of a drop six seconds ago, the earlier jump has run out by now, so this
            // is 0 there too.
            EXPECT_EQ(s.jumpBeats, 0);
            EXPECT_NE(s.sinceDrop, 0);
            EXPECT_EQ(s.usualTrough, usualTrough);
        }
    }
}

// Steady music is no breakdown; the script's breakdown is, and its drop makes the mascot jump.
TEST(QuillScene, TheBreakdownScriptCalmsTheMascotAndItsDropMakesItJump)
{
    QuillScene steady(12);
    for (const auto& input : SH::inputs(SH::Script::steady120)) {
        steady.update(input, SH::tick);
        ASSERT_LT(steady.state().calm, 0.01);
        ASSERT_EQ(steady.state().jumpBeats, 0);
    }

    QuillScene scene(12);
    const auto inputs = SH::inputs(SH::Script::breakdownDrop);
    // Stops just before the drop tick, so the checks after the loop see the breakdown at its
    // deepest.
    for (int i = 0; i < SH::dropTick; ++i) {
        scene.update(inputs[static_cast<std::size_t>(i)], SH::tick);
        ASSERT_EQ(scene.state().jumpBeats, 0) << "tick " << i;
    }
    EXPECT_GT(scene.state().calm, 0.99);
    // The raised arms are eased and may still be moving, hence a tolerance of 1 and not an exact
    // height.
    EXPECT_NEAR(scene.state().pose.hands[0].y(), -17, 1); // both arms up
    EXPECT_NEAR(scene.state().pose.hands[1].y(), -17, 1);
    scene.update(inputs[SH::dropTick], SH::tick);
    // This tick lasts a real sixtieth of a second, so a little of the two-beat jump is already
    // used up.
    EXPECT_GT(scene.state().jumpBeats, 1.9);
    EXPECT_EQ(std::ranges::count_if(scene.state().crumbs, [](const auto& crumb) { return crumb.sparkle; }), 8);
}

TEST(QuillScene, SilenceRestsTheMascotAndFadesCrumbsThreeTimesFaster)
{
    QuillScene scene(8);
    scene.update(quillPlaying(), 1);
    ASSERT_EQ(scene.state().activity, 1);
    // Play until the first blink, then fall silent for a ninth of a second.
    for (int i = 0; i < 600 && !(scene.state().blinkFor > 0); ++i)
        scene.update(quillPlaying(), SH::tick);
    ASSERT_GT(scene.state().blinkFor, 0);
    // A ninth of a second is enough to bring the activity from 1 down to 0, and the blink in
    // progress is cut short with it.
    scene.update(VisualizerInput::silence(), 1.0 / 9);
    EXPECT_EQ(scene.state().activity, 0);
    EXPECT_EQ(scene.state().blinkFor, 0);

    // Two scenes with the same crumbs: one tick quiet, one playing.
    QuillScene loud(9), quiet(9);
    // Equal seeds and equal inputs give both scenes the same crumbs, and zero-length ticks let
    // none of them age.
    for (QuillScene* s : {&loud, &quiet})
        for (int i = 0; i < 3; ++i)
            s->update(quillBeat(0.1), 0);
    ASSERT_EQ(loud.state().crumbs, quiet.state().crumbs);
    const auto before = loud.state().crumbs;
    ASSERT_FALSE(before.empty());
    loud.update(quillPlaying(), 0.05);
    quiet.update(VisualizerInput::silence(), 0.05);
    // The lives are compared index by index below, so no crumb may have died. The tick of 0.05
    // seconds is short enough for that, even at the threefold rate.
    ASSERT_EQ(loud.state().crumbs.size(), before.size());
    ASSERT_EQ(quiet.state().crumbs.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_NEAR(before[i].life - quiet.state().crumbs[i].life, 3 * (before[i].life - loud.state().crumbs[i].life),
                    1e-12);
}

TEST(QuillScene, TicksThatAreNotFiniteOrNegativeLetNoTimePass)
{
    const auto inputs = SH::inputs(SH::Script::steady120);
    for (const double dt : {std::numeric_limits<double>::quiet_NaN(), -1.0, std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(dt);
        QuillScene scene(10);
        for (std::size_t i = 0; i < 200; ++i)
            scene.update(inputs[i], SH::tick);
        VisualizerInput next = inputs[199];
        next.level = 0.5f;
        next.pulse = 0.3f;
        next.mid = 0.9f;
        next.beat = false;
        // A small step forward cannot be a wrap, so the beat index must stay as it was.
        next.groove = scene.state().groove + 0.01;
        QuillScene::State expected = scene.state();
        // Only these four values may follow the input when no time passes. The changed mid is left
        // out on purpose: it must not show anywhere in the state.
        expected.level = next.level;
        expected.pulse = next.pulse;
        expected.groove = next.groove;
        expected.lastGroove = next.groove;
        scene.update(next, dt);
        // Compares the whole state; the three checks after it repeat single parts so that a
        // failure names the part that differs.
        EXPECT_TRUE(scene.state() == expected);
        EXPECT_EQ(scene.state().activity, expected.activity);
        EXPECT_EQ(scene.state().pose, expected.pose);
        EXPECT_EQ(scene.state().crumbs, expected.crumbs);
    }
}

TEST(QuillScene, ALongTickSetsThePoseStraightToItsTarget)
{
    // The first long tick brings the activity of both scenes to 1, so only the length of the
    // second tick differs. The equal poses show that a sixteenth of a second already completes the
    // easing.
    QuillScene a(11), b(11);
    a.update(quillPlaying(), 1);
    b.update(quillPlaying(), 1);
    a.update(quillPlaying(0.4), 1.0 / 16);
    b.update(quillPlaying(0.4), 1);
    // Both eased all the way; b's activity had already been 1, as a's.
    EXPECT_EQ(a.state().pose, b.state().pose);
}

TEST(QuillScene, OneSeedDrawsTheSameFramesAndAnotherSeedOthers)
{
    for (const SH::Script script : SH::scripts) {
        SCOPED_TRACE(std::string(SH::toString(script)));
        const auto a = SH::run(Visualizer::quill, 1, script, SH::Look::dark);
        const auto b = SH::run(Visualizer::quill, 1, script, SH::Look::dark);
        const auto c = SH::run(Visualizer::quill, 2, script, SH::Look::dark);
        ASSERT_EQ(a.shots.size(), b.shots.size());
        int differing = 0;
        for (std::size_t i = 0; i < a.shots.size(); ++i) {
            ASSERT_FALSE(a.shots[i].image.isNull());
            EXPECT_EQ(SH::difference(a.shots[i].image, b.shots[i].image), 0);
            differing += SH::difference(a.shots[i].image, c.shots[i].image) > 0 ? 1 : 0;
        }
        // Another seed has to change every shot, including those of the silent script, where only
        // the look and the scene's own random draws can differ.
        EXPECT_EQ(differing, static_cast<int>(a.shots.size()));
    }
}

TEST(QuillScene, Sheets)
{
    const auto written = SH::writeSheets(Visualizer::quill);
    // Asserted before the indexing below; the dark sheet comes first.
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0].filename(), "quill-dark.png");
    EXPECT_EQ(written[1].filename(), "quill-light.png");
}
