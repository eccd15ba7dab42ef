#include "Playback/MPVPlayerEngine.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <thread>

#include <QCoreApplication>
#include <QtConcurrent/QtConcurrent>
#include <qcoro/qcorofuture.h>

#include "AudioRender/qb_render.hpp"
#include "Core/Monotonic.hpp"
#include "Core/Sleeper.hpp"
#include "MPV/MPVOptions.hpp"
#include "MPV/PullAO.hpp"

namespace playback {

using mpv::MPVEvent;

namespace MPVEventRelay {

bool isErrorLine(const mpv::MPVLogMessage& message)
{
    if (message.level == "error" || message.level == "fatal")
        return true;
    // FFmpeg 5.1 reports an HTTP status only as a warning ("http: HTTP error 404 Not Found").
    return message.level == "warn" && message.prefix.starts_with("ffmpeg")
           && message.text.find("HTTP error ") != std::string::npos;
}

QCoro::Task<> pump(core::AsyncStream<MPVEvent>& events, std::shared_ptr<audio::AudioEngine> audio,
                   core::AsyncStream<MPVEvent>::Continuation relay)
{
    while (auto event = co_await events.next()) {
        if (const auto* log = event->as<MPVEvent::Log>()) {
            if (isErrorLine(log->message))
                relay.yield(std::move(*event));
        } else if (event->is<MPVEvent::StartFile>()) {
            // Armed here, before the main thread has seen the start.
            audio->bridge().armTTFA();
            relay.yield(std::move(*event));
        } else if (event->is<MPVEvent::EndFile>() || event->is<MPVEvent::CommandReply>()) {
            relay.yield(std::move(*event));
        } else if (event->is<MPVEvent::Shutdown>()) {
            break;
        }
    }
    relay.finish();
}

} // namespace MPVEventRelay

LoadTracker::Outcome LoadTracker::startFile(std::int64_t entry)
{
    if (auto it = entryToLoad_.find(entry); it != entryToLoad_.end())
        return {it->second, std::nullopt};
    unclaimedStarts_.push_back(entry);
    while (unclaimedStarts_.size() > maxUnclaimedStarts)
        unclaimedStarts_.pop_front();
    return {};
}

LoadTracker::Outcome LoadTracker::commandReply(std::uint64_t requestID, std::int32_t error, const mpv::MPVNode& result,
                                               std::optional<PlayerLoadID> current)
{
    auto it = requestToLoad_.find(requestID);
    if (it == requestToLoad_.end())
        return {}; // a reply to pause, seek, stop or another command
    const PlayerLoadID load = it->second;
    requestToLoad_.erase(it);

    if (error < 0) {
        if (current != load)
            return {};
        return {std::nullopt,
                PlayerEvent::ended(load, PlayerEndReason::error("loadfile failed: " + mpv::errorString(error),
                                                                picker::FailureClass::transient))};
    }
    const mpv::MPVNode* entryNode = result.subscript("playlist_entry_id");
    if (entryNode && entryNode->kind() == mpv::MPVNode::Kind::int64) {
        const std::int64_t entry = *entryNode->intValue();
        entryToLoad_[entry] = load;
        auto waiting = std::find(unclaimedStarts_.begin(), unclaimedStarts_.end(), entry);
        if (waiting == unclaimedStarts_.end())
            return {}; // the start will find the mapping
        unclaimedStarts_.erase(waiting);
        return {load, std::nullopt};
    }
    // No entry named: the oldest start nobody has claimed is this load's.
    if (unclaimedStarts_.empty())
        return {};
    const std::int64_t entry = unclaimedStarts_.front();
    unclaimedStarts_.pop_front();
    entryToLoad_[entry] = load;
    return {load, std::nullopt};
}

std::optional<PlayerLoadID> LoadTracker::endFile(std::int64_t entry)
{
    auto it = entryToLoad_.find(entry);
    if (it == entryToLoad_.end())
        return std::nullopt;
    const PlayerLoadID load = it->second;
    entryToLoad_.erase(it);
    return load;
}

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// `code` stands in `text` as a number of its own: no digit right before or after it.
bool containsStatus(std::string_view text, std::string_view code)
{
    for (std::size_t at = text.find(code); at != std::string_view::npos; at = text.find(code, at + 1)) {
        const bool digitBefore = at > 0 && isDigit(text[at - 1]);
        const bool digitAfter = at + code.size() < text.size() && isDigit(text[at + code.size()]);
        if (!digitBefore && !digitAfter)
            return true;
    }
    return false;
}

std::vector<std::string> newest(const std::vector<std::string>& lines, std::size_t count)
{
    const std::size_t from = lines.size() > count ? lines.size() - count : 0;
    return {lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end()};
}

PlayerEngineError engineError(const std::string& text)
{
    return PlayerEngineError{text};
}

} // namespace

