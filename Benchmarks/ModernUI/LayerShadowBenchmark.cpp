// A layer's shadow cast from contents that change on every paint, as the artwork's scene layer
// casts its glow: spectrum bars in a 92-pixel picture (a new frame each paint, three in turn, as
// the scene's canvases go round) with a 3.5-point shadow, laid over an opaque picture. Back to
// back, and paced: a frame's sleep before each, as between the window's ticks.
#include "ModernUI/Components/Layers/LayerPainter.hpp"
#include "ModernUI/Components/Layers/StillLayer.hpp"
#include "Support/Drawing/SpectrumBars.hpp"
#include "../Support/TickPause.hpp"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <array>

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

} // namespace
