/*
 * Answers requests for playable streams from a cache, from a run already under way, or from a new
 * engine run, tried in that order. A new run charges a token for YouTube and starts perform, which
 * picks a tier, may run the engine a second time and passes a success to complete for caching.
 * Callers of the same id share one flight through join. The token bucket, the YouTube pause and
 * the tier memory persist through saveState. Members are changed without locks, so calls have to
 * come from one thread.
 */
#include "Resolver/Resolution/StreamResolver.hpp"
#include "Core/ProcessEnvironment.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include <QMetaObject>

#include <fmt/format.h>

#include "Catalog/Canonicaliser.hpp"
#include "Core/Monotonic.hpp"
#include "Core/SystemProxy.hpp"
#include "Resolver/Resolution/ResolverSettings.hpp"

namespace resolver {

namespace {

// Both kinds share one token bucket, one pause and one tier preference.
bool isYouTube(catalog::SourceKind source)
{
    return source == catalog::SourceKind::youtube || source == catalog::SourceKind::youtubeLive;
}

// Every alternative of ResolveError has to convert to StreamResolveFailure, or this does not
// compile.
StreamResolveFailure passOn(const ResolveError& error)
{
    return std::visit([](const auto& value) -> StreamResolveFailure { return value; }, error);
}

// Swift-like list text: ["a", "b"].
std::string listText(const std::vector<std::string>& values)
{
    std::string text = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            text += ", ";
        text += '"' + values[i] + '"';
    }
    return text + "]";
}

} // namespace

StreamResolver::StreamResolver(Configuration configuration)
    : backend_(std::move(configuration.backend))
    , time_(std::move(configuration.time))
    , stateFile_(std::move(configuration.stateFile))
    , probe_(std::move(configuration.probe))
    , metrics_(std::move(configuration.metrics))
    , faults_(configuration.faults)
    , proxyProvider_(configuration.proxyProvider ? std::move(configuration.proxyProvider) : systemProxy())
    , sleeper_(configuration.sleeper ? std::move(configuration.sleeper) : std::make_shared<core::TimerSleeper>())
    , monotonicSeconds_(configuration.monotonicSeconds
                            ? std::move(configuration.monotonicSeconds)
                            : std::function<double()>([] { return static_cast<double>(core::monotonicNanos()) / 1e9; }))
    , log_(core::Log::logger("resolver"))
    , context_(std::make_unique<QObject>())
{
    if (stateFile_)
        state_ = ResolverState::load(*stateFile_);
    const auto now = time_->now();
    // With no saved bucket the resolver starts with a full burst. When the saved anchor lies in
    // the future, the anchor moves to now but the token count is kept, so setting the clock back
    // does not hand out a full bucket.
    if (!state_.bucket)
        bucket_ = TokenBucket(now, TokenBucket::burst);
    else if (state_.bucket->anchor > now)
        bucket_ = TokenBucket(now, state_.bucket->tokens); // the clock went back
    else
        bucket_ = *state_.bucket;
}

// The resolver lives as long as the process; this only stops engine children of flights still
// running at exit.
StreamResolver::~StreamResolver()
{
    for (auto& [id, flight] : flights_)
        flight.cancel->cancel();
}

StreamResolver::ProxyProvider StreamResolver::systemProxy()
{
    return [] { return core::SystemProxy::current(core::processEnvironment()).url; };
}

// Cuts the user and password from a URL before it is logged. The search stops at the first /, ? or
// # after the scheme, so an @ in the path is left alone, and it takes the last @, since a password
// may hold one itself. For example, u:p@host:80/x becomes host:80/x.
std::string StreamResolver::withoutCredentials(const std::string& url)
{
    const auto scheme = url.find("://");
    const std::size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    const auto end = url.find_first_of("/?#", start);
    const std::string_view authority =
        std::string_view(url).substr(start, end == std::string::npos ? std::string::npos : end - start);
    const auto at = authority.rfind('@');
    if (at == std::string_view::npos)
        return url;
    return url.substr(0, start) + url.substr(start + at + 1);
}

