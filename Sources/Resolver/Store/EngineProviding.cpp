/*
 * Supplies fixed answers for the engine operations other than installing: no recorded reason, no
 * warm-up, no update due and no rollback. Only repair() does real work, by running install().
 */
#include "Resolver/Store/EngineProviding.hpp"

namespace resolver {

QCoro::Task<std::optional<EngineChoice::Reason>> EngineProviding::lastInstallReason()
{
    co_return std::nullopt;
}

QCoro::Task<EngineReadiness> EngineProviding::repair(EngineInstallPolicy policy, EngineInstallProgress progress)
{
    // The arguments were taken by value, so the coroutine owns them and can move them on.
    auto installed = co_await install(std::move(policy), std::move(progress));
    // The error from install() is dropped here; callers see only a missing engine.
    if (!installed)
        co_return EngineReadiness::missing();
    co_return *installed;
}

QCoro::Task<std::optional<EngineWarmUp>> EngineProviding::warmUp()
{
    co_return std::nullopt;
}

QCoro::Task<void> EngineProviding::noteWarmUp(EngineWarmUp)
{
    co_return;
}

QCoro::Task<bool> EngineProviding::updateDue(EngineUpdateTrigger)
{
    co_return false;
}

QCoro::Task<EngineUpdateOutcome> EngineProviding::checkForUpdate(EngineUpdateRequest request)
{
    // Echoes the caller's trigger and reports notDue, in line with updateDue() returning false.
    co_return EngineUpdateOutcome(request.trigger, EngineUpdateOutcome::Result::notDue, std::nullopt, std::nullopt,
                                  std::nullopt, std::nullopt, std::string("updates unsupported"));
}

QCoro::Task<std::optional<EngineReadiness>> EngineProviding::rollbackAfterEngineFailures()
{
    co_return std::nullopt;
}

} // namespace resolver
