// A rounded layer painted in place between a glow under it and a rim over it, as the artwork's
// picture is composed on every tick (LayerPainter::paintRoundedBetween with a kept painter): a
// 92-pixel layer with 16-point corners over an opaque gradient, in a picture with room for its
// glow, cut and laid between the two kept pictures. Back to back, and paced: a frame's sleep
// before each, as between the window's ticks.
#include "ModernUI/Components/Layers/LayerPainter.hpp"
#include "ModernUI/Components/Layers/StillLayer.hpp"
#include "../Support/TickPause.hpp"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <benchmark/benchmark.h>

namespace {

using namespace modernui;

void roundedBetween(benchmark::State& state, bool paced)
{
    const QRectF content(12, 6, 92, 92); // the picture's, inside a view with room for its glow
    const QSize size(116, 124);
    QImage under(size, QImage::Format_ARGB32_Premultiplied);
    under.fill(Qt::transparent);
    QImage over(size, QImage::Format_ARGB32_Premultiplied);
    over.fill(Qt::transparent);
    {
        QPainter glow(&under);
        glow.setRenderHint(QPainter::Antialiasing);
        QPainterPath outline;
        outline.addRoundedRect(content.adjusted(-6, -2, 6, 10), 20, 20);
        glow.fillPath(outline, QColor(40, 120, 160, 90));
        QPainter rim(&over);
        rim.setRenderHint(QPainter::Antialiasing);
        rim.setPen(QPen(QColor(255, 255, 255, 46), 1));
        rim.drawRoundedRect(content.adjusted(0.5, 0.5, -0.5, -0.5), 15.5, 15.5);
    }
    const auto layer = StillLayer::make();
    layer->setFrame(QRectF(QPointF(), content.size()));
    layer->setMasksToBounds(true);
    layer->setCornerRadius(16);
    const auto base = StillGradientLayer::make();
    base->setFrame(QRectF(QPointF(), content.size()));
    base->setStartPoint(QPointF(0, 0));
    base->setEndPoint(QPointF(1, 1));
    base->setColors({QColor(30, 60, 120), QColor(120, 40, 90)});
    layer->addSublayer(base);
    QImage picture(size, QImage::Format_ARGB32_Premultiplied);
    const QTransform toView = QTransform::fromTranslate(content.x(), content.y());
    LayerPainter::KeptGroup group;
    QRect underOutside;
    for (int i = 0; i < 3; ++i) // the kept raster, mask and runs: no tick's cost
        LayerPainter::paintRoundedBetween(picture, toView, *layer, 0, under, over, &underOutside, nullptr, &group);
    for (auto _ : state) {
        if (paced)
            benchsupport::pauseAsBetweenTicks(state);
        LayerPainter::paintRoundedBetween(picture, toView, *layer, 0, under, over, &underOutside, nullptr, &group);
    }
    benchmark::DoNotOptimize(picture.constBits());
    group.reset();
}

void BM_RoundedBetween(benchmark::State& state)
{
    roundedBetween(state, false);
}
BENCHMARK(BM_RoundedBetween)->Unit(benchmark::kMicrosecond);

// A fixed count: a minimum time on a benchmark that sleeps untimed would run for minutes.
void BM_RoundedBetweenPaced(benchmark::State& state)
{
    roundedBetween(state, true);
}
BENCHMARK(BM_RoundedBetweenPaced)->Unit(benchmark::kMicrosecond)->Iterations(200);

} // namespace
