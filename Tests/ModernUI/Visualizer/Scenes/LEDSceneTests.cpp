// The Retro LEDs scene: its grid, the lit runs and peaks, the afterglow, the row colours and the
// cached grid pictures.
#include "ModernUI/Visualizer/Scenes/LEDScene.hpp"

#include "ModernUI/Drawing/BitmapContext.hpp"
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

// All 19 bars get one height and the level follows them. NaN is not above 0, so it gives a level
// of 0, while infinity gives 0.5.
VisualizerInput ledBars(float bar)
{
    VisualizerInput input = VisualizerInput::silence();
    input.bars.assign(19, bar);
    input.level = bar > 0 ? 0.5f : 0.0f;
    return input;
}

// Drawing is also what builds the scene's art and its lists of lit and fading cells, so tests draw
// before they read those.
QImage ledFrame(LEDScene& scene, SH::Look look, double scale = 2)
{
    auto image = SceneRenderer::renderScene(scene, SH::style(look), QSizeF(92, 92), scale);
    EXPECT_TRUE(image);
    return image ? *image : QImage();
}

// Only the deep colour and the light flag vary, so a difference between row colours comes from one
// of these two.
SceneStyle ledStyle(RGB deep, bool isLight)
{
    return SceneStyle(RGB(0.9, 0.9, 0.9), RGB(0.5, 0.8, 0.8), RGB(0.2, 0.6, 0.7), {RGB(1, 0.5, 0.2)}, deep,
                      RGB(0.1, 0.1, 0.1), isLight);
}

} // namespace

TEST(LEDScene, LayoutAt92Points)
{
    LEDScene scene;
    EXPECT_EQ(scene.glow(), 0.4);
    EXPECT_EQ(scene.framesPerSecond(), 30);
    // The layout belongs to the art, which is made while drawing; reading it before a first frame
    // would have nothing to read.
    ledFrame(scene, SH::Look::dark, 1);
    const auto& layout = scene.state().art->layout;
    EXPECT_EQ(layout.pitch, QSizeF(6, 4));
    EXPECT_EQ(layout.led, QSizeF(4, 3));
    // 12 columns of 6 less the last gap of 2 are 70 wide, and (92 - 70) / 2 gives 11.
    EXPECT_EQ(layout.origin, QPointF(11, 27));
    // Cells tile a column: row 13's cell starts half a gap above its LED, row 0's ends half below.
    EXPECT_EQ(layout.run(0, 0, 14), QRectF(10, 26.5, 6, 56));
    // Rows count from the bottom and the end row is not included. The grid's cells end at 82.5, so
    // row 3 starts at 82.5 - 4 x 4 = 66.5, and column 11 at 10 + 11 x 6 = 76.
    EXPECT_EQ(layout.run(11, 3, 4), QRectF(76, 66.5, 6, 4));
}

TEST(LEDScene, SilenceAndEmptyBarsDrawOnlyTheUnlitGrid)
{
    VisualizerInput empty = VisualizerInput::silence();
    empty.bars.clear();
    // Bars of height zero and no bars at all must look the same.
    for (const VisualizerInput& input : {VisualizerInput::silence(), empty}) {
        LEDScene scene;
        for (int i = 0; i < 30; ++i)
            scene.update(input, SH::tick);
        for (const float light : scene.state().light)
            EXPECT_EQ(light, 0.0f);
        for (const auto look : SH::looks) {
            const QImage frame = ledFrame(scene, look);
            EXPECT_TRUE(scene.state().lit.empty());
            for (const auto& list : scene.state().fading)
                EXPECT_TRUE(list.empty());
            // With nothing lit or fading, the frame has to equal the stored grid picture itself.
            EXPECT_EQ(SH::difference(frame, scene.state().art->unlit), 0);
            // Keeps the comparison above from passing on two blank pictures.
            EXPECT_GT(SH::coverage(frame, 4), 0.05);
        }
    }
}

TEST(LEDScene, FullColumnsAreOneRunWithoutPeakOrAfterglow)
{
    LEDScene scene;
    scene.update(ledBars(1), SH::tick);
    ledFrame(scene, SH::Look::dark);
    const auto& s = scene.state();
    // One rectangle for each of the 12 columns: neighbouring lit cells join into a single run, and
    // a peak resting on top of its bar adds none of its own.
    ASSERT_EQ(s.lit.size(), 12u);
    for (int c = 0; c < 12; ++c) {
        EXPECT_EQ(s.lit[static_cast<std::size_t>(c)], s.art->layout.run(c, 0, 14));
        EXPECT_EQ(s.peaks[static_cast<std::size_t>(c)], 14.0f);
    }
    for (const auto& list : s.fading)
        EXPECT_TRUE(list.empty());
}

