// Construction, snapshots and publishing, session-event dispatch, the status texts and the
// position tick; also the small queries the snapshot reads.
#include "Playback/PlaybackController.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QCoreApplication>
#include <QMetaObject>

#include "Core/Monotonic.hpp"
#include "Picker/SessionMachine.hpp"
#include "Picker/StateFile.hpp"
#include "Playback/StatusText.hpp"

namespace playback {

using picker::PlaybackPhase;

namespace {

// Phases whose snapshot carries position, duration and song. In the others makeSnapshot() leaves
// them out, so figures still held in lastPosition_ do not show.
bool isPositionPhase(PlaybackPhase phase)
{
    return phase == PlaybackPhase::playing || phase == PlaybackPhase::paused || phase == PlaybackPhase::buffering;
}

// Narrower than isPositionPhase(): buffering is missing, so a snapshot in that phase has no audio
// format.
bool isFormatPhase(PlaybackPhase phase)
{
    return phase == PlaybackPhase::playing || phase == PlaybackPhase::paused;
}

// The variant visitor for the effect table.
template <typename... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <typename... F>
Overloaded(F...) -> Overloaded<F...>;

} // namespace

std::string_view toString(PlaybackController::Stage stage)
{
    switch (stage) {
    case PlaybackController::Stage::resolving:
        return "resolving";
    case PlaybackController::Stage::loading:
        return "loading";
    case PlaybackController::Stage::playing:
        return "playing";
    }
    return "resolving";
}

std::string_view toString(PlaybackController::Prefetch::State state)
{
    switch (state) {
    case PlaybackController::Prefetch::State::resolving:
        return "resolving";
    case PlaybackController::Prefetch::State::ready:
        return "ready";
    case PlaybackController::Prefetch::State::unresolved:
        return "unresolved";
    }
    return "resolving";
}

// Stamps the trigger at the moment of the call on the monotonic clock, so a later time difference
// is not upset by changes to the wall clock.
PlaybackController::Trigger PlaybackController::Trigger::now(std::string name, bool reload)
{
    return Trigger{std::move(name), core::monotonicNanos(), reload};
}

// ---- construction ----

PlaybackController::PlaybackController(PlaybackConfiguration configuration, PlaybackDependencies dependencies)
    : PlaybackController(std::move(configuration), std::move(dependencies),
                         readSession(configuration, *dependencies.time), PlaybackRandom(configuration.randomSeed))
{
}

// The other constructor delegates here so that the session is read once and can feed several
// members. The parameters are references, so nothing has been moved yet when readSession() looks
// at the configuration and the clock. Members are initialised in the order of their declaration,
// not the order written here: configuration_, feed_, catalog_ and time_ must be declared before
// the members built from them.
PlaybackController::PlaybackController(PlaybackConfiguration&& configuration, PlaybackDependencies&& dependencies,
                                       std::optional<picker::SessionFile>&& session, PlaybackRandom&& random)
    : configuration_(std::move(configuration))
    , feed_(std::move(dependencies.feed))
    , catalog_(feed_.document.catalog)
    , engineConfig_(effectiveEngine(feed_.document.engine, configuration_.allowedSources))
    , resolver_(std::move(dependencies.resolver))
    , player_(std::move(dependencies.player))
    , engines_(std::move(dependencies.engines))
    , network_(std::move(dependencies.network))
    , scheduler_(std::move(dependencies.scheduler))
    , time_(std::move(dependencies.time))
    , metrics_(std::move(dependencies.metrics))
    , hosts_(std::move(dependencies.hosts))
    , proxyProvider_(std::move(dependencies.proxy))
    , redirectFetcher_(std::move(dependencies.redirects))
    , picker_(catalog_, feed_.document.revision,
              session ? std::optional<picker::PickerState>(session->picker) : std::nullopt, random)
    , breakers_(session && session->breakers ? *session->breakers : picker::SourceBreakers())
    , library_(readLibrary(configuration_, *time_))
    , rng_(random)
    , resumedFrom_(session ? session->last : std::nullopt)
    , radioHops_(session && session->radioRedirectHops ? *session->radioRedirectHops
                                                       : std::map<catalog::StreamID, std::int64_t>())
    , snapshot_(initialSnapshot())
{
    // std::clamp would let a NaN through, since comparisons with it are false, hence the test in
    // front. A configured 130 becomes 100, while -5 and NaN become 0.
    volume_ = std::isnan(configuration_.volume) ? 0 : std::clamp(configuration_.volume, 0.0, 100.0);
    library_.remember(catalog_);
    player_->setVolume(volume_);
    // Comes last because makeSnapshot() reads the volume, the library and the player; the result
    // replaces what initialSnapshot() gave.
    snapshot_ = makeSnapshot();
}

PlaybackController::~PlaybackController()
{
    // A consumer still waiting on a stream would otherwise never hear that it is over.
    for (auto& [key, continuation] : subscribers_)
        continuation.finish();
}

// Runs before any member exists, as an argument of the delegating constructor, so it works from
// its parameters alone. With persistState off nothing is loaded and there is no session to resume.
std::optional<picker::SessionFile> PlaybackController::readSession(const PlaybackConfiguration& configuration,
                                                                   const core::TimeSource& time)
{
    if (!configuration.persistState)
        return std::nullopt;
    return picker::StateFile::load<picker::SessionFile>(configuration.paths.sessionFile(), 1, time);
}

// Gives an empty library both when persistence is off and when the load yields nothing, so the
// constructor has no missing case to handle.
picker::Library PlaybackController::readLibrary(const PlaybackConfiguration& configuration,
                                                const core::TimeSource& time)
{
    if (!configuration.persistState)
        return picker::Library();
    return picker::StateFile::load<picker::Library>(configuration.paths.libraryFile(), 1, time)
        .value_or(picker::Library());
}

// Gives snapshot_ a complete idle value during member initialisation. The constructor body
// replaces it, so the volume of 100 here is not the configured one.
PlayerSnapshot PlaybackController::initialSnapshot()
{
    return PlayerSnapshot(PlaybackPhase::idle, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                          std::nullopt, std::nullopt, EngineStatus{}, true, std::nullopt, false, std::nullopt,
                          std::nullopt, std::string(PlayerSnapshot::idleText), 100, 0, 0, 0);
}

catalog::EngineConfig
PlaybackController::effectiveEngine(const catalog::EngineConfig& config,
                                    const std::optional<std::set<catalog::SourceKind>>& allowedSources)
{
    // No set means no restriction; an empty set, by contrast, switches off every source in
    // allSourceKinds.
    if (!allowedSources)
        return config;
    catalog::EngineConfig result = config;
    // The allowed set can only narrow the choice: a source disabled in the engine configuration
    // stays off even when it is allowed.
    for (auto source : catalog::allSourceKinds)
        result.sources[source] = allowedSources->contains(source) && config.isSourceEnabled(source);
    return result;
}

// ---- snapshots ----

std::optional<PlaybackController::Identified> PlaybackController::currentIdentified() const
{
    // A song identified for another stream is turned away by its stream id, even while identified_
    // still holds it.
    if (!identified_ || !session_.current || identified_->stream != session_.current->id())
        return std::nullopt;
    return identified_;
}

std::optional<SongNow> PlaybackController::currentSong() const
{
    const auto identified = currentIdentified();
    return SongNow::current(currentTracklist(), lastPosition_.timePos,
                            identified ? std::optional<IdentifiedSong>(identified->song) : std::nullopt,
                            identified ? identified->heardAt : std::nullopt);
}

std::optional<std::string> PlaybackController::songIDText() const
{
    return StatusText::songID(session_.phase, songID_);
}

// Differs from session_.phase in one case: a playing session whose player has paused for its cache
// shows as buffering. The session itself stays in playing, so tick() does not stop for the stall.
PlaybackPhase PlaybackController::shownPhase() const
{
    if (session_.phase == PlaybackPhase::playing && lastPosition_.pausedForCache == true)
        return PlaybackPhase::buffering;
    return session_.phase;
}

std::string PlaybackController::playbackText() const
{
    StatusText::Inputs inputs;
    inputs.phase = shownPhase();
    inputs.audioFault = audioEngineError();
    inputs.engine = engineStatus_;
    inputs.skippedAt = skippedAt_;
    inputs.now = time_->now();
    inputs.flashDuration = configuration_.timings.flashDuration;
    inputs.current = session_.current;
    if (session_.genre) {
        if (const auto* genre = catalog_.genre(*session_.genre))
            inputs.genreName = genre->name;
    }
    // Needs both the mode and the membership: a favourite played outside favourites mode gets no
    // prefix.
    inputs.favouritePrefix =
        favouritesMode_ && session_.current
        && std::ranges::find(library_.favourites, session_.current->id()) != library_.favourites.end();
    inputs.icyTitle = lastPosition_.icyTitle;
    // Tests the session's phase and not the shown one, so the song is still handed over while a
    // cache stall shows as buffering.
    if (isFormatPhase(session_.phase) && session_.current)
        inputs.song = currentSong();
    return StatusText::playback(inputs);
}

std::optional<std::string> PlaybackController::audioEngineError() const
{
    // A recorded fault is reported in whatever phase, whereas outputLoss_ counts just in the two
    // phases tested below.
    if (audioFault_)
        return audioFault_;
    // A pick waiting for its first audio while the output is gone waits for the output.
    if (session_.phase == PlaybackPhase::playing || session_.phase == PlaybackPhase::buffering)
        return outputLoss_;
    return std::nullopt;
}

// Assembles the snapshot from the members without changing them. It goes by the shown phase, so in
// a cache stall position and song remain while the audio format and canIdentify drop out.
PlayerSnapshot PlaybackController::makeSnapshot() const
{
    const PlaybackPhase phase = shownPhase();
    const bool positionPhase = isPositionPhase(phase);

    std::optional<std::string> genreName;
    if (session_.genre) {
        if (const auto* genre = catalog_.genre(*session_.genre))
            genreName = genre->name;
    }
    std::string statusText;
    // A song-ID text, when there is one, replaces the playback text altogether.
    if (auto text = songIDText())
        statusText = std::move(*text);
    else
        statusText = playbackText();

    // The arguments go by position and several neighbours are optionals, so two swapped ones of
    // the same type would compile unnoticed.
    PlayerSnapshot snapshot(
        phase, session_.genre, std::move(genreName),
        session_.current ? std::optional<StreamInfo>(StreamInfo::from(*session_.current)) : std::nullopt,
        positionPhase ? lastPosition_.icyTitle : std::nullopt, positionPhase ? lastPosition_.timePos : std::nullopt,
        positionPhase ? lastPosition_.duration : std::nullopt, positionPhase ? lastPosition_.seekable : std::nullopt,
        engineStatus_, engineStatus_.state != EngineStatus::State::ready, audioEngineError(),
        phase == PlaybackPhase::offline, lastError_,
        recentTTFA_.empty() ? std::nullopt : std::optional<TTFAInfo>(recentTTFA_.back()), std::move(statusText),
        volume_, balance_, counters_.streamsStarted, session_.failuresInARow);
    if (isFormatPhase(phase))
        snapshot.audioFormat = AudioFormatInfo::from(lastPosition_);
    snapshot.isFavourite =
        session_.current && std::ranges::find(library_.favourites, session_.current->id()) != library_.favourites.end();
    snapshot.favouritesMode = favouritesMode_;
    snapshot.shuffleGenres = shuffleGenres_;
    snapshot.repeatStream = repeatStream_;
    snapshot.canSeek = canSeek();
    if (positionPhase) {
        snapshot.tracklist = currentTracklist();
        snapshot.song = currentSong();
        // Needs sound under way as well as a render bridge, so this is false while paused or
        // buffering.
        snapshot.canIdentify = player_->renderBridge() != nullptr && phase == PlaybackPhase::playing;
    }
    snapshot.songID = songID_;
    snapshot.skipBurst = skipBurst_;
    return snapshot;
}

// Compares a fresh snapshot with the last one and, if they differ, stores it before telling the
// callback, the streams and the debug state. Callers may therefore publish after any step; an
// unchanged state notifies nobody.
void PlaybackController::publish()
{
    PlayerSnapshot next = makeSnapshot();
    if (next == snapshot_)
        return;
    // Has to be worked out before the move below overwrites the old snapshot.
    const bool progressOnly = next.sameExceptProgress(snapshot_);
    snapshot_ = std::move(next);
    if (onSnapshot_)
        onSnapshot_(snapshot_);
    for (auto& [key, continuation] : subscribers_)
        continuation.yield(snapshot_);
    // Passes true when something beyond the progress fields changed, and false for a mere step of
    // the position.
    scheduleDebugState(!progressOnly);
}

void PlaybackController::recordPublishedNowPlaying(const NowPlayingInfo& info)
{
    if (publishedNowPlaying_ && *publishedNowPlaying_ == info)
        return;
    publishedNowPlaying_ = info;
    scheduleDebugState(true);
}

core::AsyncStream<PlayerSnapshot> PlaybackController::snapshots()
{
    auto [stream, continuation] = core::AsyncStream<PlayerSnapshot>::make(core::BufferingPolicy::bufferingNewest(32));
    const QUuid key = QUuid::createUuid();
    // The current snapshot goes in first. publish() stays silent until something changes, so a new
    // subscriber could otherwise wait long for its first value.
    continuation.yield(snapshot_);
    subscribers_.emplace(key, continuation);
    // The consumer may stop on any thread; the map is only touched on the main thread.
    QPointer<PlaybackController> self(this);
    // The erase is queued even when the stream ends on the main thread. It then runs later from
    // the event loop and cannot remove an entry while publish() or the destructor is looping over
    // subscribers_.
    continuation.setOnTermination([self, key] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, key] {
                // The controller may be gone before the queued call runs; the QPointer is null
                // then.
                if (self)
                    self->subscribers_.erase(key);
            },
            Qt::QueuedConnection);
    });
    // A structured binding is not moved implicitly on return, so the move is spelled out.
    return std::move(stream);
}

