// One finding of the catalogue lints, printed as
//
//   error: feed.json: [expiry] missing expiresAt (an unexpiring signed document could be replayed forever)
//
// Rules and severities keep their raw values in the printed form; reading any other text gives
// nothing.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace curation {

struct LintIssue {
    enum class Rule { json, schema, canonical, duplicate, radioURL, coverage, engine, canary, expiry, policy, stale };
    enum class Severity { error, warning };

    static constexpr std::array<Rule, 11> allRules{Rule::json,     Rule::schema,   Rule::canonical, Rule::duplicate,
                                                   Rule::radioURL, Rule::coverage, Rule::engine,    Rule::canary,
                                                   Rule::expiry,   Rule::policy,   Rule::stale};

    Rule rule;
    Severity severity;
    std::string location;
    std::string message;

    LintIssue(Rule rule, std::string location, std::string message, Severity severity = Severity::error)
        : rule(rule)
        , severity(severity)
        , location(std::move(location))
        , message(std::move(message))
    {
    }

    static std::optional<Rule> ruleFromString(std::string_view rawValue);
    static std::optional<Severity> severityFromString(std::string_view rawValue);

    // "<severity>: <location>: [<rule>] <message>"
    std::string description() const;
    bool isError() const { return severity == Severity::error; }

    bool operator==(const LintIssue&) const = default;
};

std::string_view toString(LintIssue::Rule rule);
std::string_view toString(LintIssue::Severity severity);

} // namespace curation
