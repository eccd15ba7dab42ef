// Followed accounts: the entries of a genre file's "follow" list, checked into rules.
//
//   {"source": "mixcloud", "account": "somelabel", "match": "(?i)live", "keep": 3}
//
// A rule's `key` is its identity across refresh runs (genre, site, account, match, exclude); its
// `wording` (parse, title, creator) tells when the editors changed how uploads are named. Every
// problem is a FollowRuleError with a fixed message; nothing is repaired. Pure functions.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Catalog/Curation/OrderedJSON.hpp"
#include "Catalog/Identifiers.hpp"
#include "Catalog/SourceKind.hpp"

namespace curation {

struct CatalogSourceFile;

// A problem of a follow entry, a discover object or the blocklist; the message is the description.
struct FollowRuleError {
    std::string message;
    const std::string& description() const { return message; }
    bool operator==(const FollowRuleError&) const = default;
};

// The catalogue tool could not list a followed account.
struct FollowListError {
    std::string message;
    const std::string& description() const { return message; }
    bool operator==(const FollowListError&) const = default;
};

// One upload the catalogue tool listed for a followed account.
struct FollowUpload {
    std::string ref;
    std::string name;
    std::string account;
    std::optional<std::int64_t> durationSec;
    std::optional<std::chrono::sys_seconds> publishedAt;
    // Set when the tool refuses the upload; the selection skips it with this reason.
    std::optional<std::string> refusal;
    bool operator==(const FollowUpload&) const = default;
};

struct FollowRule {
    enum class Source { mixcloud, soundcloud, youtube };
    static constexpr std::array<Source, 3> allSources{Source::mixcloud, Source::soundcloud, Source::youtube};

    static constexpr std::array<std::string_view, 11> keys{"source",     "account",    "match",   "exclude",
                                                           "parse",      "title",      "creator", "keep",
                                                           "minMinutes", "maxAgeDays", "weight"};
    static constexpr int defaultKeep = 3;
    static constexpr int maxKeep = 10;
    static constexpr int defaultMinMinutes = 50;

    catalog::GenreID genre;
    Source source;
    std::string account;
    std::optional<std::string> match;
    std::optional<std::string> exclude;
    std::optional<std::string> parse;
    std::optional<std::string> title;
    std::optional<std::string> creator;
    int keep = defaultKeep;
    int minMinutes = defaultMinMinutes;
    std::optional<int> maxAgeDays;
    double weight = 1.0;

    struct Problem {
        std::size_t index = 0; // position in the "follow" list
        FollowRuleError error;
        bool operator==(const Problem&) const = default;
    };
    struct List {
        std::vector<FollowRule> rules;
        std::vector<Problem> errors;
    };

    // The valid rules of a genre file's follow list in order, and the problems of the others. A
    // file without a valid "id" or a "follow" array gives neither.
    static List rules(const CatalogSourceFile& genreFile);
    static std::expected<FollowRule, FollowRuleError> parseEntry(const OrderedJSON& entry,
                                                                 const catalog::GenreID& genre);

    // "<genre>/<source>:<account>", then " ~<match>" and " !~<exclude>" when set.
    std::string key() const;
    // parse, title and creator joined by U+001F (absent ones empty).
    std::string wording() const;

    static bool isValidAccount(std::string_view account, Source source);
    // Names of "(?<name>" groups in order, escapes and bracket expressions skipped.
    static std::vector<std::string> namedGroups(std::string_view regex);
    // Names of "{name}" placeholders in order.
    static std::vector<std::string> placeholders(std::string_view templateText);

    bool operator==(const FollowRule&) const = default;
};

std::string_view toString(FollowRule::Source source);
std::optional<FollowRule::Source> followSourceFromString(std::string_view text);
// The catalogue kind of a followed site's streams (never youtube-live).
catalog::SourceKind kind(FollowRule::Source source);

} // namespace curation