// ---- the position tick ----

void PlaybackController::scheduleTick()
{
    // Keeps one tick pending at a time; without the cancel a second call would start a parallel
    // chain of ticks.
    if (tickWork_)
        tickWork_->cancel();
    QPointer<PlaybackController> self(this);
    tickWork_ = scheduler_->schedule(configuration_.timings.positionRefresh, [self] {
        if (self)
            self->tick();
    });
}

// Refreshes the position and schedules the next run as its last step, so either early return ends
// the chain.
void PlaybackController::tick()
{
    if (session_.phase != PlaybackPhase::playing)
        return;
    lastPosition_ = player_->position();
    const PlayerDiagnostics diagnostics = player_->diagnostics();
    // A nonzero count becomes an audio fault that carries it: 3 gives "pull AO refused 3 read(s)".
    if (diagnostics.aoErrorCount != 0) {
        raiseAudioFault("pull AO refused " + std::to_string(diagnostics.aoErrorCount) + " read(s)");
        return;
    }
    // Updated ahead of publish(), since makeSnapshot() reports it through audioEngineError().
    outputLoss_ = player_->outputLoss();
    publish();
    scheduleTick();
}

// ---- dispatch ----

void PlaybackController::dispatch(picker::SessionEvent event)
{
    if (isShutDown_)
        return;
    queue_.push_back(std::move(event));
    // An event dispatched from within phaseChanged() or an effect is left to the loop already
    // running below. If event A yields the effects x and y, and x dispatches B, then y still runs
    // before B is reduced.
    if (draining_)
        return;
    draining_ = true;
    while (!queue_.empty()) {
        picker::SessionEvent next = std::move(queue_.front());
        queue_.pop_front();
        const PlaybackPhase before = session_.phase;
        auto [state, effects] = picker::SessionMachine::reduce(session_, next);
        // The new state is in place before phaseChanged() and the effects run, so the code they
        // call sees the session as it is after the event.
        session_ = std::move(state);
        if (session_.phase != before)
            phaseChanged(before, session_.phase);
        for (const auto& effect : effects)
            perform(effect);
    }
    draining_ = false;
    // One publish here covers the whole drained queue, instead of one for each event.
    publish();
}

