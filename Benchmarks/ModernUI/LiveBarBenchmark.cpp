// A display-link tick of the live bar alone in a translucent window: the light moves and the tick's
// frame is written (straight into the window's store where the platform's store has alpha, as on
// X; through Qt's paint of the bar otherwise, as offscreen), back to back and paced at the link's 30
// frames a second, when caches go cold between ticks as in the real window. "paints" counts the
// ticks that took Qt's paint.
#include "ModernUI/Components/Layers/DirectFrames.hpp"
#include "ModernUI/Components/Views/LiveBar.hpp"
#include "ModernUI/Motion/MediaClock.hpp"
#include "ModernUI/Motion/MotionPreference.hpp"
#include "ModernUI/Theme/ModernPalette.hpp"
#include "../Support/TickPause.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QDeadlineTimer>
#include <QWindow>
#include <QWidget>

#include <benchmark/benchmark.h>

namespace {

using namespace modernui;

struct BarPaints : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

void liveBarTick(benchmark::State& state, bool paced)
{
    ManualMediaClock clock(100);
    MediaClock* previous = MediaClock::replaceShared(&clock);
    MotionPreference::setOverride(false);
    {
        QWidget window;
        window.setAttribute(Qt::WA_TranslucentBackground);
        window.resize(453, 200);
        auto* bar = new LiveBar(&window);
        bar->apply(ModernPalette(ModernTint::blue, SystemAppearance::dark));
        bar->setGeometry(56, 169, 341, 6);
        DirectFrames frames(window, [](const QWidget&, const QRect&) { return true; });
        window.show();
        const QDeadlineTimer hung(10000);
        while (!(window.windowHandle() && window.windowHandle()->isExposed()) && !hung.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (!window.windowHandle()->isExposed()) {
            state.SkipWithError("the window was never exposed");
            return;
        }
        bar->setAnimating(true);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        BarPaints paints;
        const auto tick = [&] {
            clock.advance(1.0 / 30);
            frames.begin();
            bar->tick();
            frames.finish();
            QCoreApplication::sendPostedEvents();
        };
        for (int i = 0; i < 30; ++i)
            tick();
        bar->installEventFilter(&paints);
        for (auto _ : state) {
            if (paced)
                benchsupport::pauseAsBetweenTicks(state);
            tick();
        }
        bar->removeEventFilter(&paints);
        state.counters["paints"] =
            benchmark::Counter(static_cast<double>(paints.paints), benchmark::Counter::kAvgIterations);
    }
    MotionPreference::setOverride(std::nullopt);
    MediaClock::replaceShared(previous);
}

void BM_LiveBarTick(benchmark::State& state)
{
    liveBarTick(state, false);
}
BENCHMARK(BM_LiveBarTick)->Unit(benchmark::kMicrosecond);

void BM_LiveBarTickPaced(benchmark::State& state)
{
    liveBarTick(state, true);
}
BENCHMARK(BM_LiveBarTickPaced)->Unit(benchmark::kMicrosecond)->Iterations(400);

} // namespace
