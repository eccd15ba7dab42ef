// First audio of an MP3 served over HTTP on loopback, as a pick of a station waits for it: from
// load() to the firstAudio event, on SDL's dummy driver. BM_FirstLoadToFirstAudioOverHTTP times
// the first load of a process (each iteration a child of its own, its client made beforehand, as
// a running window's first pick); BM_LoadToFirstAudioOverHTTP a running engine's later loads,
// which reuse memory the first one made.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QProcessEnvironment>

#include <charconv>
#include <cstdint>
#include <memory>
#include <string>

#include "Core/Monotonic.hpp"
#include "FirstAudioWait.hpp"
#include "Playback/MPVPlayerEngine.hpp"
#include "Support/LoopbackHTTPServer.hpp"
#include "Support/TestFiles.hpp"

using namespace playback;
using namespace benchplayback;

namespace {

// A station on loopback: its first burst, MP3 frames one after another, sent as fast as they are
// taken, at `url`; no url when the fixture cannot be read.
struct Station {
    testsupport::LoopbackHTTPServer server;
    std::string url;

    Station()
    {
        const std::string frames =
            testsupport::readFile(std::string(VARDLE_FIXTURES_DIR) + "/Audio/tone-128k-44100.mp3");
        if (frames.empty())
            return;
        std::string body;
        for (int i = 0; i < 64; ++i)
            body += frames;
        server.route("/live", {.headers = {{"Content-Type", "audio/mpeg"}}, .body = body});
        url = server.url("/live");
    }
};

void BM_FirstLoadToFirstAudioOverHTTP(benchmark::State& state)
{
    const Station station;
    if (station.url.empty()) {
        state.SkipWithError("cannot read the MP3 fixture");
        return;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(firstLoadVariable, QString::fromStdString(station.url));
    for (auto _ : state) {
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {});
        // The server answers on this loop while the child plays.
        const std::uint64_t deadline = core::monotonicNanos() + 30'000'000'000ULL;
        while (child.state() != QProcess::NotRunning && core::monotonicNanos() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        if (child.state() != QProcess::NotRunning) {
            child.kill();
            child.waitForFinished();
            state.SkipWithError("the child did not finish within 30 s");
            break;
        }
        const std::string out = child.readAllStandardOutput().trimmed().toStdString();
        double ms = 0;
        const auto parsed = std::from_chars(out.data(), out.data() + out.size(), ms);
        if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0 || parsed.ec != std::errc{}) {
            state.SkipWithError("the child's first load failed");
            break;
        }
        state.SetIterationTime(ms / 1e3);
    }
}
BENCHMARK(BM_FirstLoadToFirstAudioOverHTTP)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_LoadToFirstAudioOverHTTP(benchmark::State& state)
{
    const Station station;
    if (station.url.empty()) {
        state.SkipWithError("cannot read the MP3 fixture");
        return;
    }
    const std::string& url = station.url;

    auto watched = watchedEngine(state);
    if (!watched)
        return;
    auto [engine, seen] = *std::move(watched);
    // The first load opens libmpv and makes its client: untimed.
    if (const auto error = loadAndWaitForFirstAudio(*engine, *seen, url)) {
        state.SkipWithError(error->c_str());
        return;
    }
    for (auto _ : state) {
        seen->firstAudio.reset();
        const std::uint64_t started = core::monotonicNanos();
        if (const auto error = loadAndWaitForFirstAudio(*engine, *seen, url)) {
            state.SkipWithError(error->c_str());
            break;
        }
        state.SetIterationTime(static_cast<double>(seen->arrivedAt - started) / 1e9);
    }
    engine->stop();
    engine->shutdown();
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
}
BENCHMARK(BM_LoadToFirstAudioOverHTTP)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
