// GenrePopover::update with 40 genres and 10 recent rows: with an equal value, with a value that
// only moves isCurrent, and one tile's updateColors() to compare the latter with.
#include "ModernUI/Popovers/GenreChoiceCell.hpp"
#include "ModernUI/Popovers/GenrePopover.hpp"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using modernui::GenreChoices;

// Times GenrePopover::update on lists built before the loop, so making them costs the figures
// nothing. Each popover starts with genre 3 current and has view() called before timing. One
// benchmark then passes an equal list, one alternates between two lists, and one leaves update out
// and recolours a single tile.
GenreChoices benchmarkChoices(std::size_t current)
{
    GenreChoices choices;
    for (std::size_t i = 0; i < 40; ++i) {
        const std::string name = "Genre " + std::to_string(i);
        // The comparison marks one genre at most: with current 3, "Genre 3" (tag "genre:Genre 3")
        // is the only one that gets true.
        choices.genres.push_back(GenreChoices::Item{GenreChoices::Item::Genre{name}, "genre:" + name, name, true,
                                                    i == current, std::nullopt, "Play " + name});
    }
    choices.favourites.tag = "favourites";
    choices.favourites.title = "Favourites";
    choices.surprise.tag = "surprise";
    choices.surprise.title = "Surprise Me";
    for (std::size_t i = 0; i < 10; ++i) {
        const std::string name = "Stream " + std::to_string(i);
        choices.recent.push_back(
            GenreChoices::Item{GenreChoices::Item::Recent{modernui::ModernPlayerState::SourceTag::radio},
                               "recent:" + name, name, true, false, std::nullopt, std::nullopt});
    }
    return choices;
}

void BM_GenrePopoverUpdateEqual(benchmark::State& state)
{
    modernui::GenrePopover popover(benchmarkChoices(3), modernui::ModernTint::teal);
    popover.view();
    // Built afresh, so it equals the popover's first value in content without being the same
    // object.
    const GenreChoices same = benchmarkChoices(3);
    for (auto _ : state)
        popover.update(same);
}
BENCHMARK(BM_GenrePopoverUpdateEqual)->Unit(benchmark::kMicrosecond);

void BM_GenrePopoverUpdateCurrent(benchmark::State& state)
{
    modernui::GenrePopover popover(benchmarkChoices(3), modernui::ModernTint::teal);
    popover.view();
    const GenreChoices a = benchmarkChoices(3);
    const GenreChoices b = benchmarkChoices(4);
    // The first update takes b, because the popover was built with a's value; starting with a
    // would make that update an equal one.
    bool flip = false;
    for (auto _ : state) {
        popover.update(flip ? a : b);
        flip = !flip;
    }
}
BENCHMARK(BM_GenrePopoverUpdateCurrent)->Unit(benchmark::kMicrosecond);

void BM_GenreTileUpdateColors(benchmark::State& state)
{
    modernui::GenrePopover popover(benchmarkChoices(3), modernui::ModernTint::teal);
    popover.view();
    // Looked up once, so the loop times the recolouring without the search for the tile.
    modernui::GenreTile& tile = *popover.tiles()[3];
    for (auto _ : state)
        tile.updateColors();
}
BENCHMARK(BM_GenreTileUpdateColors)->Unit(benchmark::kMicrosecond);

} // namespace