picker::FailureClass MPVPlayerEngine::classify(const std::vector<std::string>& errorLines)
{
    std::string text;
    for (const auto& line : errorLines) {
        if (!text.empty())
            text += ' ';
        text += line;
    }
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    using picker::FailureClass;
    if (containsStatus(text, "403"))
        return FailureClass::engine;
    if (containsStatus(text, "404") || containsStatus(text, "410"))
        return FailureClass::unavailable;
    for (std::string_view phrase : {"failed to recognize file format", "unrecognized file format", "no audio"}) {
        if (text.find(phrase) != std::string::npos)
            return FailureClass::unavailable;
    }
    return FailureClass::transient;
}

std::string MPVPlayerEngine::errorEndMessage(const std::string& errorText, const std::vector<std::string>& recentErrors)
{
    std::string message = errorText;
    for (const auto& line : newest(recentErrors, 3))
        message += " | " + line;
    return message;
}

MPVPlayerEngine::MPVPlayerEngine(std::shared_ptr<audio::AudioEngine> audio, bool silent, std::string logLevel,
                                 const mpv::LibMPV::Loaded* library)
    : audio_(std::move(audio))
    , logLevel_(std::move(logLevel))
    , library_(library)
    , silent_(silent)
{
}

MPVPlayerEngine::~MPVPlayerEngine()
{
    cancelOutputWake();
    stopWarmUp();
    if (preparing_)
        preparing_->abandon();
}

std::expected<std::shared_ptr<MPVPlayerEngine>, PlayerEngineError>
MPVPlayerEngine::create(double volume, bool silent, const std::string& logLevel, bool followDefaultOutput,
                        const mpv::LibMPV::Loaded* library)
{
    const PlayerAudioStart::Settings settings{
        .volume = volume, .silent = silent, .followDefaultOutput = followDefaultOutput};
    auto audio = PlayerAudioStart::make(settings);
    if (!audio)
        return std::unexpected(audio.error());
    return make(std::move(*audio), silent, logLevel, library);
}

std::expected<std::shared_ptr<MPVPlayerEngine>, PlayerEngineError>
MPVPlayerEngine::create(PlayerAudioStart& audio, const std::string& logLevel, const mpv::LibMPV::Loaded* library)
{
    auto taken = audio.take();
    if (!taken)
        return std::unexpected(taken.error());
    return make(std::move(*taken), audio.settings().silent, logLevel, library);
}

std::shared_ptr<MPVPlayerEngine> MPVPlayerEngine::make(std::shared_ptr<audio::AudioEngine> audio, bool silent,
                                                       const std::string& logLevel, const mpv::LibMPV::Loaded* library)
{
    std::shared_ptr<MPVPlayerEngine> engine(new MPVPlayerEngine(std::move(audio), silent, logLevel, library));

    auto [events, continuation] = core::AsyncStream<PlayerEvent>::make(core::BufferingPolicy::unbounded());
    engine->events_ = std::move(events);
    engine->continuation_ = std::move(continuation);

    // Called from the audio configuration queue around a device recovery.
    std::weak_ptr<MPVPlayerEngine> weak = engine;
    engine->audio_->setSourceControl(audio::SourceControl{
        .pause =
            [weak] {
                auto self = weak.lock();
                if (auto* client = self ? self->sharedClient_.load(std::memory_order_acquire) : nullptr) {
                    (void)client->setPause(true);
                    self->recoveryPaused_.store(true);
                }
            },
        .resume =
            [weak] {
                auto self = weak.lock();
                if (auto* client = self ? self->sharedClient_.load(std::memory_order_acquire) : nullptr) {
                    self->recoveryPaused_.store(false);
                    (void)client->setPause(false);
                }
            },
    });
    // A failed run leaves the output closed until the next one works: a lost device, not a
    // fault of what plays. Handled on the main thread, where a load that waits for the output is.
    engine->audio_->setRecoveryHandler([weak](const audio::RecoveryReport& report) {
        std::optional<std::string> loss;
        if (!report.succeeded)
            loss = "audio output lost: " + report.error.value_or("recovery failed");
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak, loss = std::move(loss)] {
                if (auto self = weak.lock())
                    self->recovered(loss);
            },
            Qt::QueuedConnection);
    });
    return engine;
}

