/*
 * Gives the rules and severities of a finding their printed words, reads those words back, and
 * joins a finding's parts into one line. Rules are read back by comparing with what toString
 * gives, so their spelling stands in one place; severities are matched against literals of their
 * own, which have to agree with toString.
 */
#include "Catalog/Curation/LintIssue.hpp"

namespace curation {

std::string_view toString(LintIssue::Rule rule)
{
    switch (rule) {
    case LintIssue::Rule::json:
        return "json";
    case LintIssue::Rule::schema:
        return "schema";
    case LintIssue::Rule::canonical:
        return "canonical";
    case LintIssue::Rule::duplicate:
        return "duplicate";
    case LintIssue::Rule::radioURL:
        return "radioURL";
    case LintIssue::Rule::coverage:
        return "coverage";
    case LintIssue::Rule::engine:
        return "engine";
    case LintIssue::Rule::canary:
        return "canary";
    case LintIssue::Rule::expiry:
        return "expiry";
    case LintIssue::Rule::policy:
        return "policy";
    case LintIssue::Rule::stale:
        return "stale";
    }
    // Reached when the value is none of the enumerators, such as one made by a cast.
    return "schema";
}

std::string_view toString(LintIssue::Severity severity)
{
    return severity == LintIssue::Severity::warning ? "warning" : "error";
}

std::optional<LintIssue::Rule> LintIssue::ruleFromString(std::string_view rawValue)
{
    // A rule left out of allRules would still print but could not be read back.
    for (auto rule : allRules)
        if (toString(rule) == rawValue)
            return rule;
    return std::nullopt;
}

std::optional<LintIssue::Severity> LintIssue::severityFromString(std::string_view rawValue)
{
    if (rawValue == "error")
        return Severity::error;
    if (rawValue == "warning")
        return Severity::warning;
    return std::nullopt;
}

std::string LintIssue::description() const
{
    std::string text(toString(severity));
    text += ": ";
    text += location;
    text += ": [";
    text += toString(rule);
    text += "] ";
    text += message;
    return text;
}

} // namespace curation
