/*
 * Decides when a failing stream may be picked again, and reads and writes its record as JSON.
 * recordFailure raises the count for the failure class and pushes nextEligibleAt forward, and may
 * also set hiddenAtRevision. isEligible then checks those two fields against the current time and
 * feed revision. The two counts grow independently, and only a success clears them.
 */
#include "Picker/StreamHealth.hpp"

#include <algorithm>
#include <limits>

#include "Picker/JsonFields.hpp"

namespace picker {

bool StreamHealth::isEligible(core::Date now, std::int64_t revision) const
{
    // Hidden at revision 7, the stream stays out at 7 and returns at 8, if no back-off is running.
    if (hiddenAtRevision && *hiddenAtRevision >= revision)
        return false;
    // The end instant itself is already eligible.
    if (nextEligibleAt && now < *nextEligibleAt)
        return false;
    return true;
}

nlohmann::json StreamHealth::encode() const
{
    nlohmann::json json = {{"unavailableCount", unavailableCount}, {"transientCount", transientCount}};
    if (firstUnavailableAt)
        json["firstUnavailableAt"] = JsonFields::date(*firstUnavailableAt);
    if (nextEligibleAt)
        json["nextEligibleAt"] = JsonFields::date(*nextEligibleAt);
    if (hiddenAtRevision)
        json["hiddenAtRevision"] = *hiddenAtRevision;
    return json;
}

std::expected<StreamHealth, DecodeError> StreamHealth::decode(const nlohmann::json& json)
{
    namespace F = JsonFields;
    // The first field that fails ends decoding with its own error, so no partly filled record is
    // returned.
    if (auto ok = F::requireObject(json, "a stream health record"); !ok)
        return std::unexpected(ok.error());
    StreamHealth health;
    auto unavailable = F::requiredWith(json, "unavailableCount", F::integerReader);
    if (!unavailable)
        return std::unexpected(unavailable.error());
    auto transient = F::requiredWith(json, "transientCount", F::integerReader);
    if (!transient)
        return std::unexpected(transient.error());
    auto first = F::optionalWith<core::Date>(json, "firstUnavailableAt", F::dateReader);
    if (!first)
        return std::unexpected(first.error());
    auto next = F::optionalWith<core::Date>(json, "nextEligibleAt", F::dateReader);
    if (!next)
        return std::unexpected(next.error());
    auto hidden = F::optionalWith<std::int64_t>(json, "hiddenAtRevision", F::integerReader);
    if (!hidden)
        return std::unexpected(hidden.error());
    health.unavailableCount = *unavailable;
    health.transientCount = *transient;
    health.firstUnavailableAt = *first;
    health.nextEligibleAt = *next;
    health.hiddenAtRevision = *hidden;
    return health;
}

namespace HealthPolicy {

namespace {

// Restored counts may be anything: never overflow.
std::int64_t increment(std::int64_t& count)
{
    if (count < std::numeric_limits<std::int64_t>::max())
        ++count;
    return count;
}

// A running back-off is never shortened.
void backOff(StreamHealth& health, core::Date now, Seconds skip)
{
    const core::Date until = now + skip;
    // If a day's skip is running and a transient failure asks for one hour, the later end stays.
    health.nextEligibleAt = std::max(until, health.nextEligibleAt.value_or(now));
}

} // namespace

void recordFailure(StreamHealth& health, FailureClass failure, core::Date now, std::int64_t revision)
{
    switch (failure) {
    case FailureClass::engine:
    case FailureClass::botCheck:
        return;
    case FailureClass::unavailable: {
        const std::int64_t n = increment(health.unavailableCount);
        if (!health.firstUnavailableAt)
            health.firstUnavailableAt = now;
        backOff(health, now, n == 1 ? unavailableFirstSkip : unavailableRepeatSkip);
        // Both conditions must hold: failures on days 0, 1 and 8 hide the stream at the third,
        // while three on day 0 do not. A later failure that still qualifies stores the newer
        // revision, which extends the hiding.
        if (n >= hideAfterUnavailable && now - *health.firstUnavailableAt >= hideSpan)
            health.hiddenAtRevision = revision;
        return;
    }
    case FailureClass::transient: {
        const std::int64_t n = increment(health.transientCount);
        // Counts 1, 2 and 5 give 1, 2 and 16 hours; count 6 would give 32 and is capped at 24. The
        // clamp keeps the shift in range for huge restored counts, and for negative ones.
        const std::int64_t exponent = std::clamp<std::int64_t>(n - 1, 0, 16);
        const Seconds skip = std::min(transientBase * (std::int64_t{1} << exponent), transientCap);
        backOff(health, now, skip);
        return;
    }
    }
}

void recordSuccess(StreamHealth& health)
{
    // Replacing the whole record also ends a running back-off and lifts the hiding.
    health = StreamHealth{};
}

} // namespace HealthPolicy

} // namespace picker
