// One decoded feed with where it came from, and what its decoding and coverage check left over.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Catalog/Coverage.hpp"
#include "Catalog/EngineConfig.hpp"
#include "Catalog/FeedDocument.hpp"

namespace feeds {

enum class FeedOrigin { bundled, cached, fetched };

std::string_view toString(FeedOrigin origin);
std::optional<FeedOrigin> fromString(std::string_view text);

struct LoadedFeed {
    catalog::FeedDocument document;
    FeedOrigin origin = FeedOrigin::bundled;
    // Where the document was read from: a file URL for the shipped copy and the cache, the
    // endpoint's location for a fetched one.
    std::string url;
    std::vector<catalog::DroppedItem> dropped;
    std::vector<catalog::EngineIssue> engineIssues;
    std::vector<catalog::CoverageViolation> coverage;

    // Dropped items, then engine issues, then coverage violations; empty for a clean feed.
    std::vector<std::string> warnings() const;

    bool operator==(const LoadedFeed&) const = default;
};

// "file:///path/to/feed.json", percent-encoded.
std::string fileURL(const std::filesystem::path& path);
// The local path of a file URL; other texts come back unchanged.
std::string pathOfURL(std::string_view url);

} // namespace feeds
