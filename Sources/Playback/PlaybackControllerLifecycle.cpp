// Preparation, player and network events, the audio fault, shutdown; saving the state files and
// the debug state; genre start, surprise and pre-resolution; the shell's reports.
#include "Playback/PlaybackController.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "Catalog/GenreSeason.hpp"
#include "Core/AtomicFile.hpp"
#include "Core/Graphemes.hpp"
#include "Picker/StateFile.hpp"

namespace playback {

using picker::PlaybackPhase;

namespace {

// As long as a quit may take before its watchdog ends it.
constexpr double recentSaveSeconds = 2.0;

// Puts "; " between entries, so "a" and "b" give "a; b". A single entry stays as it is, and an
// empty list gives an empty string.
std::string joinedFailures(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines) {
        if (!text.empty())
            text += "; ";
        text += line;
    }
    return text;
}

// What a failed file operation says.
std::string errorText(const std::error_code& error)
{
    return error.message();
}

// A reload after a stall whose sound keeps coming this long has recovered; one that stops again
// sooner (a host that sends its burst and then stalls or trickles again) has not.
constexpr double stallRecoveredAfter = 60;

} // namespace

// ---- preparation, events, shutdown ----

QCoro::Task<> PlaybackController::prepare()
{
    ensurePrepared();
    // A local copy keeps the shared task alive through the wait without reading the member again.
    // The bool result is dropped, since callers wait for the end of preparation and not for its
    // outcome.
    const core::SharedTask<bool> preparation = preparation_;
    (void)co_await preparation;
}

// Starts bootstrap() once and keeps it as a shared task. While that task is valid, later calls
// return at once, so prepare(), start(), surpriseMe() and preresolve() can each call this and wait
// on the same run.
void PlaybackController::ensurePrepared()
{
    if (preparation_.isValid())
        return;
    preparation_ = core::SharedTask<bool>(bootstrap());
}

// Raises startup faults first, then starts the two listeners, then waits for the engine check. The
// result is false when the controller was destroyed during that wait, and true otherwise, even if
// the engine turned out missing or an audio fault was raised.
QCoro::Task<bool> PlaybackController::bootstrap()
{
    // Becomes null when the controller is destroyed, so it has to be tested after each co_await
    // before a member is touched.
    QPointer<PlaybackController> self(this);
    if (const auto failures = player_->startupGuardFailures(); !failures.empty())
        raiseAudioFault(joinedFailures(failures));
    // A session starts idle without a phase change: release the output as after a stop.
    if (!suspendWork_ && !isShutDown_)
        armOutputSuspension(session_.phase);

    // The handle goes into background_ and its token into the loop. That pairing is what lets
    // shutdown() end a listener nobody awaits.
    TaskHandle events;
    background_.push_back(events);
    listenToPlayer(self, events.token());

    if (network_) {
        TaskHandle network;
        background_.push_back(network);
        listenToNetwork(self, network_->updates(), network.token());
    }

    // The listeners already run at this point, so player and network events are handled while the
    // engine check is still waiting.
    co_await refreshEngine();
    if (!self)
        co_return false;

    recordMetric("playback.ready", {{"engine", std::string(toString(engineStatus_.state))},
                                    {"feedRevision", feed_.document.revision},
                                    {"streams", catalog_.streams().size()}});
    publish();
    co_return true;
}

// Takes the controller as a QPointer and the token by value, so the loop owns what it needs and
// can outlast the controller. It ends when the stream does, on cancellation, or when the
// controller is gone.
QCoro::Task<> PlaybackController::listenToPlayer(QPointer<PlaybackController> controller, core::CancellationToken token)
{
    if (!controller)
        co_return;
    // The engine outlives a released controller as long as this loop runs.
    const std::shared_ptr<PlayerEngine> player = controller->player_;
    while (true) {
        auto event = co_await player->events().next();
        // All three conditions are tested after the wait, because cancellation or destruction may
        // have happened while the loop slept. An event that arrives then is dropped.
        if (!event || token.isCancelled() || !controller)
            co_return;
        controller->handle(*event);
    }
}

