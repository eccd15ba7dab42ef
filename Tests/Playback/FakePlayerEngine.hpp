// A stand-in player engine for controller tests: records every call, hands out load ids 1, 2, 3,
// and emits the events a test scripts. It implements only the required operations, so the
// defaults of fadeIn, seek, applyEqualizer and renderBridge apply.
#pragma once

#include <deque>
#include <optional>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <QFuture>
#include <QPromise>

#include "Playback/PlayerEngine.hpp"

namespace playbacktest {

class FakePlayerEngine : public playback::PlayerEngine {
public:
    struct Call {
        std::string name; // "load", "pause", "resume", "stop", "setVolume", ...
        double value = 0; // the number passed, where there is one
        std::optional<playback::PlayerLoadRequest> request;
        bool operator==(const Call&) const = default;
    };

    FakePlayerEngine();

    core::AsyncStream<playback::PlayerEvent>& events() override { return events_; }
    std::vector<std::string> startupGuardFailures() override;
    std::vector<std::string> guardFailures() override;
    std::expected<playback::PlayerLoadID, playback::PlayerEngineError>
    load(const playback::PlayerLoadRequest& request) override;
    QCoro::Task<> pause() override;
    void resume(double fadeSeconds) override;
    void stop() override;
    void setVolume(double percent) override;
    void setBalance(double balance) override;
    playback::PlayerPosition position() override;
    playback::PlayerDiagnostics diagnostics() override;
    std::optional<std::string> outputLoss() override { return currentOutputLoss; }
    void suspendOutput() override;
    bool isOutputSuspended() const override { return suspended_; }
    void shutdown() override;
    void prepareForLoad() override { ++prepares_; }
    QFuture<void> whenPrepared() override { return prepared ? prepared->future() : QtFuture::makeReadyFuture(); }

    // Script: what the engine reports and how its next loads fare.
    std::vector<std::string> startupFailures;
    std::vector<std::string> failures;
    playback::PlayerPosition currentPosition;
    playback::PlayerDiagnostics currentDiagnostics;
    std::optional<std::string> currentOutputLoss;
    // Failures for the next loads, oldest first; an empty entry lets the load succeed.
    std::deque<std::optional<playback::PlayerEngineError>> loadResults;
    // Events emitted as soon as a load succeeds, for that load.
    bool autoFirstAudio = false;
    // A client still being made while set: whenPrepared() is its future, finished by the test.
    std::optional<QPromise<void>> prepared;
    // Called at the start of every load, before it is recorded.
    std::function<void()> onLoad;

    void send(playback::PlayerEvent event);
    void sendFirstAudio(std::uint64_t nanos = 1);
    void sendEnded(playback::PlayerEndReason reason);

    const std::vector<Call>& calls() const { return calls_; }
    std::vector<std::string> callNames() const;
    std::optional<playback::PlayerLoadID> current() const { return current_; }
    int shutdownCount() const { return shutdowns_; }
    int prepareCount() const { return prepares_; }

private:
    core::AsyncStream<playback::PlayerEvent> events_;
    core::AsyncStream<playback::PlayerEvent>::Continuation continuation_;
    void record(std::string name, double value = 0, std::optional<playback::PlayerLoadRequest> request = std::nullopt);

    std::vector<Call> calls_;
    std::uint64_t nextLoad_ = 1;
    std::optional<playback::PlayerLoadID> current_;
    bool suspended_ = false;
    bool shutDown_ = false;
    int shutdowns_ = 0;
    int prepares_ = 0;
};

} // namespace playbacktest