std::expected<mpv::MPVClient*, PlayerEngineError> MPVPlayerEngine::client()
{
    if (mpv_)
        return mpv_.get();
    if (isShutDown_)
        return std::unexpected(engineError(mpv::MPVError::shutDown().description()));
    std::expected<std::unique_ptr<mpv::MPVClient>, mpv::MPVError> created;
    if (preparing_) {
        // Joins the making under way, at the normal priority from now on.
        if (!library_)
            mpv::LibMPV::preload(mpv::LibMPV::Urgency::now);
        created = preparing_->take();
        preparing_.reset();
    } else {
        created = mpv::MPVClient::create(mpv::MPVOptions::defaults(), logLevel_, {}, library_);
    }
    if (!created) {
        log_.error("libmpv client: " + core::Log::pub(created.error().description()));
        return std::unexpected(engineError(created.error().description()));
    }
    mpv_ = std::move(*created);
    sharedClient_.store(mpv_.get(), std::memory_order_release);

    // Started from a thread without an event loop, the relay is afterwards resumed right on the
    // thread that delivers the client's events: it never waits for the main thread.
    auto [relay, relayEnd] = core::AsyncStream<MPVEvent>::make(core::BufferingPolicy::unbounded());
    std::thread starter([&events = mpv_->events(), audio = audio_, relayEnd = relayEnd] {
        MPVEventRelay::pump(events, audio, relayEnd);
    });
    starter.join();
    runPump(weak_from_this(), std::move(relay));
    return mpv_.get();
}

void MPVPlayerEngine::prepareForLoad()
{
    startPreparing(mpv::LibMPV::Urgency::now);
}

void MPVPlayerEngine::prepareInBackground()
{
    startPreparing(mpv::LibMPV::Urgency::background);
}

void MPVPlayerEngine::startPreparing(mpv::LibMPV::Urgency urgency)
{
    if (mpv_ || isShutDown_)
        return;
    if (urgency == mpv::LibMPV::Urgency::now)
        stopWarmUp();
    // Only the library opens at the low priority: the threads libmpv starts while its client is
    // made take their creator's priority for good, so the client is made at the normal one.
    if (!library_)
        mpv::LibMPV::preload(urgency);
    if (preparing_)
        return;
    // Making the client sets these for the whole process; set here, they are not changed under
    // the main thread from the worker.
    mpv::MPVClient::prepareProcess();
    // Only while nothing waits: a load coming sooner does not pay for it.
    if (urgency == mpv::LibMPV::Urgency::background)
        warmUp_ = std::make_shared<mpv::WarmUp>();
    preparing_ = ClientPreparation::start([logLevel = logLevel_, library = library_, warmUp = warmUp_] {
        return mpv::MPVClient::create(mpv::MPVOptions::defaults(), logLevel, {}, library, warmUp.get());
    });
}

void MPVPlayerEngine::stopWarmUp()
{
    if (warmUp_) {
        warmUp_->abort();
        warmUp_.reset();
    }
}

QFuture<void> MPVPlayerEngine::whenPrepared()
{
    return preparing_ ? preparing_->done() : QtFuture::makeReadyFuture();
}

QCoro::Task<> MPVPlayerEngine::runPump(std::weak_ptr<MPVPlayerEngine> engine, core::AsyncStream<MPVEvent> relay)
{
    while (auto event = co_await relay.next()) {
        if (auto self = engine.lock())
            self->handle(*event);
    }
}

