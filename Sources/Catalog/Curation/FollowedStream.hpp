// A stream taken from a followed account, as the follow selection picks it. Pure value.
//
// Stored (nlohmann) with keys equal to the field names, absent optionals left out, strict ISO 8601
// dates; the feed stream object (json) carries neither date.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "Catalog/Curation/OrderedJSON.hpp"
#include "Catalog/Curation/RecordJSON.hpp"
#include "Catalog/SourceKind.hpp"

namespace curation {

struct FollowedStream {
    std::string id;
    catalog::SourceKind source;
    // Canonical.
    std::string ref;
    std::string title;
    std::string creator;
    std::optional<std::int64_t> durationSec;
    double weight = 1.0;
    std::optional<std::chrono::sys_seconds> publishedAt;
    std::chrono::sys_seconds firstSeen{};

    // id, source, ref, kind "mix", title, creator, durationSec (when known), weight ("1.0", "0.25").
    OrderedJSON json() const;

    nlohmann::json encode() const;
    static std::expected<FollowedStream, RecordDecodeError> decode(const nlohmann::json& json);

    bool operator==(const FollowedStream&) const = default;
};

} // namespace curation
