/*
 * Keeps one resolved stream per id together with the time until which it may be served. Inserting
 * computes that time once, and lookups, listings and pruning compare it with the caller's now.
 * Expired entries are skipped by those reads but stay in the map until pruned, replaced or
 * removed.
 */
#include "Resolver/Resolution/ResolutionCache.hpp"

#include <algorithm>

namespace resolver {

Availability Availability::of(const ResolvedStream& stream, core::Date now)
{
    // With now at 1000, an availableAt of 1002 gives wait 2, 1005 gives deferred 5, and a past or
    // missing time clamps to 0.
    const double delay = std::max(0.0, stream.availableAt.value_or(0) - core::secondsSince1970(now));
    if (delay == 0)
        return {Kind::now, 0};
    if (delay <= maxWait)
        return {Kind::wait, delay};
    return {Kind::deferred, delay};
}

core::Date ResolutionCache::validUntil(const ResolvedStream& stream)
{
    // An expiry at 10000 gives 9100; without one, a stream resolved at 10000 lasts until 13600.
    if (stream.expiresAt)
        return core::dateFromSeconds(*stream.expiresAt - expiryMargin);
    return core::dateFromSeconds(stream.resolvedAt + noExpiryLifetime);
}

bool ResolutionCache::insert(const ResolvedStream& stream, const catalog::StreamID& id, core::Date now)
{
    const auto until = validUntil(stream);
    if (until > now && stream.source != catalog::SourceKind::radio) {
        entries_.insert_or_assign(id, Entry{stream, until});
        return true;
    }
    // A refused stream also removes the older entry, so lookup cannot return an outdated
    // resolution for this id.
    entries_.erase(id);
    return false;
}

std::optional<ResolvedStream> ResolutionCache::lookup(const catalog::StreamID& id, core::Date now) const
{
    const auto it = entries_.find(id);
    // The limit is exclusive: at validUntil itself the entry no longer counts.
    if (it == entries_.end() || !(it->second.validUntil > now))
        return std::nullopt;
    return it->second.stream;
}

void ResolutionCache::prune(core::Date now)
{
    std::erase_if(entries_, [now](const auto& item) { return !(item.second.validUntil > now); });
}

std::set<catalog::StreamID> ResolutionCache::validIDs(core::Date now) const
{
    std::set<catalog::StreamID> ids;
    for (const auto& [id, entry] : entries_)
        if (entry.validUntil > now)
            ids.insert(id);
    return ids;
}

std::set<catalog::StreamID> ResolutionCache::readyIDs(core::Date now) const
{
    std::set<catalog::StreamID> ids;
    for (const auto& [id, entry] : entries_)
        if (entry.validUntil > now && Availability::of(entry.stream, now).kind != Availability::Kind::deferred)
            ids.insert(id);
    return ids;
}

std::vector<catalog::StreamID> ResolutionCache::networkPathChanged()
{
    std::vector<catalog::StreamID> removed;
    for (auto it = entries_.begin(); it != entries_.end();) {
        const auto source = it->second.stream.source;
        if (source == catalog::SourceKind::youtube || source == catalog::SourceKind::youtubeLive) {
            // The id is copied before erase destroys the node that holds it.
            removed.push_back(it->first);
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
    return removed; // the map is ordered by id text already
}

} // namespace resolver
