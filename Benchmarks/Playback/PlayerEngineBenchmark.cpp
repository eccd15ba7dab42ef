// First audio through the libmpv player engine: from load() to the firstAudio event, and from the
// render core's stamp to the event on the main thread (one 4 ms poll plus the loop's own delay).
// Local WAV files on SDL's dummy driver, so the figures leave the network out.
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
#include "MPV/RampFixture.hpp"
#include "Playback/LoadPlan.hpp"
#include "Playback/MPVPlayerEngine.hpp"

using namespace playback;

namespace {

struct Seen {
    std::optional<PlayerEvent::FirstAudio> firstAudio;
    std::uint64_t arrivedAt = 0;
};

QCoro::Task<> readEvents(std::shared_ptr<PlayerEngine> engine, std::shared_ptr<Seen> seen)
{
    while (auto event = co_await engine->events().next()) {
        if (const auto* first = event->asFirstAudio()) {
            seen->firstAudio = *first;
            seen->arrivedAt = core::monotonicNanos();
        }
    }
}

// Loads `file` and waits up to 10 s for the engine's first audio of that load: an error text, or
// none once it has come (its arrival is in `seen`).
std::optional<std::string> loadAndWaitForFirstAudio(MPVPlayerEngine& engine, const Seen& seen,
                                                    const std::filesystem::path& file)
{
    const std::uint64_t started = core::monotonicNanos();
    auto id = engine.load(PlayerLoadRequest{file.string(), LoadPlan::radio(std::nullopt, std::nullopt)});
    if (!id)
        return id.error().description();
    const std::uint64_t deadline = started + 10'000'000'000ULL;
    while (!(seen.firstAudio && seen.firstAudio->load == *id) && core::monotonicNanos() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    if (!(seen.firstAudio && seen.firstAudio->load == *id))
        return std::string("no first audio within 10 s");
    return std::nullopt;
}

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
        auto created = MPVPlayerEngine::create(80, false, "warn", false);
        if (!created) {
            state.SkipWithError(created.error().description().c_str());
            break;
        }
        std::shared_ptr<MPVPlayerEngine> engine = *created;
        auto seen = std::make_shared<Seen>();
        readEvents(engine, seen);
        if (const auto error = loadAndWaitForFirstAudio(*engine, *seen, file)) {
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
    auto created = MPVPlayerEngine::create(80, false, "warn", false);
    if (!created) {
        state.SkipWithError(created.error().description().c_str());
        return;
    }
    std::shared_ptr<MPVPlayerEngine> engine = *created;
    auto seen = std::make_shared<Seen>();
    readEvents(engine, seen);

    const auto dir = std::filesystem::temp_directory_path() / ("vardle-bench-" + std::to_string(::getpid()));
    const auto file = dir / "tone.wav";
    if (!mpv::RampFixture::write(file, mpv::RampFixture::sampleRate, 5)) {
        state.SkipWithError("cannot write the test file");
        return;
    }
    // The engine's first load opens libmpv and makes its client (BM_CreateAndFirstLoadToFirstAudio
    // times that): one untimed load first, so that these are loads of a running engine.
    if (const auto error = loadAndWaitForFirstAudio(*engine, *seen, file)) {
        state.SkipWithError(error->c_str());
        return;
    }
    double lagMs = 0, loadMs = 0;
    std::int64_t loads = 0;
    for (auto _ : state) {
        seen->firstAudio.reset();
        const std::uint64_t started = core::monotonicNanos();
        if (const auto error = loadAndWaitForFirstAudio(*engine, *seen, file)) {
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
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
