// The playback orchestrator: one long-lived object on the main thread that holds the listening
// session, the picker, the library, the source breakers, the stream attempt, the prefetch, the
// resolver engine's status, every scheduled work and the published snapshot.
//
// Main thread only: construction, every call and every field. Timers go only through the injected
// PlaybackScheduler. A task is a QCoro coroutine started on the main thread and given a
// TaskHandle's token; work that outlives a command holds the controller as a QPointer and, after
// every co_await, checks it and the counter it belongs to (generation, pickToken, userSerial,
// installGeneration). Nothing is locked.
//
// The bodies are split by family:
//   PlaybackController.cpp           construction, snapshots and publishing, dispatch, status texts
//   PlaybackControllerLifecycle.cpp  preparation, events, shutdown, persistence, genre start, shell
//   PlaybackControllerAttempts.cpp   attempt record, pick, resolve, load, first audio
//   PlaybackControllerRecovery.cpp   recovery, refresh, prefetch, offline
//   PlaybackControllerEngine.cpp     engine install and updates, queries, modes, favourites
//   PlaybackControllerCommands.cpp   transport commands and the launch resume
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QUuid>
#include <qcoro/qcorotask.h>

#include "Audio/EQSettings.hpp"
#include "Audio/RenderBridge.hpp"
#include "Catalog/Catalog.hpp"
#include "Catalog/EngineConfig.hpp"
#include "Catalog/HostResolving.hpp"
#include "Catalog/Identifiers.hpp"
#include "Catalog/SourceKind.hpp"
#include "Catalog/StreamRef.hpp"
#include "Core/AsyncStream.hpp"
#include "Core/Log.hpp"
#include "Core/MetricsLog.hpp"
#include "Core/NetworkPath.hpp"
#include "Core/SharedTask.hpp"
#include "Core/SystemProxy.hpp"
#include "Core/TimeSource.hpp"
#include "Feeds/LoadedFeed.hpp"
#include "MPV/LoadFileOptions.hpp"
#include "Picker/BreakerEvent.hpp"
#include "Picker/BreakerSummary.hpp"
#include "Picker/FailureClass.hpp"
#include "Picker/Ineligibility.hpp"
#include "Picker/Library.hpp"
#include "Picker/PickContext.hpp"
#include "Picker/Picker.hpp"
#include "Picker/PickOutcome.hpp"
#include "Picker/PlaybackPhase.hpp"
#include "Picker/SessionEffect.hpp"
#include "Picker/SessionEvent.hpp"
#include "Picker/SessionFile.hpp"
#include "Picker/SessionState.hpp"
#include "Picker/SourceBreakers.hpp"
#include "Playback/AppPresenceDebugInfo.hpp"
#include "Playback/AppSkinDebugInfo.hpp"
#include "Playback/AppUIDebugInfo.hpp"
#include "Playback/GenreMenuModel.hpp"
#include "Playback/NowPlayingInfo.hpp"
#include "Playback/PlaybackConfiguration.hpp"
#include "Playback/PlaybackDebugState.hpp"
#include "Playback/PlaybackDependencies.hpp"
#include "Playback/PlaybackModels.hpp"
#include "Playback/PlaybackRandom.hpp"
#include "Playback/PlayerEngine.hpp"
#include "Playback/RedirectFetching.hpp"
#include "Playback/ResumePolicy.hpp"
#include "Playback/Scheduler.hpp"
#include "Playback/SkipBurst.hpp"
#include "Playback/Songs.hpp"
#include "Playback/TaskHandle.hpp"
#include "Resolver/Resolution/MixTrack.hpp"
#include "Resolver/Resolution/ResolvedStream.hpp"
#include "Resolver/Resolution/ResolverStatus.hpp"
#include "Resolver/Resolution/StreamResolution.hpp"
#include "Resolver/Resolution/StreamResolving.hpp"
#include "Resolver/Resolution/TokenBucket.hpp"
#include "Resolver/Store/EngineInstallReport.hpp"
#include "Resolver/Store/EngineProviding.hpp"
#include "Resolver/Store/EngineReadiness.hpp"
#include "Resolver/Store/EngineRecords.hpp"
#include "Resolver/Store/EngineStoreFailure.hpp"
#include "Resolver/Updates/EngineUpdateOutcome.hpp"
#include "Resolver/Updates/EngineUpdateTrigger.hpp"

