// One display tick of every scene, as the modern window runs it: the renderer's update with 1/30 s
// of the steady-120 script, then one frame through SceneRenderer::image into its reused bitmap,
// after 2 s of warm-up. Registered for every scene of makeScene as SceneFrame/<raw value>/92 and
// /184, 92 x 92 points at scale 1 and 2, so a new scene is measured as soon as it replaces its
// stand-in; SceneFrame/test-scene/... is the harness's test scene for comparison. Scenes that draw
// another picture in silence are measured there too, as SceneFrame/<raw value>-asleep/...
//
//   ModernUIBenchmarks --benchmark_filter='SceneFrame/drumming-cat/'
#include "ModernUI/Model/ModernPlayerState.hpp"
#include "ModernUI/Visualizer/AudioFeatures.hpp"
#include "ModernUI/Visualizer/SceneRenderer.hpp"
#include "ModernUI/Visualizer/VisualizerScene.hpp"
#include "Support/Scenes/SceneHarness.hpp"

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace SH = testsupport::SceneHarness;
using Visualizer = modernui::ModernPlayerState::Visualizer;

constexpr double sceneFrameDt = 1.0 / 30;
constexpr int sceneFrameWarmUpTicks = 60; // 2 s

// A script's frames at 30 a second (every other tick of the harness's 60), through one
// AudioFeatures as the window's tick would give them.
std::vector<modernui::VisualizerInput> sceneFrameInputs(SH::Script script)
{
    const auto frames = SH::frames(script);
    modernui::AudioFeatures features;
    std::vector<modernui::VisualizerInput> made;
    for (std::size_t i = 0; i < frames.size(); i += 2)
        made.push_back(features.next(frames[i], sceneFrameDt));
    return made;
}

void sceneFrameTick(benchmark::State& state, const modernui::SceneRenderer::SceneFactory& factory, SH::Script script)
{
    const auto inputs = sceneFrameInputs(script);
    modernui::SceneRenderer renderer(1, factory);
    renderer.style = SH::style(SH::Look::dark);
    renderer.show(Visualizer::spectrum, false);
    if (!renderer.scene()) {
        state.SkipWithError("no scene");
        return;
    }
    const QSizeF size(92, 92);
    const double scale = state.range(0) == 92 ? 1 : 2;
    std::size_t tick = 0;
    const auto step = [&] {
        renderer.update(inputs[tick], sceneFrameDt);
        auto frame = renderer.image(size, scale);
        benchmark::DoNotOptimize(frame);
        tick = (tick + 1) % inputs.size();
    };
    for (int i = 0; i < sceneFrameWarmUpTicks; ++i)
        step();
    for (auto _ : state)
        step();
}

const bool sceneFramesRegistered = [] {
    const auto add = [](const std::string& name, modernui::SceneRenderer::SceneFactory factory,
                        SH::Script script = SH::Script::steady120) {
        benchmark::RegisterBenchmark(
            ("SceneFrame/" + name).c_str(),
            [factory, script](benchmark::State& state) { sceneFrameTick(state, factory, script); })
            ->Arg(92)
            ->Arg(184)
            ->Unit(benchmark::kMicrosecond);
    };
    // The renderer asks for the spectrum; each factory answers with its own scene.
    for (const auto visualizer : modernui::ModernPlayerState::scenes())
        add(std::string(modernui::toString(visualizer)),
            [visualizer](Visualizer, std::uint64_t seed) { return modernui::makeScene(visualizer, seed); });
    // The cat curls up asleep in silence: another picture, with its own budget.
    add(
        "drumming-cat-asleep",
        [](Visualizer, std::uint64_t seed) { return modernui::makeScene(Visualizer::drummingCat, seed); },
        SH::Script::silence);
    add("test-scene", [](Visualizer, std::uint64_t seed) { return std::make_shared<SH::TestScene>(seed); });
    return true;
}();

} // namespace