TEST(LEDScene, PeaksHoldThenFallOntoTheBar)
{
    LEDScene scene;
    scene.update(ledBars(1), 0.1);
    // Four frames of 0.1 s leave 0.05 s of hold, the fifth uses it up: the peak has not moved.
    for (int i = 0; i < 5; ++i)
        scene.update(ledBars(0), 0.1);
    EXPECT_EQ(scene.state().peaks[3], 14.0f);
    // The hold starts at 0.45 s and may run below zero. The frame that uses it up does not move
    // the peak; falling starts with the next one.
    EXPECT_NEAR(scene.state().holds[3], -0.05, 1e-12);
    // 40 LEDs/s^2: the speed grows by 4 per frame and the peak falls by speed x 0.1.
    scene.update(ledBars(0), 0.1);
    EXPECT_FLOAT_EQ(scene.state().falls[3], 4);
    EXPECT_FLOAT_EQ(scene.state().peaks[3], 13.6f);
    // The speed is now 8, so this frame takes 0.8 more.
    scene.update(ledBars(0), 0.1);
    EXPECT_FLOAT_EQ(scene.state().peaks[3], 12.8f);
    for (int i = 0; i < 20; ++i)
        scene.update(ledBars(0), 0.1);
    // The fall adds up to 0.4 x n(n + 1) / 2 LEDs after n frames, which passes 14 at the 8th. The
    // peak then stops on the bar, here at 0, and does not go below it.
    EXPECT_EQ(scene.state().peaks[3], 0.0f);

    // A falling peak over a dark column shows as one LED while above 0.5, not at or below it.
    struct Case {
        double dt;
        float peak;
        std::size_t shown;
    };
    // Column 0 (p = 1/24) lights one LED: (0.1 p + b - 0.2) / 0.76 = 1 / 14.
    const float oneLED = 0.2f + 0.76f / 14 - 0.1f / 24;
    // A longer step gives both more speed and more distance: 4 x 0.1 = 0.4 leaves 0.6, and 5 x
    // 0.125 = 0.625 leaves 0.375.
    for (const Case c : {Case{0.1, 0.6f, 1}, Case{0.125, 0.375f, 0}}) {
        SCOPED_TRACE(c.dt);
        LEDScene falling;
        // A step of zero is valid: bars and peaks still jump up at once.
        falling.update(ledBars(oneLED), 0);
        ASSERT_EQ(falling.state().peaks[0], 1.0f);
        // The other columns get the same input and have rectangles of their own, so only those at
        // the left edge of column 0 are counted.
        const auto inColumn0 = [&] {
            const QRectF column = falling.state().art->layout.run(0, 0, 14);
            std::size_t count = 0;
            for (const QRectF& rect : falling.state().lit)
                count += rect.left() == column.left() ? 1 : 0;
            return count;
        };
        // Held on the lit LED: only the lit run itself.
        ledFrame(falling, SH::Look::dark);
        EXPECT_EQ(inColumn0(), 1u);
        EXPECT_EQ(falling.state().lit[0], falling.state().art->layout.run(0, 0, 1));
        // Uses up the hold without moving the peak. It also lets the afterglow die away, so that
        // any rectangle found later can only be the peak.
        falling.update(ledBars(0), 0.45);
        falling.update(ledBars(0), c.dt);
        ASSERT_FLOAT_EQ(falling.state().peaks[0], c.peak);
        ledFrame(falling, SH::Look::dark);
        EXPECT_EQ(inColumn0(), c.shown);
    }
}

