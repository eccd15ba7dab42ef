/*
 * Adapts the engine store to the provider interface by awaiting the store's own coroutines. The
 * provider shares ownership of the store and keeps no other state.
 */
#include "Resolver/Store/EngineStoreProvider.hpp"

namespace resolver {

EngineStoreProvider::EngineStoreProvider(std::shared_ptr<EngineStore> store)
    : store_(std::move(store))
{
}

QCoro::Task<EngineReadiness> EngineStoreProvider::readiness()
{
    EngineReadiness readiness = co_await store_->readiness();
    co_return readiness;
}

QCoro::Task<EngineProviding::InstallResult> EngineStoreProvider::install(EngineInstallPolicy policy,
                                                                         EngineInstallProgress progress)
{
    auto report = co_await store_->install(std::move(policy), std::move(progress));
    if (!report)
        co_return std::unexpected(report.error());
    // Reached only after a successful install. Readiness is asked for afresh, so the caller may
    // still receive a result other than ready without an error.
    EngineReadiness readiness = co_await store_->readiness();
    co_return readiness;
}

QCoro::Task<std::optional<EngineWarmUp>> EngineStoreProvider::warmUp()
{
    auto warm = co_await store_->warmUp();
    co_return warm;
}

} // namespace resolver
