/*
 * Fills each requested genre's list for one day and returns the lists with the state that the next
 * run reads. choose drops repeated ids, pools candidates by genre, places the forced ones, then
 * ranks each pool and runs the radio passes before the main passes. All of them write through one
 * RotationFill, so a stream taken for one genre is listed at once in each requested genre it
 * carries and is not taken again. The forced streams go in first because the passes must see the
 * room they use. due ranks streams by last-shown day and daily key alone.
 */
#include "Catalog/Curation/Rotation.hpp"

#include "Core/Numbers.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <set>
#include <unordered_map>

namespace curation::Rotation {

namespace {

// What one genre's list holds so far. Forced streams count here as well, so they use up the radio
// and group allowances.
struct RotationGenreCounts {
    std::int64_t radios = 0;
    std::set<std::string> radioCreators;
    std::unordered_map<std::string, std::int64_t> groups;
};

// One call's working state: the lists being filled and the counts the passes consult.
class RotationFill {
public:
    // Both arguments are kept by reference and must outlive the object.
    RotationFill(const std::set<std::string>& requested, const RotationPolicy& policy)
        : requested_(requested)
        , policy_(policy)
    {
    }

    bool isChosen(const std::string& id) const { return chosen_.contains(id); }

    // Uses find, not operator[], so that asking for a size does not create an empty list that
    // would end up in the result.
    std::int64_t listSize(const std::string& genre) const
    {
        const auto it = lists_.find(genre);
        return it == lists_.end() ? 0 : static_cast<std::int64_t>(it->second.size());
    }

    // include lists a candidate in all its requested genres at once, so each of them must have
    // room. With perGenre 16, a stream in one genre holding 15 and another holding 16 is refused
    // for both.
    bool fits(const Candidate& candidate) const
    {
        // A candidate with no requested genre would otherwise pass under a cap of zero, since the
        // test below looks at requested genres only.
        if (policy_.perGenre <= 0)
            return false;
        return std::ranges::all_of(candidate.genres, [&](const std::string& genre) {
            return !requested_.contains(genre) || listSize(genre) < policy_.perGenre;
        });
    }

    // Creates a zero entry on first use. The reference survives later insertions, because
    // unordered_map does not move its elements.
    const RotationGenreCounts& counts(const std::string& genre) { return counts_[genre]; }

    // One full group is enough to refuse; a candidate without groups is never refused. Only the
    // genre being filled is consulted.
    bool groupIsFull(const Candidate& candidate, const std::string& genre)
    {
        const auto& groups = counts_[genre].groups;
        return std::ranges::any_of(candidate.groups, [&](const std::string& group) {
            const auto it = groups.find(group);
            return it != groups.end() && it->second >= policy_.perGroup;
        });
    }

    // Checks no limit itself: the passes test isChosen and fits beforehand, while forced streams
    // skip fits and may take a list past its cap.
    void include(const Candidate& candidate)
    {
        chosen_.insert(candidate.id);
        // A genre repeated in the candidate, such as "house" twice, must add the id and raise the
        // counts only once.
        std::set<std::string> genresDone;
        for (const auto& genre : candidate.genres) {
            if (!requested_.contains(genre) || !genresDone.insert(genre).second)
                continue;
            lists_[genre].push_back(candidate.id);
            auto& counts = counts_[genre];
            if (candidate.isRadio) {
                // Stops at the maximum, since overflow of a signed integer is undefined.
                if (counts.radios < std::numeric_limits<std::int64_t>::max())
                    ++counts.radios;
                counts.radioCreators.insert(candidate.creator);
            }
            // Made anew for each genre, because every genre keeps its own group counts.
            std::set<std::string> groupsDone;
            for (const auto& group : candidate.groups) {
                if (!groupsDone.insert(group).second)
                    continue;
                auto& count = counts.groups[group];
                if (count < std::numeric_limits<std::int64_t>::max())
                    ++count;
            }
        }
    }

