// Thresholds and limits of discovery, with their defaults. Durations are seconds. Pure value.
#pragma once

#include <cstdint>
#include <map>

#include "Catalog/SourceKind.hpp"

namespace curation {

struct DiscoveryPolicy {
    std::int64_t minFit = 3;
    double rejudgeAfter = 15552000; // 180 days
    double minStay = 1814400;       // 21 days
    std::int64_t rotatePerRun = 1;
    double rotateMargin = 1.5;
    std::int64_t perAccount = 2;
    std::int64_t poolSize = 60;
    std::int64_t maxHours = 12;
    // A site without an entry has no minimum.
    std::map<catalog::SourceKind, std::int64_t> minPlays{
        {catalog::SourceKind::youtube, 5000},
        {catalog::SourceKind::soundcloud, 1000},
        {catalog::SourceKind::mixcloud, 300},
    };
    std::int64_t maxExtraSlots = 10;
    double freshFor = 1209600; // 14 days
    std::int64_t reserveChecks = 5;
    double recheckAfter = 259200; // 3 days

    bool operator==(const DiscoveryPolicy&) const = default;
};

} // namespace curation
