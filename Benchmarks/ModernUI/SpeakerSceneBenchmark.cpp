// The speaker's rebuild on a change of style: the cabinet picture (wood, grain, baffle, mounts),
// the colours and gradients made again at 92 x 92 points and scale 2, then one frame drawn over
// them. Target: at most 33 ms, one frame at 30 fps. (The plain frame is measured by
// SceneFrame/speaker/92.)
//
//   ModernUIBenchmarks --benchmark_filter='SpeakerScene/'
#include "ModernUI/Drawing/BitmapContext.hpp"
#include "ModernUI/Visualizer/SceneStyle.hpp"
#include "ModernUI/Visualizer/Scenes/SpeakerScene.hpp"

#include "StyleRebuild.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

namespace {

void speakerPaintsRebuild(benchmark::State& state)
{
    modernui::SpeakerScene scene(static_cast<std::uint64_t>(state.range(0)));
    stylerebuild::run(state, scene, stylerebuild::nudged(&modernui::SceneStyle::accent));
}

} // namespace

// Seed 1 has a grained black-ash finish, seed 13 a lacquered one.
BENCHMARK(speakerPaintsRebuild)
    ->Name("SpeakerScene/paintsRebuild/seed")
    ->Arg(1)
    ->Arg(13)
    ->Unit(benchmark::kMillisecond);
