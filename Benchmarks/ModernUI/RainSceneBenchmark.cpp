// The rain caches rebuilt at scale 2, as on a change of size, display scale or style: the water
// picture and every pad picture, at 92 and 184 points. Target: each at most 33 ms, one frame at
// 30 fps. (The plain frame is measured by SceneFrame/rain/92 and /184.)
//
//   ModernUIBenchmarks --benchmark_filter='RainScene/'
#include "ModernUI/Visualizer/SceneStyle.hpp"
#include "ModernUI/Visualizer/Scenes/RainScene.hpp"

#include <benchmark/benchmark.h>

namespace {

void rainWaterRebuild(benchmark::State& state)
{
    const modernui::RainScene::Look look(modernui::SceneStyle::standard());
    const auto points = static_cast<int>(state.range(0));
    for (auto _ : state) {
        auto water = modernui::RainScene::waterPixels(look, 2 * points);
        benchmark::DoNotOptimize(water.data());
    }
}

void rainPadsRebuild(benchmark::State& state)
{
    const modernui::RainScene scene(1);
    const modernui::RainScene::Look look(modernui::SceneStyle::standard());
    const auto points = static_cast<double>(state.range(0));
    for (auto _ : state) {
        for (const auto& pad : scene.state().pads) {
            auto picture = modernui::RainScene::padImage(pad, look, points, 2);
            benchmark::DoNotOptimize(picture);
        }
    }
}

} // namespace

BENCHMARK(rainWaterRebuild)->Name("RainScene/waterRebuild")->Arg(92)->Arg(184)->Unit(benchmark::kMillisecond);
BENCHMARK(rainPadsRebuild)->Name("RainScene/padsRebuild")->Arg(92)->Arg(184)->Unit(benchmark::kMillisecond);
