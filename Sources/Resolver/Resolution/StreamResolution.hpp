// The answer of one resolve: the stream, where it came from, the tier that produced it and when
// it can start playing. Not persisted.
#pragma once

#include "Resolver/Resolution/ResolutionCache.hpp"
#include "Resolver/Resolution/ResolvedStream.hpp"
#include "Resolver/Resolution/ResolveRequest.hpp"

namespace resolver {

struct StreamResolution {
    ResolvedStream stream;
    bool fromCache = false;
    ResolveTier tier = ResolveTier::jsless;
    double elapsedMs = 0; // the successful engine run's; 0 from the cache
    Availability availability;
    bool steppedUp = false;

    // A cached stream: its own tier, no run, availability at `now`.
    static StreamResolution cachedAnswer(const ResolvedStream& stream, core::Date now);

    bool operator==(const StreamResolution&) const = default;
};

} // namespace resolver
