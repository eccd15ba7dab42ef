/*
 * Decides which found candidates go to the judge, and in what order. Each one is reduced to a
 * canonical ref and stream id, then tested against the blocklist, the known and already judged
 * streams, and the limits of its genre rule and the policy; the first failed test names the skip
 * reason that gets counted. Survivors are grouped by genre, sorted by plays and dealt out in
 * turns, neediest genre first, until the limit is reached. The genre rules and known ids are
 * gathered once per run from the catalog source and the refresh state.
 */
#include "Catalog/Curation/Discovery.hpp"

#include "Catalog/Canonicaliser.hpp"
#include "Catalog/Curation/CatalogLint.hpp"
#include "Catalog/Curation/FollowSelector.hpp"
#include "Catalog/Curation/Rotation.hpp"
#include "Core/Numbers.hpp"
#include "Core/UnicodeText.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace curation::Discovery {

namespace {

// Looks for text that speaks to the model instead of describing a stream. The phrases are matched
// as substrings of lower-cased text, so a new entry must itself be in lower case.
bool addressesTheJudge(std::string_view text)
{
    static constexpr std::array<std::string_view, 9> phrases{
        "ignore previous", "ignore all previous", "ignore the above", "system prompt", "previous instructions",
        "as an ai",        "language model",      "</candidate",      "\"verdicts\"",
    };
    const auto lowered = core::UnicodeText::lower(text);
    return std::any_of(phrases.begin(), phrases.end(),
                       [&](std::string_view phrase) { return lowered.find(phrase) != std::string::npos; });
}

// Negative when the date lies after now, so such a date counts as recent.
double ageSeconds(std::chrono::sys_seconds date, std::chrono::sys_seconds now)
{
    return static_cast<double>((now - date).count());
}

// Screening after the ref test, on the stream id made of the canonical ref.
std::optional<std::string> skipReason(const DiscoveryCandidate& candidate, const std::string& id,
                                      const DiscoverRule* rule, const std::set<std::string>& known,
                                      const std::map<std::string, std::chrono::sys_seconds>& judged,
                                      const Blocklist& blocked, const DiscoveryPolicy& policy,
                                      std::chrono::sys_seconds now)
{
    // The order of tests matters, since a candidate that fails several is counted under the first.
    // The ones before the refusal depend on identity, the later ones on the candidate's content.
    if (blocked.blocksID(id))
        return "blocked";
    if (blocked.blocksAccount(candidate.account))
        return "blocked account";
    if (known.contains(id))
        return "already known";
    // The bound is exclusive: a stream judged exactly rejudgeAfter seconds ago may be judged
    // again.
    if (const auto it = judged.find(id); it != judged.end() && ageSeconds(it->second, now) < policy.rejudgeAfter)
        return "judged before";
    if (candidate.refusal)
        return *candidate.refusal;
    if (!candidate.durationSec)
        return "no duration";
    const std::int64_t minMinutes = rule ? rule->minMinutes : DiscoverRule::defaultMinMinutes;
    // A duration exactly at either limit passes. With a minimum of 30 minutes, 1799 seconds is
    // skipped and 1800 is kept; with the default 12 hours, 43200 is kept and 43201 is skipped.
    if (*candidate.durationSec < minMinutes * 60)
        return "under " + core::Numbers::format(minMinutes) + " min";
    if (*candidate.durationSec > policy.maxHours * 3600)
        return "over " + core::Numbers::format(policy.maxHours) + " h";
    const auto minPlays = policy.minPlays.find(candidate.source);
    const std::int64_t floor = minPlays != policy.minPlays.end() ? minPlays->second : 0;
    // An unknown play count fails where the site has a positive minimum and passes where it has
    // none. With the defaults, a YouTube stream needs 5000 plays, and 4999 are too few.
    if (candidate.plays ? *candidate.plays < floor : floor > 0)
        return "under " + core::Numbers::format(floor) + " plays";
    if (addressesTheJudge(candidate.title) || addressesTheJudge(candidate.uploader)
        || addressesTheJudge(candidate.description.value_or("")))
        return "suspicious text";
    if (!FollowSelector::render("{name}", {{"name", candidate.title}}))
        return "no title";
    return std::nullopt;
}

// How many streams a genre still lacks, counting both picks and pool against its keep. The result
// may be negative: a keep of 10 with 4 picks and 9 in the pool gives -3, which puts the genre late
// in the turn order.
std::int64_t shortfall(const std::string& genre, const Rules& rules, const RefreshState& state)
{
    const auto rule = rules.rules.find(genre);
    std::int64_t missing = rule != rules.rules.end() ? rule->second.keep : DiscoverRule::defaultKeep;
    if (const auto discovered = state.discovery.find(genre); discovered != state.discovery.end())
        missing -= static_cast<std::int64_t>(discovered->second.picks.size() + discovered->second.pool.size());
    return missing;
}

} // namespace

// The rule may be null, in which case the default minimum length applies. An accepted result
// carries the canonical ref, not the one the candidate came with.
Screen screen(const DiscoveryCandidate& candidate, const DiscoverRule* rule, const std::set<std::string>& known,
              const std::map<std::string, std::chrono::sys_seconds>& judged, const Blocklist& blocked,
              const DiscoveryPolicy& policy, std::chrono::sys_seconds now)
{
    // Making the id from the canonical ref gives different spellings of one ref the same id, on
    // which the known, judged and duplicate checks depend.
    auto canonical = catalog::Canonicaliser::canonicalRef(candidate.ref, candidate.source);
    const auto id = canonical ? catalog::StreamID::make(candidate.source, *canonical) : std::nullopt;
    if (!id)
        return Screen::skip("ref is not canonical");
    if (auto reason = skipReason(candidate, id->rawValue(), rule, known, judged, blocked, policy, now))
        return Screen::skip(std::move(*reason));
    return Screen::judge(id->rawValue(), std::move(*canonical));
}

