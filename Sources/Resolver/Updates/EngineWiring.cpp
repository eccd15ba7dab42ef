/*
 * Builds the engine's object graph: two GitHub release sources behind the same fault switches,
 * then an updater that shares its store and metrics with the service placed over it.
 */
#include "Resolver/Updates/EngineWiring.hpp"

namespace resolver::EngineWiring {

Sources releases(std::shared_ptr<const core::HTTPDownloader> downloader, const EngineFaults& faults,
                 std::string baseURL)
{
    // The downloader and base URL are copied, not moved, because the second source needs them too.
    return {
        faults.releases(std::make_shared<GitHubReleases>(std::string(GitHubReleases::stableRepo), downloader, baseURL)),
        faults.releases(
            std::make_shared<GitHubReleases>(std::string(GitHubReleases::nightlyRepo), downloader, baseURL))};
}

std::shared_ptr<EngineService> service(std::shared_ptr<EngineStore> store, const Sources& sources,
                                       std::shared_ptr<EngineCanaryRunning> canary,
                                       std::shared_ptr<const core::TimeSource> time,
                                       std::shared_ptr<core::MetricsLog> metrics, const EngineFaults& faults)
{
    // Store and metrics go in as copies here, since the return below moves both into the service.
    auto updater = std::make_shared<EngineUpdater>(store, sources.stable, sources.nightly, std::move(canary),
                                                   std::move(time), metrics, faults.badUpdate);
    return std::make_shared<EngineService>(std::move(store), std::move(updater), faults, std::move(metrics));
}

} // namespace resolver::EngineWiring