// Carries out one effect of the reducer. The visitor has no catch-all, so a new kind of effect
// fails to compile until it gets a handler here.
void PlaybackController::perform(const picker::SessionEffect& effect)
{
    using picker::SessionEffect;
    std::visit(Overloaded{
                   [this](const SessionEffect::pick& pick) { performPick(pick.genre, pick.fastStart); },
                   [this](const SessionEffect::resolve& resolve) { performResolve(resolve.stream); },
                   [this](const SessionEffect::load& load) { performLoad(load.stream); },
                   [this](const SessionEffect::pause& pause) {
                       if (pause.paused) {
                           performPause();
                       } else {
                           pausedAt_.reset();
                           player_->resume(0);
                       }
                   },
                   [this](const SessionEffect::prefetch& prefetch) { schedulePrefetch(prefetch.genre); },
                   [this](const SessionEffect::nowPlaying& nowPlaying) {
                       if (onNowPlaying_)
                           onNowPlaying_(nowPlaying.phase, nowPlaying.stream);
                   },
                   [this](const SessionEffect::flash& flash) {
                       // Records the moment of the skip, which playbackText() passes on together
                       // with the present time and flashDuration. Other flash messages do nothing
                       // here.
                       if (flash.message == picker::FlashMessage::skipping)
                           skippedAt_ = time_->now();
                   },
                   [this](const SessionEffect::recordOutcome& outcome) { record(outcome.stream, outcome.outcome); },
                   [this](const SessionEffect::stop&) {
                       // The attempt and a delayed prefetch are called off before the player
                       // itself is stopped.
                       cancelAttempt();
                       if (prefetchWork_)
                           prefetchWork_->cancel();
                       pausedAt_.reset();
                       player_->stop();
                   },
                   [this](const SessionEffect::persist&) { schedulePersist(); },
               },
               effect.value);
}