// A limit of zero or less queues nothing and counts each accepted candidate as over the limit.
Queue toJudge(const std::vector<DiscoveryCandidate>& candidates, const CatalogSource& source, const RefreshState& state,
              const Blocklist& blocked, const DiscoveryPolicy& policy, std::chrono::sys_seconds now, std::int64_t limit)
{
    const auto genreRules = rules(source);
    const auto knownIDs = known(source, state);
    Queue queue;
    std::map<std::string, std::vector<DiscoveryCandidate>, TextOrder::Less> byGenre;
    std::set<std::string> queuedIDs;
    std::int64_t queued = 0;
    for (const auto& candidate : candidates) {
        const auto rule = genreRules.rules.find(candidate.genre.rawValue());
        const auto result = screen(candidate, rule != genreRules.rules.end() ? &rule->second : nullptr, knownIDs,
                                   state.judged, blocked, policy, now);
        if (result.kind == Screen::Kind::skip) {
            ++queue.skipped[result.reason];
            continue;
        }
        // A second result for the same stream vanishes without a count.
        if (!queuedIDs.insert(result.id).second)
            continue;
        auto accepted = candidate;
        accepted.ref = result.ref;
        byGenre[candidate.genre.rawValue()].push_back(std::move(accepted));
        ++queued;
    }

    // Each turn points into a list held by byGenre, so that map must stay unchanged while turns
    // are in use.
    struct GenreTurn {
        std::string genre;
        std::int64_t shortfall = 0;
        std::vector<DiscoveryCandidate>* candidates = nullptr;
        std::size_t next = 0;
    };
    std::vector<GenreTurn> turns;
    for (auto& [genre, list] : byGenre) {
        // Most played first, with an unknown count treated as 0. Ties go by ref, so the order does
        // not depend on how the candidates arrived.
        std::stable_sort(list.begin(), list.end(), [](const DiscoveryCandidate& a, const DiscoveryCandidate& b) {
            const auto playsA = a.plays.value_or(0);
            const auto playsB = b.plays.value_or(0);
            if (playsA != playsB)
                return playsA > playsB;
            return TextOrder::compare(a.ref, b.ref) < 0;
        });
        turns.push_back(GenreTurn{genre, shortfall(genre, genreRules, state), &list, 0});
    }
    // byGenre is in genre order already, so the stable sort breaks shortfall ties by genre id.
    std::stable_sort(turns.begin(), turns.end(),
                     [](const GenreTurn& a, const GenreTurn& b) { return a.shortfall > b.shortfall; });

    const auto full = [&] { return static_cast<std::int64_t>(queue.candidates.size()) >= limit; };
    // Each round takes at most one candidate per genre, so a long list cannot crowd out the
    // others. With three in A, one in B and a limit of 3, the queue is A1, B1, A2. A round that
    // takes nothing means the lists are used up.
    for (bool took = true; took && !full();) {
        took = false;
        for (auto& turn : turns) {
            if (full())
                break;
            if (turn.next < turn.candidates->size()) {
                queue.candidates.push_back((*turn.candidates)[turn.next++]);
                took = true;
            }
        }
    }
    const auto over = queued - static_cast<std::int64_t>(queue.candidates.size());
    if (over >= 1)
        queue.skipped["over today's judge limit"] += over;
    return queue;
}

// Collects the ids from the catalog's genre files, the followed items, and discovery's own picks
// and pool, so a stream already held anywhere is not judged again.
std::set<std::string> known(const CatalogSource& source, const RefreshState& state)
{
    std::set<std::string> ids;
    for (const auto& file : source.genres) {
        const auto* streams = file.json["streams"];
        const auto* elements = streams ? streams->elements() : nullptr;
        if (!elements)
            continue;
        for (const auto& element : *elements)
            if (auto id = CatalogLint::streamID(element))
                ids.insert(std::move(*id));
    }
    for (const auto& [key, follow] : state.follows)
        for (const auto& item : follow.items)
            ids.insert(item.id);
    for (const auto& [genre, discovered] : state.discovery) {
        for (const auto& pick : discovered.picks)
            ids.insert(pick.id);
        for (const auto& entry : discovered.pool)
            ids.insert(entry.id);
    }
    return ids;
}

Rules rules(const CatalogSource& source)
{
    Rules result;
    for (const auto& file : source.genres) {
        // There are two levels of result: an empty one means the file yields no rule and is passed
        // over, while an error is recorded with the file name. If two files give rules for one
        // genre, the later one replaces the earlier.
        auto rule = DiscoverRule::rule(file);
        if (!rule)
            continue;
        if (*rule)
            result.rules.insert_or_assign((*rule)->genre.rawValue(), std::move(**rule));
        else
            result.invalid.push_back(file.name + " discover: " + rule->error().message);
    }
    return result;
}

std::int64_t day(std::chrono::sys_seconds date)
{
    return Rotation::dayNumber(date);
}

} // namespace curation::Discovery
