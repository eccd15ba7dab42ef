// Decoding feeds of the shipped feed's shape at about 2 MiB and 20 MiB, beside Python's json.loads
// of the same bytes in the same run. Python runs as one child process for the whole run; each of
// its iterations is timed inside that process (perf_counter around json.loads, the result freed
// within it, as the decode's result is here), so its start-up does not count.
//
// Pairs of rounds come from Google Benchmark's own interleaving:
//   ShippedShapeDecodeBenchmarks --benchmark_enable_random_interleaving=true --benchmark_repetitions=12
// Benchmarks/Catalog/compare-feed-decode.sh runs that and prints the ratios.
//
// Writes the bytes to $VARDLE_BENCH_FEED_OUT-shaped-<n>MiB.json when set.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "Catalog/FeedDecoder.hpp"
#include "LargeFeed.hpp"

namespace {

const std::string& shapedFeed(int mebibytes)
{
    static std::map<int, std::string> feeds;
    auto it = feeds.find(mebibytes);
    if (it == feeds.end()) {
        it = feeds.emplace(mebibytes, catalogbench::largeFeedOfSize(std::size_t(mebibytes) << 20)).first;
        if (const char* out = std::getenv("VARDLE_BENCH_FEED_OUT"))
            std::ofstream(fmt::format("{}-shaped-{}MiB.json", out, mebibytes), std::ios::binary) << it->second;
    }
    return it->second;
}

void BM_DecodeShippedShapeFeed(benchmark::State& state)
{
    const auto& bytes = shapedFeed(static_cast<int>(state.range(0)));
    std::size_t streams = 0;
    for (auto _ : state) {
        auto result = catalog::FeedDecoder::decode(bytes, catalog::EngineConfig::defaults());
        if (!result || !result->isClean()) {
            state.SkipWithError("feed did not decode clean");
            break;
        }
        streams = result->document.catalog.streams().size();
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
    state.counters["bytes"] = static_cast<double>(bytes.size());
    state.counters["streams"] = static_cast<double>(streams);
}
BENCHMARK(BM_DecodeShippedShapeFeed)->Arg(2)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();

// The decode alone, as a launch pays it: a launch keeps the catalogue it decodes, so freeing the
// result is left out of the time here.
void BM_DecodeShippedShapeFeedKept(benchmark::State& state)
{
    const auto& bytes = shapedFeed(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto result = catalog::FeedDecoder::decode(bytes, catalog::EngineConfig::defaults());
        if (!result || !result->isClean()) {
            state.SkipWithError("feed did not decode clean");
            break;
        }
        benchmark::DoNotOptimize(result);
        state.PauseTiming();
        result = std::unexpected(catalog::FeedError::invalidJSON());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
    state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_DecodeShippedShapeFeedKept)->Arg(2)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();

// One python3 that loads the file once, then runs json.loads of it for every line it reads and
// answers with the seconds it took.
class PythonLoads {
public:
    explicit PythonLoads(const std::string& bytes)
    {
        file_ = std::filesystem::temp_directory_path() / fmt::format("shaped-feed-{}-{}.json", getpid(), bytes.size());
        std::ofstream(file_, std::ios::binary) << bytes;
        int toChild[2];
        int fromChild[2];
        // Close-on-exec, so that a later child does not hold this one's stdin open: the child would
        // then never see the end of its input and the run would hang at exit waiting for it.
        if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(toChild[0], 0);
            dup2(fromChild[1], 1);
            close(toChild[1]);
            close(fromChild[0]);
            static const char* script = "import json, sys, time\n"
                                        "data = open(sys.argv[1], 'rb').read()\n"
                                        "for _ in sys.stdin:\n"
                                        "    t = time.perf_counter()\n"
                                        "    json.loads(data)\n"
                                        "    print(time.perf_counter() - t, flush=True)\n";
            execlp("python3", "python3", "-c", script, file_.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(toChild[0]);
        close(fromChild[1]);
        in_ = fdopen(toChild[1], "w");
        out_ = fdopen(fromChild[0], "r");
    }
    ~PythonLoads()
    {
        if (in_)
            std::fclose(in_);
        if (out_)
            std::fclose(out_);
        if (pid_ > 0)
            waitpid(pid_, nullptr, 0);
        std::error_code ignored;
        std::filesystem::remove(file_, ignored);
    }
    PythonLoads(const PythonLoads&) = delete;
    PythonLoads& operator=(const PythonLoads&) = delete;

    // Seconds of one json.loads, or a negative number when the child is gone.
    double once()
    {
        if (!in_ || !out_ || std::fputs("\n", in_) < 0 || std::fflush(in_) != 0)
            return -1;
        double seconds = -1;
        if (std::fscanf(out_, "%lf", &seconds) != 1)
            return -1;
        return seconds;
    }

private:
    std::filesystem::path file_;
    pid_t pid_ = -1;
    std::FILE* in_ = nullptr;
    std::FILE* out_ = nullptr;
};

void BM_PythonJsonLoadsShippedShapeFeed(benchmark::State& state)
{
    const auto& bytes = shapedFeed(static_cast<int>(state.range(0)));
    // A child per size, kept for the whole run so that interleaved repetitions reuse it.
    static std::map<int, std::unique_ptr<PythonLoads>> children;
    auto& child = children[static_cast<int>(state.range(0))];
    if (!child)
        child = std::make_unique<PythonLoads>(bytes);
    for (auto _ : state) {
        const double seconds = child->once();
        if (seconds < 0) {
            state.SkipWithError("python3 did not answer");
            break;
        }
        state.SetIterationTime(seconds);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
    state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_PythonJsonLoadsShippedShapeFeed)->Arg(2)->Arg(20)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace
