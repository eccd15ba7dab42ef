// The scene renderer: showing and cross-fading scenes, its clocks, frame sizes and the two post
// effects.
#include "ModernUI/Drawing/BitmapContext.hpp"
#include "ModernUI/Drawing/Png.hpp"
#include "ModernUI/Visualizer/AudioFeatures.hpp"
#include "ModernUI/Visualizer/SceneRenderer.hpp"
#include "ModernUI/Visualizer/SceneSheet.hpp"
#include "ModernUI/Visualizer/VisualizerInput.hpp"
#include "Support/Scenes/SceneHarness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

using namespace modernui;
namespace SH = testsupport::SceneHarness;
using Visualizer = ModernPlayerState::Visualizer;
using Effect = ModernPlayerState::VisualizerEffect;

namespace {

// Counts its calls, fills the whole area with one colour and reports a fixed glow.
class RendererProbeScene final : public VisualizerScene {
public:
    // The seed is only stored, not used for drawing, so a test can read back which value the
    // renderer passed to the factory.
    RendererProbeScene(std::uint64_t seed, QColor color, double glow)
        : seed(seed)
        , color(color)
        , glowValue(glow)
    {
    }

    // Leaves the input alone and records the step exactly as the renderer hands it over, which
    // shows whether a tick reached the scene clamped, zeroed or untouched.
    void update(const VisualizerInput&, double dt) override
    {
        ++updates;
        lastDt = dt;
    }
    // Fills in points from the origin to the given size, so the fill reaches the last pixel only
    // if the renderer has already scaled the context.
    void draw(DrawContext& context, QSizeF size, const SceneStyle&) override
    {
        ++draws;
        context.setFillColor(color);
        context.fill(QRectF(QPointF(0, 0), size));
    }
    double glow() const override { return glowValue; }

    std::uint64_t seed;
    QColor color;
    double glowValue;
    int updates = 0;
    int draws = 0;
    // Starts at a value that no test passes as a tick. A later reading of 0 therefore proves that
    // update ran with a zero step and was not skipped.
    double lastDt = -99;
};

// Keeps a shared pointer to each scene it makes, in order of creation, so made[0] is the first
// scene shown. A scene stays readable here even after the renderer has dropped it.
struct RendererProbeFactory {
    std::vector<std::shared_ptr<RendererProbeScene>> made;
    QColor color = QColor(128, 128, 128);

