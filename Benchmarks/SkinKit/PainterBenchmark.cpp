// Painting every element of the built-in skin once, with a fresh painter each time: the cost the
// built-in skin pays once per process, at first use.
#include <benchmark/benchmark.h>

#include "SkinKit/Generator/VardleDarkPainter.hpp"
#include "SkinKit/Generator/VardleDarkTheme.hpp"

using namespace skinkit;

namespace {

void BM_PaintEveryElementOnce(benchmark::State& state)
{
    const auto& elements = SkinElement::all();
    for (auto _ : state) {
        VardleDarkPainter painter(VardleDarkTheme::theme());
        for (const SkinElement& e : elements)
            benchmark::DoNotOptimize(painter.image(e).pixels().data());
    }
    state.counters["elements"] = double(elements.size());
}

} // namespace

BENCHMARK(BM_PaintEveryElementOnce)->Unit(benchmark::kMillisecond);
