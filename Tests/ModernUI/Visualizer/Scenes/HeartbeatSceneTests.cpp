// The heartbeat scene: its seeded start, the sweep timing, how beats are placed, the readout, the
// erase gap, the grid and the heart.
#include "ModernUI/Visualizer/Scenes/HeartbeatScene.hpp"

#include "ModernUI/Visualizer/SceneRandom.hpp"
#include "ModernUI/Visualizer/SceneRenderer.hpp"
#include "Support/Scenes/SceneHarness.hpp"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

using namespace modernui;
namespace SH = testsupport::SceneHarness;

namespace {

constexpr double heartbeatTick = 1.0 / 30;

// A playing frame without a beat. Ten counted beats keep the readout showing, and groove is the
// position within a beat: a fall from a high to a low value counts as a wrap and can bring a
// substitute beat.
VisualizerInput heartbeatSound(double groove = 0.5)
{
    VisualizerInput input = VisualizerInput::silence();
    input.level = 0.4f;
    input.bass = 0.5f;
    input.treble = 0.2f;
    input.groove = groove;
    input.beats = 10;
    return input;
}

// The groove of 0.02 puts the kick just after a wrap. Tests that follow it with frames at the same
// 0.02 get no second wrap, and so no substitute beat to upset their counts.
VisualizerInput heartbeatKick(float bass)
{
    VisualizerInput input = heartbeatSound(0.02);
    input.beat = true;
    input.bass = bass;
    return input;
}

} // namespace

TEST(HeartbeatScene, SeededStart)
{
    std::set<bool> grids;
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        // Repeats the constructor's draws in their order: colour, grid, head. The results are
        // compared exactly, so the order is part of what a seed means.
        SceneRandom random(seed);
        const int colour = random.integer(2);
        const bool dotted = random.unit() < 0.5;
        // The head starts in the middle half of the 76 point sweep: a draw of 0.5 puts it at 38.
        const double head = (0.25 + 0.5 * random.unit()) * 76;
        const HeartbeatScene scene(seed);
        const auto& s = scene.state();
        EXPECT_EQ(s.traceColour, colour);
        EXPECT_EQ(s.dottedGrid, dotted);
        EXPECT_EQ(s.head, head);
        EXPECT_GE(s.head, 19);
        EXPECT_LT(s.head, 57);
        EXPECT_EQ(scene.glow(), 1.0);
        EXPECT_EQ(scene.readout(), "---");
        // The flat start: points 1.4 apart, none in the gap ahead of the head.
        ASSERT_FALSE(s.current.empty());
        EXPECT_EQ(s.current.front().x, 0);
        EXPECT_LT(s.current.back().x, s.head);
        EXPECT_GT(s.previous.front().x, s.head + 7);
        // The starting points carry times before zero, as if the head had already swept them at 52
        // points a second: a point 5.2 behind the head is 0.1 s old.
        EXPECT_NEAR(s.current.back().time, -(s.head - s.current.back().x) / 52, 1e-12);
        grids.insert(s.dottedGrid);

        // The scene above is const, so a second one is made for drawing. The temporary pointer
        // lives until the full expression ends, which keeps its scene alive during the render.
        auto frame = SceneRenderer::renderScene(*std::make_unique<HeartbeatScene>(seed), SH::style(SH::Look::dark),
                                                QSizeF(92, 92), 1);
        ASSERT_TRUE(frame);
    }
    // Makes sure that the 12 seeds reached both kinds of grid.
    EXPECT_EQ(grids.size(), 2u);
}

