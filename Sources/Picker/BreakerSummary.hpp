// A diagnostic snapshot of one source's breaker, for the debug state.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "Catalog/Identifiers.hpp"
#include "Core/TimeSource.hpp"
#include "Picker/BreakerKind.hpp"
#include "Picker/DecodeError.hpp"
#include "Picker/SourceBreaker.hpp"

namespace picker {

struct BreakerSummary {
    SourceBreaker::State state = SourceBreaker::State::closed;
    std::optional<BreakerKind> kind;
    std::optional<core::Date> reopenAt;
    std::optional<core::Date> openedAt;
    std::optional<double> reopenAtUnix;
    // To reopenAt from the summary's time, to 0.1 s; negative once passed.
    std::optional<double> reopenInSec;
    std::map<std::string, std::int64_t> trips; // by kind raw value
    std::int64_t engineFailuresInARow = 0;
    std::int64_t recentTransient = 0;
    std::optional<catalog::StreamID> probe;

    // "state", "trips", "engineFailuresInARow", "recentTransient" always; the rest when set.
    nlohmann::json encode() const;
    static std::expected<BreakerSummary, DecodeError> decode(const nlohmann::json& json);

    bool operator==(const BreakerSummary&) const = default;
};

} // namespace picker
