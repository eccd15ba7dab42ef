// When the next periodic feed refresh is due.
#pragma once

#include <optional>

#include "Core/TimeSource.hpp"

namespace feeds {

struct FeedSchedule {
    double interval; // seconds from the last success to the next refresh
    double retry;    // seconds from the last failure to the next attempt

    // What every service of the program uses: 12 hours, and 1 hour after a failure.
    static FeedSchedule production() { return {43200, 3600}; }

    // A failure not earlier than the last success wins (a tie counts as a failure); with
    // neither known the refresh is due now.
    core::Date next(std::optional<core::Date> lastSuccess, std::optional<core::Date> lastFailure, core::Date now) const;

    bool operator==(const FeedSchedule&) const = default;
};

} // namespace feeds
