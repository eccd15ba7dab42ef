// The rain scene: its seeded pads and resting ring, the drops, the springs and the rasterised canvas.
#include "ModernUI/Visualizer/Scenes/RainScene.hpp"

#include "ModernUI/Drawing/BitmapContext.hpp"
#include "ModernUI/Visualizer/SceneRenderer.hpp"
#include "Support/Scenes/SceneHarness.hpp"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

using namespace modernui;
namespace SH = testsupport::SceneHarness;

namespace {

// Starts from silence, so what is not set here, treble included, keeps its silent value. The bass
// of 0.5 enters the expected strength of a beat's drop further down.
VisualizerInput rainLoud(bool beat = false)
{
    VisualizerInput input = VisualizerInput::silence();
    input.level = 0.6f;
    input.bass = 0.5f;
    input.beat = beat;
    return input;
}

// Renders one frame, by default 92 points at scale 2, which is 184 pixels a side. Tests often
// ignore the image and read the rings, water and canvas that drawing leaves in the scene's state.
std::optional<QImage> rainRender(RainScene& scene, SH::Look look = SH::Look::dark, QSizeF size = QSizeF(92, 92),
                                 double scale = 2)
{
    return SceneRenderer::renderScene(scene, SH::style(look), size, scale);
}

// Loud enough, long enough, to be raining.
void rainStart(RainScene& scene)
{
    // One second of loud input. The activity must pass 0.3, since below that level a pending burst
    // does not go on. A failed ASSERT here returns from this helper only, not from the calling
    // test.
    for (int i = 0; i < 30; ++i)
        scene.update(rainLoud(), 1.0 / 30);
    ASSERT_GT(scene.state().activity, 0.3);
}

// Treats a pad as a square of its radius plus 0.015 and tells whether it overlaps the box from low
// to high on both axes. The square encloses the circle, so a false result means that the box is
// clear of pads, margin included.
bool rainPadInBox(const RainScene& scene, double low, double high)
{
    return std::any_of(scene.state().pads.begin(), scene.state().pads.end(), [&](const RainScene::Pad& pad) {
        const double margin = pad.radius + 0.015;
        return pad.x + margin > low && pad.x - margin < high && pad.y + margin > low && pad.y - margin < high;
    });
}

// The alpha is the top byte of the word: 0x80000000 gives 128.
int rainAlpha(std::uint32_t word)
{
    return static_cast<int>(word >> 24);
}

} // namespace

// Goes through 300 seeds, because the layout comes from the seed alone: no update runs before the
// state is read.
TEST(RainScene, SeedsGivePadsAndARestingRingClearOfThem)
{
    constexpr std::array<std::array<double, 2>, 4> anchors{{{0.26, 0.72}, {0.74, 0.74}, {0.76, 0.34}, {0.3, 0.6}}};
    for (std::uint64_t seed = 0; seed < 300; ++seed) {
        const RainScene scene(seed);
        const auto& pads = scene.state().pads;
        ASSERT_TRUE(pads.size() == 2 || pads.size() == 3) << seed;
        // Radii fall strictly, so pads[0] is the largest pad. Other tests pick that one.
        for (std::size_t i = 1; i < pads.size(); ++i)
            EXPECT_GT(pads[i - 1].radius, pads[i].radius) << seed;
        // The largest pad may be shifted from an anchor by up to 0.05 on each axis. The 1e-12
        // absorbs rounding at the edge of that square.
        const bool nearAnchor = std::any_of(anchors.begin(), anchors.end(), [&](const auto& a) {
            return std::abs(pads[0].x - a[0]) <= 0.05 + 1e-12 && std::abs(pads[0].y - a[1]) <= 0.05 + 1e-12;
        });
        EXPECT_TRUE(nearAnchor) << seed;
        for (const auto& pad : pads) {
            // No pad centre may lie in the corner with x below 0.36 and y below 0.3. The four
            // anchors are outside it as well.
            const bool onAnchor = std::any_of(anchors.begin(), anchors.end(),
                                              [&](const auto& a) { return pad.x == a[0] && pad.y == a[1]; });
            EXPECT_TRUE(onAnchor || !(pad.x < 0.36 && pad.y < 0.3)) << seed;
            EXPECT_EQ(pad.lift.value, 0);
            EXPECT_EQ(pad.rock.velocity, 0);
            EXPECT_GE(pad.tone, -0.08);
            EXPECT_LT(pad.tone, 0.08);
        }
        const auto& ring = scene.state().restRing;
        // These exact values mark the fallback ring, for which no clearance from the pads is
        // demanded.
        const bool fallback = ring.x == 0.55 && ring.y == 0.45 && ring.radius == 0.12;
        // The distance between centres less the pad's radius is the gap from the ring's centre to
        // the pad's edge. It must leave more than 0.04 beyond the ring itself.
        if (!fallback) {
            for (const auto& pad : pads)
                EXPECT_GT(std::hypot(pad.x - ring.x, pad.y - ring.y) - pad.radius, ring.radius + 0.04) << seed;
        }
        // The constructor already reserves room for the largest lists.
        // SteadyFramesKeepTheirStorage relies on this when it compares data pointers.
        EXPECT_GE(scene.state().ripples.capacity(), 40u);
        EXPECT_GE(scene.state().rings.capacity(), 244u);
        EXPECT_GE(scene.state().dots.capacity(), 240u);
    }
}