TEST(HeartbeatScene, SweepTimeFollowsTheTempoAtTheWrap)
{
    struct Case {
        double interval;
        double sweep;
    };
    // Each expected sweep is a whole number of beats: 3 x 0.5, 4 x 0.3, 6 x 0.2 and 2 x 2 seconds.
    for (const Case c : {Case{0.5, 1.5}, Case{0.3, 1.2}, Case{0.2, 1.2}, Case{2, 4}}) {
        SCOPED_TRACE(c.interval);
        HeartbeatScene scene(1);
        VisualizerInput input = heartbeatSound();
        input.beatInterval = c.interval;
        double head = scene.state().head;
        int wraps = 0;
        // Runs to the first wrap only. From at most 57 points, at 52 a second, that takes about
        // 1.1 s at the latest, well within 200 frames.
        for (int i = 0; i < 200 && wraps == 0; ++i) {
            // The new interval is in the input from the first frame but must not alter the sweep
            // under way; otherwise the trace would change its scale halfway across.
            EXPECT_EQ(scene.state().speed, 52);
            EXPECT_EQ(scene.state().sweepTime, 1.45);
            scene.update(input, heartbeatTick);
            // The head only moves backwards when it wraps, so a smaller value marks the wrap.
            wraps += scene.state().head < head ? 1 : 0;
            head = scene.state().head;
        }
        ASSERT_EQ(wraps, 1);
        EXPECT_DOUBLE_EQ(scene.state().sweepTime, c.sweep);
        EXPECT_DOUBLE_EQ(scene.state().speed, 76 / c.sweep);
        // The finished trace is carried on to the right edge, so no gap stays between its last
        // point and 76.
        EXPECT_EQ(scene.state().previous.back().x, 76);
    }
    EXPECT_NEAR(76 / 1.5, 50.67, 0.005);
}

TEST(HeartbeatScene, KickHeights)
{
    struct Case {
        float bass;
        double height;
    };
    // Height goes from 12 at a bass of 0.35 to 22 at 0.9 and is held at those ends. Halfway, 0.625
    // gives 12 + 10 x 0.275 / 0.55 = 17.
    for (const Case c : {Case{0.2f, 12}, Case{0.35f, 12}, Case{0.625f, 17}, Case{0.9f, 22}, Case{1, 22}}) {
        SCOPED_TRACE(c.bass);
        HeartbeatScene scene(1);
        scene.update(heartbeatKick(c.bass), heartbeatTick);
        ASSERT_EQ(scene.state().beats.size(), 1u);
        EXPECT_NEAR(scene.state().beats.back().height, c.height, 1e-5);
        EXPECT_EQ(scene.state().sinceBeat, 0);
    }
}

TEST(HeartbeatScene, BeatsTooCloseOrInABreakdownAreIgnored)
{
    HeartbeatScene scene(1);
    scene.update(heartbeatKick(0.5f), heartbeatTick);
    // 0.2 s later: too soon.
    for (int i = 0; i < 6; ++i)
        scene.update(heartbeatSound(0.02), heartbeatTick);
    scene.update(heartbeatKick(0.5f), heartbeatTick);
    EXPECT_EQ(scene.state().beats.size(), 1u);
    // A drop is never too soon.
    VisualizerInput drop = heartbeatSound(0.02);
    drop.drop = true;
    scene.update(drop, heartbeatTick);
    EXPECT_EQ(scene.state().beats.size(), 2u);
    EXPECT_EQ(scene.state().beats.back().height, 33);

    // In a breakdown kicks are ignored, but a wrapped groove brings a lower substitute 0.09 s on.
    struct Case {
        float breakdown;
        double height;
    };
    // The substitute loses 4 points of height for a full breakdown: 11 - 4 x 0.5 = 9, then 8 and
    // 7.
    for (const Case c : {Case{0.5f, 9}, Case{0.75f, 8}, Case{1, 7}}) {
        SCOPED_TRACE(c.breakdown);
        HeartbeatScene calm(1);
        VisualizerInput kick = heartbeatKick(0.8f);
        kick.breakdown = c.breakdown;
        calm.update(kick, heartbeatTick);
        EXPECT_TRUE(calm.state().beats.empty());
        // Going up from 0.02 to 0.9 is no wrap; this frame only sets up the fall to 0.05 that
        // follows.
        VisualizerInput late = heartbeatSound(0.9);
        late.breakdown = c.breakdown;
        calm.update(late, heartbeatTick);
        VisualizerInput wrapped = heartbeatSound(0.05);
        wrapped.breakdown = c.breakdown;
        calm.update(wrapped, heartbeatTick);
        ASSERT_TRUE(calm.state().pending);
        // The frame that notices the wrap already counts against the delay: 0.09 - 0.033 leaves
        // 0.057. The next frame leaves 0.023 and the one after goes below zero and fires, hence
        // the two updates below.
        EXPECT_NEAR(*calm.state().pending, 0.09 - heartbeatTick, 1e-12);
        calm.update(wrapped, heartbeatTick);
        EXPECT_TRUE(calm.state().beats.empty());
        calm.update(wrapped, heartbeatTick);
        ASSERT_EQ(calm.state().beats.size(), 1u);
        EXPECT_NEAR(calm.state().beats.back().height, c.height, 1e-6);
        EXPECT_FALSE(calm.state().pending);
    }
    // Without a breakdown the same wrap gives 11.
    HeartbeatScene plain(1);
    plain.update(heartbeatSound(0.9), heartbeatTick);
    for (int i = 0; i < 4; ++i)
        plain.update(heartbeatSound(0.05), heartbeatTick);
    // The third of the four frames fires the beat. The fourth has the same groove, so it sees no
    // new wrap and adds nothing.
    ASSERT_EQ(plain.state().beats.size(), 1u);
    EXPECT_EQ(plain.state().beats.back().height, 11);
}

