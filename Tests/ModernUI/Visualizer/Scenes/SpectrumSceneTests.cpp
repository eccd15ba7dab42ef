// The spectrum scene: its layout, the bands' rise and fall, the caps, and what a frame shows.
#include "ModernUI/Visualizer/Scenes/SpectrumScene.hpp"

#include "ModernUI/Drawing/CoverageFillReference.hpp"
#include "ModernUI/Visualizer/SceneRenderer.hpp"
#include "Support/Scenes/SceneHarness.hpp"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainterPath>
#include <QTransform>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

using namespace modernui;
namespace SH = testsupport::SceneHarness;

namespace {

// One tick at the scene's 30 frames a second; the rates expected below are given per tick of this
// length.
constexpr double spectrumTick = 1.0 / 30;

// Nineteen values match the scene's number of bands, so no band falls back to the handling of
// short lists.
VisualizerInput spectrumInput(float bar, float peak = 0)
{
    VisualizerInput input = VisualizerInput::silence();
    input.bars.assign(19, bar);
    input.peaks.assign(19, peak);
    return input;
}

// Cuts the coordinates down to the pixel that holds the point: x = 122.9 reads pixel 122, at byte
// 488. The image must have four bytes to a pixel, and the point must lie inside it.
std::array<int, 4> spectrumPixel(const QImage& image, double x, double y)
{
    const auto px = static_cast<int>(x);
    const auto py = static_cast<int>(y);
    const uchar* p = image.constScanLine(py) + 4 * px;
    return {p[0], p[1], p[2], p[3]};
}

// The colour as a premultiplied pixel of the fill.
std::array<int, 4> spectrumExpected(const RGB& colour, double alpha)
{
    // The colour goes to eight bits before it is multiplied by its alpha, so both roundings are in
    // the expected value. A channel of 200 at alpha 128 gives 100.39, so 100.
    const QColor c = sceneColor(colour.r, colour.g, colour.b, alpha);
    const auto pm = [&](int channel) { return static_cast<int>(std::lround(channel * c.alpha() / 255.0)); };
    return {pm(c.red()), pm(c.green()), pm(c.blue()), c.alpha()};
}

void spectrumExpectColour(const std::array<int, 4>& pixel, const std::array<int, 4>& expected)
{
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(pixel[i], expected[i], 1) << "channel " << i;
}

QImage spectrumFrame(SpectrumScene& scene, SH::Look look, double scale)
{
    auto image = SceneRenderer::renderScene(scene, SH::style(look), QSizeF(92, 92), scale);
    // EXPECT is used because ASSERT works only in functions that return void. On failure the
    // caller gets a null image.
    EXPECT_TRUE(image);
    return image ? *image : QImage();
}

// The frame as the scene drew it before its fills were made cheaper: the same shapes traced into
// QPainterPaths through QTransform::map and filled by the former rasterizer, over a cleared bitmap.
QImage spectrumFormerFrame(const SpectrumScene::State& state, QSizeF size, double scale, const SceneStyle& style)
{
    const int w = static_cast<int>(std::round(size.width() * scale));
    const int h = static_cast<int>(std::round(size.height() * scale));
    QImage image(w, h, QImage::Format_RGBA8888_Premultiplied);
    // QImage leaves its memory uninitialised, and the gaps between the bars must compare as fully
    // transparent.
    image.fill(0);
    // The factors come from the rounded pixel size rather than from scale, so the drawing fills
    // the bitmap exactly even when the size in pixels is not whole.
    const QTransform device = QTransform::fromScale(w / size.width(), h / size.height());
    // Points are mapped before they enter a path, so the paths are already in device pixels when
    // the filler gets them.
    const auto map = [&](double x, double y) { return device.map(QPointF(x, y)); };
    const auto rectPath = [&](QPainterPath& path, const QRectF& rect) {
        const QRectF r = rect.normalized();
        path.moveTo(map(r.left(), r.top()));
        path.lineTo(map(r.right(), r.top()));
        path.lineTo(map(r.right(), r.bottom()));
        path.lineTo(map(r.left(), r.bottom()));
        path.closeSubpath();
    };
    const auto roundedPath = [&](QPainterPath& path, const QRectF& rect, double corner) {
        const QRectF r = rect.normalized();
        // Each radius is held to half its side, so opposite corners cannot overlap on a short or
        // narrow shape.
        const double cw = std::clamp(corner, 0.0, r.width() / 2);
        const double ch = std::clamp(corner, 0.0, r.height() / 2);
        // Without a radius on either axis there is no curve to trace, and a plain rectangle takes
        // its place.
        if (cw <= 0 || ch <= 0) {
            rectPath(path, r);
            return;
        }
        // With control points this share of the radius away from its ends, a cubic curve comes
        // very close to a quarter circle.
        const double kappa = 0.5522847498307936;
        const double kx = cw * kappa;
        const double ky = ch * kappa;
        const double l = r.left(), t = r.top(), rt = r.right(), b = r.bottom();
        path.moveTo(map(l + cw, t));
        path.lineTo(map(rt - cw, t));
        path.cubicTo(map(rt - cw + kx, t), map(rt, t + ch - ky), map(rt, t + ch));
        path.lineTo(map(rt, b - ch));
        path.cubicTo(map(rt, b - ch + ky), map(rt - cw + kx, b), map(rt - cw, b));
        path.lineTo(map(l + cw, b));
        path.cubicTo(map(l + cw - kx, b), map(l, b - ch + ky), map(l, b - ch));
        path.lineTo(map(l, t + ch));
        path.cubicTo(map(l, t + ch - ky), map(l + cw - kx, t), map(l + cw, t));
        path.closeSubpath();
    };
    drawingtest::ReferenceCoverageFill filler;
    const auto fill = [&](const QPainterPath& path, const RGB& colour, double alpha) {
        // The bitmap holds premultiplied pixels, so the colour has to be premultiplied too. An
        // empty path, as when no cap shows, is skipped.
        if (!path.isEmpty())
            filler.fill(image, QPoint(0, 0), path, Qt::WindingFill,
                        qPremultiply(sceneColor(colour.r, colour.g, colour.b, alpha).rgba()));
    };

    const std::size_t n = state.levels.size();
    const auto g = SpectrumScene::layout(size, static_cast<int>(n));
    const double bar = g.barWidth;
    // Each layer gathers the shapes of all bands in one path, so it takes a single fill with one
    // colour and alpha.
    QPainterPath bars, near, far, caps;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = g.plot.x() + g.step * static_cast<double>(i);
        const double level = state.levels[i];
        // Negative and NaN levels fail the comparison and count as 0, and levels above 1 count as
        // 1. The height never drops below the bar's width: at 92 points level 0.5 is 24.196 high,
        // but 0.02 would be 0.97 and is raised to 2.495, a round stub.
        const double barHeight = std::max(g.plot.height() * (level > 0 ? std::min(level, 1.0) : 0.0), bar);
        roundedPath(bars, QRectF(x, g.baseline - barHeight, bar, barHeight), bar / 2);
        // The reflection is 22 % of the bar or the room below, whichever is less. A full bar at 92
        // points asks for 10.65 but gets 92 - 81.512 - 1 = 9.488.
        const double reflection = std::min(size.height() - g.baseline - 1, barHeight * 0.22);
        // Slivers of half a point or less are left out. A stub at 92 points has a reflection of
        // 0.549 and just passes.
        if (reflection > 0.5) {
            // The reflection starts 1.2 below the baseline and is split into two equal halves, the
            // nearer one filled more strongly, which makes it fade in two steps.
            rectPath(near, QRectF(x, g.baseline + 1.2, bar, reflection / 2));
            rectPath(far, QRectF(x, g.baseline + 1.2 + reflection / 2, bar, reflection / 2));
        }
        // A cap has to stand more than 0.04 above its band, so a cap resting on its bar is not
        // drawn.
        if (state.caps[i] > state.levels[i] + 0.04f) {
            const double c = std::min(state.caps[i], 1.0f);
            // The cap's top edge lies 2 points above its height in the plot. At 92 points it is
            // 2.495 * 0.45 = 1.12 thick, and it never gets thinner than one point.
            rectPath(caps, QRectF(x, g.baseline - g.plot.height() * c - 2, bar, std::max(bar * 0.45, 1.0)));
        }
    }
    fill(bars, style.ink, style.isLight ? 0.92 : 0.9);
    fill(near, style.ink, 0.18);
    fill(far, style.ink, 0.07);
    const RGB& a = style.accent;
    // In the dark look the caps take the accent halfway to white, so a channel of 0.2 becomes 0.6;
    // the light look uses the ink.
    fill(caps, style.isLight ? style.ink : RGB(a.r + (1 - a.r) * 0.5, a.g + (1 - a.g) * 0.5, a.b + (1 - a.b) * 0.5),
         0.95);
    return image;
}