    // The returned function captures this, so the probe factory must stay where it is and outlive
    // the renderer's use of it. The tests declare it before the renderer for that reason.
    SceneRenderer::SceneFactory factory()
    {
        return [this](Visualizer, std::uint64_t seed) {
            // The glow is taken from the count before the new scene is added: the first scene gets
            // 0.1, the second 0.2. Different values let a test see how two glows are blended. The
            // colour is read at this moment too, so it must be set before show.
            auto scene = std::make_shared<RendererProbeScene>(seed, color, 0.1 * static_cast<double>(made.size() + 1));
            made.push_back(scene);
            return scene;
        };
    }
};

// Silence with only level and pulse raised. Both are floats, which is why the expected values
// further down are written with 0.8f: a double 0.8 would differ in the late digits.
VisualizerInput rendererLoudInput()
{
    VisualizerInput input = VisualizerInput::silence();
    input.level = 0.5f;
    input.pulse = 0.8f;
    return input;
}

// Reads the four bytes in memory order, which for RGBA8888 is red, green, blue, alpha with the
// colours premultiplied. The coordinates are device pixels, not points, and must lie inside the
// image, because nothing here checks them.
std::array<int, 4> rendererPixel(const QImage& image, int x, int y)
{
    const uchar* p = image.constScanLine(y) + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

} // namespace

TEST(SceneRendererTest, SeedsAdvanceOncePerNewScene)
{
    RendererProbeFactory probes;
    SceneRenderer renderer(1, probes.factory());
    renderer.show(Visualizer::spectrum, false);
    renderer.show(Visualizer::halo, false);
    ASSERT_EQ(probes.made.size(), 2u);
    // The seed is advanced before the scene is made, so even the first scene gets 1 plus one step
    // and not the starting seed itself.
    EXPECT_EQ(probes.made[0]->seed, 1 + 0x9E3779B9ull);
    EXPECT_EQ(probes.made[1]->seed, 1 + 2 * 0x9E3779B9ull);
    EXPECT_EQ(renderer.mode(), Visualizer::halo);

    // Wrapping addition.
    RendererProbeFactory wrapping;
    SceneRenderer high(std::numeric_limits<std::uint64_t>::max(), wrapping.factory());
    high.show(Visualizer::spectrum, false);
    // The largest 64-bit value plus the step wraps to the step minus 1.
    EXPECT_EQ(wrapping.made[0]->seed, 0x9E3779B9ull - 1);
}

TEST(SceneRendererTest, PseudoChoicesAndTheCurrentChoiceChangeNothing)
{
    RendererProbeFactory probes;
    SceneRenderer renderer(1, probes.factory());
    // With nothing shown yet, both pseudo choices must leave the renderer empty: no mode, no
    // scene, and a seed still at its starting value.
    for (Visualizer ignored : {Visualizer::rotate, Visualizer::off}) {
        renderer.show(ignored, true);
        EXPECT_FALSE(renderer.mode());
        EXPECT_FALSE(renderer.scene());
        EXPECT_EQ(renderer.seed(), 1u);
    }
    renderer.show(Visualizer::spectrum, false);
    const auto shown = renderer.scene();
    // Asking again for the scene on show must not restart it or begin a fade, even with animation
    // on. The comparison is by pointer, so an equal but newly made scene would fail.
    for (Visualizer again : {Visualizer::spectrum, Visualizer::rotate, Visualizer::off}) {
        renderer.show(again, true);
        EXPECT_EQ(renderer.scene(), shown);
        EXPECT_FALSE(renderer.outgoing());
        EXPECT_EQ(renderer.fade(), 1);
        EXPECT_EQ(renderer.mode(), Visualizer::spectrum);
        EXPECT_EQ(renderer.seed(), 1 + 0x9E3779B9ull);
    }
    // Six ignored requests around one real one still leave a single call to the factory.
    EXPECT_EQ(probes.made.size(), 1u);
}

TEST(SceneRendererTest, AnimatedShowWithoutASceneIsACut)
{
    RendererProbeFactory probes;
    SceneRenderer renderer(1, probes.factory());
    // There is nothing to fade from, so the animation flag has no effect and the fade is complete
    // at once.
    renderer.show(Visualizer::spectrum, true);
    EXPECT_EQ(renderer.fade(), 1);
    EXPECT_FALSE(renderer.outgoing());
    EXPECT_TRUE(renderer.scene());

    // A second animated show fades; a third replaces the scene still fading out.
    renderer.show(Visualizer::halo, true);
    // The fade starts at exactly 0 and moves only with update, so between show and the next tick
    // the outgoing scene still has the whole share.
    EXPECT_EQ(renderer.fade(), 0);
    EXPECT_EQ(renderer.outgoing(), probes.made[0]);
    renderer.show(Visualizer::tunnel, true);
    // The outgoing scene is now halo, the one that was current a moment ago. Spectrum, which was
    // still fading out, is gone, so at most two scenes are held at a time.
    EXPECT_EQ(renderer.outgoing(), probes.made[1]);
    // An unanimated show is a cut that drops the outgoing scene.
    renderer.show(Visualizer::rain, false);
    EXPECT_EQ(renderer.fade(), 1);
    EXPECT_FALSE(renderer.outgoing());
}

TEST(SceneRendererTest, FadeRunsOnTheUnclampedTick)
{
    RendererProbeFactory probes;
    SceneRenderer renderer(1, probes.factory());
    renderer.show(Visualizer::spectrum, false);
    renderer.show(Visualizer::halo, true);
    // The expected fractions below are worked out from this duration, so a changed default stops
    // the test here instead of failing in the arithmetic.
    ASSERT_DOUBLE_EQ(renderer.fadeDuration, 0.9);
    renderer.update(VisualizerInput::silence(), 0.5);
    // A step of 0.5 s is twice the 0.25 s cap of the clocks, yet the fade counts it in full: 0.5 /
    // 0.9 is about 0.556. With the cap it would be only about 0.278.
    EXPECT_DOUBLE_EQ(renderer.fade(), 0.5 / 0.9);
    EXPECT_TRUE(renderer.outgoing());
    // Both scenes are updated during a fade, so the outgoing one keeps moving while it disappears.
    EXPECT_EQ(probes.made[0]->updates, 1);
    EXPECT_EQ(probes.made[1]->updates, 1);
    EXPECT_DOUBLE_EQ(probes.made[0]->lastDt, 0.5);
    renderer.update(VisualizerInput::silence(), 0.5);
    // The sum would be 1.0 / 0.9, about 1.11. It is held at exactly 1, and reaching 1 is also what
    // releases the outgoing scene.
    EXPECT_EQ(renderer.fade(), 1);
    EXPECT_FALSE(renderer.outgoing());

    renderer.show(Visualizer::tunnel, true);
    renderer.update(VisualizerInput::silence(), 2);
    EXPECT_EQ(renderer.fade(), 1) << "one long tick ends the fade";
    EXPECT_FALSE(renderer.outgoing());
    EXPECT_DOUBLE_EQ(probes.made[2]->lastDt, 2) << "scenes get the tick unclamped";
}

TEST(SceneRendererTest, BadTicksCountAsZero)
{
    RendererProbeFactory probes;
    SceneRenderer renderer(1, probes.factory());
    renderer.show(Visualizer::spectrum, false);
    // A third of a second of loud ticks lifts spin, tracking and activity above zero. Otherwise
    // the checks for unchanged values could pass on clocks that had never moved.
    for (int i = 0; i < 20; ++i)
        renderer.update(rendererLoudInput(), 1.0 / 60);
    renderer.show(Visualizer::halo, true);
    // 0.1 s of 0.9 s puts the fade at about 0.11, so there are still two scenes to watch when the
    // bad ticks arrive.
    renderer.update(rendererLoudInput(), 0.1);
    const double fade = renderer.fade();
    const double spin = renderer.spin();
    const double tracking = renderer.tracking();
    const double activity = renderer.activity();
    ASSERT_GT(spin, 0);
    ASSERT_GT(tracking, 0);
    // None of these may reach the clocks: a single NaN added to a running sum such as spin would
    // stay there for good, and a negative step would run the fade backwards.
    for (double bad :
         {std::nan(""), -1.0, std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        renderer.update(rendererLoudInput(), bad);
        EXPECT_EQ(renderer.fade(), fade) << bad;
        EXPECT_EQ(renderer.spin(), spin) << bad;
        EXPECT_EQ(renderer.tracking(), tracking) << bad;
        EXPECT_EQ(renderer.activity(), activity) << bad;
        // The scenes are still updated on a bad tick, but with a step of 0. The probe's starting
        // value of -99 would show up here if the call had been left out.
        EXPECT_EQ(probes.made[1]->lastDt, 0) << bad;
        EXPECT_EQ(probes.made[0]->lastDt, 0) << bad;
    }
    // The fade still ends afterwards, and both scenes are drawn meanwhile.
    auto frame = renderer.image(QSizeF(10, 10), 1);
    ASSERT_TRUE(frame);
    // Drawing happens only in image, not in update, so one frame after all those ticks gives one
    // draw for each scene.
    EXPECT_EQ(probes.made[0]->draws, 1);
    EXPECT_EQ(probes.made[1]->draws, 1);
    renderer.update(rendererLoudInput(), 1);
    EXPECT_EQ(renderer.fade(), 1);
}

TEST(SceneRendererTest, ClocksFollowSoundAndSilence)
{
    // The factory returns no scene and show is never called, so this also checks that the clocks
    // run without one.
    SceneRenderer renderer(1, [](Visualizer, std::uint64_t) { return std::shared_ptr<VisualizerScene>(); });
    const VisualizerInput loud = rendererLoudInput();
    renderer.update(loud, 0.1);
    // Activity moves towards 1 by three times the step, as a share of the distance left: 0.1 s
    // gives 0.3 from a start of 0.
    EXPECT_DOUBLE_EQ(renderer.activity(), 0.3);
    EXPECT_DOUBLE_EQ(renderer.pulse(), 0.3 * 0.8f);
    // The bracket is 0.125 from the level, 0.12 as a base and 0.144 from the pulse, 0.389 in all.
    // Times 0.1 s and activity 0.3 that is about 0.0117, so louder and more rhythmic sound turns
    // faster.
    EXPECT_DOUBLE_EQ(renderer.spin(), 0.1 * 0.3 * (0.5 * 0.25 + 0.12 + 0.3 * 0.8f * 0.6));
    EXPECT_EQ(renderer.frames(), 1u);
    renderer.update(loud, 1); // the clocks' step is capped at 0.25 s
    // The step of 1 s counts as 0.25 s, a share of 0.75 of the remaining 0.7, which gives 0.825.
    // Without the cap the share would be 3, far past the goal.
    EXPECT_DOUBLE_EQ(renderer.activity(), 0.3 + 0.7 * 0.75);
    for (int i = 0; i < 60; ++i)
        renderer.update(VisualizerInput::silence(), 1.0 / 60);
    // The fall must be quicker than the rise. At the rising rate, 0.825 x 0.95^60 would still be
    // about 0.038 after this second of silence, well above the limit.
    EXPECT_LT(renderer.activity(), 0.001);
    EXPECT_EQ(renderer.frames(), 2u) << "silent ticks are not counted";
}

TEST(SceneRendererTest, CrossFadeDrawsEachSceneAtItsShare)
{
    RendererProbeFactory probes;
    // Opaque white makes the alpha of a finished pixel equal to the share the scenes were drawn
    // with, so the pixel can be checked against the blend directly.
    probes.color = QColor(255, 255, 255);
    SceneRenderer renderer(1, probes.factory());
    renderer.show(Visualizer::spectrum, false);
    renderer.show(Visualizer::halo, true);
    // fade 0.0005: s = 0.00000075, so only the outgoing scene is drawn, at alpha 1 - s.
    renderer.update(VisualizerInput::silence(), 0.0005 * 0.9);
    // The eased share s is f x f x (3 - 2f), not the fade f itself. It is flat near both ends,
    // which is why so small a fade leaves the incoming scene with next to nothing.
    ASSERT_NEAR(renderer.fade(), 0.0005, 1e-12);
    auto frame = renderer.image(QSizeF(4, 4), 1);
    ASSERT_TRUE(frame);
    EXPECT_EQ(probes.made[0]->draws, 1);
    // A scene with a negligible share is not drawn at all, which saves its cost. Updates are not
    // affected by this.
    EXPECT_EQ(probes.made[1]->draws, 0);
    EXPECT_GE(rendererPixel(*frame, 1, 1)[3], 254); // alpha 1 - s

    // fade 0.5: both at alpha 0.5, composited one over the other.
    renderer.update(VisualizerInput::silence(), 0.45 - 0.0005 * 0.9);
    ASSERT_NEAR(renderer.fade(), 0.5, 1e-12);
    frame = renderer.image(QSizeF(4, 4), 1);
    ASSERT_TRUE(frame);
    // The draw counts run on from the first frame: the outgoing scene is at its second draw, the
    // incoming one at its first.
    EXPECT_EQ(probes.made[0]->draws, 2);
    EXPECT_EQ(probes.made[1]->draws, 1);
    EXPECT_NEAR(rendererPixel(*frame, 1, 1)[3], 191, 1); // 0.5 + 0.5 x 0.5
    // The glow is blended between the two scenes, here 0.1 and 0.2 meeting at 0.15. At fade 0.5
    // the eased share is 0.5 as well, so this frame cannot tell which of the two is used.
    EXPECT_NEAR(renderer.glow(), 0.1 + (0.2 - 0.1) * 0.5, 1e-12);
}

TEST(SceneRendererTest, ImageSizes)
{
    SceneRenderer renderer(1);
    renderer.show(Visualizer::spectrum, false);
    const auto frame = renderer.image(QSizeF(100, 50), 2);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->size(), QSize(200, 100));
    EXPECT_EQ(frame->format(), QImage::Format_RGBA8888_Premultiplied);
    // The frame carries its scale as the device pixel ratio, so 200 x 100 pixels are laid out as
    // 100 x 50 points by Qt.
    EXPECT_EQ(frame->devicePixelRatio(), 2);
    EXPECT_EQ(renderer.image(QSizeF(40, 40), 1.5)->devicePixelRatio(), 1.5);
    // 2049 x 2 is 4098 pixels. One side over the limit is enough to refuse the frame, however
    // small the other is.
    EXPECT_FALSE(renderer.image(QSizeF(2049, 1), 2));
    // 0.4 rounds to 0 pixels, and an image without pixels is refused instead of being returned
    // empty.
    EXPECT_FALSE(renderer.image(QSizeF(0.4, 0.4), 1));
    EXPECT_FALSE(renderer.image(QSizeF(10, 10), std::nan("")));
    // 2048 x 2 is 4096 pixels, which is still accepted, next to the 4098 refused above.
    EXPECT_EQ(renderer.image(QSizeF(0.5, 2048), 2)->size(), QSize(1, 4096)) << "halves round away from zero";
    EXPECT_FALSE(renderer.image(QSizeF(10, 10), -1));
    EXPECT_EQ(renderer.image(QSizeF(100, 50), 2)->size(), QSize(200, 100)) << "a refused size leaves it working";
}

// The renderer keeps a canvas's ratio to skip setting it again: frames of one pixel size at
// other ratios, drawn in turn on the same canvases, still carry the ratio each was asked at.
TEST(SceneRendererTest, FramesOfOneSizeCarryTheRatioEachWasAskedAt)
{
    SceneRenderer renderer(1);
    renderer.show(Visualizer::spectrum, false);
    // Each pair multiplies to 200 x 100 pixels: 100 x 2, 200 x 1, 50 x 4. The pair that comes
    // twice in a row covers the unchanged ratio, the others a change in each direction.
    const struct {
        QSizeF size;
        double scale;
    } asks[] = {{{100, 50}, 2}, {{200, 100}, 1}, {{200, 100}, 1}, {{100, 50}, 2}, {{50, 25}, 4}, {{100, 50}, 2}};
    for (const auto& ask : asks) {
        const auto frame = renderer.image(ask.size, ask.scale);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->size(), QSize(200, 100));
        EXPECT_EQ(frame->devicePixelRatio(), ask.scale) << ask.size.width() << " at " << ask.scale;
    }
}