// ---- queries the snapshot reads ----

std::optional<catalog::StreamRef> PlaybackController::currentStream() const
{
    return session_.current;
}

// The session's own phase: in a cache stall this still says playing while the snapshot says
// buffering.
PlaybackPhase PlaybackController::phase() const
{
    return session_.phase;
}

PlayerDiagnostics PlaybackController::playerDiagnostics() const
{
    return player_->diagnostics();
}

std::optional<double> PlaybackController::currentPosition() const
{
    // The value from the last refresh of lastPosition_, not a new query of the player.
    return lastPosition_.timePos;
}

std::optional<std::vector<resolver::MixTrack>> PlaybackController::currentTracklist() const
{
    // The tracks come from the attempt, so it must be for the session's current stream; otherwise
    // the list of another stream could be shown. Radio gives none, nor does an attempt without a
    // resolution.
    if (!attempt_ || !session_.current || attempt_->stream.id() != session_.current->id() || session_.current->isRadio()
        || !attempt_->resolution)
        return std::nullopt;
    return attempt_->resolution->stream.tracks;
}

std::optional<double> PlaybackController::seekDuration() const
{
    // The player's figure is used if it is finite and above 0. Otherwise the stream's own length
    // steps in, so infinity with a stored 3600 gives 3600.
    if (lastPosition_.duration && std::isfinite(*lastPosition_.duration) && *lastPosition_.duration > 0)
        return lastPosition_.duration;
    if (session_.current) {
        if (auto seconds = session_.current->durationSec())
            return static_cast<double>(*seconds);
    }
    return std::nullopt;
}

