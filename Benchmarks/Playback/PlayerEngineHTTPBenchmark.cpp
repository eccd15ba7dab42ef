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

// A station's first burst: MP3 frames one after another, sent as fast as they are taken. Empty
// when the fixture cannot be read.
std::string stationBody()
{
    const std::string frames = testsupport::readFile(std::string(VARDLE_FIXTURES_DIR) + "/Audio/tone-128k-44100.mp3");
    std::string body;
    for (int i = 0; i < 64 && !frames.empty(); ++i)
        body += frames;
    return body;
}

void BM_FirstLoadToFirstAudioOverHTTP(benchmark::State& state)
{
    const std::string body = stationBody();
    if (body.empty()) {
        state.SkipWithError("cannot read the MP3 fixture");
        return;
    }
    testsupport::LoopbackHTTPServer server;
    server.route("/live", {.headers = {{"Content-Type", "audio/mpeg"}}, .body = body});
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(firstLoadVariable, QString::fromStdString(server.url("/live")));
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
    const std::string body = stationBody();
    if (body.empty()) {
        state.SkipWithError("cannot read the MP3 fixture");
        return;
    }
    testsupport::LoopbackHTTPServer server;
    server.route("/live", {.headers = {{"Content-Type", "audio/mpeg"}}, .body = body});
    const std::string url = server.url("/live");

    auto created = MPVPlayerEngine::create(80, false, "warn", false);
    if (!created) {
        state.SkipWithError(created.error().description().c_str());
        return;
    }
    std::shared_ptr<MPVPlayerEngine> engine = *created;
    auto seen = std::make_shared<Seen>();
    readEvents(engine, seen);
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