TEST(RainScene, SilenceShowsOnlyTheRestingRing)
{
    RainScene scene(3);
    const auto inputs = SH::inputs(SH::Script::silence);
    for (const auto& input : inputs) {
        scene.update(input, SH::tick);
        ASSERT_TRUE(scene.state().ripples.empty());
        ASSERT_GT(scene.state().rest, 0.99);
    }
    // The rings checked below are those of a drawn frame, in points of the 92-point picture, while
    // restRing holds fractions of its side.
    ASSERT_TRUE(rainRender(scene).has_value());
    const auto& rings = scene.state().rings;
    ASSERT_EQ(rings.size(), 2u);
    const auto& rest = scene.state().restRing;
    EXPECT_DOUBLE_EQ(rings[0].x, 92 * rest.x);
    EXPECT_DOUBLE_EQ(rings[0].radius, 92 * rest.radius);
    // The second ring has 0.68 of the radius and 0.7 of the alpha of the first: 0.7 * 0.32 =
    // 0.224.
    EXPECT_DOUBLE_EQ(rings[1].radius, 0.68 * 92 * rest.radius);
    EXPECT_NEAR(rings[0].alpha, 0.32, 0.005);
    EXPECT_NEAR(rings[1].alpha, 0.224, 0.005);
    EXPECT_TRUE(scene.state().dots.empty());
}