std::vector<std::string> MPVPlayerEngine::startupGuardFailures()
{
    // Only the version can be checked before the pull driver has been initialised by a file, and
    // only once the first load has opened libmpv: the first audio checks every guard anyway.
    if (!mpv_)
        return {};
    const mpv::EngineGuards guards = mpv_->guards();
    if (guards.versionOK())
        return {};
    return {"mpv-version " + guards.mpvVersion.value_or("nil") + " does not start with "
            + std::string(mpv::EngineGuards::versionPrefix)};
}

std::vector<std::string> MPVPlayerEngine::guardFailures()
{
    return mpv_ ? mpv_->guards().failures() : mpv::EngineGuards{}.failures();
}

bool MPVPlayerEngine::needsWake() const
{
    return outputSuspended_ || !audio_->isRunning();
}

std::expected<void, PlayerEngineError> MPVPlayerEngine::openOutput(audio::AudioEngine& audio)
{
    auto resumed = audio.resumeFromIdleStop();
    if (!resumed)
        return std::unexpected(engineError(resumed.error().description()));
    if (!*resumed && !audio.isRunning()) {
        if (auto started = audio.start(); !started)
            return std::unexpected(engineError(started.error().description()));
    }
    return {};
}

std::expected<void, PlayerEngineError> MPVPlayerEngine::wakeOutput()
{
    if (auto opened = openOutput(*audio_); !opened)
        return opened;
    outputSuspended_ = false;
    return {};
}

std::expected<PlayerLoadID, PlayerEngineError> MPVPlayerEngine::load(const PlayerLoadRequest& request)
{
    ++transportGeneration_;
    stopWarmUp();
    // A stop's pending idle stop is not this load's.
    audio_->cancelIdleStop();
    const PlayerLoadID id(nextLoad_++);
    current_ = id;
    awaitingFirstAudio_.reset();
    awaitingOutput_.reset();
    cancelPoll();
    cancelWatch();
    cancelOutputWake();
    pendingLoad_.reset();
    if (!mpv_ && !isShutDown_ && preparing_ && !preparing_->isDone()) {
        // The making goes on at the normal priority from now on; the main thread does not wait.
        if (!library_)
            mpv::LibMPV::preload(mpv::LibMPV::Urgency::now);
        pendingLoad_ = PendingLoad{id, request, audio_->bridge().isHostPaused()};
        if (!awaitingClient_) {
            awaitingClient_ = true;
            runWhenPrepared(weak_from_this(), preparing_->done());
        }
        return id;
    }
    if (auto issued = issue(id, request, audio_->bridge().isHostPaused()); !issued)
        return std::unexpected(issued.error());
    return id;
}

std::expected<void, PlayerEngineError> MPVPlayerEngine::issue(PlayerLoadID id, const PlayerLoadRequest& request,
                                                              bool hostPaused)
{
    auto client = this->client();
    if (!client)
        return std::unexpected(client.error());
    // Read before the command: the new file may already stream by the time it returns.
    const bool wasStreaming = mpv::PullAO::isStreaming();
    auto requestID = (*client)->loadfile(request.url, mpv::MPVClient::LoadMode::replace, request.options);
    if (!requestID)
        return std::unexpected(engineError(requestID.error().description()));
    tracker_.issued(*requestID, id);
    // A failed recovery's pause is not this load's: the load must reach the output to wait for it.
    if (recoveryPaused_.exchange(false) || mpvPaused_) {
        if (auto unpaused = (*client)->setPause(false); !unpaused)
            return std::unexpected(engineError(unpaused.error().description()));
        mpvPaused_ = false;
    }
    // A load while paused keeps the output silent until the new file starts.
    resumeHostOnStart_ = hostPaused;
    // An open device with nothing streaming has the server's whole buffer queued in silence,
    // which would play before the new stream: a fresh device opened at its first sound starts
    // with an empty queue. A stream still playing goes on until the new one replaces it.
    if (!needsWake() && !wasStreaming)
        audio_->idleStopNowWithoutWaiting();
    if (needsWake())
        wakeOutputOnSound(id);
    return {};
}

