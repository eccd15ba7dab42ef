// Per-genre minimums of active streams, radio stations, broadcasters and platforms, and the
// feed lint of the canary list and empty genres.
//
//   for (auto& v : CoverageValidator::check(doc.catalog, doc.engine, CoverageRule::m1()))
//       warn(v.description());    // "jazz: 1 radio broadcasters, needs 2"
#pragma once

#include <string>
#include <vector>

#include "Catalog/Catalog.hpp"
#include "Catalog/EngineConfig.hpp"
#include "Catalog/FeedDocument.hpp"

namespace catalog {

struct CoverageRule {
    int minStreams = 0;
    int minRadioStations = 0;
    int minRadioBroadcasters = 0;
    int minSourceTypes = 0;

    static CoverageRule m1() { return {8, 2, 2, 2}; } // what the feed service checks
    static CoverageRule release() { return {15, 2, 2, 2}; }

    bool operator==(const CoverageRule&) const = default;
};

struct CoverageViolation {
    enum class Shortfall { tooFewStreams, tooFewRadioStations, tooFewRadioBroadcasters, tooFewSourceTypes };

    struct Kind {
        Shortfall shortfall;
        int have;
        int need;
        bool operator==(const Kind&) const = default;
    };

    GenreID genre;
    Kind kind;

    // "<genre>: <have> active streams, needs <need>" and the like.
    std::string description() const;
    bool operator==(const CoverageViolation&) const = default;
};

namespace CoverageValidator {

std::vector<CoverageViolation> check(const FeedCatalog& catalog, const EngineConfig& engine, const CoverageRule& rule);

// "canary ..." texts about the engine's canary list, then "genre <id> has no streams".
std::vector<std::string> lint(const FeedDocument& document);

} // namespace CoverageValidator

} // namespace catalog
