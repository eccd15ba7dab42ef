// Which of the shipped, cached and fetched feeds is active.
//
//   auto active = ActiveFeedSelector::select(bundled, {cachedCandidate}, core::BuildInfo::version, now, {});
//   if (auto why = ActiveFeedSelector::rejection(candidate, version, now, floor)) log(why->description());
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "Core/TimeSource.hpp"
#include "Feeds/FeedRejection.hpp"
#include "Feeds/LoadedFeed.hpp"

namespace feeds {

// A cached or fetched feed offered for adoption.
struct FeedCandidate {
    LoadedFeed feed;
    // The detached signature verified against a trusted key over the exact bytes decoded.
    bool signatureVerified = false;

    bool operator==(const FeedCandidate&) const = default;
};

namespace ActiveFeedSelector {

// The shipped feed unless an acceptable candidate has a strictly higher revision; ties go to the
// shipped feed and then to the earlier candidate. The shipped feed itself is never tested.
LoadedFeed select(const LoadedFeed& bundled, const std::vector<FeedCandidate>& candidates, std::string_view appVersion,
                  core::Date now, std::optional<std::int64_t> minimumRevision);

// The first failed check (signature, rollback, expiry, application version), or none.
std::optional<FeedRejection> rejection(const FeedCandidate& candidate, std::string_view appVersion, core::Date now,
                                       std::optional<std::int64_t> minimumRevision);

} // namespace ActiveFeedSelector
} // namespace feeds
