// A tick's frames of the modern window (the picture's changed rectangle and the live bar's light,
// apart) sent to its translucent X window from the backing store: argument 0 through Qt's flush, 1
// through the pixel sender. Needs QT_QPA_PLATFORM=xcb and an X server; skipped elsewhere. Run it
// with QT_XCB_NO_MITSHM=1 as the player sets it: Qt's flush then puts the pixels into its pixmap and
// copies them to the window. The server's own work is not timed, but waiting for its reply each
// round keeps the two from queueing ahead of it.
#include "Core/Windowing/WindowPixelSender.hpp"
#include "../Support/ShownImageStore.hpp"

#include <QApplication>
#include <QBackingStore>
#include <QGuiApplication>
#include <QImage>
#include <QRegion>
#include <QWidget>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <array>

namespace {

void directFramesToTheServer(benchmark::State& state)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        state.SkipWithError("needs QT_QPA_PLATFORM=xcb and an X server");
        return;
    }
    QWidget window(nullptr, Qt::FramelessWindowHint);
    window.setAttribute(Qt::WA_TranslucentBackground);
    window.setFixedSize(460, 342);
    QBackingStore* store = benchsupport::shownImageStore(window);
    if (!store) {
        state.SkipWithError("the window's store paints into no image");
        return;
    }
    QWindow* handle = window.windowHandle();
    core::WindowPixelSender sender;
    // The modern window's: the picture's changed rows and the light at the bar's end.
    const std::array<QRect, 2> areas{QRect(56, 80, 92, 60), QRect(401, 169, 3, 6)};
    QRegion region;
    for (const QRect& area : areas)
        region += area;
    int frame = 0;
    for (auto _ : state) {
        state.PauseTiming();
        store->beginPaint(region);
        auto* image = static_cast<QImage*>(store->paintDevice());
        ++frame;
        for (const QRect& area : areas) {
            for (int y = area.top(); y <= area.bottom(); ++y) {
                auto* row = reinterpret_cast<QRgb*>(image->scanLine(y));
                for (int x = area.left(); x <= area.right(); ++x)
                    row[x] = qRgb((x + frame) & 255, y & 255, frame & 255);
            }
        }
        store->endPaint();
        QGuiApplication::sync();
        state.ResumeTiming();
        if (state.range(0) == 0)
            store->flush(region, handle);
        else if (!sender.send(*handle, *image, areas))
            state.SkipWithError("the window does not take the store's pixels as they are");
    }
}
BENCHMARK(directFramesToTheServer)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
