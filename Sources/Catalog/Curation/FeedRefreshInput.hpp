// The input and output of one feed refresh run (FeedRefresh::run). Plain values, neither stored
// nor compared.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Catalog/Curation/Blocklist.hpp"
#include "Catalog/Curation/CatalogSource.hpp"
#include "Catalog/Curation/DiscoveryCandidate.hpp"
#include "Catalog/Curation/DiscoveryPolicy.hpp"
#include "Catalog/Curation/FeedRefreshReport.hpp"
#include "Catalog/Curation/FollowRule.hpp"
#include "Catalog/Curation/HealthPolicy.hpp"
#include "Catalog/Curation/JudgeVerdict.hpp"
#include "Catalog/Curation/LintIssue.hpp"
#include "Catalog/Curation/RefreshState.hpp"
#include "Catalog/Curation/RotationState.hpp"

namespace curation {

// One followed account's listing: its uploads, or why it could not be listed.
using FollowListing = std::expected<std::vector<FollowUpload>, FollowListError>;

struct FeedRefreshInput {
    CatalogSource source;
    RefreshState state;
    // The published feed's bytes as stored; absent when nothing is published.
    std::optional<std::string> previous;
    // By follow rule key; a rule without an entry was not listed this time.
    std::map<std::string, FollowListing> listings;
    // This run's probe verdicts, by stream id.
    std::map<std::string, HealthVerdict> health;
    std::chrono::sys_seconds now;

    std::int64_t expiresDays = 182;
    double republishWithin = 10'368'000; // 120 days
    HealthPolicy policy;
    Blocklist blocked;
    std::vector<DiscoveryCandidate> found;
    // By candidate stream id.
    std::map<std::string, JudgeVerdict> verdicts;
    DiscoveryPolicy discoveryPolicy;
    RotationPolicy rotation;

    FeedRefreshInput(CatalogSource source, RefreshState state, std::optional<std::string> previous,
                     std::map<std::string, FollowListing> listings, std::map<std::string, HealthVerdict> health,
                     std::chrono::sys_seconds now)
        : source(std::move(source))
        , state(std::move(state))
        , previous(std::move(previous))
        , listings(std::move(listings))
        , health(std::move(health))
        , now(now)
    {
    }
};

struct FeedRefreshOutput {
    // The feed to publish, or the one that stays published.
    std::string feed;
    bool publish = false;
    // The next run's state.
    RefreshState state;
    FeedRefreshReport report;
    // The new feed's lint issues, or the one build issue.
    std::vector<LintIssue> issues;
};

} // namespace curation
