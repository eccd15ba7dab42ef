// Owns the active feed: the shipped one, an acceptable cached one, or a newer signed one fetched
// from the endpoint. Refreshes are shared by concurrent callers and awaited within a budget; a
// refresh that outlives its caller's budget runs on and is applied normally.
//
// Every operation runs on the thread that created the service (the main thread); the getters
// may be read from any thread. The change callback runs on that thread too.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <qcoro/qcorotask.h>

#include "Core/Cancellation.hpp"
#include "Core/Log.hpp"
#include "Core/MetricsLog.hpp"
#include "Core/Paths.hpp"
#include "Core/SharedTask.hpp"
#include "Core/Sleeper.hpp"
#include "Core/TimeSource.hpp"
#include "Feeds/BundledFeed.hpp"
#include "Feeds/FeedPublicKey.hpp"
#include "Feeds/FeedRefreshOutcome.hpp"
#include "Feeds/FeedServiceConfiguration.hpp"
#include "Feeds/LoadedFeed.hpp"
#include "Feeds/RemoteFeedClient.hpp"

namespace feeds {

class FeedService : public std::enable_shared_from_this<FeedService> {
public:
    using OnChange = std::function<void(const LoadedFeed&)>;
    // Seconds on a clock that keeps counting while the machine sleeps; budgets and reported
    // durations are measured on it.
    using ContinuousClock = std::function<double()>;

    // The highest revision ever accepted, kept beside the cache so that a cleared or broken
    // cache does not reopen the door to older signed feeds.
    static constexpr std::string_view floorFileName = "revision-floor.json";

    // `sleeper` waits for budgets and periodic steps (default: real timers); `clock` must move
    // with it (default: CLOCK_BOOTTIME).
    static std::shared_ptr<FeedService>
    create(LoadedFeed bundled, FeedServiceConfiguration configuration, std::shared_ptr<const RemoteFeedFetching> client,
           std::shared_ptr<const core::TimeSource> time, std::shared_ptr<core::MetricsLog> metrics,
           std::shared_ptr<core::Sleeper> sleeper = nullptr, ContinuousClock clock = {});

    static std::shared_ptr<FeedService> live(const core::Paths& paths, LoadedFeed bundled,
                                             std::shared_ptr<core::MetricsLog> metrics, bool fetch,
                                             const core::Environment& environment,
                                             std::shared_ptr<const core::TimeSource> time);

    static std::expected<std::shared_ptr<FeedService>, FeedLoadError>
    bundledOnly(const std::optional<std::filesystem::path>& override,
                const ApplicationPackage& package = ApplicationPackage::current());

    const LoadedFeed& bundled() const { return bundled_; }
    const FeedServiceConfiguration& configuration() const { return configuration_; }
    const std::shared_ptr<const RemoteFeedFetching>& client() const { return client_; }

    LoadedFeed active() const;
    std::optional<LoadedFeed> cached() const;
    std::optional<FeedRefreshOutcome> lastOutcome() const;
    bool isFetching() const { return client_ != nullptr; }

    void setOnChange(OnChange callback);
    core::Date nextRefresh() const;

    // One refresh, joined with any that is running, awaited at most `budget`.
    QCoro::Task<FeedRefreshResult> refresh(std::chrono::milliseconds budget);
    // The launch refresh: started once, its budget counted from the first call.
    QCoro::Task<FeedRefreshResult> launchRefresh(std::chrono::milliseconds budget);
    // Returns when `token` is cancelled (checked after each step), when the sleeper fails, or
    // at once without a client.
    QCoro::Task<void> runPeriodicRefresh(std::chrono::milliseconds budget, double maxStep,
                                         core::CancellationToken token = {});

private:
    struct Private; // the steps of a fetch, in FeedService.cpp

    FeedService(LoadedFeed bundled, FeedServiceConfiguration configuration,
                std::shared_ptr<const RemoteFeedFetching> client, std::shared_ptr<const core::TimeSource> time,
                std::shared_ptr<core::MetricsLog> metrics, std::shared_ptr<core::Sleeper> sleeper,
                ContinuousClock clock);

    struct State {
        LoadedFeed active;
        std::optional<LoadedFeed> cached;
        std::optional<core::Date> lastSuccess;
        std::optional<core::Date> lastFailure;
        std::optional<FeedRefreshOutcome> lastOutcome;
        core::SharedTask<FeedRefreshResult> inFlight;
        std::optional<std::pair<core::SharedTask<FeedRefreshResult>, double>> launch;
        std::optional<FeedRefreshResult> launchResult;
        bool launchTimeoutRecorded = false;
        OnChange onChange;
        // Numbers refreshes, so that the launch's own refresh can hand over its result at once.
        std::uint64_t refreshSerial = 0;
        std::uint64_t inFlightSerial = 0;
        std::uint64_t launchSerial = 0;
        // Highest revision ever accepted (from the floor file and this run).
        std::optional<std::int64_t> highestAccepted;
    };

    std::pair<core::SharedTask<FeedRefreshResult>, std::uint64_t> inFlightOrStart();
    static QCoro::Task<FeedRefreshResult> performRefresh(std::shared_ptr<FeedService> self, std::uint64_t serial);
    static QCoro::Task<std::pair<FeedRefreshOutcome, std::int64_t>> fetchAndApply(std::shared_ptr<FeedService> self,
                                                                                  double started);
    std::expected<std::pair<LoadedFeed, FeedPublicKey>, FeedRejection>
    evaluate(const RemoteFeedResponse& response, std::optional<std::int64_t> floor, core::Date now) const;
    FeedRefreshResult timedOut(double started, std::chrono::milliseconds budget, bool record) const;
    LoadedFeed selectLocked(core::Date now) const;
    void raiseFloor(std::int64_t revision);
    double elapsedMs(double started) const;

    LoadedFeed bundled_;
    FeedServiceConfiguration configuration_;
    std::shared_ptr<const RemoteFeedFetching> client_;
    std::optional<std::string> disabledReason_;
    std::shared_ptr<const core::TimeSource> time_;
    std::shared_ptr<core::MetricsLog> metrics_;
    std::shared_ptr<core::Sleeper> sleeper_;
    ContinuousClock clock_;
    const core::Logger log_ = core::Log::logger("feed");
    mutable std::mutex mutex_;
    State state_;
};

// Reads a revision out of a body that was refused, for the metrics record.
std::optional<std::int64_t> peekRevision(std::string_view body);

} // namespace feeds
