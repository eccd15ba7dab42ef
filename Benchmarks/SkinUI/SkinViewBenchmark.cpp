// The skinned view against its 33 ms frame: a refresh after one button's look changes (the patch
// path), a full composition after a skin change, one paint of the main window at scale 2, and one
// frame of the playing spectrum; on an X server (QT_QPA_PLATFORM=xcb), a visualiser frame sent to
// the window by Qt's flush and by one PutImage.
#include <QApplication>
#include <QBackingStore>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QWindow>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <optional>
#include <vector>

#include "SkinKit/Generator/VardleDark.hpp"
#include "SkinUI/SkinView.hpp"
#include "Core/Windowing/WindowPixelSender.hpp"
#include "../Support/ShownImageStore.hpp"

namespace {

using skinui::SkinView;
using skinui::SkinWindowRole;

void refreshAfterButtonChange(benchmark::State& state)
{
    QWidget host;
    auto* view = new SkinView(SkinWindowRole::main, skinkit::VardleDark::skin(), 2.0, false, &host);
    host.show();
    QApplication::processEvents();
    skinui::SkinPlayerState player;
    bool shuffle = false;
    for (auto _ : state) {
        shuffle = !shuffle;
        player.shuffle = shuffle;
        view->setPlayerState(player);
        benchmark::DoNotOptimize(view->patchRect());
    }
}
BENCHMARK(refreshAfterButtonChange)->Unit(benchmark::kMicrosecond);

void fullComposition(benchmark::State& state)
{
    SkinView view(SkinWindowRole::main, skinkit::VardleDark::skin(), 2.0, false);
    const skinkit::Skin& skin = skinkit::VardleDark::skin();
    for (auto _ : state) {
        view.configure(std::nullopt, std::nullopt, skin);
        benchmark::DoNotOptimize(view.baseGeneration());
    }
}
BENCHMARK(fullComposition)->Unit(benchmark::kMicrosecond);

void paintAtScaleTwo(benchmark::State& state)
{
    SkinView view(SkinWindowRole::main, skinkit::VardleDark::skin(), 2.0, false);
    QImage target(view.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        view.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(paintAtScaleTwo)->Unit(benchmark::kMicrosecond);

// A second of playing: the time (and the seek thumb from it) moves, as the controller publishes it
// once a second, in the main window and in the playlist.
void refreshAfterASecond(benchmark::State& state)
{
    const auto role = static_cast<SkinWindowRole>(state.range(0));
    QWidget host;
    auto* view = new SkinView(role, skinkit::VardleDark::skin(), 2.0, false, &host);
    host.show();
    QApplication::processEvents();
    skinui::SkinPlayerState player;
    player.title = "Radio";
    player.playState = skinui::SkinPlayerState::PlayState::playing;
    player.duration = 100000;
    player.playlist.push_back({skinui::SkinPlayerState::SourceTag::radio, "Radio", std::nullopt});
    view->setPlayerState(player);
    for (auto _ : state) {
        player.elapsed += 1;
        view->setPlayerState(player);
        benchmark::DoNotOptimize(view->baseGeneration());
    }
    state.SetLabel(std::string(skinui::toString(role)));
}
BENCHMARK(refreshAfterASecond)
    ->Arg(static_cast<int>(SkinWindowRole::main))
    ->Arg(static_cast<int>(SkinWindowRole::playlist))
    ->Unit(benchmark::kMicrosecond);

void visualiserFrame(benchmark::State& state)
{
    QWidget host;
    auto* view = new SkinView(SkinWindowRole::main, skinkit::VardleDark::skin(), 2.0, false, &host);
    host.show();
    QApplication::processEvents();
    float level = 0;
    view->visualizerProvider = [&level]() -> std::optional<skinui::VisualizerSnapshot> {
        skinui::VisualizerSnapshot snapshot;
        snapshot.bars.assign(19, level);
        snapshot.scope.assign(76, level - 0.5f);
        return snapshot;
    };
    skinui::SkinPlayerState player;
    player.playState = skinui::SkinPlayerState::PlayState::playing;
    view->setPlayerState(player);
    double t = 0;
    for (auto _ : state) {
        level = level > 0.9f ? 0.0f : level + 0.05f; // every frame differs
        t += 1.0 / 30;
        view->tick(t);
        benchmark::DoNotOptimize(view->visualizerBitmap());
    }
}
BENCHMARK(visualiserFrame)->Unit(benchmark::kMicrosecond);

// Argument 0: QBackingStore::flush; 1: WindowPixelSender::send. The server's own work is not timed,
// but waiting for its reply each round keeps the two from queueing ahead of it.
void visualiserFrameToTheServer(benchmark::State& state)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        state.SkipWithError("needs QT_QPA_PLATFORM=xcb and an X server");
        return;
    }
    QWidget window(nullptr, Qt::FramelessWindowHint);
    window.setFixedSize(275, 116);
    QBackingStore* store = benchsupport::shownImageStore(window);
    if (!store) {
        state.SkipWithError("the window's store paints into no image");
        return;
    }
    QWindow* handle = window.windowHandle();
    core::WindowPixelSender sender;
    const QRect area(24, 43, 76, 16);
    const QRegion region(area);
    int frame = 0;
    for (auto _ : state) {
        state.PauseTiming();
        store->beginPaint(region);
        auto* image = static_cast<QImage*>(store->paintDevice());
        ++frame;
        for (int y = 0; y < area.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(image->scanLine(area.y() + y)) + area.x();
            for (int x = 0; x < area.width(); ++x)
                row[x] = qRgb((x + frame) & 255, y * 8, frame & 255);
        }
        store->endPaint();
        QGuiApplication::sync();
        state.ResumeTiming();
        if (state.range(0) == 0)
            store->flush(region, handle);
        else if (!sender.send(*handle, *image, area))
            state.SkipWithError("the window does not take the store's pixels as they are");
    }
}
BENCHMARK(visualiserFrameToTheServer)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
