// The artwork palette that the picture view may rebuild on every display tick in the `cycle`
// mode (budget: 5 µs a call), and the genre-hue lookup behind the genre palettes and badges.
// The program's main is shared by every ModernUI benchmark file.
#include "ModernUI/Theme/ArtworkPalette.hpp"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using modernui::ArtworkColors;
using modernui::ArtworkPalette;
using modernui::ModernTint;

void cyclePaletteEveryTick(benchmark::State& state)
{
    const ArtworkPalette::Key key{ArtworkColors::cycle, std::string("deep-house"), std::nullopt, ModernTint::teal,
                                  true};
    double cycle = 0;
    for (auto _ : state) {
        // One 60 Hz tick of a 90-second turn.
        cycle += 1.0 / (60 * 90);
        ArtworkPalette palette = ArtworkPalette::make(key, cycle);
        benchmark::DoNotOptimize(palette);
    }
}
BENCHMARK(cyclePaletteEveryTick)->Unit(benchmark::kMicrosecond);

void genreHue(benchmark::State& state)
{
    const std::string keys[] = {"deep-house-classics", "polka", "Lo-Fi Beats", "k-pop"};
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ArtworkPalette::hue(keys[next]));
        next = (next + 1) % std::size(keys);
    }
}
BENCHMARK(genreHue)->Unit(benchmark::kMicrosecond);

} // namespace