namespace playback {

// The redirect walk of a radio station and its failures live beside the attempt pipeline.
namespace RadioRedirects {
struct Walk;
struct Failure;
} // namespace RadioRedirects

// Tests reach the private members through this (Tests/Playback/ControllerAccess.hpp).
struct ControllerAccess;

// The live wiring's options and error (PlaybackControllerLive.hpp).
struct LivePlaybackOptions;
struct LiveWiringError;

class PlaybackController final : public QObject {
public:
    // The fade-in of the launch resume.
    static constexpr double launchFadeSeconds = 1.5;
    // Waits before retrying a failed engine install: the n-th failure waits entry min(n, 5) - 1.
    static constexpr std::array<double, 5> engineRetryBackoff = {15, 60, 300, 900, 1800};
    // A mix repeats only when it ended at or after this position.
    static constexpr double repeatMinimumSeconds = 5;
    // The bot-check breaker's stream when the feed names no YouTube canary.
    static constexpr std::string_view canaryFallbackStream = "yt:canaryprobe";

    // Why an attempt was started.
    struct Trigger {
        std::string name; // "auto", "selectGenre", "next", "recover", "networkRestored", ...
        std::uint64_t nanos = 0;
        bool reload = false;

        // `name` at core::monotonicNanos() now.
        static Trigger now(std::string name, bool reload = false);

        bool operator==(const Trigger&) const = default;
    };

    enum class Stage { resolving, loading, playing };

    // One try to get one stream playing. The first five fields are fixed at creation.
    struct Attempt {
        std::uint64_t generation = 0;
        catalog::StreamRef stream;
        Trigger trigger;
        std::uint64_t attemptNanos = 0;
        bool prefetched = false;
        Stage stage = Stage::resolving;
        std::optional<resolver::StreamResolution> resolution;
        std::optional<TaskHandle> task;
        std::optional<PlayerLoadID> loadID;
        std::shared_ptr<ScheduledWork> timer; // null: none
        std::optional<std::string> loadedURL;
        std::optional<core::Date> playingSince;
        std::shared_ptr<ScheduledWork> refreshWork;
        std::optional<TaskHandle> refreshTask;
        std::optional<resolver::StreamResolution> refreshed;
        std::int64_t refreshTries = 0;
        std::shared_ptr<ScheduledWork> faultWork;
        std::int64_t radioHops = 0;
        std::int64_t radioRetries = 0;
        std::optional<mpv::LoadFileOptions> radioOptions;
        // What the armed first-audio timer waits.
        double firstAudioSeconds = 0;
        // This load is the reload of a stream whose sound had stopped coming.
        bool reloadAfterStall = false;

        Attempt(std::uint64_t generation, catalog::StreamRef stream, Trigger trigger, std::uint64_t attemptNanos,
                bool prefetched)
            : generation(generation)
            , stream(std::move(stream))
            , trigger(std::move(trigger))
            , attemptNanos(attemptNanos)
            , prefetched(prefetched)
        {
        }
    };

    // A stream resolved ahead of time for the next pick of its genre.
    struct Prefetch {
        enum class State { resolving, ready, unresolved };

        catalog::GenreID genre;
        catalog::StreamRef stream;
        State state = State::resolving;
        std::optional<TaskHandle> task;
    };

    struct PendingPick {
        catalog::StreamID id;
        Trigger trigger;
        bool prefetched = false;
    };

    struct Identified {
        catalog::StreamID stream;
        IdentifiedSong song;
        std::optional<double> heardAt;
    };

    struct Recovering {
        catalog::StreamID id;
        std::optional<double> savedPosition;
        std::string reason;
        // The failure was the load's sound ceasing to come: its reload gets a shorter wait.
        bool undelivered = false;
    };

    struct PendingStart {
        catalog::StreamID id;
        double seconds = 0;
    };

    using SnapshotCallback = std::function<void(const PlayerSnapshot&)>;
    using NowPlayingCallback = std::function<void(picker::PlaybackPhase, const std::optional<catalog::StreamRef>&)>;
    using FeedProvider = std::function<QCoro::Task<feeds::LoadedFeed>()>;

    // Reads "session.json" and "library.json" when persistence is on, and nothing else: no task,
    // no metric, no log line. The snapshot is built but not published.
    PlaybackController(PlaybackConfiguration configuration, PlaybackDependencies dependencies);
    ~PlaybackController() override;

