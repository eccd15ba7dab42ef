// The spiral hall's geometry trace, done once per grid size: the 138 x 138 grid of a 92-point
// picture at scale 2 (target: at most 50 ms, three frames at 60 fps) and the largest grid the
// scene allows, 1024 x 1024 (about 155 MB of geometry). One-band shading is measured beside the
// banded frame of SceneFrame/spiral/92.
//
//   ModernUIBenchmarks --benchmark_filter='Spiral'
#include "ModernUI/Visualizer/SceneStyle.hpp"
#include "ModernUI/Visualizer/Scenes/SpiralScene.hpp"

#include <benchmark/benchmark.h>

namespace {

void spiralGeometry(benchmark::State& state)
{
    const auto side = static_cast<int>(state.range(0));
    for (auto _ : state) {
        auto geometry = modernui::SpiralScene::makeGeometry(side, side);
        benchmark::DoNotOptimize(geometry.data.data());
    }
    state.counters["MB"] = static_cast<double>(side) * side * modernui::SpiralScene::blockSize * 4 / 1e6;
}

// One update at 1/60 s and the shading of the 138 x 138 grid, in `bands` bands.
void spiralShade(benchmark::State& state)
{
    modernui::SpiralScene scene(1);
    modernui::VisualizerInput input = modernui::VisualizerInput::silence();
    input.level = 0.5f;
    input.bass = 0.5f;
    input.bars.assign(19, 0.5f);
    for (int i = 0; i < 120; ++i) {
        input.beat = i % 30 == 0;
        scene.update(input, 1.0 / 60);
    }
    input.beat = false;
    scene.setBandCountForTesting(static_cast<int>(state.range(0)));
    scene.renderForTesting(138, 138, modernui::SceneStyle::standard());
    for (auto _ : state) {
        scene.update(input, 1.0 / 60);
        scene.renderForTesting(138, 138, modernui::SceneStyle::standard());
        benchmark::DoNotOptimize(scene.state().pixels.data());
    }
}

} // namespace

BENCHMARK(spiralGeometry)->Name("SpiralGeometry")->Arg(138)->Arg(1024)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(spiralShade)->Name("SpiralScene/shade138/bands")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
