// The playback controller's injected collaborators, so that automation and tests can substitute a
// fake for each. The controller copies them into its own fields.
#pragma once

#include <functional>
#include <memory>

#include "Catalog/HostResolving.hpp"
#include "Core/MetricsLog.hpp"
#include "Core/NetworkPath.hpp"
#include "Core/SystemProxy.hpp"
#include "Core/TimeSource.hpp"
#include "Feeds/LoadedFeed.hpp"
#include "Playback/PlayerEngine.hpp"
#include "Playback/RedirectFetching.hpp"
#include "Playback/Scheduler.hpp"
#include "Resolver/Resolution/StreamResolving.hpp"
#include "Resolver/Store/EngineProviding.hpp"

namespace playback {

// Callable from any thread.
using ProxyProvider = std::function<core::ProxyResolution()>;

struct PlaybackDependencies {
    feeds::LoadedFeed feed;
    std::shared_ptr<resolver::StreamResolving> resolver;
    std::shared_ptr<PlayerEngine> player;
    std::shared_ptr<resolver::EngineProviding> engines;  // null: the engine is not managed
    std::shared_ptr<core::NetworkPathObserving> network; // null: no network observation
    std::shared_ptr<PlaybackScheduler> scheduler;
    std::shared_ptr<const core::TimeSource> time;
    std::shared_ptr<core::MetricsLog> metrics; // null: no metrics are recorded
    std::shared_ptr<catalog::HostResolving> hosts;
    ProxyProvider proxy = systemProxy();
    std::shared_ptr<RedirectFetching> redirects;

    // The system proxy settings of the process environment, read afresh on every call.
    static ProxyProvider systemProxy();
};

} // namespace playback
