// Latency of one MetricsLog::record() to a real file, as callers on the main thread see it.
#include "Core/MetricsLog.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// Times single record calls into a log file in a fresh temporary folder: from one thread with six
// fields, then from one, two and four threads sharing a log. Each run makes its folder, opens the
// log there, records inside the timed loop, closes the log and only then removes the folder.
std::filesystem::path scratchFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "vardle-bench-XXXXXX").string();
    // mkdtemp replaces the six X in place, so pattern must be writable and afterwards holds the
    // created folder's name.
    if (!mkdtemp(pattern.data()))
        std::abort();
    return pattern;
}

void recordTypicalEvent(benchmark::State& state)
{
    const auto folder = scratchFolder();
    {
        core::MetricsLog log(folder / "metrics.jsonl", std::make_shared<core::SystemTimeSource>());
        const nlohmann::json fields = {{"genre", "lofi"}, {"stream", "youtube:abc123"},
                                       {"tier", 2},       {"ms", 812.5},
                                       {"ok", true},      {"url", "https://example.invalid/watch?v=abc123"}};
        for (auto _ : state)
            log.record("resolve", fields);
        state.SetItemsProcessed(state.iterations());
    }
    std::filesystem::remove_all(folder);
}

void recordFromThreads(benchmark::State& state)
{
    // Static, because the library calls this function once on each thread and all of them must
    // reach the same log. Thread 0 sets both before its loop, and no thread's loop starts until
    // all have arrived at theirs.
    static std::filesystem::path folder;
    static std::unique_ptr<core::MetricsLog> log;
    if (state.thread_index() == 0) {
        folder = scratchFolder();
        log = std::make_unique<core::MetricsLog>(folder / "metrics.jsonl", std::make_shared<core::SystemTimeSource>());
    }
    const nlohmann::json fields = {{"genre", "lofi"}, {"ms", 812.5}, {"ok", true}};
    for (auto _ : state)
        log->record("pick", fields);
    // The loop ends for all threads together, so no record call is still running when thread 0
    // destroys the log.
    if (state.thread_index() == 0) {
        log.reset();
        std::filesystem::remove_all(folder);
    }
}

} // namespace

BENCHMARK(recordTypicalEvent)->Unit(benchmark::kMicrosecond);
BENCHMARK(recordFromThreads)->Threads(1)->Threads(2)->Threads(4)->Unit(benchmark::kMicrosecond)->UseRealTime();
