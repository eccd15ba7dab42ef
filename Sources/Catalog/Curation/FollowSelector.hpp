// Which uploads of a followed account become feed streams, with which title and creator, and why
// the others were refused. Picks stay stable between runs: the order depends only on publication
// times and listing positions, a stream keeps its firstSeen, and while the rule's wording is
// unchanged it keeps its title and creator.
//
// The rule's patterns run through Regex with its limits: a match that hits a limit counts as no
// match, so a crafted upload name cannot stall a run. Pure functions, callable from any thread.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "Catalog/Curation/FollowRule.hpp"
#include "Catalog/Curation/FollowedStream.hpp"

namespace curation::FollowSelector {

struct Skip {
    // As listed, not made canonical.
    std::string ref;
    std::string reason;
    bool operator==(const Skip&) const = default;
};

struct Selection {
    std::vector<FollowedStream> picked;
    std::vector<Skip> skipped;
};

Selection select(const FollowRule& rule, const std::vector<FollowUpload>& uploads,
                 const std::unordered_set<std::string>& taken, const std::vector<FollowedStream>& previous,
                 bool keepWording, std::chrono::sys_seconds now);

// Fills "{name}" placeholders (missing values are empty), drops emoji, collapses white space,
// trims " -|–—:·," from both ends and cleans the text as the feed does. Nothing when nothing is
// left.
std::optional<std::string> render(std::string_view templateText, const std::map<std::string, std::string>& values);

} // namespace curation::FollowSelector
