// The artwork's grain (a grey picture at 0.05) in soft light over a 92-pixel picture, as the
// artwork lays it on every tick: on the widest lanes the processor has, and on AVX2's.
#include "ModernUI/Components/Chrome/GrainImage.hpp"
#include "ModernUI/Components/Layers/SoftLightBlend.hpp"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

using namespace modernui;

void BM_SoftLightGrain(benchmark::State& state)
{
    const auto grain = grainImage();
    QImage image(92, 92, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&image);
        QLinearGradient ramp(0, 0, 92, 92);
        ramp.setColorAt(0, QColor(250, 30, 160));
        ramp.setColorAt(1, QColor(20, 90, 120));
        painter.fillRect(image.rect(), ramp);
    }
    layerpainting::useNarrowSoftLightLanesOnly(state.range(0) != 0);
    for (auto _ : state) {
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_SoftLight);
        painter.setOpacity(0.05);
        benchmark::DoNotOptimize(layerpainting::paintSoftLight(painter, *grain, QRectF(0, 0, 92, 92), false));
    }
    layerpainting::useNarrowSoftLightLanesOnly(false);
    benchmark::DoNotOptimize(image.constBits());
}
BENCHMARK(BM_SoftLightGrain)->ArgName("narrow")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
