// The player engine over libmpv and the audio engine: libmpv demuxes and decodes, the render core
// pulls the PCM out of the pull driver and plays it through SDL.
//
// libmpv is opened and its client made at the first load, or ahead of it on a thread of its own
// (prepareForLoad(), prepareInBackground()), so a player that never plays maps neither libmpv nor
// FFmpeg; until then pause, stop and seek have nothing to do, and a library that cannot be opened
// makes that load fail with its reason. Nothing waits on the main thread for a client being made:
// a load given meanwhile is sent to libmpv once it is made, and a shutdown leaves it behind.
//
// The sound device is opened for playing only once a load has sound for it (the pull driver
// streams): a device opened earlier plays silence meanwhile, and the sound server's buffer of
// that silence would stand ahead of the first sample. create() only tries it (opened and closed
// at once, nothing played), so that a device that cannot open still fails the start.
//
// Events travel: libmpv's event thread -> the client's stream -> the relay (off the main thread:
// it arms the first-audio stamp at each file start and passes on only starts, ends and command
// replies) -> an unbounded stream -> handle() on the main thread -> `events`.
//
//   auto engine = MPVPlayerEngine::create(80, false, "warn", true);   // or over a PlayerAudioStart
//   auto load = (*engine)->load({url, LoadPlan::radio(title, proxy)});
//   // ... firstAudio(load#1, nanos), later ended(load#1, endOfFile)
//   (*engine)->shutdown();
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Audio/AudioEngine.hpp"
#include "Core/AsyncStream.hpp"
#include "Core/Cancellation.hpp"
#include "Core/Log.hpp"
#include "MPV/LibMPV.hpp"
#include "MPV/MPVClient.hpp"
#include "MPV/MPVEvent.hpp"
#include "MPV/WarmUp.hpp"
#include "Picker/FailureClass.hpp"
#include "Playback/ClientPreparation.hpp"
#include "Playback/DeliveryWatch.hpp"
#include "Playback/OutputWake.hpp"
#include "Playback/PlayerAudioStart.hpp"
#include "Playback/PlayerEngine.hpp"

namespace playback {

namespace MPVEventRelay {

// Reads `events` until it ends or libmpv shuts down, then finishes `relay`. Runs on whatever
// thread delivers the events, never the main thread's loop. Passes on file starts, file ends,
// command replies and the log lines that tell why a file failed.
QCoro::Task<> pump(core::AsyncStream<mpv::MPVEvent>& events, std::shared_ptr<audio::AudioEngine> audio,
                   core::AsyncStream<mpv::MPVEvent>::Continuation relay);

} // namespace MPVEventRelay

// Which load a libmpv reply, file start or file end belongs to. A reply names the playlist entry
// libmpv made for the file; the start may come before or after it.
class LoadTracker {
public:
    static constexpr std::size_t maxUnclaimedStarts = 8;

    // What handling an event asks of the engine.
    struct Outcome {
        std::optional<PlayerLoadID> started; // call didStart with this load
        std::optional<PlayerEvent> event;    // emit this event
        bool operator==(const Outcome&) const = default;
    };

    void issued(std::uint64_t requestID, PlayerLoadID load) { requestToLoad_[requestID] = load; }

    Outcome startFile(std::int64_t entry);
    Outcome commandReply(std::uint64_t requestID, std::int32_t error, const mpv::MPVNode& result,
                         std::optional<PlayerLoadID> current);
    // The load whose entry ended, if the entry is known; the mapping is dropped.
    std::optional<PlayerLoadID> endFile(std::int64_t entry);

    const std::deque<std::int64_t>& unclaimedStarts() const { return unclaimedStarts_; }
    std::size_t outstandingRequests() const { return requestToLoad_.size(); }

private:
    std::map<std::uint64_t, PlayerLoadID> requestToLoad_;
    std::map<std::int64_t, PlayerLoadID> entryToLoad_;
    std::deque<std::int64_t> unclaimedStarts_;
};

class MPVPlayerEngine final : public PlayerEngine, public std::enable_shared_from_this<MPVPlayerEngine> {
public:
    static constexpr double pauseRampTimeout = 0.05;
    static constexpr double firstAudioPollInterval = 0.004;
    // How often a load whose output is closed looks for libmpv's first sound.
    static constexpr double outputWakePollInterval = 0.002;
    // After a stop, the output stops this long after its latency has passed.
    static constexpr double stoppedOutputGrace = 0.1;
    static constexpr std::size_t maxErrorLines = 50;
    // libmpv's log lines travel apart from its events and can trail the error end they explain:
    // the end is classified this long after it arrives, or at the next file start.
    static constexpr double errorEndHold = 0.05;
    // How often a playing load's sound and input are looked at (DeliveryWatch): fine enough for
    // its 10 s stall, and each look wakes libmpv's core twice for its two reads.
    static constexpr double deliveryWatchInterval = 1.0;