// Frames share their pixels with the renderer's bitmaps: each one handed out keeps the pixels it
// was drawn with, however many frames follow and after the renderer is gone, under every effect.
// Each frame has a cache key no other frame had, though the bitmaps are drawn again in turn.
TEST(SceneRendererTest, AFrameKeepsItsPixelsWhileLaterFramesAreDrawn)
{
    for (const Effect effect : {Effect::none, Effect::vhs, Effect::kaleidoscope}) {
        // The kept frames share their pixels, while the copies are deep and cannot be touched by
        // later drawing. Comparing the two at the end shows whether a kept frame was painted over.
        std::vector<QImage> frames;
        std::vector<QImage> copies;
        std::vector<qint64> keys;
        std::vector<qint64> keptKeys;
        {
            // Lives in an inner block, so the renderer and its bitmaps are destroyed before the
            // kept frames are compared.
            SceneRenderer renderer(7);
            renderer.style = SH::style(SH::Look::dark);
            renderer.effect = effect;
            renderer.show(Visualizer::spectrum, false);
            const auto script = SH::frames(SH::Script::steady120);
            modernui::AudioFeatures features;
            for (std::size_t i = 0; i < 12; ++i) {
                // Takes every tenth entry of the script, so neighbouring frames differ clearly.
                // The features object carries state from call to call and must therefore be fed in
                // order.
                renderer.update(features.next(script[10 * i], 1.0 / 30), 1.0 / 30);
                auto frame = renderer.image(QSizeF(60, 40), 2);
                ASSERT_TRUE(frame);
                // Outside the part the renderer tells it drew the frame is transparent; the
                // spectrum alone tells less than the frame.
                const QRect drawn = renderer.lastDrawn();
                for (int y = 0; y < frame->height(); ++y)
                    for (int x = 0; x < frame->width(); ++x) {
                        if (drawn.contains(x, y))
                            continue;
                        // A pixel value of 0 means that alpha is zero too, so this checks for full
                        // transparency and not just for black.
                        ASSERT_EQ(frame->pixel(x, y), 0u)
                            << "effect " << static_cast<int>(effect) << " at " << x << "," << y;
                    }
                // Both effects work on the whole frame and report all of it as drawn. Without an
                // effect the spectrum reports less, which also makes sure that the loop above had
                // pixels to check.
                EXPECT_EQ(drawn == frame->rect(), effect != Effect::none) << "effect " << static_cast<int>(effect);
                copies.push_back(frame->copy());
                keys.push_back(frame->cacheKey());
                // Every third frame is kept; the others are dropped at once, as the window does.
                if (i % 3 == 0) {
                    frames.push_back(*frame);
                    keptKeys.push_back(frame->cacheKey());
                }
            }
            // If the frames were all alike, painting over a kept one would leave no trace and the
            // comparison below would prove nothing.
            EXPECT_NE(copies.front(), copies.back()) << "the frames move";
        }
        for (std::size_t k = 0; k < frames.size(); ++k) {
            // Frames 0, 3, 6 and 9 were kept, so kept frame k belongs to copy 3k: frames[2] is
            // compared with copies[6].
            EXPECT_EQ(frames[k], copies[3 * k]) << "effect " << static_cast<int>(effect) << ", frame " << 3 * k;
            EXPECT_EQ(frames[k].cacheKey(), keptKeys[k]);
        }
        // Sorting puts equal keys next to each other, so one pass over the neighbours finds a
        // repeat among all twelve frames, including those that were dropped at once.
        std::sort(keys.begin(), keys.end());
        EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end()) << "effect " << static_cast<int>(effect);
    }
}

