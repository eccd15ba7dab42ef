/*
 * Deals stream ids from one ordered list split by a cursor: entries before it are dealt, entries
 * from it on are still to come. next gathers eligible indices from the cursor on, builds a new
 * cycle with rebuild when there are none, lets the caller choose, and hands the chosen index to
 * consume, which moves that entry across the cursor. merge changes the list in mid-cycle and keeps
 * the split intact. The cursor may hold any stored integer, so the methods read it through
 * clampedCursor.
 */
#include "Picker/ShuffleBag.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "Picker/JsonFields.hpp"

namespace picker {

using catalog::StreamID;

namespace {

// A decoded cursor can be negative or past the end. The sign test comes before the cast, because
// -1 as an unsigned size would be huge and clamp to size, marking all entries as dealt.
std::size_t clampedCursor(std::int64_t cursor, std::size_t size)
{
    if (cursor <= 0)
        return 0;
    return std::min(static_cast<std::size_t>(cursor), size);
}

} // namespace

std::vector<StreamID> ShuffleBag::upcoming() const
{
    const auto from = clampedCursor(cursor, order.size());
    return {order.begin() + static_cast<std::ptrdiff_t>(from), order.end()};
}

std::vector<std::size_t> ShuffleBag::gather(std::size_t count, const Predicate& isEligible) const
{
    // Holds indices into order, not ids, so they are good only until order changes; next gathers
    // again after a rebuild.
    std::vector<std::size_t> found;
    for (std::size_t i = clampedCursor(cursor, order.size()); i < order.size() && found.size() < count; ++i)
        if (isEligible(order[i]))
            found.push_back(i);
    return found;
}

// Needs at to lie at or after the cursor, as the indices from gather do. With order A B C D,
// cursor 1 and at 3, D is taken out and put back at 1, giving A D B C and cursor 2, so B and C
// stay next in line.
void ShuffleBag::consume(std::size_t at)
{
    const std::size_t to = clampedCursor(cursor, order.size());
    StreamID id = order[at];
    order.erase(order.begin() + static_cast<std::ptrdiff_t>(at));
    order.insert(order.begin() + static_cast<std::ptrdiff_t>(to), id);
    cursor = static_cast<std::int64_t>(to) + 1;
    recent.push_back(std::move(id));
    if (recent.size() > recentLimit)
        recent.erase(recent.begin(), recent.end() - static_cast<std::ptrdiff_t>(recentLimit));
}

std::optional<StreamID> ShuffleBag::next(const std::vector<BagMember>& members, RandomBits generator,
                                         const Predicate& isEligible)
{
    return next(members, 1, generator, isEligible, [](const std::vector<StreamID>&) { return std::int64_t{0}; });
}

std::optional<StreamID> ShuffleBag::next(const std::vector<BagMember>& members, std::int64_t candidates,
                                         RandomBits generator, const Predicate& isEligible, const Choice& choose)
{
    const auto count = static_cast<std::size_t>(std::max<std::int64_t>(candidates, 1));
    auto found = gather(count, isEligible);
    // A cycle ends once nothing eligible is left, even if skipped entries remain undealt. If the
    // new cycle has no eligible entry either, the bag stays rebuilt although nothing is dealt.
    if (found.empty()) {
        rebuild(members, generator);
        found = gather(count, isEligible);
        if (found.empty())
            return std::nullopt;
    }
    std::vector<StreamID> ids;
    ids.reserve(found.size());
    for (const auto index : found)
        ids.push_back(order[index]);
    // Near the end of a cycle found can be shorter than count, so the answer is clamped to what
    // was found: with 2 found, 5 becomes 1.
    const auto chosen = std::clamp<std::int64_t>(choose(ids), 0, static_cast<std::int64_t>(found.size()) - 1);
    const std::size_t at = found[static_cast<std::size_t>(chosen)];
    StreamID dealt = order[at];
    consume(at);
    return dealt;
}

void ShuffleBag::merge(const std::vector<StreamID>& members, RandomBits generator)
{
    const std::set<StreamID> given(members.begin(), members.end());
    const std::size_t c = clampedCursor(cursor, order.size());
    std::vector<StreamID> merged;
    std::set<StreamID> placed;
    std::int64_t newCursor = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const auto& id = order[i];
        if (!given.contains(id) || placed.contains(id))
            continue;
        placed.insert(id);
        merged.push_back(id);
        // Counts only the dealt entries that survive: A B C D with cursor 2 and B lost becomes A C
        // D with newCursor 1.
        if (i < c)
            ++newCursor;
    }
    for (const auto& id : members) {
        if (placed.contains(id))
            continue;
        placed.insert(id);
        // The lower bound keeps a new id out of the dealt part, where it would be passed over
        // until the next cycle.
        const auto at = generator.uniformInteger(newCursor, static_cast<std::int64_t>(merged.size()));
        merged.insert(merged.begin() + static_cast<std::ptrdiff_t>(at), id);
    }
    order = std::move(merged);
    cursor = newCursor;
    std::erase_if(recent, [&](const StreamID& id) { return !given.contains(id); });
}

