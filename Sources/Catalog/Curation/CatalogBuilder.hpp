// The catalogue builder: the source tree becomes the text of feed.json, and a feed splits back into
// a source tree.
//
//   auto text = CatalogBuilder::buildText(source);   // expected<std::string, CatalogBuildError>
//   auto tree = CatalogBuilder::split(feedBytes);     // errors name "feed.json"
//
// The build is deterministic, byte for byte, so a stored feed can be compared with a fresh one. The
// engine pin's digest comes from the pin lock. Every genre and stream stands on a line of its own:
//
//   {
//     "schema": 1,
//     ...
//     "catalog": {
//       "genres": [
//         {"id": "lofi", "name": "Lofi", "order": 10}
//       ],
//       "streams": []
//     },
//     "engine": {
//       "pin": null
//     }
//   }
//
// Pure functions; any thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "Catalog/Curation/CatalogBuildError.hpp"
#include "Catalog/Curation/CatalogSource.hpp"

namespace curation::CatalogBuilder {

std::expected<std::string, CatalogBuildError> buildText(const CatalogSource& source);
// The same text, as the bytes written to feed.json.
std::expected<std::string, CatalogBuildError> build(const CatalogSource& source);

// A source tree of the feed's release members, its engine section (the pin reduced to its version,
// the digest moved to the lock) and one genre file per genre. Genre ids that could not be a genre
// file's name are refused. Errors are always CatalogBuildError::File named "feed.json".
std::expected<CatalogSource, CatalogBuildError> split(std::string_view feed);

// The pinned engine version when the pin lock has no digest for it: empty or one version.
std::vector<std::string> missingPins(const CatalogSource& source);

} // namespace curation::CatalogBuilder
