// The window manager's per-snapshot and per-step costs: an unchanged player state, the clamp
// with three windows on two screens, and one drag step (the windows stay hidden).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "Core/Sleeper.hpp"
#include "SkinKit/Generator/VardleDark.hpp"
#include "SkinUI/WindowManager.hpp"

using namespace skinui;

namespace {

class SilentWakeSource final : public WakeSource {
public:
    // Drops the callback and returns an empty subscription, so no wake event from here can reach
    // the manager during a measurement.
    WakeSubscription subscribe(std::function<void()>) override { return {}; }
};

std::unique_ptr<WindowManager> benchmarkManager()
{
    WindowManager::Configuration configuration;
    configuration.scale = 2.0;
    configuration.ordersWindows = false;
    configuration.initialOpen = {SkinWindowRole::main, SkinWindowRole::equalizer, SkinWindowRole::playlist};
    // Two screens side by side, x from 0 to 1440 and from 1440 to 3360. In each pair the second
    // rectangle is the smaller: it loses 25 at the start of the y range on the first screen and 40
    // at the end on the second.
    configuration.screens = [] {
        return std::vector<DockScreen>{{{0, -900, 1440, 900}, {0, -875, 1440, 875}},
                                       {{1440, -1080, 1920, 1080}, {1440, -1080, 1920, 1040}}};
    };
    return std::make_unique<WindowManager>(
        skinkit::VardleDark::skin(), configuration,
        WindowManager::Services{std::make_shared<core::ManualSleeper>(), std::make_shared<SilentWakeSource>()});
}

void windowManagerEqualPlayerState(benchmark::State& state)
{
    auto manager = benchmarkManager();
    SkinPlayerState player;
    player.title = "Deep Focus Radio";
    // The first call hands over the new title outside the timing; the loop then passes an equal
    // state each time.
    manager->setPlayerState(player);
    for (auto _ : state)
        manager->setPlayerState(player);
}
BENCHMARK(windowManagerEqualPlayerState);

void windowManagerClampToScreens(benchmark::State& state)
{
    auto manager = benchmarkManager();
    for (auto _ : state)
        manager->clampToScreens(false);
}
BENCHMARK(windowManagerClampToScreens)->Unit(benchmark::kMicrosecond);

void windowManagerDragStep(benchmark::State& state)
{
    auto manager = benchmarkManager();
    const DockingGeometry::Frames frames = manager->frames();
    const Rect main = DockingGeometry::appKit(frames.at(SkinWindowRole::main));
    const Point start{main.x + 100, main.maxY() - 5};
    // The drag is begun once and ended once, both outside the timing, so the loop measures the
    // steps alone.
    manager->beginDrag(SkinWindowRole::main, start);
    // Back and forth, so the windows never leave the screens.
    double dx = 0;
    for (auto _ : state) {
        // Alternates 40, 0, 40, 0. Each point is reckoned from `start`, so the offsets never add
        // up, yet every step differs from the one before.
        dx = dx == 0 ? 40 : 0;
        manager->continueDrag({start.x + dx, start.y - 7});
    }
    manager->endDrag();
}
BENCHMARK(windowManagerDragStep)->Unit(benchmark::kMicrosecond);

} // namespace
