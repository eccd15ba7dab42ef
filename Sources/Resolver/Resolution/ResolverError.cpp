/*
 * Builds the text of a refusal from its kind, reading only the field that this kind uses: source,
 * text or tier.
 */
#include "Resolver/Resolution/ResolverError.hpp"

#include <fmt/format.h>

namespace resolver {

std::string ResolverError::description() const
{
    switch (kind) {
    case Kind::notResolvable:
        return fmt::format("{} streams are not resolved", catalog::toString(source));
    case Kind::invalidRequest:
        return "invalid request: " + text;
    case Kind::tierUnavailable:
        // The tier is printed by its raw number, so quickjs appears as "tier 2".
        return fmt::format("tier {} unavailable (no QuickJS-NG)", rawValue(tier));
    case Kind::engineMissing:
        return "no yt-dlp engine installed";
    case Kind::preempted:
        return "pre-empted by a user pick";
    }
    return "invalid request: " + text;
}

} // namespace resolver