QCoro::Task<> PlaybackController::listenToNetwork(QPointer<PlaybackController> controller,
                                                  core::AsyncStream<core::NetworkPathStatus> updates,
                                                  core::CancellationToken token)
{
    // Cancelling stops the stream, which wakes the loop.
    const auto registration = token.onCancel([&updates] { updates.cancel(); });
    // The cancel callback refers to updates by reference. Both live in the coroutine's frame, and
    // the registration, being a local, is destroyed before the parameter it points to.
    while (true) {
        auto status = co_await updates.next();
        if (!status || token.isCancelled() || !controller)
            co_return;
        controller->networkChanged(*status);
    }
}

// Sorts events in a fixed order: output changes first, as they belong to no load, then events of
// the current load, either first audio or an end. An end with an error tries recovery and a radio
// retry before it is reported as a failure.
void PlaybackController::handle(const PlayerEvent& event)
{
    if (const auto* output = event.asOutputChanged()) {
        outputChanged(output->loss);
        return;
    }
    // Drops events of a load that has been replaced. If load 4 ends after load 5 has become the
    // attempt, its end must not fail or advance load 5.
    if (!attempt_ || attempt_->loadID != event.load())
        return;
    if (const auto* first = event.asFirstAudio()) {
        // A first-audio event in a later stage is ignored, so the start is handled once per
        // loading stage.
        if (attempt_->stage == Stage::loading)
            firstAudio(*attempt_, first->nanos);
        return;
    }
    const auto* ended = event.asEnded();
    if (!ended)
        return;
    // A copy, so the steps below keep describing the attempt that ended even if attempt_ is
    // replaced or cleared on the way.
    const Attempt current = *attempt_;
    if (const auto* error = ended->reason.errorInfo()) {
        if (attempt_->timer)
            attempt_->timer->cancel();
        // A known dead path explains the failure, so the stream is not blamed: no failure is noted
        // or dispatched here. An unknown status (no report yet) counts as usable and goes on to
        // the normal handling.
        if (networkStatus_ && !networkStatus_->isSatisfied) {
            goOffline("failure while the path is down");
            return;
        }
        const bool playing = current.stage == Stage::playing;
        // Takes a reload that ran dry again too soon out of recovery, which would otherwise reload
        // the same stream over and over. After 20 s of sound, 20 < 60 holds and the failure goes
        // on below; after 75 s it does not, and recover() gets another try.
        const bool stalledAgain =
            error->undelivered && current.reloadAfterStall && current.playingSince
            && std::chrono::duration<double>(time_->now() - *current.playingSince).count() < stallRecoveredAfter;
        // Recovery is for streams that were already playing. A failed load goes straight on to the
        // retry and the failure report.
        if (playing && !stalledAgain && recover(current, error->message, error->cls == picker::FailureClass::engine)) {
            // Remembers whether this recovery began with undelivered data; it can be set only now,
            // after recover() has accepted the attempt.
            if (recovering_)
                recovering_->undelivered = error->undelivered;
            return;
        }
        // An engine failure on a radio stream is passed on as unavailable. The mapped class is
        // used for the redirect retry, the noted error and the session event alike, so the three
        // agree.
        const picker::FailureClass cls = error->cls == picker::FailureClass::engine && current.stream.isRadio()
                                             ? picker::FailureClass::unavailable
                                             : error->cls;
        // Comes before note(), so a failure that the retry takes over leaves no error behind.
        if (retryRadioRedirect(current, error->message, cls))
            return;
        note(std::string(picker::toString(cls)), error->message, current.stream, playing ? "stream" : "load");
        dispatch(picker::SessionEvent::playbackFailed{current.stream.id(), cls});
        return;
    }
    recordMetric("eof", {{"streamId", current.stream.id().rawValue()}});
    // An end without an error can still be a cut connection. While playing, an early end is first
    // offered to recover() as "prematureEOF"; if that declines, it is treated as a normal end of
    // file.
    if (current.stage == Stage::playing && endedEarly(current) && recover(current, "prematureEOF", false))
        return;
    endOfFile(current);
}

