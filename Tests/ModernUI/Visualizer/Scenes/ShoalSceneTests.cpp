// The shoal: its seeded world, silence and rest, waves and drops, the breakdown's tighter ring,
// and the software picture with its still and palette.
#include "ModernUI/Visualizer/Scenes/ShoalScene.hpp"

#include "ModernUI/Drawing/BitmapContext.hpp"
#include "ModernUI/Visualizer/SceneRenderer.hpp"
#include "Support/Scenes/SceneHarness.hpp"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

using namespace modernui;
namespace SH = testsupport::SceneHarness;

namespace {

// Neither drop nor breakdown is set here; tests that need them change the returned copy.
VisualizerInput shoalLoud(bool beat = false)
{
    VisualizerInput input = VisualizerInput::silence();
    input.level = 0.6f;
    input.bass = 0.5f;
    input.treble = 0.3f;
    input.beat = beat;
    return input;
}

// The scene is not const because drawing changes it: it stores the still and the palette and
// clears moved. The default size and scale give 184 x 184 pixels.
std::optional<QImage> shoalRender(ShoalScene& scene, const SceneStyle& style, QSizeF size = QSizeF(92, 92),
                                  double scale = 2)
{
    return SceneRenderer::renderScene(scene, style, size, scale);
}

void shoalPlay(ShoalScene& scene, double seconds)
{
    // A part of a tick is cut off: 1.5 s gives 45 ticks. None of them has a beat or a drop, so
    // this adds no waves.
    for (int i = 0; i < static_cast<int>(seconds * 30); ++i)
        scene.update(shoalLoud(), 1.0 / 30);
}

} // namespace

TEST(ShoalScene, SeedsGiveAFullWorld)
{
    std::vector<std::size_t> rockCounts;
    for (const std::uint64_t seed : {0ull, 1ull, 2ull, 77ull, 123456789ull}) {
        const ShoalScene scene(seed);
        const auto& s = scene.state();
        EXPECT_EQ(s.fish.size(), 200u);
        EXPECT_EQ(s.motes.size(), 11u);
        EXPECT_EQ(s.shafts.size(), 6u);
        ASSERT_FALSE(s.rocks.empty());
        // The rocks reach past both edges of the picture. The first stands up to 0.08 left of 0,
        // and the last is less than one largest gap, 0.11, short of 1.08.
        EXPECT_GE(s.rocks.front().x, -0.08);
        EXPECT_LT(s.rocks.front().x, 0.0);
        EXPECT_LT(s.rocks.back().x, 1.08);
        EXPECT_GT(s.rocks.back().x, 1.08 - 0.11);
        for (std::size_t i = 1; i < s.rocks.size(); ++i) {
            // The small allowance covers the rounding when two positions 0.05 apart are
            // subtracted.
            EXPECT_GE(s.rocks[i].x - s.rocks[i - 1].x, 0.05 - 1e-12);
            EXPECT_LT(s.rocks[i].x - s.rocks[i - 1].x, 0.11);
        }
        rockCounts.push_back(s.rocks.size());
        for (const auto& fish : s.fish) {
            EXPECT_TRUE(fish.tone >= 0 && fish.tone <= 2);
            // A value of -1 means that the fish is not in the stream; streaming fish have an along
            // of 0 or more.
            EXPECT_EQ(fish.along, -1);
            EXPECT_GT(std::hypot(fish.position.x, fish.position.z), 0.2); // on the ring, strays included
        }
        // Comparing the last element of a list also catches an extra or missing draw earlier in
        // it.
        const ShoalScene twin(seed);
        EXPECT_EQ(twin.state().fish.front().position.x, s.fish.front().position.x);
        EXPECT_EQ(twin.state().fish.back().angle, s.fish.back().angle);
        EXPECT_EQ(twin.state().motes.back().phase, s.motes.back().phase);
        EXPECT_EQ(twin.state().shafts.back().phase, s.shafts.back().phase);
        EXPECT_EQ(twin.state().rocks.size(), s.rocks.size());
        EXPECT_EQ(twin.state().rocks.back().light, s.rocks.back().light);
    }
    // The number of rocks comes from random gaps, so at least two of the five seeds must differ in
    // it.
    EXPECT_NE(*std::min_element(rockCounts.begin(), rockCounts.end()),
              *std::max_element(rockCounts.begin(), rockCounts.end()));
}

