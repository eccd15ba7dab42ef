// decode plus encoded of a large refresh state file (GeneratedState.hpp). With
// $VARDLE_BENCH_JSON_OUT set, the file is written as <prefix>-state.json, so that
// Benchmarks/Curation/compare-json.sh can time Python's json.loads plus json.dumps on it.
#include "Catalog/Curation/RefreshState.hpp"

#include "GeneratedState.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>

namespace {

const std::string& stateFileBytes()
{
    static const std::string bytes = [] {
        auto text = curationbench::generatedState().encoded().value();
        if (const char* prefix = std::getenv("VARDLE_BENCH_JSON_OUT"))
            std::ofstream(std::string(prefix) + "-state.json", std::ios::binary) << text;
        return text;
    }();
    return bytes;
}

void BM_StateFileRoundTrip(benchmark::State& state)
{
    const auto& bytes = stateFileBytes();
    for (auto _ : state) {
        auto decoded = curation::RefreshState::decode(bytes);
        if (!decoded) {
            state.SkipWithError(decoded.error().description().c_str());
            return;
        }
        auto written = decoded->encoded();
        benchmark::DoNotOptimize(written);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_StateFileRoundTrip)->Unit(benchmark::kMillisecond);

} // namespace
