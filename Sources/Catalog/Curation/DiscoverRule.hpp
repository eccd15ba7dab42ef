// A genre's search discovery: the "discover" object of its genre file, checked into a rule, and
// each site's search phrase and ordering of a given day (days since 1970-01-01 UTC).
//
//   "discover": {"about": "Deep, slow house sets.", "queries": ["deep house mix"], "keep": 20}
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Catalog/Curation/FollowRule.hpp"
#include "Catalog/Curation/OrderedJSON.hpp"
#include "Catalog/Identifiers.hpp"

namespace curation {

struct CatalogSourceFile;

struct DiscoverRule {
    static constexpr std::array<std::string_view, 5> keys{"about", "queries", "keep", "minMinutes", "sources"};
    static constexpr int defaultKeep = 10;
    static constexpr int maxKeep = 200;
    static constexpr int defaultMinMinutes = 45;
    static constexpr int maxQueries = 20;
    static constexpr int maxAboutLength = 400;

    catalog::GenreID genre;
    std::string about;
    std::vector<std::string> queries;
    int keep = defaultKeep;
    int minMinutes = defaultMinMinutes;
    std::vector<FollowRule::Source> sources;

    static std::expected<DiscoverRule, FollowRuleError> parse(const OrderedJSON& value, const catalog::GenreID& genre);
    // Nothing when the file has no "discover" member.
    static std::optional<std::expected<DiscoverRule, FollowRuleError>> rule(const CatalogSourceFile& genreFile);

    // The rule must hold at least one phrase.
    const std::string& query(FollowRule::Source source, std::int64_t day) const;
    bool youtubeByViews(std::int64_t day) const;
    static bool mixcloudPopular(std::int64_t day);

    bool operator==(const DiscoverRule&) const = default;
};

} // namespace curation