// Bars and peaks of a tick.
using SpectrumScript = std::function<VisualizerInput(int tick)>;

} // namespace

TEST(SpectrumScene, LayoutAt92Points)
{
    const auto layout = SpectrumScene::layout(QSizeF(92, 92), 19);
    EXPECT_NEAR(layout.plot.x(), 11.04, 1e-9);
    EXPECT_NEAR(layout.plot.y(), 33.12, 1e-9);
    EXPECT_NEAR(layout.plot.width(), 69.92, 1e-9);
    EXPECT_NEAR(layout.plot.height(), 48.392, 1e-9);
    // The baseline is the plot's bottom edge: 33.12 + 48.392. Across, 18 steps and one last bar
    // fill the width: 18 * 3.74585 + 2.49465 is 69.92.
    EXPECT_NEAR(layout.baseline, 81.512, 1e-9);
    EXPECT_NEAR(layout.barWidth, 2.49465, 5e-6);
    EXPECT_NEAR(layout.step, 3.74585, 5e-6);
    // A tiny picture keeps bars a point wide.
    EXPECT_EQ(SpectrumScene::layout(QSizeF(4, 4), 19).barWidth, 1.0);
    SpectrumScene scene;
    EXPECT_EQ(scene.glow(), 1.0);
    EXPECT_EQ(scene.framesPerSecond(), 30);
}

