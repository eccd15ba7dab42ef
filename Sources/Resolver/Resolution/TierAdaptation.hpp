// The tier memory of YouTube resolves: after two tier-1 failures in a row that tier 2 rescued,
// resolves start at tier 2 for a day. Pure value: `now` comes from the owner's clock.
//
//   TierAdaptation tier;
//   tier.recordStepUp(true, t1);   // false, rescuedFailures 1
//   tier.recordStepUp(true, t2);   // true, rescuedFailures 0, preferTier2Until t2 + 86400 s
#pragma once

#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

#include "Core/TimeSource.hpp"
#include "Resolver/Resolution/ResolveRequest.hpp"

namespace resolver {

struct TierAdaptation {
    static constexpr std::int64_t failuresToAdapt = 2;
    static constexpr double preferenceWindow = 86400;

    std::int64_t rescuedFailures = 0;
    std::optional<core::Date> preferTier2Until;

    bool prefersTier2(core::Date now) const { return preferTier2Until && now < *preferTier2Until; }
    ResolveTier startTier(core::Date now) const
    {
        return prefersTier2(now) ? ResolveTier::quickjs : ResolveTier::jsless;
    }
    // Drops a preference whose end has come; true when it changed anything.
    bool expire(core::Date now);
    void recordTier1Success() { rescuedFailures = 0; }
    // Whether this call set the preference.
    bool recordStepUp(bool tier2Succeeded, core::Date now);

    // {"preferTier2Until": <seconds since 1970>, "rescuedFailures": n}; the date only when set.
    nlohmann::json encode() const;
    static std::optional<TierAdaptation> decode(const nlohmann::json& json);

    bool operator==(const TierAdaptation&) const = default;
};

} // namespace resolver
