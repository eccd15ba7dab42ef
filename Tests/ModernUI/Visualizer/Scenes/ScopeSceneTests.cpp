// The oscilloscope scene: the trace's gain and easing, the trail of snapshots, the ribbon outline
// and what a frame shows.
#include "ModernUI/Visualizer/Scenes/ScopeScene.hpp"

#include "ModernUI/Visualizer/SceneRenderer.hpp"
#include "Support/Scenes/SceneHarness.hpp"

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

using namespace modernui;
namespace SH = testsupport::SceneHarness;

namespace {

// Longer than 1/40 s, so one such tick brings the trace all the way to its new shape.
constexpr double scopeTick = 1.0 / 30;

// All 76 samples are equal, so a test can read any one of them as the height of the whole trace.
VisualizerInput scopeInput(float sample, float level)
{
    VisualizerInput input = VisualizerInput::silence();
    input.scope.assign(76, sample);
    input.level = level;
    return input;
}

int scopeAlpha(const QImage& image, double x, double y)
{
    // x and y are image pixels, cut down to whole numbers rather than rounded. Alpha is read as
    // the fourth byte of a four-byte pixel, so the image must have that layout.
    return image.constScanLine(static_cast<int>(y))[4 * static_cast<int>(x) + 3];
}

} // namespace

TEST(ScopeScene, GlowAndPlot)
{
    ScopeScene scene;
    EXPECT_EQ(scene.glow(), 1.0);
    EXPECT_EQ(scene.framesPerSecond(), 30);
    // The margins are 10 at the left, right and bottom and 12 at the top: 100 - 20 = 80 wide and
    // 50 - 22 = 28 high.
    EXPECT_EQ(ScopeScene::plot(QSizeF(100, 50)), QRectF(10, 12, 80, 28));
    EXPECT_EQ(scene.state().samples.size(), 76u);
    EXPECT_TRUE(scene.state().history.empty());
}

TEST(ScopeScene, GainAndFlattening)
{
    struct Case {
        float sample;
        float level;
        float shown;
    };
    // Quiet sound is enlarged. The gain is 1.6 at level 0, 1.3 at 0.25 and 1 from 0.5 up, and the
    // result is held to -1..1: 0.8 x 1.6 = 1.28 is shown as 1.
    for (const Case c : {Case{0.5f, 0, 0.8f}, Case{0.5f, 0.25f, 0.65f}, Case{0.5f, 0.5f, 0.5f}, Case{0.5f, 0.9f, 0.5f},
                         Case{0.8f, 0, 1}, Case{-2, 1, -1}, Case{3, 1, 1}}) {
        ScopeScene scene;
        // dt of 1/40 s or more takes the new shape at once.
        scene.update(scopeInput(c.sample, c.level), scopeTick);
        for (const float sample : scene.state().samples)
            EXPECT_FLOAT_EQ(sample, c.shown) << c.sample << " at level " << c.level;
    }
}

TEST(ScopeScene, EasesAtShortTicksAndIgnoresBadOnes)
{
    ScopeScene scene;
    // 1/80 s is half of the 1/40 s a full change takes, so the trace goes half way from 0 to 0.5.
    scene.update(scopeInput(0.5f, 1), 1.0 / 80);
    EXPECT_FLOAT_EQ(scene.state().samples[10], 0.25f);
    const auto before = scene.state();
    // A zero, negative or NaN tick must change neither the trace nor the time since the last
    // snapshot. The input differs strongly from the trace, so any easing would show.
    for (const double dt : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        scene.update(scopeInput(-1, 1), dt);
        EXPECT_EQ(scene.state().samples, before.samples) << dt;
        EXPECT_EQ(scene.state().sinceTrail, before.sinceTrail) << dt;
    }
}

