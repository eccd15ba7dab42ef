// Classifying a 32 MiB standard error that matches no rule (the output limit, the worst case),
// beside `grep -F -i -c -f <phrases>` on the same text as a yardstick for one linear pass.
#include "Resolver/Resolution/ResolveErrorClassifier.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Built once, on the first call, and shared by both benchmarks, which call it before their timed
// loops so that building it is not measured.
const std::string& bigStderr()
{
    static const std::string text = [] {
        std::string s;
        // The loop may pass 32 MiB by part of one short line, so 33 MiB is enough to avoid a
        // reallocation.
        s.reserve(33u * 1024 * 1024);
        std::size_t n = 0;
        while (s.size() < 32u * 1024 * 1024)
            s += "[download] Destination: part " + std::to_string(n++) + " of a long run, 12.5% at 3.2MiB/s\n";
        return s;
    }();
    return text;
}

void classifyNoMatch(benchmark::State& state)
{
    const auto& text = bigStderr();
    for (auto _ : state) {
        auto failure = resolver::ResolveErrorClassifier::classify(text, core::Termination::exited(1), false, 1, 0);
        benchmark::DoNotOptimize(failure);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(classifyNoMatch)->Unit(benchmark::kMillisecond);

void grepPhrases(benchmark::State& state)
{
    if (access("/usr/bin/grep", X_OK) != 0) {
        state.SkipWithError("no /usr/bin/grep");
        return;
    }
    std::string folder = (std::filesystem::temp_directory_path() / "vardle-bench-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so `folder` holds the real name from here on.
    if (!mkdtemp(folder.data()))
        std::abort();
    const auto textFile = std::filesystem::path(folder) / "stderr.txt";
    const auto phraseFile = std::filesystem::path(folder) / "phrases.txt";
    // The temporary stream is flushed and closed at the end of this statement, before grep opens
    // the file.
    std::ofstream(textFile, std::ios::binary) << bigStderr();
    {
        // The inner block closes this stream, so the phrases are on disk before the first spawn.
        std::ofstream phrases(phraseFile);
        for (const auto& p : resolver::ResolveErrorClassifier::phrases())
            phrases << p << '\n';
    }
    // argv needs writable char pointers; these named strings own the characters and must outlive
    // the loop.
    std::string a0 = "grep", a1 = "-F", a2 = "-i", a3 = "-c", a4 = "-f", a5 = phraseFile.string(),
                a6 = textFile.string();
    char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), a5.data(), a6.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Discards the count that grep prints on descriptor 1.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        pid_t pid = 0;
        if (posix_spawn(&pid, "/usr/bin/grep", &actions, nullptr, argv, environ) != 0)
            std::abort();
        int status = 0;
        // Waiting makes each iteration span grep's whole run, and reaps the child. The status is
        // not examined: grep exits with 1 when no line matches, the expected result here.
        waitpid(pid, &status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
    std::filesystem::remove_all(folder);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bigStderr().size()));
}
BENCHMARK(grepPhrases)->Unit(benchmark::kMillisecond);

} // namespace