QCoro::Task<> MPVPlayerEngine::runWhenPrepared(std::weak_ptr<MPVPlayerEngine> engine, QFuture<void> prepared)
{
    co_await prepared;
    auto self = engine.lock();
    if (!self)
        co_return;
    self->awaitingClient_ = false;
    if (self->isShutDown_ || !self->pendingLoad_)
        co_return;
    const PendingLoad pending = std::move(*self->pendingLoad_);
    self->pendingLoad_.reset();
    if (auto issued = self->issue(pending.id, pending.request, pending.hostPaused); !issued)
        self->failPending(pending.id, issued.error().description());
}

void MPVPlayerEngine::failPending(PlayerLoadID id, const std::string& why)
{
    if (current_ != id)
        return;
    current_.reset();
    // Worded as the failure of a load given to a client already made.
    emitEvent(PlayerEvent::ended(id, PlayerEndReason::error("loadfile: " + why, picker::FailureClass::transient)));
}

void MPVPlayerEngine::wakeOutputOnSound(PlayerLoadID load)
{
    cancelOutputWake();
    wake_ = std::make_unique<OutputWake>(
        [] { return mpv::PullAO::isStreaming(); }, [audio = audio_] { return openOutput(*audio); },
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::duration<double>(outputWakePollInterval)));
    runOutputWake(weak_from_this(), load, wake_->outcome());
}

void MPVPlayerEngine::cancelOutputWake()
{
    if (wake_) {
        wake_->cancel();
        wake_.reset();
    }
}

QCoro::Task<> MPVPlayerEngine::runOutputWake(std::weak_ptr<MPVPlayerEngine> engine, PlayerLoadID load,
                                             QFuture<OutputWake::Outcome> outcome)
{
    // The wake's thread always gives an outcome, cancelled or not.
    const OutputWake::Outcome result = co_await outcome;
    auto self = engine.lock();
    if (!self || self->isShutDown_ || !result.opened)
        co_return;
    if (!result.error) {
        if (self->audio_->isRunning())
            self->outputSuspended_ = false;
        co_return;
    }
    if (self->current_ != load)
        co_return;
    const std::string& why = result.error->description();
    self->log_.error("audio output: " + core::Log::pub(why));
    // The device is gone, not the station: the load waits for the next recovery that works.
    self->awaitingOutput_ = load;
    self->noteOutputLoss("audio output lost: " + why);
}

void MPVPlayerEngine::recovered(std::optional<std::string> loss)
{
    if (isShutDown_)
        return;
    const bool back = !loss;
    noteOutputLoss(std::move(loss));
    if (back && awaitingOutput_ && awaitingOutput_ == current_) {
        awaitingOutput_.reset();
        log_.info("audio output back; the waiting load opens it");
        wakeOutputOnSound(*current_);
    }
}

void MPVPlayerEngine::noteOutputLoss(std::optional<std::string> loss)
{
    {
        std::lock_guard lock(outputLossMutex_);
        if (outputLoss_ == loss)
            return;
        outputLoss_ = loss;
    }
    emitEvent(PlayerEvent::outputChanged(current_.value_or(PlayerLoadID{}), std::move(loss)));
}

QCoro::Task<> MPVPlayerEngine::pause()
{
    ++transportGeneration_;
    // A paused load has no sound to wait for; resume() opens the output itself.
    cancelOutputWake();
    // The flag is set here, at once; the worker only waits. Were it set on the worker, a resume()
    // made before the worker ran would be undone and the output would stay silent.
    audio_->hostPause();
    return runPause(weak_from_this(), audio_, transportGeneration_);
}

QCoro::Task<> MPVPlayerEngine::runPause(std::weak_ptr<MPVPlayerEngine> engine,
                                        std::shared_ptr<audio::AudioEngine> audio, std::uint64_t generation)
{
    // The ramp wait polls for up to 50 ms: never on the main thread. The future is made before
    // the co_await: GCC 12 destroys a lambda's captures twice inside a co_await expression, which
    // here freed the audio engine under its owner.
    QFuture<void> ramp = QtConcurrent::run([audio] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(pauseRampTimeout);
        while (!audio->bridge().isHostPauseSettled() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(500));
    });
    co_await ramp;
    auto self = engine.lock();
    if (!self || self->transportGeneration_ != generation || self->isShutDown_ || !self->mpv_)
        co_return; // a load, resume, stop or another pause came in meanwhile, or nothing plays
    if (auto paused = self->mpv_->setPause(true); paused)
        self->mpvPaused_ = true;
    else
        self->log_.error("mpv pause failed: " + paused.error().description());
}

