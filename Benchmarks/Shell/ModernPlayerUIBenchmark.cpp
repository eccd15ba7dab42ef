// The modern front end maps every published snapshot, position ticks included, and pushes it to
// the window only when the window's state changed; its visualiser provider runs on every display
// tick. Targets: a render of an unchanged snapshot of a 300-stream genre under 0.25 ms; one
// provider call at most 1.1 times BM_AnalyseRing (Benchmarks/Audio).
#include "Shell/Styles/ModernPlayerUI.hpp"

#include "AppContextTestSupport.hpp"
#include "AudioRender/qb_render.hpp"
#include "ControllerTestSupport.hpp"
#include "UnchangedRenderBench.hpp"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <memory>
#include <vector>

namespace {

// Renders `frames` of the bridge's test signal into its ring, as the output callback would.
void modernBenchRender(audio::RenderBridge& bridge, int frames)
{
    static std::vector<float> left(8192), right(8192);
    bool silence = false;
    while (frames > 0) {
        const int n = frames < 8192 ? frames : 8192;
        audio::qb_render_process(bridge.render(), left.data(), right.data(), n, &silence);
        frames -= n;
    }
}

void ModernPlayerUIRenderUnchanged300(benchmark::State& state)
{
    playeruibench::UnchangedRenderBench bench;
    shell::ModernPlayerUI ui(*bench.f.context, false, false, bench.f.sleeper);
    bench.run(
        state, ui, [&] { return ui.lastState() ? ui.lastState()->stations.size() : std::size_t{0}; },
        "the stations card does not hold the genre's 300 streams");
}
BENCHMARK(ModernPlayerUIRenderUnchanged300)->Unit(benchmark::kMicrosecond);

// BM_AnalyseRing's signal and latency; the ring moves on between ticks (off the clock), so every
// call copies fresh audio as it does while something plays.
void ModernPlayerUIProviderTick(benchmark::State& state)
{
    appcontexttest::Fixture f;
    auto engine = std::make_shared<appcontexttest::BridgedEngine>();
    engine->bridge.setTestSignal(audio::TestSignal::noise(0.5f, 1));
    engine->bridge.setLatency(0.02);
    modernBenchRender(engine->bridge, 48000);
    f.harness.player = engine;
    f.make();
    shell::ModernPlayerUI ui(*f.context, false, false, f.sleeper);
    const auto& provider = ui.player().visualizerProvider;
    if (!provider || !provider())
        state.SkipWithError("the provider gives no frame");
    std::int64_t ticks = 0;
    for (auto _ : state) {
        if (++ticks % 256 == 0) {
            state.PauseTiming();
            modernBenchRender(engine->bridge, 256);
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(provider());
    }
    engine->bridge.setTestSignal(std::nullopt);
    ui.close();
}
BENCHMARK(ModernPlayerUIProviderTick);

// The same through the window's tick path: the kept frame filled in place.
void ModernPlayerUIFillTick(benchmark::State& state)
{
    appcontexttest::Fixture f;
    auto engine = std::make_shared<appcontexttest::BridgedEngine>();
    engine->bridge.setTestSignal(audio::TestSignal::noise(0.5f, 1));
    engine->bridge.setLatency(0.02);
    modernBenchRender(engine->bridge, 48000);
    f.harness.player = engine;
    f.make();
    shell::ModernPlayerUI ui(*f.context, false, false, f.sleeper);
    const auto& fill = ui.player().visualizerFill;
    modernui::ModernVisualizerFrame kept;
    if (!fill || !fill(kept))
        state.SkipWithError("the fill gives no frame");
    std::int64_t ticks = 0;
    for (auto _ : state) {
        if (++ticks % 256 == 0) {
            state.PauseTiming();
            modernBenchRender(engine->bridge, 256);
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(fill(kept));
    }
    engine->bridge.setTestSignal(std::nullopt);
    ui.close();
}
BENCHMARK(ModernPlayerUIFillTick);

} // namespace
