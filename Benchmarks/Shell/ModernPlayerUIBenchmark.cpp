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

// A front end over an engine playing noise, for the visualiser's per-tick calls.
struct ProviderBench {
    appcontexttest::Fixture f;
    std::shared_ptr<appcontexttest::BridgedEngine> engine = std::make_shared<appcontexttest::BridgedEngine>();
    shell::ModernPlayerUI ui;

    ProviderBench()
        : ui(prepared(f, engine), false, false, f.sleeper)
    {
    }
    ~ProviderBench()
    {
        engine->bridge.setTestSignal(std::nullopt);
        ui.close();
    }
    // The ring moves on every 256 calls (off the clock), so a call copies fresh audio.
    template <typename Call>
    void run(benchmark::State& state, const Call& call)
    {
        std::int64_t ticks = 0;
        for (auto _ : state) {
            if (++ticks % 256 == 0) {
                state.PauseTiming();
                modernBenchRender(engine->bridge, 256);
                state.ResumeTiming();
            }
            benchmark::DoNotOptimize(call());
        }
    }

private:
    static shell::AppContext& prepared(appcontexttest::Fixture& f,
                                       const std::shared_ptr<appcontexttest::BridgedEngine>& engine)
    {
        engine->bridge.setTestSignal(audio::TestSignal::noise(0.5f, 1));
        engine->bridge.setLatency(0.02);
        modernBenchRender(engine->bridge, 48000);
        f.harness.player = engine;
        f.make();
        return *f.context;
    }
};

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
    ProviderBench bench;
    auto& ui = bench.ui;
    const auto& provider = ui.player().visualizerProvider;
    if (!provider || !provider())
        state.SkipWithError("the provider gives no frame");
    bench.run(state, [&] { return provider(); });
}
BENCHMARK(ModernPlayerUIProviderTick);

// The same through the window's tick path: the kept frame filled in place.
void ModernPlayerUIFillTick(benchmark::State& state)
{
    ProviderBench bench;
    auto& ui = bench.ui;
    const auto& fill = ui.player().visualizerFill;
    modernui::ModernVisualizerFrame kept;
    if (!fill || !fill(kept))
        state.SkipWithError("the fill gives no frame");
    bench.run(state, [&] { return fill(kept); });
}
BENCHMARK(ModernPlayerUIFillTick);

} // namespace
