// The feed lint, the dropped-item classes and the season check.
#include "Catalog/Curation/CatalogLint.hpp"

#include "Catalog/Canonicaliser.hpp"
#include "Catalog/Curation/CatalogLayout.hpp"
#include "Catalog/Curation/TextOrder.hpp"
#include "Catalog/FeedDecoder.hpp"
#include "Catalog/GenreSeason.hpp"
#include "Catalog/RadioURL.hpp"
#include "Core/ASCII.hpp"
#include "Core/Iso8601.hpp"
#include "Core/Numbers.hpp"
#include "Core/URLSplitter.hpp"

#include <algorithm>
#include <chrono>
#include <span>
#include <unordered_map>
#include <unordered_set>

namespace curation::CatalogLint {

namespace {

using Rule = LintIssue::Rule;
using Severity = LintIssue::Severity;

bool isOneOf(std::string_view key, std::span<const std::string_view> keys)
{
    return std::any_of(keys.begin(), keys.end(), [&](std::string_view k) { return TextOrder::equal(key, k); });
}

// The checks of one radio stream's URL.
void radioChecks(const catalog::StreamRef& stream, const std::string& label, std::string_view location,
                 std::unordered_map<std::string, std::string>& seenURLs, std::vector<LintIssue>& issues)
{
    // seenURLs carries over from stream to stream within one lint run, keyed by the decoded ref.
    auto [seen, inserted] = seenURLs.try_emplace(stream.ref(), label);
    if (!inserted) {
        issues.emplace_back(Rule::duplicate, std::string(location), label + ": same stream URL as " + seen->second);
        // The newest label takes the place, so with the same URL on a, b and c, b is reported
        // against a and c against b.
        seen->second = label;
    }
    const auto url = catalog::Canonicaliser::url(catalog::SourceKind::radio, stream.ref());
    if (!url)
        return;
    const auto parts = core::URLSplitter::split(*url);
    const std::string host = parts && parts->host ? core::ASCII::lower(*parts->host) : std::string();
    // The leading dot confines the match to real subdomains: for a domain example.org it takes
    // ice.example.org but not myexample.org.
    const std::string suffix = "." + std::string(permissionDomain);
    if (host == permissionDomain || host.ends_with(suffix))
        issues.emplace_back(Rule::policy, std::string(location),
                            label + ": SomaFM stations need SomaFM's permission first (DESIGN §7.3)");
    if (!parts || !parts->scheme || core::ASCII::lower(*parts->scheme) != "https")
        issues.emplace_back(Rule::policy, std::string(location), label + ": prefer an HTTPS stream", Severity::warning);
}

void mixChecks(const catalog::StreamRef& stream, const std::string& label, std::string_view location,
               std::vector<LintIssue>& issues)
{
    // A mix with no duration gets its own warning and skips the length test. The comparison is
    // made in seconds; the division by 60 serves the message only.
    const auto duration = stream.durationSec();
    if (!duration)
        issues.emplace_back(Rule::policy, std::string(location), label + ": mix without durationSec",
                            Severity::warning);
    else if (*duration < minMixSeconds)
        issues.emplace_back(Rule::policy, std::string(location),
                            label + ": " + core::Numbers::format(*duration / 60) + " min is short for a mix (≥ "
                                + core::Numbers::format(minMixSeconds / 60) + ")",
                            Severity::warning);
}

// Walks the feed's raw streams beside the decoded catalogue: the JSON shows what was written,
// unknown keys included, and the catalogue shows what the decoder made of it. Key and genre checks
// run on every element; the ref, radio and mix checks need a decoded stream.
void streamChecks(const std::vector<OrderedJSON>& streams, const catalog::FeedCatalog& catalog,
                  std::string_view location, std::vector<LintIssue>& issues)
{
    std::unordered_set<std::string> genres;
    for (const auto& genre : catalog.genres())
        genres.insert(genre.id.rawValue());
    std::unordered_map<std::string, std::string> seenURLs;
    for (std::size_t p = 0; p < streams.size(); ++p) {
        const OrderedJSON& element = streams[p];
        const OrderedJSON* idValue = element["id"];
        // The position stands in for a missing id: an element at index 2 without a string id is
        // reported as streams[2].
        const std::string label = idValue && idValue->stringValue()
                                      ? *idValue->stringValue()
                                      : "streams[" + core::Numbers::format(static_cast<std::uint64_t>(p)) + "]";
        if (const auto* members = element.members())
            for (const auto& member : *members)
                if (!isOneOf(member.key, CatalogLayout::streamKeys))
                    issues.emplace_back(Rule::schema, std::string(location),
                                        label + ": unknown key " + OrderedJSON::quote(member.key));
        if (const OrderedJSON* list = element["genres"]; list && list->elements())
            for (const auto& genre : *list->elements())
                if (const std::string* text = genre.stringValue();
                    text && !genres.contains(TextOrder::canonical(*text)))
                    issues.emplace_back(Rule::schema, std::string(location),
                                        label + ": unknown genre " + OrderedJSON::quote(*text) + " ignored",
                                        Severity::warning);

        const auto id = catalog::StreamID::fromRawValue(label);
        const catalog::StreamRef* stream = id ? catalog.stream(*id) : nullptr;
        const OrderedJSON* refValue = element["ref"];
        // With no decoded stream under this label there is nothing to compare the ref with; items
        // the decoder dropped are reported by lint itself.
        if (!stream || !refValue || !refValue->stringValue())
            continue;
        if (*refValue->stringValue() != stream->ref())
            issues.emplace_back(Rule::canonical, std::string(location), label + ": write the ref as " + stream->ref());
        // The source is tested before the kind, so a radio stream never gets the mix duration
        // checks.
        if (stream->source() == catalog::SourceKind::radio)
            radioChecks(*stream, label, location, seenURLs, issues);
        else if (stream->kind() == catalog::StreamKind::mix)
            mixChecks(*stream, label, location, issues);
    }
}

void expiryChecks(const catalog::FeedDocument& document, core::Date now, std::string_view location,
                  std::vector<LintIssue>& issues)
{
    if (!document.expiresAt) {
        issues.emplace_back(Rule::expiry, std::string(location),
                            "missing expiresAt (an unexpiring signed document could be replayed forever)");
        return;
    }
    const core::Date expires = *document.expiresAt;
    // This is checked apart from the clock, so one date can give two issues: not after generatedAt
    // and already expired.
    if (expires <= document.generatedAt)
        issues.emplace_back(Rule::expiry, std::string(location), "expiresAt is not after generatedAt");
    const std::string date = core::Iso8601::format(expires);
    // An expiry equal to now counts as expired. The warning sits in the else branch, so an expired
    // feed does not also get it.
    if (expires <= now)
        issues.emplace_back(Rule::expiry, std::string(location), "expired at " + date);
    else if (std::chrono::duration<double>(expires - now).count() < expiryWarning)
        issues.emplace_back(Rule::expiry, std::string(location), "expires within 60 days (" + date + ")",
                            Severity::warning);
}

} // namespace

// Parsing and decoding are gates: if either fails, its single error is the whole result, since the
// later checks need both the JSON tree and the decoded document. After that nothing stops the run,
// and issues pile up in the order of the checks, so one pass shows them together.
std::vector<LintIssue> lint(std::string_view feed, std::string_view location, const catalog::CoverageRule& rule,
                            core::Date now)
{
    const std::string where(location);
    auto root = OrderedJSON::parse(feed);
    if (!root)
        return {LintIssue(Rule::json, where, root.error().description())};
    auto decoded = catalog::FeedDecoder::decode(root->jsonValue(), catalog::EngineConfig::defaults());
    if (!decoded)
        return {LintIssue(Rule::schema, where, decoded.error().description())};
    const catalog::FeedDocument& document = decoded->document;

    std::vector<LintIssue> issues;
    // The key lists are the ones CatalogBuilder writes from, so a new release or engine key has to
    // be added in CatalogLayout to be both written and accepted here.
    for (const auto& key : root->keys())
        if (!isOneOf(key, CatalogLayout::releaseKeys) && !TextOrder::equal(key, "catalog")
            && !TextOrder::equal(key, "engine"))
            issues.emplace_back(Rule::schema, where, "unknown top-level key " + OrderedJSON::quote(key));
    if (const OrderedJSON* engine = (*root)["engine"])
        for (const auto& key : engine->keys())
            if (!isOneOf(key, CatalogLayout::engineKeys))
                issues.emplace_back(Rule::schema, where, "unknown engine key " + OrderedJSON::quote(key));

    const OrderedJSON* catalogValue = (*root)["catalog"];
    const OrderedJSON* genresValue = catalogValue ? (*catalogValue)["genres"] : nullptr;
    const OrderedJSON* streamsValue = catalogValue ? (*catalogValue)["streams"] : nullptr;
    // A missing or mistyped list becomes this empty one, so the loops below need no null checks.
    // Being a named constant, it lets both references bind without copying a list.
    static const std::vector<OrderedJSON> none;
    const auto& genres = genresValue && genresValue->elements() ? *genresValue->elements() : none;
    const auto& streams = streamsValue && streamsValue->elements() ? *streamsValue->elements() : none;

    for (const auto& genre : genres) {
        const OrderedJSON* season = genre["season"];
        if (genre.kind() != OrderedJSON::Kind::object || !season)
            continue;
        if (auto problem = seasonProblem(*season)) {
            const OrderedJSON* id = genre["id"];
            issues.emplace_back(Rule::schema, where,
                                (id && id->stringValue() ? *id->stringValue() : std::string("?")) + ": " + *problem);
        }
    }

    for (const auto& item : decoded->dropped) {
        const bool isStream = item.section == catalog::DroppedItem::Section::stream;
        // Only a stream item whose index lies within the list gets its JSON; for the others
        // classify has to do with the section and reason alone.
        const OrderedJSON* json = isStream && item.index >= 0 && static_cast<std::uint64_t>(item.index) < streams.size()
                                      ? &streams[static_cast<std::size_t>(item.index)]
                                      : nullptr;
        issues.emplace_back(classify(item, json),
                            where + " " + std::string(catalog::toString(item.section)) + "s["
                                + core::Numbers::format(item.index) + "]",
                            item.id.value_or("?") + ": " + item.reason);
    }
    for (const auto& issue : decoded->engineIssues)
        issues.emplace_back(Rule::engine, where, issue.description());

    streamChecks(streams, document.catalog, where, issues);

    for (const auto& violation : catalog::CoverageValidator::check(document.catalog, document.engine, rule))
        issues.emplace_back(Rule::coverage, where, violation.description());
    for (auto& text : catalog::CoverageValidator::lint(document)) {
        // The texts carry no rule of their own, so their start decides: those that begin with
        // "genre " count as coverage, the rest as canary.
        const Rule textRule = text.starts_with("genre ") ? Rule::coverage : Rule::canary;
        issues.emplace_back(textRule, where, std::move(text));
    }
    if (!document.engine.pin)
        issues.emplace_back(Rule::engine, where, "no engine.pin: first installs take upstream's latest",
                            Severity::warning);
    expiryChecks(document, now, where, issues);
    return issues;
}

// The first test that holds decides the rule. Reasons are compared as plain text, so a change to
// the decoder's wording changes the result here without any error.
LintIssue::Rule classify(const catalog::DroppedItem& item, const OrderedJSON* json)
{
    if (item.reason == "duplicate id")
        return Rule::duplicate;
    // Without the JSON there is no source or ref to look at, so the item counts as a schema fault.
    // Even a genre whose reason mentions a ref ends here.
    if (item.section == catalog::DroppedItem::Section::genre || !json)
        return Rule::schema;
    const OrderedJSON* source = (*json)["source"];
    const OrderedJSON* ref = (*json)["ref"];
    // The ref is put to the radio policy again, rather than judged by the reason, so a refused URL
    // is classed as radioURL before the text tests below can call it canonical.
    if (source && source->stringValue() && *source->stringValue() == "radio" && ref && ref->stringValue()
        && !catalog::RadioURLPolicy::validate(*ref->stringValue()))
        return Rule::radioURL;
    const std::string& reason = item.reason;
    // The spaces in " ref " keep words such as "prefix" from matching. A reason like "invalid ref:
    // x" is caught by its start instead, as the colon defeats the first test.
    if (reason.find(" ref ") != std::string::npos || reason.starts_with("id does not match")
        || reason.starts_with("invalid ref") || reason.starts_with("radio needs an id"))
        return Rule::canonical;
    return Rule::schema;
}

std::optional<std::string> seasonProblem(const OrderedJSON& season)
{
    const auto* members = season.members();
    if (!members)
        return std::string(R"(season must be {"from": "MM-DD", "until": "MM-DD"})");
    // Unknown keys are reported before missing ones, so a misspelt "form" is named as unknown and
    // not as a missing "from".
    for (const auto& member : *members)
        if (!isOneOf(member.key, catalog::GenreSeason::keys))
            return "season: unknown key " + OrderedJSON::quote(member.key);
    for (std::string_view key : catalog::GenreSeason::keys) {
        const OrderedJSON* value = season[key];
        if (!value)
            return "season needs \"" + std::string(key) + "\" (\"MM-DD\")";
        const std::string* text = value->stringValue();
        // compact shows the value as JSON, so the message can tell the number 1115 from the string
        // "1115".
        if (!text || !catalog::GenreSeason::Day::parse(*text))
            return "season " + std::string(key) + R"( must be a day as "MM-DD" (e.g. "11-15"), not )"
                   + value->compact();
    }
    return std::nullopt;
}

} // namespace curation::CatalogLint