TEST(SceneRendererTest, RenderSceneSetsUpPointsAndRoundCaps)
{
    RendererProbeScene scene(1, QColor(255, 0, 0), 0);
    const auto image = SceneRenderer::renderScene(scene, SceneStyle::standard(), QSizeF(10, 5), 3);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(30, 15));
    // The last pixel of 30 x 15. The scene fills only 10 x 5 in its own units, so this pixel is
    // red only if the context was scaled by 3 first.
    EXPECT_EQ(rendererPixel(*image, 29, 14), (std::array<int, 4>{255, 0, 0, 255})) << "the whole area in points";
    EXPECT_FALSE(SceneRenderer::renderScene(scene, SceneStyle::standard(), QSizeF(0, 5), 3));

    // A round-capped stroke from the test scene: the cap reaches past the line's end.
    class CapScene final : public VisualizerScene {
    public:
        void update(const VisualizerInput&, double) override { }
        void draw(DrawContext& context, QSizeF, const SceneStyle&) override
        {
            context.setStrokeColor(QColor(255, 255, 255));
            context.setLineWidth(4);
            // With a width of 4 the round cap has a radius of 2 and reaches back from x = 5 to x =
            // 3.
            const QPointF line[] = {QPointF(5, 5), QPointF(10, 5)};
            context.strokeLineSegments(line);
        }
        double glow() const override { return 0; }
    } caps;
    const auto capped = SceneRenderer::renderScene(caps, SceneStyle::standard(), QSizeF(20, 10), 1);
    ASSERT_TRUE(capped);
    // The cap's disc covers roughly nine tenths of this pixel. A stroke ending flat at x = 5 would
    // leave its alpha at 0.
    EXPECT_GT(rendererPixel(*capped, 3, 5)[3], 200);
}