TEST(ShoalScene, SilenceRestsOnceThenNothingMoves)
{
    ShoalScene scene(3);
    shoalPlay(scene, 2);
    // This drop carries a beat as well. The 1.5 s after it give fish time to enter the stream, so
    // that silence has something to end.
    VisualizerInput drop = shoalLoud(true);
    drop.drop = true;
    scene.update(drop, 1.0 / 30);
    shoalPlay(scene, 1.5);
    const auto streaming = [&] {
        return std::count_if(scene.state().fish.begin(), scene.state().fish.end(),
                             [](const auto& f) { return f.along >= 0; });
    };
    ASSERT_GT(streaming(), 0);
    ASSERT_FALSE(scene.state().waves.empty());

    // Quiet: the stream's hold may end it first; either way the resting tick leaves it ended.
    int ticks = 0;
    // Limited to 300 ticks, ten seconds, so a scene that never came to rest would fail the next
    // check instead of hanging.
    while (scene.state().activity > 0 && ticks < 300) {
        scene.update(VisualizerInput::silence(), 1.0 / 30);
        ++ticks;
    }
    ASSERT_EQ(scene.state().activity, 0);
    EXPECT_TRUE(scene.state().resting);
    // The tick that brings the scene to rest still reports movement, so that the settled state
    // gets drawn once. The render below then clears the flag.
    EXPECT_TRUE(scene.state().moved);
    EXPECT_TRUE(scene.state().waves.empty());
    EXPECT_EQ(streaming(), 0);
    for (const auto& fish : scene.state().fish) {
        EXPECT_EQ(fish.waiting, -1);
        // The speeds must be exactly 0, since a small remainder would go on moving the fish
        // through the silence.
        EXPECT_EQ(fish.velocity.x, 0);
        EXPECT_EQ(fish.velocity.y, 0);
        EXPECT_EQ(fish.velocity.z, 0);
    }
    ASSERT_TRUE(shoalRender(scene, SH::style(SH::Look::dark)).has_value());
    EXPECT_FALSE(scene.state().moved);
    // A copy to compare with after 30 more silent ticks. Nothing may drift, and the scene may not
    // ask for another picture.
    const auto fish = scene.state().fish;
    for (int i = 0; i < 30; ++i)
        scene.update(VisualizerInput::silence(), 1.0 / 30);
    EXPECT_FALSE(scene.state().moved);
    for (std::size_t i = 0; i < fish.size(); ++i) {
        EXPECT_EQ(scene.state().fish[i].position.x, fish[i].position.x);
        EXPECT_EQ(scene.state().fish[i].angle, fish[i].angle);
    }
    // One tick of sound is enough to end the rest.
    scene.update(shoalLoud(), 1.0 / 30);
    EXPECT_FALSE(scene.state().resting);
    EXPECT_TRUE(scene.state().moved);
}

TEST(ShoalScene, StreamEndsWithFishFadingBackIn)
{
    ShoalScene scene(4);
    shoalPlay(scene, 2);
    VisualizerInput drop = shoalLoud();
    drop.drop = true;
    scene.update(drop, 1.0 / 30);
    shoalPlay(scene, 1.5);
    std::vector<std::size_t> streaming;
    // The indices are noted before the stream ends, because along no longer tells afterwards which
    // fish were in it.
    for (std::size_t i = 0; i < scene.state().fish.size(); ++i)
        if (scene.state().fish[i].along >= 0)
            streaming.push_back(i);
    ASSERT_FALSE(streaming.empty());
    // One long silent tick brings activity straight to 0: the resting tick ends the stream.
    scene.update(VisualizerInput::silence(), 0.25);
    scene.update(VisualizerInput::silence(), 0.25);
    ASSERT_EQ(scene.state().activity, 0);
    for (const std::size_t i : streaming) {
        EXPECT_EQ(scene.state().fish[i].along, -1);
        // Presence 0 means that a fish leaving the stream starts out of sight and fades in, rather
        // than jumping visibly to its new place.
        EXPECT_EQ(scene.state().fish[i].presence, 0);
    }
}

