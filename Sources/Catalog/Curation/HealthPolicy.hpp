// When a failing catalogue stream is left out of the feed, and the guards that keep a broken
// checker or a thin genre from emptying the catalogue. Durations are seconds. Pure value.
#pragma once

#include <chrono>
#include <cstdint>

#include "Catalog/Curation/RefreshState.hpp"

namespace curation {

struct HealthPolicy {
    std::int64_t minFailures = 3;
    double goneAfter = 172800;        // 2 days
    double unreachableAfter = 604800; // 7 days
    // Above this share of failures in one source, its failures count as a checking fault.
    double sourceFailureLimit = 0.2;
    std::int64_t sourceMinChecks = 5;
    std::int64_t minStreamsPerGenre = 10;

    // Enough failures, for long enough: two days when definitive, seven otherwise.
    bool isDropped(const HealthRecord& record, std::chrono::sys_seconds now) const;

    bool operator==(const HealthPolicy&) const = default;
};

} // namespace curation
