// How the program puts the engine together: the stable and nightly release sources (both through
// the fault switches), the updater over the store with the canary, and the service the playback
// side gets as its EngineProviding.
#pragma once

#include <memory>
#include <string>

#include "Core/Download.hpp"
#include "Resolver/Store/EngineFaults.hpp"
#include "Resolver/Store/GitHubReleases.hpp"
#include "Resolver/Updates/EngineCanaryRunning.hpp"
#include "Resolver/Updates/EngineService.hpp"

namespace resolver::EngineWiring {

struct Sources {
    std::shared_ptr<const EngineReleaseSource> stable;
    std::shared_ptr<const EngineReleaseSource> nightly;
};

// "yt-dlp/yt-dlp" and "yt-dlp/yt-dlp-nightly-builds"; `baseURL` is for tests only.
Sources releases(std::shared_ptr<const core::HTTPDownloader> downloader, const EngineFaults& faults,
                 std::string baseURL = std::string(GitHubReleases::defaultBaseURL));

// The updater (bad-update switch from `faults`) and the service over it; `metrics` may be null.
std::shared_ptr<EngineService> service(std::shared_ptr<EngineStore> store, const Sources& sources,
                                       std::shared_ptr<EngineCanaryRunning> canary,
                                       std::shared_ptr<const core::TimeSource> time,
                                       std::shared_ptr<core::MetricsLog> metrics, const EngineFaults& faults);

} // namespace resolver::EngineWiring