    PlaybackController(const PlaybackController&) = delete;
    PlaybackController& operator=(const PlaybackController&) = delete;

    // The feed's engine section with the sources outside `allowedSources` switched off; with
    // allowed sources every kind gets an explicit entry.
    static catalog::EngineConfig effectiveEngine(const catalog::EngineConfig& config,
                                                 const std::optional<std::set<catalog::SourceKind>>& allowedSources);

    // ---- read accessors ----
    const PlaybackConfiguration& configuration() const { return configuration_; }
    const feeds::LoadedFeed& feed() const { return feed_; }
    const catalog::FeedCatalog& catalog() const { return catalog_; }
    const catalog::EngineConfig& engineConfig() const { return engineConfig_; }
    const std::shared_ptr<core::MetricsLog>& metrics() const { return metrics_; }
    const picker::SourceBreakers& breakers() const { return breakers_; }
    const picker::Library& library() const { return library_; }
    const std::optional<picker::LastSession>& resumedFrom() const { return resumedFrom_; }
    const SongIDStatus& songID() const { return songID_; }
    const audio::EQSettings& equalizer() const { return equalizer_; }
    bool shuffleGenres() const { return shuffleGenres_; }
    bool repeatStream() const { return repeatStream_; }
    bool favouritesMode() const { return favouritesMode_; }
    const std::optional<AppSkinDebugInfo>& shellSkin() const { return shellSkin_; }
    const std::optional<AppUIDebugInfo>& shellUI() const { return shellUI_; }
    const std::optional<AppPresenceDebugInfo>& shellPresence() const { return shellPresence_; }
    const std::optional<ResumePlan>& resumePlan() const { return resumePlan_; }
    const std::optional<NowPlayingInfo>& publishedNowPlaying() const { return publishedNowPlaying_; }
    bool isShutDown() const { return isShutDown_; }
    const PlayerSnapshot& snapshot() const { return snapshot_; }
    const std::vector<TTFAInfo>& ttfaHistory() const { return ttfaHistory_; }
    const std::optional<SkipBurst>& skipBurst() const { return skipBurst_; }

    // ---- read and write accessors; assigning calls nothing ----
    const FeedProvider& feedBeforeEngineChoice() const { return feedBeforeEngineChoice_; }
    void setFeedBeforeEngineChoice(FeedProvider provider) { feedBeforeEngineChoice_ = std::move(provider); }
    const SnapshotCallback& onSnapshot() const { return onSnapshot_; }
    void setOnSnapshot(SnapshotCallback callback) { onSnapshot_ = std::move(callback); }
    const NowPlayingCallback& onNowPlaying() const { return onNowPlaying_; }
    void setOnNowPlaying(NowPlayingCallback callback) { onNowPlaying_ = std::move(callback); }

    // ---- publishing ----
    // The current snapshot first, then every published one; keeps the newest 32 undelivered.
    core::AsyncStream<PlayerSnapshot> snapshots();
    // The shell handed this record to the system's Now Playing; kept for the debug state.
    void recordPublishedNowPlaying(const NowPlayingInfo& info);

    // ---- preparation and shutdown ----
    // Runs the one-time preparation on the first call; later calls wait for the same run.
    QCoro::Task<> prepare();
    // Effective once: ends all playback work, saves the state, finishes the snapshot streams.
    QCoro::Task<> shutdown();
    // Runs `given` once, right after the next stream load has been handed to the player (whether
    // the player took it or not) and, when its client was still being made, once that is done and
    // the load has gone on to it: work that should not come before the stream's start.
    void afterNextLoadGiven(std::function<void()> given) { afterLoadGiven_.push_back(std::move(given)); }
    // A stream's sound may be about to start: a pick is being made, its station's host is being
    // looked up, or its load waits for the first audio.
    bool isSoundAhead() const
    {
        if (audioFault_)
            return false;
        return pickInFlight_ == pickToken_ || (attempt_ && attempt_->stage == Stage::loading);
    }
    // The player engine made ready for a first load at a low priority (a pick joins it), or at
    // once with the future finished when it is ready. Nothing after shutdown.
    void preparePlayerInBackground();
    QFuture<void> preparePlayer();

    // The quit path's first step: the player's pause (its fade) starts now and runs while the
    // quit saves; shutdown() waits for it instead of pausing again. Only while playing.
    void pauseForShutdown();

