// The working values one refresh run carries from stage to stage, shared by the run's files.
#pragma once

#include "Catalog/Curation/Discovery.hpp"
#include "Catalog/Curation/FeedRefresh.hpp"

#include <map>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

namespace curation::FeedRefresh {

struct RunWork {
    explicit RunWork(const FeedRefreshInput& input)
        : input(input)
        , state(input.state)
    {
    }

    const FeedRefreshInput& input;
    RefreshState state;
    FollowRules follow;
    Discovery::Rules discover;
    std::set<std::string> canaries;
    std::set<std::string> curated;
    std::set<std::string> blockedIDs;
    // Curated ids, grown by every followed stream the follow stage keeps.
    std::set<std::string> taken;
    // Blocked and taken ids together, as the follow selection asks for them; grown with taken.
    std::unordered_set<std::string> held;
    std::vector<std::string> warnings;

    std::vector<FeedRefreshReport::Follow> follows;
    std::vector<FeedRefreshReport::Discovered> discovered;
    std::vector<FeedRefreshReport::Listed> listed;
    std::vector<FeedRefreshReport::Dropped> dropped;
    std::vector<CatalogSourceFile> publishedGenres;

    // Stream id to the first search result with that id.
    std::map<std::string, DiscoveryCandidate> candidates;
    std::set<std::string> discoveredPicks;
    std::set<std::string> dropping;
    std::map<std::string, std::string> failingPicks;
    std::set<std::string> listedIDs;
};

void followStage(RunWork& work);
void discoveryIntake(RunWork& work);
void healthStage(RunWork& work);
void discoverySelection(RunWork& work);
void coverageFloor(RunWork& work);
void rotationStage(RunWork& work);
void genreFileRewrite(RunWork& work);

// The genre file's "id" string, or null.
const std::string* genreFileGenre(const CatalogSourceFile& file);
// The "streams" elements of a genre file; empty when there is no such array.
const std::vector<OrderedJSON>& genreFileStreams(const CatalogSourceFile& file);

} // namespace curation::FeedRefresh
