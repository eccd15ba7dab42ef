// The tunnel: its starting rings, ring birth on beats and on the beat phase, the merge of close
// beats, the limits, the journey time, the profiles, the colours and the bad ticks.
#include "ModernUI/Visualizer/Scenes/TunnelScene.hpp"

#include "ModernUI/Visualizer/SceneRenderer.hpp"
#include "Support/Scenes/SceneHarness.hpp"

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <limits>
#include <vector>

using namespace modernui;
namespace SH = testsupport::SceneHarness;

namespace {

// Nineteen equal bars and a beat of 0.5 s, with no beat flag and the groove left as silence() has
// it, so rings are born only when a test asks for them.
VisualizerInput tunnelLoud(float level = 0.6f)
{
    VisualizerInput input = VisualizerInput::silence();
    input.level = level;
    input.bass = 0.5f;
    input.bars.assign(19, 0.5f);
    input.beatInterval = 0.5;
    return input;
}

// Loud ticks without beats or a moving groove until the activity is full.
void tunnelWake(TunnelScene& scene)
{
    for (int i = 0; i < 30; ++i)
        scene.update(tunnelLoud(), 1.0 / 30);
}

// The scene's travel step for one tick, as the journey time makes it.
double tunnelJourney(double beatInterval)
{
    // Returns the seconds a ring needs for the whole way: 5.5 beats, with the beat held between
    // 0.3 and 1 s. So 0.2 gives 1.65, 0.5 gives 2.75 and 1.5 gives 5.5. The test divides the
    // elapsed time by it.
    return beatInterval <= 0.3 ? 1.65 : std::min(beatInterval, 1.0) * 5.5;
}

} // namespace

TEST(TunnelScene, Sheets)
{
    EXPECT_EQ(SH::writeSheets(SH::Visualizer::tunnel).size(), 2u);
}

TEST(TunnelScene, SameSeedSameFramesAndSeedsDiffer)
{
    for (const auto script : SH::scripts) {
        const auto a = SH::run(SH::Visualizer::tunnel, 1, script, SH::Look::dark);
        const auto b = SH::run(SH::Visualizer::tunnel, 1, script, SH::Look::dark);
        const auto c = SH::run(SH::Visualizer::tunnel, 2, script, SH::Look::dark);
        ASSERT_FALSE(a.shots.empty());
        EXPECT_EQ(SH::difference(a.shots.back().image, b.shots.back().image), 0);
        EXPECT_GT(SH::difference(a.shots.back().image, c.shots.back().image), 0);
    }
}

TEST(TunnelScene, StartingRings)
{
    const TunnelScene scene(3);
    EXPECT_EQ(scene.glow(), 0.75);
    EXPECT_EQ(scene.framesPerSecond(), 30);
    // Replays the constructor's draws with the same seed. The first is thrown away, as its value
    // is not checked here, but it must be taken or the two after it would be shifted.
    SceneRandom random(3);
    random.unit();
    const double step = random.unit() < 0.5 ? 0.42 : -0.42;
    const int start = random.integer(8);
    const auto& s = scene.state();
    EXPECT_EQ(s.hueStep, step);
    EXPECT_EQ(s.ringCount, start + 5);
    ASSERT_EQ(s.rings.size(), 5u);
    const std::vector<double> travels{0.2, 0.4, 0.58, 0.74, 0.88};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(s.rings[i].travel, travels[i]);
        // Hues continue the count like rings born later. With start 2 and step 0.42 the five hues
        // run from 3 * 0.42 = 1.26 to 7 * 0.42 = 2.94.
        EXPECT_EQ(s.rings[i].hue, step * static_cast<double>(start + 1 + static_cast<int>(i)));
        EXPECT_EQ(s.rings[i].shape, std::vector<double>(19, 0.0));
        EXPECT_EQ(s.rings[i].weight, 0.15);
        EXPECT_EQ(s.rings[i].bright, 0.5);
        EXPECT_EQ(s.rings[i].kick, 0);
    }
    // The room is reserved at creation, before anything has been drawn.
    EXPECT_GE(s.outer.capacity(), 48u);
}

