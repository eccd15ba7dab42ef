// Decoding a large feed: 20,000 streams, about 2 MiB. Writes the bytes to
// $VARDLE_BENCH_FEED_OUT when set, so other parsers can be timed on the same input.
#include "Catalog/FeedDecoder.hpp"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

std::string bigFeed(int streams)
{
    std::string text = R"({"schema":1,"revision":1,"generatedAt":"2025-03-01T18:30:00Z","catalog":{"genres":[)";
    for (int g = 0; g < 20; ++g)
        text += fmt::format(R"({}{{"id":"genre-{}","name":"Genre {}","order":{}}})", g ? "," : "", g, g, g);
    text += R"(],"streams":[)";
    for (int i = 0; i < streams; ++i) {
        if (i)
            text += ',';
        if (i % 4 == 3)
            text += fmt::format(R"({{"id":"radio:station-{}","source":"radio","ref":"https://s{}.somafm.com/live","title":"Station {}","creator":"Radio {}","homepage":"https://somafm.com/s{}/","genres":["genre-{}","genre-{}"]}})",
                i, i, i, i % 50, i, i % 20, (i + 7) % 20);
        else
            text += fmt::format(R"({{"source":"youtube","ref":"v{:010}","title":"Mix {}","creator":"DJ {}","durationSec":{},"weight":1.5,"genres":["genre-{}"]}})",
                i, i, i % 300, 3600 + i, i % 20);
    }
    text += R"(]},"engine":{"canary":["yt:v0000000000"]}})";
    return text;
}

const std::string& feed()
{
    static const std::string text = [] {
        auto t = bigFeed(20000);
        if (const char* out = std::getenv("VARDLE_BENCH_FEED_OUT"))
            std::ofstream(out, std::ios::binary) << t;
        return t;
    }();
    return text;
}

void BM_DecodeBigFeed(benchmark::State& state)
{
    const auto& bytes = feed();
    for (auto _ : state) {
        auto result = catalog::FeedDecoder::decode(bytes, catalog::EngineConfig::defaults());
        if (!result || result->document.catalog.streams().size() != 20000 || !result->isClean())
            state.SkipWithError("feed did not decode clean");
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
    state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_DecodeBigFeed)->Unit(benchmark::kMillisecond);

void BM_ParseBigFeedOnly(benchmark::State& state)
{
    const auto& bytes = feed();
    for (auto _ : state)
        benchmark::DoNotOptimize(catalog::JSONValue::parse(bytes));
}
BENCHMARK(BM_ParseBigFeedOnly)->Unit(benchmark::kMillisecond);

} // namespace