void StreamResolver::setEngineConfig(const catalog::EngineConfig& config)
{
    // The settings go in unchecked; the backend answers with the texts of the values it refused,
    // which are logged and do not stop the call.
    const auto rejected = backend_->setSettings(ResolverSettings(config));
    if (!rejected.empty())
        log_.error(fmt::format("feed engine values rejected: {}", core::Log::pub(listText(rejected))));
}

QCoro::Task<void> StreamResolver::setEngine(std::optional<std::filesystem::path> engine)
{
    engineReady_ = engine.has_value();
    backend_->setEngine(std::move(engine));
    co_return;
}

std::optional<ResolvedStream> StreamResolver::cached(const catalog::StreamID& id)
{
    return cache_.lookup(id, time_->now());
}

// The end is exclusive: at exactly youtubeBlockedUntil the pause is over. A past date is not
// cleared, it just stops counting.
bool StreamResolver::youtubePaused(core::Date now) const
{
    return state_.youtubeBlockedUntil && now < *state_.youtubeBlockedUntil;
}

ResolverStatus StreamResolver::status()
{
    const auto now = time_->now();
    ResolverStatus status;
    status.youtubeTokens = bucket_.available(now);
    status.readyIDs = cache_.readyIDs(now);
    status.cachedIDs = cache_.validIDs(now);
    // The pause is listed under youtube alone, though it holds for youtubeLive too.
    if (youtubePaused(now))
        status.openSources.insert(catalog::SourceKind::youtube);
    if (state_.tier.prefersTier2(now))
        status.preferTier2Until = state_.tier.preferTier2Until;
    status.engineReady = engineReady_;
    status.quickJS = backend_->hasQuickJS();
    return status;
}

std::vector<catalog::StreamID> StreamResolver::networkPathChanged()
{
    auto dropped = cache_.networkPathChanged();
    if (!dropped.empty()) {
        log_.info(fmt::format("network path changed: dropped {} YouTube resolution(s)", dropped.size()));
        record("cache.drop", {{"reason", "networkPath"}, {"count", dropped.size()}});
    }
    return dropped;
}

// Takes a pause decided by the caller. It can only lengthen the running one: an end that has
// passed, or is not later than the stored end, changes nothing and writes no file.
void StreamResolver::blockPlatform(catalog::SourceKind source, core::Date until)
{
    if (!isYouTube(source))
        return;
    const auto now = time_->now();
    if (!(until > now) || (state_.youtubeBlockedUntil && !(until > *state_.youtubeBlockedUntil)))
        return;
    state_.youtubeBlockedUntil = until;
    log_.notice(fmt::format("YouTube paused until {} (source breaker)", core::Log::pub(dateDescription(until))));
    saveState();
}

QCoro::Task<std::optional<EngineWarmUp>> StreamResolver::warmUp(std::optional<std::string> version,
                                                                core::CancellationToken token)
{
    if (!engineReady_)
        co_return std::nullopt;
    std::optional<EngineWarmUp> answer = co_await backend_->warmUp(std::move(version), std::move(token));
    co_return answer;
}

// Lets a caller pay for YouTube work without calling resolve, under the same pause and bucket. The
// bucket is copied into state_ and saved after the spend, so a restart does not win the token
// back.
bool StreamResolver::spendToken(ResolvePurpose purpose)
{
    const auto now = time_->now();
    if (youtubePaused(now))
        return false;
    if (!bucket_.spend(purpose, now))
        return false;
    state_.bucket = bucket_;
    saveState();
    return true;
}

std::optional<int> StreamResolver::waiters(const catalog::StreamID& id) const
{
    const auto it = flights_.find(id);
    if (it == flights_.end())
        return std::nullopt;
    return it->second.waiters;
}

QCoro::Task<StreamResolveResult> StreamResolver::resolve(catalog::StreamRef ref, ResolvePurpose purpose,
                                                         core::CancellationToken token)
{
    const auto source = ref.source();
    if (source == catalog::SourceKind::radio)
        co_return std::unexpected(StreamResolveError::notResolvable(catalog::SourceKind::radio));

    const auto now = time_->now();
    cache_.prune(now);
    // A hit costs no token and is served even during a pause or without an engine, because those
    // checks come later.
    if (const auto hit = cache_.lookup(ref.id(), now))
        co_return StreamResolution::cachedAnswer(*hit, now);

    // Joining also comes before the engine and token checks, so a second caller pays nothing; the
    // run keeps the purpose, and with it the priority, of its first caller. Task and serial are
    // copied out because the map entry may be erased while this coroutine is suspended.
    if (const auto running = flights_.find(ref.id()); running != flights_.end()) {
        ++running->second.waiters;
        auto task = running->second.task;
        const auto serial = running->second.serial;
        StreamResolveResult joined = co_await join(ref.id(), std::move(task), serial, std::move(token));
        co_return joined;
    }

    if (!engineReady_)
        co_return std::unexpected(StreamResolveError::engineMissing());

    if (isYouTube(source)) {
        // The pause is tested before the bucket, so a refused request costs no token.
        if (youtubePaused(now))
            co_return std::unexpected(
                StreamResolveError::sourceBlocked(catalog::SourceKind::youtube, *state_.youtubeBlockedUntil));
        // Paid before the run starts and not given back when it fails or is cancelled.
        if (!bucket_.spend(purpose, now))
            co_return std::unexpected(StreamResolveError::noToken(purpose));
        state_.bucket = bucket_;
        saveState();
    }

    // The flight has its own cancel source, apart from any caller's token, so one caller giving up
    // does not stop the run for the others.
    auto cancel = std::make_shared<core::CancellationSource>();
    const auto serial = nextSerial_++;
    // Registered before the body runs, so that a body ending at once still finds its entry.
    auto& flight = flights_[ref.id()];
    flight = Flight{{}, cancel, 1, serial};
    core::SharedTask<StreamResolveResult> task(perform(ref, purpose, cancel->token()));
    // The coroutine starts running as soon as perform is called, so the map is searched again
    // rather than trusting the reference taken before it, and the serial confirms that the entry
    // is still this flight.
    if (const auto it = flights_.find(ref.id()); it != flights_.end() && it->second.serial == serial)
        it->second.task = task;
    StreamResolveResult result = co_await join(ref.id(), std::move(task), serial, std::move(token));
    co_return result;
}

// Waits for a shared run on behalf of one caller. Cancelling that caller's token does not end its
// wait directly; it gives up the caller's place through abandon, and the wait ends when the run
// does.
QCoro::Task<StreamResolveResult> StreamResolver::join(catalog::StreamID id, core::SharedTask<StreamResolveResult> task,
                                                      std::uint64_t serial, core::CancellationToken token)
{
    core::CancellationRegistration registration;
    if (token.canBeCancelled()) {
        QObject* context = context_.get();
        // The callback may fire on whichever thread cancels, so it only queues the work, and
        // abandon runs on the thread of context_. Id and serial are captured by value because the
        // flight may be gone by then.
        registration = token.onCancel([this, context, id, serial] {
            QMetaObject::invokeMethod(
                context, [this, id, serial] { abandon(id, serial); }, Qt::QueuedConnection);
        });
    }
    StreamResolveResult result = co_await task;
    // Dropped before finish so that a later cancel of the token no longer queues an abandon.
    registration.reset();
    finish(id, serial);
    co_return result;
}

// With two waiters the first cancel lowers the count to 1; the second finds 1 - 1 = 0 and stops
// the run. A stale serial means the id now belongs to a newer flight, which must not lose a
// waiter.
void StreamResolver::abandon(const catalog::StreamID& id, std::uint64_t serial)
{
    const auto it = flights_.find(id);
    if (it == flights_.end() || it->second.serial != serial)
        return;
    if (it->second.waiters - 1 <= 0) {
        // The entry goes before the cancel fires, so a new resolve for this id starts a fresh
        // flight instead of joining one that is ending. The pointer is copied first because erase
        // destroys the flight's own.
        auto cancel = it->second.cancel;
        flights_.erase(it);
        cancel->cancel();
    } else {
        --it->second.waiters;
    }
}

// Each waiter calls this on waking: the first removes the entry, and the rest find nothing or a
// newer flight with another serial.
void StreamResolver::finish(const catalog::StreamID& id, std::uint64_t serial)
{
    const auto it = flights_.find(id);
    if (it != flights_.end() && it->second.serial == serial)
        flights_.erase(it);
}

// The body of one flight, with at most two engine runs. The second is either a step up from jsless
// to quickjs or one quick retry on the same tier. A ResolveFailure from the engine that ends the
// flight passes through note, which may pause YouTube.
QCoro::Task<StreamResolveResult> StreamResolver::perform(catalog::StreamRef ref, ResolvePurpose purpose,
                                                         core::CancellationToken token)
{
    refreshProxy();
    const auto source = ref.source();
    const auto url = catalog::Canonicaliser::url(source, ref.ref());
    if (!url)
        co_return std::unexpected(ResolverError::invalidRequest("no page URL for " + ref.id().rawValue()));
    const ResolveRequest request{source, *url};
    const auto runPriority = priority(purpose);
    const bool quickJS = backend_->hasQuickJS();

    if (state_.tier.expire(time_->now()))
        saveState();
    const bool youtube = isYouTube(source);
    // Without QuickJS a stored preference is ignored and the run starts at jsless.
    const auto startTier =
        youtube && quickJS && state_.tier.prefersTier2(time_->now()) ? ResolveTier::quickjs : ResolveTier::jsless;

    ResolveResult first = co_await run(request, startTier, runPriority, token);
    if (first) {
        // The test on rescuedFailures spares a file write on every ordinary tier 1 success.
        if (startTier == ResolveTier::jsless && youtube && state_.tier.rescuedFailures > 0) {
            state_.tier.recordTier1Success();
            saveState();
        }
        StreamResolveResult done = co_await complete(ref, purpose, std::move(*first), startTier, false);
        co_return done;
    }
    // Only a ResolveFailure can lead to a second run; other errors, such as a cancellation, go
    // straight back.
    const auto* failed = std::get_if<ResolveFailure>(&first.error());
    if (!failed)
        co_return std::unexpected(passOn(first.error()));
    const ResolveFailure failure = *failed;

    bool secondRun = false;
    ResolveTier secondTier = startTier;
    // Step up: it costs a retry token on top of the one paid in resolve. With none left, the first
    // failure is the answer.
    if (startTier == ResolveTier::jsless && youtube && failure.failureClass == ResolveFailureClass::engine && quickJS) {
        if (!bucket_.spend(ResolvePurpose::retry, time_->now())) {
            note(failure, ref);
            co_return std::unexpected(failure);
        }
        state_.bucket = bucket_;
        saveState();
        log_.info(fmt::format("tier 1 failed ({}); stepping up to QuickJS", core::Log::pub(failure.reason)));
        secondRun = true;
        secondTier = ResolveTier::quickjs;
    } else if (failure.failureClass == ResolveFailureClass::transient && failure.reason != "timeout"
               && failure.elapsedMs < quickRetryLimitMs) {
        // Quick retry on the same tier. Timeouts and slow failures are left out, as repeating them
        // could keep the caller waiting about as long again. Sources other than YouTube retry
        // without a token.
        if (youtube) {
            if (!bucket_.spend(ResolvePurpose::retry, time_->now())) {
                note(failure, ref);
                co_return std::unexpected(failure);
            }
            state_.bucket = bucket_;
            saveState();
        }
        log_.info(fmt::format("transient failure ({}); retrying once", core::Log::pub(failure.reason)));
        record("resolve.retry",
               {{"streamId", ref.id().rawValue()}, {"source", catalog::toString(source)}, {"reason", failure.reason}});
        secondRun = true;
    }
    if (!secondRun) {
        note(failure, ref);
        co_return std::unexpected(failure);
    }

    ResolveResult second = co_await run(request, secondTier, runPriority, token);
    if (!second) {
        if (const auto* again = std::get_if<ResolveFailure>(&second.error())) {
            const ResolveFailure last = *again;
            // The caller gets the second failure; the first was only logged and does not reach
            // note.
            note(last, ref);
            co_return std::unexpected(last);
        }
        co_return std::unexpected(passOn(second.error()));
    }
    const bool steppedUp = secondTier != startTier;
    // A success after a same-tier retry leaves the tier memory alone. A rescued tier 1 failure is
    // recorded, and once preferTier2Until is set, later YouTube flights start at quickjs while it
    // holds.
    if (steppedUp) {
        const bool adapted = state_.tier.recordStepUp(true, time_->now());
        record("tier.stepUp", {{"streamId", ref.id().rawValue()},
                               {"source", catalog::toString(source)},
                               {"adapted", adapted},
                               {"rescued", state_.tier.rescuedFailures}});
        if (adapted && state_.tier.preferTier2Until) {
            log_.notice("two tier-1 failures rescued by tier 2: YouTube picks start at tier 2 for 24 h");
            record("tier.adapt", {{"until", core::secondsSince1970(*state_.tier.preferTier2Until)}});
        }
        saveState();
    }
    StreamResolveResult done = co_await complete(ref, purpose, std::move(*second), secondTier, steppedUp);
    co_return done;
}

// Caches the stream and, for a YouTube prefetch that is not HLS, tries it with the probe. The
// entry goes in before the probe, so other callers can be served while the probe is pending.
QCoro::Task<StreamResolveResult> StreamResolver::complete(catalog::StreamRef ref, ResolvePurpose purpose,
                                                          ResolveOutcome outcome, ResolveTier tier, bool steppedUp)
{
    const auto now = time_->now();
    const auto& stream = outcome.stream;
    cache_.insert(stream, ref.id(), now);

    // A missing availableAt counts as available now; a stream that starts later is not probed.
    const bool startsNow = !stream.availableAt || *stream.availableAt <= core::secondsSince1970(now);
    if (purpose == ResolvePurpose::prefetch && isYouTube(ref.source()) && !stream.isHLS() && startsNow && probe_) {
        // Copied because another flight may replace lastProxy_ while the probe is awaited.
        const auto proxy = lastProxy_;
        MediaProbeResult answer = co_await probe_->probe(stream, proxy);
        const auto streamID = ref.id().rawValue();
        switch (answer.kind) {
        case MediaProbeResult::Kind::ok:
            record("probe", {{"streamId", streamID},
                             {"status", answer.status},
                             {"bytes", answer.bytes},
                             {"ms", std::round(answer.ms)},
                             {"ok", true}});
            break;
        // The one probe result that turns a success into a failure: the entry leaves the cache
        // again. This happens after perform has chosen its runs, so the engine class here causes
        // no step up.
        case MediaProbeResult::Kind::forbidden:
            record("probe", {{"streamId", streamID}, {"status", answer.status}, {"ok", false}});
            cache_.remove(ref.id());
            co_return std::unexpected(ResolveFailure{ResolveFailureClass::engine, "probe403",
                                                     fmt::format("range GET answered {}", answer.status),
                                                     rawValue(tier), 0});
        // A probe that fails in another way does not show that the stream is refused, so the
        // answer stands and stays cached.
        case MediaProbeResult::Kind::failed:
            record("probe", {{"streamId", streamID}, {"ok", false}, {"error", answer.text}});
            break;
        }
    }
    co_return StreamResolution{stream, false, tier, outcome.elapsedMs, Availability::of(stream, now), steppedUp};
}

// One engine run with the configured faults around it. An injected failure replaces the backend
// call, while a resolve delay only stretches a successful answer to at least that length.
QCoro::Task<ResolveResult> StreamResolver::run(ResolveRequest request, ResolveTier tier, ResolvePriority priority,
                                               core::CancellationToken token)
{
    if (auto injected = faults_.injectedFailure(request, tier)) {
        // Cancellation wins over the injected failure, so a cancelled flight does not go on to a
        // step up or retry.
        if (token.isCancelled())
            co_return std::unexpected(core::CancellationError{});
        record("resolve", {{"source", catalog::toString(request.source)},
                           {"tier", rawValue(tier)},
                           {"ok", false},
                           {"class", injected->classText()},
                           {"ms", 0},
                           {"fault", true}});
        co_return std::unexpected(*injected);
    }
    const double start = monotonicSeconds_();
    ResolveResult result = co_await backend_->resolve(request, tier, priority, token);
    if (!result || !faults_.resolveDelay)
        co_return result;
    // Whole milliseconds; a delay beyond the range simply holds as long as it can.
    const double delayMs = std::trunc(*faults_.resolveDelay * 1000);
    // Casting a double outside the integer range is undefined, so anything from 9.2e18, just under
    // the maximum of about 9.22e18, is clamped first; a negative delay becomes 0.
    const std::int64_t wholeMs = delayMs >= 9.2e18 ? std::numeric_limits<std::int64_t>::max()
                                                   : static_cast<std::int64_t>(std::max(delayMs, 0.0));
    // The delay counts from the start of the run: with 3 s set and a run of 1.2 s, holdMs is 3000
    // - 1200 = 1800; a run of 4 s gives -1000 and no wait.
    const double holdMs = static_cast<double>(wholeMs) - (monotonicSeconds_() - start) * 1000;
    if (holdMs > 0) {
        record("fault.resolveDelay", {{"source", catalog::toString(request.source)}, {"heldMs", std::round(holdMs)}});
        const auto slept = co_await sleeper_->sleep(holdMs / 1000, token);
        // A sleep cut short drops the finished stream, which then never reaches the cache.
        if (!slept)
            co_return std::unexpected(core::CancellationError{});
    }
    co_return result;
}

// Turns a bot check into a pause for all YouTube kinds; other failures and sources have no effect
// here.
void StreamResolver::note(const ResolveFailure& failure, const catalog::StreamRef& ref)
{
    if (failure.failureClass != ResolveFailureClass::botCheck || !isYouTube(ref.source()))
        return;
    const auto until = core::addSeconds(time_->now(), botCheckPause);
    // Keeps the later end, so a bot check does not shorten a longer pause set through
    // blockPlatform.
    if (!state_.youtubeBlockedUntil || *state_.youtubeBlockedUntil < until)
        state_.youtubeBlockedUntil = until;
    log_.error(fmt::format("YouTube bot check ({}): pausing YouTube until {}", core::Log::pub(failure.reason),
                           core::Log::pub(dateDescription(until))));
    record("youtube.blocked", {{"reason", failure.reason}, {"until", core::secondsSince1970(until)}});
    saveState();
}

// Called at the start of each flight, so a changed proxy takes effect without a restart.
void StreamResolver::refreshProxy()
{
    auto proxy = proxyProvider_();
    // proxyHanded_ lets the first call through even when there is no proxy, since an empty value
    // would otherwise look unchanged and the backend would not be told.
    if (proxyHanded_ && proxy == lastProxy_)
        return;
    proxyHanded_ = true;
    lastProxy_ = proxy;
    backend_->setProxy(proxy);
    if (proxy)
        log_.info(fmt::format("resolver proxy {}", core::Log::pub(withoutCredentials(*proxy))));
}

// A failed write is only logged, and the state in memory stays in force. Without a state file
// nothing outlives the process.
void StreamResolver::saveState()
{
    if (!stateFile_)
        return;
    if (auto saved = state_.save(*stateFile_); !saved)
        log_.error(
            fmt::format("cannot save {}: {}", core::Log::pub(stateFile_->string()), core::Log::pub(saved.error())));
}

void StreamResolver::record(std::string_view event, const nlohmann::json& fields)
{
    if (metrics_)
        metrics_->record(event, fields);
}

} // namespace resolver
