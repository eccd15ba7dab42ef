// The fixed key lists of the catalogue's files and the fixed text layout of a genre file: the
// top-level members in the file's own order, one stream or follow entry per line, the small
// objects ("discover", "season") on one line.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "Catalog/Curation/OrderedJSON.hpp"

namespace curation::CatalogLayout {

inline constexpr std::array<std::string_view, 4> releaseKeys{"schema", "revision", "generatedAt", "expiresAt"};
inline constexpr std::array<std::string_view, 8> genreFileKeys{"id",     "name",     "order",  "surprise",
                                                               "season", "discover", "follow", "streams"};
inline constexpr std::array<std::string_view, 5> genreKeys{"id", "name", "order", "surprise", "season"};
inline constexpr std::array<std::string_view, 10> streamKeys{"id",      "source", "ref",         "kind",     "title",
                                                             "creator", "genres", "durationSec", "homepage", "weight"};
inline constexpr std::array<std::string_view, 11> engineKeys{"minAppVersion",     "pin",           "block",   "sources",
                                                             "nightlyEscalation", "fastStartRank", "clients", "formats",
                                                             "extractorArgs",     "mediaHosts",    "canary"};

// An object of the first member of each key, in the keys' order; other members are dropped. A
// value that is not an object gives an empty object.
OrderedJSON ordered(const OrderedJSON& value, std::span<const std::string_view> keys);

// A genre file's entry in the feed: its genre keys, with a season of "from" and "until" only.
OrderedJSON genre(const OrderedJSON& genreFile);

// The genre file's text, ending in a line feed.
std::string genreFileText(const OrderedJSON& genreFile);

} // namespace curation::CatalogLayout
