/*
 * Tries an engine on a list of streams and reports whether it can be used. run() takes the items
 * one after another: it waits for a token where a video site needs one, resolves the item through
 * a ResolverService built for this run, may retry once on the QuickJS tier, and may then probe the
 * resolved media. Each step appends a CanaryCheck, and CanaryResult derives the verdict from the
 * collected list. Failures are recorded as checks and not returned as errors, and their class
 * tells an engine fault from passing trouble.
 */
#include "Resolver/Updates/EngineCanary.hpp"
#include "Core/ProcessEnvironment.hpp"

#include <chrono>
#include <cmath>
#include <unistd.h>

#include "Catalog/Canonicaliser.hpp"
#include "Core/Graphemes.hpp"
#include "Core/SystemProxy.hpp"
#include "Resolver/Resolution/ResolverService.hpp"

namespace fs = std::filesystem;

namespace resolver {
namespace {

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so changes to the system time do not distort the measured durations.
double wholeMs(Clock::time_point since)
{
    return std::round(std::chrono::duration<double, std::milli>(Clock::now() - since).count());
}

bool isVideoSite(catalog::SourceKind source)
{
    return source == catalog::SourceKind::youtube || source == catalog::SourceKind::youtubeLive;
}

CanaryCheck failedCheck(const std::string& streamId, const std::string& source, std::string step,
                        std::string failureClass, std::string reason, double ms, std::optional<int> tier)
{
    return CanaryCheck{streamId, source, std::move(step), false, std::move(failureClass), std::move(reason), ms, tier};
}

} // namespace

EngineCanary::EngineCanary(Configuration configuration)
    : c_(std::move(configuration))
    , log_(core::Log::logger("engine"))
{
}

EngineCanary::ProxyFunction EngineCanary::systemProxy()
{
    // Returns a function and not a value, so the environment and proxy settings are looked up at
    // each call.
    return [] { return core::SystemProxy::current(core::processEnvironment()).url; };
}

QCoro::Task<bool> EngineCanary::waitForToken() const
{
    // Without a token source nothing is granted, and every video-site item that gets this far
    // fails with "noToken".
    if (!c_.tokens)
        co_return false;
    const auto deadline = core::addSeconds(c_.clock->now(), c_.tokenWait);
    while (true) {
        const bool granted = co_await c_.tokens(ResolvePurpose::canary);
        if (granted)
            co_return true;
        // The deadline is tested after asking, so there is at least one request even with a wait
        // of zero, and one more after a sleep that runs past the deadline.
        if (c_.clock->now() >= deadline)
            co_return false;
        // An interrupted sleep only means asking again sooner.
        auto slept = co_await c_.sleeper->sleep(tokenPollSeconds);
        (void)slept;
    }
}

QCoro::Task<CanaryResult> EngineCanary::run(fs::path engine, std::string version, std::vector<catalog::StreamRef> items,
                                            ResolverSettings settings)
{
    // The parameters are taken by value because they are used after suspension points, when a
    // caller's own objects might be gone.
    const auto runStart = Clock::now();
    // Read once, so that the resolver and the media probe use the same proxy for the whole run.
    const std::optional<std::string> proxy = c_.proxy ? c_.proxy() : std::nullopt;

    // The service gets the engine under test, a cache directory of its own and no metrics sink;
    // the run records its own summary at the end.
    ResolverService::Configuration configuration{.layout = c_.layout,
                                                 .engine = engine,
                                                 .qjs = c_.qjs,
                                                 .settings = settings,
                                                 .cacheDirectory = c_.layout.canaryCacheDir,
                                                 .proxy = proxy,
                                                 .time = std::make_shared<core::SystemTimeSource>(),
                                                 .metrics = nullptr,
                                                 .runner = c_.runner};
    ResolverService service(std::move(configuration));

    std::vector<CanaryCheck> checks;
    for (const auto& item : items) {
        if (item.isRadio())
            continue;
        const std::string source(catalog::toString(item.source()));
        const std::string streamId = item.id().rawValue();
        // An injected fault fails each item with class "engine" before any token is spent or
        // anything is resolved.
        if (c_.badUpdate) {
            checks.push_back(failedCheck(streamId, source, "resolve", "engine", "fault:bad-update", 0, std::nullopt));
            continue;
        }
        const auto url = catalog::Canonicaliser::url(item.source(), item.ref());
        if (!url) {
            // Nothing can run for it; the other items still get their turn.
            checks.push_back(failedCheck(streamId, source, "resolve", "transient", "canary", 0, std::nullopt));
            continue;
        }
        const ResolveRequest request{item.source(), *url};
        const bool videoSite = isVideoSite(item.source());

        ResolveTier tier = ResolveTier::jsless;
        bool steppedUp = false;
        std::optional<ResolveOutcome> outcome;
        std::optional<ResolveFailure> failure;
        auto itemStart = Clock::now();
        while (true) {
            // Only the last attempt counts: a retry drops the failure of the first, and on leaving
            // the loop either outcome or failure is set.
            failure.reset();
            if (videoSite) {
                // Asked for on every pass, so stepping up to the second tier needs a second token.
                const bool granted = co_await waitForToken();
                if (!granted) {
                    failure = ResolveFailure{ResolveFailureClass::transient, "noToken",
                                             "no YouTube token for the canary", 1, 0};
                    break;
                }
            }
            // Restarted after the token wait, so a resolve is timed without it; after a retry only
            // the second attempt is timed. When no token comes, the earlier start stands and the
            // wait is included.
            itemStart = Clock::now();
            if (auto injected = c_.faults.injectedFailure(request, tier)) {
                failure = std::move(*injected);
            } else {
                auto result = co_await service.resolve(request, tier, ResolvePriority::background);
                if (result) {
                    outcome = std::move(*result);
                    break;
                }
                if (const auto* engineFailure = std::get_if<ResolveFailure>(&result.error())) {
                    // An engine's own failure keeps its class and may lead to a retry; any other
                    // error becomes transient and ends the item.
                    failure = *engineFailure;
                } else {
                    failure =
                        ResolveFailure{ResolveFailureClass::transient, "canary", description(result.error()), 1, 0};
                    break;
                }
            }
            // One retry at most, and only where it can help: a video site, a failure of class
            // "engine" and a QuickJS path to use. Timeouts or bot checks of other classes are not
            // retried.
            if (!steppedUp && videoSite && failure->failureClass == ResolveFailureClass::engine && c_.qjs) {
                steppedUp = true;
                tier = ResolveTier::quickjs;
                continue;
            }
            break;
        }
        const double itemMs = wholeMs(itemStart);

        if (!outcome) {
            checks.push_back(failedCheck(streamId, source, "resolve", std::string(toString(failure->failureClass)),
                                         failure->reason, itemMs, rawValue(tier)));
            // A bot check ends the whole run: the remaining items are left out, while the checks
            // so far still form the result.
            if (failure->failureClass == ResolveFailureClass::botCheck)
                break;
            continue;
        }
        checks.push_back(
            CanaryCheck{streamId, source, "resolve", true, std::nullopt, std::nullopt, itemMs, rawValue(tier)});
        // Items of other sources, HLS streams and runs without a probe are judged by the resolve
        // step alone.
        if (!videoSite || outcome->stream.isHLS() || !c_.probe)
            continue;
        const auto probeStart = Clock::now();
        const MediaProbeResult answer = co_await c_.probe->probe(outcome->stream, proxy);
        const double probeMs = wholeMs(probeStart);
        // The breaks below leave only the switch; the loop goes on to the next item whatever the
        // probe says.
        switch (answer.kind) {
        case MediaProbeResult::Kind::ok:
            checks.push_back(
                CanaryCheck{streamId, source, "probe", true, std::nullopt, std::nullopt, probeMs, std::nullopt});
            break;
        case MediaProbeResult::Kind::forbidden:
            // A refused media URL counts against the engine, which supplied it: status 403 gives
            // the reason "probe403" and sets engineFailure in the result.
            checks.push_back(failedCheck(streamId, source, "probe", "engine", "probe" + std::to_string(answer.status),
                                         probeMs, std::nullopt));
            break;
        case MediaProbeResult::Kind::failed:
            // Other probe failures are transient, so the run does not pass but the engine is not
            // blamed. The text is cut by graphemes, which keeps a visible character from being
            // split.
            checks.push_back(failedCheck(streamId, source, "probe", "transient",
                                         core::Graphemes::prefix(answer.text, probeReasonLimit), probeMs,
                                         std::nullopt));
            break;
        }
    }

    // Happens when the list is empty or holds only radio items. An empty list of checks would
    // count as not passed, so a passing "smoke" entry takes its place.
    if (checks.empty()) {
        log_.error("canary for " + core::Log::pub(version) + ": no canary items; the smoke test stands alone");
        checks.push_back(CanaryCheck{"-", "-", "smoke", true, std::nullopt, std::nullopt, 0, std::nullopt});
    }

    // The version is copied and not moved, as the log line below still needs it.
    CanaryResult result(version, std::move(checks), wholeMs(runStart));
    if (c_.metrics) {
        nlohmann::json texts = nlohmann::json::array();
        for (const auto& check : result.checks)
            texts.push_back(check.metricText());
        c_.metrics->record("engine.canary", {{"version", result.version},
                                             {"passed", result.passed},
                                             {"engineFailure", result.engineFailure},
                                             {"botCheck", result.botCheck},
                                             {"ms", result.ms},
                                             {"checks", texts}});
    }
    log_.notice("canary " + core::Log::pub(version) + ": " + (result.passed ? "passed" : "failed"));
    co_return result;
}

} // namespace resolver
