// The shoal's water rebuilt at scale 2 (gradient, light cone, vignette and rocks), as on a change
// of size or palette: every other draw swaps between two styles too far apart to share it.
// Target: at most 33 ms, one frame at 30 fps. (The plain frame is measured by SceneFrame/shoal.)
//
//   ModernUIBenchmarks --benchmark_filter='ShoalScene/'
#include "ModernUI/Drawing/BitmapContext.hpp"
#include "ModernUI/Visualizer/SceneStyle.hpp"
#include "ModernUI/Visualizer/Scenes/ShoalScene.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>

namespace {

void shoalWaterRebuild(benchmark::State& state)
{
    modernui::ShoalScene scene(1);
    const auto points = static_cast<double>(state.range(0));
    auto bitmap = modernui::BitmapContext::make(static_cast<int>(2 * points), static_cast<int>(2 * points));
    if (!bitmap) {
        state.SkipWithError("no bitmap");
        return;
    }
    bitmap->context().scaleBy(2, 2);
    modernui::SceneStyle shifted = modernui::SceneStyle::standard();
    const double red = shifted.deep.r;
    shifted.deep = modernui::RGB(red > 0.5 ? red - 0.1 : red + 0.1, shifted.deep.g, shifted.deep.b);
    const std::array<modernui::SceneStyle, 2> styles{modernui::SceneStyle::standard(), shifted};
    std::size_t turn = 0;
    for (auto _ : state) {
        scene.draw(bitmap->context(), QSizeF(points, points), styles[turn]);
        benchmark::DoNotOptimize(bitmap->bytes());
        turn ^= 1;
    }
}

} // namespace

BENCHMARK(shoalWaterRebuild)->Name("ShoalScene/waterRebuild")->Arg(92)->Arg(184)->Unit(benchmark::kMillisecond);