    // ---- persistence and debug state ----
    void persistNow();
    QCoro::Task<> writeDebugStateNow();
    QCoro::Task<PlaybackDebugState> debugState();
    std::map<std::string, picker::BreakerSummary> breakerSummary() const;
    const std::optional<resolver::EngineUpdateOutcome>& lastEngineUpdate() const { return lastUpdate_; }
    const std::optional<resolver::EngineWarmUp>& engineWarmUp() const { return lastWarmUp_; }

    // ---- genres ----
    // The catalogue's genres on offer now (in season, or current), in catalogue order.
    std::vector<catalog::Genre> genres() const;
    std::optional<catalog::Genre> offeredGenre(const catalog::GenreID& id) const;
    void start(const catalog::GenreID& genre);
    void surpriseMe();
    void preresolve(const catalog::GenreID& genre);

    // ---- transport ----
    void next();
    void previous();
    void play(const catalog::StreamID& stream, std::optional<double> startAt = std::nullopt);
    void play(const catalog::StreamRef& adHoc, std::optional<double> startAt = std::nullopt);
    void play();
    void pause();
    void togglePause();
    void stop();
    void retry();
    void resume(const ResumePlan& plan, double fadeSeconds);

    // ---- engine ----
    void retryEngine();
    void applyFeed(const feeds::LoadedFeed& feed);

    // ---- queries, volume, seeking ----
    std::optional<catalog::StreamRef> currentStream() const;
    picker::PlaybackPhase phase() const;
    const PlaybackDebugState::Counters& debugCounters() const { return counters_; }
    PlayerDiagnostics playerDiagnostics() const;
    std::optional<double> currentPosition() const;
    std::optional<std::vector<resolver::MixTrack>> currentTracklist() const;
    bool canSeek() const;
    QCoro::Task<std::map<catalog::GenreID, GenreAvailability>> genreAvailability();
    QCoro::Task<std::int64_t> eligibleCount(catalog::GenreID genre);
    QCoro::Task<std::optional<picker::Ineligibility>> unavailableReason(catalog::GenreID genre);
    QCoro::Task<> clearResolutionCache();
    void setVolume(double percent);
    void setBalance(double value);
    void seekToFraction(double fraction);
    void seekToSeconds(double seconds);
    // Whether a seek was made.
    bool skip(bool forward);

    // ---- song identification, equalizer, modes ----
    void setSongID(const SongIDStatus& status);
    void playSong(std::int64_t index);
    bool skipSong(bool forward);
    void setEqualizer(const audio::EQSettings& settings);
    void setShuffleGenres(bool on);
    void setRepeatStream(bool on);

    // ---- favourites, bans, history ----
    bool isFavourite(const catalog::StreamID& id) const;
    // The given stream, else the current one; the new state, or nothing without either.
    std::optional<bool> toggleFavourite(const std::optional<catalog::StreamID>& id = std::nullopt);
    std::vector<catalog::StreamRef> favouriteStreams() const;
    void ban(const catalog::StreamID& id);
    std::optional<catalog::StreamID> banCurrent();
    std::optional<catalog::StreamID> unban(const std::optional<catalog::StreamID>& id = std::nullopt);
    std::vector<catalog::StreamRef> recentlyPlayed(std::int64_t limit) const;
    std::vector<catalog::StreamRef> recentlyBanned(std::int64_t limit) const;
    void showFavourites();

    // ---- shell reports ----
    void setShellState(const std::optional<AppSkinDebugInfo>& skin, const std::optional<AppUIDebugInfo>& ui);
    void setShellPresence(const AppPresenceDebugInfo& presence);
    void noteShellError(const std::string& kind, const std::string& message, const std::string& stage);
    audio::RenderBridge* renderBridge() const;

    // ---- the live wiring (PlaybackControllerLive.hpp; include it to call these) ----
    // A controller over every real service; fails only with the profile folders or the player engine.
    static std::expected<std::unique_ptr<PlaybackController>, LiveWiringError>
    live(const PlaybackConfiguration& configuration, const feeds::LoadedFeed& feed, const LivePlaybackOptions& options);
    // "<appSupport>/resolver.json".
    static std::filesystem::path resolverStateFile(const core::Paths& paths);
    // The QuickJS executable for an executable's install and an environment; none when absent.
    static std::optional<std::filesystem::path> defaultQuickJS(const std::filesystem::path& executable,
                                                               const core::Environment& environment);
    // The same for this process and its environment.
    static std::optional<std::filesystem::path> defaultQuickJS();

private:
    // With keepUnchanged, a file whose state equals the last save's (the session's save time
    // aside) is not written again.
    void persist(bool keepUnchanged);
    friend struct ControllerAccess;

