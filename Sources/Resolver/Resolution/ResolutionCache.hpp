// The last resolution of each stream, served until shortly before its media URL expires, and
// whether a resolved stream can start now, soon or only much later. Pure values: the owner passes
// `now` from its clock.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <vector>

#include "Catalog/Identifiers.hpp"
#include "Core/TimeSource.hpp"
#include "Resolver/Resolution/ResolvedStream.hpp"

namespace resolver {

struct Availability {
    enum class Kind { now, wait, deferred };

    static constexpr double maxWait = 3;

    Kind kind = Kind::now;
    double seconds = 0; // 0 for now

    static Availability of(const ResolvedStream& stream, core::Date now);

    bool operator==(const Availability&) const = default;
};

class ResolutionCache {
public:
    struct Entry {
        ResolvedStream stream;
        core::Date validUntil;
        bool operator==(const Entry&) const = default;
    };

    static constexpr double expiryMargin = 900;
    static constexpr double noExpiryLifetime = 3600;

    static core::Date validUntil(const ResolvedStream& stream);

    // Stores a stream still valid at `now` (never radio); otherwise drops the id's entry.
    bool insert(const ResolvedStream& stream, const catalog::StreamID& id, core::Date now);
    std::optional<ResolvedStream> lookup(const catalog::StreamID& id, core::Date now) const;
    void remove(const catalog::StreamID& id) { entries_.erase(id); }
    void removeAll() { entries_.clear(); }
    void prune(core::Date now);
    std::set<catalog::StreamID> validIDs(core::Date now) const;
    // Valid and able to start within maxWait.
    std::set<catalog::StreamID> readyIDs(core::Date now) const;
    // Drops the video site's entries (their URLs are tied to the network path); sorted ids.
    std::vector<catalog::StreamID> networkPathChanged();

    std::size_t count() const { return entries_.size(); }
    const std::map<catalog::StreamID, Entry>& entries() const { return entries_; }

private:
    std::map<catalog::StreamID, Entry> entries_;
};

} // namespace resolver
