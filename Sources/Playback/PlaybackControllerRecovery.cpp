// Keeping a stream playing: mid-stream recovery, refresh before the media URL expires, the
// prefetch of the next stream, the pause reaction, and going offline and coming back.
#include "Playback/PlaybackController.hpp"

#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "Core/Graphemes.hpp"
#include "Core/Monotonic.hpp"
#include "Playback/SourceKey.hpp"

namespace playback {

namespace {

// Stands in for an engine's error text in the simulated expiry below, where it goes to recover()
// and, if that declines, to note().
constexpr std::string_view expireFaultReason = "HTTP error 403 Forbidden (VARDLE_FAULT=stream:expire)";

// The result is signed. If the clock was set back, a logged date can lie ahead of now; the
// negative result then counts as inside the recovery window.
double secondsBetween(core::Date from, core::Date to)
{
    return std::chrono::duration<double>(to - from).count();
}

} // namespace

// ---- recovery and refresh ----

bool PlaybackController::recover(const Attempt& attempt, const std::string& reason, bool engineClass)
{
    // True means a reload is queued and the failure is dealt with; false leaves it to the caller,
    // as the simulated expiry in scheduleRefresh shows. The attempt must have reached playing and
    // its stream must still be the current one.
    if (isShutDown_ || session_.phase != picker::PlaybackPhase::playing || !session_.current
        || session_.current->id() != attempt.stream.id() || !attempt.playingSince)
        return false;
    const catalog::StreamRef stream = attempt.stream;
    const catalog::StreamID id = stream.id();
    if (library_.bannedSet().contains(id))
        return false;
    const core::Date now = time_->now();
    // Without a minimum playing time, a stream that breaks right after each start would be
    // reloaded again and again until the limit below stops it.
    if (secondsBetween(*attempt.playingSince, now) < configuration_.timings.recoveryMinimumPlay)
        return false;

    // Sliding window over earlier recoveries of this stream. With a window of 600 s and a limit of
    // 2, recoveries 700 s and 100 s ago leave one entry in kept, so another is allowed.
    std::vector<core::Date> kept;
    if (auto found = recoveryLog_.find(id); found != recoveryLog_.end()) {
        for (const auto& date : found->second) {
            if (secondsBetween(date, now) < configuration_.timings.recoveryWindow)
                kept.push_back(date);
        }
    }
    // A refused recovery is not added to the log, so it does not lengthen the wait until the
    // window frees a place.
    if (static_cast<std::int64_t>(kept.size()) >= configuration_.timings.recoveryLimit) {
        recordMetric("recover", {{"streamId", id.rawValue()}, {"ok", false}, {"reason", "limit"}});
        return false;
    }
    // Logged before the reload has run, so a recovery counts against the limit whether or not the
    // reload succeeds.
    kept.push_back(now);
    recoveryLog_[id] = std::move(kept);
    ++counters_.recoveries;

    // The position is read before player_->stop() below. If the engine no longer reports one, the
    // last position seen has to do.
    std::optional<double> saved;
    if (!stream.isRadio() && stream.kind() == catalog::StreamKind::mix) {
        saved = player_->position().timePos;
        if (!saved)
            saved = lastPosition_.timePos;
    }
    // Zero and NaN both fail this comparison, and an earlier pendingStart_ is then left as it was.
    if (saved && *saved > 0)
        pendingStart_ = PendingStart{id, *saved};

    // expiresAt is in seconds since 1970. An expiry 50 s ahead counts as expiring, and so does one
    // already past, because the difference is then negative.
    const double nowSeconds = core::secondsSince1970(now);
    const bool expiring = attempt.resolution && attempt.resolution->stream.expiresAt
                          && *attempt.resolution->stream.expiresAt - nowSeconds < 60;
    // A refresh helps only if it brought a URL other than the one that just failed. If no loaded
    // URL is known, any refresh counts.
    const bool refreshed =
        attempt.refreshed && (!attempt.loadedURL || attempt.refreshed->stream.url != *attempt.loadedURL);
    // performRefresh evicts before it resolves, so after a useful refresh a second eviction would
    // throw away the new URL that the reload needs.
    const bool evicted = !stream.isRadio() && (engineClass || expiring) && !refreshed;

    recovering_ = Recovering{id, saved, core::Graphemes::prefix(reason, 120)};
    nlohmann::json fields = {{"streamId", id.rawValue()},
                             {"source", sourceKey(stream)},
                             {"reason", core::Graphemes::prefix(reason, 200)},
                             {"refreshed", refreshed},
                             {"evicted", evicted}};
    // JSON has no NaN or infinity, so the field is left out for those. Otherwise it is rounded to
    // tenths: 83.27 becomes 83.3.
    if (saved && std::isfinite(*saved))
        fields["position"] = std::round(*saved * 10) / 10;
    recordMetric("recover", fields);
    log_.notice(fmt::format("mid-stream failure on {} ({}): reloading", id.rawValue(), reason));
    // The player stops now, but no session event is sent yet. The phase therefore still reads
    // playing, which the coroutine below checks before it reloads.
    player_->stop();

    // Everything is passed as a parameter because parameters are copied into the coroutine frame.
    // Captures would live in the temporary lambda, which is gone once the coroutine has suspended.
    [](QPointer<PlaybackController> self, std::shared_ptr<resolver::StreamResolving> resolver, catalog::StreamID id,
       bool evict) -> QCoro::Task<> {
        // The caller is still handling the failure; the reload follows on the next turn.
        co_await NextTurn{};
        // This has to come before reloadCurrent, or the reload could be given the cached URL that
        // failed. It needs just the shared resolver, so it also runs when the controller is gone.
        if (evict)
            resolver->evict(id);
        // A turn has passed since recover() returned, so the user may have switched streams or the
        // phase may have changed. Reloading then would disturb the newer choice.
        if (!self || !self->session_.current || self->session_.current->id() != id
            || self->session_.phase != picker::PlaybackPhase::playing)
            co_return;
        self->ensurePrepared();
        ++self->userSerial_;
        // The trigger is set for the length of this dispatch and cleared right after it, so that a
        // later event cannot pick it up.
        self->pendingTrigger_ = Trigger::now("recover", true);
        self->dispatch(picker::SessionEvent::reloadCurrent{});
        self->pendingTrigger_.reset();
    }(QPointer<PlaybackController>(this), resolver_, id, evicted);
    return true;
}

// Arms a timer that resolves the stream again ahead of its expiry. With the fault switched on, it
// arms a second timer that makes the playing stream fail.
void PlaybackController::scheduleRefresh(std::uint64_t generation)
{
    if (!isCurrent(generation) || attempt_->stream.isRadio() || !attempt_->resolution)
        return;
    Attempt& attempt = *attempt_;
    const catalog::StreamID id = attempt.stream.id();
    // The fault strikes once per stream id. The reload that follows it finds the id in
    // expireFaulted_ and gets the ordinary schedule, so the simulation cannot loop.
    const bool fault = configuration_.faults.streamExpire && attempt.stream.kind() == catalog::StreamKind::mix
                       && !expireFaulted_.contains(id);
    double delay = 0;
    if (fault) {
        delay = configuration_.faults.expireRefreshAfter;
    } else {
        const auto expiresAt = attempt.resolution->stream.expiresAt;
        if (!expiresAt)
            return;
        // With expiry at 10000, a lead of 300 and now at 9000, the timer runs 700 s. At 9900 the
        // sum is -200, which is raised to 1 s.
        delay = std::max(1.0, *expiresAt - configuration_.timings.refreshBeforeExpiry
                                  - core::secondsSince1970(time_->now()));
    }
    if (attempt.refreshWork)
        attempt.refreshWork->cancel();
    // The timer can outlive the controller, in which case the QPointer reads null. A timer left
    // from an older attempt is caught by the generation check in performRefresh.
    QPointer<PlaybackController> self(this);
    attempt.refreshWork = scheduler_->schedule(delay, [self, generation] {
        if (self)
            self->performRefresh(generation);
    });
    if (!fault)
        return;
    expireFaulted_.insert(id);
    if (attempt.faultWork)
        attempt.faultWork->cancel();
    // The two fault delays decide which path recover() takes: if the refresh has already delivered
    // a different URL, nothing is evicted, otherwise the cached resolution goes.
    attempt.faultWork = scheduler_->schedule(configuration_.faults.expireFailAfter, [self, generation] {
        if (!self || !self->isCurrent(generation) || self->attempt_->stage != Stage::playing)
            return;
        // A copy, so that the stream is still at hand for the failure event whatever stop() and
        // recover() do to attempt_.
        const Attempt current = *self->attempt_;
        const auto position = self->player_->position().timePos;
        self->recordMetric("fault.streamExpire",
                           {{"streamId", current.stream.id().rawValue()},
                            {"position", position && std::isfinite(*position) ? std::llround(*position) : 0}});
        self->player_->stop();
        const std::string reason(expireFaultReason);
        // Declined, for example because the stream had not played long enough or the limit is
        // reached: the failure then goes to the session as an ordinary engine failure.
        if (!self->recover(current, reason, true)) {
            self->note("engine", reason, current.stream, "stream");
            self->dispatch(picker::SessionEvent::playbackFailed{current.stream.id(), picker::FailureClass::engine});
        }
    });
}

// Fetches a new resolution while the stream goes on, paused or playing. The result is kept in
// attempt_->refreshed and the player is not touched; recover() looks at it if the stream later
// breaks.
void PlaybackController::performRefresh(std::uint64_t generation)
{
    if (!isCurrent(generation))
        return;
    if (session_.phase != picker::PlaybackPhase::playing && session_.phase != picker::PlaybackPhase::paused)
        return;
    attempt_->refreshWork.reset();
    // Counted before the outcome is known, so refreshAttempts covers the first try too: a value of
    // 3 means one try and at most two retries.
    ++attempt_->refreshTries;
    const std::uint64_t started = core::monotonicNanos();
    TaskHandle handle;
    attempt_->refreshTask = handle;
    [](QPointer<PlaybackController> self, std::shared_ptr<resolver::StreamResolving> resolver,
       catalog::StreamRef stream, std::uint64_t generation, std::uint64_t started,
       core::CancellationToken token) -> QCoro::Task<> {
        // Without the eviction the resolver could answer from its cache with the very URL that is
        // about to expire.
        resolver->evict(stream.id());
        auto resolving = resolver->resolve(stream, resolver::ResolvePurpose::prefetch, token);
        const resolver::StreamResolveResult outcome = co_await std::move(resolving);
        // The attempt may have been replaced during the wait, and the result would then be stored
        // with the wrong stream.
        if (!self || !self->isCurrent(generation))
            co_return;
        const auto ms = std::llround(static_cast<double>(core::monotonicNanos() - started) / 1e6);
        const std::string id = stream.id().rawValue();
        const std::string source = sourceKey(stream);
        if (outcome) {
            self->attempt_->refreshed = *outcome;
            ++self->counters_.refreshes;
            self->recordMetric("refresh", {{"streamId", id},
                                           {"source", source},
                                           {"ok", true},
                                           {"ms", ms},
                                           {"expiresAt", outcome->stream.expiresAt.value_or(0)}});
            co_return;
        }
        // Cancellations are recorded here as well, but they return below without a retry.
        self->recordMetric("refresh", {{"streamId", id},
                                       {"source", source},
                                       {"ok", false},
                                       {"ms", ms},
                                       {"error", resolver::description(outcome.error())}});
        if (resolver::isCancellation(outcome.error()))
            co_return;
        if (self->attempt_->refreshTries >= self->configuration_.timings.refreshAttempts)
            co_return;
        QPointer<PlaybackController> weak = self;
        self->attempt_->refreshWork =
            self->scheduler_->schedule(self->configuration_.timings.refreshRetry, [weak, generation] {
                if (weak)
                    weak->performRefresh(generation);
            });
    }(QPointer<PlaybackController>(this), resolver_, attempt_->stream, generation, started, handle.token());
}

// ---- prefetch and pause ----

void PlaybackController::schedulePrefetch(const catalog::GenreID& genre)
{
    // A prefetch already held for this genre is kept. Otherwise a new call replaces the waiting
    // timer, so the delay counts from the latest call.
    if (!configuration_.prefetchEnabled || favouritesMode_)
        return;
    if (prefetch_ && prefetch_->genre == genre)
        return;
    if (prefetchWork_)
        prefetchWork_->cancel();
    // Remembers what was playing when the timer was set, so that performPrefetch can give up if
    // the stream has changed by the time it fires.
    const std::optional<catalog::StreamID> during =
        session_.current ? std::optional<catalog::StreamID>(session_.current->id()) : std::nullopt;
    QPointer<PlaybackController> self(this);
    prefetchWork_ = scheduler_->schedule(configuration_.timings.prefetchDelay, [self, genre, during] {
        if (self)
            self->performPrefetch(genre, during);
    });
}

// Picks the next stream and starts resolving it early. The conditions are checked here and again
// after the turn, since a pick or a phase change may come in between.
void PlaybackController::performPrefetch(const catalog::GenreID& genre, const std::optional<catalog::StreamID>& during)
{
    const std::optional<catalog::StreamID> current =
        session_.current ? std::optional<catalog::StreamID>(session_.current->id()) : std::nullopt;
    if (session_.phase != picker::PlaybackPhase::playing || session_.genre != genre || current != during || prefetch_)
        return;
    [](QPointer<PlaybackController> self, std::int64_t token, catalog::GenreID genre,
       std::optional<catalog::StreamID> during) -> QCoro::Task<> {
        // The resolver's status answers at once; the pick still runs after this call.
        co_await NextTurn{};
        if (!self)
            co_return;
        const resolver::ResolverStatus status = self->resolver_->status();
        // A changed pickToken_ shows that the state this prefetch was meant for has moved on, so
        // the pick is dropped.
        if (self->pickToken_ != token || self->session_.phase != picker::PlaybackPhase::playing
            || self->session_.genre != genre || self->prefetch_ || self->isShutDown_)
            co_return;
        const auto context = self->context(status, true);
        auto stream = self->picker_.next(genre, context, false, self->rng_);
        // The picker may have nothing to offer or may return the stream that was current when the
        // timer was set; neither is worth resolving ahead.
        if (!stream || (during && stream->id() == *during))
            co_return;
        self->startPrefetch(*stream, genre, resolver::ResolvePurpose::prefetch);
    }(QPointer<PlaybackController>(this), pickToken_, genre, during);
}

void PlaybackController::prefetchFinished(const catalog::StreamRef& stream,
                                          const resolver::StreamResolveResult& outcome)
{
    // A late answer for a prefetch that was dropped or replaced is ignored, without a metric and
    // without blaming the stream.
    if (!prefetch_ || prefetch_->stream.id() != stream.id())
        return;
    nlohmann::json fields = {{"streamId", stream.id().rawValue()}, {"source", sourceKey(stream)}};
    if (outcome) {
        prefetch_->state = Prefetch::State::ready;
        fields["ok"] = true;
        fields["ms"] = std::llround(outcome->elapsedMs);
        fields["tier"] = static_cast<int>(outcome->tier); // counted from 1
        fields["fromCache"] = outcome->fromCache;
        recordMetric("prefetch", fields);
        return;
    }
    const auto& error = outcome.error();
    fields["ok"] = false;
    fields["error"] = resolver::description(error);
    if (const auto* failure = std::get_if<resolver::ResolveFailure>(&error)) {
        // The failure class crosses from the resolver's enum to the picker's by its name. A name
        // the picker does not know is treated as an engine failure.
        const std::string name(resolver::toString(failure->failureClass));
        fields["class"] = name;
        const auto cls = picker::failureClassFromString(name).value_or(picker::FailureClass::engine);
        const core::Date now = time_->now();
        // The failure counts against both the stream and its source, just as if it had been tried
        // for playing. Dropping the prefetch lets another one be picked.
        picker_.recordFailure(stream.id(), cls, now);
        const auto event = breakers_.recordFailure(stream.source(), stream.id(), cls, now);
        breakerChanged(event);
        ++counters_.failures;
        prefetch_.reset();
    } else if (const auto* refused = std::get_if<resolver::ResolverError>(&error);
               refused && refused->kind == resolver::ResolverError::Kind::preempted) {
        // Preempted work says nothing about the stream, so the choice is kept as unresolved and no
        // failure is recorded. Any other error drops the prefetch, also without blame.
        prefetch_->state = Prefetch::State::unresolved;
    } else {
        prefetch_.reset();
    }
    recordMetric("prefetch", fields);
}

void PlaybackController::performPause()
{
    pausedAt_ = time_->now();
    // The coroutine holds its own shared_ptr, which keeps the engine alive until the pause has
    // finished.
    [](std::shared_ptr<PlayerEngine> player) -> QCoro::Task<> { co_await player->pause(); }(player_);
}

// ---- offline ----

void PlaybackController::scheduleOffline()
{
    // The first signal starts the wait and repeated ones do not extend it. Playing has a delay of
    // its own.
    if ((offlineWork_ && !offlineWork_->isCancelled()) || session_.phase == picker::PlaybackPhase::offline)
        return;
    const double delay = session_.phase == picker::PlaybackPhase::playing
                             ? configuration_.timings.offlineDebouncePlaying
                             : configuration_.timings.offlineDebounce;
    QPointer<PlaybackController> self(this);
    offlineWork_ = scheduler_->schedule(delay, [self] {
        if (!self)
            return;
        // Cleared before goOffline, which would otherwise cancel the very work item that is
        // running.
        self->offlineWork_.reset();
        self->goOffline("path");
    });
}

void PlaybackController::goOffline(const std::string& reason)
{
    if (offlineWork_) {
        offlineWork_->cancel();
        offlineWork_.reset();
    }
    using picker::PlaybackPhase;
    const auto phase = session_.phase;
    if (phase != PlaybackPhase::tuning && phase != PlaybackPhase::buffering && phase != PlaybackPhase::playing
        && phase != PlaybackPhase::paused)
        return;
    ++counters_.offlineEpisodes;
    // A paused session keeps its attempt, player and prefetch, and just learns of the lost network
    // through the event below.
    if (phase != PlaybackPhase::paused && session_.current) {
        const catalog::StreamRef stream = *session_.current;
        // Must be read before cancelAttempt(). A stream that was still loading is not marked, so
        // its return is not treated as a reload.
        if (attempt_ && attempt_->stage == Stage::playing)
            offlineInterrupted_ = stream.id();
        if (!stream.isRadio() && stream.kind() == catalog::StreamKind::mix) {
            auto position = player_->position().timePos;
            if (!position)
                position = lastPosition_.timePos;
            // Positions up to one second are not worth resuming: 0.8 is dropped, 83.2 is kept.
            if (position && *position > 1)
                pendingStart_ = PendingStart{stream.id(), *position};
        }
        if (prefetch_) {
            if (prefetch_->task)
                prefetch_->task->cancel();
            prefetch_.reset();
        }
        cancelAttempt();
        player_->stop();
    }
    const std::string streamID = session_.current ? session_.current->id().rawValue() : std::string();
    const std::int64_t position =
        pendingStart_ && std::isfinite(pendingStart_->seconds) ? std::llround(pendingStart_->seconds) : 0;
    recordMetric("offline", {{"reason", reason}, {"streamId", streamID}, {"position", position}});
    log_.notice(fmt::format("offline ({})", reason));
    dispatch(picker::SessionEvent::networkLost{});
}

void PlaybackController::networkCameBack()
{
    if (session_.phase != picker::PlaybackPhase::offline)
        return;
    const auto interrupted = offlineInterrupted_;
    // Taken and cleared at once, so that a later outage which interrupted nothing does not find an
    // old id.
    offlineInterrupted_.reset();
    recordMetric("online", {{"streamId", session_.current ? session_.current->id().rawValue() : std::string()}});
    ensurePrepared();
    ++userSerial_;
    // True only if the stream that was cut off is still the current one; after a change of stream
    // while offline, this is an ordinary start.
    const bool reload = interrupted && session_.current && *interrupted == session_.current->id();
    pendingTrigger_ = Trigger::now("networkRestored", reload);
    dispatch(picker::SessionEvent::networkRestored{});
    pendingTrigger_.reset();
}

void PlaybackController::dropIPBoundResolutions(std::function<void()> then)
{
    // Only prefetches from these two sources are dropped here. Those from other sources stay, and
    // the current attempt is not touched.
    if (prefetch_
        && (prefetch_->stream.source() == catalog::SourceKind::youtube
            || prefetch_->stream.source() == catalog::SourceKind::youtubeLive)) {
        if (prefetch_->task)
            prefetch_->task->cancel();
        prefetch_.reset();
    }
    [](QPointer<PlaybackController> self, std::shared_ptr<resolver::StreamResolving> resolver,
       std::function<void()> then) -> QCoro::Task<> {
        co_await NextTurn{};
        // The resolver is told even if the controller has gone. The callback comes afterwards, so
        // whatever it starts meets a resolver that already knows of the new path.
        resolver->networkPathChanged();
        if (self && then)
            then();
    }(QPointer<PlaybackController>(this), resolver_, std::move(then));
}

} // namespace playback