TEST(SceneRendererTest, TablesAreTheCircle)
{
    const auto& cosine = SceneRenderer::cosines();
    const auto& sine = SceneRenderer::sines();
    EXPECT_EQ(cosine[0], 1.0f);
    // Entry i stands for the angle i / 4096 of a full turn, so 1024 is a quarter turn, where the
    // sine is 1.
    EXPECT_EQ(sine[1024], 1.0f);
    // Not compared with 0: the cosine of the rounded quarter turn is a tiny number, and the table
    // must hold the same value, computed in double and only then narrowed to float.
    EXPECT_EQ(cosine[1024], static_cast<float>(std::cos(2.0 * 1024 * std::numbers::pi / 4096)));
    EXPECT_EQ(sine[4095], static_cast<float>(std::sin(2.0 * 4095 * std::numbers::pi / 4096)));
    // Compares addresses, not contents, so a table rebuilt or copied on each call would fail even
    // with equal values.
    EXPECT_EQ(&SceneRenderer::cosines(), &cosine) << "built once";
}

TEST(SceneRendererVHSTest, ScanLinesOnAnEmptyDarkFrame)
{
    SceneRenderer renderer(1);
    renderer.effect = Effect::vhs;
    // No scene is ever shown, so the pixels come from the effect alone.
    renderer.update(VisualizerInput::silence(), 1.0 / 60);
    const auto frame = renderer.image(QSizeF(92, 92), 2);
    ASSERT_TRUE(frame);
    for (int y = 0; y < 14; ++y) {
        // A row is a scan line when y / 2 in whole numbers is odd: 2 and 3 give 1, 6 and 7 give 3.
        // At scale 2 this means every second point is dark, two pixels high.
        const bool scanLine = y == 2 || y == 3 || y == 6 || y == 7 || y == 10 || y == 11;
        const auto expected = scanLine ? std::array<int, 4>{0, 0, 0, 40} : std::array<int, 4>{0, 0, 0, 0};
        EXPECT_EQ(rendererPixel(*frame, 100, y), expected) << "row " << y;
    }
    // 182 / 2 is 91, which is odd, so the pattern runs on to the bottom of the frame.
    EXPECT_EQ(rendererPixel(*frame, 100, 182), (std::array<int, 4>{0, 0, 0, 40}));
}

