// One display tick of every scene: update with the next steady-120 input, then the renderer's
// scene pass (SceneRenderer::renderScene) for a square of N points at 2x. Registered for every
// scene of makeScene as SceneFrame/<raw value>/92 and /184, so a new scene is measured as soon as
// it replaces its stand-in; SceneFrame/test-scene/... is the harness's test scene for comparison.
//
//   ModernUIBenchmarks --benchmark_filter='SceneFrame/drumming-cat/'
#include "ModernUI/ModernPlayerState.hpp"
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

void sceneFrameTick(benchmark::State& state, const std::function<std::shared_ptr<modernui::VisualizerScene>()>& make)
{
    static const auto inputs = SH::inputs(SH::Script::steady120);
    const auto scene = make();
    if (!scene) {
        state.SkipWithError("no scene");
        return;
    }
    const modernui::SceneStyle style = SH::style(SH::Look::dark);
    const double side = static_cast<double>(state.range(0));
    std::size_t tick = 0;
    for (auto _ : state) {
        scene->update(inputs[tick], SH::tick);
        auto frame = modernui::SceneRenderer::renderScene(*scene, style, QSizeF(side, side), 2);
        benchmark::DoNotOptimize(frame);
        tick = (tick + 1) % inputs.size();
    }
}

const bool sceneFramesRegistered = [] {
    const auto add = [](const std::string& name, std::function<std::shared_ptr<modernui::VisualizerScene>()> make) {
        benchmark::RegisterBenchmark(("SceneFrame/" + name).c_str(),
                                     [make](benchmark::State& state) { sceneFrameTick(state, make); })
            ->Arg(92)
            ->Arg(184)
            ->Unit(benchmark::kMicrosecond);
    };
    for (const auto visualizer : modernui::ModernPlayerState::scenes())
        add(std::string(modernui::toString(visualizer)), [visualizer] { return modernui::makeScene(visualizer, 1); });
    add("test-scene", [] { return std::make_shared<SH::TestScene>(1); });
    return true;
}();

} // namespace