TEST(ShoalScene, BeatsAddWavesOnlyWhilePlaying)
{
    ShoalScene scene(5);
    // A first tick of 0.01 s leaves activity at 0.3 or less, where neither a beat nor a drop may
    // start a wave.
    scene.update(shoalLoud(true), 0.01);
    EXPECT_LE(scene.state().activity, 0.3);
    EXPECT_TRUE(scene.state().waves.empty());
    VisualizerInput drop = shoalLoud();
    drop.drop = true;
    scene.update(drop, 0.01);
    EXPECT_TRUE(scene.state().waves.empty());
    // The clock starts at 10 and gains the two ticks of 0.01 s. The ignored drop must not have
    // reset it to 0.
    EXPECT_EQ(scene.state().sinceDrop, 10.02);

    shoalPlay(scene, 1);
    ASSERT_GT(scene.state().activity, 0.3);
    // Ticks of a millisecond keep the waves almost still, so none can run out while they are being
    // counted.
    for (int i = 0; i < 5; ++i)
        scene.update(shoalLoud(true), 0.001);
    ASSERT_EQ(scene.state().waves.size(), 5u);
    // Noted so that the sixth beat can be shown to remove the oldest wave: what was second must
    // then be first, having moved by less than 0.01.
    const double second = scene.state().waves[1].front;
    scene.update(shoalLoud(true), 0.001);
    ASSERT_EQ(scene.state().waves.size(), 5u);
    EXPECT_NEAR(scene.state().waves[0].front, second, 0.01); // the oldest went

    for (int i = 0; i < 3; ++i)
        scene.update(drop, 0.001);
    // The five beat waves stay and three drop waves join them, so the limit of five holds for
    // beats only.
    EXPECT_EQ(scene.state().waves.size(), 8u); // drops have no limit
    EXPECT_EQ(scene.state().waves.back().strength, 1.2);
    EXPECT_LT(scene.state().sinceDrop, 0.01);
}

TEST(ShoalScene, BreakdownTightensTheRing)
{
    // Runs one scene for 40 s so that the ring settles, then returns the mean distance from the
    // vertical axis and the mean turn in one further tick of 0.1 s. Both calls use the same seed,
    // so the breakdown is the only difference.
    const auto measure = [](float breakdown) {
        ShoalScene scene(6);
        VisualizerInput input = shoalLoud();
        input.breakdown = breakdown;
        for (int i = 0; i < 30 * 40; ++i)
            scene.update(input, 1.0 / 30);
        double radius = 0;
        for (const auto& fish : scene.state().fish)
            radius += std::hypot(fish.position.x, fish.position.z);
        const auto before = scene.state().fish;
        scene.update(input, 0.1);
        double advance = 0;
        for (std::size_t i = 0; i < before.size(); ++i)
            advance += scene.state().fish[i].angle - before[i].angle;
        // 200 is the number of fish in the shoal.
        return std::make_pair(radius / 200, advance / 200);
    };
    const auto [openRadius, openAdvance] = measure(0);
    const auto [tightRadius, tightAdvance] = measure(1);
    // A full breakdown draws the ring in to about 83 % of its radius and halves the speed at which
    // the fish go round.
    EXPECT_NEAR(tightRadius / openRadius, 0.83, 0.04);
    EXPECT_NEAR(tightAdvance / openAdvance, 0.5, 0.05);
}

TEST(ShoalScene, OddDtMovesNothing)
{
    // The scene is already in motion when the odd tick comes, so a step wrongly taken would show
    // in the angles or the velocities.
    for (const double dt : {std::nan(""), -1.0, 0.0}) {
        ShoalScene scene(7);
        shoalPlay(scene, 1);
        const auto before = scene.state().fish;
        scene.update(shoalLoud(), dt);
        for (std::size_t i = 0; i < before.size(); ++i) {
            EXPECT_EQ(scene.state().fish[i].angle, before[i].angle);
            EXPECT_EQ(scene.state().fish[i].velocity.x, before[i].velocity.x);
        }
    }
}

TEST(ShoalScene, SizesOutsideTheRangeDrawNothing)
{
    // The first two sizes are less than 1 wide or high. The other two are too large: 513 x 2 and
    // 342 x 3 both come to 1026 pixels.
    for (const auto& [size, scale] : std::vector<std::pair<QSizeF, double>>{
             {QSizeF(0.5, 92), 2}, {QSizeF(92, 0.5), 2}, {QSizeF(513, 92), 2}, {QSizeF(92, 342), 3}}) {
        ShoalScene scene(1);
        auto bitmap = BitmapContext::make(64, 64);
        ASSERT_TRUE(bitmap);
        // The scene is drawn directly here, so the test sets the scale that the context would
        // otherwise get from the renderer.
        bitmap->context().scaleBy(scale, scale);
        scene.draw(bitmap->context(), size, SH::style(SH::Look::dark));
        // Refused sizes must return before anything is prepared: no still and no pixel buffer, as
        // well as nothing painted.
        EXPECT_FALSE(scene.state().still.has_value());
        EXPECT_TRUE(scene.state().pixels.empty());
        EXPECT_EQ(SH::coverage(bitmap->makeImage(), 1), 0);
    }
}