TEST(HeartbeatScene, DropsRaiseOrFireABeat)
{
    VisualizerInput drop = heartbeatSound(0.02);
    drop.drop = true;
    // Within 0.04 s of a kick: the kick becomes the drop's beat.
    HeartbeatScene close(1);
    // The two scenes differ only in the drop's time step, 0.03 s against 0.05 s, one on each side
    // of the 0.04 s limit.
    close.update(heartbeatKick(0.5f), heartbeatTick);
    close.update(drop, 0.03);
    ASSERT_EQ(close.state().beats.size(), 1u);
    EXPECT_EQ(close.state().beats.back().height, 33);
    // Later: a beat of its own.
    HeartbeatScene apart(1);
    apart.update(heartbeatKick(0.5f), heartbeatTick);
    apart.update(drop, 0.05);
    ASSERT_EQ(apart.state().beats.size(), 2u);
    EXPECT_EQ(apart.state().beats.back().height, 33);
    // The heart, the jump and the flash react to the drop in the same way whether it raised the
    // kick or made a new beat.
    for (const HeartbeatScene* scene : {&close, &apart}) {
        EXPECT_EQ(scene->state().heart, 1.8);
        EXPECT_EQ(scene->state().jump, 1);
        EXPECT_EQ(scene->state().flash, 1);
    }
    // The heart leaps 4u and the whole area flashes.
    const auto calm =
        SceneRenderer::renderScene(*std::make_unique<HeartbeatScene>(1), SH::style(SH::Look::light), QSizeF(92, 92), 1);
    const auto flashed = SceneRenderer::renderScene(apart, SH::style(SH::Look::light), QSizeF(92, 92), 1);
    ASSERT_TRUE(calm && flashed);
    // Pixel (2, 2) lies in the corner, away from grid and trace, so only the flash can colour it.
    // 51 is 0.2 x 255.
    EXPECT_EQ(calm->pixelColor(2, 2).alpha(), 0);
    EXPECT_NEAR(flashed->pixelColor(2, 2).alpha(), 51, 1);
}

