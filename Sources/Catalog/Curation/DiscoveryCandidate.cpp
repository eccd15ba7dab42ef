/*
 * Derives a candidate's stream id in two steps, the canonical ref first and the id from it, giving
 * nothing when either step fails.
 */
#include "Catalog/Curation/DiscoveryCandidate.hpp"

#include "Catalog/Canonicaliser.hpp"

namespace curation {

std::optional<std::string> DiscoveryCandidate::id() const
{
    const auto canonical = catalog::Canonicaliser::canonicalRef(ref, source);
    if (!canonical)
        return std::nullopt;
    const auto streamID = catalog::StreamID::make(source, *canonical);
    if (!streamID)
        return std::nullopt;
    return streamID->rawValue();
}

} // namespace curation
