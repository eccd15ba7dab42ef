// FileDigest::sha256 against the system's sha256sum on the same 256 MiB file, in one run.
#include "Core/FileDigest.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr std::size_t fileSize = 256u * 1024 * 1024;

// Made once per run and removed at exit.
const std::filesystem::path& digestFile()
{
    static const std::filesystem::path path = [] {
        auto file = std::filesystem::temp_directory_path() / ("vardle-digest-bench-" + std::to_string(::getpid()));
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        std::vector<char> block(1024 * 1024);
        std::uint64_t x = 0x9E3779B97F4A7C15ull;
        for (std::size_t written = 0; written < fileSize; written += block.size()) {
            for (auto& c : block) {
                x ^= x << 13;
                x ^= x >> 7;
                x ^= x << 17;
                c = static_cast<char>(x);
            }
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove(std::filesystem::temp_directory_path()
                                        / ("vardle-digest-bench-" + std::to_string(::getpid())),
                                    ignored);
        });
        return file;
    }();
    return path;
}

void FileDigestSHA256(benchmark::State& state)
{
    const auto& file = digestFile();
    std::string digest;
    for (auto _ : state) {
        digest = core::FileDigest::sha256(file, core::FileDigest::chunkSize).value_or("");
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fileSize));
    state.SetLabel(digest.substr(0, 16));
}

void SystemSHA256Sum(benchmark::State& state)
{
    const auto& file = digestFile();
    const std::string command = "sha256sum '" + file.string() + "'";
    std::string digest;
    for (auto _ : state) {
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe) {
            state.SkipWithError("sha256sum could not be started");
            return;
        }
        char line[128] = {};
        digest = std::fgets(line, sizeof line, pipe) ? std::string(line, 64) : std::string();
        if (::pclose(pipe) != 0) {
            state.SkipWithError("sha256sum failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fileSize));
    state.SetLabel(digest.substr(0, 16));
}

} // namespace

BENCHMARK(FileDigestSHA256)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(SystemSHA256Sum)->Unit(benchmark::kMillisecond)->Iterations(5);