bool PlaybackController::canSeek() const
{
    // Goes by the session's phase, so seeking stays possible in a cache stall that is shown as
    // buffering.
    if (session_.phase != PlaybackPhase::playing && session_.phase != PlaybackPhase::paused)
        return false;
    if (!session_.current || session_.current->isRadio() || session_.current->kind() != catalog::StreamKind::mix)
        return false;
    // An absent value is not equal to false and passes, so a mix counts as seekable unless the
    // player denies it.
    if (lastPosition_.seekable == false)
        return false;
    return seekDuration().has_value();
}

void PlaybackController::schedulePersist()
{
    // Work already pending absorbs further requests and is not pushed back: with a delay of 2
    // seconds, requests at 0, 0.5 and 1.9 lead to one write at about 2.
    if (!configuration_.persistState || persistWork_)
        return;
    QPointer<PlaybackController> self(this);
    persistWork_ = scheduler_->schedule(configuration_.timings.persistDebounce, [self] {
        if (!self)
            return;
        // Cleared before the write, so that a request made during it can schedule another.
        self->persistWork_.reset();
        self->persistNow();
    });
}

bool PlaybackController::isCurrent(std::uint64_t generation) const
{
    // Tells work begun for an earlier attempt that another has taken its place; with no attempt at
    // all the answer is false too.
    return attempt_ && attempt_->generation == generation;
}

void PlaybackController::recordMetric(std::string_view event, const nlohmann::json& fields) const
{
    // The recorder is optional; without one the event is dropped.
    if (metrics_)
        metrics_->record(event, fields);
}

} // namespace playback
