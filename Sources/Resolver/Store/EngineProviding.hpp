// How the playback side sees the resolver engine: is it ready, install it, why was this version
// chosen, repair it, warm it up, and the update operations. Seven operations have defaults for
// a provider that only installs.
#pragma once

#include <expected>
#include <optional>

#include <qcoro/qcorotask.h>

#include "Resolver/Store/EngineChooser.hpp"
#include "Resolver/Store/EngineInstallPolicy.hpp"
#include "Resolver/Store/EngineInstallReport.hpp"
#include "Resolver/Store/EngineReadiness.hpp"
#include "Resolver/Store/EngineRecords.hpp"
#include "Resolver/Store/EngineStoreFailure.hpp"
#include "Resolver/Updates/EngineUpdateOutcome.hpp"
#include "Resolver/Updates/EngineUpdateRequest.hpp"
#include "Resolver/Updates/EngineUpdateTrigger.hpp"

namespace resolver {

class EngineProviding {
public:
    using InstallResult = std::expected<EngineReadiness, EngineStoreFailure>;

    virtual ~EngineProviding() = default;

    virtual QCoro::Task<EngineReadiness> readiness() = 0;
    // `progress` may be called from any thread.
    virtual QCoro::Task<InstallResult> install(EngineInstallPolicy policy, EngineInstallProgress progress = {}) = 0;
    // Default: none.
    virtual QCoro::Task<std::optional<EngineChoice::Reason>> lastInstallReason();
    // Default: install() again; an install error gives missing.
    virtual QCoro::Task<EngineReadiness> repair(EngineInstallPolicy policy, EngineInstallProgress progress = {});
    // Default: none.
    virtual QCoro::Task<std::optional<EngineWarmUp>> warmUp();
    // Default: nothing.
    virtual QCoro::Task<void> noteWarmUp(EngineWarmUp warmUp);
    // Default: false.
    virtual QCoro::Task<bool> updateDue(EngineUpdateTrigger trigger);
    // Default: notDue, "updates unsupported", echoing the trigger.
    virtual QCoro::Task<EngineUpdateOutcome> checkForUpdate(EngineUpdateRequest request);
    // Default: none.
    virtual QCoro::Task<std::optional<EngineReadiness>> rollbackAfterEngineFailures();
};

} // namespace resolver
