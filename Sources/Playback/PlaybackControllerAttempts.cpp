// The stream attempt: its record and phase reactions, pick, resolve, load (with the radio host
// check and redirect retries) and first audio.
#include "Playback/PlaybackController.hpp"

#include <algorithm>
#include <cmath>
#include <expected>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <qcoro/qcorofuture.h>

#include "Catalog/Canonicaliser.hpp"
#include "Catalog/FeedDecoder.hpp"
#include "Catalog/RadioHostCheck.hpp"
#include "Core/Monotonic.hpp"
#include "Core/Numbers.hpp"
#include "Core/URLSplitter.hpp"
#include "Picker/Eligibility.hpp"
#include "Playback/LoadPlan.hpp"
#include "Playback/RadioRedirects.hpp"
#include "Playback/SourceKey.hpp"

namespace playback {

using picker::PlaybackPhase;

namespace {

picker::FailureClass failureClassOf(resolver::ResolveFailureClass cls)
{
    switch (cls) {
    case resolver::ResolveFailureClass::unavailable:
        return picker::FailureClass::unavailable;
    case resolver::ResolveFailureClass::transient:
        return picker::FailureClass::transient;
    case resolver::ResolveFailureClass::engine:
        return picker::FailureClass::engine;
    case resolver::ResolveFailureClass::botCheck:
        return picker::FailureClass::botCheck;
    }
    return picker::FailureClass::engine;
}

double millisBetween(std::uint64_t from, std::uint64_t to)
{
    return to > from ? double(to - from) / 1e6 : 0.0;
}

} // namespace

// ---- the attempt ----

std::uint64_t PlaybackController::ensureAttempt(const catalog::StreamRef& stream)
{
    if (attempt_ && attempt_->stream.id() == stream.id() && attempt_->stage != Stage::playing)
        return attempt_->generation;
    cancelAttempt();
    ++generation_;
    player_->prepareForLoad();
    Trigger trigger;
    bool prefetched = false;
    if (pendingPick_ && pendingPick_->id == stream.id()) {
        trigger = pendingPick_->trigger;
        prefetched = pendingPick_->prefetched;
    } else {
        trigger = pendingTrigger_ ? *pendingTrigger_ : Trigger::now("auto");
        pendingTrigger_.reset();
    }
    pendingPick_.reset();
    attempt_.emplace(generation_, stream, std::move(trigger), core::monotonicNanos(), prefetched);
    return generation_;
}

void PlaybackController::cancelAttempt()
{
    if (!attempt_)
        return;
    cancelAttemptWork();
    if (attempt_->task)
        attempt_->task->cancel();
    if (attempt_->timer)
        attempt_->timer->cancel();
    breakers_.releaseProbe(attempt_->stream.id());
    attempt_.reset();
}

// Re-armed on every phase change; fires only if the phase is still quiet by then.
void PlaybackController::armOutputSuspension(PlaybackPhase phase)
{
    if (suspendWork_) {
        suspendWork_->cancel();
        suspendWork_.reset();
    }
    const auto isQuiet = [](PlaybackPhase candidate) {
        return candidate == PlaybackPhase::paused || candidate == PlaybackPhase::idle
               || candidate == PlaybackPhase::failed;
    };
    if (!isQuiet(phase))
        return;
    QPointer<PlaybackController> self(this);
    suspendWork_ = scheduler_->schedule(configuration_.timings.suspendOutputAfter, [self, isQuiet] {
        if (self && isQuiet(self->session_.phase))
            self->player_->suspendOutput();
    });
}

// Output suspension while nothing plays, and the position tick while something does.
void PlaybackController::phaseChanged(PlaybackPhase from, PlaybackPhase to)
{
    armOutputSuspension(to);
    if (from == PlaybackPhase::paused && to != PlaybackPhase::paused && to != PlaybackPhase::offline)
        pausedAt_.reset();
    if (tickWork_) {
        tickWork_->cancel();
        tickWork_.reset();
    }
    if (to == PlaybackPhase::paused)
        return;
    if (to == PlaybackPhase::playing) {
        scheduleTick();
        return;
    }
    lastPosition_ = PlayerPosition{};
}

void PlaybackController::record(const catalog::StreamID& id, const picker::PickOutcome& outcome)
{
    catalog::SourceKind source = id.source();
    if (attempt_ && attempt_->stream.id() == id)
        source = attempt_->stream.source();
    else if (const catalog::StreamRef* entry = catalog_.stream(id))
        source = entry->source();
    const core::Date now = time_->now();
    if (outcome.isSuccess()) {
        picker_.recordSuccess(id);
        breakerChanged(breakers_.recordSuccess(source, id, now));
        if (attempt_ && attempt_->trigger.reload)
            return;
        library_.recordPlay(id, session_.genre, now);
        if (auto ref = savable(id))
            library_.remember(*ref);
        return;
    }
    const picker::FailureClass cls = *outcome.failureClass;
    ++counters_.failures;
    if (recovering_ && recovering_->id == id)
        recovering_.reset();
    picker_.recordFailure(id, cls, now);
    breakerChanged(breakers_.recordFailure(source, id, cls, now));
}

// ---- pick and resolve ----

void PlaybackController::performPick(const catalog::GenreID& genre, bool fastStart)
{
    cancelAttempt();
    ++pickToken_;
    pickInFlight_ = pickToken_;
    // The stream's load follows the pick: the player readies itself meanwhile.
    player_->prepareForLoad();
    Trigger trigger = pendingTrigger_ ? *pendingTrigger_ : Trigger::now("auto");
    pendingTrigger_.reset();
    [](QPointer<PlaybackController> self, std::int64_t token, catalog::GenreID genre, bool fastStart,
       Trigger trigger) -> QCoro::Task<> {
        // Not inline: the pick's outcome is a session event of its own, after this dispatch.
        co_await NextTurn{};
        if (!self)
            co_return;
        if (self->preparation_.isValid()) {
            const core::SharedTask<bool> preparation = self->preparation_;
            (void)co_await preparation;
        }
        if (!self)
            co_return;
        if (self->pickInFlight_ == token)
            self->pickInFlight_.reset();
        if (self->pickToken_ != token || self->isShutDown_)
            co_return;
        const resolver::ResolverStatus status = self->resolver_->status();
        if (self->pickToken_ != token || self->isShutDown_)
            co_return;
        self->finishPick(genre, fastStart, status, trigger);
    }(QPointer<PlaybackController>(this), pickToken_, genre, fastStart, std::move(trigger));
}

void PlaybackController::finishPick(const catalog::GenreID& genre, bool fastStart,
                                    const resolver::ResolverStatus& status, const Trigger& trigger)
{
    const picker::PickContext pickContext = context(status, false);
    std::optional<catalog::StreamRef> chosen;
    bool prefetched = false;
    if (prefetch_) {
        if (prefetch_->genre == genre) {
            const auto health = picker_.health(prefetch_->stream.id());
            if (!picker::Eligibility::reason(prefetch_->stream, health ? &*health : nullptr, pickContext)) {
                chosen = prefetch_->stream;
                prefetched = true;
            }
        }
        prefetch_.reset();
    }
    if (prefetchWork_)
        prefetchWork_->cancel();
    if (favouritesMode_) {
        chosen = nextFavourite(pickContext);
        prefetched = false;
    } else if (!chosen) {
        chosen = picker_.next(genre, pickContext, fastStart, rng_);
    }
    if (!chosen) {
        const auto why = picker_.unavailableReason(genre, pickContext);
        const std::string reason = why ? std::string(picker::toString(*why)) : std::string("none");
        recordMetric("pick", {{"genre", genre.rawValue()}, {"none", true}, {"reason", reason}});
        note("unavailable", "nothing playable in " + genre.rawValue() + " (" + reason + ")", std::nullopt, "pick");
    } else {
        pendingPick_ = PendingPick{chosen->id(), trigger, prefetched};
        const core::Date now = time_->now();
        if (breakers_.state(chosen->source(), now) == picker::SourceBreaker::State::halfOpen) {
            breakers_.notePicked(chosen->source(), chosen->id(), now);
            recordMetric("breaker", {{"platform", sourceKey(catalog::platform(chosen->source()))},
                                     {"change", "probe"},
                                     {"streamId", chosen->id().rawValue()}});
        }
        recordMetric("pick", {{"streamId", chosen->id().rawValue()},
                              {"source", sourceKey(chosen->source())},
                              {"genre", genre.rawValue()},
                              {"fastStart", fastStart},
                              {"prefetch", prefetched},
                              {"trigger", trigger.name}});
    }
    dispatch(picker::SessionEvent::picked{genre, chosen});
}

void PlaybackController::performResolve(const catalog::StreamRef& stream)
{
    const std::uint64_t generation = ensureAttempt(stream);
    attempt_->stage = Stage::resolving;
    if (attempt_->task)
        attempt_->task->cancel();
    if (attempt_->timer)
        attempt_->timer->cancel();
    QPointer<PlaybackController> self(this);
    attempt_->timer = scheduler_->schedule(configuration_.timings.resolveTimeout, [self, generation] {
        if (self)
            self->resolveTimedOut(generation);
    });
    TaskHandle handle;
    attempt_->task = handle;
    [](QPointer<PlaybackController> self, std::shared_ptr<resolver::StreamResolving> resolver,
       catalog::StreamRef stream, std::uint64_t generation, core::CancellationToken token) -> QCoro::Task<> {
        co_await NextTurn{};
        if (!self || token.isCancelled())
            co_return;
        auto resolving = resolver->resolve(stream, resolver::ResolvePurpose::userPick, token);
        const resolver::StreamResolveResult outcome = co_await std::move(resolving);
        if (!self)
            co_return;
        if (outcome)
            self->resolveSucceeded(generation, *outcome);
        else
            self->resolveFailed(generation, outcome.error());
    }(self, resolver_, stream, generation, handle.token());
}

void PlaybackController::resolveTimedOut(std::uint64_t generation)
{
    if (!isCurrent(generation) || attempt_->stage != Stage::resolving)
        return;
    if (attempt_->task)
        attempt_->task->cancel();
    const catalog::StreamRef stream = attempt_->stream;
    note("transient",
         fmt::format("resolve took over {} s", static_cast<std::int64_t>(configuration_.timings.resolveTimeout)),
         stream, "resolve", std::string("timeout"));
    dispatch(picker::SessionEvent::resolveFailed{stream.id(), picker::FailureClass::transient});
}

void PlaybackController::resolveSucceeded(std::uint64_t generation, const resolver::StreamResolution& resolution)
{
    if (!isCurrent(generation))
        return;
    if (attempt_->timer)
        attempt_->timer->cancel();
    attempt_->resolution = resolution;
    const catalog::StreamRef stream = attempt_->stream;
    adoptResolvedTitle(resolution.stream, stream.id());
    if (!isCurrent(generation))
        return;
    switch (resolution.availability.kind) {
    case resolver::Availability::Kind::wait: {
        const double seconds = resolution.availability.seconds;
        recordMetric("availableAt.wait", {{"streamId", stream.id().rawValue()}, {"waitSec", seconds}});
        QPointer<PlaybackController> self(this);
        const catalog::StreamID id = stream.id();
        attempt_->timer = scheduler_->schedule(seconds, [self, generation, id] {
            if (self && self->isCurrent(generation))
                self->dispatch(picker::SessionEvent::resolved{id});
        });
        return;
    }
    case resolver::Availability::Kind::deferred:
        deferred(stream, resolution.availability.seconds, "availableAt");
        return;
    case resolver::Availability::Kind::now:
        dispatch(picker::SessionEvent::resolved{stream.id()});
        return;
    }
}

void PlaybackController::resolveFailed(std::uint64_t generation, const resolver::StreamResolveFailure& error)
{
    if (!isCurrent(generation))
        return;
    if (attempt_->timer)
        attempt_->timer->cancel();
    const catalog::StreamRef stream = attempt_->stream;
    const auto fail = [&](picker::FailureClass cls) {
        dispatch(picker::SessionEvent::resolveFailed{stream.id(), cls});
    };
    if (std::holds_alternative<core::CancellationError>(error))
        return;
    if (const auto* failure = std::get_if<resolver::ResolveFailure>(&error)) {
        if (failure->failureClass == resolver::ResolveFailureClass::transient && networkStatus_
            && !networkStatus_->isSatisfied) {
            goOffline("failure while the path is down");
            return;
        }
        note(std::string(resolver::toString(failure->failureClass)), failure->description(), stream, "resolve",
             failure->reason);
        fail(failureClassOf(failure->failureClass));
        return;
    }
    if (const auto* refusal = std::get_if<resolver::StreamResolveError>(&error)) {
        switch (refusal->kind) {
        case resolver::StreamResolveError::Kind::notResolvable:
            ++counters_.unhandledErrors;
            note("internal", refusal->description(), stream, "resolve");
            fail(picker::FailureClass::unavailable);
            return;
        case resolver::StreamResolveError::Kind::noToken:
        case resolver::StreamResolveError::Kind::sourceBlocked:
            deferred(stream, 0, refusal->description());
            return;
        case resolver::StreamResolveError::Kind::engineMissing:
            note("engine", refusal->description(), stream, "resolve");
            fail(picker::FailureClass::engine);
            return;
        }
    }
    if (const auto* backend = std::get_if<resolver::ResolverError>(&error);
        backend && backend->kind == resolver::ResolverError::Kind::preempted) {
        note("transient", "pre-empted", stream, "resolve");
        fail(picker::FailureClass::transient);
        return;
    }
    ++counters_.unhandledErrors;
    note("internal", resolver::description(error), stream, "resolve");
    fail(picker::FailureClass::transient);
}

void PlaybackController::deferred(const catalog::StreamRef& stream, double seconds, const std::string& reason)
{
    breakers_.releaseProbe(stream.id());
    ++counters_.deferrals;
    ++deferralsInARow_;
    recordMetric("deferred", {{"streamId", stream.id().rawValue()},
                              {"source", sourceKey(stream.source())},
                              {"waitSec", std::round(seconds)},
                              {"reason", reason}});
    note("deferred", reason, stream, "resolve");
    if (deferralsInARow_ > configuration_.maxDeferralsInARow) {
        deferralsInARow_ = 0;
        dispatch(picker::SessionEvent::resolveFailed{stream.id(), picker::FailureClass::transient});
    } else {
        dispatch(picker::SessionEvent::resolveDeferred{stream.id()});
    }
}

void PlaybackController::adoptResolvedTitle(const resolver::ResolvedStream& resolved, const catalog::StreamID& id)
{
    if (!openedLinks_.contains(id) || catalog_.stream(id) || !session_.current || session_.current->id() != id
        || session_.current->isRadio())
        return;
    const catalog::StreamRef& current = *session_.current;
    const auto cleaned = [](const std::optional<std::string>& text) -> std::optional<std::string> {
        if (!text)
            return std::nullopt;
        auto clean = catalog::FeedDecoder::cleanText(*text);
        if (!clean || clean->empty())
            return std::nullopt;
        return clean;
    };
    const std::string title = cleaned(resolved.title).value_or(current.title());
    const std::string creator = cleaned(resolved.uploader).value_or(current.creator());
    std::optional<std::int64_t> duration = current.durationSec();
    if (!duration && resolved.duration && std::isfinite(*resolved.duration) && *resolved.duration > 0)
        duration = static_cast<std::int64_t>(std::llround(*resolved.duration));
    if (title == current.title() && creator == current.creator() && duration == current.durationSec())
        return;
    auto updated =
        catalog::StreamRef::make({current.id(), current.source(), current.ref(), current.kind(), title, creator,
                                  current.genres(), duration, current.weight(), current.homepage()});
    if (!updated)
        return;
    session_.current = *updated;
    library_.remember(*updated);
    schedulePersist();
    publish();
}

std::optional<std::string> PlaybackController::currentProxy()
{
    const core::ProxyResolution resolution = proxyProvider_();
    if (lastProxy_ && *lastProxy_ == resolution)
        return resolution.url;
    lastProxy_ = resolution;
    if (resolution.url || resolution.unsupported) {
        log_.info("proxy: " + resolution.description());
        recordMetric("proxy", {{"origin", std::string(core::toString(resolution.origin))},
                               {"url", resolution.url.value_or("")},
                               {"unsupported", resolution.unsupported.value_or("")}});
    }
    return resolution.url;
}

// ---- load ----

void PlaybackController::performLoad(const catalog::StreamRef& stream)
{
    const std::uint64_t generation = ensureAttempt(stream);
    attempt_->stage = Stage::loading;
    if (attempt_->timer)
        attempt_->timer->cancel();
    if (audioFault_)
        return;
    const std::optional<std::string> proxy = currentProxy();
    const std::string title = LoadPlan::displayTitle(stream);
    if (stream.isRadio()) {
        const bool check = configuration_.radioRedirectCheck;
        std::int64_t hops = 0;
        if (check) {
            if (auto learned = radioHops_.find(stream.id()); learned != radioHops_.end())
                hops = learned->second;
        }
        if (attempt_->task)
            attempt_->task->cancel();
        TaskHandle handle;
        attempt_->task = handle;
        [](QPointer<PlaybackController> self, catalog::StreamRef stream, std::shared_ptr<catalog::HostResolving> hosts,
           std::shared_ptr<RedirectFetching> fetcher, std::optional<std::string> proxy, std::int64_t hops,
           std::uint64_t generation, std::string title, bool check, core::CancellationToken token) -> QCoro::Task<> {
            // The station's host is looked up from here, while the window draws the pick: its answer
            // then comes ahead of the drawing still queued, and the load does not wait behind it.
            const std::optional<std::string> stationURL = catalog::Canonicaliser::url(stream.source(), stream.ref());
            std::optional<QCoro::Task<std::expected<core::URLParts, catalog::CanonicalError>>> checking;
            if (stationURL)
                checking.emplace(catalog::RadioHostCheck::check(*stationURL, *hosts));
            co_await NextTurn{};
            if (!self || token.isCancelled())
                co_return;
            if (!stationURL) {
                self->radioCheckFailed(generation, RadioRedirects::Failure{catalog::CanonicalError::malformedURL()});
                co_return;
            }
            const auto checked = co_await std::move(*checking);
            if (!self || token.isCancelled())
                co_return;
            if (!checked) {
                self->radioCheckFailed(generation, RadioRedirects::Failure{checked.error()});
                co_return;
            }
            std::string url = *stationURL;
            std::optional<RadioRedirects::Walk> walked;
            if (hops > 0) {
                auto walking = RadioRedirects::walk(*stationURL, *hosts, *fetcher, hops);
                const auto walk = co_await std::move(walking);
                if (!self || token.isCancelled())
                    co_return;
                if (!walk) {
                    self->radioCheckFailed(generation, RadioRedirects::Failure{walk.error()});
                    co_return;
                }
                walked = *walk;
                url = walk->url;
            }
            mpv::LoadFileOptions options = LoadPlan::radio(title, proxy);
            if (check)
                options.lavf.emplace_back("max_redirects", "0");
            if (!self->isCurrent(generation))
                co_return;
            self->attempt_->radioHops = walked ? walked->hops : 0;
            self->attempt_->radioOptions = options;
            if (walked)
                self->radioWalked(stream, *walked);
            self->startLoad(generation, url, options);
        }(QPointer<PlaybackController>(this), stream, hosts_, redirectFetcher_, proxy, hops, generation, title, check,
                                                                                                   handle.token());
        return;
    }
    if (!attempt_->resolution) {
        ++counters_.unhandledErrors;
        loadFailed(generation, picker::FailureClass::transient, "no resolution to load", "load");
        return;
    }
    std::optional<double> start;
    if (pendingStart_ && pendingStart_->id == stream.id())
        start = pendingStart_->seconds;
    pendingStart_.reset();
    const resolver::ResolvedStream resolved = attempt_->resolution->stream;
    startLoad(generation, resolved.url, LoadPlan::options(resolved, title, proxy, start));
}

QCoro::Task<> PlaybackController::runWhenPrepared(QFuture<void> prepared, std::vector<std::function<void()>> work)
{
    // The player's own wait on the same future was set up first and resumes first.
    co_await prepared;
    for (auto& given : work)
        given();
}

void PlaybackController::startLoad(std::uint64_t generation, const std::string& url,
                                   const mpv::LoadFileOptions& options)
{
    if (!isCurrent(generation))
        return;
    if (session_.phase != PlaybackPhase::buffering || !session_.current
        || session_.current->id() != attempt_->stream.id())
        return;
    auto loaded = player_->load(PlayerLoadRequest{url, options});
    // A load given while the client is still being made goes on to it once it is made: the work
    // waits for that too, or it would hold the load back on this thread.
    auto afterGiven = std::exchange(afterLoadGiven_, {});
    if (QFuture<void> prepared = player_->whenPrepared(); !prepared.isFinished()) {
        runWhenPrepared(std::move(prepared), std::move(afterGiven));
    } else {
        for (auto& given : afterGiven)
            given();
    }
    if (!isCurrent(generation))
        return;
    if (!loaded) {
        ++counters_.unhandledErrors;
        loadFailed(generation, picker::FailureClass::transient, "loadfile: " + loaded.error().description(), "load");
        return;
    }
    attempt_->loadID = *loaded;
    attempt_->loadedURL = url;
    armFirstAudioTimer(generation);
}

void PlaybackController::armFirstAudioTimer(std::uint64_t generation)
{
    if (attempt_->timer)
        attempt_->timer->cancel();
    double seconds = configuration_.timings.firstAudioTimeout;
    if (recovering_ && recovering_->undelivered && recovering_->id == attempt_->stream.id()
        && attempt_->trigger.name == "recover")
        seconds = std::min(seconds, configuration_.timings.stalledReloadTimeout);
    attempt_->firstAudioSeconds = seconds;
    QPointer<PlaybackController> self(this);
    attempt_->timer = scheduler_->schedule(seconds, [self, generation] {
        if (self)
            self->firstAudioTimedOut(generation);
    });
}

// The sound device went or came back. A load waiting for first audio meanwhile is not the
// station's fault: its wait starts again once the output is back.
void PlaybackController::outputChanged(const std::optional<std::string>& loss)
{
    outputLoss_ = loss;
    if (attempt_ && attempt_->stage == Stage::loading && attempt_->loadID) {
        if (!loss)
            armFirstAudioTimer(attempt_->generation);
        else if (attempt_->timer) {
            attempt_->timer->cancel();
            attempt_->timer.reset();
        }
    }
    publish();
}

void PlaybackController::loadFailed(std::uint64_t generation, picker::FailureClass cls, const std::string& message,
                                    const std::string& stage)
{
    if (!isCurrent(generation))
        return;
    if (cls == picker::FailureClass::transient && networkStatus_ && !networkStatus_->isSatisfied) {
        goOffline("failure while the path is down");
        return;
    }
    const catalog::StreamRef stream = attempt_->stream;
    note(std::string(picker::toString(cls)), message, stream, stage);
    dispatch(picker::SessionEvent::playbackFailed{stream.id(), cls});
}

void PlaybackController::radioCheckFailed(std::uint64_t generation, const RadioRedirects::Failure& error)
{
    const picker::FailureClass cls =
        error.isRefusedHost() ? picker::FailureClass::unavailable : picker::FailureClass::transient;
    loadFailed(generation, cls, "radio host check: " + error.description(), "dns");
}

void PlaybackController::radioWalked(const catalog::StreamRef& stream, const RadioRedirects::Walk& walk)
{
    const auto parts = core::URLSplitter::split(walk.url);
    const std::string host = parts && parts->host ? *parts->host : std::string();
    recordMetric("radio.redirects", {{"streamId", stream.id().rawValue()},
                                     {"hops", walk.hops},
                                     {"complete", walk.complete},
                                     {"ms", walk.ms},
                                     {"host", host}});
}

bool PlaybackController::retryRadioRedirect(const Attempt& attempt, const std::string& message,
                                            picker::FailureClass cls)
{
    if (!attempt.stream.isRadio() || !configuration_.radioRedirectCheck || attempt.stage != Stage::loading
        || attempt.radioRetries > 2 || !attempt.loadedURL || !attempt.radioOptions)
        return false;
    if (!isCurrent(attempt.generation))
        return false;
    ++attempt_->radioRetries;
    TaskHandle handle;
    attempt_->task = handle;
    [](QPointer<PlaybackController> self, std::string loadedURL, std::int64_t hops,
       std::shared_ptr<catalog::HostResolving> hosts, std::shared_ptr<RedirectFetching> fetcher,
       catalog::StreamRef stream, picker::FailureClass cls, std::string message, std::uint64_t generation,
       mpv::LoadFileOptions options, core::CancellationToken token) -> QCoro::Task<> {
        co_await NextTurn{};
        if (!self || token.isCancelled())
            co_return;
        auto stepping = RadioRedirects::next(loadedURL, hops, *hosts, *fetcher);
        const auto target = co_await std::move(stepping);
        if (!self || token.isCancelled())
            co_return;
        if (!target) {
            self->radioCheckFailed(generation, target.error());
            co_return;
        }
        if (!self->isCurrent(generation))
            co_return;
        if (!*target) {
            self->radioHops_.erase(stream.id());
            self->note(std::string(picker::toString(cls)), message, stream, "load");
            self->dispatch(picker::SessionEvent::playbackFailed{stream.id(), cls});
            co_return;
        }
        self->attempt_->radioHops = hops + 1;
        const auto parts = core::URLSplitter::split(**target);
        self->recordMetric("radio.redirects", {{"streamId", stream.id().rawValue()},
                                               {"hops", hops + 1},
                                               {"complete", false},
                                               {"host", parts && parts->host ? *parts->host : std::string()},
                                               {"learned", true}});
        self->startLoad(generation, **target, options);
    }(QPointer<PlaybackController>(this), *attempt.loadedURL, attempt.radioHops, hosts_, redirectFetcher_,
                                                                    attempt.stream, cls, message, attempt.generation,
                                                                    *attempt.radioOptions, handle.token());
    return true;
}

// ---- first audio ----

void PlaybackController::firstAudio(const Attempt& attempt, std::uint64_t nanos)
{
    if (!isCurrent(attempt.generation))
        return;
    if (attempt_->timer) {
        attempt_->timer->cancel();
        attempt_->timer.reset();
    }
    attempt_->stage = Stage::playing;
    attempt_->playingSince = time_->now();

    const double ms = millisBetween(attempt.trigger.nanos, nanos);
    const double attemptMs = millisBetween(attempt.attemptNanos, nanos);
    std::optional<std::int64_t> tier;
    if (attempt.resolution)
        tier = static_cast<std::int64_t>(attempt.resolution->tier); // jsless is 1
    const TTFAInfo info{core::Numbers::rounded(ms, 1),
                        core::Numbers::rounded(attemptMs, 1),
                        attempt.stream.source(),
                        attempt.stream.id(),
                        tier,
                        attempt.prefetched,
                        attempt.resolution ? attempt.resolution->fromCache : false,
                        attempt.trigger.name,
                        time_->now()};
    const auto keepNewest = [](std::vector<TTFAInfo>& list, const TTFAInfo& record, std::size_t limit) {
        list.push_back(record);
        if (list.size() > limit)
            list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(list.size() - limit));
    };
    keepNewest(recentTTFA_, info, 50);
    keepNewest(ttfaHistory_, info, 200);

