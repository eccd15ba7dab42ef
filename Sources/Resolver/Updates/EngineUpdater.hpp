// Keeps the installed engine current: per trigger and interval it looks for the newest allowed
// build on the stable channel, stages it, lets the canary try it and then switches to it or
// discards it (rejecting it for a day after engine errors, and trying the nightly channel when
// the request allows). Shortly after a switch it can roll the switch back.
//
// Main-thread object: one check runs at a time (another is refused while it waits); its
// operations interleave only at their own co_awaits.
#pragma once

#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <qcoro/qcorotask.h>

#include "Core/Log.hpp"
#include "Core/MetricsLog.hpp"
#include "Core/TimeSource.hpp"
#include "Resolver/Store/EngineReleaseSource.hpp"
#include "Resolver/Store/EngineStore.hpp"
#include "Resolver/Store/EngineVersion.hpp"
#include "Resolver/Updates/EngineCanaryRunning.hpp"
#include "Resolver/Updates/EngineUpdateOutcome.hpp"
#include "Resolver/Updates/EngineUpdateRequest.hpp"

namespace resolver {

class EngineUpdater {
public:
    static constexpr double launchInterval = 86400;
    static constexpr double failureInterval = 7200;
    static constexpr double canaryRejection = 86400;
    static constexpr double rollbackRejection = 604800;
    static constexpr double postSwitchWindow = 86400;
    // Characters of the reason the "engine.update" metric keeps.
    static constexpr std::size_t metricReasonLimit = 300;

    // Both sources come wrapped by the fault switches; `metrics` may be null.
    EngineUpdater(std::shared_ptr<EngineStore> store, std::shared_ptr<const EngineReleaseSource> stable,
                  std::shared_ptr<const EngineReleaseSource> nightly, std::shared_ptr<EngineCanaryRunning> canary,
                  std::shared_ptr<const core::TimeSource> time, std::shared_ptr<core::MetricsLog> metrics,
                  bool badUpdate);

    const std::shared_ptr<EngineStore>& store() const { return store_; }
    bool isRunning() const { return running_; }

    // Reads "updates.json" and the clock; writes nothing.
    QCoro::Task<bool> isDue(EngineUpdateTrigger trigger) const;
    static bool isDue(EngineUpdateTrigger trigger, const EngineUpdateState& state, core::Date now, bool forced);

    // Never fails: failures come back as the outcome's result and reason.
    QCoro::Task<EngineUpdateOutcome> check(EngineUpdateRequest request);

    // The restored installation when a switch less than a day old was rolled back.
    QCoro::Task<std::optional<EngineInstallation>> rollbackAfterEngineFailures();

    // The newest version of `source` that the block set, the update spec's locks for
    // `identifier` and the chooser allow; none when there is none.
    static QCoro::Task<std::expected<std::optional<std::string>, EngineStoreFailure>>
    candidate(std::shared_ptr<const EngineReleaseSource> source, std::set<std::string> block, std::string identifier);

private:
    enum class Trial { adopted, rejected, notAdopted };

    // What a check changes in "updates.json"; applied to a fresh copy before the final save.
    struct Changes {
        std::optional<core::Date> lastCheckAt;
        std::map<std::string, core::Date> rejected;
        bool switched = false;
        std::optional<core::Date> lastSwitchAt;
        std::optional<std::string> switchedFrom;
        std::optional<std::string> switchedTo;
    };

    struct Context {
        const EngineUpdateRequest& request;
        std::set<std::string> block;
        std::string identifier;
        std::optional<EngineVersion> currentVersion;
        EngineUpdateOutcome& outcome;
    };

    QCoro::Task<void> perform(const EngineUpdateRequest& request, const std::optional<EngineInstallation>& current,
                              const EngineUpdateState& state, EngineUpdateOutcome& outcome);
    QCoro::Task<Trial> tryCandidate(std::string version, std::shared_ptr<const EngineReleaseSource> source,
                                    Context& context);
    QCoro::Task<void> escalate(Context& context, std::shared_ptr<const EngineReleaseSource> trialSource);
    void record(std::string_view event, const nlohmann::json& fields) const;

    const std::shared_ptr<EngineStore> store_;
    const std::shared_ptr<const EngineReleaseSource> stable_;
    const std::shared_ptr<const EngineReleaseSource> nightly_;
    const std::shared_ptr<EngineCanaryRunning> canary_;
    const std::shared_ptr<const core::TimeSource> time_;
    const std::shared_ptr<core::MetricsLog> metrics_;
    const bool badUpdate_;
    const core::Logger log_;
    bool running_ = false;
    Changes changes_;
};

} // namespace resolver