TEST(LEDScene, AfterglowBuckets)
{
    struct Case {
        float light;
        int bucket; // -1: not drawn
        double alpha;
    };
    for (const Case c : {Case{0.7f, 2, 0.75}, Case{0.4f, 1, 0.45}, Case{0.1f, 0, 0.2}, Case{0.04f, -1, 0}}) {
        SCOPED_TRACE(c.light);
        LEDScene scene;
        scene.update(ledBars(1), SH::tick);
        // Light decays as exp(-t / 0.035), and this is that formula solved for t: 0.7 needs about
        // 0.0125 s. Even 0.04 takes only 0.113 s, so the peaks are still held at the top.
        scene.update(ledBars(0), -0.035 * std::log(static_cast<double>(c.light)));
        EXPECT_NEAR(scene.state().light[5], c.light, 1e-6);
        const QImage frame = ledFrame(scene, SH::Look::light);
        const auto& s = scene.state();
        // All 12 x 14 = 168 cells have the same light and so fall into one bucket; the other two
        // stay empty.
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(s.fading[static_cast<std::size_t>(j)].size(), j == c.bucket ? 168u : 0u);
        // The held peaks light row 13 fully.
        ASSERT_EQ(s.lit.size(), 12u);
        for (int c = 0; c < 12; ++c)
            EXPECT_EQ(s.lit[static_cast<std::size_t>(c)], s.art->layout.run(c, 13, 14));
        // The cells tile the grid, so the frame is the lit picture at the bucket's alpha over the
        // unlit one (the light look casts no shadow beyond the LEDs), row 13 at full alpha.
        auto expected = BitmapContext::make(184, 184);
        ASSERT_TRUE(expected);
        DrawContext& context = expected->context();
        context.scaleBy(2, 2);
        // The pictures have the same 184 pixels as the bitmap, so no smoothing is needed, and any
        // would blur the comparison.
        context.setInterpolationQuality(InterpolationQuality::none);
        const QRectF area(0, 0, 92, 92);
        context.draw(s.art->unlit, area);
        // The clip to row 13 must be undone before the second drawing, which covers the whole
        // grid.
        context.saveGState();
        context.clip(s.lit);
        context.draw(s.art->lit, area);
        context.restoreGState();
        context.setAlpha(c.alpha);
        if (c.bucket >= 0)
            context.draw(s.art->lit, area);
        // One step of difference is allowed for rounding, as the two pictures are blended in
        // different ways.
        EXPECT_LE(SH::difference(frame, expected->makeImage()), 1);
    }
}

TEST(LEDScene, RowColours)
{
    struct Case {
        SceneStyle style;
        int row;
        double hue, saturation, brightness;
    };
    // This deep colour has a hue of 0.5 and keeps the usual green of 0.36 at the bottom; the one
    // at hue 0.8 below starts from 0.53 instead.
    const SceneStyle dark = ledStyle(RGB(0.05, 0.2, 0.2), false);
    const SceneStyle cool = ledStyle(RGB::fromHSB(0.8, 0.6, 0.3), false);
    // Same hue as the cool style, but a light style keeps 0.36 at the bottom; it differs in
    // saturation and brightness.
    const SceneStyle light = ledStyle(RGB::fromHSB(0.8, 0.6, 0.9), true);
    // The row's height, row / 13, picks one of three bands. Row 7 at 0.538 is below 0.56 and gets
    // 0.53 - 0.038 = 0.492. Row 8 at 0.615 is in the middle band and gets 0.14 - 0.006 = 0.134.
    // Row 11 at 0.846 is past the middle band and has the fixed hue 0.995. On a light style the
    // middle band is brighter, 0.72 against 0.55.
    for (const Case& c :
         {Case{dark, 0, 0.36, 0.78, 1}, Case{cool, 0, 0.53, 0.78, 1},
          Case{cool, 7, 0.53 - 0.04 * (7 / 13.0) / 0.56, 0.78, 1},
          Case{dark, 8, 0.14 - 0.03 * (8 / 13.0 - 0.56) / 0.28, 0.78, 1}, Case{dark, 11, 0.995, 0.78, 1},
          Case{dark, 13, 0.995, 0.78, 1}, Case{light, 0, 0.36, 0.95, 0.55},
          Case{light, 10, 0.14 - 0.03 * (10 / 13.0 - 0.56) / 0.28, 0.95, 0.72}, Case{light, 13, 0.995, 0.95, 0.55}}) {
        SCOPED_TRACE(c.row);
        const RGB::HSB hsb = LEDScene::rowColour(c.style, c.row).hsb();
        EXPECT_NEAR(hsb.hue, c.hue, 1e-9);
        EXPECT_NEAR(hsb.saturation, c.saturation, 1e-9);
        EXPECT_NEAR(hsb.brightness, c.brightness, 1e-9);
    }
    // The harness's dark teal is not a cool variant.
    EXPECT_NEAR(LEDScene::rowColour(SH::style(SH::Look::dark), 0).hsb().hue, 0.36, 1e-9);
}

