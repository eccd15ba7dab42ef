/*
 * Keeps each genre's set of discovered streams: the picks in use and a ranked pool of reserves. An
 * accepted verdict becomes a stored stream, and a selection run then drops picks that no longer
 * qualify, trims to the target, fills gaps from the pool, rotates out weak long-standing picks and
 * cuts the pool to size. These steps share one work record and must run in that order, because
 * filling, rotating and cutting all rely on the pool being sorted best first. Reserves near the
 * top of the pool are also offered for health checks once their last confirmation is old enough.
 */
#include "Catalog/Curation/Discovery.hpp"

#include "Catalog/Canonicaliser.hpp"

#include <algorithm>
#include <cmath>

namespace curation::Discovery {

namespace {

constexpr double recentUploadSeconds = 31'536'000; // 365 days

double selectionAge(std::chrono::sys_seconds date, std::chrono::sys_seconds now)
{
    return static_cast<double>((now - date).count());
}

// Better first: higher rank, then id in text order.
struct BetterFirst {
    // Held by reference, so the policy must outlive the comparator.
    const DiscoveryPolicy& policy;
    std::chrono::sys_seconds now;

    bool operator()(const DiscoveredStream& a, const DiscoveredStream& b) const
    {
        // Ranks depend on age, so both are taken at the same stored time; a clock read per
        // comparison could change the order during a sort.
        const auto rankA = rank(a, policy, now);
        const auto rankB = rank(b, policy, now);
        if (rankA != rankB)
            return rankA > rankB;
        return TextOrder::compare(a.id, b.id) < 0;
    }
};

bool isFresh(const DiscoveredStream& stream, const DiscoveryPolicy& policy, std::chrono::sys_seconds now)
{
    // Inclusive: with the default of 14 days, a stream confirmed exactly 14 days ago is still
    // fresh.
    return selectionAge(stream.confirmedAt(), now) <= policy.freshFor;
}

std::int64_t accountCount(const std::vector<DiscoveredStream>& picks, const std::string& account)
{
    // Streams without an account are not treated as sharing one, so they do not use up each
    // other's allowance.
    if (account.empty())
        return 0;
    return std::count_if(picks.begin(), picks.end(), [&](const DiscoveredStream& p) { return p.account == account; });
}

bool isBlocked(const DiscoveredStream& stream, const Blocklist& blocked)
{
    return blocked.blocksID(stream.id) || blocked.blocksAccount(stream.account);
}

// The last of the picks (among `among`) in better-first order.
std::size_t weakestPick(const std::vector<DiscoveredStream>& picks, const std::vector<std::size_t>& among,
                        const BetterFirst& better)
{
    // The index list must not be empty, because its first element is read unconditionally.
    std::size_t weakest = among.front();
    for (const auto index : among)
        if (better(picks[weakest], picks[index]))
            weakest = index;
    return weakest;
}

std::vector<std::size_t> allIndices(std::size_t count)
{
    std::vector<std::size_t> indices(count);
    for (std::size_t i = 0; i < count; ++i)
        indices[i] = i;
    return indices;
}

struct SelectionWork {
    std::vector<DiscoveredStream> picks;
    std::vector<DiscoveredStream> pool;
    Selection result;
};

// Carries over what still qualifies. A pick that fails several tests is reported with the first
// reason, a failing check ahead of a block. Pool entries are dropped without a report, since they
// were not in use.
void reviewPicks(SelectionWork& work, const DiscoveryState& state, const std::set<std::string>& unavailable,
                 const std::map<std::string, std::string>& failing, const Blocklist& blocked)
{
    for (const auto& pick : state.picks) {
        if (const auto it = failing.find(pick.id); it != failing.end())
            work.result.removed.push_back(Removal{pick.id, it->second});
        else if (isBlocked(pick, blocked))
            work.result.removed.push_back(Removal{pick.id, "blocked"});
        else if (unavailable.contains(pick.id))
            work.result.removed.push_back(Removal{pick.id, "now curated or followed"});
        else
            work.picks.push_back(pick);
    }
    for (const auto& entry : state.pool) {
        // Compared with the picks that survived above, so a stream cannot be both pick and
        // reserve.
        const bool isPick = std::any_of(work.picks.begin(), work.picks.end(),
                                        [&](const DiscoveredStream& p) { return p.id == entry.id; });
        if (!unavailable.contains(entry.id) && !isBlocked(entry, blocked) && !failing.contains(entry.id) && !isPick)
            work.pool.push_back(entry);
    }
}

void fillPicks(SelectionWork& work, std::size_t target, const DiscoveryPolicy& policy, std::chrono::sys_seconds now)
{
    // The index moves on only when an entry is skipped; erasing one shifts the next into its
    // place. The account count is taken afresh each time, so picks added in this loop count too.
    for (std::size_t i = 0; work.picks.size() < target && i < work.pool.size();) {
        const auto& entry = work.pool[i];
        if (!isFresh(entry, policy, now) || accountCount(work.picks, entry.account) >= policy.perAccount) {
            ++i;
            continue;
        }
        // Copied before the erase, because entry refers to the slot that the erase overwrites.
        auto pick = entry;
        work.pool.erase(work.pool.begin() + static_cast<std::ptrdiff_t>(i));
        pick.pickedAt = now;
        work.result.added.push_back(pick.id);
        work.picks.push_back(std::move(pick));
    }
}

// One replacement of the weakest long-standing pick; false when rotation ends.
bool rotateOnce(SelectionWork& work, const BetterFirst& better, const DiscoveryPolicy& policy,
                std::chrono::sys_seconds now)
{
    std::vector<std::size_t> eligible;
    // A pick without a pick time counts as picked now, so with a positive minStay it is not yet
    // eligible.
    for (std::size_t i = 0; i < work.picks.size(); ++i)
        if (selectionAge(work.picks[i].pickedAt.value_or(now), now) >= policy.minStay)
            eligible.push_back(i);
    if (eligible.empty() || work.pool.empty())
        return false;
    const auto weak = weakestPick(work.picks, eligible, better);
    const auto& weakPick = work.picks[weak];
    // The margin prevents swaps for small gains. With the default 1.5, a weakest pick ranked 9.0
    // gives way only to an entry above 10.5. As the pool is sorted, the first match is the best
    // one.
    const auto bar = rank(weakPick, policy, now) + policy.rotateMargin;
    const auto replacement = std::find_if(work.pool.begin(), work.pool.end(), [&](const DiscoveredStream& entry) {
        if (!isFresh(entry, policy, now) || !(rank(entry, policy, now) > bar))
            return false;
        // The weak pick's own place is about to become free, so it is not counted. With perAccount
        // at 2 and two picks from one account, one of them the weak pick, the count drops to 1 and
        // a third stream from that account may replace it.
        auto count = accountCount(work.picks, entry.account);
        if (!entry.account.empty() && entry.account == weakPick.account)
            --count;
        return count < policy.perAccount;
    });
    if (replacement == work.pool.end())
        return false;
    // The id must be recorded before the erase, as weakPick refers into the vector. A replaced
    // pick leaves altogether, whereas one trimmed in select returns to the pool.
    work.result.removed.push_back(Removal{weakPick.id, "replaced by a better candidate"});
    work.picks.erase(work.picks.begin() + static_cast<std::ptrdiff_t>(weak));
    auto pick = *replacement;
    work.pool.erase(replacement);
    pick.pickedAt = now;
    work.result.added.push_back(pick.id);
    work.picks.push_back(std::move(pick));
    return true;
}

} // namespace

// Fit dominates: each point is worth 3, as much as the whole popularity range. On YouTube with the
// default minimum of 5000, 500000 plays give log10(100) = 2; a fit of 4 adds 12 and a verified
// account 0.5, for a rank of 14.5.
double rank(const DiscoveredStream& stream, const DiscoveryPolicy& policy, std::chrono::sys_seconds now)
{
    const auto minPlays = policy.minPlays.find(stream.source);
    // Both sides of the division are at least 1, which rules out dividing by zero and taking the
    // logarithm of zero.
    const std::int64_t floor = minPlays != policy.minPlays.end() && minPlays->second > 1 ? minPlays->second : 1;
    auto popularity =
        std::log10(static_cast<double>(std::max<std::int64_t>(stream.plays, 1)) / static_cast<double>(floor));
    // The cap is reached at 1000 times the site's minimum; below the minimum the logarithm is
    // negative and counts as 0.
    if (popularity > 3)
        popularity = 3;
    if (popularity <= 0)
        popularity = 0;
    auto result = popularity + 3.0 * static_cast<double>(stream.fit);
    if (stream.verified)
        result += 0.5;
    if (stream.publishedAt && selectionAge(*stream.publishedAt, now) < recentUploadSeconds)
        result += 0.5;
    return result;
}

// Builds a new pool entry, or nothing when the verdict has another genre or none, the fit is too
// low, or the candidate breaks the rule. Duration and site are tested against the rule passed in
// here, whatever was screened earlier. An unknown duration counts as 0.
std::optional<DiscoveredStream> entry(const DiscoveryCandidate& candidate, const std::string& id,
                                      const JudgeVerdict& verdict, const DiscoverRule& rule,
                                      const DiscoveryPolicy& policy, std::chrono::sys_seconds now)
{
    if (!verdict.genre || *verdict.genre != rule.genre)
        return std::nullopt;
    if (verdict.fit < policy.minFit)
        return std::nullopt;
    if (candidate.durationSec.value_or(0) < static_cast<std::int64_t>(rule.minMinutes) * 60)
        return std::nullopt;
    if (std::none_of(rule.sources.begin(), rule.sources.end(),
                     [&](FollowRule::Source source) { return kind(source) == candidate.source; }))
        return std::nullopt;
    auto canonical = catalog::Canonicaliser::canonicalRef(candidate.ref, candidate.source);
    if (!canonical)
        return std::nullopt;
    // The fields are filled by position, so the order must follow the struct. Title and creator
    // come from the verdict, not the candidate, and an unknown play count is stored as 0.
    return DiscoveredStream{id,
                            candidate.source,
                            std::move(*canonical),
                            verdict.title,
                            verdict.creator,
                            candidate.durationSec,
                            candidate.account,
                            candidate.plays.value_or(0),
                            candidate.verified,
                            candidate.publishedAt,
                            verdict.fit,
                            now,
                            std::nullopt,
                            now};
}

Selection select(const DiscoverRule& rule, const DiscoveryState& state, const std::set<std::string>& unavailable,
                 const std::map<std::string, std::string>& failing, const Blocklist& blocked, std::int64_t extraSlots,
                 const DiscoveryPolicy& policy, std::chrono::sys_seconds now)
{
    const BetterFirst better{policy, now};
    SelectionWork work;
    reviewPicks(work, state, unavailable, failing, blocked);

    // Extra slots are held between 0 and the policy's maximum: a keep of 8 with 25 extra slots and
    // a maximum of 10 gives a target of 18.
    const auto extra = std::min(std::max<std::int64_t>(extraSlots, 0), policy.maxExtraSlots);
    const auto target = static_cast<std::size_t>(std::max<std::int64_t>(rule.keep + extra, 0));
    while (work.picks.size() > target) {
        const auto weak = weakestPick(work.picks, allIndices(work.picks.size()), better);
        auto pick = work.picks[weak];
        work.picks.erase(work.picks.begin() + static_cast<std::ptrdiff_t>(weak));
        work.result.removed.push_back(Removal{pick.id, "over the genre's keep"});
        // Back in the pool it is a reserve again, so its old pick time is cleared and a later pick
        // starts a new stay. This happens before the sort, which gives it its proper place.
        pick.pickedAt.reset();
        work.pool.push_back(std::move(pick));
    }
    std::stable_sort(work.pool.begin(), work.pool.end(), better);
    fillPicks(work, target, policy, now);
    // A failed attempt changes nothing, so repeating it would fail in the same way.
    for (std::int64_t attempt = 0; attempt < policy.rotatePerRun; ++attempt)
        if (!rotateOnce(work, better, policy, now))
            break;

    const auto poolSize = static_cast<std::size_t>(std::max<std::int64_t>(policy.poolSize, 0));
    // The pool is still in rank order, so the cut removes the weakest reserves.
    if (work.pool.size() > poolSize)
        work.pool.resize(poolSize);
    work.result.state = DiscoveryState{std::move(work.picks), std::move(work.pool)};
    return std::move(work.result);
}

std::vector<HealthTarget> reserveChecks(const RefreshState& state, const DiscoveryPolicy& policy,
                                        std::chrono::sys_seconds now)
{
    std::vector<const std::string*> genres;
    for (const auto& [genre, discovered] : state.discovery)
        genres.push_back(&genre);
    std::stable_sort(genres.begin(), genres.end(),
                     [](const std::string* a, const std::string* b) { return TextOrder::compare(*a, *b) < 0; });
    const BetterFirst better{policy, now};
    const auto count = static_cast<std::size_t>(std::max<std::int64_t>(policy.reserveChecks, 0));
    std::vector<HealthTarget> targets;
    for (const auto* genre : genres) {
        // A copy is sorted, leaving the stored pool as it is.
        auto pool = state.discovery.at(*genre).pool;
        std::stable_sort(pool.begin(), pool.end(), better);
        // The age test applies within the first count entries and does not reach further down to
        // make up the number. With a count of 5 and two of those due, the genre yields two
        // targets.
        for (std::size_t i = 0; i < pool.size() && i < count; ++i)
            if (selectionAge(pool[i].confirmedAt(), now) >= policy.recheckAfter)
                targets.push_back(HealthTarget{pool[i].id, pool[i].source, pool[i].ref});
    }
    return targets;
}

} // namespace curation::Discovery
