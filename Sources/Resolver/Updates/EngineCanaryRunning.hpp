// What the engine updater needs of the canary: test one engine build against catalogue streams.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "Catalog/StreamRef.hpp"
#include "Resolver/Resolution/ResolverSettings.hpp"
#include "Resolver/Updates/CanaryResult.hpp"

namespace resolver {

class EngineCanaryRunning {
public:
    virtual ~EngineCanaryRunning() = default;
    // Never fails: every problem becomes a check of the result.
    virtual QCoro::Task<CanaryResult> run(std::filesystem::path engine, std::string version,
                                          std::vector<catalog::StreamRef> items, ResolverSettings settings) = 0;
};

} // namespace resolver
