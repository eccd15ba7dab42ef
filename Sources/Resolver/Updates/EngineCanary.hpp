// Tries a candidate engine build on real catalogue streams before it becomes current: each run
// resolves the items (radio aside) through a private resolver service of its own, with the canary
// cache folder and no metrics, spends a video-site token per video-site attempt, probes non-HLS
// video-site media URLs, and stops at the first bot check.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Core/Log.hpp"
#include "Core/MetricsLog.hpp"
#include "Core/Sleeper.hpp"
#include "Core/Subprocess.hpp"
#include "Core/TimeSource.hpp"
#include "Resolver/Resolution/MediaProbe.hpp"
#include "Resolver/Resolution/ResolverFaults.hpp"
#include "Resolver/Resolution/TokenBucket.hpp"
#include "Resolver/Store/EngineLayout.hpp"
#include "Resolver/Updates/EngineCanaryRunning.hpp"

namespace resolver {

class EngineCanary final : public EngineCanaryRunning {
public:
    // Asks for one video-site token; true when it was granted and spent.
    using TokenFunction = std::function<QCoro::Task<bool>(ResolvePurpose)>;
    using ProxyFunction = std::function<std::optional<std::string>()>;

    static constexpr double tokenPollSeconds = 5;
    static constexpr std::size_t probeReasonLimit = 120;

    struct Configuration {
        EngineLayout layout;
        std::optional<std::filesystem::path> qjs = std::nullopt;
        // No probe checks without one.
        std::shared_ptr<MediaProbing> probe = nullptr;
        TokenFunction tokens = nullptr;
        // Read once per run.
        ProxyFunction proxy = systemProxy();
        ResolverFaults faults = ResolverFaults::none();
        bool badUpdate = false;
        std::shared_ptr<core::MetricsLog> metrics = nullptr;
        // Seconds one attempt keeps asking for a token.
        double tokenWait = 90;
        core::SubprocessRunner runner = core::Subprocess::defaultRunner();
        // The token wait's sleeps and deadline.
        std::shared_ptr<core::Sleeper> sleeper = std::make_shared<core::TimerSleeper>();
        std::shared_ptr<const core::TimeSource> clock = std::make_shared<core::SystemTimeSource>();
    };

    explicit EngineCanary(Configuration configuration);

    // The process environment's proxy.
    static ProxyFunction systemProxy();

    QCoro::Task<CanaryResult> run(std::filesystem::path engine, std::string version,
                                  std::vector<catalog::StreamRef> items, ResolverSettings settings) override;

private:
    QCoro::Task<bool> waitForToken() const;

    const Configuration c_;
    const core::Logger log_;
};

} // namespace resolver
