// The shadow blur under a spectrum frame, as the picture view casts the scene's glow on every
// tick: the bars' drawn part of a 92-point picture at scale 1 (blur 3.5) and 2 (blur 7).
//
//   ModernUIBenchmarks --benchmark_filter='ShadowBlur/'
#include "ModernUI/Drawing/ShadowBlur.hpp"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <benchmark/benchmark.h>

namespace {

QImage shadowBenchBars(int scale)
{
    QImage image(70 * scale, 34 * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    for (int i = 0; i < 19; ++i) {
        const double x = 0.4 + i * 3.67;
        const double h = 4 + (i * 7) % 23;
        QPainterPath bar;
        bar.addRoundedRect(QRectF(x, 27 - h, 2.49, h), 1.245, 1.245);
        painter.fillPath(bar, QColor::fromRgbF(1, 1, 1, 0.9f));
        painter.fillRect(QRectF(x, 28.2, 2.49, 2.5), QColor::fromRgbF(1, 1, 1, 0.18f));
        painter.fillRect(QRectF(x, 30.7, 2.49, 2.5), QColor::fromRgbF(1, 1, 1, 0.07f));
    }
    return image;
}

void shadowBlurSpectrum(benchmark::State& state)
{
    const int scale = static_cast<int>(state.range(0));
    const QImage bars = shadowBenchBars(scale);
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
