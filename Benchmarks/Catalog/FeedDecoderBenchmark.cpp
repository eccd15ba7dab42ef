// Decoding large feeds of about 2 MiB and 20 MiB (the argument, in MiB). Writes the bytes to
// $VARDLE_BENCH_FEED_OUT-<n>MiB.json when set, so other parsers can be timed on the same input
// (Benchmarks/Catalog/compare-feed-decode.sh does that).
#include "Catalog/FeedDecoder.hpp"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

namespace {

// Builds the whole feed as one compact line: 20 genres, then the streams, then an engine section.
// Commas go before each element but the first, so no trailing comma can break the JSON.
std::string bigFeed(int streams)
{
    std::string text = R"({"schema":1,"revision":1,"generatedAt":"2025-03-01T18:30:00Z","catalog":{"genres":[)";
    for (int g = 0; g < 20; ++g)
        text += fmt::format(R"({}{{"id":"genre-{}","name":"Genre {}","order":{}}})", g ? "," : "", g, g, g);
    text += R"(],"streams":[)";
    for (int i = 0; i < streams; ++i) {
        if (i)
            text += ',';
        // Every fourth stream is a radio station with its own id and two genres; the rest are
        // videos with one. Stream 7 is station-7 with genre-7 and genre-14. The offset of 7 modulo
        // 20 keeps the two genres different.
        if (i % 4 == 3)
            text += fmt::format(
                R"({{"id":"radio:station-{}","source":"radio","ref":"https://s{}.somafm.com/live","title":"Station {}","creator":"Radio {}","homepage":"https://somafm.com/s{}/","genres":["genre-{}","genre-{}"]}})",
                i, i, i, i % 50, i, i % 20, (i + 7) % 20);
        else
            text += fmt::format(
                R"({{"source":"youtube","ref":"v{:010}","title":"Mix {}","creator":"DJ {}","durationSec":{},"weight":1.5,"genres":["genre-{}"]}})",
                i, i, i % 300, 3600 + i, i % 20);
    }
    // The canary names the ref of stream 0, which is a video because 0 % 4 isn't 3.
    text += R"(]},"engine":{"canary":["yt:v0000000000"]}})";
    return text;
}

// A stream takes about 150 bytes.
int streamsFor(int mebibytes)
{
    // Integer division rounds down: 2 MiB gives 13,981 streams and 20 MiB gives 139,810. The
    // product is an int, so the argument must stay below 2048.
    return mebibytes * 1024 * 1024 / 150;
}

// Builds each size once and shares it between the benchmarks, so generation stays out of their
// loops and the file is written only on first use. Map nodes don't move, so a returned reference
// stays valid when another size is added.
const std::string& feed(int mebibytes = 2)
{
    static std::map<int, std::string> feeds;
    auto it = feeds.find(mebibytes);
    if (it == feeds.end()) {
        it = feeds.emplace(mebibytes, bigFeed(streamsFor(mebibytes))).first;
        if (const char* out = std::getenv("VARDLE_BENCH_FEED_OUT"))
            std::ofstream(fmt::format("{}-{}MiB.json", out, mebibytes), std::ios::binary) << it->second;
    }
    return it->second;
}

void BM_DecodeBigFeed(benchmark::State& state)
{
    const int mebibytes = static_cast<int>(state.range(0));
    const auto& bytes = feed(mebibytes);
    const auto streams = static_cast<std::size_t>(streamsFor(mebibytes));
    for (auto _ : state) {
        auto result = catalog::FeedDecoder::decode(bytes, catalog::EngineConfig::defaults());
        // Comparing with the generated count makes sure that no stream was dropped, which would
        // make the decode look faster than it is.
        if (!result || result->document.catalog.streams().size() != streams || !result->isClean())
            state.SkipWithError("feed did not decode clean");
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
    state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_DecodeBigFeed)->Arg(2)->Arg(20)->Unit(benchmark::kMillisecond);

// Times the parse alone on the same bytes, to show how much of the full decode goes on reading
// JSON.
void BM_ParseBigFeedOnly(benchmark::State& state)
{
    const auto& bytes = feed(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(catalog::JSONValue::parse(bytes));
}
BENCHMARK(BM_ParseBigFeedOnly)->Arg(2)->Arg(20)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// The complement of the parse-only run: the text is parsed once before the loop, so only the step
// from JSON value to feed is timed.
void BM_DecodeParsedFeed(benchmark::State& state)
{
    const auto value = catalog::JSONValue::parse(feed(static_cast<int>(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(catalog::FeedDecoder::decode(*value, catalog::EngineConfig::defaults()));
}
BENCHMARK(BM_DecodeParsedFeed)->Arg(2)->Arg(20)->Unit(benchmark::kMillisecond);

} // namespace
