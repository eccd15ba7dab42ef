/*
 * Builds the answer for a cache hit; a stored tier of 2 maps to quickjs, any other to jsless.
 */
#include "Resolver/Resolution/StreamResolution.hpp"

namespace resolver {

StreamResolution StreamResolution::cachedAnswer(const ResolvedStream& stream, core::Date now)
{
    return {
        stream, true, stream.tier == 2 ? ResolveTier::quickjs : ResolveTier::jsless, 0, Availability::of(stream, now),
        false};
}

} // namespace resolver