void MPVPlayerEngine::resume(double fadeSeconds)
{
    ++transportGeneration_;
    if (needsWake()) {
        // Opened here, not also by a load's wake at the same moment.
        cancelOutputWake();
        awaitingOutput_.reset();
        if (auto woken = wakeOutput(); !woken) {
            log_.error("audio engine restart failed: " + woken.error().description());
            awaitingOutput_ = current_;
            noteOutputLoss("audio output lost: " + woken.error().description());
        }
    }
    if (mpvPaused_ && mpv_) {
        (void)mpv_->setPause(false);
        mpvPaused_ = false;
    }
    audio_->hostResume(fadeSeconds);
}

void MPVPlayerEngine::stop()
{
    ++transportGeneration_;
    current_.reset();
    pendingLoad_.reset();
    awaitingFirstAudio_.reset();
    awaitingOutput_.reset();
    cancelPoll();
    cancelWatch();
    cancelOutputWake();
    // The stopped load's end arrives with reason stop and is dropped.
    if (mpv_)
        (void)mpv_->stop();
    // Left open, the device would only queue silence at the sound server ahead of the next
    // stream: once what it queued has played out it stops, and the next load opens a fresh one
    // with its first sound.
    if (audio_->isRunning())
        audio_->scheduleIdleStop(audio_->presentationLatency() + stoppedOutputGrace);
}

void MPVPlayerEngine::setVolume(double percent)
{
    if (silent_)
        return;
    audio_->setVolume(percent);
}

void MPVPlayerEngine::setBalance(double balance)
{
    audio_->setBalance(balance);
}

void MPVPlayerEngine::fadeIn(double seconds)
{
    audio_->bridge().fadeIn(seconds);
}

void MPVPlayerEngine::seek(double seconds)
{
    if (isShutDown_ || !mpv_ || !std::isfinite(seconds))
        return;
    if (auto sent = mpv_->seek(std::max(seconds, 0.0)); !sent)
        log_.error("mpv seek failed: " + sent.error().description());
}

void MPVPlayerEngine::applyEqualizer(const audio::EQSettings& settings)
{
    audio_->apply(settings);
}

PlayerPosition MPVPlayerEngine::position()
{
    const mpv::PlaybackSnapshot snapshot = mpv_ ? mpv_->snapshot() : mpv::PlaybackSnapshot{};
    PlayerPosition position;
    position.timePos = snapshot.timePos;
    position.duration = snapshot.duration;
    position.seekable = snapshot.seekable;
    position.mediaTitle = snapshot.mediaTitle;
    position.icyTitle = snapshot.icyTitle();
    position.audioBitrate = snapshot.audioBitrate;
    position.pausedForCache = snapshot.pausedForCache;
    if (snapshot.audioParams) {
        position.sampleRate = snapshot.audioParams->samplerate;
        position.channelCount = snapshot.audioParams->channelCount;
    }
    return position;
}

PlayerDiagnostics MPVPlayerEngine::diagnostics()
{
    const audio::RenderCounters counters = audio_->bridge().counters();
    PlayerDiagnostics d;
    d.callbacks = counters.callbacks;
    d.shortReads = counters.shortReads;
    d.silentCallbacks = counters.silentCallbacks;
    d.aoInitCount = mpv::PullAO::initCount();
    d.aoErrorCount = mpv::PullAO::errorCount();
    d.outputRunning = audio_->isRunning();
    d.mixerVolume = audio_->mixerOutputVolume();
    d.outputMuted = silent_;
    return d;
}

std::optional<std::string> MPVPlayerEngine::outputLoss()
{
    std::lock_guard lock(outputLossMutex_);
    return outputLoss_;
}

