// The ripples scene: the opening rings, drops, beats during a breakdown, the figure's delay and
// the treble glints.
#include "ModernUI/Visualizer/Scenes/RipplesScene.hpp"

#include "Support/Scenes/SceneHarness.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

using namespace modernui;

namespace {

// A sine of amplitude 0.6 advancing 0.5 radians a sample, so one period is about 12.6 samples.
// Fields not set here keep the values of silence(), so a test that needs a certain treble or
// breakdown sets it on the returned copy.
VisualizerInput ripplesSound(bool beat = false, bool drop = false)
{
    VisualizerInput input = VisualizerInput::silence();
    input.level = 0.5f;
    input.pulse = 0.3f;
    input.beat = beat;
    input.drop = drop;
    for (std::size_t i = 0; i < input.scope.size(); ++i)
        input.scope[i] = 0.6f * std::sin(static_cast<float>(i) * 0.5f);
    return input;
}

// The first seed from 1 up whose scene starts at the spacing index.
std::uint64_t ripplesSeedFor(int spacing)
{
    // The search has no upper bound: it returns only because some seed yields the index, so
    // callers must pass an index the scene can start at.
    for (std::uint64_t seed = 1;; ++seed)
        if (RipplesScene(seed).state().spacing == spacing)
            return seed;
}

// The mean canvas value of the pixels whose centres lie within half a pixel of radius r.
float ripplesRadialMean(const FlowCanvas& canvas, float r)
{
    float sum = 0;
    int count = 0;
    for (int row = 0; row < canvas.height(); ++row)
        for (int col = 0; col < canvas.width(); ++col) {
            // Pixel centres are measured from the middle of the canvas and divided by unit(),
            // which gives the coordinates the scene's radii use. With a width of 92, column 46
            // lies half a pixel right of the middle.
            const float x = (static_cast<float>(col) + 0.5f - static_cast<float>(canvas.width()) / 2) / canvas.unit();
            const float y = (static_cast<float>(row) + 0.5f - static_cast<float>(canvas.height()) / 2) / canvas.unit();
            // The distance is scaled back to pixels, so the sampled band stays one pixel wide
            // whatever the canvas resolution.
            if (std::abs(std::sqrt(x * x + y * y) - r) * canvas.unit() <= 0.5f) {
                sum += canvas.pixels()[static_cast<std::size_t>(row * canvas.width() + col)];
                ++count;
            }
        }
    // A radius that meets no pixel centre gives 0 rather than a division by zero, so a ring wholly
    // outside the canvas counts as dark.
    return count > 0 ? sum / static_cast<float>(count) : 0;
}

void ripplesExpectRing(const std::vector<FlowPoint>& points, float radius, std::size_t count)
{
    // The count is asserted first, because an empty list would pass the loop below without
    // checking anything.
    ASSERT_EQ(points.size(), count);
    for (const FlowPoint p : points)
        EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y), radius, 1e-5);
}

// Enough dt-0.1 ticks of sound that activity is 1 to the last bits and treble follows the input at
// once.
void ripplesSettle(RipplesScene& scene, const VisualizerInput& input)
{
    for (int i = 0; i < 300; ++i)
        scene.update(input, 0.1);
    // A failed ASSERT returns from this helper only; the calling test carries on.
    ASSERT_NEAR(scene.state().activity, 1, 1e-12);
}

} // namespace

