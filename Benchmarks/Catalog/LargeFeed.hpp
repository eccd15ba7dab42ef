// A feed of the shipped feed's shape at any size, for timing the catalogue as it grows.
//
// Written as the shipped file is (two-space indentation, one member a line), with its mix of
// sources (about half radio stations), one to four genres a stream, one genre in five seasonal
// and outside Surprise Me, and the same engine section. Every genre and stream is valid and
// distinct, so the feed decodes clean. The same arguments give the same bytes.
#pragma once

#include <cstddef>
#include <string>

namespace catalogbench {

std::string largeFeed(int genres, int streams);

// About `bytes` long, with ten streams a genre (the proportion of 2,000 genres to 20,000 streams).
std::string largeFeedOfSize(std::size_t bytes);

} // namespace catalogbench
