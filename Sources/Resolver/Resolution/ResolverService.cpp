/*
 * Admits one engine process at a time through a slot made of busy_ and waiters_, and turns what
 * the process printed into a stream or a classified error. A request builds its command line,
 * acquires the slot, runs the child, and has its output judged by finish() before the slot is
 * released. Whoever acquires the slot must release it exactly once on every path, since release()
 * is also what wakes the next waiter. inFlight_ names the child that may be pre-empted, and
 * preempted_ remembers which ids were, so that their cancellation can be told from the caller's
 * own. Warm-up uses the same slot at background priority and keeps it across its two runs.
 */
#include "Resolver/Resolution/ResolverService.hpp"

#include <cmath>

#include <fmt/format.h>

#include "Core/URLSplitter.hpp"
#include "Resolver/Resolution/ResolveErrorClassifier.hpp"
#include "Resolver/Store/UpdateSpec.hpp"

namespace resolver {

namespace {

double elapsedMs(std::chrono::nanoseconds elapsed)
{
    return static_cast<double>(elapsed.count()) / 1e6;
}

// Casting NaN or infinity to an integer is undefined, so those become 0; 1.5 becomes 2.
std::int64_t rounded(double ms)
{
    return std::isfinite(ms) ? static_cast<std::int64_t>(std::round(ms)) : 0;
}

std::string trimmedOutput(const std::string& text)
{
    // For "\nabc\n" first is 1 and last is 3, so three characters are kept. Text of whitespace
    // alone has no first and gives an empty string.
    const auto first = text.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n\v\f");
    return text.substr(first, last - first + 1);
}

} // namespace

ResolverService::ResolverService(Configuration configuration)
    : layout_(std::move(configuration.layout))
    , engine_(std::move(configuration.engine))
    , qjs_(std::move(configuration.qjs))
    , proxy_(std::move(configuration.proxy))
    , cacheDirectory_(configuration.cacheDirectory.value_or(layout_.cacheDir))
    , time_(std::move(configuration.time))
    , metrics_(std::move(configuration.metrics))
    , runner_(std::move(configuration.runner))
    , log_(core::Log::logger("resolver"))
{
    // Only validated settings are ever stored in settings_. A constructor cannot return the
    // rejected entries as setSettings() does, so they are logged.
    auto checked = configuration.settings.validated();
    settings_ = std::move(checked.settings);
    if (!checked.rejected.empty())
        log_.error("rejected settings: " + printedList(checked.rejected));
}

std::vector<std::string> ResolverService::setSettings(const ResolverSettings& settings)
{
    // Requests already waiting keep the command line they were built with, but finish() reads
    // mediaHosts when a run ends, so a new host list applies to them too.
    auto checked = settings.validated();
    settings_ = std::move(checked.settings);
    return std::move(checked.rejected);
}

std::expected<EngineInvocation, ResolverError> ResolverService::invocation(const ResolveRequest& request,
                                                                           ResolveTier tier) const
{
    if (!engine_)
        return std::unexpected(ResolverError::engineMissing());
    return EngineInvocation::make(request, tier, settings_, layout_, *engine_, qjs_, proxy_, cacheDirectory_);
}

// MARK: The engine slot

QCoro::Task<std::expected<void, core::CancellationError>>
ResolverService::acquire(std::uint64_t id, ResolvePriority priority, core::CancellationToken token)
{
    // The background run goes, but the user request still queues: release() hands the slot on
    // once that run has wound down.
    if (priority == ResolvePriority::user && inFlight_ && inFlight_->priority == ResolvePriority::background) {
        // The id is noted before the cancel, so that resolve() or warmUpRun() finds it once the
        // run has ended.
        preempted_.insert(inFlight_->id);
        inFlight_->cancel.cancel();
    }
    // There is no await between the test and the assignment, so two callers cannot both find the
    // slot free.
    if (!busy_) {
        busy_ = true;
        co_return std::expected<void, core::CancellationError>{};
    }
    // The waiter entry holds a copy of this completion; release() completes that copy to wake the
    // wait below.
    core::Completion<bool> handOver;
    waiters_.push_back(Waiter{id, priority, handOver});
    const auto handed = co_await handOver.wait(token);
    // busy_ stayed true throughout the hand-over, so the new holder has nothing to set.
    if (handed)
        co_return std::expected<void, core::CancellationError>{};
    if (handOver.isCompleted()) {
        // The slot came to us while the cancellation was on its way: pass it on.
        release();
    } else {
        // Still queued, so the entry must go: otherwise release() could later hand the slot to a
        // caller that has left, and nobody would free it.
        for (auto it = waiters_.begin(); it != waiters_.end(); ++it) {
            if (it->id == id) {
                waiters_.erase(it);
                break;
            }
        }
    }
    co_return std::unexpected(core::CancellationError{});
}

// Passes the slot straight to the best waiter and leaves busy_ true, so a newcomer cannot slip in
// between. Call it only while holding the slot.
void ResolverService::release()
{
    if (waiters_.empty()) {
        busy_ = false;
        return;
    }
    auto next = waiters_.begin();
    for (auto it = waiters_.begin(); it != waiters_.end(); ++it) {
        // The strict comparison keeps the earliest arrival among equals: with background 1, user 2
        // and user 3 queued, user 2 is chosen.
        if (it->priority > next->priority)
            next = it;
    }
    // Copied out because erase() invalidates the iterator. The queue is already up to date when
    // the waiter is woken.
    const auto handOver = next->handOver;
    waiters_.erase(next);
    handOver.complete(true);
}

QCoro::Task<core::SubprocessOutcome> ResolverService::runEngine(std::uint64_t id, ResolvePriority priority,
                                                                core::SubprocessSpec spec,
                                                                core::CancellationToken token)
{
    // From here until the reset below, acquire() can see this run and cancel it if it is a
    // background one.
    inFlight_ = InFlight{id, priority, {}};
    auto cancel = inFlight_->cancel;
    const auto runToken = cancel.token();
    // Pre-emption and the caller's token both end in the same source, so the runner watches one
    // token. The link has to stay in scope while the child runs.
    const auto link = token.onCancel([cancel]() mutable { cancel.cancel(); });
    auto outcome = co_await runner_(std::move(spec), runToken);
    // Cleared as soon as the child is done, so a later user request does not mark a finished run
    // as pre-empted.
    inFlight_.reset();
    co_return outcome;
}

// MARK: Resolving

QCoro::Task<ResolveResult> ResolverService::resolve(ResolveRequest request, ResolveTier tier, ResolvePriority priority,
                                                    core::CancellationToken token)
{
    const auto id = nextID_++;
    // Built before queueing: a missing engine fails at once without taking the slot, and later
    // changes to the engine path or proxy do not alter this request.
    auto built = invocation(request, tier);
    if (!built)
        co_return std::unexpected(built.error());
    if (auto admitted = co_await acquire(id, priority, token); !admitted)
        co_return std::unexpected(admitted.error());
    // The token may have been cancelled even though the slot was granted; no child is started
    // then. From here on, each early return has to release the slot first.
    if (token.isCancelled()) {
        release();
        co_return std::unexpected(core::CancellationError{});
    }
    if (auto made = layout_.createDirectories(); !made) {
        release();
        co_return std::unexpected(made.error());
    }
    std::error_code error;
    std::filesystem::create_directories(cacheDirectory_, error);
    if (error) {
        release();
        co_return std::unexpected(core::FileSystemError{"create folder", cacheDirectory_, error.value()});
    }

    const auto outcome = co_await runEngine(id, priority, built->spec(), token);
    // Erased whatever the outcome, because a run can complete although it was pre-empted. Its
    // result is still delivered, and the id must not stay in the set.
    const bool wasPreempted = preempted_.erase(id) > 0;
    if (outcome) {
        // finish() has no awaits, so the result is judged and recorded before the next waiter gets
        // the slot.
        auto result = finish(request, tier, *outcome);
        release();
        co_return result;
    }
    if (outcome.error().isCancellation()) {
        release();
        // Pre-emption has its own error, so the caller can tell it from a cancellation it asked
        // for. It is recorded without a time.
        if (wasPreempted) {
            record(request, tier, std::nullopt, "preempted");
            co_return std::unexpected(ResolverError::preempted());
        }
        co_return std::unexpected(core::CancellationError{});
    }
    release();
    co_return std::unexpected(outcome.error());
}

// Judges a finished run in order: exit status, JSON, preview format, media host. The first check
// that fails decides the error, and each path writes one "resolve" event, directly or through
// report().
ResolveResult ResolverService::finish(const ResolveRequest& request, ResolveTier tier,
                                      const core::SubprocessResult& result)
{
    const double ms = elapsedMs(result.elapsed);
    const int tierNumber = rawValue(tier);
    const std::string errors = result.stderrString();
    // Warnings are logged for failed runs as well, but only a successful outcome carries them to
    // the caller.
    auto warnings = ResolveErrorClassifier::warnings(errors);
    for (const auto& line : warnings)
        log_.notice(fmt::format("yt-dlp {}: {}", catalog::toString(request.source), line));

    if (result.timedOut || result.termination != core::Termination::exited(0))
        return std::unexpected(
            report(request, tier, ms,
                   ResolveErrorClassifier::classify(errors, result.termination, result.timedOut, tierNumber, ms)));

    auto parsed = ResolvedStream::parse(result.stdout, request.source, tierNumber, time_->now());
    if (!parsed) {
        const char* reason = parsed.error() == ResolvedStreamError::notJSON ? "badJSON" : "noMediaURL";
        return std::unexpected(
            report(request, tier, ms,
                   {ResolveFailureClass::engine, reason, ResolveErrorClassifier::errorLine(errors), tierNumber, ms}));
    }
    auto& stream = *parsed;
    const std::string formatID = stream.formatID.value_or("");
    // A preview format counts as unavailable rather than as an engine failure, so
    // resolveWithLadder() does not retry it with QuickJS.
    if (formatID.find("preview") != std::string::npos)
        return std::unexpected(report(
            request, tier, ms,
            {ResolveFailureClass::unavailable, "preview", "only a preview format (" + formatID + ")", tierNumber, ms}));

    const auto hosts = settings_.mediaHosts.find(request.source);
    const std::vector<std::string> suffixes =
        hosts == settings_.mediaHosts.end() ? std::vector<std::string>{} : hosts->second;
    if (ResolvedStream::isAllowedMediaHost(stream.url, suffixes)) {
        record(request, tier, ms, std::nullopt);
        return ResolveOutcome{std::move(stream), ms, std::move(warnings)};
    }
    // The failure text names only the scheme and host of the stream URL, not its path or query.
    const auto parts = core::URLSplitter::split(stream.url);
    const std::string scheme = parts ? parts->scheme.value_or("") : "";
    const std::string host = parts ? parts->host.value_or("") : "";
    return std::unexpected(report(request, tier, ms,
                                  {ResolveFailureClass::engine, "mediaHost",
                                   scheme + "://" + host + " not in " + printedList(suffixes), tierNumber, ms}));
}

// Records and logs the failure, then hands it back so that callers can return it in one
// expression.
ResolveError ResolverService::report(const ResolveRequest& request, ResolveTier tier, double ms, ResolveFailure failure)
{
    record(request, tier, ms, failure.classText());
    log_.error("resolve failed " + failure.description());
    return failure;
}

void ResolverService::record(const ResolveRequest& request, ResolveTier tier, std::optional<double> ms,
                             std::optional<std::string> failure)
{
    if (!metrics_)
        return;
    // A success has no "class" field, and a pre-empted run has no "ms" field.
    nlohmann::json fields = {
        {"source", std::string(catalog::toString(request.source))},
        {"tier", rawValue(tier)},
        {"ok", !failure.has_value()},
    };
    if (ms)
        fields["ms"] = rounded(*ms);
    if (failure)
        fields["class"] = *failure;
    metrics_->record("resolve", fields);
}

QCoro::Task<ResolveResult> ResolverService::resolveWithLadder(ResolveRequest request, ResolvePriority priority,
                                                              core::CancellationToken token)
{
    // Each tier acquires and releases the slot on its own, so another waiter may run between the
    // two attempts.
    auto first = co_await resolve(request, ResolveTier::jsless, priority, token);
    if (first)
        co_return first;
    // Null for errors that are not a classified failure, such as a cancellation, pre-emption or
    // missing engine; those are returned without a second attempt.
    const auto* failure = std::get_if<ResolveFailure>(&first.error());
    const bool youtube =
        request.source == catalog::SourceKind::youtube || request.source == catalog::SourceKind::youtubeLive;
    if (!failure || failure->failureClass != ResolveFailureClass::engine || !qjs_ || !youtube)
        co_return first;
    log_.info(fmt::format("tier 1 failed ({}); stepping up to QuickJS", failure->reason));
    auto stepUp = resolve(request, ResolveTier::quickjs, priority, token);
    // The second result replaces the first even when it fails too, so the caller sees the QuickJS
    // error.
    auto second = co_await std::move(stepUp);
    co_return second;
}

// MARK: Warm-up

QCoro::Task<std::optional<core::SubprocessResult>>
ResolverService::warmUpRun(std::uint64_t id, std::vector<std::string> arguments, core::CancellationToken token)
{
    // Checked on every run because setEngine() may have cleared the path while the warm-up was
    // waiting, and it is dereferenced below.
    if (token.isCancelled() || !engine_)
        co_return std::nullopt;
    core::SubprocessSpec spec{
        .executable = *engine_,
        .arguments = std::move(arguments),
        .environment = layout_.environment(),
        .workingDirectory = layout_.home,
        .timeout = warmUpTimeout,
        .outputLimit = EngineInvocation::outputLimit,
    };
    auto outcome = co_await runEngine(id, ResolvePriority::background, std::move(spec), token);
    // A pre-empted run's output is dropped even when the process had completed.
    const bool wasPreempted = preempted_.erase(id) > 0;
    if (wasPreempted || !outcome)
        co_return std::nullopt;
    co_return std::move(*outcome);
}

QCoro::Task<std::optional<EngineWarmUp>> ResolverService::warmUp(std::optional<std::string> version,
                                                                 core::CancellationToken token)
{
    if (!engine_)
        co_return std::nullopt;
    // One id and one hold of the slot cover both runs, and a user request can pre-empt either of
    // them.
    const auto id = nextID_++;
    if (auto admitted = co_await acquire(id, ResolvePriority::background, token); !admitted)
        co_return std::nullopt;
    (void)layout_.createDirectories();

    std::vector<std::string> versionArguments = {"--version"};
    const auto versionRun = co_await warmUpRun(id, std::move(versionArguments), token);
    if (!versionRun) {
        if (metrics_)
            metrics_->record("engine.warmup", nlohmann::json{{"ok", false}, {"preempted", true}});
        release();
        co_return std::nullopt;
    }
    const std::string printed = trimmedOutput(versionRun->stdoutString());
    EngineWarmUp warm;
    // An expected version is reported even when the engine prints another: expecting "1.2" and
    // reading "1.3" gives version "1.2" with ok false.
    warm.version = version.value_or(printed);
    warm.versionMs = static_cast<double>(rounded(elapsedMs(versionRun->elapsed)));
    warm.ok = versionRun->termination == core::Termination::exited(0) && !versionRun->timedOut
              && (!version || printed == *version);

    std::vector<std::string> verboseArguments = {"--ignore-config", "--no-plugin-dirs", "--no-update",
                                                 "--no-js-runtimes", "-v"};
    // Only stderr and the elapsed time are used, not the exit status. If this run is lost, the
    // warm-up still returns its version result with the identifier unset.
    const auto identification = co_await warmUpRun(id, std::move(verboseArguments), token);
    if (identification) {
        warm.identifier = UpdateSpec::identifier(identification->stderrString());
        warm.identifierMs = static_cast<double>(rounded(elapsedMs(identification->elapsed)));
    }

    if (metrics_) {
        nlohmann::json fields = nlohmann::json::object();
        fields["version"] = warm.version;
        fields["ms"] = warm.versionMs;
        fields["ok"] = warm.ok;
        // The event keeps a fixed set of fields, so a missing identifier is written as an empty
        // string and 0 ms.
        fields["identifier"] = warm.identifier.value_or("");
        fields["identifierMs"] = warm.identifierMs.value_or(0);
        metrics_->record("engine.warmup", fields);
    }
    log_.info(fmt::format("engine warm-up: --version {:.0f} ms", warm.versionMs));
    release();
    co_return warm;
}

} // namespace resolver
