// The speaker's rebuild on a change of style: the cabinet picture (wood, grain, baffle, mounts),
// the colours and gradients made again at 92 x 92 points and scale 2, then one frame drawn over
// them. Target: at most 33 ms, one frame at 30 fps. (The plain frame is measured by
// SceneFrame/speaker/92.)
//
//   ModernUIBenchmarks --benchmark_filter='SpeakerScene/'
#include "ModernUI/Drawing/BitmapContext.hpp"
#include "ModernUI/Visualizer/SceneStyle.hpp"
#include "ModernUI/Visualizer/Scenes/SpeakerScene.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

namespace {

void speakerPaintsRebuild(benchmark::State& state)
{
    modernui::SpeakerScene scene(static_cast<std::uint64_t>(state.range(0)));
    auto bitmap = modernui::BitmapContext::make(184, 184);
    if (!bitmap) {
        state.SkipWithError("no bitmap");
        return;
    }
    bitmap->context().scaleBy(2, 2);
    // Two styles too far apart to share paints: every draw rebuilds them.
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

// Seed 1 has a grained black-ash finish, seed 13 a lacquered one.
BENCHMARK(speakerPaintsRebuild)
    ->Name("SpeakerScene/paintsRebuild/seed")
    ->Arg(1)
    ->Arg(13)
    ->Unit(benchmark::kMillisecond);
