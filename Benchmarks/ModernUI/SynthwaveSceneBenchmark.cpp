// The synthwave backdrop rebuild: the static sky, halo and floor rendered again at 92 x 92 points
// and scale 2, then one frame drawn over it, as on a change of size, display scale or style.
// Target: at most 33 ms, one frame at 30 fps. (The plain frame is measured by
// SceneFrame/synthwave/92.)
//
//   ModernUIBenchmarks --benchmark_filter='SynthwaveScene/'
#include "ModernUI/Drawing/BitmapContext.hpp"
#include "ModernUI/Visualizer/SceneStyle.hpp"
#include "ModernUI/Visualizer/Scenes/SynthwaveScene.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>

namespace {

void synthwaveBackdropRebuild(benchmark::State& state)
{
    modernui::SynthwaveScene scene(1);
    auto bitmap = modernui::BitmapContext::make(184, 184);
    if (!bitmap) {
        state.SkipWithError("no bitmap");
        return;
    }
    bitmap->context().scaleBy(2, 2);
    // Two styles too far apart to share a backdrop: every draw rebuilds it.
    modernui::SceneStyle shifted = modernui::SceneStyle::standard();
    const double red = shifted.accent.r;
    shifted.accent = modernui::RGB(red > 0.5 ? red - 0.1 : red + 0.1, shifted.accent.g, shifted.accent.b);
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

BENCHMARK(synthwaveBackdropRebuild)->Name("SynthwaveScene/backdropRebuild")->Unit(benchmark::kMillisecond);
