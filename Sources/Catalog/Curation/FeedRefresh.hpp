// The feed refresh run's entry points. Pure functions: `now` is passed in, nothing is kept between
// calls, and results are new values.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Catalog/Curation/CatalogSource.hpp"
#include "Catalog/Curation/DiscoveredStream.hpp"
#include "Catalog/Curation/FeedRefreshInput.hpp"
#include "Catalog/Curation/FeedRefreshReport.hpp"
#include "Catalog/Curation/FollowRule.hpp"
#include "Catalog/Curation/HealthPolicy.hpp"
#include "Catalog/Curation/RefreshState.hpp"
#include "Catalog/Curation/RotationState.hpp"
#include "Catalog/FeedDocument.hpp"

namespace curation::FeedRefresh {

// One refresh: source files, state, published feed and what the tool gathered in; the feed, the
// publish decision, the next state, the report and the lint issues out. Never fails: a run with
// errors publishes nothing and hands back the state it was given.
FeedRefreshOutput run(const FeedRefreshInput& input);

struct FollowRules {
    std::vector<FollowRule> rules;
    // "<file> follow[<n>]: <message>", and "<file>: two follows of <source> <account> with the same
    // match and exclude".
    std::vector<std::string> invalid;
};
FollowRules rules(const CatalogSource& source);

// The day stamp of `now` (YYYYMMDD00 in UTC), or one above `above` when that is larger; never
// above the 64-bit maximum.
std::int64_t revision(std::int64_t above, std::chrono::sys_seconds now);
// `days` days after the date, at the start of that UTC day.
std::chrono::sys_seconds expiry(std::chrono::sys_seconds date, std::int64_t days);

// Could this feed have come from the source and a refresh run today? One problem text per fault,
// in a fixed order; none when it passes. `previous` is the published feed, `state` a proposed
// state.json.
std::vector<std::string> vet(std::string_view feed, const CatalogSource& source,
                             const std::optional<std::string>& previous, const std::optional<std::string>& state,
                             std::chrono::sys_seconds now, std::int64_t maxExpiryDays);

// The catalogue-level figures of a run's report: `doc` is the feed the run built, `previous` the
// published feed it started from. Discovery, lists and invalidDiscover come back empty, search
// and judge absent; the run fills the first three afterwards.
FeedRefreshReport report(std::int64_t revision, std::optional<std::int64_t> previousRevision, bool publish,
                         const std::optional<catalog::FeedDocument>& doc,
                         const std::optional<catalog::FeedDocument>& previous,
                         std::vector<FeedRefreshReport::Dropped> dropped, const RefreshState& state,
                         std::vector<FeedRefreshReport::Follow> follows, std::vector<std::string> invalid,
                         std::int64_t checked, std::vector<std::string> warnings, std::vector<std::string> errors);

// The streams the catalogue tool should probe before a run, each id once: curated streams in file
// order, followed streams, discovered picks due in the next lists, then the reserve re-checks.
std::vector<HealthTarget> streamsToCheck(const CatalogSource& source, const RefreshState& state,
                                         std::chrono::sys_seconds now, const RotationPolicy& rotation);

// The run's health steps, called in this order.
using Verdicts = std::map<std::string, HealthVerdict>;
using HealthRecords = std::map<std::string, HealthRecord>;

struct CheckedVerdicts {
    Verdicts verdicts;
    std::vector<std::string> warnings;
};
// 1. A source whose share of failures is too high had a checking fault: its failures become unknown.
CheckedVerdicts discountCheckingFaults(Verdicts verdicts, const HealthPolicy& policy);
// 2. Every verdict folded into the records, in id order.
HealthRecords recordVerdicts(HealthRecords health, const Verdicts& verdicts, std::chrono::sys_seconds now);
// 3. Discovered picks and pool entries that played are confirmed; pool entries that are gone leave.
std::map<std::string, DiscoveryState> applyVerdicts(std::map<std::string, DiscoveryState> discovery,
                                                    const Verdicts& verdicts, std::chrono::sys_seconds now);
// The ids of the genre files' streams and of the followed streams the run keeps.
std::set<std::string> catalogueIDs(const CatalogSource& source, const std::vector<std::string>& followedIDs);
std::set<std::string> pickIDs(const std::map<std::string, DiscoveryState>& discovery);
// 4. and 7. Only the records of catalogue streams and picks stay.
HealthRecords pruneHealth(HealthRecords health, const std::set<std::string>& catalogue,
                          const std::set<std::string>& picks);
// The string elements of the engine file's "canary" array, as written.
std::set<std::string> canaryIDs(const CatalogSource& source);
// 5. Catalogue streams whose record is droppable, canaries excepted.
std::set<std::string> droppedStreams(const HealthRecords& health, const std::set<std::string>& catalogue,
                                     const std::set<std::string>& canaries, const HealthPolicy& policy,
                                     std::chrono::sys_seconds now);
// 6. Picks that are definitively gone or failed twice: id to "<reason> (<n> checks)".
std::map<std::string, std::string> failingPicks(const HealthRecords& health, const std::set<std::string>& picks);
// The genre of each catalogue stream: the first genre file listing it, else the first follow rule
// (in the given order) whose stored items hold it.
std::map<std::string, std::string> streamGenres(const CatalogSource& source, const std::vector<FollowRule>& rules,
                                                const std::map<std::string, FollowState>& follows);
// 6. Per genre, the number of its dropped streams: the extra slots discovery may fill.
std::map<std::string, std::int64_t> extraSlots(const std::set<std::string>& dropped,
                                               const std::map<std::string, std::string>& genres);

struct GenreFloor {
    std::set<std::string> dropped;
    std::vector<std::string> warnings;
};
// 8. A genre that would fall under its minimum keeps all its failing streams.
GenreFloor keepGenreMinimum(const CatalogSource& source, const std::vector<FollowRule>& rules,
                            const std::map<std::string, FollowState>& follows,
                            const std::map<std::string, DiscoveryState>& discovery, std::set<std::string> dropped,
                            const HealthPolicy& policy);

} // namespace curation::FeedRefresh
