/*
 * Carries out the run's stages from follows to the coverage floor, each reading and rewriting the
 * shared RunWork. Follows come first and claim their ids in taken and held; search results and
 * verdicts then feed the discovery pools, health verdicts mark what is failing, and discovery
 * picks anew around the claimed ids. The coverage floor has the last word on the dropping set. The
 * working state is changed in place, and it is up to run whether that state is kept.
 */
#include "Catalog/Curation/FeedRefresh_p.hpp"

#include "Catalog/Canonicaliser.hpp"
#include "Catalog/Curation/FollowSelector.hpp"

#include <unordered_set>

namespace curation::FeedRefresh {

namespace {

constexpr std::string_view keptFromEarlier = "kept from an earlier listing";

bool isHeld(const RunWork& work, const std::string& id)
{
    return work.held.contains(id);
}

// Earlier picks the new listing no longer shows stay while the rule has room.
void carryOverEarlierPicks(const RunWork& work, const FollowRule& rule, const std::vector<FollowedStream>& earlier,
                           const std::vector<FollowUpload>& uploads, std::vector<FollowedStream>& picked,
                           std::map<std::string, std::int64_t>& skipped)
{
    // Ids the new listing still shows. An earlier pick found here but missing from picked was
    // passed over by the selector, so it must not be carried back in.
    std::set<std::string> listedIDs;
    for (const auto& upload : uploads)
        if (auto id = catalog::StreamID::make(kind(rule.source), upload.ref))
            listedIDs.insert(id->rawValue());
    for (const auto& item : earlier) {
        // The new picks have first claim on the room: with keep at 5 and 3 picked, at most 2
        // earlier ones are added, in their stored order.
        if (static_cast<std::int64_t>(picked.size()) >= rule.keep)
            break;
        if (listedIDs.contains(item.id) || isHeld(work, item.id))
            continue;
        if (std::any_of(picked.begin(), picked.end(), [&](const FollowedStream& p) { return p.id == item.id; }))
            continue;
        // A limit of 30 days is 2592000 seconds, and an item of exactly that age still stays. An
        // item without a publishing date does not age out here.
        if (rule.maxAgeDays && item.publishedAt
            && (work.input.now - *item.publishedAt).count() > static_cast<std::int64_t>(*rule.maxAgeDays) * 86400)
            continue;
        picked.push_back(item);
        ++skipped[std::string(keptFromEarlier)];
    }
}

// Updates one follow's state from its listing. A blocked account loses its items, a missing
// listing leaves the state as it is, a failed one keeps the items and notes the error, and a good
// one replaces the state.
void listFollow(RunWork& work, const FollowRule& rule, FollowState& state, FeedRefreshReport::Follow& entry)
{
    const auto& input = work.input;
    if (input.blocked.blocksAccount(Blocklist::accountKey(rule.source, rule.account))) {
        state.items.clear();
        entry.error = "the account is in blocked.json";
        return;
    }
    const auto listing = input.listings.find(rule.key());
    if (listing == input.listings.end())
        return;
    if (!listing->second) {
        // Set on the first failure alone, so it marks when the present series of failures began. A
        // good listing clears it below.
        if (!state.failingSince)
            state.failingSince = input.now;
        state.lastError = listing->second.error().message;
        entry.error = listing->second.error().message;
        return;
    }
    const auto& uploads = *listing->second;
    const auto wording = rule.wording();
    // A state with no recorded wording counts as unchanged. Otherwise an edit to parse, title or
    // creator turns the flag off for the selector.
    const bool keepWording = state.wording.value_or(wording) == wording;
    auto selection = FollowSelector::select(rule, uploads, work.held, state.items, keepWording, input.now);
    // Must run before the state is replaced, because it reads the earlier items from it.
    carryOverEarlierPicks(work, rule, state.items, uploads, selection.picked, entry.skipped);
    for (const auto& skip : selection.skipped)
        ++entry.skipped[skip.reason];
    state = FollowState{std::move(selection.picked), input.now, std::nullopt, std::nullopt, wording};
    entry.listed = true;
}

} // namespace

// Rules are handled in order and each one's streams go into held before the next is listed, so
// when two follows want the same stream the earlier rule gets it.
void followStage(RunWork& work)
{
    std::map<std::string, FollowState> kept;
    for (const auto& rule : work.follow.rules) {
        const auto key = rule.key();
        auto existing = work.state.follows.find(key);
        auto state = existing != work.state.follows.end() ? existing->second : FollowState{};
        FeedRefreshReport::Follow entry{key, false, {}, std::nullopt, {}};
        listFollow(work, rule, state, entry);
        // Stored items may since have been curated, blocked or claimed by an earlier rule, and
        // without a good listing the selector has not filtered them. This has to come before the
        // loop below, which adds the follow's own ids to held: afterwards it would erase them all.
        std::erase_if(state.items, [&](const FollowedStream& item) { return isHeld(work, item.id); });
        for (const auto& item : state.items) {
            work.taken.insert(item.id);
            work.held.insert(item.id);
            entry.picked.push_back(item.id);
        }
        work.state.follows[key] = state;
        kept[key] = std::move(state);
        work.follows.push_back(std::move(entry));
    }
    // State is kept for present rules alone. As match and exclude are part of the key, editing
    // either one starts that follow afresh.
    work.state.follows = std::move(kept);
    std::erase_if(work.state.discovery, [&](const auto& genre) { return !work.discover.rules.contains(genre.first); });
}

// Matches search results to judge verdicts by canonical stream id and puts the accepted streams
// into their genre's pool. It then refreshes the streams already known and forgets old judgements.
void discoveryIntake(RunWork& work)
{
    const auto& input = work.input;
    for (const auto& candidate : input.found) {
        auto canonical = catalog::Canonicaliser::canonicalRef(candidate.ref, candidate.source);
        const auto id = canonical ? catalog::StreamID::make(candidate.source, *canonical) : std::nullopt;
        if (id)
            work.candidates.emplace(id->rawValue(), candidate);
    }
    for (const auto& judged : input.verdicts) {
        // Named, not bound: lambdas below capture it.
        const std::string& id = judged.first;
        const JudgeVerdict& verdict = judged.second;
        // Noted before the checks below, so a stream that was turned down, or that matches no
        // rule, is also remembered as judged.
        work.state.judged[id] = input.now;
        const auto candidate = work.candidates.find(id);
        if (candidate == work.candidates.end() || !verdict.genre)
            continue;
        const auto rule = work.discover.rules.find(verdict.genre->rawValue());
        if (rule == work.discover.rules.end())
            continue;
        auto stream = Discovery::entry(candidate->second, id, verdict, rule->second, input.discoveryPolicy, input.now);
        if (!stream)
            continue;
        auto& genreState = work.state.discovery[verdict.genre->rawValue()];
        const auto holds = [&](const std::vector<DiscoveredStream>& list) {
            return std::any_of(list.begin(), list.end(), [&](const DiscoveredStream& s) { return s.id == id; });
        };
        // Looks at this genre's lists alone. A stream picked by another genre is held back later,
        // in discoverySelection.
        if (!holds(genreState.pool) && !holds(genreState.picks))
            genreState.pool.push_back(std::move(*stream));
    }
    for (auto& [genre, genreState] : work.state.discovery) {
        for (auto* list : {&genreState.picks, &genreState.pool}) {
            for (auto& stream : *list) {
                const auto candidate = work.candidates.find(stream.id);
                if (candidate == work.candidates.end())
                    continue;
                // The play count does not go down: 900 stored and 850 found stays 900, and a
                // result without a count is taken as 0.
                stream.plays = std::max(stream.plays, candidate->second.plays.value_or(0));
                stream.checkedAt = input.now;
            }
        }
    }
    // A judgement whose age in seconds reaches rejudgeAfter is forgotten; one made in this run has
    // age 0.
    std::erase_if(work.state.judged, [&](const auto& entry) {
        return !(static_cast<double>((input.now - entry.second).count()) < input.discoveryPolicy.rejudgeAfter);
    });
    // Taken before the new selection, so the health stage works on the picks that stood when the
    // run began.
    work.discoveredPicks = pickIDs(work.state.discovery);
}

// Turns health verdicts into the sets the selection needs. Checking faults are discounted first,
// and the adjusted verdicts, not the raw input, go into both the health records and the discovery
// state.
void healthStage(RunWork& work)
{
    const auto& input = work.input;
    auto checked = discountCheckingFaults(input.health, input.policy);
    work.warnings.insert(work.warnings.end(), checked.warnings.begin(), checked.warnings.end());
    work.state.health = recordVerdicts(std::move(work.state.health), checked.verdicts, input.now);
    work.state.discovery = applyVerdicts(std::move(work.state.discovery), checked.verdicts, input.now);
    work.state.health = pruneHealth(std::move(work.state.health), work.taken, work.discoveredPicks);
    // Curated and followed streams are weighed here, with the canaries passed along; discovered
    // picks get their own result in failingPicks.
    work.dropping = droppedStreams(work.state.health, work.taken, work.canaries, input.policy, input.now);
    work.failingPicks = failingPicks(work.state.health, work.discoveredPicks);
}

// Selects each genre's discovered streams anew, one genre after another. pickSets follows the
// current picks of all genres, so that no genre is offered a stream another one holds.
void discoverySelection(RunWork& work)
{
    const auto& input = work.input;
    const auto owners = streamGenres(input.source, work.follow.rules, work.state.follows);
    // Computed from the streams about to be dropped and the genres that own them, and handed to
    // the selection as extra room for those genres.
    const auto slots = extraSlots(work.dropping, owners);
    std::map<std::string, std::set<std::string>> pickSets;
    for (const auto& [genre, genreState] : work.state.discovery)
        for (const auto& pick : genreState.picks)
            pickSets[genre].insert(pick.id);
    for (const auto& [genre, rule] : work.discover.rules) {
        // Starts from the curated and followed ids and adds the other genres' picks. Genres not
        // yet handled count with their old picks, so an early genre cannot take a later one's
        // standing streams.
        std::set<std::string> unavailable = work.taken;
        for (const auto& [other, ids] : pickSets)
            if (other != genre)
                unavailable.insert(ids.begin(), ids.end());
        const auto extra = slots.contains(genre) ? slots.at(genre) : 0;
        const auto existing = work.state.discovery.find(genre);
        const auto current = existing != work.state.discovery.end() ? existing->second : DiscoveryState{};
        auto selection = Discovery::select(rule, current, unavailable, work.failingPicks, input.blocked, extra,
                                           input.discoveryPolicy, input.now);
        auto& ids = pickSets[genre];
        // Replacing the set frees the removed picks for genres that come later in this loop; those
        // already handled do not see them.
        ids.clear();
        for (const auto& pick : selection.state.picks)
            ids.insert(pick.id);
        FeedRefreshReport::Discovered entry{genre,
                                            static_cast<std::int64_t>(selection.state.picks.size()),
                                            static_cast<std::int64_t>(selection.state.pool.size()),
                                            std::move(selection.added),
                                            {}};
        for (const auto& removal : selection.removed)
            entry.removed.emplace(removal.id, removal.reason);
        work.state.discovery[genre] = std::move(selection.state);
        work.discovered.push_back(std::move(entry));
    }
    // Pruned again because the selection has changed the picks since the health stage pruned.
    work.state.health = pruneHealth(std::move(work.state.health), work.taken, pickIDs(work.state.discovery));
}

// Runs after the selection so that the genre minimum is judged with the new picks. The dropping
// set is moved into the call, so it must be assigned from the result before a later stage reads
// it.
void coverageFloor(RunWork& work)
{
    auto floor = keepGenreMinimum(work.input.source, work.follow.rules, work.state.follows, work.state.discovery,
                                  std::move(work.dropping), work.input.policy);
    work.dropping = std::move(floor.dropped);
    work.warnings.insert(work.warnings.end(), floor.warnings.begin(), floor.warnings.end());
}

} // namespace curation::FeedRefresh