TEST(LEDScene, GridPicturesFollowScaleSizeAndStyle)
{
    LEDScene scene;
    ledFrame(scene, SH::Look::dark, 1);
    // A QImage keeps its cache key while its contents are untouched, so an equal key after the
    // next frame shows that the picture was reused and not drawn again.
    const qint64 unlit = scene.state().art->unlit.cacheKey();
    EXPECT_EQ(scene.state().art->unlit.size(), QSize(92, 92));
    EXPECT_EQ(scene.state().art->unlit.format(), QImage::Format_RGBA8888_Premultiplied);
    ledFrame(scene, SH::Look::dark, 1);
    EXPECT_EQ(scene.state().art->unlit.cacheKey(), unlit);
    ledFrame(scene, SH::Look::dark, 2);
    EXPECT_EQ(scene.state().art->scale, 2);
    EXPECT_EQ(scene.state().art->unlit.size(), QSize(184, 184));
    EXPECT_EQ(scene.state().art->lit.size(), QSize(184, 184));
    ledFrame(scene, SH::Look::light, 2);
    EXPECT_TRUE(scene.state().art->style.isLight);

    // Less than a device pixel: no pictures and nothing drawn.
    auto bitmap = BitmapContext::make(4, 4);
    ASSERT_TRUE(bitmap);
    // Full bars, so that there would be something to draw if the tiny size were not caught.
    scene.update(ledBars(1), SH::tick);
    scene.draw(bitmap->context(), QSizeF(0.4, 3), SH::style(SH::Look::dark));
    // The art itself still exists, but with null pictures, so code that uses them has to allow for
    // that.
    EXPECT_TRUE(scene.state().art->unlit.isNull());
    EXPECT_TRUE(scene.state().art->lit.isNull());
    EXPECT_EQ(SH::coverage(bitmap->makeImage(), 1), 0);
}

TEST(LEDScene, BadTimeStepsAndBarsChangeNothing)
{
    LEDScene scene;
    scene.update(ledBars(0.6f), SH::tick);
    const LEDScene::State before = scene.state();
    for (const double dt : {std::numeric_limits<double>::quiet_NaN(), -1.0}) {
        // The bars drop to zero here, so accepting a bad step would show in the light and the
        // holds.
        scene.update(ledBars(0), dt);
        EXPECT_EQ(scene.state().light, before.light) << dt;
        EXPECT_EQ(scene.state().peaks, before.peaks) << dt;
        EXPECT_EQ(scene.state().holds, before.holds) << dt;
        EXPECT_EQ(scene.state().falls, before.falls) << dt;
    }
    // Infinity counts as dark, not as a full bar.
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        LEDScene fresh;
        fresh.update(ledBars(bad), SH::tick);
        for (const float light : fresh.state().light)
            EXPECT_EQ(light, 0.0f);
        for (const float peak : fresh.state().peaks)
            EXPECT_EQ(peak, 0.0f);
    }
}

TEST(LEDScene, SameInputsSameFrames)
{
    // The seeds differ on purpose: this scene draws nothing at random, so runs 1 and 2 must match
    // exactly.
    const auto a = SH::run(SH::Visualizer::leds, 1, SH::Script::breakdownDrop, SH::Look::dark);
    const auto b = SH::run(SH::Visualizer::leds, 2, SH::Script::breakdownDrop, SH::Look::dark);
    // The loop reads both lists by one index, so a difference in length has to end the test first.
    ASSERT_EQ(a.shots.size(), b.shots.size());
    for (std::size_t i = 0; i < a.shots.size(); ++i)
        EXPECT_EQ(SH::difference(a.shots[i].image, b.shots[i].image), 0);
    for (const double glow : a.glow)
        EXPECT_EQ(glow, 0.4);
    // The music lights more than the unlit grid.
    LEDScene silent;
    // The silent scene is drawn without a single update, which shows the bare grid to compare
    // with.
    EXPECT_GT(SH::coverage(a.shot(720), 64), SH::coverage(ledFrame(silent, SH::Look::dark), 64) + 0.01);
}

TEST(LEDScene, Sheets)
{
    EXPECT_EQ(SH::writeSheets(SH::Visualizer::leds).size(), 2u);
}
