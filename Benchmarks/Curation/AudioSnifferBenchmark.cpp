// sniff over 64 KiB: random bytes, where every offset of the 16384-byte window is tried (the case a
// station's probe must keep under 1 ms), and a clean MP3 stream, which stops after one walk.
#include "Catalog/Curation/AudioSniffer.hpp"
#include "Core/SeededRandom.hpp"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr std::size_t snifferCaptureBytes = 64 * 1024;

std::string snifferRandomBytes()
{
    core::SeededRandom random(118);
    std::string bytes(snifferCaptureBytes, '\0');
    for (auto& byte : bytes)
        byte = static_cast<char>(random() & 0xFF);
    return bytes;
}

// MPEG-1 Layer III, 128 kb/s, 44100 Hz, no padding: 417-byte frames back to back.
std::string snifferCleanMp3()
{
    std::string frame(417, '\x55');
    frame[0] = '\xFF';
    frame[1] = '\xFB';
    frame[2] = '\x90';
    frame[3] = '\x00';
    std::string bytes;
    while (bytes.size() < snifferCaptureBytes)
        bytes += frame;
    bytes.resize(snifferCaptureBytes);
    return bytes;
}

void BM_AudioSniffRandom(benchmark::State& state)
{
    const std::string bytes = snifferRandomBytes();
    for (auto _ : state)
        benchmark::DoNotOptimize(curation::AudioSniffer::sniff(bytes, 3, 16384));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_AudioSniffRandom)->Unit(benchmark::kMicrosecond);

void BM_AudioSniffCleanMp3(benchmark::State& state)
{
    const std::string bytes = snifferCleanMp3();
    for (auto _ : state)
        benchmark::DoNotOptimize(curation::AudioSniffer::sniff(bytes, 3, 16384));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_AudioSniffCleanMp3)->Unit(benchmark::kMicrosecond);

} // namespace