TEST(SceneRendererVHSTest, LightStyleScanLinesAreFainter)
{
    SceneRenderer renderer(1);
    renderer.effect = Effect::vhs;
    renderer.style = SH::style(SH::Look::light);
    // Drawn without a single update before it: a renderer that has never ticked still gives a
    // frame.
    const auto frame = renderer.image(QSizeF(40, 40), 2);
    ASSERT_TRUE(frame);
    // Row 2 is a scan line, as in the dark frame, but with alpha 17 instead of 40.
    EXPECT_EQ(rendererPixel(*frame, 70, 2), (std::array<int, 4>{0, 0, 0, 17})); // 0.07 x 255 = 17.85
}

TEST(SceneRendererVHSTest, DisplayReadsPauseInSilenceAndPlayWithMusic)
{
    SceneRenderer renderer(1);
    renderer.effect = Effect::vhs;
    for (const auto& input : SH::inputs(SH::Script::silence))
        renderer.update(input, SH::tick);
    auto frame = renderer.image(QSizeF(92, 92), 2);
    ASSERT_TRUE(frame);
    const auto paused = rendererPixel(*frame, 25, 23);
    EXPECT_GE(paused[3], 200);
    for (int c = 0; c < 3; ++c)
        EXPECT_GE(paused[static_cast<std::size_t>(c)], 200);
    // The pause symbol after the five letters: bars at x = 33 and 35 points.
    EXPECT_GE(rendererPixel(*frame, 67, 26)[3], 200);
    // Rows 26 and 27 are scan lines, since 13 is odd, so an unlit pixel here can hold alpha 40.
    // The limit of 100 lies above that.
    EXPECT_LT(rendererPixel(*frame, 61, 27)[3], 100) << "the triangle of PLAY is absent";

    for (const auto& input : SH::inputs(SH::Script::steady120))
        renderer.update(input, SH::tick);
    // Makes sure that the script did raise the activity, so a failure below points at the display
    // and not at music that was too quiet.
    EXPECT_GT(renderer.activity(), 0.3);
    frame = renderer.image(QSizeF(92, 92), 2);
    ASSERT_TRUE(frame);
    // PLAY: the triangle starts at x = 29 points, the pause bars are gone.
    EXPECT_GE(rendererPixel(*frame, 61, 27)[3], 200);
    // PLAY is one letter shorter than PAUSE, so its symbol begins 4 points further left, at 29
    // instead of 33. That is why the two states are told apart at different pixels.
    EXPECT_LT(rendererPixel(*frame, 67, 26)[3], 100);
    EXPECT_GE(rendererPixel(*frame, 25, 23)[3], 200) << "the P stays";
}