TEST(RainScene, MusicalDropThrowsABigCentralDropAndABurst)
{
    // The big drop has to land between 0.38 and 0.62 on both axes, so the search takes the first
    // seed that leaves this square free of pads.
    std::uint64_t seed = 1;
    while (rainPadInBox(RainScene(seed), 0.38, 0.62))
        ++seed;
    RainScene scene(seed);
    rainStart(scene);
    VisualizerInput drop = rainLoud();
    drop.drop = true;
    // A step of zero seconds handles the event without ageing anything or releasing burst drops,
    // and the new ripple is the last in the list.
    scene.update(drop, 0);
    ASSERT_FALSE(scene.state().ripples.empty());
    const auto big = scene.state().ripples.back();
    EXPECT_TRUE(big.big);
    EXPECT_EQ(big.strength, 1);
    EXPECT_GE(big.x, 0.38);
    EXPECT_LT(big.x, 0.62);
    EXPECT_GE(big.y, 0.38);
    EXPECT_LT(big.y, 0.62);
    EXPECT_EQ(scene.state().burst, 12);

    // Burst drops have strengths 0.55...0.85, drizzle drops 0.5 with no treble.
    const auto burstDrops = [&] {
        // Counts ripples still in the list, so the total matches the drops thrown only while none
        // has expired. The twelve come within 0.481 s.
        return std::count_if(scene.state().ripples.begin(), scene.state().ripples.end(),
                             [](const RainScene::Ripple& r) { return !r.big && r.strength >= 0.55; });
    };
    // Burst drops are 0.04 s apart. After 0.039 s none has fallen, 0.002 s later the first has,
    // and eleven further steps of 0.04 s bring the rest.
    scene.update(rainLoud(), 0.039);
    EXPECT_EQ(burstDrops(), 0);
    scene.update(rainLoud(), 0.002);
    EXPECT_EQ(burstDrops(), 1);
    for (int i = 0; i < 11; ++i)
        scene.update(rainLoud(), 0.04);
    EXPECT_EQ(burstDrops(), 12);
    scene.update(rainLoud(), 0.04);
    EXPECT_EQ(burstDrops(), 12);
    EXPECT_EQ(scene.state().burst, 0);

    // A burst cut short: one quiet tick ends it.
    scene.update(drop, 0);
    // 0.09 s covers the drops due at 0.04 and 0.08 s, so 10 of the 12 remain.
    scene.update(rainLoud(), 0.09);
    EXPECT_EQ(scene.state().burst, 10);
    // At 0.04 s apart, 0.1 s has no room for ten drops. The counter reaches zero because the
    // activity falls below 0.3, which cancels what is left.
    scene.update(VisualizerInput::silence(), 0.1);
    EXPECT_LT(scene.state().activity, 0.3);
    EXPECT_EQ(scene.state().burst, 0);
}

TEST(RainScene, BeatsThrowBigDropsOrWideOnesInABreakdown)
{
    RainScene scene(4);
    rainStart(scene);
    scene.update(rainLoud(true), 0);
    const auto big = scene.state().ripples.back();
    EXPECT_TRUE(big.big);
    EXPECT_EQ(big.rings, 3);
    // The strength grows with the bass: at 0.5 it is 0.775.
    EXPECT_NEAR(big.strength, 0.55 + 0.45 * 0.5, 1e-7);
    // The place of each big drop is remembered, because the next one has to keep its distance from
    // it.
    EXPECT_EQ(scene.state().lastBig.x, big.x);

    VisualizerInput quiet = rainLoud(true);
    // The same beat during a breakdown of 0.6 gives a ripple that is not big. Its strength is a
    // fixed 0.6, whatever the bass.
    quiet.breakdown = 0.6f;
    scene.update(quiet, 0);
    const auto wide = scene.state().ripples.back();
    EXPECT_FALSE(wide.big);
    EXPECT_EQ(wide.strength, 0.6);
    EXPECT_EQ(wide.rings, 2);
    EXPECT_EQ(wide.spacing, 0.04);
    EXPECT_EQ(wide.width, 1.25);
    EXPECT_GE(wide.life, 1.4);
    EXPECT_LT(wide.life, 1.7);
}

TEST(RainScene, FortyFirstRippleEvictsTheMostSpent)
{
    RainScene scene(5);
    rainStart(scene);
    while (scene.state().ripples.size() < 40)
        scene.update(rainLoud(true), 0.01);
    for (int round = 0; round < 5; ++round) {
        // A copy, since the update changes the list in place.
        const auto before = scene.state().ripples;
        ASSERT_EQ(before.size(), 40u);
        std::size_t most = 0;
        // The most spent ripple is the one with the largest share of its life behind it, not the
        // oldest: 0.6 s of 1.2 goes before 0.7 s of 1.6. On a tie the first in the list is taken.
        for (std::size_t i = 1; i < before.size(); ++i)
            if (before[i].age / before[i].life > before[most].age / before[most].life)
                most = i;
        scene.update(rainLoud(true), 0);
        const auto& after = scene.state().ripples;
        ASSERT_EQ(after.size(), 40u);
        // Walks both lists together and skips the evicted ripple in the old one. The survivors
        // must keep their order, which leaves index 39 for the new ripple.
        for (std::size_t i = 0, j = 0; i < before.size(); ++i) {
            if (i == most)
                continue;
            EXPECT_EQ(after[j].x, before[i].x);
            EXPECT_EQ(after[j].life, before[i].life);
            ++j;
        }
        // Some time passes without a beat, so the next round compares other ages.
        scene.update(rainLoud(), 0.01);
    }
}