// Compares the new status with the previous one and acts on the kind of change. Every path ends in
// publish(), even when nothing changed.
void PlaybackController::networkChanged(const core::NetworkPathStatus& status)
{
    const core::NetworkPathChange change = core::between(networkStatus_, status);
    // Stored after the comparison, which needs the old value, and before the switch, so that the
    // calls below see the new status.
    networkStatus_ = status;
    using core::NetworkPathChange;
    if (change == NetworkPathChange::unchanged) {
        publish();
        return;
    }
    if (change != NetworkPathChange::initial)
        recordMetric("network", {{"change", std::string(core::toString(change))}, {"path", status.signature()}});
    QPointer<PlaybackController> self(this);
    switch (change) {
    case NetworkPathChange::restored:
        // An offlineWork_ still set when the path returns is cancelled, and the resolutions are
        // dropped without a follow-up. Otherwise networkCameBack() runs, but from the callback, so
        // that it follows the dropping of resolutions bound to the old address.
        if (offlineWork_) {
            offlineWork_->cancel();
            offlineWork_.reset();
            dropIPBoundResolutions({});
        } else {
            dropIPBoundResolutions([self] {
                if (self)
                    self->networkCameBack();
            });
        }
        // Only a download that failed as "unreachable" is tried again here, since a returning
        // network can cure that and not other engine failures.
        if (engineStatus_.state == EngineStatus::State::failed && engineStatus_.download == "unreachable")
            ensureEngine();
        break;
    case NetworkPathChange::changed:
        dropIPBoundResolutions({});
        break;
    case NetworkPathChange::lost:
        scheduleOffline();
        break;
    // The first report is no change from anything, so a working path needs no action. A path that
    // is down from the start is handled like a lost one.
    case NetworkPathChange::initial:
        if (!status.isSatisfied)
            scheduleOffline();
        break;
    // Already handled by the early return above; the case keeps the switch complete over the enum.
    case NetworkPathChange::unchanged:
        break;
    }
    publish();
}

// Asks the engine provider for its readiness and applies it, then starts what follows from it. A
// corrupt engine is repaired in any mode but disabled, while a missing one is fetched only in
// install mode.
QCoro::Task<> PlaybackController::refreshEngine()
{
    QPointer<PlaybackController> self(this);
    if (configuration_.engineMode != EngineMode::disabled && engines_) {
        // The local shared pointer keeps the provider alive across the wait, even if the
        // controller goes away.
        const std::shared_ptr<resolver::EngineProviding> engines = engines_;
        // A fresh status clears leftovers of an earlier check, such as the download reason that
        // networkChanged() reads.
        engineStatus_ = EngineStatus{};
        engineStatus_.state = EngineStatus::State::checking;
        const resolver::EngineReadiness readiness = co_await engines->readiness();
        if (!self)
            co_return;
        co_await apply(readiness);
        if (!self)
            co_return;
        if (readiness.isCorrupt())
            repairEngine(readiness.reason().value_or(""));
        else if (readiness.isMissing() && configuration_.engineMode == EngineMode::install)
            ensureEngine();
        co_return;
    }
    // Reached when the engine is disabled or there is no provider. The resolver is told explicitly
    // that it has no engine, so it does not keep one set earlier.
    engineStatus_ = EngineStatus{};
    engineStatus_.state = configuration_.engineMode == EngineMode::disabled ? EngineStatus::State::disabled
                                                                            : EngineStatus::State::missing;
    const std::shared_ptr<resolver::StreamResolving> resolver = resolver_;
    co_await resolver->setEngine(std::nullopt);
}

// Records the first audio fault and stops playback. Once audioFault_ is set, start(), surpriseMe()
// and preresolve() refuse to work, and later faults are ignored, so the first message is the one
// kept.
void PlaybackController::raiseAudioFault(const std::string& message)
{
    if (audioFault_)
        return;
    audioFault_ = message;
    log_.fault("AUDIO ENGINE ERROR: " + message);
    recordMetric("guard", {{"ok", false}, {"failures", message}});
    // Must come before cancelAttempt(), as it takes the stream to blame from the current attempt.
    note("audioEngine", message, attempt_ ? std::optional<catalog::StreamRef>(attempt_->stream) : std::nullopt,
         "guard");
    cancelAttempt();
    player_->stop();
    dispatch(picker::SessionEvent::stop{});
    publish();
}

// Cancels the refresh and fault work hanging on the attempt but leaves the attempt itself, its
// timer and its load task. shutdown() cancels those two separately.
void PlaybackController::cancelAttemptWork()
{
    if (!attempt_)
        return;
    if (attempt_->refreshWork)
        attempt_->refreshWork->cancel();
    if (attempt_->refreshTask)
        attempt_->refreshTask->cancel();
    if (attempt_->faultWork)
        attempt_->faultWork->cancel();
}

void PlaybackController::preparePlayerInBackground()
{
    if (isShutDown_)
        return;
    player_->prepareInBackground();
    // A first pick of a station looks its host up before the load.
    if (hosts_)
        hosts_->prepare();
}

