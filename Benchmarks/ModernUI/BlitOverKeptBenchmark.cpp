// The artwork's picture laid over the card's kept background into the window's store, as a tick's
// direct frame writes it (LayerPainter::blitOverKept): a 92-pixel picture with rounded corners in a
// store the modern window's width, without (0) and with (1) the shown copy taken in the same pass.
// Back to back, and paced: a frame's sleep before each, as between the window's ticks, so the
// store's rows start cold.
#include "ModernUI/Components/Layers/LayerPainter.hpp"
#include "../Support/TickPause.hpp"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <benchmark/benchmark.h>

namespace {

using namespace modernui;

void blitOverKept(benchmark::State& state, bool paced)
{
    const QRect content(12, 6, 92, 92); // the picture's, inside a view with room for its glow
    QImage picture(116, 124, QImage::Format_ARGB32_Premultiplied);
    picture.fill(QColor(0, 0, 0, 40));
    {
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath rounded;
        rounded.addRoundedRect(QRectF(content), 16, 16);
        painter.fillPath(rounded, QColor(200, 60, 120));
    }
    QImage store(460, 690, QImage::Format_ARGB32_Premultiplied);
    store.fill(QColor(30, 30, 40));
    const QPoint at(56, 80); // the view's origin in the window
    const QRect device = content.translated(at);
    QImage under(content.size(), QImage::Format_ARGB32_Premultiplied);
    under.fill(QColor(60, 60, 70));
    const QPoint underAt = device.topLeft();
    QImage shown = picture.copy();
    for (auto _ : state) {
        if (paced)
            benchsupport::pauseAsBetweenTicks(state);
        LayerPainter::blitOverKept(store, device, under, underAt, picture, at, state.range(0) ? &shown : nullptr);
    }
    benchmark::DoNotOptimize(store.constBits());
    benchmark::DoNotOptimize(shown.constBits());
}

void BM_BlitOverKept(benchmark::State& state)
{
    blitOverKept(state, false);
}
BENCHMARK(BM_BlitOverKept)->ArgName("copies")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A fixed count: a minimum time on a benchmark that sleeps untimed would run for minutes.
void BM_BlitOverKeptPaced(benchmark::State& state)
{
    blitOverKept(state, true);
}
BENCHMARK(BM_BlitOverKeptPaced)->ArgName("copies")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Iterations(200);

} // namespace
