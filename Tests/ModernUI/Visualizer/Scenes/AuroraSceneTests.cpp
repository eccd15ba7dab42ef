// The aurora scene: its seeded landscape, kick waves, silence, the drop glow, the light style, the
// size limits and what its caches keep.
#include "ModernUI/Visualizer/Scenes/AuroraScene.hpp"

#include "ModernUI/Drawing/BitmapContext.hpp"
#include "ModernUI/Visualizer/SceneRenderer.hpp"
#include "Support/Scenes/SceneHarness.hpp"

#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <limits>

using namespace modernui;
namespace SH = testsupport::SceneHarness;

namespace {

// Level and bass are both 0.5 and the values are fixed, so a test controls activity through the
// number and length of its updates alone.
VisualizerInput auroraSound(bool beat = false)
{
    VisualizerInput input = VisualizerInput::silence();
    input.level = 0.5f;
    input.mid = 0.4f;
    input.treble = 0.3f;
    input.bass = 0.5f;
    input.beat = beat;
    return input;
}

// A scene whose activity is above 0.3.
void auroraActivate(AuroraScene& scene)
{
    // Thirty steps of 1/30 s make one second of sound. No beat is sent, so the scene comes out
    // active but with its kick count and wave list still untouched, which KickWaves and
    // KicksThatLaunchNothing rely on.
    for (int i = 0; i < 30; ++i)
        scene.update(auroraSound(), 1.0 / 30);
}

QImage auroraRender(AuroraScene& scene, const SceneStyle& style, QSizeF size = {92, 92}, double scale = 2)
{
    // A failed render becomes a null image, so a caller that reads the picture must check isNull()
    // first. The default 92 points at scale 2 give 184 x 184 pixels, which is where the 184 and
    // 183 in LightStyle come from.
    return SceneRenderer::renderScene(scene, style, size, scale).value_or(QImage());
}

} // namespace

TEST(AuroraScene, SameSeedSameLandscape)
{
    const AuroraScene a(21);
    const AuroraScene b(21);
    ASSERT_EQ(a.state().stars.size(), 24u);
    for (std::size_t i = 0; i < 24; ++i) {
        EXPECT_EQ(a.state().stars[i].x, b.state().stars[i].x);
        EXPECT_EQ(a.state().stars[i].bright, b.state().stars[i].bright);
        // The first three stars are the prominent ones. Their ranges do not overlap those of the
        // other 21: brightness from 0.75 against below 0.65, size from 0.85 against below 0.75.
        if (i < 3) {
            EXPECT_GE(a.state().stars[i].bright, 0.75);
            EXPECT_GE(a.state().stars[i].size, 0.85);
        } else {
            EXPECT_LT(a.state().stars[i].bright, 0.65);
            EXPECT_LT(a.state().stars[i].size, 0.75);
        }
    }
    // Asserted rather than expected, because the loop below indexes both lists by the length of
    // the first.
    ASSERT_EQ(a.state().trees.size(), b.state().trees.size());
    for (std::size_t i = 0; i < a.state().trees.size(); ++i)
        EXPECT_EQ(a.state().trees[i].x, b.state().trees[i].x);
    EXPECT_EQ(a.state().cabin, b.state().cabin);
    EXPECT_EQ(a.state().farRidge, b.state().farRidge);
    EXPECT_EQ(a.state().nearRidge, b.state().nearRidge);
    EXPECT_EQ(a.state().swapped, b.state().swapped);
    // Style and size are the same in both calls, so `swapped` is the one thing the seed could
    // change in the colour table.
    const auto pa = AuroraScene::makePaints(SH::style(SH::Look::dark), 100, a.state().swapped);
    const auto pb = AuroraScene::makePaints(SH::style(SH::Look::dark), 100, b.state().swapped);
    EXPECT_EQ(pa.table, pb.table);
}

