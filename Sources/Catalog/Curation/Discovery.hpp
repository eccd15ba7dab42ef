// Discovery of new streams for a genre: screening the search results the catalogue tool found,
// queueing the day's judge requests, and turning approved results into each genre's picks and
// pool.
//
//   auto queue = Discovery::toJudge(candidates, source, state, blocked, policy, now, limit);
//   // … judge queue.candidates …
//   auto entry = Discovery::entry(candidate, id, verdict, rule, policy, now);
//   auto selection = Discovery::select(rule, state.discovery[genre], unavailable, failing, blocked,
//                                      extraSlots, policy, now);
//
// Pure functions: `now` is passed in, results are new values, bad input gives skip reasons or
// refusals and never an error. Callable from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Catalog/Curation/Blocklist.hpp"
#include "Catalog/Curation/CatalogSource.hpp"
#include "Catalog/Curation/DiscoverRule.hpp"
#include "Catalog/Curation/DiscoveredStream.hpp"
#include "Catalog/Curation/DiscoveryCandidate.hpp"
#include "Catalog/Curation/DiscoveryPolicy.hpp"
#include "Catalog/Curation/JudgeVerdict.hpp"
#include "Catalog/Curation/RefreshState.hpp"
#include "Catalog/Curation/TextOrder.hpp"

namespace curation::Discovery {

// Whether one search result may go to the judge.
struct Screen {
    enum class Kind { judge, skip };

    Kind kind = Kind::skip;
    // judge: the stream id and the canonical ref.
    std::string id;
    std::string ref;
    // skip: why not.
    std::string reason;

    static Screen judge(std::string id, std::string ref) { return {Kind::judge, std::move(id), std::move(ref), {}}; }
    static Screen skip(std::string reason) { return {Kind::skip, {}, {}, std::move(reason)}; }

    bool operator==(const Screen&) const = default;
};

struct Queue {
    // In queue order, refs made canonical.
    std::vector<DiscoveryCandidate> candidates;
    // Reason to count.
    std::map<std::string, std::int64_t> skipped;
};

struct Rules {
    // By genre id.
    std::map<std::string, DiscoverRule, TextOrder::Less> rules;
    // "<file name> discover: <message>", in file order.
    std::vector<std::string> invalid;
};

// One pick that select took out, and why.
struct Removal {
    std::string id;
    std::string reason;

    bool operator==(const Removal&) const = default;
};

struct Selection {
    DiscoveryState state;
    // Ids that became picks in this call, in the order they were picked.
    std::vector<std::string> added;
    std::vector<Removal> removed;
};

Screen screen(const DiscoveryCandidate& candidate, const DiscoverRule* rule, const std::set<std::string>& known,
              const std::map<std::string, std::chrono::sys_seconds>& judged, const Blocklist& blocked,
              const DiscoveryPolicy& policy, std::chrono::sys_seconds now);
// Genres that lack the most streams first, one candidate each in turn, at most `limit` in all.
Queue toJudge(const std::vector<DiscoveryCandidate>& candidates, const CatalogSource& source, const RefreshState& state,
              const Blocklist& blocked, const DiscoveryPolicy& policy, std::chrono::sys_seconds now,
              std::int64_t limit);
// The stream ids the genre files, the followed streams and the discovered streams already hold.
std::set<std::string> known(const CatalogSource& source, const RefreshState& state);
Rules rules(const CatalogSource& source);
// Whole days since 1970-01-01T00:00:00Z, rounded down.
std::int64_t day(std::chrono::sys_seconds date);

// Higher is better: popularity (0 to 3) + 3 × fit, plus bonuses for verified and recent streams.
double rank(const DiscoveredStream& stream, const DiscoveryPolicy& policy, std::chrono::sys_seconds now);
// The pool entry an approved verdict makes of a search result; nothing when it is refused.
std::optional<DiscoveredStream> entry(const DiscoveryCandidate& candidate, const std::string& id,
                                      const JudgeVerdict& verdict, const DiscoverRule& rule,
                                      const DiscoveryPolicy& policy, std::chrono::sys_seconds now);
Selection select(const DiscoverRule& rule, const DiscoveryState& state, const std::set<std::string>& unavailable,
                 const std::map<std::string, std::string>& failing, const Blocklist& blocked, std::int64_t extraSlots,
                 const DiscoveryPolicy& policy, std::chrono::sys_seconds now);
// The best pool entries of each genre whose last check is old enough to probe again.
std::vector<HealthTarget> reserveChecks(const RefreshState& state, const DiscoveryPolicy& policy,
                                        std::chrono::sys_seconds now);

} // namespace curation::Discovery
