/*
 * Logs what a controller asks of its player engine and lets the test send events back through a
 * stream. At most one load is current: a successful load() sets it, stop() and sendEnded() clear
 * it, and the event helpers take their load id from it. shutdown() finishes the stream.
 */
#include "FakePlayerEngine.hpp"

namespace playbacktest {

using namespace playback;

FakePlayerEngine::FakePlayerEngine()
{
    // Unbounded buffering keeps events that are sent before anyone reads the stream.
    auto [stream, continuation] = core::AsyncStream<PlayerEvent>::make(core::BufferingPolicy::unbounded());
    events_ = std::move(stream);
    continuation_ = std::move(continuation);
}

std::vector<std::string> FakePlayerEngine::startupGuardFailures()
{
    record("startupGuardFailures");
    return startupFailures;
}

std::vector<std::string> FakePlayerEngine::guardFailures()
{
    record("guardFailures");
    return failures;
}

std::expected<PlayerLoadID, PlayerEngineError> FakePlayerEngine::load(const PlayerLoadRequest& request)
{
    // This runs before loadResults is read, so the callback can still script the result of this
    // very load.
    if (onLoad)
        onLoad();
    record("load", 0, request);
    if (!loadResults.empty()) {
        auto result = std::move(loadResults.front());
        loadResults.pop_front();
        // A failed load returns before any state changes: the earlier load stays current and no id
        // is used up.
        if (result)
            return std::unexpected(*result);
    }
    suspended_ = false;
    current_ = PlayerLoadID(nextLoad_++);
    // The event is in the stream before the caller has the load id.
    if (autoFirstAudio)
        sendFirstAudio();
    return *current_;
}

QCoro::Task<> FakePlayerEngine::pause()
{
    record("pause");
    co_return;
}

void FakePlayerEngine::resume(double fadeSeconds)
{
    record("resume", fadeSeconds);
    suspended_ = false;
}

void FakePlayerEngine::stop()
{
    record("stop");
    current_.reset();
}

void FakePlayerEngine::setVolume(double percent)
{
    record("setVolume", percent);
}

void FakePlayerEngine::setBalance(double balance)
{
    record("setBalance", balance);
}

PlayerPosition FakePlayerEngine::position()
{
    return currentPosition;
}

PlayerDiagnostics FakePlayerEngine::diagnostics()
{
    return currentDiagnostics;
}

void FakePlayerEngine::suspendOutput()
{
    record("suspendOutput");
    suspended_ = true;
}

void FakePlayerEngine::shutdown()
{
    record("shutdown");
    // A repeated call is logged, but the stream finishes once and shutdownCount() stays at 1.
    if (shutDown_)
        return;
    shutDown_ = true;
    ++shutdowns_;
    continuation_.finish();
}

void FakePlayerEngine::send(PlayerEvent event)
{
    continuation_.yield(std::move(event));
}

void FakePlayerEngine::sendFirstAudio(std::uint64_t nanos)
{
    if (current_)
        send(PlayerEvent::firstAudio(*current_, nanos));
}

void FakePlayerEngine::sendEnded(PlayerEndReason reason)
{
    if (!current_)
        return;
    const PlayerLoadID load = *current_;
    // Cleared before the event goes out, so current() is already empty for whoever reads it, and a
    // second sendEnded() does nothing.
    current_.reset();
    send(PlayerEvent::ended(load, std::move(reason)));
}

void FakePlayerEngine::record(std::string name, double value, std::optional<PlayerLoadRequest> request)
{
    calls_.push_back(Call{std::move(name), value, std::move(request)});
}

std::vector<std::string> FakePlayerEngine::callNames() const
{
    std::vector<std::string> names;
    for (const auto& call : calls_)
        names.push_back(call.name);
    return names;
}

} // namespace playbacktest
