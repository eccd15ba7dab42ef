// Cost of one 512-frame render callback: from the counter tone, fed by a real
// libmpv through the pull driver, and a plain stereo memcpy for scale.
#include <benchmark/benchmark.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <mpv/client.h>

#include "AudioRender/qb_render.hpp"
#include "MPV/LibMPV.hpp"
#include "MPV/PullAO.hpp"
#include "MPV/RampFixture.hpp"

namespace {

constexpr int32_t kFrames = 512;

// Lets unique_ptr release the record through the library's own destroy function, the counterpart
// of qb_render_create, instead of delete.
struct RecordDeleter {
    void operator()(audio::QBRender* s) const { audio::qb_render_destroy(s); }
};
using Record = std::unique_ptr<audio::QBRender, RecordDeleter>;

void BM_ProcessCounterTone(benchmark::State& state)
{
    Record core(audio::qb_render_create());
    audio::QBToneSource tone{.kind = 2};
    // The reader gets the tone by address as its context, so the tone must stay in scope for as
    // long as the core is asked to process.
    audio::qb_render_set_reader(core.get(), &audio::qb_tone_source_read, &tone);
    audio::qb_render_set_channel_gains(core.get(), 0.8f, 1.0f);
    std::vector<float> left(kFrames);
    std::vector<float> right(kFrames);
    for (auto _ : state) {
        bool silence = false;
        audio::qb_render_process(core.get(), left.data(), right.data(), kFrames, &silence);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(silence);
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_ProcessCounterTone);

// libmpv plays the ramp fixture in a loop with a 10 s buffer; the timer stops
// only while libmpv refills it, so the figure is the cost of full reads.
void BM_ProcessLibmpvFed(benchmark::State& state)
{
    // libmpv needs the C numeric locale: mpv_create returns null under a locale with another
    // decimal separator.
    std::setlocale(LC_NUMERIC, "C");
    // A writable array, because mkdtemp replaces the six X characters in place with the name it
    // created.
    char pattern[] = "/tmp/vardle-bench-XXXXXX";
    if (!mkdtemp(pattern)) {
        state.SkipWithError("mkdtemp failed");
        return;
    }
    const std::filesystem::path dir = pattern;
    const std::filesystem::path file = dir / "ramp.wav";
    if (!mpv::RampFixture::write(file, 44'100, 20.0)) {
        state.SkipWithError("could not write the ramp");
        return;
    }
    // The same library the program opens: it also hands the pull driver to the render core.
    if (const auto& library = mpv::LibMPV::shared(); !library) {
        state.SkipWithError(library.error().c_str());
        return;
    }
    mpv_handle* player = mpv_create();
    // Options such as these are set between mpv_create and mpv_initialize, so that they are in
    // force when the player starts.
    mpv_set_option_string(player, "ao", "pcm");
    mpv_set_option_string(player, "vid", "no");
    mpv_set_option_string(player, "loop-file", "inf");
    mpv_set_option_string(player, "audio-buffer", "10");
    mpv_initialize(player);
    // mpv_command finds the end of its arguments by the closing null pointer.
    const char* load[] = {"loadfile", file.c_str(), nullptr};
    mpv_command(player, load);

    Record core(audio::qb_render_create());
    std::vector<float> left(kFrames);
    std::vector<float> right(kFrames);
    // Each pass waits at most 5 ms for an event, so the 2000 passes give up after about 10 s. It
    // returns nothing either way, and the caller goes on with whatever is buffered. Waiting for
    // events also empties the player's event queue.
    const auto refill = [&] {
        // Wait until libmpv holds a full read again.
        for (int k = 0; k < 2000; ++k) {
            mpv_wait_event(player, 0.005);
            if (mpv::PullAO::isStreaming())
                return;
        }
    };
    refill();
    // Streaming can be reported before much audio is buffered, so this pause lets the player
    // decode ahead before timing starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    uint64_t missed = 0;
    int64_t refills = 0;
    for (auto _ : state) {
        bool silence = false;
        audio::qb_render_process(core.get(), left.data(), right.data(), kFrames, &silence);
        benchmark::DoNotOptimize(left.data());
        // A rise in either counter means the last call didn't get its full read. Only the change
        // in the sum matters, so relaxed loads are enough. If it goes from 0 to 1, missed becomes
        // 1 and one refill runs; the next full read leaves it at 1 and timing simply continues.
        const uint64_t now =
            core->shortReads.load(std::memory_order_relaxed) + core->aoUnavailable.load(std::memory_order_relaxed);
        if (now != missed) {
            missed = now;
            ++refills;
            state.PauseTiming();
            refill();
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            state.ResumeTiming();
        }
    }
    state.counters["refills"] = benchmark::Counter(static_cast<double>(refills));
    state.SetItemsProcessed(state.iterations() * kFrames);
    // The player has the ramp open, so it is shut down before the folder is deleted.
    mpv_terminate_destroy(player);
    std::filesystem::remove_all(dir);
}
// The count is fixed because the loop reads much faster than real time. 5,000 reads of 512 frames
// take 2,560,000 frames, about 58 s at 44.1 kHz, so the 20 s file has to loop. A 10 s buffer
// covers about 861 reads.
BENCHMARK(BM_ProcessLibmpvFed)->Iterations(5'000);

// Copies two channels of 2048 bytes each, 4 KiB an iteration, and counts frames as the other
// benchmarks do, so their rates compare directly.
void BM_MemcpyStereo512(benchmark::State& state)
{
    std::vector<float> fromL(kFrames, 0.5f);
    std::vector<float> fromR(kFrames, 0.25f);
    std::vector<float> toL(kFrames);
    std::vector<float> toR(kFrames);
    for (auto _ : state) {
        std::memcpy(toL.data(), fromL.data(), kFrames * sizeof(float));
        std::memcpy(toR.data(), fromR.data(), kFrames * sizeof(float));
        benchmark::DoNotOptimize(toL.data());
        benchmark::DoNotOptimize(toR.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_MemcpyStereo512);

} // namespace

BENCHMARK_MAIN();