    // Must run on the main thread after the application object exists. `library` replaces the
    // process's libmpv (LibMPV::shared()) for the client made at the first load.
    static std::expected<std::shared_ptr<MPVPlayerEngine>, PlayerEngineError>
    create(double volume, bool silent, const std::string& logLevel, bool followDefaultOutput,
           const mpv::LibMPV::Loaded* library = nullptr);
    // Over audio started earlier: waits for it, and fails with its failure.
    static std::expected<std::shared_ptr<MPVPlayerEngine>, PlayerEngineError>
    create(PlayerAudioStart& audio, const std::string& logLevel, const mpv::LibMPV::Loaded* library = nullptr);
    ~MPVPlayerEngine() override;
    MPVPlayerEngine(const MPVPlayerEngine&) = delete;
    MPVPlayerEngine& operator=(const MPVPlayerEngine&) = delete;

    core::AsyncStream<PlayerEvent>& events() override { return events_; }
    std::vector<std::string> startupGuardFailures() override;
    std::vector<std::string> guardFailures() override;
    std::expected<PlayerLoadID, PlayerEngineError> load(const PlayerLoadRequest& request) override;
    QCoro::Task<> pause() override;
    void resume(double fadeSeconds) override;
    void stop() override;
    void setVolume(double percent) override;
    void setBalance(double balance) override;
    PlayerPosition position() override;
    PlayerDiagnostics diagnostics() override;
    std::optional<std::string> outputLoss() override;
    void suspendOutput() override;
    bool isOutputSuspended() const override { return outputSuspended_; }
    void shutdown() override;
    // Opens libmpv and makes its client on a thread of its own; the first load takes it.
    void prepareForLoad() override;
    // The same with libmpv opened at a low priority; prepareForLoad() or a load raises it. The
    // client made then plays a silent file first (mpv::WarmUp), which a load cuts short.
    void prepareInBackground() override;
    QFuture<void> whenPrepared() override;
    void fadeIn(double seconds) override;
    void seek(double seconds) override;
    void applyEqualizer(const audio::EQSettings& settings) override;
    audio::RenderBridge* renderBridge() override { return &audio_->bridge(); }

    audio::AudioEngine& audio() { return *audio_; }
    // The libmpv client; null until the first load made it.
    mpv::MPVClient* mpv() { return mpv_.get(); }
    bool silent() const { return silent_; }
    std::uint64_t transportGeneration() const { return transportGeneration_; }
    // Since the latest file start: libmpv's error and fatal lines, FFmpeg's HTTP status warnings
    // and the error end, oldest first.
    const std::vector<std::string>& errorLines() const { return errorLines_; }

    // Status codes count only as whole numbers: "403" inside "94031" is not one.
    static picker::FailureClass classify(const std::vector<std::string>& errorLines);
    // libmpv's error text, then the newest three error lines, joined by " | ".
    static std::string errorEndMessage(const std::string& errorText, const std::vector<std::string>& recentErrors);

private:
    MPVPlayerEngine(std::shared_ptr<audio::AudioEngine> audio, bool silent, std::string logLevel,
                    const mpv::LibMPV::Loaded* library);

    // The client, made (and libmpv opened) on the first call.
    std::expected<mpv::MPVClient*, PlayerEngineError> client();
    void startPreparing(mpv::LibMPV::Urgency urgency);
    // Cuts the warm-up short; never waits.
    void stopWarmUp();
    // Sends the load to libmpv; `hostPaused`: the output was host-paused when the load was given.
    std::expected<void, PlayerEngineError> issue(PlayerLoadID id, const PlayerLoadRequest& request, bool hostPaused);
    // A load given while the client is being made is issued once it is made; one that cannot be
    // then ends with the reason.
    static QCoro::Task<> runWhenPrepared(std::weak_ptr<MPVPlayerEngine> engine, QFuture<void> prepared);
    void failPending(PlayerLoadID id, const std::string& why);

    // The engine over audio that is made and tried.
    static std::shared_ptr<MPVPlayerEngine> make(std::shared_ptr<audio::AudioEngine> audio, bool silent,
                                                 const std::string& logLevel, const mpv::LibMPV::Loaded* library);

