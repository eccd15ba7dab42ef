// One search result as the catalogue tool hands it in; lives for one refresh run. Pure value.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "Catalog/Identifiers.hpp"
#include "Catalog/SourceKind.hpp"

namespace curation {

struct DiscoveryCandidate {
    catalog::SourceKind source;
    // As found (a page URL or the site's id), not necessarily canonical.
    std::string ref;
    std::string title;
    std::string uploader;
    // Blocklist account key ("youtube:<channel ID>"); empty when unknown.
    std::string account;
    bool verified = false;
    std::optional<std::int64_t> durationSec;
    std::optional<std::int64_t> plays;
    std::optional<std::chrono::sys_seconds> publishedAt;
    std::optional<std::string> description;
    // Set when the result must not be judged; screening skips it with this reason.
    std::optional<std::string> refusal;
    catalog::GenreID genre;
    std::string query;

    // The canonical stream id; nothing when the ref has no canonical form for the source.
    std::optional<std::string> id() const;

    bool operator==(const DiscoveryCandidate&) const = default;
};

} // namespace curation
