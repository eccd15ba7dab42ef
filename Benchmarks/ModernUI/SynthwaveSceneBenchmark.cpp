// The synthwave backdrop rebuild: the static sky, halo and floor rendered again at 92 x 92 points
// and scale 2, then one frame drawn over it, as on a change of size, display scale or style.
// Target: at most 33 ms, one frame at 30 fps. (The plain frame is measured by
// SceneFrame/synthwave/92.)
//
//   ModernUIBenchmarks --benchmark_filter='SynthwaveScene/'
#include "ModernUI/Drawing/BitmapContext.hpp"
#include "ModernUI/Visualizer/SceneStyle.hpp"
#include "ModernUI/Visualizer/Scenes/SynthwaveScene.hpp"

#include "StyleRebuild.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>

namespace {

void synthwaveBackdropRebuild(benchmark::State& state)
{
    modernui::SynthwaveScene scene(1);
    stylerebuild::run(state, scene, stylerebuild::nudged(&modernui::SceneStyle::accent));
}

} // namespace

BENCHMARK(synthwaveBackdropRebuild)->Name("SynthwaveScene/backdropRebuild")->Unit(benchmark::kMillisecond);
