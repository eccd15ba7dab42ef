// The Retro LEDs' grid pictures rebuilt (unlit and lit, with the lit rows' shadows in a dark
// style), then one frame composed from them, as on a change of size, display scale or style; at
// 92 x 92 points and scale 1 and 2. (The plain frame is measured by SceneFrame/leds/92.)
//
//   ModernUIBenchmarks --benchmark_filter='LEDScene/'
#include "ModernUI/Drawing/BitmapContext.hpp"
#include "ModernUI/Visualizer/SceneStyle.hpp"
#include "ModernUI/Visualizer/Scenes/LEDScene.hpp"

#include "StyleRebuild.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <vector>

namespace {

void ledArtRebuild(benchmark::State& state)
{
    modernui::LEDScene scene;
    modernui::VisualizerInput input = modernui::VisualizerInput::silence();
    input.bars.assign(19, 0.6f);
    scene.update(input, 1.0 / 30);
    // Two dark styles: every draw rebuilds the pictures.
    modernui::SceneStyle shifted = modernui::SceneStyle::standard();
    shifted.ink = modernui::RGB(shifted.ink.r * 0.9, shifted.ink.g, shifted.ink.b);
    stylerebuild::run(state, scene, {modernui::SceneStyle::standard(), shifted}, static_cast<double>(state.range(0)));
}

} // namespace

BENCHMARK(ledArtRebuild)->Name("LEDScene/artRebuild/scale")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
