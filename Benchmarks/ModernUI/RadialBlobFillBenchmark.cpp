// One of the artwork's drifting blobs (a 120-pixel radial square over a 92-pixel picture, swollen
// by the bass) filled in bands by Qt and straight by the layer painter's own fill, source-over and
// screen: the two give the same pixels, so the figures compare like for like.
#include "ModernUI/Components/Layers/LayerPainter.hpp"
#include "ModernUI/Components/Layers/RadialBlobFill.hpp"
#include "../Support/TickPause.hpp"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <benchmark/benchmark.h>

#include <array>
#include <optional>

namespace {

using namespace modernui;

QImage blobPicture()
{
    QImage image(92, 92, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(40, 60, 90));
    return image;
}

QGradientStops blobStops()
{
    QColor colour(200, 100, 50);
    const auto at = [&](float alpha) {
        QColor c = colour;
        c.setAlphaF(alpha);
        return c;
    };
    return {{0, at(0.7f)}, {0.4, at(0.7f * 0.45f)}, {1, at(0)}};
}

// A blob's square about `centre`, and its gradient's placing.
QRectF blobSquare(QPointF centre)
{
    const double side = 119.6;
    return {centre.x() - side / 2 + 0.37, centre.y() - side / 2 + 0.21, side, side};
}

QTransform blobPlaced(const QRectF& rect)
{
    return {rect.width() / 2, 0, 0, rect.height() / 2, rect.center().x(), rect.center().y()};
}

// The picture's swell about its centre.
void swellPicture(QPainter& painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setTransform(QTransform().translate(46, 46).scale(1.08, 1.08).translate(-46, -46));
}

// Paced: a 33 ms sleep between fills, as between the window's ticks, so each starts cold.
void radialBlob(benchmark::State& state, bool own, QPainter::CompositionMode mode, bool paced = false)
{
    QImage image = blobPicture();
    const QGradientStops stops = blobStops();
    const QRectF rect = blobSquare(QPointF(16.6, 13.8));
    const QTransform placed = blobPlaced(rect);
    QRadialGradient gradient(QPointF(0, 0), 1);
    gradient.setStops(stops);
    QBrush brush(gradient);
    brush.setTransform(placed);
    QPainterPath path;
    path.addRect(rect);
    for (auto _ : state) {
        if (paced)
            benchsupport::pauseAsBetweenTicks(state);
        QPainter painter(&image);
        swellPicture(painter);
        painter.setCompositionMode(mode);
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

// The first one or all three of a tick's blobs (the first screened) filled cold after the pause,
// with the painter set up untimed, as the picture's earlier layers have set it up in the window.
void BM_RadialBlobsOwnPacedFills(benchmark::State& state)
{
    QImage image = blobPicture();
    const QGradientStops stops = blobStops();
    const std::array<QRectF, 3> rects{blobSquare(QPointF(16.6, 13.8)), blobSquare(QPointF(84.6, 38.6)),
                                      blobSquare(QPointF(32.2, 90.2))};
    const auto blobs = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        benchsupport::sleepAsBetweenTicks();
        std::optional<QPainter> painter(&image);
        swellPicture(*painter);
        state.ResumeTiming();
        for (std::size_t i = 0; i < blobs; ++i) {
            painter->setCompositionMode(i == 0 ? QPainter::CompositionMode_Screen
                                               : QPainter::CompositionMode_SourceOver);
            benchmark::DoNotOptimize(layerpainting::fillRadialBlob(*painter, rects[i], blobPlaced(rects[i]), stops,
                                                                   LayerPainter::plainBandRows));
        }
        state.PauseTiming();
        painter.reset();
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(image.constBits());
}
BENCHMARK(BM_RadialBlobsOwnPacedFills)
    ->ArgName("blobs")
    ->Arg(1)
    ->Arg(3)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(200);

} // namespace