TEST(TunnelScene, CloseBeatsMakeOneRing)
{
    TunnelScene scene(4);
    tunnelWake(scene);
    const std::size_t before = scene.state().rings.size();
    VisualizerInput beat = tunnelLoud();
    beat.beat = true;
    scene.update(beat, 1.0 / 30);
    ASSERT_EQ(scene.state().rings.size(), before + 1);
    EXPECT_EQ(scene.state().rings.back().kick, 1);
    // The ring's weight is the bass of the beat that made it, 0.5 in the loud input.
    EXPECT_EQ(scene.state().rings.back().weight, 0.5);
    const std::int64_t count = scene.state().ringCount;

    // The second beat differs in bass and bars, so the checks can tell whether the merge took over
    // its values. All its energy sits in the lowest bar.
    beat.bass = 0.9f;
    beat.bars.assign(19, 0.0f);
    beat.bars[0] = 1;
    // Only 0.1 s after the first beat, too close for a ring of its own. The beat goes into the
    // newest ring, and neither the number of rings nor the running count moves.
    scene.update(beat, 0.1);
    EXPECT_EQ(scene.state().rings.size(), before + 1);
    EXPECT_EQ(scene.state().ringCount, count);
    const auto& newest = scene.state().rings.back();
    // Compared as floats, because the bass is a float widened to double and 0.9f is not the double
    // 0.9.
    EXPECT_FLOAT_EQ(static_cast<float>(newest.weight), 0.9f);
    EXPECT_EQ(newest.shape, TunnelScene::shape(beat));
    // The time runs from the ring's birth, so a quick series of beats cannot keep putting off the
    // next ring.
    EXPECT_DOUBLE_EQ(scene.state().sinceRing, 0.1); // not reset by the merge

    // A pure bass tone bulges the bottom (the profile's end) and pulls the top in.
    double mean = 0;
    for (const double v : newest.shape)
        mean += v / 19;
    EXPECT_GT(newest.shape.back(), 0.6 * mean);
    EXPECT_LT(newest.shape.front(), 0.6 * mean);
}

TEST(TunnelScene, NoRingWhenFullOrQuiet)
{
    VisualizerInput beat = tunnelLoud();
    beat.beat = true;
    TunnelScene scene(5);
    tunnelWake(scene);
    // Beats every 0.2 s with the rings frozen in place: the count stops at 16.
    for (int i = 0; i < 40; ++i)
        scene.update(beat, 0.2);
    EXPECT_LE(scene.state().rings.size(), 16u);

    TunnelScene quiet(5);
    VisualizerInput soft = beat;
    soft.level = 0.045f; // activity settles near 0.2
    for (int i = 0; i < 60; ++i)
        quiet.update(soft, 1.0 / 30);
    // A beat makes a ring only above an activity of 0.5. The soft input stays under it, so the
    // count must still equal that of a fresh scene with the same seed.
    EXPECT_LE(quiet.state().activity, 0.5);
    EXPECT_EQ(quiet.state().ringCount, TunnelScene(5).state().ringCount);
}

TEST(TunnelScene, SixteenRingsBlockABeat)
{
    TunnelScene scene(6);
    tunnelWake(scene);
    VisualizerInput beat = tunnelLoud();
    beat.beat = true;
    beat.beatInterval = 1; // a slow journey keeps the rings in flight
    int guard = 0;
    // Beats 0.16 s apart are far enough not to merge. With a journey of 5.5 s a ring covers at
    // most about 0.03 of the way per tick, so rings gather faster than they leave. The guard ends
    // the loop if 16 is not reached.
    while (scene.state().rings.size() < 16 && guard++ < 100)
        scene.update(beat, 0.16);
    ASSERT_EQ(scene.state().rings.size(), 16u);
    const auto count = scene.state().ringCount;
    VisualizerInput still = beat;
    still.level = 0.6f;
    // With 16 rings in flight the beat is dropped, and the count, which also sets the hue, must
    // not move.
    scene.update(beat, 0.16);
    EXPECT_EQ(scene.state().ringCount, count);
}

TEST(TunnelScene, GroovePhaseMakesRings)
{
    TunnelScene scene(7);
    tunnelWake(scene);
    const auto start = scene.state().ringCount;
    // Two beats of a steady phase without beat flags, loud: a ring per wrap and per half beat.
    VisualizerInput input = tunnelLoud(0.6f);
    const double dt = 1.0 / 60;
    for (int i = 1; i <= 60; ++i) {
        // One turn of the phase takes 30 ticks. It passes the half at i = 15 and 45 and wraps at i
        // = 30 and 60, which makes the four rings expected below.
        input.groove = std::fmod(i / 30.0, 1.0);
        scene.update(input, dt);
    }
    EXPECT_EQ(scene.state().ringCount - start, 4);
    // Quieter than 0.25: only the wraps.
    TunnelScene soft(7);
    tunnelWake(soft);
    input = tunnelLoud(0.2f);
    // A second at the lower level with the phase standing still, so the scene has settled before
    // the count is taken.
    for (int i = 0; i < 30; ++i)
        soft.update(input, 1.0 / 30);
    const auto softStart = soft.state().ringCount;
    for (int i = 1; i <= 60; ++i) {
        input.groove = std::fmod(i / 30.0, 1.0);
        soft.update(input, dt);
    }
    // At level 0.2 the half beats fall away and only the wraps at i = 30 and 60 are left.
    EXPECT_EQ(soft.state().ringCount - softStart, 2);
}

