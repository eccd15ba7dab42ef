// The input of one engine update check: why it runs, the feed's pin and block list (only the block
// list is used), whether a nightly build may be tried after engine errors, the streams the canary
// resolves and the resolver settings its resolves use.
#pragma once

#include <vector>

#include "Catalog/StreamRef.hpp"
#include "Resolver/Resolution/ResolverSettings.hpp"
#include "Resolver/Store/EngineInstallPolicy.hpp"
#include "Resolver/Updates/EngineUpdateTrigger.hpp"

namespace resolver {

struct EngineUpdateRequest {
    EngineUpdateTrigger trigger = EngineUpdateTrigger::manual;
    EngineInstallPolicy policy;
    bool nightlyEscalation = false;
    std::vector<catalog::StreamRef> canary;
    ResolverSettings settings;

    bool operator==(const EngineUpdateRequest&) const = default;
};

} // namespace resolver