TEST(AuroraScene, CabinAndTrees)
{
    int withCabin = 0;
    int without = 0;
    for (std::uint64_t seed = 1; seed <= 60; ++seed) {
        const AuroraScene scene(seed);
        // Replay the draws up to the cabin's first one.
        SceneRandom random(seed);
        // These 139 draws come before the first tree. Their values do not matter here, only the
        // generator's position, so a draw added to or removed from the scene's construction before
        // the trees must be matched in this sum.
        for (int i = 0; i < 3 + 4 + 4 + 8 + 24 * 5; ++i)
            random.unit();
        double x = -0.04 + 0.1 * random.unit();
        std::size_t trees = 0;
        // Trees come in groups of 1 to 4, spaced 0.03 to 0.055 apart, with a further 0.08 to 0.2
        // between groups.
        while (x < 1.04) {
            const int n = random.integer(4) + 1;
            // The edge is tested for each tree, not just for each group. A group that crosses 1.04
            // stops drawing at once, and consuming draws for its remaining trees would shift
            // everything after them.
            for (int i = 0; i < n; ++i)
                if (x < 1.04) {
                    random.unit();
                    random.unit();
                    ++trees;
                    x += 0.03 + 0.025 * random.unit();
                }
            x += 0.08 + 0.12 * random.unit();
        }
        // A try is not a promise of a cabin, so nothing below demands one when `tries` is true.
        // The reverse is checked: a cabin without a try fails.
        const bool tries = random.unit() < 0.5;
        // The tree count is compared only when no cabin was tried, since a cabin must keep 0.05
        // clear on both sides and the replay knows nothing of that.
        if (!tries) {
            EXPECT_FALSE(scene.state().cabin.has_value()) << seed;
            EXPECT_EQ(scene.state().trees.size(), trees) << seed;
            ++without;
        }
        if (scene.state().cabin) {
            EXPECT_TRUE(tries);
            ++withCabin;
            for (const auto& tree : scene.state().trees)
                EXPECT_GE(std::abs(tree.x - *scene.state().cabin), 0.05) << seed;
        }
    }
    // Both outcomes have to occur among the 60 seeds, otherwise the checks inside the branches
    // could pass without having run.
    EXPECT_GT(withCabin, 0);
    EXPECT_GT(without, 0);
}

TEST(AuroraScene, KickWaves)
{
    AuroraScene scene(3);
    auroraActivate(scene);
    ASSERT_GT(scene.state().activity, 0.3);
    // A dt of 0 launches the wave without moving it, so its exact starting place, 1.15, can be
    // read.
    scene.update(auroraSound(true), 0);
    ASSERT_EQ(scene.state().waves.size(), 1u);
    EXPECT_DOUBLE_EQ(scene.state().waves[0].x, 1.15);
    EXPECT_EQ(scene.state().waves[0].direction, -1);
    EXPECT_NEAR(scene.state().waves[0].strength, 0.45 + 0.4 * 0.5, 1e-6);
    // The next wave is appended behind the first and starts from the opposite side, heading the
    // other way.
    scene.update(auroraSound(true), 0);
    EXPECT_DOUBLE_EQ(scene.state().waves[1].x, -0.15);
    EXPECT_EQ(scene.state().waves[1].direction, 1);
    // Five more kicks make seven, but only six waves are kept. The oldest leaves from the front,
    // which puts the second wave, with direction 1, at index 0.
    for (int i = 0; i < 5; ++i)
        scene.update(auroraSound(true), 0.01);
    EXPECT_EQ(scene.state().kicks, 7);
    ASSERT_EQ(scene.state().waves.size(), 6u);
    EXPECT_EQ(scene.state().waves[0].direction, 1); // the first wave went
    // Seven steps of 0.25 s, 1.75 s in all, are enough for each remaining wave to cross and be
    // removed.
    for (int i = 0; i < 7; ++i)
        scene.update(auroraSound(), 0.25);
    EXPECT_TRUE(scene.state().waves.empty());
}

TEST(AuroraScene, KicksThatLaunchNothing)
{
    AuroraScene quiet(3); // activity 0
    // With dt 0 the activity cannot rise during this very update, so the beat meets a scene at
    // rest. A refused kick is not counted either.
    quiet.update(auroraSound(true), 0);
    EXPECT_EQ(quiet.state().kicks, 0);
    EXPECT_TRUE(quiet.state().waves.empty());
    AuroraScene calm(3);
    auroraActivate(calm);
    VisualizerInput beat = auroraSound(true);
    // Seed and warm-up match KickWaves, where the same beat does launch a wave, so the breakdown
    // alone is what blocks it here.
    beat.breakdown = 0.5f;
    calm.update(beat, 0);
    EXPECT_EQ(calm.state().kicks, 0);
    EXPECT_TRUE(calm.state().waves.empty());
}

