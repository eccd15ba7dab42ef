// The rally court: its layout, the fold of the walls, a phrase of returns ending in a miss, half
// time, drops, scores, a tempo jump, the limits and silence.
#include "ModernUI/Visualizer/Scenes/RallyScene.hpp"

#include "ModernUI/Visualizer/SceneRenderer.hpp"
#include "Support/Scenes/SceneHarness.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace modernui;
namespace SH = testsupport::SceneHarness;

namespace {

// A steady beat of 0.5 s, ticked at 60 a second; `time` is the scene's running time.
VisualizerInput rallyTick(double time, float breakdown = 0)
{
    VisualizerInput input = VisualizerInput::silence();
    input.level = 0.5f;
    input.treble = 0.3f;
    input.pulse = 0.5f;
    input.beatInterval = 0.5;
    // The groove is the fraction of the current beat: at 0.6 s it is 1.2 beats, so 0.2.
    input.groove = std::fmod(time / 0.5, 1.0);
    input.breakdown = breakdown;
    return input;
}

void rallyDraw(RallyScene& scene, SH::Look look = SH::Look::dark)
{
    ASSERT_TRUE(SceneRenderer::renderScene(scene, SH::style(look), QSizeF(92, 92), 2));
}

std::uint32_t rallyPixel(const RallyScene& scene, int x, int y)
{
    // Reads the scene's own canvas of 46 cells a row, not the rendered image, where 184 pixels
    // make a cell 4 pixels wide. It needs a rallyDraw first to show the current state.
    return scene.state().canvas.pixels()[static_cast<std::size_t>(y * 46 + x)];
}

} // namespace

TEST(RallyScene, Sheets)
{
    EXPECT_EQ(SH::writeSheets(SH::Visualizer::rally).size(), 2u);
}

TEST(RallyScene, SameSeedSameFramesAndSeedsDiffer)
{
    for (const auto script : {SH::Script::steady120, SH::Script::breakdownDrop}) {
        const auto a = SH::run(SH::Visualizer::rally, 1, script, SH::Look::dark);
        const auto b = SH::run(SH::Visualizer::rally, 1, script, SH::Look::dark);
        const auto c = SH::run(SH::Visualizer::rally, 2, script, SH::Look::dark);
        ASSERT_FALSE(a.shots.empty());
        EXPECT_EQ(SH::difference(a.shots.back().image, b.shots.back().image), 0);
        EXPECT_GT(SH::difference(a.shots.back().image, c.shots.back().image), 0);
    }
}

TEST(RallyScene, Fold)
{
    // Values outside 2 to 42 are reflected at the nearer wall: 1 becomes 4 - 1 = 3 and 44 becomes
    // 84 - 44 = 40. 84 takes two reflections, first to 0 and then to 4.
    EXPECT_EQ(RallyScene::fold(1), 3);
    EXPECT_EQ(RallyScene::fold(42), 42);
    EXPECT_EQ(RallyScene::fold(44), 40);
    EXPECT_EQ(RallyScene::fold(84), 4);
    EXPECT_EQ(RallyScene::fold(2), 2);
}

