// Verifying an engine tree of 300 files and 64 MiB against its manifest (every file hashed again).
// The tree stays in $VARDLE_BENCH_TREE_DIR when set (default: a folder under /tmp, removed at exit),
// so `find <tree> -type f -exec sha256sum {} +` can be timed on the same files.
#include "Resolver/Store/EngineTree.hpp"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr int fileCount = 300;
constexpr std::size_t totalBytes = 64u << 20;

struct Tree {
    fs::path root;
    bool keep = false;
    resolver::EngineTree manifest;

    Tree()
    {
        if (const char* dir = std::getenv("VARDLE_BENCH_TREE_DIR")) {
            root = dir;
            keep = true;
        } else {
            root = fs::temp_directory_path() / fmt::format("vardle-tree-bench-{}", ::getpid());
        }
        fs::remove_all(root);
        std::mt19937_64 random(42);
        // One large file (as the engine's executable is) and many small ones.
        const std::size_t large = totalBytes / 2;
        const std::size_t small = (totalBytes - large) / (fileCount - 1);
        std::string bytes;
        for (int i = 0; i < fileCount; ++i) {
            const auto size =
                i == 0 ? large : (i == fileCount - 1 ? totalBytes - large - small * (fileCount - 2) : small);
            bytes.resize(size);
            for (auto& c : bytes)
                c = static_cast<char>(random());
            const auto path = i == 0 ? root / "yt-dlp_linux"
                                     : root / "_internal" / fmt::format("d{}", i % 12) / fmt::format("f{}.so", i);
            fs::create_directories(path.parent_path());
            std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        manifest = *resolver::EngineTree::scan(root, "2025.01.02", std::chrono::system_clock::now());
    }

    ~Tree()
    {
        if (!keep)
            fs::remove_all(root);
    }
};

Tree& tree()
{
    static Tree t;
    return t;
}

void BM_VerifyTree(benchmark::State& state)
{
    auto& t = tree();
    for (auto _ : state) {
        auto result = t.manifest.verify(t.root);
        if (!result || !result->ok())
            state.SkipWithError("tree did not verify");
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(totalBytes));
    state.counters["files"] = static_cast<double>(t.manifest.fileCount());
}
BENCHMARK(BM_VerifyTree)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