TEST(HeartbeatScene, Readout)
{
    HeartbeatScene scene(1);
    VisualizerInput kick = heartbeatKick(0.5f);
    kick.beats = 1;
    scene.update(kick, heartbeatTick);
    // Fewer than two beats counted: shown only in the frame the beat fired.
    EXPECT_EQ(scene.readout(), "120");
    // The beat count stays at 1 but no beat fires, which takes the number away again.
    VisualizerInput after = heartbeatSound();
    after.beats = 1;
    scene.update(after, heartbeatTick);
    EXPECT_EQ(scene.readout(), "---");

    // Counted beats keep it; a small change of tempo does not make it flicker.
    kick.beats = 5;
    after.beats = 5;
    const auto play = [&](const VisualizerInput& input, int frames) {
        for (int i = 0; i < frames; ++i)
            scene.update(input, heartbeatTick);
    };
    // Puts the next kick about 0.4 s after the first, so that it is not dropped as too soon.
    play(after, 10);
    scene.update(kick, heartbeatTick);
    EXPECT_EQ(scene.readout(), "120");
    // 60 / 0.501 is 119.76 a minute, a quarter of a beat from the 120 on show.
    after.beatInterval = 0.501;
    kick.beatInterval = 0.501;
    play(after, 60);
    scene.update(kick, heartbeatTick);
    EXPECT_EQ(scene.readout(), "120");
    // A real change of tempo shows at the next beat.
    after.beatInterval = 0.4;
    kick.beatInterval = 0.4;
    // 20 seconds at 0.4 s a beat give the averaged tempo time to reach 150. Even then the readout
    // keeps 120, since it changes only with a beat.
    play(after, 600);
    EXPECT_EQ(scene.readout(), "120");
    scene.update(kick, heartbeatTick);
    EXPECT_EQ(scene.readout(), "150");
    // The first silent frame clears it.
    scene.update(VisualizerInput::silence(), heartbeatTick);
    EXPECT_EQ(scene.readout(), "---");
}

TEST(HeartbeatScene, TheHeadErasesAGapAhead)
{
    HeartbeatScene scene(2);
    for (const auto& input : SH::inputs(SH::Script::breakdownDrop)) {
        scene.update(input, SH::tick);
        const auto& s = scene.state();
        // There may be no old trace left to check, and front() on an empty list is undefined.
        if (!s.previous.empty()) {
            ASSERT_GE(s.previous.front().x, s.head + 7);
        }
        // Points are added as the head moves right, so x never goes back within one sweep.
        ASSERT_TRUE(
            std::is_sorted(s.current.begin(), s.current.end(), [](const auto& a, const auto& b) { return a.x < b.x; }));
    }
}

TEST(HeartbeatScene, GridAndHeart)
{
    for (std::uint64_t seed = 1; seed <= 6; ++seed) {
        HeartbeatScene scene(seed);
        ASSERT_TRUE(SceneRenderer::renderScene(scene, SH::style(SH::Look::dark), QSizeF(92, 92), 1));
        const auto& grid = scene.state().grid;
        ASSERT_TRUE(grid);
        // The two grids are built differently: 99 separate dots, or 15 lines one point thick.
        EXPECT_EQ(grid->rects.size(), scene.state().dottedGrid ? 99u : 15u);
        EXPECT_EQ(grid->size, QSizeF(92, 92));
        if (scene.state().dottedGrid) {
            // Dots are one point squares centred on the grid: the first on (8, 34) and the last on
            // (84, 82), the opposite corners of an area of 76 by 48.
            EXPECT_EQ(grid->rects.front(), QRectF(7.5, 33.5, 1, 1));
            EXPECT_EQ(grid->rects.back(), QRectF(83.5, 81.5, 1, 1)); // round(81.5) = 82
        } else {
            EXPECT_EQ(grid->rects.front(), QRectF(8, 34, 76, 1));
            EXPECT_EQ(grid->rects.back(), QRectF(84, 34, 1, 48));
        }
        // The grid is kept between frames, so drawing at another size has to rebuild it.
        ASSERT_TRUE(SceneRenderer::renderScene(scene, SH::style(SH::Look::dark), QSizeF(184, 184), 1));
        EXPECT_EQ(scene.state().grid->size, QSizeF(184, 184));
    }
    // The lobes' tops: w/2 above their arc centres.
    ScenePath heart;
    HeartbeatScene::addHeart(heart, QPointF(50, 50), 20);
    // For a heart of size 20 around (50, 50) the arc centres lie 4.95 higher, at y 45.05, and the
    // arcs have a radius of 5. The lobes therefore peak at 40.05, and the points tested lie 0.05
    // to either side of that.
    const double w = 10;
    const double e = 0.55 * 0.45 * 20;
    for (const double side : {-1.0, 1.0}) {
        const double x = 50 + side * w / 2;
        EXPECT_TRUE(heart.contains(QPointF(x, 50 - e - w / 2 + 0.05)));
        EXPECT_FALSE(heart.contains(QPointF(x, 50 - e - w / 2 - 0.05)));
    }
    // The lower tip is 0.45 of the size below the centre, at y 59.
    EXPECT_TRUE(heart.contains(QPointF(50, 50 + 0.45 * 20 - 0.1)));
    EXPECT_FALSE(heart.contains(QPointF(50, 50 + 0.45 * 20 + 0.1)));
}

