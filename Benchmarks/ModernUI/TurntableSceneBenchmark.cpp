// The turntable's rebuild on a change of pixel size: the deck picture, the colours and the groove
// table made again at 92 points wide and scale 2, then one frame drawn over them. Target: at most
// 33 ms, one frame at 30 fps. (The plain frame is measured by SceneFrame/turntable/92.)
//
//   ModernUIBenchmarks --benchmark_filter='TurntableScene/'
#include "ModernUI/Drawing/BitmapContext.hpp"
#include "ModernUI/Visualizer/SceneStyle.hpp"
#include "ModernUI/Visualizer/Scenes/TurntableScene.hpp"

#include <benchmark/benchmark.h>

#include <array>

namespace {

void turntablePaintsRebuild(benchmark::State& state)
{
    modernui::TurntableScene scene(1);
    modernui::VisualizerInput input = modernui::VisualizerInput::silence();
    input.level = 0.5f;
    input.bars.assign(19, 0.6f);
    for (int i = 0; i < 60; ++i)
        scene.update(input, 1.0 / 30);
    auto bitmap = modernui::BitmapContext::make(184, 186);
    if (!bitmap) {
        state.SkipWithError("no bitmap");
        return;
    }
    bitmap->context().scaleBy(2, 2);
    // Two heights half a point apart: every draw has a new pixel size.
    const std::array<QSizeF, 2> sizes{QSizeF(92, 92), QSizeF(92, 92.5)};
    std::size_t turn = 0;
    for (auto _ : state) {
        bitmap->clear();
        scene.draw(bitmap->context(), sizes[turn], modernui::SceneStyle::standard());
        benchmark::DoNotOptimize(bitmap->bytes());
        turn ^= 1;
    }
}

} // namespace

BENCHMARK(turntablePaintsRebuild)->Name("TurntableScene/paintsRebuild")->Unit(benchmark::kMillisecond);
