// Runs the resolver engine, one process at a time, and turns each finished run into an outcome
// or a classified failure. A `user` request pre-empts a `background` run that holds the engine;
// everything else queues (user before background, then by arrival).
//
//   ResolverService service({.layout = layout, .engine = exe, .settings = settings, .time = clock,
//                            .metrics = metrics});
//   auto result = co_await service.resolve(request, ResolveTier::jsless, ResolvePriority::user, token);
//
// Main-thread object: its operations are coroutines that interleave only at their awaits. The
// command line of a request is fixed when it arrives, before it waits for the engine.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Core/Completion.hpp"
#include "Core/Log.hpp"
#include "Core/MetricsLog.hpp"
#include "Core/Subprocess.hpp"
#include "Core/TimeSource.hpp"
#include "Resolver/Resolution/EngineInvocation.hpp"
#include "Resolver/Resolution/ResolveBackend.hpp"
#include "Resolver/Store/EngineLayout.hpp"

namespace resolver {

class ResolverService final : public ResolveBackend {
public:
    struct Configuration {
        EngineLayout layout;
        std::optional<std::filesystem::path> engine = std::nullopt;
        std::optional<std::filesystem::path> qjs = std::nullopt;
        ResolverSettings settings = ResolverSettings::standard();
        // The engine's cache folder; layout.cacheDir when absent.
        std::optional<std::filesystem::path> cacheDirectory = std::nullopt;
        std::optional<std::string> proxy = std::nullopt;
        std::shared_ptr<const core::TimeSource> time = std::make_shared<core::SystemTimeSource>();
        // No events without one.
        std::shared_ptr<core::MetricsLog> metrics = nullptr;
        core::SubprocessRunner runner = core::Subprocess::defaultRunner();
    };

    static constexpr std::chrono::seconds warmUpTimeout{30};

    explicit ResolverService(Configuration configuration);
    ResolverService(const ResolverService&) = delete;
    ResolverService& operator=(const ResolverService&) = delete;

    const EngineLayout& layout() const { return layout_; }
    const std::optional<std::filesystem::path>& engine() const { return engine_; }
    const std::optional<std::filesystem::path>& qjs() const { return qjs_; }
    const ResolverSettings& settings() const { return settings_; }
    const std::optional<std::string>& proxy() const { return proxy_; }
    const std::filesystem::path& cacheDirectory() const { return cacheDirectory_; }

    void setEngine(std::optional<std::filesystem::path> engine) override { engine_ = std::move(engine); }
    void setQuickJS(std::optional<std::filesystem::path> qjs) { qjs_ = std::move(qjs); }
    void setProxy(std::optional<std::string> proxy) override { proxy_ = std::move(proxy); }
    bool hasQuickJS() const override { return qjs_.has_value(); }
    std::vector<std::string> setSettings(const ResolverSettings& settings) override;

    std::expected<EngineInvocation, ResolverError> invocation(const ResolveRequest& request, ResolveTier tier) const;

    QCoro::Task<ResolveResult> resolve(ResolveRequest request, ResolveTier tier, ResolvePriority priority,
                                       core::CancellationToken token = {}) override;
    // Tier 1, then QuickJS for a YouTube engine failure when a runtime is there.
    QCoro::Task<ResolveResult> resolveWithLadder(ResolveRequest request, ResolvePriority priority,
                                                 core::CancellationToken token = {});
    QCoro::Task<std::optional<EngineWarmUp>> warmUp(std::optional<std::string> version,
                                                    core::CancellationToken token = {}) override;

    // For tests: callers waiting for the engine, and whether one holds it.
    std::size_t waitingCount() const { return waiters_.size(); }
    bool isBusy() const { return busy_; }

private:
    struct Waiter {
        std::uint64_t id;
        ResolvePriority priority;
        core::Completion<bool> handOver;
    };
    struct InFlight {
        std::uint64_t id;
        ResolvePriority priority;
        core::CancellationSource cancel;
    };

    QCoro::Task<std::expected<void, core::CancellationError>> acquire(std::uint64_t id, ResolvePriority priority,
                                                                      core::CancellationToken token);
    void release();
    // Runs the child for the slot holder; the run is cancelled by pre-emption or by `token`.
    QCoro::Task<core::SubprocessOutcome> runEngine(std::uint64_t id, ResolvePriority priority,
                                                   core::SubprocessSpec spec, core::CancellationToken token);
    ResolveResult finish(const ResolveRequest& request, ResolveTier tier, const core::SubprocessResult& result);
    ResolveError report(const ResolveRequest& request, ResolveTier tier, double ms, ResolveFailure failure);
    void record(const ResolveRequest& request, ResolveTier tier, std::optional<double> ms,
                std::optional<std::string> failure);
    QCoro::Task<std::optional<core::SubprocessResult>> warmUpRun(std::uint64_t id, std::vector<std::string> arguments,
                                                                 core::CancellationToken token);

    const EngineLayout layout_;
    std::optional<std::filesystem::path> engine_;
    std::optional<std::filesystem::path> qjs_;
    ResolverSettings settings_;
    std::optional<std::string> proxy_;
    const std::filesystem::path cacheDirectory_;
    const std::shared_ptr<const core::TimeSource> time_;
    const std::shared_ptr<core::MetricsLog> metrics_;
    const core::SubprocessRunner runner_;
    const core::Logger log_;

    bool busy_ = false;
    std::deque<Waiter> waiters_;
    std::optional<InFlight> inFlight_;
    std::set<std::uint64_t> preempted_;
    std::uint64_t nextID_ = 0;
};

} // namespace resolver
