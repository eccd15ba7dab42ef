// The skyline layers rebuild: the moon, haze and city rasters rendered again at 92 x 92 points
// and scale 2, then one frame drawn over them, as on a change of size, display scale or style.
// Target: at most 33 ms, one frame at 30 fps. (The plain frame is measured by
// SceneFrame/skyline/92.)
//
//   ModernUIBenchmarks --benchmark_filter='SkylineScene/'
#include "ModernUI/Drawing/BitmapContext.hpp"
#include "ModernUI/Visualizer/SceneStyle.hpp"
#include "ModernUI/Visualizer/Scenes/SkylineScene.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>

namespace {

void skylineLayersRebuild(benchmark::State& state)
{
    modernui::SkylineScene scene(1);
    auto bitmap = modernui::BitmapContext::make(184, 184);
    if (!bitmap) {
        state.SkipWithError("no bitmap");
        return;
    }
    bitmap->context().scaleBy(2, 2);
    // Two styles too far apart to share layers: every draw rebuilds them.
    modernui::SceneStyle shifted = modernui::SceneStyle::standard();
    const double red = shifted.deep.r;
    shifted.deep = modernui::RGB(red > 0.5 ? red - 0.1 : red + 0.1, shifted.deep.g, shifted.deep.b);
    const std::array<modernui::SceneStyle, 2> styles{modernui::SceneStyle::standard(), shifted};
    std::size_t turn = 0;
    for (auto _ : state) {
        bitmap->clear();
        scene.draw(bitmap->context(), QSizeF(92, 92), styles[turn]);
        benchmark::DoNotOptimize(bitmap->bytes());
        turn ^= 1;
    }
}

} // namespace

BENCHMARK(skylineLayersRebuild)->Name("SkylineScene/layersRebuild")->Unit(benchmark::kMillisecond);