    // The public constructor reads the state files first and hands them on.
    PlaybackController(PlaybackConfiguration&& configuration, PlaybackDependencies&& dependencies,
                       std::optional<picker::SessionFile>&& session, PlaybackRandom&& random);
    static std::optional<picker::SessionFile> readSession(const PlaybackConfiguration& configuration,
                                                          const core::TimeSource& time);
    static picker::Library readLibrary(const PlaybackConfiguration& configuration, const core::TimeSource& time);
    // The value before construction replaces it.
    static PlayerSnapshot initialSnapshot();

    // ---- snapshots and publishing ----
    PlayerSnapshot makeSnapshot() const;
    // The phase the snapshot shows: the session's, except that a playing stream whose player
    // waits for data shows as buffering, so that nothing claims sound while none comes.
    picker::PlaybackPhase shownPhase() const;
    void publish();
    // `identified` when it was heard in the current stream.
    std::optional<Identified> currentIdentified() const;
    std::optional<SongNow> currentSong() const;
    std::optional<std::string> songIDText() const;
    std::string playbackText() const;
    // The fault, else a lost sound device while the session plays: what the output cannot do.
    std::optional<std::string> audioEngineError() const;
    void scheduleTick();
    void tick();

    // ---- dispatch ----
    void dispatch(picker::SessionEvent event);
    void perform(const picker::SessionEffect& effect);

    // ---- preparation, events, shutdown ----
    void ensurePrepared();
    QCoro::Task<bool> bootstrap();
    void handle(const PlayerEvent& event);
    void networkChanged(const core::NetworkPathStatus& status);
    QCoro::Task<> refreshEngine();
    void raiseAudioFault(const std::string& message);
    void cancelAttemptWork();
    static QCoro::Task<> listenToPlayer(QPointer<PlaybackController> controller, core::CancellationToken token);
    static QCoro::Task<> runWhenPrepared(QFuture<void> prepared, std::vector<std::function<void()>> work);
    static QCoro::Task<> listenToNetwork(QPointer<PlaybackController> controller,
                                         core::AsyncStream<core::NetworkPathStatus> updates,
                                         core::CancellationToken token);

    // ---- persistence and debug state ----
    void scheduleDebugState(bool soon);
    void schedulePersist();

    // ---- genre start ----
    bool isOffered(const catalog::Genre& genre) const;
    picker::PickContext context(const resolver::ResolverStatus& status, bool background) const;
    void startPrefetch(const catalog::StreamRef& stream, const catalog::GenreID& genre,
                       resolver::ResolvePurpose purpose);
    void note(const std::string& kind, const std::string& message, const std::optional<catalog::StreamRef>& stream,
              const std::string& stage, const std::optional<std::string>& reason = std::nullopt);

    // ---- transport ----
    void resumeFromPause();
    void startFavourites();
    std::optional<catalog::StreamRef> previousStream();

    // ---- engine install and updates ----
    void ensureEngine();
    void repairEngine(const std::string& reason);
    QCoro::Task<> apply(resolver::EngineReadiness readiness);
    void installProgress(const resolver::EngineInstallPhase& phase, std::uint64_t generation);
    void installFailed(const resolver::EngineStoreFailure& error, std::uint64_t generation);
    void engineBecameReady();
    void runUpdateCheck(resolver::EngineUpdateTrigger trigger);
    void scheduleDailyUpdate();
    void tripBotCheckFromCanary();
    void breakerChanged(const picker::BreakerEvent& event);
    void engineFailuresInARow(catalog::SourceKind platform);

    // ---- queries, modes, favourites ----
    std::optional<double> seekDuration() const;
    void forgetIdentifiedSong();
    void endOfFile(const Attempt& attempt);
    std::optional<catalog::StreamRef> nextFavourite(const picker::PickContext& context);
    std::optional<catalog::StreamRef> savable(const catalog::StreamID& id) const;

