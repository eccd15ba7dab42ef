// The feed build and the complete lint of a generated catalogue (40 genre files of 60 streams),
// beside the player's own decode of the built feed as the peer: build plus lint should take at
// most four times that decode.
#include "Catalog/Curation/CatalogBuilder.hpp"
#include "Catalog/Curation/CatalogLint.hpp"
#include "Catalog/EngineConfig.hpp"
#include "Catalog/FeedDecoder.hpp"
#include "Core/Iso8601.hpp"

#include "GeneratedCatalog.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>

using namespace curation;

namespace {

// Turns the generated genre texts into one CatalogSource and times three things: building the feed
// text from it, linting it, and decoding the built feed. The source is a function-local static,
// parsed on first use and then shared by the benchmarks, which fetch it before their loops so that
// parsing stays untimed. Generated text that does not parse, or a feed that cannot be built for
// the decoder, aborts the process.
OrderedJSON parsedOrDie(std::string_view text)
{
    auto json = OrderedJSON::parse(text);
    if (!json)
        std::abort();
    return *json;
}

const CatalogSource& generatedSource()
{
    static const CatalogSource source = [] {
        std::vector<CatalogSource::File> genres;
        int g = 0;
        for (const auto& text : curationbench::genreFiles())
            genres.push_back({fmt::format("genres/genre-{}.json", g++), parsedOrDie(text)});
        PinLock pins;
        // The key has to be the version that engine.json pins below. The value merely has the
        // length of a SHA-256 in hex, 64 digits.
        pins.sha256.emplace("2026.10.22", std::string(64, 'a'));
        return CatalogSource(
            {"release.json", parsedOrDie(R"({"schema": 1, "revision": 7, "generatedAt": "2026-12-15T00:00:00Z",
                                             "expiresAt": "2027-03-15T00:00:00Z"})")},
            {"engine.json", parsedOrDie(R"({"pin": {"version": "2026.10.22"}, "canary": ["yt:v0000000004"]})")},
            std::move(pins), std::move(genres));
    }();
    return source;
}

// A fixed moment keeps the lint's work the same on any day. It lies between the release's
// generatedAt and expiresAt, and inside the December 1 to January 6 season of every fourth genre.
const core::Date now = *core::Iso8601::parse("2026-12-20T00:00:00Z");

void BM_CatalogBuildText(benchmark::State& state)
{
    const auto& source = generatedSource();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto text = CatalogBuilder::buildText(source);
        // A failed build does not stop the run; it shows as a bytes counter of 0.
        bytes = text ? text->size() : 0;
        benchmark::DoNotOptimize(text);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_CatalogBuildText)->Unit(benchmark::kMillisecond);

void BM_CatalogCompleteLint(benchmark::State& state)
{
    const auto& source = generatedSource();
    std::size_t issues = 0;
    for (auto _ : state) {
        auto found = CatalogLint::lint(source, std::nullopt, catalog::CoverageRule::release(), now);
        issues = found.size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["issues"] = static_cast<double>(issues);
}
BENCHMARK(BM_CatalogCompleteLint)->Unit(benchmark::kMillisecond);

// The peer: the player's decoder on the built bytes.
void BM_FeedDecodeOfBuiltFeed(benchmark::State& state)
{
    // Built once outside the loop, so the decoder alone is timed.
    const auto built = CatalogBuilder::build(generatedSource());
    if (!built)
        std::abort();
    for (auto _ : state) {
        auto result = catalog::FeedDecoder::decode(std::string_view(*built), catalog::EngineConfig::defaults());
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_FeedDecodeOfBuiltFeed)->Unit(benchmark::kMillisecond);

} // namespace
