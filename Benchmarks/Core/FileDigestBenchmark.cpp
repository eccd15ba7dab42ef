// FileDigest::sha256 against the system's sha256sum and `openssl dgst -sha256` on the same 256 MiB
// file, in one run. The tools are timed with their process start, a few milliseconds. And the
// resident memory the process's first digest adds: a player whose launch only checks the engine's
// folder keeps whatever OpenSSL sets up for it.
#include "Core/FileDigest.hpp"
#include "Core/CryptoLibrary.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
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

long residentKiB()
{
    long pages = 0;
    long resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// Registered first: only the run's first digest shows it. Loading libcrypto is counted apart (a
// player has it loaded already, for libmpv's libraries).
void FileDigestFirstDigestResident(benchmark::State& state)
{
    static const std::pair<long, long> added = [] {
        const long start = residentKiB();
        benchmark::DoNotOptimize(core::CryptoLibrary::shared().has_value());
        const long loaded = residentKiB();
        benchmark::DoNotOptimize(core::FileDigest::sha256(std::string_view("abc")));
        return std::pair{loaded - start, residentKiB() - loaded};
    }();
    for (auto _ : state)
        benchmark::DoNotOptimize(added);
    state.counters["load_KiB"] = static_cast<double>(added.first);
    state.counters["first_digest_KiB"] = static_cast<double>(added.second);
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

// Runs a digest tool on the file; its output carries the 64 hex digits after `skip` characters.
void timeTool(benchmark::State& state, const std::string& command, std::size_t skip)
{
    std::string digest;
    for (auto _ : state) {
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe) {
            state.SkipWithError("the tool could not be started");
            return;
        }
        char line[512] = {};
        const std::string out = std::fgets(line, sizeof line, pipe) ? std::string(line) : std::string();
        digest = out.size() >= skip + 64 ? out.substr(skip, 64) : std::string();
        if (::pclose(pipe) != 0) {
            state.SkipWithError("the tool failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fileSize));
    state.SetLabel(digest.substr(0, 16));
}

void SystemSHA256Sum(benchmark::State& state)
{
    timeTool(state, "sha256sum '" + digestFile().string() + "'", 0);
}

// Prints "SHA2-256(<path>)= <digest>".
void OpenSSLDgstSHA256(benchmark::State& state)
{
    const std::string path = digestFile().string();
    timeTool(state, "openssl dgst -sha256 '" + path + "'", std::string("SHA2-256(").size() + path.size() + 3);
}

} // namespace

BENCHMARK(FileDigestFirstDigestResident)->Iterations(1);
BENCHMARK(FileDigestSHA256)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(SystemSHA256Sum)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(OpenSSLDgstSHA256)->Unit(benchmark::kMillisecond)->Iterations(5);