TEST(RainScene, BigDropsKeepAwayFromTheLastBigOne)
{
    RainScene scene(6);
    rainStart(scene);
    int far = 0;
    for (int i = 0; i < 200; ++i) {
        // Both copies must be taken before the update, which replaces the last place and advances
        // the generator.
        const auto last = scene.state().lastBig;
        SceneRandom replay = scene.state().random;
        scene.update(rainLoud(true), 0);
        const auto& ripple = scene.state().ripples.back();
        ASSERT_TRUE(ripple.big);
        if (std::hypot(ripple.x - last.x, ripple.y - last.y) >= 0.3) {
            ++far;
        } else {
            // Only the eighth candidate may land near: the seven before it were all rejected.
            for (int attempt = 0; attempt < 7; ++attempt) {
                // The copied generator repeats the draws of the update. This works only while the
                // update draws candidate positions before anything else, x first and then y, from
                // the same range.
                const double x = replay.range(0.08, 0.92);
                const double y = replay.range(0.08, 0.92);
                // A candidate is rejected for landing on a pad, with a margin of 0.015, or for
                // lying within 0.3 of the last big drop.
                const bool onPad =
                    std::any_of(scene.state().pads.begin(), scene.state().pads.end(),
                                [&](const auto& pad) { return std::hypot(pad.x - x, pad.y - y) < pad.radius + 0.015; });
                EXPECT_TRUE(onPad || std::hypot(x - last.x, y - last.y) < 0.3);
            }
        }
        for (const auto& pad : scene.state().pads) {
            if (std::hypot(pad.x - ripple.x, pad.y - ripple.y) < pad.radius + 0.015) {
                EXPECT_LT(std::hypot(ripple.x - last.x, ripple.y - last.y), 0.3); // only as the eighth
            }
        }
        scene.update(rainLoud(), 0.05);
    }
    // With eight candidates to choose from, a near landing has to stay rare: fewer than 20 in 200.
    EXPECT_GT(far, 180);
}

TEST(RainScene, RipplesRockThePadsWhichSettleInQuiet)
{
    RainScene scene(7);
    rainStart(scene);
    // Four seconds with a beat every 15 ticks, which is every half second.
    for (int i = 0; i < 120; ++i)
        scene.update(rainLoud(i % 15 == 0), 1.0 / 30);
    double motion = 0;
    // Absolute values keep opposite movements from cancelling out in the sum.
    for (const auto& pad : scene.state().pads)
        motion += std::abs(pad.lift.velocity) + std::abs(pad.rock.velocity) + std::abs(pad.lift.value);
    EXPECT_GT(motion, 0);
    // Eight silent seconds let the last ripples expire and the springs come to rest.
    for (int i = 0; i < 30 * 8; ++i)
        scene.update(VisualizerInput::silence(), 1.0 / 30);
    EXPECT_TRUE(scene.state().ripples.empty());
    for (const auto& pad : scene.state().pads) {
        EXPECT_LT(std::abs(pad.lift.value), 1e-4);
        EXPECT_LT(std::abs(pad.rock.value), 1e-4);
        EXPECT_LT(std::abs(pad.dx.value), 1e-4);
    }
}

