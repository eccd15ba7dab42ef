// One refresh run over the generated catalogue (40 genre files of 60 streams, GeneratedCatalog.hpp)
// with the state-file benchmark's state, 2,000 health verdicts and 400 listed uploads, beside the
// complete lint of the same catalogue: the run should take at most three times the lint.
#include "Catalog/Curation/CatalogLint.hpp"
#include "Catalog/Curation/FeedRefresh.hpp"
#include "Core/Iso8601.hpp"

#include "GeneratedCatalog.hpp"
#include "GeneratedState.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>

using namespace curation;

namespace {

// Assembles one complete refresh input from generated data and times FeedRefresh::run on it, with
// CatalogLint over the same source as the yardstick. refreshInput combines refreshSource with the
// generated state, a verdict for each health record and five uploads for each follow rule, and
// keeps the result in a static. Both benchmarks fetch what they need before their loops, so
// generating and parsing stay untimed.
OrderedJSON refreshParsedOrDie(std::string_view text)
{
    auto json = OrderedJSON::parse(text);
    if (!json)
        std::abort();
    return *json;
}

const CatalogSource& refreshSource()
{
    static const CatalogSource source = [] {
        std::vector<CatalogSource::File> genres;
        int g = 0;
        for (const auto& text : curationbench::genreFiles())
            genres.push_back({fmt::format("genres/genre-{}.json", g++), refreshParsedOrDie(text)});
        PinLock pins;
        pins.sha256.emplace("2026.10.22", std::string(64, 'a'));
        return CatalogSource(
            {"release.json", refreshParsedOrDie(R"({"schema": 1, "revision": 7, "generatedAt": "2026-12-15T00:00:00Z",
                                                    "expiresAt": "2027-03-15T00:00:00Z"})")},
            {"engine.json", refreshParsedOrDie(R"({"pin": {"version": "2026.10.22"}, "canary": ["yt:v0000000004"]})")},
            std::move(pins), std::move(genres));
    }();
    return source;
}

// Equal to the base of generatedState, so ages come out as written there: a date of base minus 5
// hours is 5 hours old in this run.
const std::chrono::sys_seconds refreshNow{std::chrono::seconds{1'797'000'000}};

const FeedRefreshInput& refreshInput()
{
    static const FeedRefreshInput input = [] {
        const auto state = curationbench::generatedState();
        std::map<std::string, HealthVerdict> health;
        int i = 0;
        // Every third record in the map's order, starting with the first, is unreachable: 667 of
        // 2,000.
        for (const auto& [id, record] : state.health)
            health[id] = i++ % 3 == 0 ? HealthVerdict::unreachable("timed out") : HealthVerdict::ok();
        std::map<std::string, FollowListing> listings;
        int upload = 0;
        // The rules are read from the source itself, so each listing is stored under the key of a
        // rule that exists. Two rules in each of 40 files, with five uploads each, make 400.
        for (const auto& rule : FeedRefresh::rules(refreshSource()).rules) {
            std::vector<FollowUpload> uploads;
            // upload is not reset between rules, which keeps refs distinct across all listings and
            // makes each upload an hour older than the one before.
            for (int k = 0; k < 5; ++k, ++upload) {
                // Drops the six characters of "genre-", so genre-12 leaves 12.
                const auto genre = rule.genre.rawValue().substr(6);
                // A YouTube ref is a bare id, while a Mixcloud ref carries the account in front,
                // as in label12/u-7.
                const auto ref = rule.source == FollowRule::Source::youtube
                                     ? fmt::format("u{:010}", upload)
                                     : fmt::format("label{}/u-{}", genre, upload);
                // The title suits both kinds of rule: "DJ 7 - Genre 12 night 7" contains the
                // "genre 12" that the mixcloud rule matches without regard to case, and splits at
                // " - " into the creator and title of the YouTube pattern.
                uploads.push_back(FollowUpload{ref, fmt::format("DJ {} - Genre {} night {}", upload % 9, genre, upload),
                                               rule.account, 3600 + upload, refreshNow - std::chrono::hours{upload},
                                               std::nullopt});
            }
            listings.emplace(rule.key(), std::move(uploads));
        }
        return FeedRefreshInput(refreshSource(), state, std::nullopt, std::move(listings), std::move(health),
                                refreshNow);
    }();
    return input;
}

void BM_RefreshRun(benchmark::State& state)
{
    const auto& input = refreshInput();
    std::size_t picked = 0;
    for (auto _ : state) {
        auto output = FeedRefresh::run(input);
        // Despite its name, picked holds the number of follow entries in the last run's report,
        // shown as the follows counter.
        picked = output.report.follows.size();
        benchmark::DoNotOptimize(output);
    }
    state.counters["follows"] = static_cast<double>(picked);
}
BENCHMARK(BM_RefreshRun)->Unit(benchmark::kMillisecond);

void BM_RefreshPeerCompleteLint(benchmark::State& state)
{
    const auto& source = refreshSource();
    // The lint judges dates at the same moment as the refresh run, so the two times compare like
    // with like.
    const core::Date now(refreshNow);
    for (auto _ : state) {
        auto found = CatalogLint::lint(source, std::nullopt, catalog::CoverageRule::release(), now);
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_RefreshPeerCompleteLint)->Unit(benchmark::kMillisecond);

} // namespace