    // ---- the attempt ----
    std::uint64_t ensureAttempt(const catalog::StreamRef& stream);
    void cancelAttempt();
    void phaseChanged(picker::PlaybackPhase from, picker::PlaybackPhase to);
    // Schedules suspendOutput() after the delay when the phase is quiet; cancels it otherwise.
    void armOutputSuspension(picker::PlaybackPhase phase);
    void record(const catalog::StreamID& id, const picker::PickOutcome& outcome);
    // True when an attempt exists and has this generation.
    bool isCurrent(std::uint64_t generation) const;
    // One metrics line, when there is a metrics log.
    void recordMetric(std::string_view event, const nlohmann::json& fields) const;

    // ---- pick and resolve ----
    void performPick(const catalog::GenreID& genre, bool fastStart);
    void finishPick(const catalog::GenreID& genre, bool fastStart, const resolver::ResolverStatus& status,
                    const Trigger& trigger);
    void performResolve(const catalog::StreamRef& stream);
    void resolveTimedOut(std::uint64_t generation);
    void resolveSucceeded(std::uint64_t generation, const resolver::StreamResolution& resolution);
    void resolveFailed(std::uint64_t generation, const resolver::StreamResolveFailure& error);
    void deferred(const catalog::StreamRef& stream, double seconds, const std::string& reason);
    void adoptResolvedTitle(const resolver::ResolvedStream& resolved, const catalog::StreamID& id);
    std::optional<std::string> currentProxy();

    // ---- load ----
    void performLoad(const catalog::StreamRef& stream);
    void startLoad(std::uint64_t generation, const std::string& url, const mpv::LoadFileOptions& options);
    void loadFailed(std::uint64_t generation, picker::FailureClass cls, const std::string& message,
                    const std::string& stage);
    void radioCheckFailed(std::uint64_t generation, const RadioRedirects::Failure& error);
    void radioWalked(const catalog::StreamRef& stream, const RadioRedirects::Walk& walk);
    bool retryRadioRedirect(const Attempt& attempt, const std::string& message, picker::FailureClass cls);

    // ---- first audio ----
    void firstAudio(const Attempt& attempt, std::uint64_t nanos);
    void firstAudioTimedOut(std::uint64_t generation);
    void armFirstAudioTimer(std::uint64_t generation);
    void outputChanged(const std::optional<std::string>& loss);
    bool endedEarly(const Attempt& attempt) const;

    // ---- recovery and refresh ----
    bool recover(const Attempt& attempt, const std::string& reason, bool engineClass);
    void scheduleRefresh(std::uint64_t generation);
    void performRefresh(std::uint64_t generation);

    // ---- prefetch and pause ----
    void schedulePrefetch(const catalog::GenreID& genre);
    void performPrefetch(const catalog::GenreID& genre, const std::optional<catalog::StreamID>& during);
    void prefetchFinished(const catalog::StreamRef& stream, const resolver::StreamResolveResult& outcome);
    void performPause();

    // ---- offline ----
    void scheduleOffline();
    void goOffline(const std::string& reason);
    void networkCameBack();
    void dropIPBoundResolutions(std::function<void()> then);

