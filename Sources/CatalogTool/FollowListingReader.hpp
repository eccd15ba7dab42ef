// Reads the engine's flat listing of an account's uploads (its "-J --flat-playlist" output) into the
// uploads a follow rule selects from. The output is outside input: anything that is no listing
// fails with a fixed message, never a crash. Pure; any thread.
#pragma once

#include "Catalog/Curation/FeedRefreshInput.hpp"
#include "Catalog/SourceKind.hpp"

#include <string_view>

namespace catalogtool::FollowListingReader {

inline constexpr std::string_view notJSON = "the engine's listing is not JSON";

// Entries whose id or URL gives no ref of `source` are left out.
curation::FollowListing read(std::string_view output, catalog::SourceKind source);

} // namespace catalogtool::FollowListingReader
