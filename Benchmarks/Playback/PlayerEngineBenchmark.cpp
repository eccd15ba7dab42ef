// First audio through the libmpv player engine: from load() to the firstAudio event, and from the
// render core's stamp to the event on the main thread (one 4 ms poll plus the loop's own delay).
// Local WAV files on SDL's dummy driver, so the figures leave the network out (PlayerEngineHTTPBenchmark
// times an MP3 over loopback HTTP).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "Core/Monotonic.hpp"
#include "FirstAudioWait.hpp"
#include "MPV/RampFixture.hpp"
#include "Playback/LoadPlan.hpp"
#include "Playback/MPVPlayerEngine.hpp"

using namespace playback;
using namespace benchplayback;

namespace {

// What the first play of a process waits for: the engine made, libmpv opened and its client made
// (at creation or at the first load, wherever the engine does it), the file loaded, first audio.
// Once per process: run it alone (--benchmark_filter=BM_CreateAndFirstLoad) for a fresh figure.
void BM_CreateAndFirstLoadToFirstAudio(benchmark::State& state)
{
    const auto dir = std::filesystem::temp_directory_path() / ("vardle-bench-first-" + std::to_string(::getpid()));
    const auto file = dir / "tone.wav";
    if (!mpv::RampFixture::write(file, mpv::RampFixture::sampleRate, 5)) {
        state.SkipWithError("cannot write the test file");
        return;
    }
    for (auto _ : state) {
        const std::uint64_t started = core::monotonicNanos();
        auto watched = watchedEngine(state);
        if (!watched)
            break;
        auto [engine, seen] = *std::move(watched);
        if (const auto error = loadAndWaitForFirstAudio(*engine, *seen, file.string())) {
            state.SkipWithError(error->c_str());
            break;
        }
        state.SetIterationTime(static_cast<double>(seen->arrivedAt - started) / 1e9);
        state.counters["createToFirstAudioMs"] = static_cast<double>(seen->arrivedAt - started) / 1e6;
        engine->stop();
        engine->shutdown();
        for (int i = 0; i < 50; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_CreateAndFirstLoadToFirstAudio)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_LoadToFirstAudio(benchmark::State& state)
{
    auto watched = watchedEngine(state);
    if (!watched)
        return;
    auto [engine, seen] = *std::move(watched);

    const auto dir = std::filesystem::temp_directory_path() / ("vardle-bench-" + std::to_string(::getpid()));
    const auto file = dir / "tone.wav";
    if (!mpv::RampFixture::write(file, mpv::RampFixture::sampleRate, 5)) {
        state.SkipWithError("cannot write the test file");
        return;
    }
    // The engine's first load opens libmpv and makes its client (BM_CreateAndFirstLoadToFirstAudio
    // times that): one untimed load first, so that these are loads of a running engine.
    if (const auto error = loadAndWaitForFirstAudio(*engine, *seen, file.string())) {
        state.SkipWithError(error->c_str());
        return;
    }
    double lagMs = 0, loadMs = 0;
    std::int64_t loads = 0;
    for (auto _ : state) {
        seen->firstAudio.reset();
        const std::uint64_t started = core::monotonicNanos();
        if (const auto error = loadAndWaitForFirstAudio(*engine, *seen, file.string())) {
            state.SkipWithError(error->c_str());
            break;
        }
        const std::uint64_t stamp = seen->firstAudio->nanos;
        lagMs += static_cast<double>(seen->arrivedAt - stamp) / 1e6;
        loadMs += static_cast<double>(seen->arrivedAt - started) / 1e6;
        ++loads;
        state.SetIterationTime(static_cast<double>(seen->arrivedAt - started) / 1e9);
    }
    engine->stop();
    engine->shutdown();
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    std::filesystem::remove_all(dir);
    if (loads > 0) {
        state.counters["stampToEventMs"] = lagMs / static_cast<double>(loads);
        state.counters["loadToFirstAudioMs"] = loadMs / static_cast<double>(loads);
    }
}
BENCHMARK(BM_LoadToFirstAudio)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    QCoreApplication app(argc, argv);
    if (const auto status = runAsFirstLoadChild())
        return *status;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