TEST(SpectrumScene, SilenceShowsRoundStubs)
{
    const auto layout = SpectrumScene::layout(QSizeF(92, 92), 19);
    const double gap = layout.step - layout.barWidth;
    for (const auto look : SH::looks) {
        SpectrumScene scene;
        for (int i = 0; i < 30; ++i)
            scene.update(VisualizerInput::silence(), SH::tick);
        // At ten pixels to a point the gap of about 1.25 points is some 12 pixels wide, so a
        // sample in its middle stays clear of the softened edges of the bars.
        const QImage image = spectrumFrame(scene, look, 10);
        const auto ink = spectrumExpected(SH::style(look).ink, look == SH::Look::light ? 0.92 : 0.9);
        for (int band = 0; band < 19; ++band) {
            SCOPED_TRACE(band);
            const double x = layout.plot.x() + layout.step * band;
            // A silent bar is as tall as it is wide, so half a width above the baseline is the
            // centre of the stub.
            const double y = layout.baseline - layout.barWidth / 2;
            spectrumExpectColour(spectrumPixel(image, (x + layout.barWidth / 2) * 10, y * 10), ink);
            // Nineteen bands have only 18 gaps; the last one has no neighbour to its right.
            if (band < 18) {
                EXPECT_EQ(spectrumPixel(image, (x + layout.barWidth + gap / 2) * 10, y * 10)[3], 0);
            }
        }
    }
}