TEST(RainScene, RippleOnAPadCentreGivesItNoImpulse)
{
    RainScene scene(7);
    const auto pad = scene.state().pads[0];
    RainScene::Ripple ripple;
    ripple.age = 0.2;
    ripple.life = 1.2;
    ripple.strength = 1;
    ripple.big = true;
    struct Case {
        double offset;
        bool struck;
    };
    // The push points from the ripple's centre to the pad's, and that direction is lost when they
    // coincide. An offset of 0.00005 still counts as coinciding, while 0.02 does not.
    for (const Case& c : {Case{0.00005, false}, Case{0, false}, Case{0.02, true}}) {
        // A new scene for each case keeps impulses from adding up. The same seed gives the same
        // pads, so the position taken from the first scene holds here too.
        RainScene copy(7);
        ripple.x = pad.x - c.offset;
        ripple.y = pad.y;
        // The last two arguments are the front's radius before and after the step. Moving from 0
        // to 0.05, it sweeps over a pad 0.02 away.
        copy.nudgePads(ripple, 0, 0.05);
        EXPECT_EQ(copy.state().pads[0].lift.velocity != 0, c.struck) << c.offset;
        EXPECT_EQ(copy.state().pads[0].dx.velocity > 0, c.struck) << c.offset; // pushed away
    }
    // A front that did not move strikes nothing.
    ripple.x = pad.x - 0.02;
    scene.nudgePads(ripple, 0.05, 0.05);
    EXPECT_EQ(scene.state().pads[0].lift.velocity, 0);
}

TEST(RainScene, OddDtCountsAsZeroOrACap)
{
    // Infinity belongs with the zero steps, not with the capped ones: the activity does not move
    // at all.
    for (const double dt : {std::nan(""), -1.0, std::numeric_limits<double>::infinity()}) {
        RainScene scene(8);
        scene.update(rainLoud(), dt);
        EXPECT_EQ(scene.state().activity, 0);
    }
    RainScene capped(8);
    RainScene quarter(8);
    // Ten seconds count as 0.25 s, so both scenes end with exactly the same activity.
    capped.update(rainLoud(), 10);
    quarter.update(rainLoud(), 0.25);
    EXPECT_EQ(capped.state().activity, quarter.state().activity);
}

TEST(RainScene, SizesOutsideTheRangeDrawNothing)
{
    // The first side is only half a point. The others come to 2100 and 2050 pixels, just above the
    // 2046 that is accepted below.
    for (const auto& [size, scale] :
         std::vector<std::pair<QSizeF, double>>{{QSizeF(0.5, 92), 2}, {QSizeF(700, 700), 3}, {QSizeF(1025, 1025), 2}}) {
        RainScene scene(1);
        scene.update(rainLoud(), 1.0 / 30);
        const auto before = scene.state().activity;
        // The small bitmap is enough, because the scene works out its pixel side from the size and
        // the context's scale, not from the bitmap.
        auto bitmap = BitmapContext::make(64, 64);
        ASSERT_TRUE(bitmap);
        bitmap->context().scaleBy(scale, scale);
        scene.draw(bitmap->context(), size, SH::style(SH::Look::dark));
        // The size is refused before water or canvas is built, and drawing leaves the animation as
        // it was.
        EXPECT_FALSE(scene.state().water.has_value());
        EXPECT_TRUE(scene.state().canvas.empty());
        EXPECT_EQ(scene.state().activity, before);
        EXPECT_EQ(SH::coverage(bitmap->makeImage(), 1), 0);
    }
    RainScene scene(1);
    auto bitmap = BitmapContext::make(64, 64);
    ASSERT_TRUE(bitmap);
    bitmap->context().scaleBy(3, 3);
    scene.draw(bitmap->context(), QSizeF(682, 682), SH::style(SH::Look::dark)); // 2046 pixels
    ASSERT_TRUE(scene.state().water.has_value());
    EXPECT_EQ(scene.state().water->pixels, 2046);
}

TEST(RainScene, TallPictureIsASquareAtTheTop)
{
    RainScene scene(2);
    const auto frame = rainRender(scene, SH::Look::dark, QSizeF(60, 100), 2);
    ASSERT_TRUE(frame.has_value());
    // The shorter side sets the square: 60 points at scale 2 is 120 pixels. The frame is 200
    // pixels high, so its lower 80 rows stay blank.
    EXPECT_EQ(scene.state().water->pixels, 120);
    EXPECT_GT(qAlpha(frame->pixel(2, 2)), 0);
    EXPECT_GT(qAlpha(frame->pixel(2, 118)), 0);
    EXPECT_EQ(qAlpha(frame->pixel(2, 121)), 0);
    EXPECT_EQ(SH::coverage(frame->copy(0, 120, 120, 80), 1), 0);
}