TEST(RipplesScene, OpeningRingsAtTheRippleRadii)
{
    struct Case {
        int spacing;
        int rings;
    };
    // Each case pairs a starting spacing index with the number of rings whose radius is below 1.3.
    for (const Case c : {Case{0, 4}, Case{1, 5}, Case{2, 3}, Case{3, 5}}) {
        RipplesScene scene(ripplesSeedFor(c.spacing));
        const float k = RipplesScene::spacings[static_cast<std::size_t>(c.spacing)];
        // One silent tick on a fresh scene is enough to paint the opening. It counts as rested but
        // not as played.
        scene.update(VisualizerInput::silence(), 1.0 / 30);
        ASSERT_TRUE(scene.state().rested);
        EXPECT_FALSE(scene.state().played);
        ripplesExpectRing(scene.state().points, 0.06f, 16);
        const FlowCanvas& canvas = scene.state().canvas;
        int rings = 0;
        // Ring i lies where k times the square root of r equals 2 pi i + pi / 2, a crest of the
        // sine. With k = 26 the radii are about 0.09, 0.30, 0.62 and 1.06; i = 5 gives 1.61, past
        // the limit, so four rings are counted.
        for (int i = 1;; ++i) {
            const float root =
                (2 * std::numbers::pi_v<float> * static_cast<float>(i) + std::numbers::pi_v<float> / 2) / k;
            const float r = root * root;
            if (r >= 1.3f) {
                // The next ripple radius stays dark, even where it would still cross the canvas.
                EXPECT_EQ(ripplesRadialMean(canvas, r), 0) << k;
                break;
            }
            ++rings;
            // The required brightness falls with the radius: at least 0.12 at radius 0.3, but only
            // 0.08 at radius 1.
            EXPECT_GT(ripplesRadialMean(canvas, r), 0.2f * (0.7f - 0.3f * r)) << k << " ring " << i;
            if (r > 0.1f && i > 1) {
                // Half a turn back from the crest is the trough between two rings, which must be
                // fully dark. With k = 26 and i = 2 it falls at radius 0.18, between the rings at
                // 0.09 and 0.30.
                const float inner =
                    (2 * std::numbers::pi_v<float> * (static_cast<float>(i) - 0.5f) + std::numbers::pi_v<float> / 2)
                    / k;
                EXPECT_EQ(ripplesRadialMean(canvas, inner * inner), 0)
                    << k << " between rings " << i - 1 << " and " << i;
            }
        }
        EXPECT_EQ(rings, c.rings) << k;
        // After music, a silence paints only the small ring.
        const std::vector<float> before(canvas.pixels().begin(), canvas.pixels().end());
        // canvas refers to the live state, so the pixels were copied before this second silent
        // tick. The comparison is exact: a rested scene may not repaint or fade.
        scene.update(VisualizerInput::silence(), 1.0 / 30);
        EXPECT_EQ(std::vector<float>(canvas.pixels().begin(), canvas.pixels().end()), before) << "rested";
    }
}

TEST(RipplesScene, DropsRingAndMoveTheSpacingOn)
{
    RipplesScene scene(ripplesSeedFor(0));
    for (int i = 0; i < 10; ++i)
        scene.update(ripplesSound(), 1.0 / 30);
    std::vector<float> seen;
    for (int drop = 0; drop < 4; ++drop) {
        // This has to be a copy, since the update changes the state in place; after can be a
        // reference because it is read before the next update.
        const RipplesScene::State before = scene.state();
        scene.update(ripplesSound(false, true), 1.0 / 30);
        const RipplesScene::State& after = scene.state();
        EXPECT_EQ(after.direction, -before.direction);
        EXPECT_EQ(after.hues.index, before.hues.index + 1);
        EXPECT_EQ(after.canvas.morphSteps(), 20);
        seen.push_back(RipplesScene::spacings[static_cast<std::size_t>(after.spacing)]);
        // The drop ring, radius 0.3, is what the glints fall on.
        ripplesExpectRing(after.points, 0.3f, 42);
        for (int i = 0; i < 5; ++i)
            scene.update(ripplesSound(), 1.0 / 30);
    }
    // The scene starts at index 0, and the four drops give four different spacings.
    EXPECT_EQ(seen, (std::vector<float>{34, 22, 30, 26}));
}