void ShuffleBag::rebuild(const std::vector<BagMember>& members, RandomBits generator)
{
    struct Keyed {
        double key;
        StreamID id;
    };
    std::vector<Keyed> keyed;
    std::set<StreamID> seen;
    for (const auto& member : members) {
        if (!seen.insert(member.id).second)
            continue;
        const double u = generator.unitInterval();
        const double weight = member.weight > weightFloor ? member.weight : weightFloor;
        // For u in [0, 1) the logarithm is 0 or negative, and a larger weight brings the key
        // nearer to 0 and so to the front: u = 0.5 gives about -0.69 at weight 1 and -0.35 at
        // weight 2.
        keyed.push_back({std::log(1.0 - u) / weight, member.id});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        // Keys can tie, for instance when tiny weights overflow them to minus infinity; the id
        // then decides, whatever the member order.
        if (a.key != b.key)
            return a.key > b.key;
        return a.id < b.id;
    });
    order.clear();
    for (auto& k : keyed)
        order.push_back(std::move(k.id));
    cursor = 0;
    avoidRecent();
}

// Fills the first k places with ids not among the last k dealt and keeps the relative order
// otherwise. With A B C D E F and A, B dealt last, k is 2 and the result is C D A B E F. Bags of
// fewer than three entries are left alone.
void ShuffleBag::avoidRecent()
{
    const std::size_t k = std::min(recentLimit, order.size() / 3);
    if (k == 0)
        return;
    const std::size_t take = std::min(k, recent.size());
    const std::set<StreamID> avoid(recent.end() - static_cast<std::ptrdiff_t>(take), recent.end());
    std::vector<StreamID> front, rest;
    for (auto& id : order) {
        if (front.size() < k && !avoid.contains(id))
            front.push_back(std::move(id));
        else
            rest.push_back(std::move(id));
    }
    front.insert(front.end(), std::make_move_iterator(rest.begin()), std::make_move_iterator(rest.end()));
    order = std::move(front);
}

nlohmann::json ShuffleBag::encode() const
{
    auto ids = [](const std::vector<StreamID>& list) {
        nlohmann::json array = nlohmann::json::array();
        for (const auto& id : list)
            array.push_back(id.rawValue());
        return array;
    };
    return {{"order", ids(order)}, {"cursor", cursor}, {"recent", ids(recent)}};
}

std::expected<ShuffleBag, DecodeError> ShuffleBag::decode(const nlohmann::json& json)
{
    namespace F = JsonFields;
    if (auto ok = F::requireObject(json, "a shuffle bag"); !ok)
        return std::unexpected(ok.error());
    ShuffleBag bag;
    auto order = F::requiredWith(json, "order", F::streamIDsReader);
    if (!order)
        return std::unexpected(order.error());
    auto cursor = F::requiredWith(json, "cursor", F::integerReader);
    if (!cursor)
        return std::unexpected(cursor.error());
    auto recent = F::requiredWith(json, "recent", F::streamIDsReader);
    if (!recent)
        return std::unexpected(recent.error());
    bag.order = std::move(*order);
    bag.cursor = *cursor;
    bag.recent = std::move(*recent);
    return bag;
}

} // namespace picker