TEST(RainScene, PadTooLargeHasNoPicture)
{
    const RainScene scene(1);
    const RainScene::Look look(SH::style(SH::Look::dark));
    const auto& pad = scene.state().pads[0];
    EXPECT_TRUE(RainScene::padImage(pad, look, 92, 2).has_value());
    // The side is worked out without making a picture. Above 4096 pixels padImage returns no
    // value, so callers have to test the result.
    EXPECT_GT(RainScene::padImageSide(pad, 20000, 3), 4096);
    EXPECT_FALSE(RainScene::padImage(pad, look, 20000, 3).has_value());
    const auto picture = RainScene::padImage(pad, look, 92, 2);
    EXPECT_EQ(picture->width(), RainScene::padImageSide(pad, 92, 2));
    EXPECT_GT(SH::coverage(*picture), 0.3);
}

TEST(RainScene, WaterAlphasFollowTheLook)
{
    struct Case {
        SH::Look look;
        std::array<double, 3> alphas;
    };
    for (const Case& c : {Case{SH::Look::dark, {0.16, 0.355, 0.55}}, Case{SH::Look::light, {0, 0.06, 0.12}}}) {
        const RainScene::Look look(SH::style(c.look));
        constexpr int n = 200;
        const auto water = RainScene::waterPixels(look, n);
        ASSERT_EQ(water.size(), static_cast<std::size_t>(n * n));
        const auto at = [&](double x, double y) {
            return water[static_cast<std::size_t>(y) * n + static_cast<std::size_t>(x)];
        };
        // The gradient is centred at half the width and 0.42 of the height, here (100, 84). Its
        // radius is 0.78 n = 156, with stops at 0, 0.6 and 1.
        EXPECT_NEAR(rainAlpha(at(100, 84)), 255 * c.alphas[0], 2);
        EXPECT_NEAR(rainAlpha(at(100, 84 + 0.6 * 0.78 * n)), 255 * c.alphas[1], 2);
        // The far corners lie close to the end circle, between the last two stops.
        const double t = (std::hypot(99.5, 115.5) / (0.78 * n) - 0.6) / 0.4;
        // The centre of this corner pixel is about 152.4 from the gradient's centre, or 0.977 of
        // the radius. That makes t about 0.94 of the way between the last two stops.
        EXPECT_NEAR(rainAlpha(at(0, n - 1)), 255 * (c.alphas[1] + (c.alphas[2] - c.alphas[1]) * t), 2);
        // The gradient's centre lies above the middle, so the bottom corner is further from it
        // than the top one and gets more alpha.
        EXPECT_GT(rainAlpha(at(0, n - 1)), rainAlpha(at(n - 1, 0)));
    }
}

TEST(RainScene, DarkRingsCastAShadowInside)
{
    for (const SH::Look look : SH::looks) {
        RainScene scene(3);
        ASSERT_TRUE(rainRender(scene, look).has_value());
        const auto& ring = scene.state().rings[0];
        // The canvas starts from the water, so a pixel equal in both has had nothing drawn over
        // it.
        const auto& canvas = scene.state().canvas;
        const auto& water = scene.state().water->image;
        // Half the line width in pixels: the scale of 2 times the width, divided by two.
        const double h = 2 * ring.width / 2;
        // Gives the index of the pixel at this distance to the right of the ring's centre. 184 is
        // the row length, 92 points at scale 2.
        const auto index = [&](double radius) {
            const auto x = static_cast<std::size_t>(2 * ring.x + radius);
            const auto y = static_cast<std::size_t>(2 * ring.y);
            return y * 184 + x;
        };
        // The line covers one h on either side of the radius, so 2.2 h further in is past the ink
        // and shows only a shadow.
        const std::size_t shadow = index(2 * ring.radius - 2.2 * h);
        const std::size_t inked = index(2 * ring.radius);
        EXPECT_NE(canvas[inked], water[inked]);
        EXPECT_EQ(canvas[shadow] != water[shadow], look == SH::Look::dark);
    }
}

