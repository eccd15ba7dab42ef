// What the scene renderer adds to a scene's own work, per display tick at 92 x 92 points at 2x,
// over the harness's test scene fed steady-120. SceneRendererBase is the scene alone (update and
// draw into a kept, cleared bitmap); the others are whole renderer frames. Targets, over the base:
// plain frame at most 0.1 ms, VHS 0.4 ms, kaleidoscope 0.6 ms; a cross-fade (two test scenes,
// each in its transparency layer) at most 0.15 ms more than the base's second scene.
// SceneRenderer/spectrumTick/92 and /184: the window's scene tick (analyser, update and frame of
// the spectrum, the last frame held as the picture holds it), back to back and paced at the
// window's 30 frames a second, when caches and the core go cold in between.
#include "ModernUI/Drawing/BitmapContext.hpp"
#include "ModernUI/Visualizer/AudioFeatures.hpp"
#include "ModernUI/Visualizer/SceneRenderer.hpp"
#include "Support/Scenes/SceneHarness.hpp"
#include "../Support/TickPause.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <vector>

namespace {

namespace SH = testsupport::SceneHarness;
using RendererBenchEffect = modernui::ModernPlayerState::VisualizerEffect;

const std::vector<modernui::VisualizerInput>& rendererBenchInputs()
{
    static const auto inputs = SH::inputs(SH::Script::steady120);
    return inputs;
}

modernui::SceneRenderer::SceneFactory rendererBenchFactory()
{
    return [](modernui::ModernPlayerState::Visualizer, std::uint64_t seed) {
        return std::make_shared<SH::TestScene>(seed);
    };
}

void sceneRendererBase(benchmark::State& state)
{
    const auto& inputs = rendererBenchInputs();
    const int scenes = static_cast<int>(state.range(0));
    std::vector<std::unique_ptr<SH::TestScene>> drawn;
    for (int i = 0; i < scenes; ++i)
        drawn.push_back(std::make_unique<SH::TestScene>(static_cast<std::uint64_t>(i + 1)));
    auto bitmap = modernui::BitmapContext::make(184, 184);
    if (!bitmap) {
        state.SkipWithError("no bitmap");
        return;
    }
    const modernui::SceneStyle style = SH::style(SH::Look::dark);
    std::size_t tick = 0;
    for (auto _ : state) {
        bitmap->clear();
        modernui::DrawContext& context = bitmap->context();
        context.saveGState();
        context.scaleBy(2, 2);
        for (auto& scene : drawn) {
            scene->update(inputs[tick], SH::tick);
            scene->draw(context, QSizeF(92, 92), style);
        }
        context.restoreGState();
        benchmark::DoNotOptimize(bitmap->bytes());
        tick = (tick + 1) % inputs.size();
    }
}
BENCHMARK(sceneRendererBase)->Name("SceneRendererBase")->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void sceneRendererFrame(benchmark::State& state, RendererBenchEffect effect, bool fading)
{
    const auto& inputs = rendererBenchInputs();
    modernui::SceneRenderer renderer(1, rendererBenchFactory());
    renderer.effect = effect;
    renderer.show(modernui::ModernPlayerState::Visualizer::spectrum, false);
    if (fading) {
        renderer.show(modernui::ModernPlayerState::Visualizer::halo, true);
        renderer.update(inputs[0], 0.45);
        renderer.fadeDuration = 1e300; // from here on it stays half way
    }
    std::size_t tick = 0;
    for (auto _ : state) {
        renderer.update(inputs[tick], SH::tick);
        auto frame = renderer.image(QSizeF(92, 92), 2);
        benchmark::DoNotOptimize(frame);
        tick = (tick + 1) % inputs.size();
    }
}
BENCHMARK_CAPTURE(sceneRendererFrame, plain, RendererBenchEffect::none, false)
    ->Name("SceneRenderer/plain")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(sceneRendererFrame, vhs, RendererBenchEffect::vhs, false)
    ->Name("SceneRenderer/vhs")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(sceneRendererFrame, kaleidoscope, RendererBenchEffect::kaleidoscope, false)
    ->Name("SceneRenderer/kaleidoscope")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(sceneRendererFrame, crossFade, RendererBenchEffect::none, true)
    ->Name("SceneRenderer/crossFade")
    ->Unit(benchmark::kMicrosecond);

// The renderer with no scene: its own share alone (clear, pass, image copy), free of the scene's
// drawing and of the painter's threaded fills, which swamp the figures on a busy machine.
void sceneRendererOverhead(benchmark::State& state, RendererBenchEffect effect)
{
    const auto& inputs = rendererBenchInputs();
    modernui::SceneRenderer renderer(1);
    renderer.effect = effect;
    std::size_t tick = 0;
    for (auto _ : state) {
        renderer.update(inputs[tick], SH::tick);
        auto frame = renderer.image(QSizeF(92, 92), 2);
        benchmark::DoNotOptimize(frame);
        tick = (tick + 1) % inputs.size();
    }
}
BENCHMARK_CAPTURE(sceneRendererOverhead, plain, RendererBenchEffect::none)
    ->Name("SceneRendererOverhead/plain")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(sceneRendererOverhead, vhs, RendererBenchEffect::vhs)
    ->Name("SceneRendererOverhead/vhs")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(sceneRendererOverhead, kaleidoscope, RendererBenchEffect::kaleidoscope)
    ->Name("SceneRendererOverhead/kaleidoscope")
    ->Unit(benchmark::kMicrosecond);

void sceneRendererSpectrumTick(benchmark::State& state, bool paced)
{
    const auto frames = SH::frames(SH::Script::steady120);
    modernui::AudioFeatures features;
    modernui::SceneRenderer renderer(1);
    renderer.style = SH::style(SH::Look::dark);
    renderer.show(modernui::ModernPlayerState::Visualizer::spectrum, false);
    const double scale = state.range(0) == 92 ? 1 : 2;
    std::optional<QImage> shown;
    std::size_t tick = 0;
    const auto step = [&] {
        const auto input = features.next(frames[tick], 1.0 / 30);
        renderer.update(input, 1.0 / 30);
        auto frame = renderer.image(QSizeF(92, 92), scale);
        shown = std::move(frame);
        tick = (tick + 2) % frames.size();
    };
    for (int i = 0; i < 60; ++i)
        step();
    for (auto _ : state) {
        if (paced)
            benchsupport::pauseAsBetweenTicks(state);
        step();
    }
    benchmark::DoNotOptimize(shown);
}
BENCHMARK_CAPTURE(sceneRendererSpectrumTick, backToBack, false)
    ->Name("SceneRenderer/spectrumTick")
    ->Arg(92)
    ->Arg(184)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(sceneRendererSpectrumTick, paced, true)
    ->Name("SceneRenderer/spectrumTickPaced")
    ->Arg(92)
    ->Arg(184)
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond);

} // namespace
