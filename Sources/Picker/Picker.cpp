/*
 * Deals streams genre by genre from shuffle bags and keeps a health record for streams that have
 * failed. The bags, the records and the feed revision live in state_, and update fits them to each
 * new catalogue; the constructor goes through it as well. Picks, counts and genre draws judge a
 * stream through reason, which combines its health record with the caller's context. A stream
 * without a record counts as healthy, so healthy records are removed rather than stored.
 */
#include "Picker/Picker.hpp"

#include <cstddef>
#include <algorithm>
#include <map>
#include <tuple>

#include "Picker/Eligibility.hpp"

namespace picker {

using catalog::GenreID;
using catalog::StreamID;
using catalog::StreamRef;

Picker::Picker(catalog::FeedCatalog catalog, std::int64_t revision, std::optional<PickerState> restoring,
               RandomBits generator)
    : state_(restoring.value_or(PickerState{.bags = {}, .health = {}, .revision = revision}))
{
    // Restored state may come from another catalogue; update drops what no longer fits and
    // overwrites the restored revision.
    update(std::move(catalog), revision, generator);
}

void Picker::update(catalog::FeedCatalog catalog, std::int64_t revision, RandomBits generator)
{
    // Replaced first, because the bag and health steps below look streams up in the new catalogue.
    catalog_ = std::move(catalog);
    std::map<GenreID, ShuffleBag> bags;
    for (const auto& genre : catalog_.genres()) {
        const auto old = state_.bags.find(genre.id);
        // A genre without a bag gets none here, since next creates it on demand. A genre id listed
        // twice is merged once.
        if (old == state_.bags.end() || bags.contains(genre.id))
            continue;
        const auto indices = catalog_.streamIndices(genre.id);
        std::vector<StreamID> ids;
        ids.reserve(indices.size());
        for (const std::size_t i : indices)
            ids.push_back(catalog_.streams()[i].id());
        ShuffleBag bag = old->second;
        bag.merge(ids, generator);
        bags.emplace(genre.id, std::move(bag));
    }
    // Bags of genres that left the catalogue disappear here, as they were never copied over.
    state_.bags = std::move(bags);
    std::erase_if(state_.health, [&](const auto& entry) {
        return catalog_.stream(entry.first) == nullptr || entry.second.isHealthy();
    });
    state_.revision = revision;
}

// The pointer leads into state_.health, so it must not be kept across an update or a recorded
// result.
const StreamHealth* Picker::healthRecord(const StreamID& stream) const
{
    const auto it = state_.health.find(stream);
    return it == state_.health.end() ? nullptr : &it->second;
}

std::optional<Ineligibility> Picker::reason(const StreamRef& stream, const PickContext& context) const
{
    return Eligibility::reason(stream, healthRecord(stream.id()), context);
}

std::vector<BagMember> Picker::members(const GenreID& genre) const
{
    const auto indices = catalog_.streamIndices(genre);
    std::vector<BagMember> members;
    members.reserve(indices.size());
    for (const std::size_t i : indices) {
        const StreamRef& stream = catalog_.streams()[i];
        members.push_back({stream.id(), stream.weight()});
    }
    return members;
}

std::optional<StreamRef> Picker::next(const GenreID& genre, const PickContext& context, bool fastStart,
                                      RandomBits generator)
{
    if (!catalog_.genre(genre))
        return std::nullopt;
    ShuffleBag bag;
    // Works on a copy; a genre dealt for the first time starts with an empty bag.
    if (const auto it = state_.bags.find(genre); it != state_.bags.end())
        bag = it->second;
    const auto isEligible = [&](const StreamID& id) {
        const auto* stream = catalog_.stream(id);
        // An id the catalogue does not list is never eligible.
        return stream && !reason(*stream, context);
    };
    const auto members = this->members(genre);
    std::optional<StreamID> dealt;
    if (!fastStart) {
        dealt = bag.next(members, generator, isEligible);
    } else {
        const auto choose = [&](const std::vector<StreamID>& candidates) {
            std::int64_t best = 0;
            // Ranks compare left to right: ready before not ready, then source position, then
            // candidate order, lowest first. The starting 2 loses to every real rank. A ready
            // stream at position 2 and index 1, {0, 2, 1}, beats an unready one at {1, 0, 0}.
            std::tuple<int, std::size_t, std::size_t> bestRank{2, 0, 0};
            for (std::size_t i = 0; i < candidates.size(); ++i) {
                const auto* stream = catalog_.stream(candidates[i]);
                if (!stream)
                    continue;
                const std::tuple<int, std::size_t, std::size_t> rank{Eligibility::isReady(*stream, context) ? 0 : 1,
                                                                     context.engine.fastStartPosition(stream->source()),
                                                                     i};
                if (rank < bestRank) {
                    bestRank = rank;
                    best = static_cast<std::int64_t>(i);
                }
            }
            return best;
        };
        dealt = bag.next(members, fastStartWindow, generator, isEligible, choose);
    }
    // Stored even when nothing was dealt, so changes the attempt made to the bag are kept.
    state_.bags.insert_or_assign(genre, std::move(bag));
    if (!dealt)
        return std::nullopt;
    const auto* stream = catalog_.stream(*dealt);
    return stream ? std::optional<StreamRef>(*stream) : std::nullopt;
}

std::int64_t Picker::eligibleCount(const GenreID& genre, const PickContext& context) const
{
    std::int64_t count = 0;
    for (const std::size_t i : catalog_.streamIndices(genre))
        if (!reason(catalog_.streams()[i], context))
            ++count;
    return count;
}

std::optional<Ineligibility> Picker::unavailableReason(const GenreID& genre, const PickContext& context) const
{
    std::map<Ineligibility, std::int64_t> counts;
    for (const std::size_t i : catalog_.streamIndices(genre)) {
        const auto why = reason(catalog_.streams()[i], context);
        // One eligible stream makes the genre available. A genre without streams also gives
        // nothing, as there are no counts.
        if (!why)
            return std::nullopt;
        ++counts[*why];
    }
    std::optional<Ineligibility> best;
    std::int64_t bestCount = 0;
    for (const auto& [why, count] : counts) {
        // The commonest reason wins, and ties go to the alphabetically first name: three
        // sourceDisabled and three engineNotReady give engineNotReady, despite the enum order.
        // Counts start at 1, so best is set before a tie can read it.
        if (count > bestCount || (count == bestCount && toString(why) < toString(*best))) {
            best = why;
            bestCount = count;
        }
    }
    return best;
}

std::optional<GenreID> Picker::surpriseGenre(const PickContext& context, RandomBits generator) const
{
    return surpriseGenre(context, generator, catalog::GregorianCalendar::local());
}

std::optional<GenreID> Picker::surpriseGenre(const PickContext& context, RandomBits generator,
                                             const catalog::Calendar& calendar) const
{
    std::vector<std::pair<GenreID, std::int64_t>> drawable;
    std::int64_t total = 0;
    for (const auto& genre : catalog_.genres()) {
        if (!genre.inSurpriseMe || (genre.season && !genre.season->contains(context.now, calendar)))
            continue;
        const auto count = eligibleCount(genre.id, context);
        // Empty genres are left out, so a genre with nothing to play cannot be drawn.
        if (count == 0)
            continue;
        drawable.emplace_back(genre.id, count);
        total += count;
    }
    if (total <= 0)
        return std::nullopt;
    // Each genre weighs as much as its eligible streams. With counts 3 and 1, r runs from 0 to 3:
    // 0 to 2 pick the first genre, while 3 becomes 0 and picks the second.
    auto r = generator.uniformInteger(0, total - 1);
    for (const auto& [id, count] : drawable) {
        if (r < count)
            return id;
        r -= count;
    }
    return std::nullopt;
}

void Picker::recordFailure(const StreamID& stream, FailureClass failure, core::Date now)
{
    // Unlisted streams are ignored; update would discard their records anyway.
    if (!catalog_.stream(stream))
        return;
    StreamHealth record = state_.health.contains(stream) ? state_.health.at(stream) : StreamHealth{};
    HealthPolicy::recordFailure(record, failure, now, state_.revision);
    // Keeps the rule that a stored record means an unhealthy stream.
    if (record.isHealthy())
        state_.health.erase(stream);
    else
        state_.health.insert_or_assign(stream, record);
}

void Picker::recordFailure(const StreamID& stream, FailureClass failure, const core::TimeSource& clock)
{
    recordFailure(stream, failure, clock.now());
}

void Picker::recordSuccess(const StreamID& stream)
{
    // One success clears the whole record, however many failures it held.
    state_.health.erase(stream);
}

std::optional<StreamHealth> Picker::health(const StreamID& stream) const
{
    const auto* record = healthRecord(stream);
    // Returns a copy, which stays valid when the stored record changes.
    return record ? std::optional(*record) : std::nullopt;
}

} // namespace picker
