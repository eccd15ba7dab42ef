/*
 * Carries health checking through a refresh: it picks the streams to probe, turns the verdicts
 * into failure records, and decides which streams leave the catalogue. The steps pass plain maps
 * and sets along, each taking its data by value or const reference and returning the new version,
 * so the caller must chain the results itself. Wholesale failures are discounted before anything
 * is recorded, because recorded failures count towards dropping. The drops then give discovery
 * extra slots, and the per-genre minimum can still take drops back.
 */
#include "Catalog/Curation/FeedRefresh.hpp"

#include "Catalog/Curation/CatalogLint.hpp"
#include "Catalog/Curation/Discovery.hpp"
#include "Catalog/Curation/Rotation.hpp"
#include "Catalog/Curation/TextOrder.hpp"
#include "Catalog/Identifiers.hpp"
#include "Core/Numbers.hpp"

#include <algorithm>
#include <unordered_set>

namespace curation {

// Both conditions must hold: enough failures, and enough seconds since failingSince. The record's
// definitive flag picks the waiting time, goneAfter or unreachableAfter. Both limits are
// inclusive, so with a limit of 3600 a stream failing for exactly one hour has waited long enough.
bool HealthPolicy::isDropped(const HealthRecord& record, std::chrono::sys_seconds now) const
{
    const auto failingFor = static_cast<double>((now - record.failingSince).count());
    return record.failures >= minFailures && failingFor >= (record.definitive ? goneAfter : unreachableAfter);
}

namespace FeedRefresh {

namespace {

// The ids of a genre file's "streams" elements, in order; elements without an id left out.
std::vector<std::string> genreFileStreamIDs(const CatalogSourceFile& file)
{
    std::vector<std::string> ids;
    const auto* streams = file.json["streams"];
    const auto* elements = streams ? streams->elements() : nullptr;
    if (!elements)
        return ids;
    for (const auto& element : *elements)
        if (auto id = CatalogLint::streamID(element))
            ids.push_back(std::move(*id));
    return ids;
}

// Null when the member is missing or no string; callers then skip the file. The pointer leads into
// the file's JSON, so use it only while the file lives.
const std::string* genreFileID(const CatalogSourceFile& file)
{
    const auto* id = file.json["id"];
    return id ? id->stringValue() : nullptr;
}

// A curated element the tool can probe: a known "source", a "ref" string, and an id.
std::optional<HealthTarget> curatedTarget(const OrderedJSON& element)
{
    if (element.kind() != OrderedJSON::Kind::object)
        return std::nullopt;
    const auto* sourceValue = element["source"];
    const auto* refValue = element["ref"];
    const auto* sourceText = sourceValue ? sourceValue->stringValue() : nullptr;
    const auto* ref = refValue ? refValue->stringValue() : nullptr;
    const auto source = sourceText ? catalog::sourceKindFromString(*sourceText) : std::nullopt;
    if (!source || !ref)
        return std::nullopt;
    // An id written in the file wins as it stands; otherwise one is built from source and ref, and
    // a pair that makes no valid id gives no target.
    const auto* idValue = element["id"];
    if (const auto* id = idValue ? idValue->stringValue() : nullptr)
        return HealthTarget{*id, *source, *ref};
    if (auto id = catalog::StreamID::make(*source, *ref))
        return HealthTarget{id->rawValue(), *source, *ref};
    return std::nullopt;
}

// Returns pointers to the map's own entries, sorted by TextOrder instead of the map's key order.
// The map must outlive the result and keep its entries, or the pointers dangle.
template <typename Map>
std::vector<const typename Map::value_type*> inTextOrder(const Map& map)
{
    std::vector<const typename Map::value_type*> entries;
    for (const auto& entry : map)
        entries.push_back(&entry);
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto* a, const auto* b) { return TextOrder::compare(a->first, b->first) < 0; });
    return entries;
}

// "youtube" for YouTube and YouTube live ids, the source's name for the others, "?" for an id
// that does not parse.
std::string checkGroup(const std::string& id)
{
    const auto parsed = catalog::StreamID::fromRawValue(id);
    if (!parsed)
        return "?";
    return std::string(catalog::toString(catalog::platform(parsed->source())));
}

std::string checksText(const HealthRecord& record)
{
    return record.reason + " (" + core::Numbers::format(record.failures) + " checks)";
}

} // namespace

