// Reads a discovery search's results into the candidates the judge may see: the engine's flat
// listing of a YouTube or SoundCloud search ("-J --flat-playlist"), or the Mixcloud search API's
// JSON. Replies are outside input: anything that is no result list fails with a fixed message,
// entries without a usable ref are left out, never a crash. Pure; any thread.
#pragma once

#include "Catalog/Curation/DiscoveryCandidate.hpp"
#include "Catalog/Identifiers.hpp"
#include "Catalog/SourceKind.hpp"

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace catalogtool::DiscoverySearchReader {

inline constexpr std::string_view notListing = "the engine's search results are not JSON";
inline constexpr std::string_view notMixcloud = "the Mixcloud search reply is not a result list";

using Candidates = std::expected<std::vector<curation::DiscoveryCandidate>, std::string>;

// `source` is youtube or soundcloud.
Candidates engine(std::string_view output, catalog::SourceKind source, const catalog::GenreID& genre,
                  const std::string& query);
Candidates mixcloud(std::string_view reply, const catalog::GenreID& genre, const std::string& query);

} // namespace catalogtool::DiscoverySearchReader