    const std::unordered_set<std::string>& chosen() const { return chosen_; }
    // Empties the working lists, so it belongs after the last pass.
    std::map<std::string, std::vector<std::string>> takeLists() { return std::move(lists_); }

private:
    const std::set<std::string>& requested_;
    const RotationPolicy& policy_;
    std::unordered_set<std::string> chosen_;
    std::map<std::string, std::vector<std::string>> lists_;
    std::unordered_map<std::string, RotationGenreCounts> counts_;
};

// The sort keys, worked out once per candidate so that comparisons need no map lookup or hashing.
struct RotationRanked {
    const Candidate* candidate;
    bool kept;
    bool newFollow;
    std::int64_t lastShownDay;
    std::uint64_t key;
};

std::vector<const Candidate*> rotationSortedPool(const std::vector<const Candidate*>& pool,
                                                 const std::unordered_set<std::string>* kept,
                                                 const RotationState& state, std::int64_t today)
{
    std::vector<RotationRanked> ranked;
    ranked.reserve(pool.size());
    for (const auto* candidate : pool) {
        // Only tier 0 can be kept; a tier 1 stream listed earlier today competes afresh with the
        // rest.
        ranked.push_back({candidate, candidate->tier == 0 && kept && kept->contains(candidate->id),
                          candidate->origin == Origin::follow && !state.shown.contains(candidate->id),
                          lastShown(candidate->id, state), shuffleKey(candidate->id, today)});
    }
    // Kept goes first because the earlier run stamped those ids with today's date, which would
    // otherwise sort them last. Further down, a stream last shown on day 20790 precedes one from
    // 20795, and one never shown precedes both. Full ties stay in the caller's order.
    std::ranges::stable_sort(ranked, [](const RotationRanked& a, const RotationRanked& b) {
        if (a.kept != b.kept)
            return a.kept;
        if (a.candidate->tier != b.candidate->tier)
            return a.candidate->tier < b.candidate->tier;
        if (a.newFollow != b.newFollow)
            return a.newFollow;
        if (a.lastShownDay != b.lastShownDay)
            return a.lastShownDay < b.lastShownDay;
        return a.key < b.key;
    });
    std::vector<const Candidate*> sorted;
    sorted.reserve(ranked.size());
    for (const auto& entry : ranked)
        sorted.push_back(entry.candidate);
    return sorted;
}

// Each pass loosens one rule: new creators in tier 0, any creator in tier 0, then the same for
// tier 1. With radio 2 and tier-0 stations A and B by one creator and C by another, the first pass
// takes A and C.
void rotationRadioPasses(RotationFill& fill, const std::string& genre, const std::vector<const Candidate*>& radios,
                         const RotationPolicy& policy)
{
    constexpr std::pair<bool, std::int64_t> passes[] = {{true, 0}, {false, 0}, {true, 1}, {false, 1}};
    for (const auto& [distinctCreators, highestTier] : passes) {
        for (const auto* radio : radios) {
            // Read again for each station, as include changes it. Stations placed by force or
            // through an earlier genre count too.
            const auto& counts = fill.counts(genre);
            if (counts.radios >= policy.radio)
                continue;
            if (radio->tier > highestTier || fill.isChosen(radio->id) || !fill.fits(*radio))
                continue;
            if (distinctCreators && counts.radioCreators.contains(radio->creator))
                continue;
            fill.include(*radio);
        }
    }
}

// The group cap is a preference: ungrouped passes follow the grouped ones when room is left. With
// perGroup 2 and ten tier-0 streams of one group, the first pass takes two and the second the
// other eight. Radios may fill leftover room beyond policy.radio. No pass reaches tier 2.
void rotationMainPasses(RotationFill& fill, const std::string& genre, const std::vector<const Candidate*>& radios,
                        const std::vector<const Candidate*>& others, const RotationPolicy& policy)
{
    struct Pass {
        bool grouped;
        std::int64_t highestTier;
        const std::vector<const Candidate*>* candidates;
    };
    const Pass passes[] = {{true, 0, &others}, {false, 0, &others}, {false, 0, &radios},
                           {true, 1, &others}, {false, 1, &others}, {false, 1, &radios}};
    for (const auto& pass : passes) {
        for (const auto* candidate : *pass.candidates) {
            if (fill.listSize(genre) >= policy.perGenre)
                continue;
            if (candidate->tier > pass.highestTier || fill.isChosen(candidate->id) || !fill.fits(*candidate))
                continue;
            if (pass.grouped && fill.groupIsFull(*candidate, genre))
                continue;
            fill.include(*candidate);
        }
    }
}

} // namespace

// floor rather than a truncating cast: an hour before the epoch is day -1, not day 0.
std::int64_t dayNumber(std::chrono::sys_seconds date)
{
    return std::chrono::floor<std::chrono::days>(date).time_since_epoch().count();
}

std::int64_t lastShown(std::string_view id, const RotationState& state)
{
    const auto it = state.shown.find(std::string(id));
    if (it == state.shown.end())
        return std::numeric_limits<std::int64_t>::min();
    return dayNumber(it->second);
}

// The day is part of the hashed text, so the order of equal streams changes daily yet repeats
// within a day.
std::uint64_t shuffleKey(std::string_view id, std::int64_t day)
{
    const std::string text = core::Numbers::format(day) + ":" + std::string(id);
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char byte : text) {
        // Where char is signed, a byte from 0x80 up would sign-extend and alter the upper bits of
        // the hash.
        hash ^= static_cast<unsigned char>(byte);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

Choice choose(const std::vector<std::string>& genres, const std::vector<Candidate>& candidates,
              const std::unordered_set<std::string>& forced, const RotationState& state, const RotationPolicy& policy,
              std::chrono::sys_seconds now)
{
    const std::int64_t today = dayNumber(now);
    // Genres are filled in sorted order, not the caller's, so an earlier one has first call on
    // shared streams.
    const std::set<std::string> requested(genres.begin(), genres.end());

    std::map<std::string, std::unordered_set<std::string>> kept;
    // Lists from another day must not count as kept, or the same streams would stay on top.
    if (state.day && *state.day == today) {
        for (const auto& [genre, ids] : state.lists)
            kept[genre].insert(ids.begin(), ids.end());
    }

    // First occurrence of each id, in the caller's order.
    std::vector<const Candidate*> unique;
    std::map<std::string, std::vector<const Candidate*>> pools;
    {
        std::unordered_set<std::string> seen;
        for (const auto& candidate : candidates) {
            if (!seen.insert(candidate.id).second)
                continue;
            // Points into candidates, which stays unchanged during the call.
            unique.push_back(&candidate);
            std::set<std::string> pooled;
            for (const auto& genre : candidate.genres) {
                if (requested.contains(genre) && pooled.insert(genre).second)
                    pools[genre].push_back(&candidate);
            }
        }
    }

    RotationFill fill(requested, policy);
    for (const auto* candidate : unique) {
        if (forced.contains(candidate->id) && !fill.isChosen(candidate->id))
            fill.include(*candidate);
    }

    for (const auto& genre : requested) {
        const auto poolIt = pools.find(genre);
        if (poolIt == pools.end())
            continue;
        const auto keptIt = kept.find(genre);
        const auto sorted =
            rotationSortedPool(poolIt->second, keptIt == kept.end() ? nullptr : &keptIt->second, state, today);
        std::vector<const Candidate*> radios;
        std::vector<const Candidate*> others;
        // Splitting after the sort keeps the ranking within both halves.
        for (const auto* candidate : sorted)
            (candidate->isRadio ? radios : others).push_back(candidate);
        rotationRadioPasses(fill, genre, radios, policy);
        rotationMainPasses(fill, genre, radios, others, policy);
    }

    // Dates are carried over only for ids still among the candidates, so the history does not grow
    // without end.
    std::map<std::string, std::chrono::sys_seconds> shown;
    for (const auto& candidate : candidates) {
        if (const auto it = state.shown.find(candidate.id); it != state.shown.end())
            shown.insert(*it);
    }
    for (const auto& id : fill.chosen())
        shown[id] = now;

    Choice choice;
    choice.lists = fill.takeLists();
    // The state gets a copy of the lists, which a second run on the same day reads back as kept.
    choice.state = RotationState{today, choice.lists, std::move(shown)};
    return choice;
}

std::vector<DiscoveredStream> due(const std::vector<DiscoveredStream>& streams, const RotationState& state,
                                  const RotationPolicy& policy, std::chrono::sys_seconds now)
{
    const std::int64_t today = dayNumber(now);
    struct DueEntry {
        std::size_t index;
        std::int64_t lastShownDay;
        std::uint64_t key;
    };
    std::vector<DueEntry> entries;
    entries.reserve(streams.size());
    for (std::size_t i = 0; i < streams.size(); ++i)
        entries.push_back({i, lastShown(streams[i].id, state), shuffleKey(streams[i].id, today)});
    std::ranges::stable_sort(entries, [](const DueEntry& a, const DueEntry& b) {
        if (a.lastShownDay != b.lastShownDay)
            return a.lastShownDay < b.lastShownDay;
        return a.key < b.key;
    });
    // A negative limit must become 0 before the conversion; -1 would turn into the largest
    // unsigned value and let everything through.
    const auto limit = static_cast<std::uint64_t>(std::max<std::int64_t>(policy.checkAhead, 0));
    std::vector<DiscoveredStream> result;
    for (const auto& entry : entries) {
        if (result.size() >= limit)
            break;
        result.push_back(streams[entry.index]);
    }
    return result;
}

} // namespace curation::Rotation