void MPVPlayerEngine::suspendOutput()
{
    if (outputSuspended_ || isShutDown_)
        return;
    audio_->idleStopNow();
    outputSuspended_ = true;
    log_.info("audio output suspended (paused or idle for 30 s)");
}

void MPVPlayerEngine::shutdown()
{
    if (isShutDown_)
        return;
    isShutDown_ = true;
    stopWarmUp();
    pendingLoad_.reset();
    cancelPoll();
    cancelWatch();
    cancelOutputWake();
    if (holdCancel_)
        holdCancel_->cancel();
    pendingErrorEnd_.reset();
    // A close can wait for the sound server's next request: the device closes off this thread.
    audio_->release();
    // A client still being made is left to its thread, which shuts it down once made: the quit
    // must not wait for libmpv's open.
    if (preparing_) {
        if (preparing_->isDone()) {
            if (auto prepared = preparing_->take(); prepared && !mpv_)
                mpv_ = std::move(*prepared);
        } else {
            preparing_->abandon();
        }
        preparing_.reset();
    }
    // Ends the client's event stream, which ends the relay and then the pump.
    if (mpv_)
        mpv_->shutdown();
    continuation_.finish();
}

void MPVPlayerEngine::cancelPoll()
{
    if (pollCancel_) {
        pollCancel_->cancel();
        pollCancel_.reset();
    }
}

void MPVPlayerEngine::watchDelivery(PlayerLoadID load)
{
    cancelWatch();
    if (current_ != load)
        return;
    watch_.reset();
    watchCancel_ = std::make_shared<core::CancellationSource>();
    runWatch(weak_from_this(), load, watchCancel_->token());
}

void MPVPlayerEngine::cancelWatch()
{
    if (watchCancel_) {
        watchCancel_->cancel();
        watchCancel_.reset();
    }
}

QCoro::Task<> MPVPlayerEngine::runWatch(std::weak_ptr<MPVPlayerEngine> engine, PlayerLoadID load,
                                        core::CancellationToken token)
{
    core::TimerSleeper sleeper;
    while (!token.isCancelled()) {
        (void)co_await sleeper.sleep(deliveryWatchInterval, token);
        if (token.isCancelled())
            co_return;
        auto self = engine.lock();
        if (!self || self->isShutDown_ || self->current_ != load)
            co_return;
        audio::RenderBridge& bridge = self->audio_->bridge();
        DeliveryWatch::Sample sample;
        sample.nanos = core::monotonicNanos();
        sample.rendered = bridge.counters().frames;
        sample.delivered = audio::qb_render_delivered_frames(bridge.render());
        // Paused, or held by the output's own trouble: no sound is owed meanwhile.
        sample.held = bridge.isHostPaused() || self->mpvPaused_ || self->recoveryPaused_.load()
                      || self->awaitingOutput_.has_value();
        if (self->mpv_) {
            sample.input = self->mpv_->getInt("stream-pos").value_or(0);
            if (auto state = self->mpv_->getNode("demuxer-cache-state")) {
                if (const mpv::MPVNode* end = state->subscript("cache-end"))
                    sample.cacheEnd = end->doubleValue().value_or(0);
            }
        }
        self->watch_.sample(sample);
        if (auto reason = self->watch_.verdict()) {
            self->deliveryFailed(load, *reason);
            co_return;
        }
    }
}

void MPVPlayerEngine::deliveryFailed(PlayerLoadID load, const std::string& reason)
{
    if (current_ != load)
        return;
    log_.info("load " + load.description() + ": " + core::Log::pub(reason) + "; ending it");
    // The stalled connection goes with the load; its own end (reason stop) is dropped.
    stop();
    emitEvent(PlayerEvent::ended(load, PlayerEndReason::undelivered(reason)));
}

void MPVPlayerEngine::emitEvent(PlayerEvent event)
{
    continuation_.yield(std::move(event));
}

void MPVPlayerEngine::apply(const LoadTracker::Outcome& outcome)
{
    if (outcome.started)
        didStart(*outcome.started);
    if (outcome.event)
        emitEvent(*outcome.event);
}