TEST(SceneRendererVHSTest, SeparatesTheChannelsSideways)
{
    // One opaque white column at x = 20 pixels: red shows to its left, blue to its right.
    class ColumnScene final : public VisualizerScene {
    public:
        void update(const VisualizerInput&, double) override { }
        void draw(DrawContext& context, QSizeF, const SceneStyle&) override
        {
            context.setFillColor(QColor(255, 255, 255));
            // At scale 2 this covers pixel column 20 and rows 40 to 59. With a single column, each
            // channel of the result can be traced back to one source pixel.
            context.fill(QRectF(10, 20, 0.5, 10)); // one pixel wide at 2x
        }
        double glow() const override { return 0; }
    };
    SceneRenderer renderer(1, [](Visualizer, std::uint64_t) { return std::make_shared<ColumnScene>(); });
    renderer.show(Visualizer::spectrum, false);
    renderer.effect = Effect::vhs;
    const auto frame = renderer.image(QSizeF(40, 40), 2);
    ASSERT_TRUE(frame);
    // shift = round(0.9 x 2) = 2; row 40 is no scan line (40 / 2 = 20 is even).
    EXPECT_EQ(rendererPixel(*frame, 18, 40), (std::array<int, 4>{255, 0, 0, 255}));
    // Green stays in place. Alpha is full at 18 and 22 as well, although the source is opaque only
    // at 20: the shifted colours bring their own coverage, otherwise the fringes would be
    // invisible.
    EXPECT_EQ(rendererPixel(*frame, 20, 40), (std::array<int, 4>{0, 255, 0, 255}));
    EXPECT_EQ(rendererPixel(*frame, 22, 40), (std::array<int, 4>{0, 0, 255, 255}));
}

TEST(SceneRendererKaleidoscopeTest, UniformGreyStaysUniformButForTheCorners)
{
    RendererProbeFactory probes;
    SceneRenderer renderer(1, probes.factory());
    renderer.show(Visualizer::spectrum, false);
    renderer.effect = Effect::kaleidoscope;
    for (int i = 0; i < 30; ++i) {
        renderer.update(rendererLoudInput(), 1.0 / 60);
        // A frame is drawn on each tick because the kaleidoscope takes its direction from the
        // frames before it. The last frame is thus checked after the picture has had time to turn.
        ASSERT_TRUE(renderer.image(QSizeF(50, 50), 2));
    }
    const auto frame = renderer.image(QSizeF(50, 50), 2);
    ASSERT_TRUE(frame);
    const std::array<int, 4> grey{128, 128, 128, 255};
    int transparent = 0;
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 100; ++x) {
            const auto pixel = rendererPixel(*frame, x, y);
            // Measured from the middle of the pixel to the middle of the 100 x 100 frame, so the
            // distances are the same on all four sides.
            const double radius = std::hypot(x + 0.5 - 50, y + 0.5 - 50);
            // The circle reaches the frame's edge at radius 50. One pixel inside that, the grey
            // must be exact, so folding and resampling may not lose even one step to rounding.
            if (radius < 49) {
                ASSERT_EQ(pixel, grey) << x << ", " << y;
            } else if (pixel != grey) {
                // Outside, a pixel is either the full grey or entirely empty; a half-covered rim
                // is not accepted.
                ASSERT_EQ(pixel, (std::array<int, 4>{0, 0, 0, 0})) << x << ", " << y;
                ++transparent;
            }
        }
    }
    // Without this, a frame filled to its corners would also pass the loop.
    EXPECT_GT(transparent, 0);
    EXPECT_EQ(rendererPixel(*frame, 0, 0)[3], 0);
    EXPECT_EQ(rendererPixel(*frame, 99, 99)[3], 0);
}

