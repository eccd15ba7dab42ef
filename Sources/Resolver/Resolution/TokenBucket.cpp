#include "Resolver/Resolution/TokenBucket.hpp"

#include <algorithm>
#include <cmath>

#include "Resolver/Store/StoredDate.hpp"

namespace resolver {

std::string_view toString(ResolvePurpose purpose)
{
    switch (purpose) {
    case ResolvePurpose::userPick:
        return "userPick";
    case ResolvePurpose::prefetch:
        return "prefetch";
    case ResolvePurpose::hover:
        return "hover";
    case ResolvePurpose::canary:
        return "canary";
    case ResolvePurpose::retry:
        return "retry";
    }
    return "userPick";
}

std::optional<ResolvePurpose> resolvePurposeFromString(std::string_view rawValue)
{
    for (const auto p : allResolvePurposes)
        if (toString(p) == rawValue)
            return p;
    return std::nullopt;
}

ResolvePriority priority(ResolvePurpose purpose)
{
    return purpose == ResolvePurpose::userPick || purpose == ResolvePurpose::retry ? ResolvePriority::user
                                                                                   : ResolvePriority::background;
}

TokenBucket::TokenBucket(core::Date now, std::int64_t tokens)
    : tokens(std::clamp<std::int64_t>(tokens, 0, burst))
    , anchor(now)
{
}

TokenBucket TokenBucket::stored(std::int64_t tokens, core::Date anchor)
{
    TokenBucket bucket;
    bucket.tokens = tokens;
    bucket.anchor = anchor;
    return bucket;
}

void TokenBucket::refill(core::Date now)
{
    if (tokens > burst - 1)
        return;
    const double elapsed = core::secondsSince1970(now) - core::secondsSince1970(anchor);
    if (!(elapsed >= refillInterval))
        return;
    const double intervals = std::floor(elapsed / refillInterval);
    // Any number of intervals at or beyond the burst simply fills the bucket.
    const std::int64_t earned = intervals >= static_cast<double>(burst) ? burst : static_cast<std::int64_t>(intervals);
    tokens = std::min(tokens + earned, burst);
    anchor = core::addSeconds(anchor, intervals * refillInterval);
}

std::int64_t TokenBucket::available(core::Date now) const
{
    TokenBucket copy = *this;
    copy.refill(now);
    return copy.tokens;
}

bool TokenBucket::spend(ResolvePurpose purpose, core::Date now)
{
    refill(now);
    if (tokens < minimum(purpose))
        return false;
    if (tokens == burst)
        anchor = now;
    --tokens;
    return true;
}

std::optional<core::Date> TokenBucket::nextRefill(core::Date now) const
{
    if (tokens > burst - 1)
        return std::nullopt;
    TokenBucket copy = *this;
    copy.refill(now);
    if (copy.tokens >= burst)
        return std::nullopt;
    return core::addSeconds(copy.anchor, refillInterval);
}

nlohmann::json TokenBucket::encode() const
{
    return {{"tokens", tokens}, {"anchor", core::secondsSince1970(anchor)}};
}

std::optional<TokenBucket> TokenBucket::decode(const nlohmann::json& json)
{
    if (!json.is_object())
        return std::nullopt;
    const auto tokens = json.find("tokens");
    const auto anchor = json.find("anchor");
    if (tokens == json.end() || !tokens->is_number_integer() || anchor == json.end() || !storedDate(*anchor))
        return std::nullopt;
    if (tokens->is_number_unsigned() && tokens->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
        return std::nullopt;
    return stored(tokens->get<std::int64_t>(), *storedDate(*anchor));
}

} // namespace resolver
