// The engine store alone as an engine provider: readiness, install and warm-up from the store,
// the defaults for the rest (no reason, repair by reinstalling, no updates).
#pragma once

#include <memory>

#include "Resolver/Store/EngineProviding.hpp"
#include "Resolver/Store/EngineStore.hpp"

namespace resolver {

class EngineStoreProvider final : public EngineProviding {
public:
    explicit EngineStoreProvider(std::shared_ptr<EngineStore> store);

    QCoro::Task<EngineReadiness> readiness() override;
    // The install report is dropped; the store's errors pass through unchanged.
    QCoro::Task<InstallResult> install(EngineInstallPolicy policy, EngineInstallProgress progress = {}) override;
    QCoro::Task<std::optional<EngineWarmUp>> warmUp() override;

private:
    std::shared_ptr<EngineStore> store_;
};

} // namespace resolver
