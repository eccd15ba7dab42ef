/*
 * Picks the feed with the highest revision among the bundled one and the candidates that pass
 * every check. The checks run in a fixed order and the first failure is the reason reported; an
 * empty result means acceptable.
 */
#include "Feeds/ActiveFeedSelector.hpp"

#include "Feeds/AppVersion.hpp"

namespace feeds::ActiveFeedSelector {

std::optional<FeedRejection> rejection(const FeedCandidate& candidate, std::string_view appVersion, core::Date now,
                                       std::optional<std::int64_t> minimumRevision)
{
    const auto& document = candidate.feed.document;
    // A candidate never stands in for the shipped copy, which alone is trusted unsigned.
    if (!candidate.signatureVerified || candidate.feed.origin == FeedOrigin::bundled)
        return FeedRejection::signature();
    // The minimum itself passes: with 7, revision 7 is kept and 6 refused.
    if (minimumRevision && document.revision < *minimumRevision)
        return FeedRejection::rollback(document.revision, *minimumRevision);
    if (document.expiresAt && *document.expiresAt <= now)
        return FeedRejection::expired(*document.expiresAt);
    if (const auto& minimum = document.engine.minAppVersion; minimum && AppVersion::compare(appVersion, *minimum) < 0)
        return FeedRejection::minAppVersion(*minimum);
    return std::nullopt;
}

LoadedFeed select(const LoadedFeed& bundled, const std::vector<FeedCandidate>& candidates, std::string_view appVersion,
                  core::Date now, std::optional<std::int64_t> minimumRevision)
{
    // The bundled feed skips the checks, so there is a result even without candidates.
    const LoadedFeed* best = &bundled;
    for (const auto& candidate : candidates) {
        if (rejection(candidate, appVersion, now, minimumRevision))
            continue;
        // Strictly greater, so ties keep the earlier choice: bundled 5 against candidates 5, 8, 8
        // gives the first 8.
        if (candidate.feed.document.revision > best->document.revision)
            best = &candidate.feed;
    }
    return *best;
}

} // namespace feeds::ActiveFeedSelector
