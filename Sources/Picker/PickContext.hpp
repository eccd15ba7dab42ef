// What eligibility depends on at one moment, gathered by the caller for each pick, count or
// availability question.
#pragma once

#include <cstdint>
#include <set>

#include "Catalog/EngineConfig.hpp"
#include "Catalog/Identifiers.hpp"
#include "Catalog/SourceKind.hpp"
#include "Core/TimeSource.hpp"

namespace picker {

struct PickContext {
    core::Date now;
    std::set<catalog::StreamID> banned;
    catalog::EngineConfig engine;
    // Sources blocked by the circuit breakers, and those the resolver reports open.
    std::set<catalog::SourceKind> openBreakers;
    bool engineReady = false;
    std::int64_t youtubeTokens = 0;
    // Streams that can start without running the engine (resolution held ready, or prefetched).
    std::set<catalog::StreamID> cachedResolutions;
    std::int64_t feedRevision = 0;
};

} // namespace picker