// Starts the preparation and returns a future for its end. After shutdown has begun the future is
// already finished, so a caller waiting on it is not left hanging.
QFuture<void> PlaybackController::preparePlayer()
{
    if (isShutDown_)
        return QtFuture::makeReadyFuture();
    player_->prepareForLoad();
    return player_->whenPrepared();
}

// Starts the pause ahead of shutdown(), which then waits for this same task instead of pausing a
// second time. Repeated calls, and calls in any phase but playing, do nothing.
void PlaybackController::pauseForShutdown()
{
    if (isShutDown_ || shutdownPause_ || session_.phase != PlaybackPhase::playing)
        return;
    shutdownPause_.emplace(player_->pause());
}

// Runs in a strict order: cancel pending work and tasks, let the pause finish, shut the player
// down, save the state, then finish the subscribers. A second call returns at once and does not
// wait for the first.
QCoro::Task<> PlaybackController::shutdown()
{
    if (isShutDown_)
        co_return;
    // Set before the first wait, so that calls arriving during the pause already see a controller
    // that is closing.
    isShutDown_ = true;
    QPointer<PlaybackController> self(this);

    const auto cancel = [](const std::shared_ptr<ScheduledWork>& work) {
        if (work)
            work->cancel();
    };
    cancel(prefetchWork_);
    cancel(suspendWork_);
    cancel(debugWork_);
    cancel(tickWork_);
    cancel(persistWork_);
    cancel(engineRetryWork_);
    if (attempt_)
        cancel(attempt_->timer);
    cancel(launchUpdateWork_);
    cancel(dailyUpdateWork_);
    cancel(offlineWork_);

    cancelAttemptWork();
    if (attempt_ && attempt_->task)
        attempt_->task->cancel();
    if (prefetch_ && prefetch_->task)
        prefetch_->task->cancel();
    if (installTask_)
        installTask_->cancel();
    if (updateTask_)
        updateTask_->cancel();
    // These are the handles of the listener loops, so player events from the steps below are no
    // longer handled.
    for (const auto& task : background_)
        task.cancel();

    // The player must outlive the waits below even if the controller does not.
    const std::shared_ptr<PlayerEngine> player = player_;
    if (shutdownPause_) {
        // Moved into a local and cleared before the wait, so the task belongs to this coroutine
        // and not to a controller that may be destroyed meanwhile.
        QCoro::Task<> pause = std::move(*shutdownPause_);
        shutdownPause_.reset();
        co_await pause;
        if (!self)
            co_return;
    } else if (session_.phase == PlaybackPhase::playing) {
        co_await player->pause();
        if (!self)
            co_return;
    }
    player->shutdown();
    // Saved after the pause but without dispatching a stop here, so a session closed while playing
    // is still saved with wasPlaying set. Passing true skips files whose content was just written.
    persist(true);
    // Written directly, because scheduleDebugState() refuses once isShutDown_ is set. The file
    // then shows the state "shutdown".
    if (configuration_.writeDebugState) {
        co_await writeDebugStateNow();
        if (!self)
            co_return;
    }
    for (auto& [key, continuation] : subscribers_)
        continuation.finish();
    subscribers_.clear();
    recordMetric("playback.shutdown", {{"streamsStarted", counters_.streamsStarted},
                                       {"failures", counters_.failures},
                                       {"unhandledErrors", counters_.unhandledErrors}});
}

// ---- persistence and debug state ----

// Each file is saved on its own: a session file that cannot be written must not cost the
// listener a new favourite or ban.
void PlaybackController::persistNow()
{
    persist(false);
}

