#include "Resolver/Updates/EngineService.hpp"

#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace resolver {

EngineService::EngineService(std::shared_ptr<EngineStore> store, std::shared_ptr<EngineUpdater> updater,
                             EngineFaults faults, std::shared_ptr<core::MetricsLog> metrics)
    : store_(std::move(store))
    , updater_(std::move(updater))
    , faults_(std::move(faults))
    , metrics_(std::move(metrics))
    , log_(core::Log::logger("engine"))
{
}

void EngineService::record(std::string_view event, const nlohmann::json& fields) const
{
    if (metrics_)
        metrics_->record(event, fields);
}

QCoro::Task<EngineReadiness> EngineService::readiness()
{
    if (faults_.corrupt && !corrupted_) {
        // Spent before the first wait, so overlapping requests cannot both act on it.
        corrupted_ = true;
        const auto current = store_->current();
        const EngineLayout layout = store_->layout();
        const EngineFaults faults = faults_;
        QFuture<std::optional<std::string>> future =
            QtConcurrent::run([faults, layout, current] { return faults.applyCorruption(layout, current); });
        const std::optional<std::string> path = co_await future;
        if (path) {
            record("fault.engineCorrupt", {{"path", *path}});
            log_.notice("VARDLE_FAULT=engine:corrupt flipped a byte in " + core::Log::pub(*path));
        }
    }
    EngineReadiness readiness = co_await store_->readiness();
    co_return readiness;
}

QCoro::Task<EngineProviding::InstallResult> EngineService::install(EngineInstallPolicy policy,
                                                                   EngineInstallProgress progress)
{
    auto report = co_await store_->install(std::move(policy), std::move(progress));
    if (!report)
        co_return std::unexpected(report.error());
    lastReason_ = report->alreadyInstalled ? std::nullopt : std::optional(report->reason);
    EngineReadiness readiness = co_await store_->readiness();
    co_return readiness;
}

QCoro::Task<std::optional<EngineChoice::Reason>> EngineService::lastInstallReason()
{
    // QCoro moves from an lvalue handed to co_return: hand it a copy.
    std::optional<EngineChoice::Reason> reason = lastReason_;
    co_return reason;
}

QCoro::Task<EngineReadiness> EngineService::repair(EngineInstallPolicy policy, EngineInstallProgress progress)
{
    const auto before = store_->current();
    const std::string from = before ? before->version : std::string();

    auto report = co_await store_->install(std::move(policy), std::move(progress));
    if (report) {
        lastReason_ = report->alreadyInstalled ? std::nullopt : std::optional(report->reason);
        EngineReadiness reinstalled = co_await store_->readiness();
        record("engine.repair", {{"how", "reinstall"},
                                 {"from", from},
                                 {"to", reinstalled.version().value_or("")},
                                 {"ok", reinstalled.isReady()}});
        if (reinstalled.isReady())
            co_return reinstalled;
    } else {
        const std::string error = report.error().description();
        log_.error("engine reinstall failed: " + core::Log::pub(error) + "; trying the previous build");
        record("engine.repair", {{"how", "reinstall"}, {"ok", false}, {"error", error}});
    }

    auto rolledBack = co_await store_->rollback();
    EngineReadiness after = co_await store_->readiness();
    if (rolledBack)
        record("engine.repair", {{"how", "rollback"}, {"to", after.version().value_or("")}, {"ok", after.isReady()}});
    co_return after;
}

QCoro::Task<std::optional<EngineWarmUp>> EngineService::warmUp()
{
    auto warm = co_await store_->warmUp();
    co_return warm;
}

QCoro::Task<void> EngineService::noteWarmUp(EngineWarmUp warmUp)
{
    if (!warmUp.identifier)
        co_return;
    auto state = store_->updateState();
    if (state.identifier == warmUp.identifier)
        co_return;
    state.identifier = warmUp.identifier;
    store_->saveUpdateState(state);
}

QCoro::Task<bool> EngineService::updateDue(EngineUpdateTrigger trigger)
{
    const bool due = co_await updater_->isDue(trigger);
    co_return due;
}

QCoro::Task<EngineUpdateOutcome> EngineService::checkForUpdate(EngineUpdateRequest request)
{
    auto outcome = co_await updater_->check(std::move(request));
    co_return outcome;
}

QCoro::Task<std::optional<EngineReadiness>> EngineService::rollbackAfterEngineFailures()
{
    auto restored = co_await updater_->rollbackAfterEngineFailures();
    if (!restored)
        co_return std::nullopt;
    EngineReadiness readiness = co_await store_->readiness();
    co_return readiness;
}

} // namespace resolver