std::vector<HealthTarget> streamsToCheck(const CatalogSource& source, const RefreshState& state,
                                         std::chrono::sys_seconds now, const RotationPolicy& rotation)
{
    std::vector<HealthTarget> targets;
    std::unordered_set<std::string> named;
    const auto add = [&](HealthTarget target) {
        // The first target with an id wins, so a curated entry's source and ref take precedence
        // over a followed or discovered one with the same id. The set copies the id before the
        // target is moved.
        if (named.insert(target.id).second)
            targets.push_back(std::move(target));
    };
    for (const auto& file : source.genres) {
        const auto* streams = file.json["streams"];
        const auto* elements = streams ? streams->elements() : nullptr;
        if (!elements)
            continue;
        for (const auto& element : *elements)
            if (auto target = curatedTarget(element))
                add(std::move(*target));
    }
    for (const auto* follow : inTextOrder(state.follows))
        for (const auto& item : follow->second.items)
            add(HealthTarget{item.id, item.source, item.ref});
    for (const auto* discovered : inTextOrder(state.discovery))
        for (const auto& pick : Rotation::due(discovered->second.picks, state.rotation, rotation, now))
            add(HealthTarget{pick.id, pick.source, pick.ref});
    for (auto& target : Discovery::reserveChecks(state, DiscoveryPolicy(), now))
        add(std::move(target));
    return targets;
}

// Works in two passes, since a group's share of failures is known only after all verdicts are
// counted. The limit must be exceeded, not just met: with sourceMinChecks 5 and sourceFailureLimit
// 0.5, a group of ten checks keeps its verdicts at 5 failures and is discounted at 6. Verdicts
// that are not failures stay as they are even in a discounted group.
CheckedVerdicts discountCheckingFaults(Verdicts verdicts, const HealthPolicy& policy)
{
    struct Group {
        std::int64_t checks = 0;
        std::int64_t failures = 0;
    };
    std::map<std::string, Group, TextOrder::Less> groups;
    for (const auto& [id, verdict] : verdicts) {
        auto& group = groups[checkGroup(id)];
        ++group.checks;
        if (verdict.isFailure())
            ++group.failures;
    }
    CheckedVerdicts result;
    for (const auto& [name, group] : groups) {
        if (group.checks < policy.sourceMinChecks
            || !(static_cast<double>(group.failures) > policy.sourceFailureLimit * static_cast<double>(group.checks)))
            continue;
        for (auto& [id, verdict] : verdicts)
            if (verdict.isFailure() && checkGroup(id) == name)
                verdict = HealthVerdict::unknown(name + " checks failed wholesale");
        result.warnings.push_back(name + ": " + core::Numbers::format(group.failures) + " of "
                                  + core::Numbers::format(group.checks)
                                  + " health checks failed in one run; ignored as a checking fault");
    }
    result.verdicts = std::move(verdicts);
    return result;
}

HealthRecords recordVerdicts(HealthRecords health, const Verdicts& verdicts, std::chrono::sys_seconds now)
{
    RefreshState state;
    state.health = std::move(health);
    for (const auto& [id, verdict] : verdicts)
        state.record(verdict, id, now);
    // A member of a local object is not moved on return by itself; without std::move the whole map
    // would be copied.
    return std::move(state.health);
}

std::map<std::string, DiscoveryState> applyVerdicts(std::map<std::string, DiscoveryState> discovery,
                                                    const Verdicts& verdicts, std::chrono::sys_seconds now)
{
    // An id without a verdict gives an empty optional, which equals no kind, so unchecked streams
    // are neither confirmed nor removed.
    const auto verdictKind = [&](const std::string& id) {
        const auto it = verdicts.find(id);
        return it != verdicts.end() ? std::optional<HealthVerdict::Kind>{it->second.kind} : std::nullopt;
    };
    for (auto& [genre, state] : discovery) {
        for (auto& pick : state.picks)
            if (verdictKind(pick.id) == HealthVerdict::Kind::ok)
                pick.checkedAt = now;
        // Only the pool loses its gone entries here. Picks that are gone stay, so that pickIDs
        // still names them and failingPicks can give the reason.
        std::erase_if(state.pool, [&](const DiscoveredStream& entry) {
            return verdictKind(entry.id) == HealthVerdict::Kind::gone;
        });
        for (auto& entry : state.pool)
            if (verdictKind(entry.id) == HealthVerdict::Kind::ok)
                entry.checkedAt = now;
    }
    return discovery;
}

std::set<std::string> catalogueIDs(const CatalogSource& source, const std::vector<std::string>& followedIDs)
{
    std::set<std::string> ids(followedIDs.begin(), followedIDs.end());
    for (const auto& file : source.genres)
        for (auto& id : genreFileStreamIDs(file))
            ids.insert(std::move(id));
    return ids;
}

std::set<std::string> pickIDs(const std::map<std::string, DiscoveryState>& discovery)
{
    std::set<std::string> ids;
    for (const auto& [genre, state] : discovery)
        for (const auto& pick : state.picks)
            ids.insert(pick.id);
    return ids;
}

HealthRecords pruneHealth(HealthRecords health, const std::set<std::string>& catalogue,
                          const std::set<std::string>& picks)
{
    // A stream in neither set loses its history; if it returns later, its failures are counted
    // afresh.
    std::erase_if(health,
                  [&](const auto& entry) { return !catalogue.contains(entry.first) && !picks.contains(entry.first); });
    return health;
}