// Writes the session and library files. With keepUnchanged, a file is skipped when it matches what
// the last successful save wrote; without it, both are written regardless.
void PlaybackController::persist(bool keepUnchanged)
{
    if (!configuration_.persistState)
        return;
    // This save covers what the pending one would have written, so the pending one is dropped.
    if (persistWork_) {
        persistWork_->cancel();
        persistWork_.reset();
    }
    // Without a chosen genre the session we resumed from is written back, so opening and closing
    // the player does not erase it.
    std::optional<picker::LastSession> last = resumedFrom_;
    if (session_.genre) {
        // Buffering and tuning count as playing: the listener had sound running or on its way.
        const bool wasPlaying = session_.phase == PlaybackPhase::playing || session_.phase == PlaybackPhase::buffering
                                || session_.phase == PlaybackPhase::tuning;
        std::optional<double> position;
        // Only a mix has a place worth returning to; for other kinds the position stays empty.
        if (session_.current && session_.current->kind() == catalog::StreamKind::mix)
            position = lastPosition_.timePos;
        last = picker::LastSession{
            *session_.genre, session_.current ? std::optional<catalog::StreamID>(session_.current->id()) : std::nullopt,
            position,        wasPlaying,
            time_->now(),
        };
    }
    // Builds the file from the same state for any given last session. The comparison below relies
    // on this: two documents can then differ only through the last session passed in.
    const auto sessionFile = [&](const std::optional<picker::LastSession>& lastSession) {
        return picker::SessionFile::make(
            picker_.state(), lastSession, breakers_,
            radioHops_.empty() ? std::nullopt : std::optional<std::map<catalog::StreamID, std::int64_t>>(radioHops_));
    };
    const nlohmann::json sessionDocument = sessionFile(last).encode();
    std::string session = sessionDocument.dump();
    bool sessionUnchanged = false;
    if (keepUnchanged && savedSession_) {
        // The same session saved a moment earlier (the quit's own save) differs only in when it
        // was saved; the resume reads that time in hours, so the earlier one serves.
        std::optional<picker::LastSession> asSaved = last;
        // Stays true without a genre, because the session then carries its old save time and can
        // be compared directly.
        bool recent = true;
        if (asSaved && savedSession_->last && session_.genre) {
            // With a save at 100.0 s and a quit at 101.2 s, 1.2 < 2 holds: the earlier time is put
            // in and the bytes are compared. At 103 s the gap is 3, so the file is written again
            // with the new time.
            recent = std::chrono::duration<double>(asSaved->savedAt - savedSession_->last->savedAt).count()
                     < recentSaveSeconds;
            asSaved->savedAt = savedSession_->last->savedAt;
        }
        sessionUnchanged = recent && sessionFile(asSaved).encode().dump() == savedSession_->bytes;
    }
    if (!sessionUnchanged) {
        // Cleared before writing and set again only on success. After a failed save there is
        // nothing to match, so the next save cannot be skipped by mistake.
        savedSession_.reset();
        if (auto saved = picker::StateFile::save(sessionDocument, configuration_.paths.sessionFile()); !saved) {
            ++counters_.unhandledErrors;
            log_.error("cannot save session state: " + saved.error().description());
        } else {
            savedSession_ = SavedSession{std::move(last), std::move(session)};
        }
    }
    const nlohmann::json libraryDocument = library_.encode();
    std::string library = libraryDocument.dump();
    // The library is compared as it is, with no allowance for a save time as the session needs.
    if (keepUnchanged && savedLibrary_ == library)
        return;
    savedLibrary_.reset();
    if (auto saved = picker::StateFile::save(libraryDocument, configuration_.paths.libraryFile()); !saved) {
        ++counters_.unhandledErrors;
        log_.error("cannot save session state: " + saved.error().description());
    } else {
        savedLibrary_ = std::move(library);
    }
}

// Collects the state, then makes the folder and writes the file. Failures are logged and go no
// further, so a debug file that cannot be written does not disturb playback.
QCoro::Task<> PlaybackController::writeDebugStateNow()
{
    QPointer<PlaybackController> self(this);
    const PlaybackDebugState state = co_await debugState();
    if (!self)
        co_return;
    const std::string bytes = state.encoded();
    const std::filesystem::path path = configuration_.paths.debugState();
    std::error_code error;
    // A folder that already exists is no error here; the error_code form reports failures without
    // throwing.
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) {
        log_.error("cannot write state.json: " + errorText(error));
        co_return;
    }
    // Rewritten every few seconds while playing and read only by automation and diagnosis while the
    // player runs: whole for its readers, but not waited onto the disk on the main thread.
    if (auto written = core::AtomicFile::write(path, bytes, 0644, core::AtomicFile::Durability::cached); !written)
        log_.error("cannot write state.json: " + errorText(written.error()));
}

