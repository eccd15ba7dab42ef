// Building the mascot's body sprite at the Dancing Quill scene's unsquashed size: what a new
// squash key costs the scene once.
//
//   ModernUIBenchmarks --benchmark_filter='QuillSprite/'
#include "ModernUI/Visualizer/Scenes/QuillScene.hpp"

#include <benchmark/benchmark.h>

namespace {

void quillSpriteBuild(benchmark::State& state)
{
    for (auto _ : state) {
        auto sprite = modernui::QuillScene::sprite(34, 36);
        benchmark::DoNotOptimize(sprite);
    }
}
BENCHMARK(quillSpriteBuild)->Name("QuillSprite/34x36")->Unit(benchmark::kMicrosecond);

} // namespace
