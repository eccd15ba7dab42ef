// One atomic replacement of a small state file, as the main thread pays it: waited onto the disk,
// or left to the kernel's write-back.
#include "Core/AtomicFile.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

std::filesystem::path stateFolder()
{
    // Beside the build, not in a tmpfs: fsync costs nothing there.
    std::string pattern = (std::filesystem::current_path() / "vardle-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        std::abort();
    return pattern;
}

void replaceStateFile(benchmark::State& state, core::AtomicFile::Durability durability)
{
    const auto folder = stateFolder();
    const auto target = folder / "state.json";
    // About the size of a playing player's debug state.
    const std::string bytes(static_cast<std::size_t>(state.range(0)), 'x');
    for (auto _ : state) {
        if (!core::AtomicFile::write(target, bytes, 0644, durability)) {
            state.SkipWithError("write failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
    std::filesystem::remove_all(folder);
}

void synced(benchmark::State& state)
{
    replaceStateFile(state, core::AtomicFile::Durability::synced);
}

void cached(benchmark::State& state)
{
    replaceStateFile(state, core::AtomicFile::Durability::cached);
}

} // namespace

BENCHMARK(synced)->Name("AtomicFile/synced")->Arg(4 * 1024)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(cached)->Name("AtomicFile/cached")->Arg(4 * 1024)->UseRealTime()->Unit(benchmark::kMicrosecond);