    // ---- stored state, in declaration order ----
    const PlaybackConfiguration configuration_;
    feeds::LoadedFeed feed_;
    catalog::FeedCatalog catalog_;
    catalog::EngineConfig engineConfig_;
    FeedProvider feedBeforeEngineChoice_;
    const std::shared_ptr<resolver::StreamResolving> resolver_;
    const std::shared_ptr<PlayerEngine> player_;
    const std::shared_ptr<resolver::EngineProviding> engines_;
    const std::shared_ptr<core::NetworkPathObserving> network_;
    const std::shared_ptr<PlaybackScheduler> scheduler_;
    const std::shared_ptr<const core::TimeSource> time_;
    const std::shared_ptr<core::MetricsLog> metrics_;
    const std::shared_ptr<catalog::HostResolving> hosts_;
    const ProxyProvider proxyProvider_;
    const std::shared_ptr<RedirectFetching> redirectFetcher_;
    const core::Logger log_{"playback"};
    picker::Picker picker_;
    picker::SourceBreakers breakers_;
    picker::Library library_;
    picker::SessionState session_;
    PlaybackRandom rng_;
    const std::optional<picker::LastSession> resumedFrom_;
    // What the last save put in each file, so that the shutdown's save can leave a file the quit
    // has just saved with the same state.
    struct SavedSession {
        std::optional<picker::LastSession> last;
        std::string bytes;
    };
    std::optional<SavedSession> savedSession_;
    std::optional<QCoro::Task<>> shutdownPause_;
    std::optional<std::string> savedLibrary_;
    EngineStatus engineStatus_;
    std::optional<std::string> audioFault_;
    // The player's lost sound device, as its outputChanged events and the position tick give
    // it; unlike the fault it passes.
    std::optional<std::string> outputLoss_;
    std::optional<core::NetworkPathStatus> networkStatus_;
    std::optional<Attempt> attempt_;
    std::uint64_t generation_ = 0;
    std::optional<Trigger> pendingTrigger_;
    std::optional<PendingPick> pendingPick_;
    std::int64_t pickToken_ = 0;
    std::optional<std::int64_t> pickInFlight_; // the pickToken_ of the pick under way
    std::int64_t userSerial_ = 0;
    std::optional<Prefetch> prefetch_;
    std::shared_ptr<ScheduledWork> prefetchWork_;
    std::optional<core::Date> pausedAt_;
    SongIDStatus songID_;
    std::optional<Identified> identified_;
    std::shared_ptr<ScheduledWork> suspendWork_;
    std::shared_ptr<ScheduledWork> persistWork_;
    std::shared_ptr<ScheduledWork> debugWork_;
    std::shared_ptr<ScheduledWork> tickWork_;
    std::vector<catalog::StreamID> backStack_;
    std::int64_t deferralsInARow_ = 0;
    std::optional<core::Date> skippedAt_;
    PlayerPosition lastPosition_;
    PlaybackDebugState::Counters counters_;
    std::vector<TTFAInfo> recentTTFA_;
    std::optional<PlaybackErrorInfo> lastError_;
    std::optional<core::ProxyResolution> lastProxy_;
    double volume_ = 100;
    double balance_ = 0;
    std::deque<picker::SessionEvent> queue_;
    bool draining_ = false;
    core::SharedTask<bool> preparation_; // not valid: not started
    std::vector<std::function<void()>> afterLoadGiven_;
    std::vector<TaskHandle> background_;
    std::optional<TaskHandle> installTask_;
    std::uint64_t installGeneration_ = 0;
    std::shared_ptr<ScheduledWork> engineRetryWork_;
    std::int64_t engineFailures_ = 0;
    std::optional<TaskHandle> updateTask_;
    std::shared_ptr<ScheduledWork> launchUpdateWork_;
    std::shared_ptr<ScheduledWork> dailyUpdateWork_;
    bool warmUpDone_ = false;
    std::optional<resolver::EngineUpdateOutcome> lastUpdate_;
    std::optional<resolver::EngineWarmUp> lastWarmUp_;
    std::shared_ptr<ScheduledWork> offlineWork_;
    std::optional<catalog::StreamID> offlineInterrupted_;
    std::map<catalog::StreamID, std::vector<core::Date>> recoveryLog_;
    std::optional<Recovering> recovering_;
    std::set<catalog::StreamID> expireFaulted_;
    std::map<catalog::StreamID, std::int64_t> radioHops_;
    std::optional<PendingStart> pendingStart_;
    std::set<catalog::StreamID> openedLinks_;
    bool didAutoResume_ = false;
    audio::EQSettings equalizer_;
    bool shuffleGenres_ = false;
    bool repeatStream_ = false;
    bool favouritesMode_ = false;
    std::optional<AppSkinDebugInfo> shellSkin_;
    std::optional<AppUIDebugInfo> shellUI_;
    std::optional<AppPresenceDebugInfo> shellPresence_;
    std::optional<ResumePlan> resumePlan_;
    std::optional<NowPlayingInfo> publishedNowPlaying_;
    bool isShutDown_ = false;
    std::map<QUuid, core::AsyncStream<PlayerSnapshot>::Continuation> subscribers_;
    PlayerSnapshot snapshot_;
    SnapshotCallback onSnapshot_;
    NowPlayingCallback onNowPlaying_;
    std::vector<TTFAInfo> ttfaHistory_;
    std::optional<SkipBurst> skipBurst_;
    bool debugWorkIsSlow_ = false;
};

std::string_view toString(PlaybackController::Stage stage);
std::string_view toString(PlaybackController::Prefetch::State state);

} // namespace playback
