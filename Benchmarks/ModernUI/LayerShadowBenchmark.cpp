// A layer's shadow cast from contents that change on every paint, as the artwork's scene layer
// casts its glow: spectrum bars in a 92-pixel picture (a new frame each paint, three in turn, as
// the scene's canvases go round) with a 3.5-point shadow, laid over an opaque picture. Back to
// back, and paced: a frame's sleep before each, as between the window's ticks.
// LayerShadow/spectrumGlowPaced: the window's own case, paced: the spectrum scene's frames at 92 x
// 92 pixels (stepped untimed, told where they drew) with their glow in the artwork's rounded
// picture, composed in place over the kept picture under it as a tick composes it; "scene" 0
// composes the picture without the scene layer, for what the rest costs.
#include "ModernUI/Components/Layers/LayerPainter.hpp"
#include "ModernUI/Components/Layers/StillLayer.hpp"
#include "ModernUI/Components/Layers/LayerShadows.hpp"
#include "ModernUI/Visualizer/AudioFeatures.hpp"
#include "ModernUI/Visualizer/SceneRenderer.hpp"
#include "Support/Drawing/SpectrumBars.hpp"
#include "Support/Scenes/SceneHarness.hpp"
#include "../Support/TickPause.hpp"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <array>
#include <optional>

namespace {

using namespace modernui;

void layerShadowOfChangingContents(benchmark::State& state, bool paced)
{
    std::array<QImage, 3> frames;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        frames[i] = QImage(92, 92, QImage::Format_ARGB32_Premultiplied);
        frames[i].fill(Qt::transparent);
        QPainter painter(&frames[i]);
        painter.drawImage(QPoint(11, 40 + 2 * static_cast<int>(i)),
                          testsupport::spectrumBars(QImage::Format_ARGB32_Premultiplied));
    }
    const auto layer = StillLayer::make();
    layer->setFrame(QRectF(0, 0, 92, 92));
    layer->setContentsGravity(ContentsGravity::resize);
    layer->setShadowColor(QColor(40, 200, 180));
    layer->setShadowOpacity(0.55);
    layer->setShadowRadius(3.5);
    layer->setShadowOffset(QSizeF(0, 0));
    QImage picture(92, 92, QImage::Format_ARGB32_Premultiplied);
    // Kept open, as the artwork keeps its painter: its begin is no part of the shadow's cost.
    QPainter painter(&picture);
    std::size_t frame = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (paced)
            benchsupport::sleepAsBetweenTicks();
        picture.fill(QColor(30, 60, 90));
        layer->setContents(frames[frame]);
        frame = (frame + 1) % frames.size();
        state.ResumeTiming();
        LayerPainter::paint(painter, *layer, 0);
    }
    benchmark::DoNotOptimize(picture.constBits());
}

void BM_LayerShadowOfChangingContents(benchmark::State& state)
{
    layerShadowOfChangingContents(state, false);
}
BENCHMARK(BM_LayerShadowOfChangingContents)->Unit(benchmark::kMicrosecond);

// A fixed count: a minimum time on a benchmark that sleeps untimed would run for minutes.
void BM_LayerShadowOfChangingContentsPaced(benchmark::State& state)
{
    layerShadowOfChangingContents(state, true);
}
BENCHMARK(BM_LayerShadowOfChangingContentsPaced)->Unit(benchmark::kMicrosecond)->Iterations(200);

void layerShadowSpectrumGlowPaced(benchmark::State& state)
{
    namespace SH = testsupport::SceneHarness;
    const auto frames = SH::frames(SH::Script::steady120);
    AudioFeatures features;
    SceneRenderer renderer(1);
    renderer.style = SH::style(SH::Look::dark);
    renderer.show(ModernPlayerState::Visualizer::spectrum, false);
    const QRectF content(12, 6, 92, 92); // the picture's, inside a view with room for its glow
    const QSize size(116, 124);
    QImage under(size, QImage::Format_ARGB32_Premultiplied);
    under.fill(QColor(20, 40, 60, 90));
    const auto clip = StillLayer::make();
    clip->setFrame(QRectF(QPointF(), content.size()));
    clip->setMasksToBounds(true);
    clip->setCornerRadius(16);
    const auto base = StillGradientLayer::make();
    base->setFrame(QRectF(QPointF(), content.size()));
    base->setStartPoint(QPointF(0, 0));
    base->setEndPoint(QPointF(1, 1));
    base->setColors({QColor(30, 60, 120), QColor(120, 40, 90)});
    clip->addSublayer(base);
    const auto scene = StillLayer::make();
    scene->setFrame(QRectF(QPointF(), content.size()));
    scene->setContentsGravity(ContentsGravity::resize);
    scene->setShadowColor(QColor(40, 200, 180));
    scene->setShadowOpacity(0.55);
    scene->setShadowRadius(3.5);
    scene->setShadowOffset(QSizeF(0, 0));
    if (state.range(0) != 0)
        clip->addSublayer(scene);
    std::size_t tick = 0;
    const auto step = [&] {
        renderer.update(features.next(frames[tick], 1.0 / 30), 1.0 / 30);
        tick = (tick + 2) % frames.size();
        if (const std::optional<QImage> frame = renderer.image(QSizeF(92, 92), 1)) {
            scene->setContents(*frame);
            layerpainting::tellDrawnPart(*frame, renderer.lastDrawn());
        }
    };
    QImage picture(size, QImage::Format_ARGB32_Premultiplied);
    const QTransform toView = QTransform::fromTranslate(content.x(), content.y());
    LayerPainter::KeptGroup group;
    QRect underOutside;
    const auto compose = [&] {
        LayerPainter::paintRoundedBetween(picture, toView, *clip, 0, under, QImage(), &underOutside, nullptr, &group);
    };
    for (int i = 0; i < 60; ++i) { // the kept rasters, masks and scratch: no tick's cost
        step();
        compose();
    }
    for (auto _ : state) {
        state.PauseTiming();
        benchsupport::sleepAsBetweenTicks();
        step();
        state.ResumeTiming();
        compose();
    }
    benchmark::DoNotOptimize(picture.constBits());
    group.reset();
}
// A fixed count: a minimum time on a benchmark that sleeps untimed would run for minutes.
BENCHMARK(layerShadowSpectrumGlowPaced)
    ->Name("LayerShadow/spectrumGlowPaced")
    ->ArgName("scene")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(300);

} // namespace
