// The spectrum scene: its layout, the bands' rise and fall, the caps, and what a frame shows.
#include "ModernUI/Visualizer/Scenes/SpectrumScene.hpp"

#include "ModernUI/Visualizer/SceneRenderer.hpp"
#include "Support/Scenes/SceneHarness.hpp"

#include <gtest/gtest.h>

#include <QImage>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

using namespace modernui;
namespace SH = testsupport::SceneHarness;

namespace {

constexpr double spectrumTick = 1.0 / 30;

VisualizerInput spectrumInput(float bar, float peak = 0)
{
    VisualizerInput input = VisualizerInput::silence();
    input.bars.assign(19, bar);
    input.peaks.assign(19, peak);
    return input;
}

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
    EXPECT_TRUE(image);
    return image ? *image : QImage();
}

} // namespace

TEST(SpectrumScene, LayoutAt92Points)
{
    const auto layout = SpectrumScene::layout(QSizeF(92, 92), 19);
    EXPECT_NEAR(layout.plot.x(), 11.04, 1e-9);
    EXPECT_NEAR(layout.plot.y(), 33.12, 1e-9);
    EXPECT_NEAR(layout.plot.width(), 69.92, 1e-9);
    EXPECT_NEAR(layout.plot.height(), 48.392, 1e-9);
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
        const QImage image = spectrumFrame(scene, look, 10);
        const auto ink = spectrumExpected(SH::style(look).ink, look == SH::Look::light ? 0.92 : 0.9);
        for (int band = 0; band < 19; ++band) {
            SCOPED_TRACE(band);
            const double x = layout.plot.x() + layout.step * band;
            const double y = layout.baseline - layout.barWidth / 2;
            spectrumExpectColour(spectrumPixel(image, (x + layout.barWidth / 2) * 10, y * 10), ink);
            if (band < 18) {
                EXPECT_EQ(spectrumPixel(image, (x + layout.barWidth + gap / 2) * 10, y * 10)[3], 0);
            }
        }
    }
}

TEST(SpectrumScene, BandsRiseAndFallAtTheirRates)
{
    SpectrumScene scene;
    scene.update(spectrumInput(1), spectrumTick);
    for (const float level : scene.state().levels)
        EXPECT_FLOAT_EQ(level, 0.7f);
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
}

TEST(SpectrumScene, ShortListsAimAtZeroAndIgnoreMissingPeaks)
{
    SpectrumScene scene;
    VisualizerInput input;
    input.bars = {1, 1};
    input.peaks = {0.9f};
    scene.update(input, spectrumTick);
    const auto& s = scene.state();
    ASSERT_EQ(s.levels.size(), 19u);
    EXPECT_FLOAT_EQ(s.levels[1], 0.7f);
    EXPECT_EQ(s.levels[2], 0.0f);
    EXPECT_FLOAT_EQ(s.caps[0], 0.9f);
    EXPECT_FLOAT_EQ(s.caps[1], 0.7f);
    EXPECT_EQ(s.caps[2], 0.0f);
}

TEST(SpectrumScene, CapsJumpThenFall)
{
    SpectrumScene scene;
    scene.update(spectrumInput(0, 0.8f), 0);
    EXPECT_FLOAT_EQ(scene.state().caps[4], 0.8f);
    EXPECT_EQ(scene.state().levels[4], 0.0f);
    // 0.9 plot heights a second.
    scene.update(spectrumInput(0), 0.25);
    EXPECT_FLOAT_EQ(scene.state().caps[4], 0.8f - 0.225f);
    // A rising band pushes its cap up with it.
    scene.update(spectrumInput(1), spectrumTick);
    EXPECT_FLOAT_EQ(scene.state().caps[4], 0.7f);
}

TEST(SpectrumScene, CapsShowOnlyAboveTheirBand)
{
    const auto layout = SpectrumScene::layout(QSizeF(92, 92), 19);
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
    for (const Case c : {Case{SH::Look::dark, 0.5f, true}, Case{SH::Look::light, 0.5f, true},
                         Case{SH::Look::dark, 0.03f, false}, Case{SH::Look::dark, 1.5f, true}}) {
        SCOPED_TRACE(c.peak);
        SpectrumScene scene;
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
    for (int i = 0; i < 60; ++i)
        scene.update(spectrumInput(2), spectrumTick);
    const QImage image = spectrumFrame(scene, SH::Look::dark, 4);
    const RGB ink = SH::style(SH::Look::dark).ink;
    const double x = (layout.plot.x() + layout.barWidth / 2) * 4;
    // A level above 1 fills the plot; the reflection is 22 % of it, capped by the room below.
    spectrumExpectColour(spectrumPixel(image, x, (layout.plot.y() + 1) * 4), spectrumExpected(ink, 0.9));
    EXPECT_EQ(spectrumPixel(image, x, (layout.plot.y() - 0.5) * 4)[3], 0);
    const double room = 92 - layout.baseline - 1;
    spectrumExpectColour(spectrumPixel(image, x, (layout.baseline + 1.2 + room / 4) * 4), spectrumExpected(ink, 0.18));
    spectrumExpectColour(spectrumPixel(image, x, (layout.baseline + 1.2 + room * 3 / 4) * 4),
                         spectrumExpected(ink, 0.07));
}

TEST(SpectrumScene, SeedIsIgnored)
{
    const auto a = SH::run(SH::Visualizer::spectrum, 1, SH::Script::steady120, SH::Look::dark);
    const auto b = SH::run(SH::Visualizer::spectrum, 2, SH::Script::steady120, SH::Look::dark);
    ASSERT_EQ(a.shots.size(), b.shots.size());
    for (std::size_t i = 0; i < a.shots.size(); ++i) {
        EXPECT_GT(SH::coverage(a.shots[i].image), 0.02);
        EXPECT_EQ(SH::difference(a.shots[i].image, b.shots[i].image), 0);
    }
}

TEST(SpectrumScene, Sheets)
{
    EXPECT_EQ(SH::writeSheets(SH::Visualizer::spectrum).size(), 2u);
}
