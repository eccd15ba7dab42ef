// The shadow blur under a spectrum frame, as the picture view casts the scene's glow on every
// tick: the bars' drawn part of a 92-point picture at scale 1 (blur 3.5) and 2 (blur 7).
//
//   ModernUIBenchmarks --benchmark_filter='ShadowBlur/'
#include "ModernUI/Drawing/ShadowBlur.hpp"
#include "Support/Drawing/SpectrumBars.hpp"

#include <QImage>

#include <benchmark/benchmark.h>

namespace {

void shadowBlurSpectrum(benchmark::State& state)
{
    const int scale = static_cast<int>(state.range(0));
    const QImage bars = testsupport::spectrumBars(QImage::Format_ARGB32_Premultiplied, scale);
    const double blur = 3.5 * scale;
    const int margin = modernui::ShadowBlur::spread(blur);
    QImage target(bars.size() + QSize(2 * margin, 2 * margin), QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::transparent);
    const QColor glow = QColor::fromRgbF(0.3f, 0.8f, 0.7f, 0.55f);
    for (auto _ : state) {
        modernui::ShadowBlur::cast(bars, blur, glow, target, QPoint());
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(shadowBlurSpectrum)->Name("ShadowBlur/spectrum")->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

} // namespace
