// The skyline layers rebuild: the moon, haze and city rasters rendered again at 92 x 92 points
// and scale 2, then one frame drawn over them, as on a change of size, display scale or style.
// Target: at most 33 ms, one frame at 30 fps. (The plain frame is measured by
// SceneFrame/skyline/92.)
//
//   ModernUIBenchmarks --benchmark_filter='SkylineScene/'
#include "ModernUI/Drawing/BitmapContext.hpp"
#include "ModernUI/Visualizer/SceneStyle.hpp"
#include "ModernUI/Visualizer/Scenes/SkylineScene.hpp"

#include "StyleRebuild.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>

namespace {

void skylineLayersRebuild(benchmark::State& state)
{
    modernui::SkylineScene scene(1);
    stylerebuild::run(state, scene, stylerebuild::nudged(&modernui::SceneStyle::deep));
}

} // namespace

BENCHMARK(skylineLayersRebuild)->Name("SkylineScene/layersRebuild")->Unit(benchmark::kMillisecond);