TEST(ShoalScene, PixelsAreOpaqueAndTheCanvasIsLeftClear)
{
    for (const SH::Look look : SH::looks) {
        ShoalScene scene(8);
        shoalPlay(scene, 2);
        scene.update(shoalLoud(true), 1.0 / 30);
        const auto frame = shoalRender(scene, SH::style(look), QSizeF(92, 60), 2);
        ASSERT_TRUE(frame.has_value());
        // 92 x 60 at scale 2 is 184 x 120 pixels.
        ASSERT_EQ(scene.state().pixels.size(), 184u * 120u);
        for (const std::uint32_t word : scene.state().pixels)
            ASSERT_EQ(word >> 24, 255u);
        EXPECT_EQ(SH::coverage(*frame, 255), 1.0);
        // The light buffer has to be back at zero after a frame, or its old light would show up in
        // the next one.
        EXPECT_TRUE(
            std::all_of(scene.state().light.begin(), scene.state().light.end(), [](float v) { return v == 0; }));
    }
}

TEST(ShoalScene, RestingSceneReusesItsStill)
{
    ShoalScene scene(9);
    shoalPlay(scene, 1);
    for (int i = 0; i < 30; ++i)
        scene.update(VisualizerInput::silence(), 1.0 / 30);
    ASSERT_TRUE(scene.state().resting);
    const SceneStyle style = SH::style(SH::Look::dark);
    ASSERT_TRUE(shoalRender(scene, style).has_value());
    // An unchanged cache key shows that the second render reused the stored image instead of
    // painting an equal one.
    const auto key = scene.state().still->image.cacheKey();
    ASSERT_TRUE(shoalRender(scene, style).has_value());
    EXPECT_EQ(scene.state().still->image.cacheKey(), key);

    // Close enough to keep the palette, not equal: a fresh picture.
    SceneStyle near = style;
    // Red moves by 0.01 towards the middle of its range, so the colour stays valid whatever the
    // style's ink is.
    near.ink = RGB(style.ink.r > 0.5 ? style.ink.r - 0.01 : style.ink.r + 0.01, style.ink.g, style.ink.b);
    ASSERT_TRUE(shoalRender(scene, near).has_value());
    EXPECT_NE(scene.state().still->image.cacheKey(), key);
    // The palette still belongs to the first style, although the picture was painted again for the
    // new one.
    EXPECT_TRUE(scene.state().paints->style == style);

    // Another pixel size: a fresh picture too.
    const auto nearKey = scene.state().still->image.cacheKey();
    ASSERT_TRUE(shoalRender(scene, near, QSizeF(92, 92), 3).has_value());
    EXPECT_NE(scene.state().still->image.cacheKey(), nearKey);
    // The water follows the pixel size: 92 x 3 = 276 columns.
    EXPECT_EQ(scene.state().waterSize.cols, 276);
}

TEST(ShoalScene, PaletteFallsBackForDullSparks)
{
    SceneStyle style = SH::style(SH::Look::dark);
    // One spark is pure grey and the other has a saturation of only (0.6 - 0.55) / 0.6 = 0.08, so
    // neither gives a usable hue and the fixed tones are expected.
    style.sparks = {RGB(0.5, 0.5, 0.5), RGB(0.6, 0.58, 0.55)};
    const auto p = ShoalScene::paints(style);
    EXPECT_NEAR(p.tones[3], 0.7525, 1e-6);
    EXPECT_NEAR(p.tones[4], 0.989, 1e-6);
    EXPECT_NEAR(p.tones[5], 0.813, 1e-6);
    EXPECT_NEAR(p.tones[6], 0.824, 1e-6);
    EXPECT_NEAR(p.tones[7], 0.813, 1e-6);
    EXPECT_NEAR(p.tones[8], 1.0, 1e-6);

    // A vivid spark near the green reference is drawn towards it.
    style.sparks = {RGB(0.2, 0.9, 0.5)};
    // With a saturation of about 0.78 this spark is used, and the first tone falls well below the
    // fallback's 0.7525.
    const auto vivid = ShoalScene::paints(style);
    EXPECT_GT(vivid.tones[4], 0.9f);
    EXPECT_LT(vivid.tones[3], 0.55f);
}