TEST(RipplesScene, BeatsInABreakdownDoNotFlare)
{
    for (const float breakdown : {0.0f, 1.0f}) {
        VisualizerInput input = ripplesSound();
        input.breakdown = breakdown;
        // Two scenes with the same seed get the same 60 ticks, so the beat flag of the last tick
        // is the only thing that can make their pixels differ.
        RipplesScene plain(8);
        RipplesScene beaten(8);
        for (int i = 0; i < 60; ++i) {
            plain.update(input, 1.0 / 30);
            beaten.update(input, 1.0 / 30);
        }
        VisualizerInput beat = input;
        beat.beat = true;
        plain.update(input, 1.0 / 30);
        beaten.update(beat, 1.0 / 30);
        const auto a = plain.state().canvas.pixels();
        const auto b = beaten.state().canvas.pixels();
        if (breakdown > 0) {
            // Calm is asserted first, so that a breakdown that never took hold is not mistaken for
            // a beat being held back.
            ASSERT_GE(beaten.state().calm, 0.4);
            EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end()));
        } else {
            // Only rises count: the largest gain of any pixel over the scene that had no beat.
            float brighter = 0;
            for (std::size_t i = 0; i < a.size(); ++i)
                brighter = std::max(brighter, b[i] - a[i]);
            EXPECT_GT(brighter, 0.3f) << "the figure repainted brightly";
        }
    }
}

TEST(RipplesScene, DelaySettlesOnTheQuarterPeriod)
{
    // The sine has a period of 4 x quarter samples, from 12 to 72, so even the longest fits in 76
    // samples. For quarter 5 the delay must end between 4.99 and 7.01.
    for (int quarter = 3; quarter <= 18; ++quarter) {
        VisualizerInput input = ripplesSound();
        for (std::size_t i = 0; i < input.scope.size(); ++i)
            input.scope[i] = 0.7f * std::sin(2 * std::numbers::pi_v<float> * static_cast<float>(i) / (4.0f * quarter));
        RipplesScene scene(3);
        for (int i = 0; i < 60; ++i)
            scene.update(input, 1.0 / 30);
        // The first lag whose correlation over 76 samples is not positive: the quarter period or
        // a sample or two past it.
        EXPECT_GE(scene.state().delay, static_cast<float>(quarter) - 0.01f) << quarter;
        EXPECT_LE(scene.state().delay, static_cast<float>(quarter) + 2.01f) << quarter;
    }
}

TEST(RipplesScene, ShortScopesDrawNoFigure)
{
    RipplesScene scene(3);
    VisualizerInput input = ripplesSound();
    // Twenty samples are too few for a figure: both point lists stay empty and the delay reads 10.
    input.scope.resize(20);
    scene.update(input, 1.0 / 30);
    EXPECT_TRUE(scene.state().points.empty());
    EXPECT_TRUE(scene.state().smooth.empty());
    EXPECT_EQ(scene.state().delay, 10);
    // An empty scope must be accepted as well, and the tick still counts as played.
    input.scope.clear();
    scene.update(input, 1.0 / 30);
    EXPECT_TRUE(scene.state().played);
}

TEST(RipplesScene, GlintsFollowTheTreble)
{
    struct Case {
        float treble;
        int glints;
    };
    // The counts fit the whole part of 16 x (treble - 0.25): 0.3 gives 0.8 and so none, 0.3125
    // exactly 1, 0.5 gives 4 and 1 gives 12.
    for (const Case c : {Case{0.3f, 0}, Case{0.3125f, 1}, Case{0.5f, 4}, Case{1, 12}}) {
        VisualizerInput input = ripplesSound();
        input.treble = c.treble;
        RipplesScene scene(5);
        ripplesSettle(scene, input);
        // The match must be exact, because 0.3125 sits right on a step and a value slightly below
        // it would lose the glint.
        ASSERT_EQ(static_cast<float>(scene.state().treble), c.treble);
        // Glints are counted through the random draws they use, two each. A copy of the generator
        // is advanced by that many and must equal the scene's own after one more tick; for treble
        // 0.5 that is 8 draws. Anything else drawing in that tick would break the match.
        SceneRandom expected = scene.state().random;
        for (int i = 0; i < 2 * c.glints; ++i)
            expected.next();
        scene.update(input, 0.1);
        EXPECT_EQ(scene.state().random, expected) << c.treble;
    }
}