void MPVPlayerEngine::noteErrorLine(std::string line)
{
    errorLines_.push_back(std::move(line));
    while (errorLines_.size() > maxErrorLines)
        errorLines_.erase(errorLines_.begin());
}

void MPVPlayerEngine::handle(const MPVEvent& event)
{
    if (const auto* log = event.as<MPVEvent::Log>()) {
        noteErrorLine(log->message.prefix + ": " + log->message.text);
    } else if (const auto* start = event.as<MPVEvent::StartFile>()) {
        finishErrorEnd();
        // Lines from here on belong to this file, not to the one before.
        errorLines_.clear();
        apply(tracker_.startFile(start->playlistEntryID));
    } else if (const auto* reply = event.as<MPVEvent::CommandReply>()) {
        apply(tracker_.commandReply(reply->requestID, reply->error, reply->result, current_));
    } else if (const auto* end = event.as<MPVEvent::EndFile>()) {
        const auto load = tracker_.endFile(end->endFile.playlistEntryID);
        if (!load || current_ != load)
            return;
        using Reason = mpv::MPVEndFile::Reason;
        const Reason reason = end->endFile.reason;
        if (reason != Reason::eof && reason != Reason::error)
            return;
        current_.reset();
        cancelWatch();
        if (reason == Reason::eof) {
            emitEvent(PlayerEvent::ended(*load, PlayerEndReason::endOfFile()));
            return;
        }
        finishErrorEnd();
        pendingErrorEnd_ = PendingErrorEnd{*load, mpv::errorString(end->endFile.error)};
        holdCancel_ = std::make_shared<core::CancellationSource>();
        runErrorEndHold(weak_from_this(), holdCancel_->token());
    }
}

void MPVPlayerEngine::finishErrorEnd()
{
    if (holdCancel_) {
        holdCancel_->cancel();
        holdCancel_.reset();
    }
    if (!pendingErrorEnd_)
        return;
    const PendingErrorEnd pending = std::move(*pendingErrorEnd_);
    pendingErrorEnd_.reset();
    // This end's own note is the newest line.
    noteErrorLine("end-file: " + pending.errorText);
    const std::string message = errorEndMessage(pending.errorText, errorLines_);
    emitEvent(PlayerEvent::ended(pending.load, PlayerEndReason::error(message, classify(newest(errorLines_, 6)))));
}

QCoro::Task<> MPVPlayerEngine::runErrorEndHold(std::weak_ptr<MPVPlayerEngine> engine, core::CancellationToken token)
{
    core::TimerSleeper sleeper;
    (void)co_await sleeper.sleep(errorEndHold, token);
    if (token.isCancelled())
        co_return;
    if (auto self = engine.lock())
        self->finishErrorEnd();
}

void MPVPlayerEngine::didStart(PlayerLoadID load)
{
    if (current_ != load)
        return;
    if (resumeHostOnStart_) {
        resumeHostOnStart_ = false;
        audio_->hostResume(0);
    }
    awaitingFirstAudio_ = load;
    cancelPoll();
    pollCancel_ = std::make_shared<core::CancellationSource>();
    runPoll(weak_from_this(), load, pollCancel_->token());
}

QCoro::Task<> MPVPlayerEngine::runPoll(std::weak_ptr<MPVPlayerEngine> engine, PlayerLoadID load,
                                       core::CancellationToken token)
{
    (void)load;
    core::TimerSleeper sleeper;
    while (!token.isCancelled()) {
        {
            auto self = engine.lock();
            if (!self || !self->awaitingFirstAudio_)
                co_return;
            if (auto nanos = self->audio_->bridge().ttfaNanos()) {
                const PlayerLoadID awaited = *self->awaitingFirstAudio_;
                self->awaitingFirstAudio_.reset();
                // The sound has been rendered, so the output is open, even if the wake's own
                // outcome has not come back to this thread yet.
                if (self->audio_->isRunning())
                    self->outputSuspended_ = false;
                self->emitEvent(PlayerEvent::firstAudio(awaited, *nanos));
                self->watchDelivery(awaited);
                co_return;
            }
        }
        // Cut short by cancellation; the loop condition ends it.
        (void)co_await sleeper.sleep(firstAudioPollInterval, token);
    }
}

} // namespace playback