TEST(ScopeScene, ShortScopeEasesTheRestToZero)
{
    ScopeScene scene;
    scene.update(scopeInput(0.5f, 1), scopeTick);
    VisualizerInput input = scopeInput(0.5f, 1);
    // Samples 0 to 9 are still supplied and stay at 0.5. The ones past the end aim for 0, and a
    // half step takes them to 0.25.
    input.scope.resize(10);
    scene.update(input, 1.0 / 80);
    EXPECT_FLOAT_EQ(scene.state().samples[9], 0.5f);
    EXPECT_FLOAT_EQ(scene.state().samples[10], 0.25f);
    EXPECT_FLOAT_EQ(scene.state().samples[75], 0.25f);
    input.scope.clear();
    scene.update(input, scopeTick);
    for (const float sample : scene.state().samples)
        EXPECT_EQ(sample, 0.0f);
}

TEST(ScopeScene, AtMostThreeSnapshotsOnePerTick)
{
    ScopeScene scene;
    // Ticks of 1/60 s: a snapshot every other tick, holding the trace as it was drawn before.
    scene.update(scopeInput(0.1f, 1), 1.0 / 60);
    EXPECT_TRUE(scene.state().history.empty());
    scene.update(scopeInput(0.2f, 1), 1.0 / 60);
    ASSERT_EQ(scene.state().history.size(), 1u);
    // The snapshot holds the first tick's result, not the second's: 1/60 s covers 40/60 = 2/3 of
    // the way to 0.1.
    EXPECT_FLOAT_EQ(scene.state().history[0][0], static_cast<float>(0.1 * 2 / 3));
    // A long tick takes one snapshot only, and the surplus is dropped.
    scene.update(scopeInput(0.3f, 1), 1);
    EXPECT_EQ(scene.state().history.size(), 2u);
    EXPECT_EQ(scene.state().sinceTrail, 0);
    // Inputs run 0, 0.1, 0.2, 0.3 and 0.4, one snapshot a tick. The limit of three pushes out the
    // older ones, and the newest value is still the trace itself, not yet in the history.
    for (int i = 0; i < 5; ++i)
        scene.update(scopeInput(0.1f * static_cast<float>(i), 1), scopeTick);
    const auto& history = scene.state().history;
    ASSERT_EQ(history.size(), 3u);
    // Oldest first: the traces of the three previous ticks.
    EXPECT_FLOAT_EQ(history[0][0], 0.1f);
    EXPECT_FLOAT_EQ(history[1][0], 0.2f);
    EXPECT_FLOAT_EQ(history[2][0], 0.3f);
    EXPECT_FLOAT_EQ(scene.state().samples[0], 0.4f);
}

TEST(ScopeScene, PointsAndRibbon)
{
    const QRectF rect(10, 20, 60, 40);
    // One sample each for the top, the middle and the bottom of the rectangle: 1 maps to y = 20,
    // NaN is drawn as 0 at y = 40, and -3 is held to -1 at y = 60. The x positions spread evenly
    // from 10 to 70.
    const std::vector<float> samples{1, std::numeric_limits<float>::quiet_NaN(), -3};
    const auto points = ScopeScene::points(samples, rect);
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[0], QPointF(10, 20));
    EXPECT_EQ(points[1], QPointF(40, 40));
    EXPECT_EQ(points[2], QPointF(70, 60));
    // One sample cannot make a line, so both functions return something empty.
    EXPECT_TRUE(ScopeScene::points(std::vector<float>{0.5f}, rect).empty());
    EXPECT_TRUE(ScopeScene::ribbon(std::vector<float>{0.5f}, rect, 2, true).isEmpty());

    // A flat trace gives a band of the width along the middle, smoothed or not.
    for (const bool smooth : {false, true}) {
        const auto band = ScopeScene::ribbon(std::vector<float>(76, 0.0f), rect, 1.7, smooth);
        const QRectF bounds = band.painterPath().boundingRect();
        EXPECT_NEAR(bounds.top(), 40 - 0.85, 1e-9);
        EXPECT_NEAR(bounds.height(), 1.7, 1e-9);
        EXPECT_NEAR(bounds.left(), 10, 1e-9);
        EXPECT_NEAR(bounds.width(), 60, 1e-9);
        // One polygon: the two edges of the refined or plain points.
        EXPECT_EQ(band.painterPath().elementCount(), (smooth ? 2 * (2 * 76 - 1) : 2 * 76) + 1);
    }
}