std::set<std::string> canaryIDs(const CatalogSource& source)
{
    std::set<std::string> ids;
    const auto* canary = source.engine.json["canary"];
    const auto* elements = canary ? canary->elements() : nullptr;
    if (!elements)
        return ids;
    for (const auto& element : *elements)
        if (const auto* text = element.stringValue())
            ids.insert(*text);
    return ids;
}

std::set<std::string> droppedStreams(const HealthRecords& health, const std::set<std::string>& catalogue,
                                     const std::set<std::string>& canaries, const HealthPolicy& policy,
                                     std::chrono::sys_seconds now)
{
    std::set<std::string> dropped;
    for (const auto& [id, record] : health)
        if (catalogue.contains(id) && !canaries.contains(id) && policy.isDropped(record, now))
            dropped.insert(id);
    return dropped;
}

std::map<std::string, std::string> failingPicks(const HealthRecords& health, const std::set<std::string>& picks)
{
    std::map<std::string, std::string> failing;
    for (const auto& id : picks) {
        const auto it = health.find(id);
        // One failure that is not definitive is let pass, as is a pick with no record.
        if (it != health.end() && (it->second.definitive || it->second.failures >= 2))
            failing.emplace(id, checksText(it->second));
    }
    return failing;
}

// emplace leaves an existing key alone, which gives the precedence: a stream listed in the files
// for "jazz" and then "blues" gets "jazz", and a follow rule for "rock" holding the same stream
// changes nothing. The follow loop must therefore come second.
std::map<std::string, std::string> streamGenres(const CatalogSource& source, const std::vector<FollowRule>& rules,
                                                const std::map<std::string, FollowState>& follows)
{
    std::map<std::string, std::string> genres;
    for (const auto& file : source.genres) {
        const auto* genre = genreFileID(file);
        if (!genre)
            continue;
        for (auto& id : genreFileStreamIDs(file))
            genres.emplace(std::move(id), *genre);
    }
    for (const auto& rule : rules) {
        const auto follow = follows.find(rule.key());
        if (follow == follows.end())
            continue;
        for (const auto& item : follow->second.items)
            genres.emplace(item.id, rule.genre.rawValue());
    }
    return genres;
}

std::map<std::string, std::int64_t> extraSlots(const std::set<std::string>& dropped,
                                               const std::map<std::string, std::string>& genres)
{
    std::map<std::string, std::int64_t> slots;
    // With dropped streams a and b in "jazz" and c in "news" the result is jazz 2, news 1. An id
    // without a genre earns no slot.
    for (const auto& id : dropped)
        if (const auto genre = genres.find(id); genre != genres.end())
            ++slots[genre->second];
    return slots;
}

// Counts, for each genre file, its curated ids plus the stored items of the follow rules for that
// genre, takes off the ones being dropped and adds the discovered picks. With a minimum of 10, 12
// ids, 4 of them dropping, and 1 pick leave 9, so all 4 are kept; with 2 picks 10 remain and the
// drops stand.
GenreFloor keepGenreMinimum(const CatalogSource& source, const std::vector<FollowRule>& rules,
                            const std::map<std::string, FollowState>& follows,
                            const std::map<std::string, DiscoveryState>& discovery, std::set<std::string> dropped,
                            const HealthPolicy& policy)
{
    GenreFloor floor;
    for (const auto& file : source.genres) {
        const auto* genre = genreFileID(file);
        if (!genre)
            continue;
        auto ids = genreFileStreamIDs(file);
        for (const auto& rule : rules) {
            const auto follow = follows.find(rule.key());
            if (rule.genre.rawValue() != *genre || follow == follows.end())
                continue;
            for (const auto& item : follow->second.items)
                ids.push_back(item.id);
        }
        const auto dropping =
            std::count_if(ids.begin(), ids.end(), [&](const std::string& id) { return dropped.contains(id); });
        const auto picks = discovery.contains(*genre) ? discovery.at(*genre).picks.size() : 0;
        const auto remaining =
            static_cast<double>(ids.size()) - static_cast<double>(dropping) + static_cast<double>(picks);
        // A genre that is short without dropping anything is left alone and gets no warning.
        if (dropping == 0 || !(remaining < static_cast<double>(policy.minStreamsPerGenre)))
            continue;
        // Erasing from the shared set keeps these streams everywhere, and genre files handled
        // later already see them as kept. It is all or nothing: the loop does not stop once the
        // minimum is reached.
        for (const auto& id : ids)
            dropped.erase(id);
        floor.warnings.push_back(*genre + ": " + core::Numbers::format(static_cast<std::int64_t>(dropping))
                                 + " failing stream(s) kept, or it would have under "
                                 + core::Numbers::format(policy.minStreamsPerGenre));
    }
    floor.dropped = std::move(dropped);
    return floor;
}

} // namespace FeedRefresh

} // namespace curation