    const double wholeMs = std::round(ms);
    nlohmann::json fields = {{"ms", wholeMs},
                             {"attemptMs", std::round(attemptMs)},
                             {"source", sourceKey(attempt.stream.source())},
                             {"streamId", attempt.stream.id().rawValue()},
                             {"prefetched", attempt.prefetched},
                             {"fromCache", info.fromCache},
                             {"trigger", attempt.trigger.name},
                             {"reload", attempt.trigger.reload}};
    if (info.tier)
        fields["tier"] = *info.tier;
    if (session_.genre)
        fields["genre"] = session_.genre->rawValue();
    recordMetric("ttfa", fields);
    deferralsInARow_ = 0;

    const std::vector<std::string> guards = player_->guardFailures();
    if (!guards.empty()) {
        std::string text;
        for (const auto& guard : guards)
            text += (text.empty() ? "" : "; ") + guard;
        raiseAudioFault(text);
        return;
    }
    if (!attempt.trigger.reload) {
        ++counters_.streamsStarted;
        backStack_.push_back(attempt.stream.id());
        if (backStack_.size() > 50)
            backStack_.erase(backStack_.begin(),
                             backStack_.begin() + static_cast<std::ptrdiff_t>(backStack_.size() - 50));
    }
    lastPosition_ = player_->position();
    if (attempt.stream.isRadio() && configuration_.radioRedirectCheck) {
        const auto found = radioHops_.find(attempt.stream.id());
        const std::optional<std::int64_t> before =
            found == radioHops_.end() ? std::nullopt : std::optional<std::int64_t>(found->second);
        const std::optional<std::int64_t> after =
            attempt_->radioHops > 0 ? std::optional<std::int64_t>(attempt_->radioHops) : std::nullopt;
        if (before != after) {
            if (after)
                radioHops_[attempt.stream.id()] = *after;
            else
                radioHops_.erase(attempt.stream.id());
            schedulePersist();
        }
    }
    if (recovering_ && recovering_->id == attempt.stream.id()) {
        nlohmann::json resumed = {{"streamId", attempt.stream.id().rawValue()},
                                  {"ms", wholeMs},
                                  {"source", sourceKey(attempt.stream.source())},
                                  {"fromCache", info.fromCache}};
        if (recovering_->savedPosition)
            resumed["savedPosition"] = core::Numbers::rounded(*recovering_->savedPosition, 1);
        if (lastPosition_.timePos)
            resumed["resumedPosition"] = core::Numbers::rounded(*lastPosition_.timePos, 1);
        attempt_->reloadAfterStall = recovering_->undelivered;
        recovering_.reset();
        recordMetric("recover.resumed", resumed);
    }
    const std::uint64_t generation = attempt.generation;
    dispatch(picker::SessionEvent::started{attempt.stream.id()});
    scheduleRefresh(generation);
}

void PlaybackController::firstAudioTimedOut(std::uint64_t generation)
{
    if (!isCurrent(generation) || attempt_->stage != Stage::loading)
        return;
    if (outputLoss_)
        return; // the output's return starts the wait again
    player_->stop();
    if (!networkStatus_ || networkStatus_->isSatisfied) {
        const catalog::StreamRef stream = attempt_->stream;
        note("transient", fmt::format("no audio within {} s", static_cast<std::int64_t>(attempt_->firstAudioSeconds)),
             stream, "firstAudio", std::string("timeout"));
        dispatch(picker::SessionEvent::playbackFailed{stream.id(), picker::FailureClass::transient});
        return;
    }
    goOffline("failure while the path is down");
}

bool PlaybackController::endedEarly(const Attempt& attempt) const
{
    if (attempt.stream.isRadio() || attempt.stream.kind() != catalog::StreamKind::mix)
        return false;
    const auto& duration = lastPosition_.duration;
    const auto& position = lastPosition_.timePos;
    if (!duration || !std::isfinite(*duration) || *duration <= 0 || !position)
        return false;
    return *position < *duration - configuration_.timings.prematureEndMargin;
}

} // namespace playback
