// One stream's failure record, and the rules that back failing streams off and hide them.
//
// Unavailable failures skip a stream for a day, then a week each; the third or later one that
// comes a week or more after the first hides it until the feed revision grows past the one it was
// hidden at. Transient failures back off for an hour, doubling up to a day. Engine and bot-check
// failures are not the stream's fault and leave the record alone.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>

#include <nlohmann/json.hpp>

#include "Core/TimeSource.hpp"
#include "Picker/DecodeError.hpp"
#include "Picker/FailureClass.hpp"

namespace picker {

struct StreamHealth {
    std::int64_t unavailableCount = 0;
    std::optional<core::Date> firstUnavailableAt;
    std::int64_t transientCount = 0;
    std::optional<core::Date> nextEligibleAt;
    std::optional<std::int64_t> hiddenAtRevision;

    bool isEligible(core::Date now, std::int64_t revision) const;
    // Equal to a fresh record.
    bool isHealthy() const { return *this == StreamHealth{}; }

    // Dates as "2025-03-01T18:04:05Z"; both counts required; absent optionals left out.
    nlohmann::json encode() const;
    static std::expected<StreamHealth, DecodeError> decode(const nlohmann::json& json);

    bool operator==(const StreamHealth&) const = default;
};

namespace HealthPolicy {

using Seconds = std::chrono::seconds;

inline constexpr Seconds unavailableFirstSkip{86400};
inline constexpr Seconds unavailableRepeatSkip{604800};
inline constexpr std::int64_t hideAfterUnavailable = 3;
inline constexpr Seconds hideSpan{604800};
inline constexpr Seconds transientBase{3600};
inline constexpr Seconds transientCap{86400};

void recordFailure(StreamHealth& health, FailureClass failure, core::Date now, std::int64_t revision);
void recordSuccess(StreamHealth& health);

} // namespace HealthPolicy

} // namespace picker
