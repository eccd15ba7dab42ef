// The demoscene caption layout: one update of a fresh scene, which lays its caption out into
// glyph outlines once (the scene's construction, a 1024-entry table, is included). Targets: the
// default caption within 2 ms; the 4,080-character caption is measured for reference.
//
//   ModernUIBenchmarks --benchmark_filter='SceneLayout/'
#include "ModernUI/Visualizer/Scenes/DemosceneScene.hpp"

#include <benchmark/benchmark.h>

#include <string>

namespace {

void demosceneLayout(benchmark::State& state, const std::string& caption)
{
    modernui::VisualizerInput input = modernui::VisualizerInput::silence();
    input.caption = caption;
    for (auto _ : state) {
        modernui::DemosceneScene scene(1);
        scene.update(input, 1.0 / 30);
        benchmark::DoNotOptimize(scene.state().letters.data());
    }
}

std::string demosceneLongCaption()
{
    std::string text;
    while (text.size() < 4080)
        text += "Artist Name - A Rather Long Song Title (Live) ";
    text.resize(4080);
    return text;
}

const bool demosceneRegistered = [] {
    benchmark::RegisterBenchmark("SceneLayout/default", demosceneLayout, std::string())->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("SceneLayout/long", demosceneLayout, demosceneLongCaption())
        ->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace
