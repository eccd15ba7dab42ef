// The catalogue lints: of a built feed, of the source files, and the complete lint that lints the
// sources, builds the feed, lints it and compares it with the stored feed.json.
//
//   for (auto& issue : CatalogLint::lint(source, storedFeed, catalog::CoverageRule::release(), now))
//       print(issue.description());   // "warning: genres/x.json: [schema] name the file genres/y.json"
//
// Problems are values: nothing throws, and only a feed that is not JSON or cannot be decoded at all
// ends the feed lint early. Pure functions of their arguments; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Catalog/Coverage.hpp"
#include "Catalog/Curation/CatalogSource.hpp"
#include "Catalog/Curation/LintIssue.hpp"
#include "Catalog/Curation/OrderedJSON.hpp"
#include "Catalog/FeedDocument.hpp"
#include "Core/TimeSource.hpp"

namespace curation::CatalogLint {

// A mix shorter than this is reported.
inline constexpr std::int64_t minMixSeconds = 2400;
// A feed that expires sooner than this after now is reported (60 days).
inline constexpr double expiryWarning = 5'184'000;
// The radio service whose stations need its permission before they are listed (and its subdomains).
inline constexpr std::string_view permissionDomain = "somafm.com";

// The feed's bytes; `location` names it in the issues ("feed.json", "feed.json (built)").
std::vector<LintIssue> lint(std::string_view feed, std::string_view location, const catalog::CoverageRule& rule,
                            core::Date now);

// The rule of a dropped genre or stream; `json` is the dropped stream's element where known.
LintIssue::Rule classify(const catalog::DroppedItem& item, const OrderedJSON* json);

// What is wrong with a genre's "season" value, or nothing.
std::optional<std::string> seasonProblem(const OrderedJSON& season);

// Source-file issues, then the build's one issue or the built feed's issues, then the stale issue
// when `existingFeed` differs from the build in any byte.
std::vector<LintIssue> lint(const CatalogSource& source, const std::optional<std::string>& existingFeed,
                            const catalog::CoverageRule& rule, core::Date now);

std::vector<LintIssue> lintSourceFiles(const CatalogSource& source);

// A stream object's "id" text as written, else the id made from its source and ref; nothing otherwise.
std::optional<std::string> streamID(const OrderedJSON& stream);

} // namespace curation::CatalogLint