TEST(AuroraScene, SilenceStopsThePhases)
{
    AuroraScene scene(5);
    auroraActivate(scene);
    // Four seconds of silence let the activity die away before the phases are recorded; taken
    // earlier, they would still be moving.
    for (int i = 0; i < 120; ++i)
        scene.update(VisualizerInput::silence(), 1.0 / 30);
    EXPECT_LT(scene.state().activity, 1e-12);
    const double verav = scene.state().verav;
    const double shimmer = scene.state().shimmer;
    scene.update(VisualizerInput::silence(), 0.25);
    EXPECT_NEAR(scene.state().verav, verav, 1e-12);
    EXPECT_NEAR(scene.state().shimmer, shimmer, 1e-12);
    // L = (1 + 1.6 d) (activity (0.35 + 0.8 level) + 0.2) with activity 0.
    const double L = (1 + 1.6 * scene.dropGlow() * scene.state().activity)
                     * (scene.state().activity * (0.35 + 0.8 * scene.state().level) + 0.2);
    // With activity at 0 the first factor is 1 and the second 0.2, whatever the drop glow and the
    // level are.
    EXPECT_NEAR(L, 0.2, 1e-9);
}

TEST(AuroraScene, DropGlow)
{
    AuroraScene scene(1);
    // Before any drop the glow is already tiny but not zero. It fits a last drop about 10 s ago:
    // exp(-(10 - 0.18) / 0.9) is about 1.8e-5.
    EXPECT_NEAR(scene.dropGlow(), 1.8e-5, 0.1e-5);
    VisualizerInput drop = auroraSound();
    drop.drop = true;
    scene.update(drop, 0.01);
    // The time since the drop starts at 0 in the drop's own update; its 0.01 s is not added, or
    // the next value would miss 0.5.
    EXPECT_EQ(scene.dropGlow(), 0);
    // The rise takes 0.18 s, so 0.09 s reaches half and another 0.09 s the peak.
    scene.update(auroraSound(), 0.09);
    EXPECT_NEAR(scene.dropGlow(), 0.5, 1e-9);
    scene.update(auroraSound(), 0.09);
    EXPECT_NEAR(scene.dropGlow(), 1, 1e-9);
    scene.update(auroraSound(), 0.9);
    EXPECT_NEAR(scene.dropGlow(), std::exp(-0.25 / 0.9), 1e-9); // dt held to 0.25 s
}

TEST(AuroraScene, BadDtMovesNothing)
{
    // NaN compares false with everything, so it needs its own case beside the negative step.
    for (double dt : {std::numeric_limits<double>::quiet_NaN(), -1.0}) {
        AuroraScene scene(2);
        auroraActivate(scene);
        const double verav = scene.state().verav;
        const double activity = scene.state().activity;
        const double since = scene.state().sinceDrop;
        scene.update(auroraSound(), dt);
        EXPECT_EQ(scene.state().verav, verav);
        EXPECT_EQ(scene.state().activity, activity);
        EXPECT_EQ(scene.state().sinceDrop, since);
    }
}

TEST(AuroraScene, LightStyle)
{
    const SceneStyle light = SH::style(SH::Look::light);
    AuroraScene scene(4);
    auroraActivate(scene);
    const QImage frame = auroraRender(scene, light);
    ASSERT_FALSE(frame.isNull());
    EXPECT_TRUE(scene.state().starAlpha.empty()); // no stars drawn
    // The sky's last row, below every curtain's glow, is the plain sky colour: no lift.
    const auto lastRow = [](const AuroraScene& s) { return s.state().pixels[s.state().pixels.size() - 184]; };
    // Index size - 184 is the first pixel of the last 184-pixel row, and 183 is that row's entry
    // in the sky colours.
    EXPECT_EQ(lastRow(scene), scene.state().paints->skyPacked[183]);
    AuroraScene dark(4);
    auroraActivate(dark);
    (void)auroraRender(dark, SH::style(SH::Look::dark));
    // Seed and sound are the same as for the light scene, so the style alone accounts for the
    // lift.
    EXPECT_NE(lastRow(dark), dark.state().paints->skyPacked[183]);
    EXPECT_EQ(dark.state().starAlpha.size(), 24u);
    // Window alpha: 0.9 light, 1 dark, on a seed with a cabin.
    std::uint64_t seed = 1;
    // Not every seed has a cabin. The search ends because CabinAndTrees finds at least one among
    // seeds 1 to 60.
    while (!AuroraScene(seed).state().cabin)
        ++seed;
    for (const SH::Look look : SH::looks) {
        AuroraScene withCabin(seed);
        (void)auroraRender(withCabin, SH::style(look));
        const auto& hills = *withCabin.state().hills;
        ASSERT_TRUE(hills.near.has_value());
        int red = 0;
        for (int y = 0; y < hills.near->height(); ++y)
            for (int x = 0; x < hills.near->width(); ++x)
                red = std::max(red, qRed(hills.near->pixel(x, y)));
        const RGB body = withCabin.state().paints->near;
        const double alpha = look == SH::Look::light ? 0.9 : 1;
        // The window is full red laid over the near hills' colour. In the light style a body red
        // of 0.5 would give 255 * (0.9 + 0.1 * 0.5) = 242.25; in the others alpha 1 gives 255.
        EXPECT_NEAR(red, 255 * (alpha + (1 - alpha) * body.r), 1.5); // the window over the cabin
    }
}