TEST(TunnelScene, JourneyTime)
{
    // The intervals cover both ends of the clamp: 0.2 and 0.3 share the shortest journey, and 1.5
    // is treated as 1.
    for (const double interval : {0.2, 0.3, 0.5, 0.8, 1.5}) {
        TunnelScene scene(8);
        tunnelWake(scene);
        VisualizerInput input = tunnelLoud();
        input.beatInterval = interval;
        input.pulse = 0;
        const double activity = scene.state().activity;
        const double travel = scene.state().rings.front().travel;
        scene.update(input, 0.01);
        // The activity is read after the update, because the scene moves the rings with the value
        // it has just renewed.
        const double a = scene.state().activity;
        (void)activity;
        // The speed grows with the level, 0.8 + 0.4 * 0.6 = 1.04 here. At full activity and an
        // interval of 0.5 a ring moves 0.01 * 1.04 / 2.75, about 0.0038. The level stays a float
        // to match the input's precision.
        const double expected = travel + 0.01 * (0.8 + 0.4 * 0.6f) * a / tunnelJourney(interval);
        EXPECT_NEAR(scene.state().rings.front().travel, expected, 1e-12) << interval;
    }
    EXPECT_EQ(tunnelJourney(0.3), 1.65);
    EXPECT_EQ(tunnelJourney(0.5), 2.75);
}

TEST(TunnelScene, NoBarsMakePlainCircles)
{
    VisualizerInput input = tunnelLoud();
    input.bars.clear();
    // Without bars the profile still has its 19 points, all zero, so code that walks a ring's
    // shape needs no special case.
    EXPECT_EQ(TunnelScene::shape(input), std::vector<double>(19, 0.0));
    // The starting rings are plain circles; the ring at 0.74 is drawn as one.
    TunnelScene scene(9);
    const auto image = SceneRenderer::renderScene(scene, SH::style(SH::Look::dark), QSizeF(92, 92), 2);
    ASSERT_TRUE(image);
    const auto& ring = scene.state().rings[3];
    // The radius on the band's centre line in points: 0.74 to the power 2.3 is about 0.5, which
    // gives roughly 33 of the 92 points. The power keeps far rings small and lets them grow
    // quickly near the viewer.
    const double radius = 0.76 * 92 * (0.012 + 0.988 * std::pow(ring.travel, 2.3)) * 0.94;
    // The pull towards the vanishing point, 0.26 squared or about 0.07 here. A ring starts out at
    // that point and drifts to the picture's middle, 46, as it comes closer.
    const double near = (1 - ring.travel) * (1 - ring.travel);
    const QPointF v = scene.vanishingPoint(QSizeF(92, 92));
    const QPointF centre(46 + (v.x() - 46) * near, 46 + (v.y() - 46) * near);
    // On the ring's centre line the band is painted; well inside it is not (by this ring).
    const QPoint onRing((centre.x() + radius) * 2, centre.y() * 2);
    EXPECT_GT(qAlpha(image->pixel(onRing)), 0);
}

