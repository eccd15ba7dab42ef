#include "Resolver/Resolution/TierAdaptation.hpp"

#include "Resolver/Store/StoredDate.hpp"

#include <cmath>
#include <limits>

namespace resolver {

bool TierAdaptation::expire(core::Date now)
{
    if (!preferTier2Until || now < *preferTier2Until)
        return false;
    preferTier2Until.reset();
    return true;
}

bool TierAdaptation::recordStepUp(bool tier2Succeeded, core::Date now)
{
    if (!tier2Succeeded)
        return false;
    // A count taken from an altered file may already sit at the top of its range.
    if (rescuedFailures < std::numeric_limits<std::int64_t>::max())
        ++rescuedFailures;
    if (rescuedFailures < failuresToAdapt)
        return false;
    rescuedFailures = 0;
    preferTier2Until = core::addSeconds(now, preferenceWindow);
    return true;
}

nlohmann::json TierAdaptation::encode() const
{
    nlohmann::json json = {{"rescuedFailures", rescuedFailures}};
    if (preferTier2Until)
        json["preferTier2Until"] = core::secondsSince1970(*preferTier2Until);
    return json;
}

std::optional<TierAdaptation> TierAdaptation::decode(const nlohmann::json& json)
{
    if (!json.is_object())
        return std::nullopt;
    const auto count = json.find("rescuedFailures");
    if (count == json.end() || !count->is_number_integer())
        return std::nullopt;
    if (count->is_number_unsigned() && count->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
        return std::nullopt;
    TierAdaptation tier;
    tier.rescuedFailures = count->get<std::int64_t>();
    if (const auto until = json.find("preferTier2Until"); until != json.end()) {
        tier.preferTier2Until = storedDate(*until);
        if (!tier.preferTier2Until)
            return std::nullopt;
    }
    return tier;
}

} // namespace resolver
