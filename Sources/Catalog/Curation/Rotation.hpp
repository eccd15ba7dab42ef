// The daily rotation: which stream ids each genre lists today, so that streams take turns.
//
// Lower tiers first; a few radio stations ahead of everything else; a per-group cap; within those
// rules the streams listed longest ago, ties broken by a per-day key. A run repeated on the same
// day puts that day's earlier tier-0 picks first again. Pure functions of their arguments, callable
// from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "Catalog/Curation/DiscoveredStream.hpp"
#include "Catalog/Curation/RotationState.hpp"

namespace curation::Rotation {

enum class Origin { curated, follow, discovered };

struct Candidate {
    std::string id;
    // Duplicates are harmless.
    std::vector<std::string> genres;
    Origin origin = Origin::curated;
    bool isRadio = false;
    // Compared only for radio stations.
    std::string creator;
    std::vector<std::string> groups;
    // 0 preferred, 1 when tier 0 leaves room, 2 or more only when forced.
    std::int64_t tier = 0;

    bool operator==(const Candidate&) const = default;
};

struct Choice {
    // Genre id to stream ids in listing order; a genre where nothing was listed has no key.
    std::map<std::string, std::vector<std::string>> lists;
    RotationState state;
};

// Whole days since 1970-01-01T00:00:00Z, rounded down (negative before).
std::int64_t dayNumber(std::chrono::sys_seconds date);

Choice choose(const std::vector<std::string>& genres, const std::vector<Candidate>& candidates,
              const std::unordered_set<std::string>& forced, const RotationState& state, const RotationPolicy& policy,
              std::chrono::sys_seconds now);

// At most policy.checkAhead of the streams: least recently listed first, then by today's key.
std::vector<DiscoveredStream> due(const std::vector<DiscoveredStream>& streams, const RotationState& state,
                                  const RotationPolicy& policy, std::chrono::sys_seconds now);

// The day number of the id's date in state.shown; the smallest int64 when it has none.
std::int64_t lastShown(std::string_view id, const RotationState& state);

// 64-bit FNV-1a of "<day>:<id>".
std::uint64_t shuffleKey(std::string_view id, std::int64_t day);

} // namespace curation::Rotation