TEST(TunnelScene, HueStepsAndColours)
{
    std::uint64_t seed = 1;
    // Looks for a seed whose hue runs backwards, as the sign is drawn at creation and only a
    // negative step tests the wrap below zero.
    while (TunnelScene(seed).state().hueStep > 0)
        ++seed;
    TunnelScene backwards(seed);
    tunnelWake(backwards);
    VisualizerInput beat = tunnelLoud();
    beat.beat = true;
    backwards.update(beat, 1.0 / 30);
    // A pause of 0.3 s lets the second beat make its own ring; closer together the two would merge
    // and there would be no pair to compare.
    backwards.update(tunnelLoud(), 0.3);
    backwards.update(beat, 1.0 / 30);
    const auto& rings = backwards.state().rings;
    ASSERT_GE(rings.size(), 2u);
    EXPECT_DOUBLE_EQ(rings.back().hue - rings[rings.size() - 2].hue, -0.42);

    const SceneStyle dark = SH::style(SH::Look::dark);
    const RGB mixed = dark.spark(0).mixed(dark.spark(1), 0.25);
    const RGB at = TunnelScene::colourAt(0.25, dark);
    EXPECT_DOUBLE_EQ(at.r, mixed.r);
    EXPECT_DOUBLE_EQ(at.g, mixed.g);
    const auto n = static_cast<double>(dark.sparks.size());
    const RGB wrapped = TunnelScene::colourAt(-0.42, dark);
    // Position -0.42 wraps round the palette: its floor is -1, the last spark, and the remaining
    // 0.58 is the share of the first spark mixed in.
    const RGB expected = dark.spark(static_cast<int>(n) - 1).mixed(dark.spark(0), 0.58);
    EXPECT_NEAR(wrapped.b, expected.b, 1e-12);
    const SceneStyle light = SH::style(SH::Look::light);
    const RGB plain = light.spark(1).mixed(light.spark(2), 0.5);
    const RGB dimmed = TunnelScene::colourAt(1.5, light);
    // In the light look the mixed colour is darkened to 85 percent. Position 1.5 lies halfway
    // between sparks 1 and 2.
    EXPECT_DOUBLE_EQ(dimmed.r, plain.r * 0.85);
    EXPECT_DOUBLE_EQ(dimmed.b, plain.b * 0.85);
}

TEST(TunnelScene, LightGlowUsesInk)
{
    // An ink far from every spark: the glow's colour at the vanishing point shows which it is.
    SceneStyle light = SH::style(SH::Look::light);
    light.ink = RGB(1, 0, 0);
    TunnelScene scene(10);
    tunnelWake(scene);
    const auto image = SceneRenderer::renderScene(scene, light, QSizeF(92, 92), 2);
    ASSERT_TRUE(image);
    // The twin has the same seed and the same ticks, so its rings and vanishing point agree and
    // only the ink differs between the two pictures.
    TunnelScene twin(10);
    tunnelWake(twin);
    SceneStyle blue = light;
    blue.ink = RGB(0, 0, 1);
    const auto other = SceneRenderer::renderScene(twin, blue, QSizeF(92, 92), 2);
    ASSERT_TRUE(other);
    const QPointF v = scene.vanishingPoint(QSizeF(92, 92));
    const QColor a = image->pixelColor(QPoint(v.x() * 2, v.y() * 2));
    const QColor b = other->pixelColor(QPoint(v.x() * 2, v.y() * 2));
    // The glow is see-through, so the test asks only for a shift of more than 3 out of 255 towards
    // each ink, not for the pure colour.
    EXPECT_GT(a.red() - b.red(), 3);
    EXPECT_GT(b.blue() - a.blue(), 3);
}

TEST(TunnelScene, BadTicksMoveNothing)
{
    for (const double dt : {std::numeric_limits<double>::quiet_NaN(), -1.0, std::numeric_limits<double>::infinity()}) {
        TunnelScene scene(11);
        tunnelWake(scene);
        // A copy is needed, since the reference taken after the update shows the changed state.
        const auto before = scene.state();
        scene.update(tunnelLoud(), dt);
        const auto& s = scene.state();
        EXPECT_EQ(s.activity, before.activity);
        EXPECT_EQ(s.sinceRing, before.sinceRing);
        EXPECT_EQ(s.verav, before.verav);
        // Asserted before the loop, which uses one index for both lists. A ring born or removed by
        // the bad tick would also show here.
        ASSERT_EQ(s.rings.size(), before.rings.size());
        for (std::size_t i = 0; i < s.rings.size(); ++i)
            EXPECT_EQ(s.rings[i].travel, before.rings[i].travel);
        EXPECT_TRUE(std::isfinite(s.activity));
    }
}

TEST(TunnelScene, SilenceFreezesTheRings)
{
    TunnelScene scene(12);
    tunnelWake(scene);
    // Three seconds of silence bring the activity under 0.0001.
    for (int i = 0; i < 90; ++i)
        scene.update(VisualizerInput::silence(), 1.0 / 30);
    const auto before = scene.state();
    EXPECT_LT(before.activity, 1e-4);
    scene.update(VisualizerInput::silence(), 1.0 / 30);
    ASSERT_EQ(scene.state().rings.size(), before.rings.size());
    // The step is multiplied by the activity, so rings do not vanish in silence but hang where
    // they are. Even with the shortest journey, a tick moves them by less than 0.000002, well
    // inside the tolerance.
    for (std::size_t i = 0; i < before.rings.size(); ++i)
        EXPECT_NEAR(scene.state().rings[i].travel, before.rings[i].travel, 1e-5);
}
