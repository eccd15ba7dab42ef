// The engine as the playback side gets it: the store's readiness and install, a repair ladder
// (reinstall, then the previous build), the reason of the last install, the engine-corruption
// fault switch acted on once, and the update operations forwarded to the updater.
//
// Main-thread object; its operations are coroutines that interleave only at their own co_awaits.
#pragma once

#include <memory>
#include <optional>

#include "Core/Log.hpp"
#include "Core/MetricsLog.hpp"
#include "Resolver/Store/EngineFaults.hpp"
#include "Resolver/Store/EngineProviding.hpp"
#include "Resolver/Store/EngineStore.hpp"
#include "Resolver/Updates/EngineUpdater.hpp"

namespace resolver {

class EngineService final : public EngineProviding {
public:
    // Only `faults.corrupt` is used here; `metrics` may be null.
    EngineService(std::shared_ptr<EngineStore> store, std::shared_ptr<EngineUpdater> updater, EngineFaults faults,
                  std::shared_ptr<core::MetricsLog> metrics);

    const std::shared_ptr<EngineStore>& store() const { return store_; }
    const std::shared_ptr<EngineUpdater>& updater() const { return updater_; }

    QCoro::Task<EngineReadiness> readiness() override;
    QCoro::Task<InstallResult> install(EngineInstallPolicy policy, EngineInstallProgress progress = {}) override;
    QCoro::Task<std::optional<EngineChoice::Reason>> lastInstallReason() override;
    QCoro::Task<EngineReadiness> repair(EngineInstallPolicy policy, EngineInstallProgress progress = {}) override;
    QCoro::Task<std::optional<EngineWarmUp>> warmUp() override;
    QCoro::Task<void> noteWarmUp(EngineWarmUp warmUp) override;
    QCoro::Task<bool> updateDue(EngineUpdateTrigger trigger) override;
    QCoro::Task<EngineUpdateOutcome> checkForUpdate(EngineUpdateRequest request) override;
    QCoro::Task<std::optional<EngineReadiness>> rollbackAfterEngineFailures() override;

private:
    void record(std::string_view event, const nlohmann::json& fields) const;

    const std::shared_ptr<EngineStore> store_;
    const std::shared_ptr<EngineUpdater> updater_;
    const EngineFaults faults_;
    const std::shared_ptr<core::MetricsLog> metrics_;
    bool corrupted_ = false;
    std::optional<EngineChoice::Reason> lastReason_;
    const core::Logger log_;
};

} // namespace resolver