TEST(HeartbeatScene, BadTimeStepsMoveNothing)
{
    HeartbeatScene scene(3);
    // One kick among ordinary frames leaves a beat, a moving head and a heart away from rest, so
    // the comparisons below are not between zeros.
    for (int i = 0; i < 10; ++i)
        scene.update(i == 2 ? heartbeatKick(0.6f) : heartbeatSound(), heartbeatTick);
    const HeartbeatScene::State before = scene.state();
    for (const double dt : {std::numeric_limits<double>::quiet_NaN(), -1.0}) {
        VisualizerInput input = heartbeatSound();
        input.treble = 0.9f;
        input.beatInterval = 0.4;
        scene.update(input, dt);
        const auto& s = scene.state();
        EXPECT_EQ(s.time, before.time) << dt;
        EXPECT_EQ(s.head, before.head) << dt;
        EXPECT_EQ(s.activity, before.activity) << dt;
        EXPECT_EQ(s.treble, before.treble) << dt;
        EXPECT_EQ(s.sinceBeat, before.sinceBeat) << dt;
        EXPECT_EQ(s.heart, before.heart) << dt;
        EXPECT_EQ(s.jump, before.jump) << dt;
        EXPECT_EQ(s.flash, before.flash) << dt;
        EXPECT_EQ(s.averageTempo, before.averageTempo) << dt;
        EXPECT_EQ(s.current.size(), before.current.size()) << dt;
        // The generator must not advance either, or a bad step would change everything drawn from
        // it later.
        EXPECT_EQ(s.random, before.random) << dt;
    }
    // A beat interval that is not finite keeps the sweep going.
    VisualizerInput broken = heartbeatSound();
    broken.beatInterval = std::numeric_limits<double>::quiet_NaN();
    const double head = scene.state().head;
    scene.update(broken, heartbeatTick);
    // Needed beside the next check: a NaN head is unequal to everything and would pass there.
    EXPECT_TRUE(std::isfinite(scene.state().head));
    EXPECT_NE(scene.state().head, head);
}

TEST(HeartbeatScene, FramesFollowTheSeed)
{
    const auto a = SH::run(SH::Visualizer::heartbeat, 7, SH::Script::steady120, SH::Look::dark);
    const auto b = SH::run(SH::Visualizer::heartbeat, 7, SH::Script::steady120, SH::Look::dark);
    const auto c = SH::run(SH::Visualizer::heartbeat, 9, SH::Script::steady120, SH::Look::dark);
    ASSERT_EQ(a.shots.size(), 3u);
    for (std::size_t i = 0; i < a.shots.size(); ++i) {
        // Rules out empty pictures, which would also be equal for the same seed.
        EXPECT_GT(SH::coverage(a.shots[i].image), 0.02);
        EXPECT_EQ(SH::difference(a.shots[i].image, b.shots[i].image), 0);
    }
    EXPECT_GT(SH::difference(a.shots[2].image, c.shots[2].image), 32);
}

TEST(HeartbeatScene, Sheets)
{
    EXPECT_EQ(SH::writeSheets(SH::Visualizer::heartbeat).size(), 2u);
}