TEST(SceneRendererKaleidoscopeTest, LooksTowardsTheBusiestSide)
{
    // A bright patch on a dark style: the busiest direction turns to it, and the look follows the
    // shorter way round while there is sound, each tick by its share of the signed difference
    // within half a turn. Right of the centre is angle 0 (the border between sectors 11 and 12),
    // a quarter turn from the first look; up and to the left lies more than half a turn away.
    class PatchScene final : public VisualizerScene {
    public:
        explicit PatchScene(QRectF patch)
            : patch_(patch)
        {
        }
        void update(const VisualizerInput&, double) override { }
        void draw(DrawContext& context, QSizeF size, const SceneStyle&) override
        {
            // The patch is given in fractions of the size, so it lands in the same direction
            // whatever size the renderer draws at.
            context.setFillColor(QColor(255, 255, 255));
            context.fill(QRectF(size.width() * patch_.x(), size.height() * patch_.y(), size.width() * patch_.width(),
                                size.height() * patch_.height()));
        }
        double glow() const override { return 0; }

    private:
        QRectF patch_;
    };
    struct Case {
        QRectF patch; // of the size
        double busiest;
    };
    const double pi = std::numbers::pi;
    // The first patch has its middle at (0.75, 0.5), straight to the right. The second has it at
    // (0.3, 0.25), up and to the left, for which the expected direction is -135 degrees; y grows
    // downwards, so up is negative.
    for (const Case& c : {Case{QRectF(0.6, 0.4, 0.3, 0.2), 0}, Case{QRectF(0.2, 0.15, 0.2, 0.2), -pi * 3 / 4}}) {
        SceneRenderer renderer(1, [&](Visualizer, std::uint64_t) { return std::make_shared<PatchScene>(c.patch); });
        renderer.show(Visualizer::spectrum, false);
        renderer.effect = Effect::kaleidoscope;
        // The busiest direction is found while a frame is drawn, so one frame is needed before the
        // first update can follow it.
        ASSERT_TRUE(renderer.image(QSizeF(50, 50), 2));
        ASSERT_NEAR(renderer.busiest(), c.busiest, 1e-12);
        for (int i = 0; i < 600; ++i) {
            const double look = renderer.look();
            renderer.update(rendererLoudInput(), 1.0 / 60);
            // The activity is read after the update because the look uses the value of the same
            // tick. At full activity the share is 0.015 per tick; the cap of 1 stops a long tick
            // from overshooting.
            const double turn = std::min(1.0 / 60 * 0.9 * renderer.activity(), 1.0);
            // The remainder folds the difference into half a turn either way. From a quarter turn,
            // the second patch is -5/4 pi away, which becomes +3/4 pi. The values are compared
            // exactly, so the order of the operations matters.
            ASSERT_EQ(renderer.look(), look + turn * std::remainder(renderer.busiest() - look, 2 * pi)) << i;
            ASSERT_TRUE(renderer.image(QSizeF(50, 50), 2));
        }
        // Whole turns are taken out before comparing, because the look is not brought back into
        // one turn. After 600 ticks only a small part of the first distance is left.
        EXPECT_NEAR(std::remainder(renderer.look() - c.busiest, 2 * pi), 0, 0.05);
        // Having gone the shorter way, the look ends near +5/4 pi, a full turn from the second
        // patch's -3/4 pi. The long way would end beside it, with a difference near 0. For the
        // first patch, any remaining distance is enough.
        EXPECT_GT(std::abs(renderer.look() - c.busiest), c.busiest == 0 ? 0 : pi) << "the shorter way round";
    }
}

TEST(SceneRendererPicture, WritesTheEffectsSheet)
{
    // For the eye: the test scene plain, through the VHS pass and through the kaleidoscope, in
    // both looks, after two seconds of steady-120. Written to <build>/Tests/ModernUI/renderer.png.
    const auto steady = SH::inputs(SH::Script::steady120);
    // Three columns and two rows of 184-pixel cells with 6-pixel gaps, which makes 576 x 386.
    auto sheet = BitmapContext::make(3 * 190 + 6, 2 * 190 + 6);
    ASSERT_TRUE(sheet);
    sheet->context().setFillColor(sceneColor(0.16, 0.16, 0.16));
    sheet->context().fill(QRectF(0, 0, sheet->width(), sheet->height()));
    for (int row = 0; row < 2; ++row) {
        const auto look = row == 0 ? SH::Look::dark : SH::Look::light;
        const auto art = SceneSheet::artwork(SH::palette(look), QSizeF(92, 92), 2);
        for (int column = 0; column < 3; ++column) {
            SceneRenderer renderer(
                1, [](Visualizer, std::uint64_t seed) { return std::make_shared<SH::TestScene>(seed); });
            renderer.style = SH::style(look);
            // The column number picks the effect, so the order of allCases decides the order of
            // the pictures.
            renderer.effect = allCases<Effect>[static_cast<std::size_t>(column)];
            renderer.show(Visualizer::spectrum, false);
            std::optional<QImage> frame;
            for (int i = 0; i <= 135; ++i) {
                renderer.update(steady[static_cast<std::size_t>(i)], SH::tick);
                // The kaleidoscope looks where its earlier frames were busiest: it needs them all.
                if (renderer.effect == Effect::kaleidoscope || i == 135)
                    frame = renderer.image(QSizeF(92, 92), 2);
            }
            ASSERT_TRUE(frame);
            // 184 is 92 points at scale 2, so the frame is placed pixel for pixel. It goes over
            // the artwork, which shows through where the frame is transparent.
            const QRectF cell(6 + column * 190, 6 + row * 190, 184, 184);
            if (art)
                sheet->context().draw(*art, cell);
            sheet->context().draw(*frame, cell);
        }
    }
    ASSERT_TRUE(Png::write(sheet->makeImage(), SH::shotsFolder().parent_path() / "renderer.png"));
}
