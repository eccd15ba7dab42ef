// The front door of stream resolution: answers from the resolution cache, lets concurrent callers
// of one stream share one resolution (a flight), refuses radio, a missing engine, a paused YouTube
// or an empty token bucket, picks the engine tier, steps a YouTube tier-1 engine failure up to
// QuickJS, retries one quick transient failure, probes YouTube prefetches, and keeps its tier
// memory, YouTube pause and bucket in a state file.
//
// A main-thread object: every operation runs on the thread that made it, and its coroutines
// interleave only at their own awaits.
//
//   StreamResolver resolver({.backend = service, .time = clock, .stateFile = profile / "resolver.json"});
//   co_await resolver.setEngine(enginePath);
//   auto answer = co_await resolver.resolve(ref, ResolvePurpose::userPick);
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include "Core/Cancellation.hpp"
#include "Core/Log.hpp"
#include "Core/MetricsLog.hpp"
#include "Core/SharedTask.hpp"
#include "Core/Sleeper.hpp"
#include "Core/TimeSource.hpp"
#include "Resolver/Resolution/MediaProbe.hpp"
#include "Resolver/Resolution/ResolutionCache.hpp"
#include "Resolver/Resolution/ResolveBackend.hpp"
#include "Resolver/Resolution/ResolverFaults.hpp"
#include "Resolver/Resolution/ResolverState.hpp"
#include "Resolver/Resolution/StreamResolving.hpp"

namespace resolver {

class StreamResolver final : public StreamResolving {
public:
    // Callable from any thread: the proxy for engine runs and probes ("http://host:port"), or none.
    using ProxyProvider = std::function<std::optional<std::string>()>;

    static constexpr double botCheckPause = 21600;
    // A transient failure that took at least this long is not retried.
    static constexpr double quickRetryLimitMs = 3000;

    struct Configuration {
        std::shared_ptr<ResolveBackend> backend;
        std::shared_ptr<const core::TimeSource> time = std::make_shared<core::SystemTimeSource>();
        // Nothing is loaded or saved without one.
        std::optional<std::filesystem::path> stateFile = std::nullopt;
        // No prefetch probe without one.
        std::shared_ptr<MediaProbing> probe = nullptr;
        // No events without one.
        std::shared_ptr<core::MetricsLog> metrics = nullptr;
        ResolverFaults faults = ResolverFaults::none();
        // The process environment's system proxy when empty.
        ProxyProvider proxyProvider = {};
        // The fault hold: a sleep and the monotonic clock it is measured on (seconds).
        std::shared_ptr<core::Sleeper> sleeper = std::make_shared<core::TimerSleeper>();
        std::function<double()> monotonicSeconds = {};
    };

    explicit StreamResolver(Configuration configuration);
    ~StreamResolver() override;
    StreamResolver(const StreamResolver&) = delete;
    StreamResolver& operator=(const StreamResolver&) = delete;

    static ProxyProvider systemProxy();

    void setEngineConfig(const catalog::EngineConfig& config) override;
    QCoro::Task<void> setEngine(std::optional<std::filesystem::path> engine) override;
    std::optional<ResolvedStream> cached(const catalog::StreamID& id) override;
    ResolverStatus status() override;
    std::vector<catalog::StreamID> networkPathChanged() override;
    void evict(const catalog::StreamID& id) override { cache_.remove(id); }
    void blockPlatform(catalog::SourceKind source, core::Date until) override;
    QCoro::Task<std::optional<EngineWarmUp>> warmUp(std::optional<std::string> version,
                                                    core::CancellationToken token = {}) override;
    bool spendToken(ResolvePurpose purpose) override;
    void clearCache() override { cache_.removeAll(); }
    const ResolverState& persistedState() const { return state_; }
    QCoro::Task<StreamResolveResult> resolve(catalog::StreamRef ref, ResolvePurpose purpose,
                                             core::CancellationToken token = {}) override;

    // For tests and the debug state: running flights and the callers awaiting one.
    std::size_t flightCount() const { return flights_.size(); }
    std::optional<int> waiters(const catalog::StreamID& id) const;
    const TokenBucket& bucket() const { return bucket_; }

    // "http://proxy:3128" for "http://user:secret@proxy:3128": what may be logged of a proxy URL.
    static std::string withoutCredentials(const std::string& url);

private:
    struct Flight {
        core::SharedTask<StreamResolveResult> task;
        std::shared_ptr<core::CancellationSource> cancel;
        int waiters = 1;
        std::uint64_t serial = 0;
    };

    QCoro::Task<StreamResolveResult> join(catalog::StreamID id, core::SharedTask<StreamResolveResult> task,
                                          std::uint64_t serial, core::CancellationToken token);
    void abandon(const catalog::StreamID& id, std::uint64_t serial);
    void finish(const catalog::StreamID& id, std::uint64_t serial);
    QCoro::Task<StreamResolveResult> perform(catalog::StreamRef ref, ResolvePurpose purpose,
                                             core::CancellationToken token);
    QCoro::Task<StreamResolveResult> complete(catalog::StreamRef ref, ResolvePurpose purpose, ResolveOutcome outcome,
                                              ResolveTier tier, bool steppedUp);
    QCoro::Task<ResolveResult> run(ResolveRequest request, ResolveTier tier, ResolvePriority priority,
                                   core::CancellationToken token);
    void note(const ResolveFailure& failure, const catalog::StreamRef& ref);
    void refreshProxy();
    void saveState();
    bool youtubePaused(core::Date now) const;
    void record(std::string_view event, const nlohmann::json& fields);

    std::shared_ptr<ResolveBackend> backend_;
    std::shared_ptr<const core::TimeSource> time_;
    std::optional<std::filesystem::path> stateFile_;
    std::shared_ptr<MediaProbing> probe_;
    std::shared_ptr<core::MetricsLog> metrics_;
    ResolverFaults faults_;
    ProxyProvider proxyProvider_;
    std::shared_ptr<core::Sleeper> sleeper_;
    std::function<double()> monotonicSeconds_;
    core::Logger log_;
    TokenBucket bucket_;
    ResolutionCache cache_;
    ResolverState state_;
    bool engineReady_ = false;
    bool proxyHanded_ = false;
    std::optional<std::string> lastProxy_;
    std::map<catalog::StreamID, Flight> flights_;
    std::uint64_t nextSerial_ = 1;
    // Receives the abandon calls that cancelled callers schedule from any thread.
    std::unique_ptr<QObject> context_;
};

} // namespace resolver
