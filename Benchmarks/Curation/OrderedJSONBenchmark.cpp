// parse, compact and pretty(0) of the order-preserving JSON value on a generated source catalogue
// (40 genre files of 60 streams) and on a feed of about 2 MiB. With $VARDLE_BENCH_JSON_OUT set, the
// inputs are written as <prefix>-genres/<n>.json and <prefix>-feed.json, so that
// Benchmarks/Curation/compare-json.sh can time Python on the same bytes.
#include "Catalog/Curation/OrderedJSON.hpp"

#include "GeneratedCatalog.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using curation::OrderedJSON;

namespace {

// Times parsing, compact writing and indented writing on two inputs kept in function-local
// statics, the genre texts and one feed. Whichever is needed first calls writeInputsOnce, which
// exports both inputs if the environment variable is set and does nothing on later calls, so even
// a run filtered to one benchmark writes the full set. The writing benchmarks parse before their
// loops and time only the output.
void writeInputsOnce()
{
    static bool written = false;
    const char* prefix = std::getenv("VARDLE_BENCH_JSON_OUT");
    if (written || !prefix)
        return;
    written = true;
    const std::filesystem::path genres = std::string(prefix) + "-genres";
    // This also creates any parent folders in the prefix, which the feed file needs too: for out/x
    // it makes out/x-genres, and out then exists for out/x-feed.json.
    std::filesystem::create_directories(genres);
    int n = 0;
    // Generated again instead of taken from catalogue(), because this runs while that function's
    // static, or feed()'s, is being initialised, and entering the same initialisation again is
    // undefined.
    for (const auto& text : curationbench::genreFiles())
        std::ofstream(genres / fmt::format("{:02}.json", n++), std::ios::binary) << text;
    std::ofstream(std::string(prefix) + "-feed.json", std::ios::binary) << curationbench::indentedFeed();
}

const std::vector<std::string>& catalogue()
{
    static const std::vector<std::string> files = [] {
        writeInputsOnce();
        return curationbench::genreFiles();
    }();
    return files;
}

const std::string& feed()
{
    static const std::string text = [] {
        writeInputsOnce();
        return curationbench::indentedFeed();
    }();
    return text;
}

std::vector<OrderedJSON> parsedCatalogue()
{
    std::vector<OrderedJSON> values;
    for (const auto& text : catalogue())
        values.push_back(*OrderedJSON::parse(text));
    return values;
}

// The size of one pass over all genre files. One iteration parses them all, so the throughput is
// this times the iterations.
std::int64_t catalogueBytes()
{
    std::int64_t bytes = 0;
    for (const auto& text : catalogue())
        bytes += static_cast<std::int64_t>(text.size());
    return bytes;
}

void BM_ParseCatalogue(benchmark::State& state)
{
    for (auto _ : state) {
        for (const auto& text : catalogue()) {
            // The value is destroyed within the iteration, so the time includes freeing the tree.
            auto value = OrderedJSON::parse(text);
            if (!value)
                state.SkipWithError("genre file did not parse");
            benchmark::DoNotOptimize(value);
        }
    }
    state.SetBytesProcessed(state.iterations() * catalogueBytes());
}
BENCHMARK(BM_ParseCatalogue)->Unit(benchmark::kMillisecond);

void BM_CompactCatalogue(benchmark::State& state)
{
    const auto values = parsedCatalogue();
    for (auto _ : state) {
        for (const auto& value : values)
            benchmark::DoNotOptimize(value.compact());
    }
}
BENCHMARK(BM_CompactCatalogue)->Unit(benchmark::kMillisecond);

void BM_PrettyCatalogue(benchmark::State& state)
{
    const auto values = parsedCatalogue();
    for (auto _ : state) {
        for (const auto& value : values)
            benchmark::DoNotOptimize(value.pretty(0));
    }
}
BENCHMARK(BM_PrettyCatalogue)->Unit(benchmark::kMillisecond);

void BM_ParseFeed(benchmark::State& state)
{
    for (auto _ : state) {
        auto value = OrderedJSON::parse(feed());
        if (!value)
            state.SkipWithError("feed did not parse");
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(feed().size()));
}
BENCHMARK(BM_ParseFeed)->Unit(benchmark::kMillisecond);

void BM_CompactFeed(benchmark::State& state)
{
    // Parsed from the indented text, but only the tree reaches the loop, so the input's whitespace
    // does not affect the time.
    const auto value = *OrderedJSON::parse(feed());
    for (auto _ : state)
        benchmark::DoNotOptimize(value.compact());
}
BENCHMARK(BM_CompactFeed)->Unit(benchmark::kMillisecond);

void BM_PrettyFeed(benchmark::State& state)
{
    const auto value = *OrderedJSON::parse(feed());
    for (auto _ : state) {
        auto text = value.pretty(0);
        // The feed ends in a newline that pretty(0) does not write, hence the 1. Comparing lengths
        // costs next to nothing in the timed loop and still notices changed indentation or an é,
        // two bytes in the feed, written as a six-character escape.
        if (text.size() + 1 != feed().size())
            state.SkipWithError("pretty(0) did not reproduce the feed");
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_PrettyFeed)->Unit(benchmark::kMillisecond);

} // namespace