TEST(RainScene, StyleSwitchRebuildsWaterThenPads)
{
    RainScene scene(4);
    ASSERT_TRUE(rainRender(scene, SH::Look::dark).has_value());
    EXPECT_FALSE(scene.state().water->look.isLight);
    ASSERT_TRUE(rainRender(scene, SH::Look::light).has_value());
    EXPECT_TRUE(scene.state().water->look.isLight);
    // A change of look alone is spread over two frames, so this frame shows new water under pads
    // of the old look. The next frame replaces the pads.
    EXPECT_FALSE(scene.state().padPictures->look.isLight);
    ASSERT_TRUE(rainRender(scene, SH::Look::light).has_value());
    EXPECT_TRUE(scene.state().padPictures->look.isLight);

    // Another pixel side rebuilds both at once.
    ASSERT_TRUE(rainRender(scene, SH::Look::light, QSizeF(92, 92), 3).has_value());
    // 92 points at scale 3 is 276 pixels. Pictures of another size do not fit, so neither waits
    // for the next frame.
    EXPECT_EQ(scene.state().water->pixels, 276);
    EXPECT_EQ(scene.state().padPictures->pixels, 276);
}

TEST(RainScene, SteadyFramesKeepTheirStorage)
{
    RainScene scene(5);
    rainStart(scene);
    for (int i = 0; i < 60; ++i)
        scene.update(rainLoud(i % 4 == 0), 1.0 / 30);
    ASSERT_TRUE(rainRender(scene).has_value());
    // Equal addresses at the end prove that the vectors did not reallocate. The pointers are taken
    // after a render, since drawing fills rings and dots.
    const auto* ripples = scene.state().ripples.data();
    const auto* rings = scene.state().rings.data();
    const auto* dots = scene.state().dots.data();
    for (int i = 0; i < 60; ++i) {
        // A beat in each tick and full treble push the lists harder than the warm-up did, yet they
        // must stay within the reserved 244 and 240.
        VisualizerInput input = rainLoud(true);
        input.treble = 1;
        scene.update(input, 1.0 / 30);
        ASSERT_TRUE(rainRender(scene).has_value());
        ASSERT_LE(scene.state().rings.size(), 244u);
        ASSERT_LE(scene.state().dots.size(), 240u);
    }
    EXPECT_EQ(scene.state().ripples.data(), ripples);
    EXPECT_EQ(scene.state().rings.data(), rings);
    EXPECT_EQ(scene.state().dots.data(), dots);
}

TEST(RainScene, DeterministicForItsSeed)
{
    const auto a = SH::run(SH::Visualizer::rain, 1, SH::Script::breakdownDrop, SH::Look::dark);
    const auto b = SH::run(SH::Visualizer::rain, 1, SH::Script::breakdownDrop, SH::Look::dark);
    const auto c = SH::run(SH::Visualizer::rain, 2, SH::Script::breakdownDrop, SH::Look::dark);
    ASSERT_EQ(a.shots.size(), b.shots.size());
    for (std::size_t i = 0; i < a.shots.size(); ++i)
        EXPECT_EQ(SH::difference(a.shots[i].image, b.shots[i].image), 0);
    // Another seed has to show in the first shot already.
    EXPECT_GT(SH::difference(a.shots[0].image, c.shots[0].image), 0);
    EXPECT_EQ(a.glow.back(), 0);
}

TEST(RainScene, Sheets)
{
    // Writes the sheets and checks only how many there are, not their pixels.
    EXPECT_EQ(SH::writeSheets(SH::Visualizer::rain).size(), 2u);
}