TEST(SpectrumScene, BandsRiseAndFallAtTheirRates)
{
    SpectrumScene scene;
    // A rising band closes 70 % of the distance in a tick: from 0 towards 1 it reaches 0.7.
    scene.update(spectrumInput(1), spectrumTick);
    for (const float level : scene.state().levels)
        EXPECT_FLOAT_EQ(level, 0.7f);
    // Falling is slower and closes 35 %: 0.7 * 0.65 = 0.455.
    scene.update(spectrumInput(0), spectrumTick);
    for (const float level : scene.state().levels)
        EXPECT_FLOAT_EQ(level, 0.455f);

    // dt 0 leaves the levels, and so do a NaN and a negative dt.
    const auto before = scene.state().levels;
    for (const double dt :
         {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        scene.update(spectrumInput(1), dt);
        EXPECT_EQ(scene.state().levels, before) << dt;
    }
    // A step of two ticks closes 1 - 0.3^2 of the distance, right after steps of none.
    scene.update(spectrumInput(1), 2 * spectrumTick);
    for (const float level : scene.state().levels)
        EXPECT_FLOAT_EQ(level, 0.455f + 0.545f * 0.91f);
}

TEST(SpectrumScene, ShortListsAimAtZeroAndIgnoreMissingPeaks)
{
    SpectrumScene scene;
    VisualizerInput input;
    // Two bars and one peak for 19 bands. The state still keeps 19 levels, and bands without a bar
    // aim at 0.
    input.bars = {1, 1};
    input.peaks = {0.9f};
    scene.update(input, spectrumTick);
    const auto& s = scene.state();
    ASSERT_EQ(s.levels.size(), 19u);
    EXPECT_FLOAT_EQ(s.levels[1], 0.7f);
    EXPECT_EQ(s.levels[2], 0.0f);
    EXPECT_FLOAT_EQ(s.caps[0], 0.9f);
    // Band 1 has no peak, so its cap simply rests on its level. Band 0 has a peak of 0.9, which
    // lifts its cap above the level of 0.7.
    EXPECT_FLOAT_EQ(s.caps[1], 0.7f);
    EXPECT_EQ(s.caps[2], 0.0f);
}

TEST(SpectrumScene, CapsJumpThenFall)
{
    SpectrumScene scene;
    // The cap takes the peak at once, even in a step of no time, while the level needs time to
    // move and stays at 0.
    scene.update(spectrumInput(0, 0.8f), 0);
    EXPECT_FLOAT_EQ(scene.state().caps[4], 0.8f);
    EXPECT_EQ(scene.state().levels[4], 0.0f);
    // 0.9 plot heights a second.
    scene.update(spectrumInput(0), 0.25);
    EXPECT_FLOAT_EQ(scene.state().caps[4], 0.8f - 0.225f);
    // A rising band pushes its cap up with it.
    scene.update(spectrumInput(1), spectrumTick);
    // In this tick the cap on its own would fall from 0.575 to 0.545, but the band has risen to
    // 0.7 and carries it there.
    EXPECT_FLOAT_EQ(scene.state().caps[4], 0.7f);
}

TEST(SpectrumScene, CapsShowOnlyAboveTheirBand)
{
    const auto layout = SpectrumScene::layout(QSizeF(92, 92), 19);
    // Finds the middle of a cap from the layout. For a cap of 0.5 the top is 81.512 - 24.196 - 2 =
    // 55.316, and half its height of 1.12 further down is about 55.88.
    const auto capCentre = [&](int band, double cap) {
        const double height = std::max(layout.barWidth * 0.45, 1.0);
        return QPointF(layout.plot.x() + layout.step * band + layout.barWidth / 2,
                       layout.baseline - layout.plot.height() * cap - 2 + height / 2);
    };
    struct Case {
        SH::Look look;
        float peak;
        bool shown;
    };
    // 0.03 stays within the margin of 0.04 above an empty band and must not show. 1.5 is above the
    // plot and is drawn as if it were 1.
    for (const Case c : {Case{SH::Look::dark, 0.5f, true}, Case{SH::Look::light, 0.5f, true},
                         Case{SH::Look::dark, 0.03f, false}, Case{SH::Look::dark, 1.5f, true}}) {
        SCOPED_TRACE(c.peak);
        SpectrumScene scene;
        // A step of no time sets the caps but leaves the levels at 0, so no tall bar lies under
        // the sampled pixel.
        scene.update(spectrumInput(0, c.peak), 0);
        const QImage image = spectrumFrame(scene, c.look, 10);
        const QPointF centre = capCentre(7, std::min(c.peak, 1.0f)) * 10;
        const auto pixel = spectrumPixel(image, centre.x(), centre.y());
        if (!c.shown) {
            EXPECT_EQ(pixel[3], 0);
            continue;
        }
        const SceneStyle style = SH::style(c.look);
        const RGB& a = style.accent;
        const RGB colour = c.look == SH::Look::light
                               ? style.ink
                               : RGB(a.r + (1 - a.r) * 0.5, a.g + (1 - a.g) * 0.5, a.b + (1 - a.b) * 0.5);
        spectrumExpectColour(pixel, spectrumExpected(colour, 0.95));
    }
}

TEST(SpectrumScene, FullBarsAndTheirReflection)
{
    const auto layout = SpectrumScene::layout(QSizeF(92, 92), 19);
    SpectrumScene scene;
    // After 60 ticks the levels are close to 2, well past the plot's top. The bars carry their
    // caps with them, so no cap is drawn to disturb the sample above the plot.
    for (int i = 0; i < 60; ++i)
        scene.update(spectrumInput(2), spectrumTick);
    const QImage image = spectrumFrame(scene, SH::Look::dark, 4);
    const RGB ink = SH::style(SH::Look::dark).ink;
    const double x = (layout.plot.x() + layout.barWidth / 2) * 4;
    // A level above 1 fills the plot; the reflection is 22 % of it, capped by the room below.
    spectrumExpectColour(spectrumPixel(image, x, (layout.plot.y() + 1) * 4), spectrumExpected(ink, 0.9));
    EXPECT_EQ(spectrumPixel(image, x, (layout.plot.y() - 0.5) * 4)[3], 0);
    const double room = 92 - layout.baseline - 1;
    // A quarter and three quarters of the room are the middles of the reflection's two halves.
    // With 9.488 of room the samples lie at about 85.08 and 89.83 points.
    spectrumExpectColour(spectrumPixel(image, x, (layout.baseline + 1.2 + room / 4) * 4), spectrumExpected(ink, 0.18));
    spectrumExpectColour(spectrumPixel(image, x, (layout.baseline + 1.2 + room * 3 / 4) * 4),
                         spectrumExpected(ink, 0.07));
}

// The renderer's frames, drawn in turn into the canvases it keeps while the window holds the last
// one, equal the former drawing byte for byte over runs of levels, at both ratios and looks.
TEST(SpectrumScene, FramesPaintTheFormerBytes)
{
    // Swings between 0 and 1, with a shift from band to band, so neighbouring bars differ in
    // height and move at different times.
    const auto wave = [](int tick, int band) {
        return 0.5f + 0.5f * static_cast<float>(std::sin(0.37 * tick + 0.9 * band));
    };
    struct Case {
        const char* name;
        SpectrumScript script;
        QSizeF size;
    };
    const std::vector<Case> cases{
        {"silence", [](int) { return spectrumInput(0); }, QSizeF(92, 92)},
        {"full", [](int) { return spectrumInput(1); }, QSizeF(92, 92)},
        {"past full and below 0",
         [](int tick) {
             VisualizerInput input = spectrumInput(0);
             for (std::size_t b = 0; b < 19; ++b)
                 input.bars[b] = (tick + static_cast<int>(b)) % 3 == 0 ? 1.6f : -0.4f;
             return input;
         },
         QSizeF(92, 92)},
        {"music with peaks",
         [&](int tick) {
             VisualizerInput input = spectrumInput(0);
             for (std::size_t b = 0; b < 19; ++b) {
                 input.bars[b] = wave(tick, static_cast<int>(b));
                 // The peaks stand 0, 0.3, 0.6 or 0.9 above their bars and end at 1.2, which gives
                 // caps that rest on the bar, float above it or pass the plot's top.
                 input.peaks[b] = std::min(1.2f, input.bars[b] + 0.3f * static_cast<float>(b % 4));
             }
             return input;
         },
         QSizeF(92, 92)},
        {"loud then silent, caps falling",
         [](int tick) { return tick < 12 ? spectrumInput(0.95f, 1) : spectrumInput(0); }, QSizeF(92, 92)},
        {"a few bands, odd size",
         [&](int tick) {
             // Five bars and three peaks leave the other bands at zero and some of the bars
             // without a peak of their own.
             VisualizerInput input;
             input.bars = {wave(tick, 0), 1, 0, wave(tick, 3), 0.05f};
             input.peaks = {0.9f, 1, 0.5f};
             return input;
         },
         QSizeF(61, 47)},
    };
    for (const Case& c : cases) {
        for (const double scale : {1.0, 2.0}) {
            for (const auto look : SH::looks) {
                SCOPED_TRACE(testing::Message() << c.name << " at " << scale << "x, " << SH::toString(look));
                // The factory ignores which visualizer and seed it is asked for and makes a
                // SpectrumScene each time, which is what the static_cast further down relies on.
                SceneRenderer renderer(
                    1, [](SceneRenderer::Visualizer, std::uint64_t) { return std::make_shared<SpectrumScene>(); });
                renderer.style = SH::style(look);
                renderer.show(SceneRenderer::Visualizer::spectrum, false);
                std::optional<QImage> shown;
                for (int tick = 0; tick < 40; ++tick) {
                    renderer.update(c.script(tick), spectrumTick);
                    auto frame = renderer.image(c.size, scale);
                    ASSERT_TRUE(frame);
                    const auto& state = static_cast<const SpectrumScene&>(*renderer.scene()).state();
                    const QImage former = spectrumFormerFrame(state, c.size, scale, renderer.style);
                    ASSERT_EQ(frame->size(), former.size());
                    // The former frame is drawn from the state the scene has at this tick, so a
                    // difference points at the painting and not at the levels. The run stops at
                    // the first tick that differs.
                    ASSERT_EQ(SH::difference(*frame, former), 0) << "tick " << tick;
                    // Replaced only now, so the previous frame is still held while the renderer
                    // paints the next one.
                    shown = std::move(frame);
                }
            }
        }
    }
}

TEST(SpectrumScene, SeedIsIgnored)
{
    const auto a = SH::run(SH::Visualizer::spectrum, 1, SH::Script::steady120, SH::Look::dark);
    const auto b = SH::run(SH::Visualizer::spectrum, 2, SH::Script::steady120, SH::Look::dark);
    // The loop indexes both runs by the length of the first, so the lengths have to match before
    // it starts.
    ASSERT_EQ(a.shots.size(), b.shots.size());
    for (std::size_t i = 0; i < a.shots.size(); ++i) {
        // Two blank frames would also be equal, so each has to show something first.
        EXPECT_GT(SH::coverage(a.shots[i].image), 0.02);
        EXPECT_EQ(SH::difference(a.shots[i].image, b.shots[i].image), 0);
    }
}

TEST(SpectrumScene, Sheets)
{
    EXPECT_EQ(SH::writeSheets(SH::Visualizer::spectrum).size(), 2u);
}
