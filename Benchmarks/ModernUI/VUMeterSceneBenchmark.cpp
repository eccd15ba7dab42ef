// The VU meters' backdrop rebuild: the static artwork (bezels, faces, printed scales, lamp holes)
// rendered again at 92 x 92 points and scale 2, then one frame drawn over it, as on a change of
// size, display scale or style. Target: at most 33 ms, one frame at 30 fps. (The plain frame is
// measured by SceneFrame/vu-meters/92.)
//
//   ModernUIBenchmarks --benchmark_filter='VUMeterScene/'
#include "ModernUI/Drawing/BitmapContext.hpp"
#include "ModernUI/Visualizer/SceneStyle.hpp"
#include "ModernUI/Visualizer/Scenes/VUMeterScene.hpp"

#include "StyleRebuild.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

namespace {

void vuMeterBackdropRebuild(benchmark::State& state)
{
    modernui::VUMeterScene scene(static_cast<std::uint64_t>(state.range(0)));
    stylerebuild::run(state, scene, stylerebuild::nudged(&modernui::SceneStyle::accent));
}

} // namespace

// Seed 1 has plain bezels, seed 5 brushed metal ones.
BENCHMARK(vuMeterBackdropRebuild)
    ->Name("VUMeterScene/backdropRebuild/seed")
    ->Arg(1)
    ->Arg(5)
    ->Unit(benchmark::kMillisecond);
