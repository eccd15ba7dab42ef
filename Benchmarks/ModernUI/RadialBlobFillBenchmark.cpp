// One of the artwork's drifting blobs (a 120-pixel radial square over a 92-pixel picture, swollen
// by the bass) filled in bands by Qt and straight by the layer painter's own fill, source-over and
// screen: the two give the same pixels, so the figures compare like for like.
#include "ModernUI/Components/Layers/LayerPainter.hpp"
#include "ModernUI/Components/Layers/RadialBlobFill.hpp"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

namespace {

using namespace modernui;

// Paced: a 33 ms sleep between fills, as between the window's ticks, so each starts cold.
void radialBlob(benchmark::State& state, bool own, QPainter::CompositionMode mode, bool paced = false)
{
    QImage image(92, 92, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(40, 60, 90));
    QColor colour(200, 100, 50);
    const auto at = [&](float alpha) {
        QColor c = colour;
        c.setAlphaF(alpha);
        return c;
    };
    const QGradientStops stops{{0, at(0.7f)}, {0.4, at(0.7f * 0.45f)}, {1, at(0)}};
    const double side = 119.6;
    const QRectF rect(16.6 - side / 2 + 0.37, 13.8 - side / 2 + 0.21, side, side);
    const QTransform placed(rect.width() / 2, 0, 0, rect.height() / 2, rect.center().x(), rect.center().y());
    QRadialGradient gradient(QPointF(0, 0), 1);
    gradient.setStops(stops);
    QBrush brush(gradient);
    brush.setTransform(placed);
    QPainterPath path;
    path.addRect(rect);
    for (auto _ : state) {
        if (paced) {
            state.PauseTiming();
            std::this_thread::sleep_for(std::chrono::milliseconds(33));
            state.ResumeTiming();
        }
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setCompositionMode(mode);
        painter.setTransform(QTransform().translate(46, 46).scale(1.08, 1.08).translate(-46, -46));
        if (own) {
            benchmark::DoNotOptimize(
                layerpainting::fillRadialBlob(painter, rect, placed, stops, LayerPainter::plainBandRows));
        } else {
            const QRect covered = painter.deviceTransform().mapRect(rect).toAlignedRect() & image.rect();
            LayerPainter::inBands(
                painter, covered, [&] { painter.fillPath(path, brush); }, LayerPainter::plainBandRows);
        }
    }
    benchmark::DoNotOptimize(image.constBits());
}

void BM_RadialBlobQt(benchmark::State& state)
{
    radialBlob(state, false, state.range(0) ? QPainter::CompositionMode_Screen : QPainter::CompositionMode_SourceOver);
}
BENCHMARK(BM_RadialBlobQt)->ArgName("screen")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_RadialBlobOwn(benchmark::State& state)
{
    radialBlob(state, true, state.range(0) ? QPainter::CompositionMode_Screen : QPainter::CompositionMode_SourceOver);
}
BENCHMARK(BM_RadialBlobOwn)->ArgName("screen")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// At most 16, 8 or 4 lanes a step, as on a processor without AVX-512 or AVX2.
void BM_RadialBlobOwnLanes(benchmark::State& state)
{
    layerpainting::useBlobLanesUpTo(static_cast<int>(state.range(1)));
    radialBlob(state, true, state.range(0) ? QPainter::CompositionMode_Screen : QPainter::CompositionMode_SourceOver);
    layerpainting::useBlobLanesUpTo(16);
}
BENCHMARK(BM_RadialBlobOwnLanes)
    ->ArgNames({"screen", "lanes"})
    ->ArgsProduct({{0, 1}, {16, 8, 4}})
    ->Unit(benchmark::kMicrosecond);

// A fixed count: a minimum time on a benchmark that sleeps untimed would run for minutes.
void BM_RadialBlobOwnPaced(benchmark::State& state)
{
    radialBlob(state, true, state.range(0) ? QPainter::CompositionMode_Screen : QPainter::CompositionMode_SourceOver,
               true);
}
BENCHMARK(BM_RadialBlobOwnPaced)->ArgName("screen")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Iterations(200);

} // namespace
