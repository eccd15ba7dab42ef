// The circuit breaker of one stream source.
//
// Open until reopenAt; after that half-open while it holds any trip count, until a success clears
// it. The probe (the one user pick let through a half-open breaker) is never stored.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Catalog/Identifiers.hpp"
#include "Core/TimeSource.hpp"
#include "Picker/BreakerKind.hpp"
#include "Picker/DecodeError.hpp"

namespace picker {

struct SourceBreaker {
    enum class State {
        closed,
        open,
        halfOpen,
    };

    // One transient failure.
    struct Mark {
        core::Date at;
        catalog::StreamID stream;
        bool operator==(const Mark&) const = default;
    };

    // Trips per kind since the breaker was last cleared.
    std::map<BreakerKind, std::int64_t> trips;
    std::optional<BreakerKind> kind; // of the latest trip
    std::optional<core::Date> openedAt;
    std::optional<core::Date> reopenAt;
    std::int64_t engineFailuresInARow = 0;
    std::vector<Mark> transient; // oldest first
    std::optional<catalog::StreamID> probe;

    State state(core::Date now) const;
    // No trips, counts, marks or reopen time (kind, openedAt and probe are not looked at).
    bool isPristine() const;

    // Everything but the probe; "trips", "engineFailuresInARow" and "transient" always written.
    nlohmann::json encode() const;
    static std::expected<SourceBreaker, DecodeError> decode(const nlohmann::json& json);

    bool operator==(const SourceBreaker&) const = default;
};

// The raw value equals the case name.
std::string_view toString(SourceBreaker::State state);
std::optional<SourceBreaker::State> breakerStateFromString(std::string_view rawValue);

} // namespace picker
