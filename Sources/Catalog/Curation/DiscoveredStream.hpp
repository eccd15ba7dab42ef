// A judged search result that a genre keeps, as a pick or in its pool, and one genre's picks and
// pool (DiscoveryState). Stored in the refresh state file; pure values.
//
// JSON keys equal the field names and absent optionals are left out. A stream decodes strictly
// (every required key, the right types, "source" a source raw value, strict ISO 8601 dates); a
// state decodes leniently (a missing or null list is empty).
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Catalog/Curation/OrderedJSON.hpp"
#include "Catalog/Curation/RecordJSON.hpp"
#include "Catalog/SourceKind.hpp"

namespace curation {

struct DiscoveredStream {
    std::string id;
    catalog::SourceKind source;
    std::string ref;
    std::string title;
    std::string creator;
    std::optional<std::int64_t> durationSec;
    std::string account;
    std::int64_t plays = 0;
    bool verified = false;
    std::optional<std::chrono::sys_seconds> publishedAt;
    std::int64_t fit = 0;
    std::chrono::sys_seconds judgedAt{};
    // Absent while the stream is in the pool.
    std::optional<std::chrono::sys_seconds> pickedAt;
    std::optional<std::chrono::sys_seconds> checkedAt;

    // checkedAt when set, else judgedAt.
    std::chrono::sys_seconds confirmedAt() const { return checkedAt.value_or(judgedAt); }

    // The feed stream object: id, source, ref, kind "mix", title, creator, durationSec (when
    // known) and weight 1.0, in that order.
    OrderedJSON json() const;

    nlohmann::json encode() const;
    static std::expected<DiscoveredStream, RecordDecodeError> decode(const nlohmann::json& json);

    bool operator==(const DiscoveredStream&) const = default;
};

struct DiscoveryState {
    // In the order in which they became picks.
    std::vector<DiscoveredStream> picks;
    // Best-ranked first after each selection.
    std::vector<DiscoveredStream> pool;

    // Both lists, always.
    nlohmann::json encode() const;
    static std::expected<DiscoveryState, RecordDecodeError> decode(const nlohmann::json& json);

    bool operator==(const DiscoveryState&) const = default;
};

} // namespace curation