    // The output opened for playing, or resumed after an idle stop; safe on any thread.
    static std::expected<void, PlayerEngineError> openOutput(audio::AudioEngine& audio);
    std::expected<void, PlayerEngineError> wakeOutput();
    bool needsWake() const;
    // Opens the output once `load` has sound, or at once when libmpv already streams.
    void wakeOutputOnSound(PlayerLoadID load);
    void cancelOutputWake();
    // After each recovery run, on the main thread: its loss, or none when the output works.
    void recovered(std::optional<std::string> loss);
    void noteOutputLoss(std::optional<std::string> loss);
    void handle(const mpv::MPVEvent& event);
    void noteErrorLine(std::string line);
    void apply(const LoadTracker::Outcome& outcome);
    void didStart(PlayerLoadID load);
    void cancelPoll();
    // From first audio on: ends the load with a failure when its sound stops coming.
    void watchDelivery(PlayerLoadID load);
    void cancelWatch();
    void deliveryFailed(PlayerLoadID load, const std::string& reason);
    void emitEvent(PlayerEvent event);
    void finishErrorEnd();

    static QCoro::Task<> runPump(std::weak_ptr<MPVPlayerEngine> engine, core::AsyncStream<mpv::MPVEvent> relay);
    static QCoro::Task<> runPoll(std::weak_ptr<MPVPlayerEngine> engine, PlayerLoadID load,
                                 core::CancellationToken token);
    static QCoro::Task<> runOutputWake(std::weak_ptr<MPVPlayerEngine> engine, PlayerLoadID load,
                                       QFuture<OutputWake::Outcome> outcome);
    static QCoro::Task<> runWatch(std::weak_ptr<MPVPlayerEngine> engine, PlayerLoadID load,
                                  core::CancellationToken token);
    static QCoro::Task<> runErrorEndHold(std::weak_ptr<MPVPlayerEngine> engine, core::CancellationToken token);
    static QCoro::Task<> runPause(std::weak_ptr<MPVPlayerEngine> engine, std::shared_ptr<audio::AudioEngine> audio,
                                  std::uint64_t generation);

    // Declared first so that it is released last: the client and the relay use its bridge.
    std::shared_ptr<audio::AudioEngine> audio_;
    std::unique_ptr<mpv::MPVClient> mpv_;
    // The client being made ahead; taken by the first load, left behind by the shutdown.
    std::shared_ptr<ClientPreparation> preparing_;
    // The background preparation's warm-up of the client; a load or a shutdown cuts it short.
    std::shared_ptr<mpv::WarmUp> warmUp_;
    // The load that waits for the client being made, and whether something waits for the making.
    struct PendingLoad {
        PlayerLoadID id;
        PlayerLoadRequest request;
        bool hostPaused = false;
    };
    std::optional<PendingLoad> pendingLoad_;
    bool awaitingClient_ = false;
    // The same client for the audio configuration queue, which pauses it around a recovery.
    std::atomic<mpv::MPVClient*> sharedClient_{nullptr};
    // The configuration queue paused the client around a recovery that has not yet worked.
    std::atomic<bool> recoveryPaused_{false};
    std::string logLevel_;
    const mpv::LibMPV::Loaded* library_ = nullptr;
    core::AsyncStream<PlayerEvent> events_;
    core::AsyncStream<PlayerEvent>::Continuation continuation_;
    bool silent_ = false;
    core::Logger log_{"player"};
    std::uint64_t nextLoad_ = 1;
    std::optional<PlayerLoadID> current_;
    LoadTracker tracker_;
    std::optional<PlayerLoadID> awaitingFirstAudio_;
    bool resumeHostOnStart_ = false;
    bool mpvPaused_ = false;
    std::uint64_t transportGeneration_ = 0;
    bool outputSuspended_ = false;
    bool isShutDown_ = false;
    std::shared_ptr<core::CancellationSource> pollCancel_;
    std::shared_ptr<core::CancellationSource> watchCancel_;
    DeliveryWatch watch_;
    std::unique_ptr<OutputWake> wake_;
    // The load whose output could not be opened; it opens it after the next recovery that works.
    std::optional<PlayerLoadID> awaitingOutput_;
    std::vector<std::string> errorLines_;
    struct PendingErrorEnd {
        PlayerLoadID load;
        std::string errorText;
    };
    std::optional<PendingErrorEnd> pendingErrorEnd_;
    std::shared_ptr<core::CancellationSource> holdCancel_;
    // The output's loss, written on the main thread, read from any.
    std::mutex outputLossMutex_;
    std::optional<std::string> outputLoss_;
};

} // namespace playback
