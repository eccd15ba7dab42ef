// Cost of one visualiser analysis (per display tick) and of one song-sampler poll.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "Audio/RenderBridge.hpp"
#include "Audio/SongSampler.hpp"
#include "Audio/VisualiserAnalyser.hpp"
#include "AudioRender/qb_render.hpp"

namespace {

std::vector<float> noise(std::size_t count)
{
    std::vector<float> out(count);
    std::uint32_t s = 12345;
    for (auto& v : out) {
        s = s * 1664525u + 1013904223u;
        v = static_cast<float>(s >> 8) / 8388608.0f - 1.0f;
    }
    return out;
}

// Renders `frames` of the bridge's test noise into its ring, as the output callback would.
void render(audio::RenderBridge& bridge, int frames)
{
    static std::vector<float> left(8192), right(8192);
    bool silence = false;
    while (frames > 0) {
        const int n = frames < 8192 ? frames : 8192;
        audio::qb_render_process(bridge.render(), left.data(), right.data(), n, &silence);
        frames -= n;
    }
}

void BM_AnalyseSamples(benchmark::State& state)
{
    audio::VisualiserAnalyser analyser;
    const std::vector<float> block = noise(1024);
    std::uint64_t now = 1'000'000'000;
    for (auto _ : state) {
        now += 16'666'667;
        benchmark::DoNotOptimize(analyser.analyse(block, now));
    }
}
BENCHMARK(BM_AnalyseSamples);

void BM_AnalyseRing(benchmark::State& state)
{
    audio::RenderBridge bridge;
    bridge.setTestSignal(audio::TestSignal::noise(0.5f, 1));
    bridge.setLatency(0.02);
    render(bridge, 48000);
    audio::VisualiserAnalyser analyser(&bridge);
    // The ring stands still here, so the clock moves by nanoseconds to stay inside the
    // 150 ms stall limit: every tick copies the latency-shifted block from the ring.
    std::uint64_t now = 1'000'000'000;
    for (auto _ : state)
        benchmark::DoNotOptimize(analyser.analyse(++now));
    bridge.setTestSignal(std::nullopt);
}
BENCHMARK(BM_AnalyseRing);

// One display tick of 60 Hz: 800 new frames, then the poll that collects them.
void BM_SongSamplerPoll(benchmark::State& state)
{
    audio::RenderBridge bridge;
    bridge.setTestSignal(audio::TestSignal::noise(0.5f, 1));
    render(bridge, 48000);
    audio::SongSampler sampler(bridge, 13.5);
    for (auto _ : state) {
        state.PauseTiming();
        render(bridge, 800);
        state.ResumeTiming();
        sampler.poll();
    }
    benchmark::DoNotOptimize(sampler.samples().data());
    bridge.setTestSignal(std::nullopt);
}
BENCHMARK(BM_SongSamplerPoll);

} // namespace

BENCHMARK_MAIN();