// At most one pending write: a prompt request takes over a pending slow one, a slow request never
// moves a pending write.
void PlaybackController::scheduleDebugState(bool soon)
{
    if (!configuration_.writeDebugState || isShutDown_)
        return;
    double delay = 0;
    if (debugWork_) {
        // A prompt write already pending is left alone, so a run of prompt requests cannot keep
        // pushing it back. Three requests in a row lead to one write, timed from the first.
        if (!soon || !debugWorkIsSlow_)
            return;
        debugWork_->cancel();
        // Marks the replacement as prompt. Left true, each further prompt request would cancel and
        // restart it.
        debugWorkIsSlow_ = false;
        delay = configuration_.timings.debugStateDebounce;
    } else {
        debugWorkIsSlow_ = !soon;
        delay = soon ? configuration_.timings.debugStateDebounce : configuration_.timings.debugStateProgressInterval;
    }
    QPointer<PlaybackController> self(this);
    debugWork_ = scheduler_->schedule(delay, [self] {
        if (!self)
            return;
        // Cleared before the write starts, so a change that arrives while it is under way can
        // schedule the next one.
        self->debugWork_.reset();
        [](QPointer<PlaybackController> controller) -> QCoro::Task<> {
            if (controller)
                co_await controller->writeDebugStateNow();
        }(self);
    });
}

QCoro::Task<PlaybackDebugState> PlaybackController::debugState()
{
    // The resolver answers at once; everything below is read after it.
    const resolver::ResolverStatus status = resolver_->status();
    const PlayerSnapshot snapshot = snapshot_;
    co_return PlaybackDebugState{
        .state = isShutDown_ ? std::string("shutdown") : snapshot.stateName(),
        .genre = snapshot.genre,
        .source = snapshot.stream ? std::optional<catalog::SourceKind>(snapshot.stream->source) : std::nullopt,
        .ttfaMs = snapshot.lastTTFA ? std::optional<double>(snapshot.lastTTFA->ms) : std::nullopt,
        .stream = snapshot.stream,
        .engine = snapshot.engine,
        .lastError = snapshot.lastError,
        .resumed = didAutoResume_,
        .resumePlan = resumePlan_ ? std::optional<std::string>(resumePlan_->description()) : std::nullopt,
        .nowPlaying = publishedNowPlaying_,
        .snapshot = snapshot,
        .resolver = status,
        .prefetched = prefetch_ ? std::optional<catalog::StreamID>(prefetch_->stream.id()) : std::nullopt,
        .network = networkStatus_,
        .proxy = lastProxy_ ? std::optional<std::string>(lastProxy_->description()) : std::nullopt,
        .counters = counters_,
        .recentTTFA = recentTTFA_,
        .player = player_->diagnostics(),
        .pid = PlaybackDebugState::currentPID(),
        .updatedAt = time_->now(),
        .skin = shellSkin_,
        .ui = shellUI_,
        .library =
            LibraryDebugInfo{library_.favourites, library_.banned, static_cast<std::int64_t>(library_.history.size())},
        .breakers = breakers_.summary(time_->now()),
        .engineUpdate = lastUpdate_,
        .engineWarmUp = lastWarmUp_,
        .presence = shellPresence_,
    };
}

std::map<std::string, picker::BreakerSummary> PlaybackController::breakerSummary() const
{
    return breakers_.summary(time_->now());
}

// ---- genre start ----

bool PlaybackController::isOffered(const catalog::Genre& genre) const
{
    // The genre in use stays on offer even when its season ends during the session, so it does not
    // vanish from the list or refuse a new start.
    if (session_.genre == genre.id)
        return true;
    return genre.isInSeason(time_->now(), catalog::GregorianCalendar::local());
}

std::vector<catalog::Genre> PlaybackController::genres() const
{
    std::vector<catalog::Genre> offered;
    for (const auto& genre : catalog_.genres()) {
        if (isOffered(genre))
            offered.push_back(genre);
    }
    return offered;
}

// Returns a copy, or nothing for both an unknown genre and one out of season; callers cannot tell
// the two apart.
std::optional<catalog::Genre> PlaybackController::offeredGenre(const catalog::GenreID& id) const
{
    const auto* genre = catalog_.genre(id);
    if (!genre || !isOffered(*genre))
        return std::nullopt;
    return *genre;
}

// Ignores a genre that is not on offer. With an audio fault it only publishes, so that the fault
// shows again instead of the request vanishing silently.
void PlaybackController::start(const catalog::GenreID& genre)
{
    if (!offeredGenre(genre))
        return;
    if (audioFault_) {
        publish();
        return;
    }
    favouritesMode_ = false;
    ensurePrepared();
    // Marks a newer choice by the listener, which makes a surprise still waiting for preparation
    // give up.
    ++userSerial_;
    // Set just around the dispatch, so that what the dispatch starts can pick it up and a later
    // event does not inherit it.
    pendingTrigger_ = Trigger::now("selectGenre");
    dispatch(picker::SessionEvent::selectGenre{genre});
    pendingTrigger_.reset();
}

