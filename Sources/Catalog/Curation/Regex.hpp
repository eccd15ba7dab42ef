// Regular expressions written by editors or outsiders, in ICU syntax, compiled with no options
// (a pattern sets its own flags, such as "(?i)"). Matching searches anywhere in the text and runs
// under a time limit and a stack limit: a match that hits either counts as no match, so a
// pathological pattern cannot stall a run. Offsets are UTF-8 byte offsets into the text.
//
//   auto regex = Regex::compile("^(?<creator>.+) - (?<title>.+)$");
//   if (auto match = regex->firstMatch(name)) use(match->group("title"));
//
// A compiled Regex is immutable and may be shared between threads.
#pragma once

#include <unicode/uversion.h>

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

U_NAMESPACE_BEGIN
class RegexPattern;
U_NAMESPACE_END

namespace curation {

class Regex {
public:
    struct Range {
        std::size_t begin = 0;
        std::size_t end = 0;
        bool operator==(const Range&) const = default;
    };

    struct Match {
        Range range;
        // Ranges of the named groups that took part in the match.
        std::map<std::string, Range> groups;
        std::optional<Range> group(std::string_view name) const;
    };

    // Nothing when the pattern does not compile (or is not UTF-8).
    static std::optional<Regex> compile(std::string_view pattern);

    std::optional<Match> firstMatch(std::string_view text) const;
    bool matches(std::string_view text) const { return firstMatch(text).has_value(); }
    // Every match replaced by the replacement text (ICU's "$1" and "${name}" refer to groups). A
    // match that hits a limit leaves the text as it was.
    std::string replacingAll(std::string_view text, std::string_view replacement) const;

    const std::string& pattern() const { return pattern_; }

private:
    Regex() = default;
    std::string pattern_;
    std::shared_ptr<const icu::RegexPattern> compiled_;
    // Group number of each name, from the compiled pattern.
    std::vector<std::pair<std::string, int>> names_;
};

} // namespace curation
