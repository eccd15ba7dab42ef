// A snapshot of the stream resolver for the playback side (picking, prefetching, debug state).
//
// JSON: {"cachedIDs":[…],"engineReady":true,"openSources":["youtube"],"preferTier2Until":<seconds
// since 1970, only while the preference holds>,"quickJS":true,"readyIDs":[…],"youtubeTokens":3}
#pragma once

#include <cstdint>
#include <optional>
#include <set>

#include <nlohmann/json.hpp>

#include "Catalog/Identifiers.hpp"
#include "Catalog/SourceKind.hpp"
#include "Core/TimeSource.hpp"

namespace resolver {

struct ResolverStatus {
    std::int64_t youtubeTokens = 0;
    std::set<catalog::StreamID> readyIDs;
    std::set<catalog::StreamID> cachedIDs;
    std::set<catalog::SourceKind> openSources;
    std::optional<core::Date> preferTier2Until;
    bool engineReady = false;
    bool quickJS = false;

    // Arrays in sorted order.
    nlohmann::json encode() const;
    // Every key but "preferTier2Until" is required.
    static std::optional<ResolverStatus> decode(const nlohmann::json& json);

    bool operator==(const ResolverStatus&) const = default;
};

} // namespace resolver