// Picks a genre once preparation is done and hands it to start(). The work runs in its own
// coroutine, so the caller is not held up.
void PlaybackController::surpriseMe()
{
    if (audioFault_) {
        publish();
        return;
    }
    favouritesMode_ = false;
    ensurePrepared();
    ++userSerial_;
    // The lambda captures nothing and takes its values as parameters, because those are copied
    // into the coroutine's frame. Captures would die with the temporary lambda at the first
    // suspension.
    [](QPointer<PlaybackController> self, std::int64_t serial) -> QCoro::Task<> {
        co_await NextTurn{};
        if (!self)
            co_return;
        if (self->preparation_.isValid()) {
            const core::SharedTask<bool> preparation = self->preparation_;
            (void)co_await preparation;
        }
        // If the serial was 7 when the surprise was asked for and the listener then starts a
        // genre, it is 8 here and the surprise is dropped.
        if (!self || self->userSerial_ != serial || self->isShutDown_)
            co_return;
        const resolver::ResolverStatus status = self->resolver_->status();
        const picker::PickContext context = self->context(status, false);
        // A copy: asking for a genre must not move the real bags.
        const picker::Picker copy = self->picker_;
        if (auto genre = copy.surpriseGenre(context, self->rng_)) {
            self->start(*genre);
        } else {
            self->note("unavailable", "no genre has a playable stream", std::nullopt, "pick");
            self->publish();
        }
    }(QPointer<PlaybackController>(this), userSerial_);
}

// Resolves a likely first stream of a genre ahead of its selection. It does nothing for the
// current genre, for one already prefetched, or while another prefetch is resolving, so moving
// across several genres does not start a job for each.
void PlaybackController::preresolve(const catalog::GenreID& genre)
{
    if (!offeredGenre(genre) || audioFault_ || isShutDown_ || session_.genre == genre)
        return;
    if (prefetch_ && (prefetch_->genre == genre || prefetch_->state == Prefetch::State::resolving))
        return;
    ensurePrepared();
    [](QPointer<PlaybackController> self, std::int64_t token, catalog::GenreID genre) -> QCoro::Task<> {
        co_await NextTurn{};
        if (!self)
            co_return;
        if (self->preparation_.isValid()) {
            const core::SharedTask<bool> preparation = self->preparation_;
            (void)co_await preparation;
        }
        if (!self)
            co_return;
        const resolver::ResolverStatus status = self->resolver_->status();
        // The earlier checks are repeated because the wait may have been long. A changed
        // pickToken_, a shutdown or the genre having been started makes this prefetch pointless.
        if (self->pickToken_ != token || self->isShutDown_ || self->session_.genre == genre)
            co_return;
        if (self->prefetch_
            && (self->prefetch_->genre == genre || self->prefetch_->state == Prefetch::State::resolving))
            co_return;
        const picker::PickContext context = self->context(status, true);
        // Asks the real picker, not a copy as surpriseMe() does. Without a pick, the present
        // prefetch stays as it is.
        if (auto stream = self->picker_.next(genre, context, true, self->rng_))
            self->startPrefetch(*stream, genre, resolver::ResolvePurpose::hover);
    }(QPointer<PlaybackController>(this), pickToken_, genre);
}

// Gathers in one place what the picker needs to judge streams, from the controller's own state and
// the given resolver status. The background flag is passed to the breakers, which may block
// differently for it.
picker::PickContext PlaybackController::context(const resolver::ResolverStatus& status, bool background) const
{
    const core::Date now = time_->now();
    picker::PickContext context;
    context.now = now;
    context.banned = library_.bannedSet();
    context.engine = engineConfig_;
    context.openBreakers = breakers_.blocked(now, background);
    // A source is closed to picks if either the controller's breakers or the resolver's own say
    // so.
    context.openBreakers.insert(status.openSources.begin(), status.openSources.end());
    // An engine still being checked or installed counts as not ready.
    context.engineReady = engineStatus_.state == EngineStatus::State::ready;
    context.youtubeTokens = status.youtubeTokens;
    context.cachedResolutions = status.readyIDs;
    // A stream being resolved counts as cached already, so a pick can favour it and use the
    // running job.
    if (prefetch_ && prefetch_->state == Prefetch::State::resolving)
        context.cachedResolutions.insert(prefetch_->stream.id());
    context.feedRevision = feed_.document.revision;
    return context;
}

