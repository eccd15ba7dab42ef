// The genre menu of a large catalogue: made afresh, and refreshed in its own items (what an
// availability refresh or a change of genre costs the bar's menu).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QAction>
#include <QMenu>

#include "Catalog/Identifiers.hpp"
#include "Catalog/StreamRef.hpp"
#include "Picker/Ineligibility.hpp"
#include "Playback/GenreMenuModel.hpp"
#include "Shell/Menus/GenreMenuBuilder.hpp"
#include "Shell/Menus/GenreMenuContent.hpp"

namespace {

// Makes genres numbered from 0, with the flag after the index false for every fifth (0, 5, 10 and
// so on), so the menu gets both kinds of row.
std::vector<catalog::Genre> manyGenres(std::int64_t count)
{
    std::vector<catalog::Genre> genres;
    for (std::int64_t i = 0; i < count; ++i) {
        const std::string id = "genre-" + std::to_string(i);
        genres.push_back(catalog::Genre{*catalog::GenreID::fromRawValue(id), "Genre " + std::to_string(i), i,
                                        i % 5 != 0, std::nullopt});
    }
    return genres;
}

// Half the genres out of streams in one refresh, the other half in the next, and the current
// genre moving.
shell::GenreMenuContent content(const std::vector<catalog::Genre>& genres, int phase)
{
    std::map<catalog::GenreID, playback::GenreAvailability> availability;
    for (std::size_t i = 0; i < genres.size(); ++i) {
        // Phase 0 empties the even genres and phase 1 the odd ones, so every genre's availability
        // flips between the two. Genre 0 has 0 of 3 in phase 0 and 3 of 3 in phase 1.
        const bool out = (i % 2 == 0) == (phase == 0);
        availability[genres[i].id] = out ? playback::GenreAvailability{0, 3, picker::Ineligibility::engineNotReady}
                                         : playback::GenreAvailability{3, 3, std::nullopt};
    }
    shell::GenreMenuContent result;
    // The phase is also the index of the current genre, so it must be 0 or 1 and there must be at
    // least two genres. Either way the current genre is one that is out of streams.
    result.rows =
        playback::GenreMenuModel::items(genres, availability, genres[static_cast<std::size_t>(phase)].id, true);
    return result;
}

void BM_GenreMenuMadeAfresh(benchmark::State& state)
{
    const auto genres = manyGenres(state.range(0));
    const auto made = content(genres, 0);
    for (auto _ : state) {
        // A QMenu needs a QApplication to exist already. The menu lives for one iteration, so
        // destroying it is timed along with making and filling it.
        QMenu menu;
        for (QAction* item : shell::GenreMenuBuilder::items(made, &menu, {}, true))
            menu.addAction(item);
        benchmark::DoNotOptimize(menu.actions().size());
    }
}
BENCHMARK(BM_GenreMenuMadeAfresh)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_GenreMenuRefreshedInPlace(benchmark::State& state)
{
    const auto genres = manyGenres(state.range(0));
    // Both contents are prepared before the loop, which leaves only the update itself on the
    // clock.
    const shell::GenreMenuContent contents[] = {content(genres, 0), content(genres, 1)};
    QMenu menu;
    std::vector<QAction*> made = shell::GenreMenuBuilder::items(contents[0], &menu, {}, true);
    for (QAction* item : made)
        menu.addAction(item);
    int shown = 0;
    for (auto _ : state) {
        // Alternates 0, 1, 0, so each update has real changes to apply.
        const int next = 1 - shown;
        // The second argument must describe what the items show now. That is why shown moves on
        // only after an update succeeds, and a refusal ends the run.
        if (!shell::GenreMenuBuilder::update(made, contents[shown], contents[next], {})) {
            state.SkipWithError("not updated in place");
            break;
        }
        shown = next;
    }
}
BENCHMARK(BM_GenreMenuRefreshedInPlace)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace
