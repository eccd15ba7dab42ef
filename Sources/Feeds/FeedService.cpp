/*
 * Keeps the active feed current, starting from the bundled feed and a cached one that still
 * verifies. create restores the cache and the revision floor; refresh and launchRefresh go through
 * inFlightOrStart, which joins a running refresh or starts performRefresh, and runPeriodicRefresh
 * calls refresh when one is due. performRefresh fetches and checks through fetchAndApply, selects
 * the active feed, reports the outcome and calls the change callback. Callers wait no longer than
 * their budget, while the refresh itself runs on. mutex_ guards state_ and is released before any
 * co_await, file write or callback.
 */
#include "Feeds/FeedService.hpp"

#include <algorithm>
#include <cmath>
#include <ctime>

#include <fmt/format.h>

#include "Catalog/Coverage.hpp"
#include "Catalog/FeedDecoder.hpp"
#include "Catalog/JSONValue.hpp"
#include "Core/AtomicFile.hpp"
#include "Core/BuildInfo.hpp"
#include "Core/Completion.hpp"
#include "Core/FileBytes.hpp"
#include "Core/Json.hpp"
#include "Core/Log.hpp"
#include "Feeds/ActiveFeedSelector.hpp"
#include "Feeds/FeedEndpoint.hpp"
#include "Feeds/FeedSignature.hpp"
#include "Feeds/FeedTrust.hpp"

namespace feeds {

namespace {

// The default clock_. CLOCK_BOOTTIME counts suspended time and ignores changes to the wall clock,
// so a budget also runs down during suspend. 5 s and 250000000 ns give 5.25.
double boottimeSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double roundMs(double ms)
{
    return FeedRefreshResult::roundedMilliseconds(ms);
}

// A missing file, bad JSON and a missing or non-integer revision all read as no floor, so create
// carries on without one. A revision written as 12.0 is a float to the JSON library and is not
// taken either.
std::optional<std::int64_t> readFloorFile(const std::filesystem::path& path)
{
    auto bytes = core::FileBytes::read(path);
    if (!bytes)
        return std::nullopt;
    auto json = core::Json::parse(*bytes);
    if (!json || !json->is_object() || !json->contains("revision") || !(*json)["revision"].is_number_integer())
        return std::nullopt;
    return (*json)["revision"].get<std::int64_t>();
}

// The first delivery wins; the awaited task is never cancelled by the wait.
QCoro::Task<> deliverResult(core::SharedTask<FeedRefreshResult> task,
                            core::Completion<std::optional<FeedRefreshResult>> completion,
                            std::shared_ptr<core::CancellationSource> timer)
{
    FeedRefreshResult result = co_await task;
    // Completes before cancelling the timer, so the result is already in place when the sleeping
    // deliverTimeout is woken.
    completion.complete(std::move(result));
    timer->cancel();
}

QCoro::Task<> deliverTimeout(std::shared_ptr<core::Sleeper> sleeper, double seconds,
                             core::Completion<std::optional<FeedRefreshResult>> completion,
                             std::shared_ptr<core::CancellationSource> timer)
{
    // A sleep that timer cancels yields no value, so the empty result is delivered only after the
    // full wait.
    auto slept = co_await sleeper->sleep(seconds, timer->token());
    if (slept)
        completion.complete(std::nullopt);
}

// Races the task against the sleeper over one shared completion. An empty return means the time
// ran out first; the task keeps running and its result still reaches whoever else awaits it.
QCoro::Task<std::optional<FeedRefreshResult>> valueWithin(core::SharedTask<FeedRefreshResult> task, double seconds,
                                                          std::shared_ptr<core::Sleeper> sleeper)
{
    // A finished task is answered at once, so its result comes back even with 0 seconds left. It
    // is copied, as other waiters share it.
    if (const auto* ready = task.result())
        co_return *ready;
    core::Completion<std::optional<FeedRefreshResult>> completion;
    auto timer = std::make_shared<core::CancellationSource>();
    deliverResult(task, completion, timer);
    // deliverResult may have run to its end within the call above; no sleep is then started.
    if (!completion.isCompleted())
        deliverTimeout(sleeper, seconds, completion, timer);
    auto delivered = co_await completion.wait();
    // The outer layer tells whether the wait delivered at all, the inner one is empty after a
    // timeout; both end as no result.
    co_return delivered ? std::move(*delivered) : std::nullopt;
}

} // namespace

// Reads just the revision from a body that need not decode as a feed or carry a valid signature.
// rejected uses it to label its metrics record, so the value must not decide anything about
// acceptance.
std::optional<std::int64_t> peekRevision(std::string_view body)
{
    // Tested before parsing, so an oversized body costs no parse.
    if (body.size() > RemoteFeedClient::defaultMaxBytes)
        return std::nullopt;
    auto value = catalog::JSONValue::parse(body);
    if (!value)
        return std::nullopt;
    const auto* revision = value->member("revision");
    if (!revision)
        return std::nullopt;
    return revision->intValue();
}

// A null sleeper or clock is replaced by TimerSleeper and boottimeSeconds. client_ and
// disabledReason_ are settled here: exactly one of them is set afterwards, and performRefresh
// relies on that.
FeedService::FeedService(LoadedFeed bundled, FeedServiceConfiguration configuration,
                         std::shared_ptr<const RemoteFeedFetching> client, std::shared_ptr<const core::TimeSource> time,
                         std::shared_ptr<core::MetricsLog> metrics, std::shared_ptr<core::Sleeper> sleeper,
                         ContinuousClock clock)
    : bundled_(std::move(bundled))
    , configuration_(std::move(configuration))
    , time_(std::move(time))
    , metrics_(std::move(metrics))
    , sleeper_(sleeper ? std::move(sleeper) : std::make_shared<core::TimerSleeper>())
    , clock_(clock ? std::move(clock) : ContinuousClock(boottimeSeconds))
{
    // Trust comes first: without keys a given client is dropped, and the reason names the missing
    // key even if the URL is missing too.
    if (!configuration_.trust.isEmpty()) {
        client_ = std::move(client);
        if (!client_)
            disabledReason_ = "no feed URL";
    } else {
        disabledReason_ = "no trusted feed key in this build";
    }
}

// Fills state_ before anyone else holds the service, which is why state_ and selectLocked are used
// here without taking mutex_.
std::shared_ptr<FeedService> FeedService::create(LoadedFeed bundled, FeedServiceConfiguration configuration,
                                                 std::shared_ptr<const RemoteFeedFetching> client,
                                                 std::shared_ptr<const core::TimeSource> time,
                                                 std::shared_ptr<core::MetricsLog> metrics,
                                                 std::shared_ptr<core::Sleeper> sleeper, ContinuousClock clock)
{
    std::shared_ptr<FeedService> service(new FeedService(std::move(bundled), std::move(configuration),
                                                         std::move(client), std::move(time), std::move(metrics),
                                                         std::move(sleeper), std::move(clock)));
    FeedService& s = *service;

    // The cache as it was left, when its signature still verifies and it decodes.
    std::optional<LoadedFeed> cached;
    std::optional<core::Date> fetchedAt;
    if (s.configuration_.cache) {
        const FeedCache& cache = *s.configuration_.cache;
        s.state_.highestAccepted = readFloorFile(cache.directory() / floorFileName);
        if (auto entry = cache.read()) {
            // The entry is verified again at each start, so a feed stored under a key that the
            // trust set no longer holds is ignored.
            if (!FeedSignature::verify(entry->signature, entry->body, s.configuration_.trust)) {
                s.log_.notice("cached feed ignored: its signature does not verify against this build's keys");
            } else {
                const std::string location = fileURL(cache.feedFile());
                // No feed is active yet, so the decoder gets the engine settings of the bundled
                // one; evaluate later passes those of the active feed.
                auto decoded = catalog::FeedDecoder::decode(entry->body, s.bundled_.document.engine);
                if (!decoded) {
                    s.log_.notice("cached feed ignored: " + cache.feedFile().string() + ": "
                                  + decoded.error().description());
                } else {
                    auto coverage = catalog::CoverageValidator::check(
                        decoded->document.catalog, decoded->document.engine, catalog::CoverageRule::m1());
                    cached = LoadedFeed{
                        std::move(decoded->document),     FeedOrigin::cached, location, std::move(decoded->dropped),
                        std::move(decoded->engineIssues), std::move(coverage)};
                    // Set only for a usable entry. Without it lastSuccess stays empty and the next
                    // refresh is due now; with it, a feed fetched at 06:00 is due again at 18:00
                    // under the production schedule.
                    fetchedAt = entry->meta.fetchedAt;
                }
            }
        }
    }

    const core::Date now = s.time_->now();
    s.state_.cached = cached;
    s.state_.lastSuccess = fetchedAt;
    // Must precede selectLocked, which reads the floor. A floor file of 7 with a cached revision 9
    // gives 9; a file of 12 stays at 12.
    if (cached)
        s.raiseFloor(cached->document.revision);
    s.state_.active = s.selectLocked(now);

    if (cached) {
        const auto floor = s.state_.highestAccepted;
        // This only explains the choice in the log. A refused feed stays in state_.cached and is
        // offered again at each later selection.
        if (auto why = ActiveFeedSelector::rejection({*cached, true}, s.configuration_.appVersion, now, floor))
            s.log_.notice("cached feed not used: " + why->description());
    }
    return service;
}

// With fetch false there is neither a cache nor a client, so each refresh comes out as disabled. A
// refused URL also leaves the client null, but the cache is still read, so a cached feed can be
// active.
std::shared_ptr<FeedService> FeedService::live(const core::Paths& paths, LoadedFeed bundled,
                                               std::shared_ptr<core::MetricsLog> metrics, bool fetch,
                                               const core::Environment&, std::shared_ptr<const core::TimeSource> time)
{
    FeedServiceConfiguration configuration{core::BuildInfo::version, FeedTrust::production(), std::nullopt,
                                           FeedSchedule::production()};
    if (fetch)
        configuration.cache = FeedCache(paths.feedDirectory());

    std::shared_ptr<const RemoteFeedFetching> client;
    if (fetch) {
        auto made = RemoteFeedClient::create(FeedEndpoint::production(), std::nullopt,
                                             std::string("Quillbox/") + core::BuildInfo::version, 20,
                                             RemoteFeedClient::defaultMaxBytes, false);
        if (made) {
            client = std::move(*made);
        } else {
            core::Log::logger("feed").error("feed URL refused: " + made.error().description());
            if (metrics)
                metrics->record("feed.rejected", {{"reason", "url"}, {"detail", made.error().description()}});
        }
    }
    return create(std::move(bundled), std::move(configuration), std::move(client), std::move(time), std::move(metrics));
}

// Passes a load error to the caller instead of building a service. The service it does build has
// no cache, client or metrics, so its refreshes come out as disabled.
std::expected<std::shared_ptr<FeedService>, FeedLoadError>
FeedService::bundledOnly(const std::optional<std::filesystem::path>& override, const ApplicationPackage& package)
{
    auto bundled = BundledFeed::loadDefault(override, package);
    if (!bundled)
        return std::unexpected(bundled.error());
    FeedServiceConfiguration configuration{core::BuildInfo::version, FeedTrust::production(), std::nullopt,
                                           FeedSchedule::production()};
    return create(std::move(*bundled), std::move(configuration), nullptr, std::make_shared<core::SystemTimeSource>(),
                  nullptr);
}

// Returns a copy made under the lock, so the caller's feed stays the same while a refresh replaces
// the active one.
LoadedFeed FeedService::active() const
{
    std::lock_guard lock(mutex_);
    return state_.active;
}

std::optional<LoadedFeed> FeedService::cached() const
{
    std::lock_guard lock(mutex_);
    return state_.cached;
}

std::optional<FeedRefreshOutcome> FeedService::lastOutcome() const
{
    std::lock_guard lock(mutex_);
    return state_.lastOutcome;
}

// performRefresh reads the callback when it finishes, so one set during a running refresh can
// still be called for it.
void FeedService::setOnChange(OnChange callback)
{
    std::lock_guard lock(mutex_);
    state_.onChange = std::move(callback);
}

// Both dates are copied under one lock, so they belong to the same moment. In production a success
// at 10:00 and a failure at 14:00 make the next refresh due at 15:00; without the failure it would
// be 22:00.
core::Date FeedService::nextRefresh() const
{
    std::optional<core::Date> success;
    std::optional<core::Date> failure;
    {
        std::lock_guard lock(mutex_);
        success = state_.lastSuccess;
        failure = state_.lastFailure;
    }
    return configuration_.schedule.next(success, failure, time_->now());
}

// A feed older than the highest ever accepted never becomes active again, even when it is all
// the cache holds.
LoadedFeed FeedService::selectLocked(core::Date now) const
{
    // Holds the cached feed or nothing; the bundled feed goes to the selector as an argument of
    // its own.
    std::vector<FeedCandidate> candidates;
    if (state_.cached)
        candidates.push_back({*state_.cached, true});
    return ActiveFeedSelector::select(bundled_, candidates, configuration_.appVersion, now, state_.highestAccepted);
}

// Only ever moves the floor up. It takes mutex_ itself, so it must be called without the lock, and
// it writes the file after releasing it.
void FeedService::raiseFloor(std::int64_t revision)
{
    std::optional<std::int64_t> write;
    {
        std::lock_guard lock(mutex_);
        // An equal revision returns here too, so accepting the same feed again does not rewrite
        // the file.
        if (state_.highestAccepted && *state_.highestAccepted >= revision)
            return;
        state_.highestAccepted = revision;
        write = revision;
    }
    if (!configuration_.cache || !write)
        return;
    const auto& directory = configuration_.cache->directory();
    std::error_code ignored;
    // The error is dropped because a directory that could not be made shows up as a failed write
    // below.
    std::filesystem::create_directories(directory, ignored);
    auto bytes = core::Json::write(nlohmann::json{{"revision", *write}}, {.escapeSlash = false});
    if (!bytes)
        return;
    // A failed write is only logged: the raised floor still holds in memory for the life of this
    // service.
    if (auto written = core::AtomicFile::write(directory / floorFileName, *bytes + "\n"); !written)
        log_.error("feed revision floor not written: " + written.error().message());
}

// clock_ counts seconds: started at 10.0 and read at 11.2344, this gives 1234.
double FeedService::elapsedMs(double started) const
{
    return roundMs((clock_() - started) * 1000.0);
}

// Lets concurrent callers share one fetch. The serial names the refresh behind the returned task,
// so launchRefresh can tell performRefresh which one belongs to the launch.
std::pair<core::SharedTask<FeedRefreshResult>, std::uint64_t> FeedService::inFlightOrStart()
{
    std::uint64_t serial = 0;
    {
        std::lock_guard lock(mutex_);
        if (state_.inFlight.isValid())
            return {state_.inFlight, state_.inFlightSerial};
        serial = ++state_.refreshSerial;
    }
    // Started outside the lock: the refresh may take it before its first suspension.
    core::SharedTask<FeedRefreshResult> task(performRefresh(shared_from_this(), serial));
    std::lock_guard lock(mutex_);
    // A refresh that ended during the call has already cleared inFlight. Storing its task now
    // would leave it there, and later calls would keep getting that old result.
    if (!task.isReady()) {
        state_.inFlight = task;
        state_.inFlightSerial = serial;
    }
    return {task, serial};
}

// The budget limits this caller's wait, not the refresh. One that outlasts it still updates the
// cache, the active feed and the callback, and each caller that times out writes its own record.
QCoro::Task<FeedRefreshResult> FeedService::refresh(std::chrono::milliseconds budget)
{
    auto self = shared_from_this();
    // Read before joining, so a caller that joins a refresh halfway is still timed from its own
    // call.
    const double started = clock_();
    auto task = inFlightOrStart().first;
    const double seconds = std::chrono::duration<double>(budget).count();
    auto result = co_await valueWithin(task, seconds, sleeper_);
    if (result)
        co_return std::move(*result);
    co_return timedOut(started, budget, true);
}

// Repeated calls share one launch refresh, and its result is kept for the calls that follow. The
// budget counts from the start of the launch, not from each call.
QCoro::Task<FeedRefreshResult> FeedService::launchRefresh(std::chrono::milliseconds budget)
{
    auto self = shared_from_this();
    bool first = false;
    {
        std::lock_guard lock(mutex_);
        first = !state_.launch.has_value();
    }
    if (first) {
        const double started = clock_();
        auto [refreshTask, serial] = inFlightOrStart();
        // Captures nothing and takes the service and task as parameters: those are kept in the
        // coroutine's frame, while captures would die with the lambda object at the end of this
        // block.
        auto launcher = [](std::shared_ptr<FeedService> service,
                           core::SharedTask<FeedRefreshResult> task) -> QCoro::Task<FeedRefreshResult> {
            FeedRefreshResult result = co_await task;
            std::lock_guard lock(service->mutex_);
            service->state_.launchResult = result;
            co_return result;
        };
        // Started before the lock is taken, because with a finished refreshTask the launcher runs
        // straight through and locks mutex_ itself.
        core::SharedTask<FeedRefreshResult> launch(launcher(self, refreshTask));
        std::lock_guard lock(mutex_);
        state_.launch = std::pair{launch, started};
        state_.launchSerial = serial;
    }

    core::SharedTask<FeedRefreshResult> launch;
    double started = 0;
    {
        std::lock_guard lock(mutex_);
        // Comes before the budget check, so a known result is returned even long after the budget
        // has passed.
        if (state_.launchResult) {
            // QCoro moves from an lvalue handed to co_return: hand it a copy.
            FeedRefreshResult result = *state_.launchResult;
            co_return result;
        }
        launch = state_.launch->first;
        started = state_.launch->second;
    }
    // With a start at 100.0 and a budget of 3000 ms, a call at 101.2 has 1.8 s left; one at 104.0
    // has -1.0 and gives up without waiting.
    const double remaining = std::chrono::duration<double>(budget).count() - (clock_() - started);
    if (remaining > 0) {
        auto result = co_await valueWithin(launch, remaining, sleeper_);
        if (result)
            co_return std::move(*result);
    }
    bool recorded = false;
    {
        std::lock_guard lock(mutex_);
        // exchange reads and sets the flag in one step under the lock, so several callers that
        // time out on the same launch leave one record.
        recorded = std::exchange(state_.launchTimeoutRecorded, true);
    }
    co_return timedOut(started, budget, !recorded);
}

// Loops until the token is cancelled, working out the due time afresh on each turn. Without a
// client it returns at once, as no refresh could move that time.
QCoro::Task<void> FeedService::runPeriodicRefresh(std::chrono::milliseconds budget, double maxStep,
                                                  core::CancellationToken token)
{
    auto self = shared_from_this();
    if (!client_ || token.isCancelled())
        co_return;
    for (;;) {
        const core::Date due = nextRefresh();
        const double wait = std::chrono::duration<double>(due - time_->now()).count();
        if (wait > 0) {
            // Sleeps in steps of at most maxStep, so a changed wall clock or a refresh made
            // elsewhere is noticed. A wait of 1500 s with a maxStep of 600 takes steps of 600, 600
            // and 300.
            auto slept = co_await sleeper_->sleep(std::min(maxStep, wait), token);
            if (!slept)
                co_return;
        } else {
            // A success or failure moves the due time on. A refresh that outlives the budget may
            // leave it in the past; the next turn then joins that refresh rather than starting
            // another.
            co_await refresh(budget);
        }
        if (token.isCancelled())
            co_return;
    }
}

// Reports the feed in use at this moment, with changed false since the refresh has not delivered.
// active() takes mutex_, so call this without the lock.
FeedRefreshResult FeedService::timedOut(double started, std::chrono::milliseconds budget, bool record) const
{
    const LoadedFeed current = active();
    const double ms = elapsedMs(started);
    const double budgetMs = roundMs(std::chrono::duration<double, std::milli>(budget).count());
    // Covers the metrics record and the log line alike; the returned result is the same either
    // way.
    if (record) {
        if (metrics_)
            metrics_->record("feed.status", {{"status", 0},
                                             {"outcome", "timedOut"},
                                             {"ms", ms},
                                             {"budgetMs", budgetMs},
                                             {"activeRevision", current.document.revision},
                                             {"activeOrigin", std::string(toString(current.origin))}});
        log_.notice(fmt::format("feed refresh exceeded its {:f} ms budget; using r{} ({})", budgetMs,
                                current.document.revision, toString(current.origin)));
    }
    return {current, FeedRefreshOutcome::timedOut(), false, ms};
}

// Takes self by value so the service outlives each suspension, even if all callers have let go of
// it. It reports the outcome the same way whether or not a client exists.
QCoro::Task<FeedRefreshResult> FeedService::performRefresh(std::shared_ptr<FeedService> self, std::uint64_t serial)
{
    FeedService& s = *self;
    const double started = s.clock_();
    // Copied before the fetch, since updated and notModified already replace the active feed and
    // the comparison below needs the old one.
    const LoadedFeed prior = s.active();

    // Stands when there is no client: the outcome is disabled, with status 0 as no request was
    // made.
    std::pair<FeedRefreshOutcome, std::int64_t> step{FeedRefreshOutcome::disabled(s.disabledReason_.value_or("")), 0};
    if (s.client_)
        step = co_await fetchAndApply(self, started);
    const auto& [outcome, status] = step;

    const core::Date now = s.time_->now();
    OnChange callback;
    LoadedFeed current;
    {
        std::lock_guard lock(s.mutex_);
        // Selected again after failures and rejections too, because the choice depends on the
        // current time.
        s.state_.active = s.selectLocked(now);
        s.state_.lastOutcome = outcome;
        // From here on a new call starts its own refresh instead of joining this one.
        s.state_.inFlight = {};
        callback = s.state_.onChange;
        current = s.state_.active;
    }
    // Compares documents only, so the same document under another origin, such as fetched instead
    // of cached, is no change.
    const bool changed = !(current.document == prior.document);
    const double ms = s.elapsedMs(started);

    if (s.metrics_) {
        nlohmann::json fields = outcome.metricFields();
        fields["status"] = status;
        fields["ms"] = ms;
        fields["changed"] = changed;
        fields["activeRevision"] = current.document.revision;
        fields["activeOrigin"] = std::string(toString(current.origin));
        s.metrics_->record("feed.status", fields);
    }
    s.log_.info(fmt::format("feed refresh {} in {} ms; active r{} ({})", outcome.description(),
                            static_cast<std::int64_t>(ms), current.document.revision, toString(current.origin)));
    // Called without the lock, so the callback may use the service's own methods. It runs before
    // the result reaches the waiters, and it also serves callers that have timed out.
    if (changed && callback)
        callback(current);
    FeedRefreshResult result{current, outcome, changed, ms};
    {
        // The launch's waiters resume later, from the event loop; later launch calls must
        // already see the result.
        std::lock_guard lock(s.mutex_);
        // The serial keeps a later refresh from passing as the launch's. If this refresh ends
        // before launchRefresh has stored its launch, the launcher there saves the result instead.
        if (s.state_.launch && s.state_.launchSerial == serial && !s.state_.launchResult)
            s.state_.launchResult = result;
    }
    co_return result;
}

// The steps of one fetch, in the order fetchAndApply takes them.
struct FeedService::Private {
    using Step = std::pair<FeedRefreshOutcome, std::int64_t>;

    // What the fetch starts from: the cache as it was, the revision floor and the ETag to send.
    struct Start {
        std::optional<LoadedFeed> cached;
        // startingPoint leaves this filled, since there is an active feed to take a revision from.
        std::optional<std::int64_t> floor;
        // Empty unless both a cached feed and a readable cache entry exist.
        std::optional<std::string> etag;
    };

    static Start startingPoint(FeedService& s);
    static Step failed(FeedService& s, const RemoteFeedError& error);
    static Step notModified(FeedService& s, const Start& start, double started, const std::string& feedURL);
    static Step rejected(FeedService& s, const RemoteFeedResponse& response, const FeedRejection& rejection,
                         core::Date now, const std::string& feedURL);
    static Step updated(FeedService& s, const RemoteFeedResponse& response, const LoadedFeed& loaded,
                        const FeedPublicKey& key, core::Date now, double started, const std::string& feedURL);
    // One metrics record of the fetch: `fields` plus the status, size and URL every one carries.
    static void recordFetch(const FeedService& s, std::string_view event, nlohmann::json fields, std::int64_t status,
                            std::size_t bytes, const std::string& feedURL);
};

// Returns the outcome with the HTTP status for the metrics. Each branch updates state_ itself;
// performRefresh makes the final selection.
QCoro::Task<std::pair<FeedRefreshOutcome, std::int64_t>> FeedService::fetchAndApply(std::shared_ptr<FeedService> self,
                                                                                    double started)
{
    FeedService& s = *self;
    const Private::Start start = Private::startingPoint(s);
    const std::string feedURL = s.client_->feedURL();
    auto answer = co_await s.client_->fetch(start.etag);
    if (!answer)
        co_return Private::failed(s, answer.error());
    if (answer->kind == RemoteFeedFetchResult::Kind::notModified)
        co_return Private::notModified(s, start, started, feedURL);

    const RemoteFeedResponse& response = *answer->response;
    // One reading serves the checks, the cache entry's time and lastFailure, so they agree on when
    // this answer arrived.
    const core::Date now = s.time_->now();
    auto evaluated = s.evaluate(response, start.floor, now);
    if (!evaluated)
        co_return Private::rejected(s, response, evaluated.error(), now, feedURL);
    const auto& [loaded, key] = *evaluated;
    co_return Private::updated(s, response, loaded, key, now, started, feedURL);
}

// Gathers what the checks compare against before the fetch suspends, so a change of state during
// the request does not alter them.
FeedService::Private::Start FeedService::Private::startingPoint(FeedService& s)
{
    Start start;
    {
        std::lock_guard lock(s.mutex_);
        start.cached = s.state_.cached;
        // The highest of every revision this profile has accepted, the cached and the active one.
        start.floor = s.state_.highestAccepted;
        if (start.cached)
            start.floor = std::max(start.floor.value_or(INT64_MIN), start.cached->document.revision);
        // INT64_MIN stands for no floor, so the first real revision wins. A floor of 7, a cached 9
        // and an active 8 give 9.
        start.floor = std::max(start.floor.value_or(INT64_MIN), s.state_.active.document.revision);
    }
    // The ETag is sent only with a cached feed in hand; otherwise a 304 would confirm a feed that
    // this service does not hold. The file is read after the lock is released.
    if (start.cached && s.configuration_.cache)
        if (auto meta = s.configuration_.cache->readMeta())
            start.etag = meta->etag;
    return start;
}

// Leaves the cached and active feeds alone and only dates the failure, which moves the next
// attempt to the retry delay. Status is 0 when the error carries no HTTP code.
FeedService::Private::Step FeedService::Private::failed(FeedService& s, const RemoteFeedError& error)
{
    {
        std::lock_guard lock(s.mutex_);
        s.state_.lastFailure = s.time_->now();
    }
    s.log_.error("feed fetch failed: " + error.description());
    const std::int64_t status = error.httpStatusCode().value_or(0);
    return {FeedRefreshOutcome::failed(error), status};
}

// The cached feed is still current: it counts as a success, and its cache entry as fresh.
FeedService::Private::Step FeedService::Private::notModified(FeedService& s, const Start& start, double started,
                                                             const std::string& feedURL)
{
    // The result is discarded on purpose: if the entry cannot be touched, the success below still
    // counts in memory.
    if (s.configuration_.cache)
        (void)s.configuration_.cache->touch(s.time_->now());
    {
        std::lock_guard lock(s.mutex_);
        // lastFailure is left as it was; the schedule compares the two dates, so the newer success
        // outweighs it.
        s.state_.lastSuccess = s.time_->now();
        s.state_.active = s.selectLocked(s.time_->now());
    }
    // A 304 has no body, hence 0 bytes; revision is -1 when there is no cached feed to name.
    recordFetch(s, "feed.fetched",
                {{"ms", s.elapsedMs(started)}, {"revision", start.cached ? start.cached->document.revision : -1}}, 304,
                0, feedURL);
    return {FeedRefreshOutcome::notModified(), std::int64_t{304}};
}

FeedService::Private::Step FeedService::Private::rejected(FeedService& s, const RemoteFeedResponse& response,
                                                          const FeedRejection& rejection, core::Date now,
                                                          const std::string& feedURL)
{
    {
        std::lock_guard lock(s.mutex_);
        // A refused feed counts as a failure, so the next attempt follows after the retry delay
        // and not the full interval.
        s.state_.lastFailure = now;
    }
    if (s.metrics_) {
        nlohmann::json fields{{"reason", std::string(rejection.reason())}, {"detail", rejection.description()}};
        // The field is left out when the body yields no revision.
        if (auto revision = peekRevision(response.body))
            fields["revision"] = *revision;
        recordFetch(s, "feed.rejected", std::move(fields), 200, response.body.size(), feedURL);
    }
    s.log_.error("fetched feed rejected: " + rejection.description());
    return {FeedRefreshOutcome::rejected(rejection), std::int64_t{200}};
}

// Stores the accepted feed, raises the floor to it and makes it a candidate for the active feed.
FeedService::Private::Step FeedService::Private::updated(FeedService& s, const RemoteFeedResponse& response,
                                                         const LoadedFeed& loaded, const FeedPublicKey& key,
                                                         core::Date now, double started, const std::string& feedURL)
{
    const std::int64_t revision = loaded.document.revision;
    const FeedCache::Meta meta{response.etag, now, revision};
    // A failed store is logged and no more: the feed is still used from memory for the life of
    // this service.
    if (s.configuration_.cache)
        if (auto stored = s.configuration_.cache->store(response.body, response.signature, meta); !stored)
            s.log_.error("feed cache not written: " + stored.error().description());
    // Comes after the store: if the program stops between the two, the next start finds the new
    // feed in the cache and create raises the floor from it. It also comes before selectLocked,
    // which reads the floor.
    s.raiseFloor(revision);
    {
        std::lock_guard lock(s.mutex_);
        s.state_.cached = loaded;
        s.state_.lastSuccess = s.time_->now();
        s.state_.active = s.selectLocked(s.time_->now());
    }
    const auto warnings = loaded.warnings();
    recordFetch(s, "feed.fetched",
                {{"ms", s.elapsedMs(started)},
                 {"revision", revision},
                 {"keyID", key.keyID()},
                 {"etag", response.etag.has_value()},
                 {"warnings", warnings.size()}},
                200, response.body.size(), feedURL);
    for (const auto& warning : warnings)
        s.log_.error("fetched feed: " + warning);
    return {FeedRefreshOutcome::updated(revision), std::int64_t{200}};
}

// Works on its own copy of fields; status, bytes and url replace fields of the same name. Without
// a metrics log it does nothing.
void FeedService::Private::recordFetch(const FeedService& s, std::string_view event, nlohmann::json fields,
                                       std::int64_t status, std::size_t bytes, const std::string& feedURL)
{
    if (!s.metrics_)
        return;
    fields["status"] = status;
    fields["bytes"] = bytes;
    fields["url"] = feedURL;
    s.metrics_->record(event, fields);
}

// Runs the checks in a fixed order, signature, decoding, then selection rules, and returns the
// first refusal. It changes no state, so a rejected feed leaves the cache and floor untouched. The
// key goes back with the feed so that updated can record its ID.
std::expected<std::pair<LoadedFeed, FeedPublicKey>, FeedRejection>
FeedService::evaluate(const RemoteFeedResponse& response, std::optional<std::int64_t> floor, core::Date now) const
{
    // Verifies the raw body before FeedDecoder sees it, so a feed with a bad signature is refused
    // as such even if it would not decode either.
    auto key = FeedSignature::verify(response.signature, response.body, configuration_.trust);
    if (!key)
        return std::unexpected(FeedRejection::signature());
    // Names the cache file although the feed is stored there only after it passes; without a cache
    // the URL is used.
    const std::string location = configuration_.cache ? fileURL(configuration_.cache->feedFile()) : client_->feedURL();
    const std::string path = configuration_.cache ? configuration_.cache->feedFile().string() : client_->feedURL();
    const catalog::EngineConfig engine = active().document.engine;
    auto decoded = catalog::FeedDecoder::decode(response.body, engine);
    if (!decoded)
        return std::unexpected(FeedRejection::invalid(path + ": " + decoded.error().description()));
    // The coverage result travels with the feed and does not refuse it here.
    auto coverage = catalog::CoverageValidator::check(decoded->document.catalog, decoded->document.engine,
                                                      catalog::CoverageRule::m1());
    LoadedFeed loaded{std::move(decoded->document),     FeedOrigin::fetched, location, std::move(decoded->dropped),
                      std::move(decoded->engineIssues), std::move(coverage)};
    // Uses the same rule check as create does for the cached feed, here with the floor taken
    // before the fetch.
    if (auto why = ActiveFeedSelector::rejection({loaded, true}, configuration_.appVersion, now, floor))
        return std::unexpected(*why);
    return std::pair{std::move(loaded), *key};
}

} // namespace feeds