TEST(RallyScene, TheCourt)
{
    RallyScene scene(1);
    EXPECT_EQ(scene.glow(), 0);
    EXPECT_EQ(scene.framesPerSecond(), 30);
    rallyDraw(scene);
    // A cell outside the walls serves as the background colour for the comparisons below.
    const std::uint32_t ground = rallyPixel(scene, 0, 20);
    for (const int row : {1, 44}) {
        EXPECT_EQ(rallyPixel(scene, 2, row), ground);
        EXPECT_EQ(rallyPixel(scene, 43, row), ground);
        for (int x = 3; x <= 42; ++x)
            EXPECT_NE(rallyPixel(scene, x, row), ground) << x << "," << row;
    }
    int dashes = 0;
    for (int y = 2; y < 44; ++y) {
        if (y == 22 || y == 23)
            continue; // the resting ball
        // Adds one for a row where both middle columns are lit. Of the 40 rows looked at, half
        // have to be.
        dashes += rallyPixel(scene, 22, y) != ground && rallyPixel(scene, 23, y) != ground;
    }
    EXPECT_EQ(dashes, 20);
    EXPECT_NE(rallyPixel(scene, 22, 4), ground);
    EXPECT_EQ(rallyPixel(scene, 22, 6), ground);
    // Paddles 2 x 8 from row 19; the resting ball at the centre.
    for (const int x : {3, 4, 41, 42}) {
        EXPECT_EQ(rallyPixel(scene, x, 18), ground);
        EXPECT_NE(rallyPixel(scene, x, 19), ground);
        EXPECT_NE(rallyPixel(scene, x, 26), ground);
        EXPECT_EQ(rallyPixel(scene, x, 27), ground);
    }
    EXPECT_EQ(rallyPixel(scene, 22, 22), rallyPixel(scene, 23, 23));
    EXPECT_NE(rallyPixel(scene, 22, 22), rallyPixel(scene, 22, 20));
    // "0" on row 4 from x 11 and 29: its left column is lit, the column before is not.
    for (const int x : {11, 29}) {
        EXPECT_NE(rallyPixel(scene, x, 4), ground);
        EXPECT_EQ(rallyPixel(scene, x - 1, 4), ground);
    }
}

TEST(RallyScene, PhraseEndsWithAMissAndAServe)
{
    RallyScene scene(3);
    double time = 0;
    scene.update(rallyTick(time), 1.0 / 60);
    scene.setPhraseLengthForTesting(17);
    // Counts the ticks on which the scene's counter changed, whichever way it moved.
    int returns = 0;
    int previous = scene.state().returns;
    const auto scored = [&] { return scene.state().scores[0] + scene.state().scores[1]; };
    bool sawMiss = false;
    // Stops at the first point, or after 40 seconds if none is scored.
    for (int tick = 0; tick < 60 * 40 && scored() == 0; ++tick) {
        time += 1.0 / 60;
        // The missed ball is gone once the point is scored, so its last state has to be copied
        // before the update.
        const auto before = scene.state().balls;
        scene.update(rallyTick(time), 1.0 / 60);
        const int now = scene.state().returns;
        if (now != previous)
            ++returns;
        previous = now;
        if (scored() > 0) {
            // The missed ball flew out; the new serve goes to the side that missed.
            ASSERT_EQ(before.size(), 1u);
            const auto& missed = before[0];
            EXPECT_TRUE(missed.miss);
            const auto& s = scene.state();
            // A ball that flew to the right was missed on the right, so the point goes to index 0,
            // the left side.
            EXPECT_EQ(s.scores[missed.toRight ? 0 : 1], 1);
            const auto serve = std::find_if(s.balls.begin(), s.balls.end(), [](const auto& b) { return b.main; });
            ASSERT_NE(serve, s.balls.end());
            EXPECT_EQ(serve->toRight, missed.toRight);
            EXPECT_EQ(serve->t0, missed.t1);
            // Times are in beats. The serve arrives on the first whole beat at least 0.6 after the
            // miss: a miss at 18 gives 19, one at 18.5 gives 20.
            EXPECT_EQ(serve->t1, std::ceil(missed.t1 + 0.6));
            EXPECT_EQ(serve->t1, std::floor(serve->t1));
            sawMiss = true;
        }
    }
    // Fails the test if the loop ran out without a point, as the checks inside it would then not
    // have run.
    EXPECT_TRUE(sawMiss);
    EXPECT_EQ(returns, 17);
}

TEST(RallyScene, HalfTimeTakesTwoBeats)
{
    RallyScene scene(4);
    double time = 0;
    int checked = 0;
    for (int tick = 0; tick < 60 * 12; ++tick) {
        time += 1.0 / 60;
        const auto before = scene.state().balls;
        scene.update(rallyTick(time, 0.9f), 1.0 / 60);
        const auto& s = scene.state();
        // Compares only ticks with one and the same ball before and after, so that a serve or a
        // second ball is not taken for a return.
        if (!s.halfTime || s.balls.size() != 1 || before.size() != 1 || before[0].id != s.balls[0].id)
            continue;
        // A new start time on the same ball means that it has just been returned. The flight that
        // follows must last two beats instead of one.
        if (s.balls[0].t0 != before[0].t0 && !before[0].miss) {
            EXPECT_EQ(s.balls[0].t1 - s.balls[0].t0, 2);
            ++checked;
        }
    }
    // Makes sure that the condition above was met more than once in the 12 seconds.
    EXPECT_GT(checked, 1);
}