void PlaybackController::startPrefetch(const catalog::StreamRef& stream, const catalog::GenreID& genre,
                                       resolver::ResolvePurpose purpose)
{
    ++counters_.prefetches;
    recordMetric("prefetch.pick", {{"streamId", stream.id().rawValue()},
                                   {"source", std::string(catalog::toString(stream.source()))},
                                   {"genre", genre.rawValue()},
                                   {"purpose", std::string(resolver::toString(purpose))}});
    // A radio stream is ready at once: there is no resolve job, and so no task for shutdown() to
    // cancel.
    if (stream.isRadio()) {
        prefetch_ = Prefetch{genre, stream, Prefetch::State::ready, std::nullopt};
        return;
    }
    // The previous prefetch's job is left to finish; its result no longer matches the prefetch.
    TaskHandle handle;
    // Set before the job starts, so that prefetchFinished() finds the matching entry even if the
    // result comes at once.
    prefetch_ = Prefetch{genre, stream, Prefetch::State::resolving, handle};
    [](QPointer<PlaybackController> self, std::shared_ptr<resolver::StreamResolving> resolver,
       catalog::StreamRef stream, resolver::ResolvePurpose purpose, core::CancellationToken token) -> QCoro::Task<> {
        // The resolver comes in as a shared pointer, so the job can finish after the controller is
        // gone; its result is then dropped.
        auto resolving = resolver->resolve(stream, purpose, token);
        const resolver::StreamResolveResult outcome = co_await std::move(resolving);
        if (self)
            self->prefetchFinished(stream, outcome);
    }(QPointer<PlaybackController>(this), resolver_, stream, purpose, handle.token());
}

// Keeps the error as lastError_ for the published and debug state, then logs it and records a
// failure metric. The stream is optional, as some errors belong to none; the log then shows "-".
void PlaybackController::note(const std::string& kind, const std::string& message,
                              const std::optional<catalog::StreamRef>& stream, const std::string& stage,
                              const std::optional<std::string>& reason)
{
    lastError_ = PlaybackErrorInfo{
        kind, message, stream ? std::optional<catalog::StreamID>(stream->id()) : std::nullopt, stage, time_->now()};
    // A deferred stream is shown as the last error but is not a failure, so it reaches neither the
    // log nor the metrics.
    if (kind == "deferred")
        return;
    log_.notice(fmt::format("{} {} {}: {}", stage, kind, stream ? stream->id().rawValue() : std::string("-"), message));
    // Only the metric is shortened, to 300 graphemes so that no visible character is cut in half.
    // lastError_ and the log keep the full message.
    nlohmann::json fields = {{"kind", kind}, {"stage", stage}, {"message", core::Graphemes::prefix(message, 300)}};
    if (stream) {
        fields["streamId"] = stream->id().rawValue();
        fields["source"] = std::string(catalog::toString(stream->source()));
    }
    if (reason)
        fields["reason"] = *reason;
    recordMetric("failure", fields);
}

// ---- the shell's reports ----

void PlaybackController::setShellState(const std::optional<AppSkinDebugInfo>& skin,
                                       const std::optional<AppUIDebugInfo>& ui)
{
    // Equal reports are dropped, so a shell that repeats itself does not cause a debug write each
    // time.
    if (skin == shellSkin_ && ui == shellUI_)
        return;
    shellSkin_ = skin;
    shellUI_ = ui;
    scheduleDebugState(true);
}

void PlaybackController::setShellPresence(const AppPresenceDebugInfo& presence)
{
    if (shellPresence_ == presence)
        return;
    shellPresence_ = presence;
    scheduleDebugState(true);
}

// Takes an error from the shell down the same way as the controller's own, without a stream, and
// asks for a prompt debug write so that it shows up soon.
void PlaybackController::noteShellError(const std::string& kind, const std::string& message, const std::string& stage)
{
    note(kind, message, std::nullopt, stage);
    publish();
    scheduleDebugState(true);
}

audio::RenderBridge* PlaybackController::renderBridge() const
{
    return player_->renderBridge();
}

} // namespace playback