TEST(ShoalScene, GreyStylesGreyTheFixedColours)
{
    SceneStyle grey = SH::style(SH::Look::dark);
    // Both colours are almost without hue: the saturation of deep is 0.01 / 0.11 = 0.09.
    grey.deep = RGB(0.1, 0.1, 0.11);
    grey.mid = RGB(0.3, 0.3, 0.31);
    const auto p = ShoalScene::paints(grey);
    // The dark top is the re-hue of (0.08, 0.32, 0.34): saturation 0.765, greyed to 35 %.
    EXPECT_NEAR(p.top.hsb().saturation, 0.35 * (0.34 - 0.08) / 0.34, 0.01);
    EXPECT_NEAR(p.top.hsb().brightness, 0.34, 0.01);
    // The ordinary dark style keeps its strong colour, so the greying comes from the grey deep and
    // mid.
    const auto teal = ShoalScene::paints(SH::style(SH::Look::dark));
    EXPECT_GT(teal.top.hsb().saturation, 0.5);
}

TEST(ShoalScene, StreamPointRunsFromStartToEnd)
{
    const ShoalScene::Point3 from{1, 0, 0};
    const ShoalScene::Point3 to{-1, 0.1, 0.2};
    const auto a = ShoalScene::streamPoint(0, from, to);
    const auto b = ShoalScene::streamPoint(1, from, to);
    // Both ends of the path must meet the given points, so a fish joins and leaves the stream
    // without a jump.
    EXPECT_DOUBLE_EQ(a.x, from.x);
    EXPECT_DOUBLE_EQ(b.x, to.x);
    EXPECT_DOUBLE_EQ(b.z, to.z);
    // At 1/8 the spline passes the first path point, near the camera's right.
    const auto first = ShoalScene::streamPoint(0.125, from, to);
    EXPECT_NEAR(first.x, 1.05, 1e-9);
    // Angles wrap into 32 bins of about 0.196 radians. One just below 0 belongs to the last bin,
    // and one just below a full turn must not round up to bin 32, which would be out of range.
    EXPECT_EQ(ShoalScene::bin(-0.001, 32), 31);
    EXPECT_EQ(ShoalScene::bin(0, 32), 0);
    EXPECT_EQ(ShoalScene::bin(2 * std::numbers::pi - 1e-15, 32), 31);
}

TEST(ShoalScene, DeterministicForItsSeed)
{
    const auto a = SH::run(SH::Visualizer::shoal, 1, SH::Script::breakdownDrop, SH::Look::dark);
    const auto b = SH::run(SH::Visualizer::shoal, 1, SH::Script::breakdownDrop, SH::Look::dark);
    const auto c = SH::run(SH::Visualizer::shoal, 2, SH::Script::breakdownDrop, SH::Look::dark);
    ASSERT_EQ(a.shots.size(), b.shots.size());
    for (std::size_t i = 0; i < a.shots.size(); ++i)
        EXPECT_EQ(SH::difference(a.shots[i].image, b.shots[i].image), 0);
    // Another seed has to change the picture; otherwise the equality above could come from a scene
    // that ignores its seed.
    EXPECT_GT(SH::difference(a.shots[0].image, c.shots[0].image), 0);
    // The script's last glow value is exactly 0.
    EXPECT_EQ(a.glow.back(), 0);
}

TEST(ShoalScene, Sheets)
{
    // Only the number of sheets is checked, not what they show.
    EXPECT_EQ(SH::writeSheets(SH::Visualizer::shoal).size(), 2u);
}

TEST(ShoalScene, DropStreamsFishPastTheCamera)
{
    ShoalScene scene(1);
    SH::Options options;
    options.shots = {SH::dropTick + 60, SH::dropTick + 90};
    const auto run = SH::run(scene, SH::Script::breakdownDrop, SH::Look::dark, options);
    // A shot that was not taken is a null image, so this is checked before the attempt to save it.
    ASSERT_FALSE(run.shot(SH::dropTick + 60).isNull());
    EXPECT_TRUE(run.shot(SH::dropTick + 60)
                    .save(QString::fromStdString((SH::shotsFolder() / "shoal-stream-dark.png").string())));
    // The state is read after the run has returned, so some fish must still be in the stream when
    // it ends.
    EXPECT_GT(
        std::count_if(scene.state().fish.begin(), scene.state().fish.end(), [](const auto& f) { return f.along >= 0; }),
        0);
}