TEST(RallyScene, DropWithABallInPlay)
{
    RallyScene scene(5);
    double time = 0;
    // 100 ticks are about 3.3 beats, enough to have the first ball in play.
    for (int tick = 0; tick < 100; ++tick) {
        time += 1.0 / 60;
        scene.update(rallyTick(time), 1.0 / 60);
    }
    ASSERT_EQ(scene.state().balls.size(), 1u);
    const std::size_t sparks = scene.state().sparks.size();
    time += 1.0 / 60;
    VisualizerInput drop = rallyTick(time);
    drop.drop = true;
    scene.update(drop, 1.0 / 60);
    const auto& s = scene.state();
    EXPECT_EQ(s.flash > 0.8, true);
    EXPECT_TRUE(s.dropLock);
    EXPECT_FALSE(s.halfTime);
    // The extra balls are allowed for 16 beats, counted from the clock as it stands after this
    // update.
    EXPECT_DOUBLE_EQ(s.multiballUntil, s.clock + 16);
    ASSERT_EQ(s.balls.size(), 3u);
    EXPECT_FALSE(s.balls[1].main);
    EXPECT_EQ(s.balls[1].lane, 0);
    // The second ball flies against the main one. The third is half a beat off, so it arrives at
    // times such as 5.5.
    EXPECT_EQ(s.balls[1].toRight, !s.balls[0].toRight);
    EXPECT_EQ(s.balls[2].lane, 0.5);
    EXPECT_EQ(s.balls[2].t1 - 0.5, std::floor(s.balls[2].t1));
    // The main ball may not arrive later than the first whole beat at least 0.85 ahead: with the
    // clock at 3.4 that is beat 5.
    EXPECT_LE(s.balls[0].t1, std::ceil(s.clock + 0.85));
    // Confetti lives at least 0.35 s, hit sparks at most 0.32 s.
    (void)sparks;
    // A life of 0.33 s separates the two kinds, so this counts confetti only.
    EXPECT_EQ(std::count_if(s.sparks.begin(), s.sparks.end(), [](const auto& spark) { return spark.life > 0.33; }), 10);
}

TEST(RallyScene, DropLockHoldsHalfTimeOff)
{
    RallyScene scene(6);
    double time = 0;
    for (int tick = 0; tick < 120; ++tick) {
        time += 1.0 / 60;
        scene.update(rallyTick(time, 0.9f), 1.0 / 60);
    }
    EXPECT_TRUE(scene.state().halfTime);
    VisualizerInput drop = rallyTick(time += 1.0 / 60, 0.9f);
    drop.drop = true;
    scene.update(drop, 1.0 / 60);
    for (int tick = 0; tick < 120; ++tick) {
        time += 1.0 / 60;
        // A breakdown of 0.8 persists for two seconds, but the lock set by the drop keeps half
        // time off and lets the calm fade.
        scene.update(rallyTick(time, 0.8f), 1.0 / 60);
        EXPECT_FALSE(scene.state().halfTime);
    }
    EXPECT_LT(scene.state().calm, 0.05);
    // The lock is released only when the breakdown itself subsides, here to 0.2.
    scene.update(rallyTick(time += 1.0 / 60, 0.2f), 1.0 / 60);
    EXPECT_FALSE(scene.state().dropLock);
}

