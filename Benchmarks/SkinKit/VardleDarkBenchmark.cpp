// The built-in skin's first use (paint every element, lay out the sheets and text files, load them)
// and its export as a .wsz archive. Both run from a fresh painter each time.
#include <benchmark/benchmark.h>

#include "SkinKit/Generator/VardleDark.hpp"

using namespace skinkit;

namespace {

void BM_BuildBuiltInSkin(benchmark::State& state)
{
    for (auto _ : state) {
        Skin skin = VardleDark::build();
        benchmark::DoNotOptimize(skin.sheets().size());
    }
}

void BM_BuiltInArchive(benchmark::State& state)
{
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string zip = VardleDark::archive();
        bytes = zip.size();
        benchmark::DoNotOptimize(zip.data());
    }
    state.counters["archiveBytes"] = double(bytes);
}

} // namespace

BENCHMARK(BM_BuildBuiltInSkin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuiltInArchive)->Unit(benchmark::kMillisecond);