TEST(AuroraScene, TooLargeDrawsNothing)
{
    // One side of 1025 pixels is enough to refuse, whichever it is, even though the other is only
    // 100.
    for (const QSize pixels : {QSize(1025, 100), QSize(100, 1025)}) {
        AuroraScene scene(1);
        auto bitmap = BitmapContext::make(pixels.width(), pixels.height());
        ASSERT_TRUE(bitmap);
        scene.draw(bitmap->context(), QSizeF(pixels), SH::style(SH::Look::dark));
        EXPECT_EQ(SH::coverage(bitmap->makeImage(), 1), 0);
        // Unset paints show that the draw returned before it built any cache.
        EXPECT_FALSE(scene.state().paints.has_value());
    }
    AuroraScene wide(1);
    (void)auroraRender(wide, SH::style(SH::Look::dark), {400, 100}, 2); // 800 pixels wide
    // The coarse buffer stops growing with the width: 800 pixels give 2 x 256 entries, while the 8
    // pixels below give 2 x 8.
    EXPECT_EQ(wide.state().coarse.size(), 2u * 256);
    AuroraScene narrow(1);
    (void)auroraRender(narrow, SH::style(SH::Look::dark), {4, 92}, 2);
    EXPECT_EQ(narrow.state().coarse.size(), 2u * 8);
}

TEST(AuroraScene, CachesFollowTheirKeys)
{
    AuroraScene scene(6);
    const SceneStyle dark = SH::style(SH::Look::dark);
    (void)auroraRender(scene, dark);
    // QImage's cache key changes when an image is replaced or altered, so an equal key later means
    // the hills were not painted again.
    const qint64 landscape = scene.state().hills->near->cacheKey();
    SceneStyle near = dark;
    near.glow = RGB(near.glow.r * 0.5, near.glow.g, near.glow.b); // deep (and so the near colour) unchanged
    (void)auroraRender(scene, near);
    // The paints follow any change of style, while the hills stay as long as the colours they use
    // and their size do.
    EXPECT_EQ(scene.state().paints->style, near);
    EXPECT_EQ(scene.state().hills->near->cacheKey(), landscape);
    (void)auroraRender(scene, near, {92, 80}); // height alone
    EXPECT_NE(scene.state().hills->near->cacheKey(), landscape);
    EXPECT_EQ(scene.state().hills->height, 160);
}

TEST(AuroraScene, Deterministic)
{
    const auto a = SH::run(SH::Visualizer::aurora, 7, SH::Script::breakdownDrop, SH::Look::dark);
    const auto b = SH::run(SH::Visualizer::aurora, 7, SH::Script::breakdownDrop, SH::Look::dark);
    const auto c = SH::run(SH::Visualizer::aurora, 8, SH::Script::breakdownDrop, SH::Look::dark);
    // Needed before back() below, and so that the loop compares at least one picture.
    ASSERT_FALSE(a.shots.empty());
    for (std::size_t i = 0; i < a.shots.size(); ++i)
        EXPECT_EQ(SH::difference(a.shots[i].image, b.shots[i].image), 0);
    EXPECT_GT(SH::difference(a.shots.back().image, c.shots.back().image), 0);
    for (double g : a.glow)
        EXPECT_EQ(g, 0);
}

TEST(AuroraScene, Sheets)
{
    EXPECT_EQ(SH::writeSheets(SH::Visualizer::aurora).size(), 2u);
}