TEST(RallyScene, ScoresWrapAfterEleven)
{
    RallyScene scene(7);
    double time = 0;
    scene.update(rallyTick(time), 1.0 / 60);
    // A phrase of a single return brings the next point quickly.
    scene.setPhraseLengthForTesting(1);
    scene.setScoresForTesting(11, 5);
    for (int tick = 0; tick < 60 * 10; ++tick) {
        time += 1.0 / 60;
        scene.update(rallyTick(time), 1.0 / 60);
        const auto& scores = scene.state().scores;
        if (scores[0] != 11 || scores[1] != 5) {
            // The next point starts a new count at one to nil, whichever side wins it. A score of
            // 11 to 6 would fail here.
            EXPECT_EQ(scores[0] + scores[1], 1);
            return;
        }
    }
    ADD_FAILURE() << "no point";
}

TEST(RallyScene, TempoJumpResynchronises)
{
    RallyScene scene(8);
    double time = 0;
    for (int tick = 0; tick < 90; ++tick) {
        time += 1.0 / 60;
        scene.update(rallyTick(time), 1.0 / 60);
    }
    // A copy of the whole state, since the clock from before the jump is needed after the update.
    const auto before = scene.state();
    VisualizerInput jump = rallyTick(time);
    // After 1.5 s the groove is close to a whole beat, and rounding decides on which side. From
    // about 0 these two lines lead to 0.7. From just under 1 the first leaves it alone, as adding
    // 0.3 would wrap, and the second caps it at 0.99.
    jump.groove = std::fmod(jump.groove + 0.3, 1.0) < jump.groove ? jump.groove : jump.groove + 0.3;
    jump.groove = std::min(jump.groove + 0.4, 0.99);
    scene.update(jump, 1.0 / 60);
    const auto& s = scene.state();
    // The position the input asks for: the whole beats counted so far plus the groove.
    const double g = jump.groove + static_cast<double>(s.beatCount);
    // A normal tick moves the clock by 1/30 beat. Only when the input is more than half a beat
    // from that does the clock jump to it exactly, so the checks apply to that case alone.
    if (std::abs(g - (before.clock + (1.0 / 60) / 0.5)) > 0.5) {
        EXPECT_EQ(s.clock, g);
        for (const auto& ball : s.balls)
            EXPECT_FALSE(ball.out);
    }
}

TEST(RallyScene, LimitsHold)
{
    RallyScene scene(9);
    double time = 0;
    for (int tick = 0; tick < 60 * 60; ++tick) {
        time += 1.0 / 60;
        // Each 15 seconds end with almost 5 seconds of breakdown. A drop comes every 5 seconds,
        // and the third of each round falls inside the breakdown.
        VisualizerInput input = rallyTick(time, tick % 900 > 600 ? 0.9f : 0.0f);
        input.drop = tick % 300 == 299;
        scene.update(input, 1.0 / 60);
        for (const auto& paddle : scene.state().paddles) {
            // Row 2 is just below the upper wall. A paddle is 8 rows high, so at 36 it ends on row
            // 43, just above the lower wall.
            ASSERT_GE(paddle.y, 2 - 1e-9);
            ASSERT_LE(paddle.y, 36 + 1e-9);
        }
        ASSERT_LE(scene.state().sparks.size(), 40u);
    }
}

TEST(RallyScene, SilenceStandsTheClockAndContracts)
{
    RallyScene scene(10);
    double time = 0;
    for (int tick = 0; tick < 200; ++tick) {
        time += 1.0 / 60;
        scene.update(rallyTick(time), 1.0 / 60);
    }
    const double clock = scene.state().clock;
    for (int tick = 0; tick < 60; ++tick)
        scene.update(VisualizerInput::silence(), 1.0 / 60);
    const auto& s = scene.state();
    // Exact equality: the clock stops with the first silent tick and does not drift during the
    // second that follows.
    EXPECT_EQ(s.clock, clock);
    EXPECT_FALSE(s.playing);
    EXPECT_EQ(s.activity, 0);
    rallyDraw(scene);
    // The main ball is drawn at the centre; the paddles at rest.
    EXPECT_EQ(rallyPixel(scene, 22, 22), rallyPixel(scene, 23, 23));
    // Row 19 is the top of a resting paddle, so the paddle has returned from wherever play had
    // left it.
    EXPECT_NE(rallyPixel(scene, 3, 19), rallyPixel(scene, 3, 18));
}
