/*
 * Makes a player engine, collects its events in a shared Seen, and turns the Qt event loop until
 * the first audio of one particular load appears there. The reader coroutine is the writer and the
 * waiting loops only look, so a wait has to keep processing events for its own condition to come
 * true. Times all come from core::monotonicNanos, which lets arrivedAt be subtracted from a start
 * taken elsewhere.
 */
#include "FirstAudioWait.hpp"

#include <QCoreApplication>
#include <QEventLoop>

#include <cstdio>
#include <cstdlib>

#include "Core/Monotonic.hpp"
#include "Playback/LoadPlan.hpp"

using namespace playback;

namespace benchplayback {

namespace {

// Both pointers are taken by value so that the coroutine's frame owns a share of the engine and of
// Seen until the event stream ends. A later first audio overwrites the earlier one.
QCoro::Task<> readEvents(std::shared_ptr<PlayerEngine> engine, std::shared_ptr<Seen> seen)
{
    while (auto event = co_await engine->events().next()) {
        if (const auto* first = event->asFirstAudio()) {
            seen->firstAudio = *first;
            seen->arrivedAt = core::monotonicNanos();
        }
    }
}

} // namespace

std::expected<WatchedEngine, std::string> watchedEngine()
{
    auto created = MPVPlayerEngine::create(80, false, "warn", false);
    if (!created)
        return std::unexpected(created.error().description());
    WatchedEngine watched{*created, std::make_shared<Seen>()};
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle.
    readEvents(watched.engine, watched.seen);
    return watched;
}

std::optional<WatchedEngine> watchedEngine(benchmark::State& state)
{
    auto watched = watchedEngine();
    if (!watched) {
        state.SkipWithError(watched.error().c_str());
        return std::nullopt;
    }
    return *std::move(watched);
}

std::optional<std::string> loadAndWaitForFirstAudio(MPVPlayerEngine& engine, const Seen& seen, const std::string& url)
{
    const std::uint64_t started = core::monotonicNanos();
    auto id = engine.load(PlayerLoadRequest{url, LoadPlan::radio(std::nullopt, std::nullopt)});
    if (!id)
        return id.error().description();
    const std::uint64_t deadline = started + 10'000'000'000ULL;
    // The id check ignores a first audio left by an earlier load: with load 1 still in `seen` and
    // *id being load 2, the loop goes on.
    while (!(seen.firstAudio && seen.firstAudio->load == *id) && core::monotonicNanos() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    // Tested again because the loop also ends at the deadline; an event handled in the last pass
    // still counts.
    if (!(seen.firstAudio && seen.firstAudio->load == *id))
        return std::string("no first audio within 10 s");
    return std::nullopt;
}

std::optional<int> runAsFirstLoadChild()
{
    const char* url = std::getenv(firstLoadVariable);
    if (!url)
        return std::nullopt;
    auto watched = watchedEngine();
    if (!watched) {
        std::fprintf(stderr, "%s\n", watched.error().c_str());
        return 1;
    }
    auto [engine, seen] = *std::move(watched);
    // As a running window is when its first pick comes: libmpv opened and the client made.
    engine->prepareForLoad();
    QFuture<void> prepared = engine->whenPrepared();
    const std::uint64_t deadline = core::monotonicNanos() + 10'000'000'000ULL;
    while (!prepared.isFinished() && core::monotonicNanos() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    // Started only after the preparation, so that the printed figure leaves it out.
    const std::uint64_t started = core::monotonicNanos();
    const auto error = loadAndWaitForFirstAudio(*engine, *seen, url);
    if (error)
        std::fprintf(stderr, "%s\n", error->c_str());
    else
        std::printf("%.3f\n", static_cast<double>(seen->arrivedAt - started) / 1e6);
    engine->stop();
    engine->shutdown();
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    return error ? 1 : 0;
}

} // namespace benchplayback