TEST(ScopeScene, SilenceSettlesOnTheCentreLine)
{
    ScopeScene scene;
    scene.update(scopeInput(0.7f, 1), scopeTick);
    // The run works on this scene object, so its state can be read afterwards.
    const auto run = SH::run(scene, SH::Script::silence, SH::Look::dark);
    for (const float sample : scene.state().samples)
        EXPECT_NEAR(sample, 0, 1e-6);
    ASSERT_EQ(scene.state().history.size(), 3u);
    const QImage image = *SceneRenderer::renderScene(scene, SH::style(SH::Look::dark), QSizeF(92, 92), 10);
    const QRectF plot = ScopeScene::plot(QSizeF(92, 92));
    const double middle = plot.center().y();
    const double x = plot.center().x() * 10;
    // Over the centre line and the trail.
    EXPECT_GT(scopeAlpha(image, x, middle * 10), 242);
    // At ten pixels a unit, the probes at 0.75 and 0.95 show that the trace's edge lies between
    // them, on both sides.
    EXPECT_EQ(scopeAlpha(image, x, (middle - 0.75) * 10), 242);
    EXPECT_EQ(scopeAlpha(image, x, (middle + 0.75) * 10), 242);
    EXPECT_EQ(scopeAlpha(image, x, (middle - 0.95) * 10), 0);
    EXPECT_EQ(scopeAlpha(image, x, (middle + 0.95) * 10), 0);
}

TEST(ScopeScene, TrailFadesWithAge)
{
    ScopeScene scene;
    // The heights are far enough apart for the four ribbons not to overlap, so each alpha belongs
    // to one layer. The first three values become the trail; a snapshot of the flat starting trace
    // would be pushed out by the limit of three.
    for (const float sample : {0.6f, 0.2f, -0.2f, -0.6f})
        scene.update(scopeInput(sample, 1), scopeTick);
    const QImage image = *SceneRenderer::renderScene(scene, SH::style(SH::Look::light), QSizeF(92, 92), 10);
    const QRectF plot = ScopeScene::plot(QSizeF(92, 92));
    const auto rowOf = [&](double v) { return (plot.center().y() - v * plot.height() / 2) * 10; };
    const double x = plot.center().x() * 10;
    // Oldest 0.07, then 0.14 and 0.21; the trace 0.95.
    EXPECT_EQ(scopeAlpha(image, x, rowOf(0.6)), 18);
    EXPECT_EQ(scopeAlpha(image, x, rowOf(0.2)), 36);
    EXPECT_EQ(scopeAlpha(image, x, rowOf(-0.2)), 54);
    EXPECT_EQ(scopeAlpha(image, x, rowOf(-0.6)), 242);
    // The centre line at 0.12.
    EXPECT_EQ(scopeAlpha(image, x, plot.center().y() * 10), 31);
}

TEST(ScopeScene, SeedIsIgnored)
{
    const auto a = SH::run(SH::Visualizer::oscilloscope, 1, SH::Script::breakdownDrop, SH::Look::dark);
    const auto b = SH::run(SH::Visualizer::oscilloscope, 2, SH::Script::breakdownDrop, SH::Look::dark);
    ASSERT_EQ(a.shots.size(), b.shots.size());
    for (std::size_t i = 0; i < a.shots.size(); ++i) {
        // Without this check two blank pictures would count as equal and the test would prove
        // nothing.
        EXPECT_GT(SH::coverage(a.shots[i].image), 0.005);
        EXPECT_EQ(SH::difference(a.shots[i].image, b.shots[i].image), 0);
    }
}

TEST(ScopeScene, Sheets)
{
    // Only the number of sheets is checked, not what they show.
    EXPECT_EQ(SH::writeSheets(SH::Visualizer::oscilloscope).size(), 2u);
}
