// The source-file lint and the complete lint.
#include "Catalog/Curation/CatalogLint.hpp"

#include "Catalog/Curation/Blocklist.hpp"
#include "Catalog/Curation/CatalogBuilder.hpp"
#include "Catalog/Curation/CatalogLayout.hpp"
#include "Catalog/Curation/DiscoverRule.hpp"
#include "Catalog/Curation/FollowRule.hpp"
#include "Catalog/Curation/TextOrder.hpp"
#include "Catalog/EngineConfig.hpp"
#include "Catalog/FeedDecoder.hpp"
#include "Catalog/Identifiers.hpp"
#include "Catalog/SourceKind.hpp"
#include "Core/Numbers.hpp"

#include <algorithm>
#include <span>
#include <unordered_map>
#include <unordered_set>

namespace curation::CatalogLint {

namespace {

using Rule = LintIssue::Rule;
using Severity = LintIssue::Severity;

// A linear scan under TextOrder::equal, the same comparison that the pin keys and a stream's genre
// list get below.
bool isKnownKey(std::string_view key, std::span<const std::string_view> keys)
{
    return std::any_of(keys.begin(), keys.end(), [&](std::string_view k) { return TextOrder::equal(key, k); });
}

// Looks at top-level keys only, so the nested pin object and the stream objects get their own key
// checks elsewhere.
void unknownKeys(const CatalogSource::File& file, std::span<const std::string_view> keys, std::string_view prefix,
                 std::vector<LintIssue>& issues)
{
    for (const auto& key : file.json.keys())
        if (!isKnownKey(key, keys))
            issues.emplace_back(Rule::schema, file.name,
                                std::string(prefix) + "unknown key " + OrderedJSON::quote(key));
}

// No check here returns early, so one run can report several problems: a file without "schema" and
// with revision -1 gets both messages.
void releaseFileIssues(const CatalogSource::File& file, std::vector<LintIssue>& issues)
{
    if (file.json.kind() != OrderedJSON::Kind::object)
        issues.emplace_back(Rule::json, file.name, "not an object");
    unknownKeys(file, CatalogLayout::releaseKeys, "", issues);
    const OrderedJSON* schema = file.json["schema"];
    // An empty optional compares unequal to 1, so a missing schema and a value without an integer
    // literal get the same issue as a wrong number.
    if (!schema || schema->intLiteral() != 1)
        issues.emplace_back(Rule::schema, file.name,
                            "schema must be " + core::Numbers::format(catalog::FeedDocument::supportedSchema));
    const OrderedJSON* revision = file.json["revision"];
    // An absent revision becomes nullopt, so it is reported just like a negative one; 0 passes.
    const auto revisionValue = revision ? revision->intLiteral() : std::nullopt;
    if (!revisionValue || *revisionValue < 0)
        issues.emplace_back(Rule::schema, file.name, "revision must be an integer ≥ 0");
    for (std::string_view key : {std::string_view("generatedAt"), std::string_view("expiresAt")}) {
        const OrderedJSON* date = file.json[key];
        // Both dates may be left out; one that is present must be a string that parseDate accepts.
        if (!date)
            continue;
        if (!date->stringValue() || !catalog::FeedDecoder::parseDate(*date->stringValue()))
            issues.emplace_back(Rule::schema, file.name, std::string(key) + " must be an ISO 8601 date");
    }
}

void engineFileIssues(const CatalogSource::File& file, std::vector<LintIssue>& issues)
{
    if (file.json.kind() != OrderedJSON::Kind::object)
        issues.emplace_back(Rule::json, file.name, "not an object");
    unknownKeys(file, CatalogLayout::engineKeys, "", issues);
    const OrderedJSON* pin = file.json["pin"];
    // Without a pin there is no version to check, so an absent or null pin ends the check with no
    // further issue.
    if (!pin || pin->kind() == OrderedJSON::Kind::null)
        return;
    const OrderedJSON* version = (*pin)["version"];
    // The order of these tests matters: each one guards the dereference in the next.
    if (!version || !version->stringValue()
        || !catalog::EngineValidation::isValidEngineVersion(*version->stringValue()))
        issues.emplace_back(Rule::engine, file.name, "pin.version must be a YYYY.MM.DD yt-dlp version");
    // The pin's value under "sha256" is not examined here, only that no keys other than these two
    // appear.
    for (const auto& key : pin->keys())
        if (!TextOrder::equal(key, "version") && !TextOrder::equal(key, "sha256"))
            issues.emplace_back(Rule::schema, file.name, "unknown pin key " + OrderedJSON::quote(key));
}

// What one call of the source-file lint remembers across files.
struct Seen {
    std::unordered_map<std::string, std::string> genres; // id to the file that last defined it
    std::unordered_map<std::string, std::string> labels; // canonical label to the file that last listed it
    // Shared by all genre files of one lint, so the same follow in two different genres counts as
    // a duplicate too.
    std::unordered_set<std::string> followKeys;
    // Each genre file's valid follow rules, for the blocklist's account check.
    std::vector<std::pair<const CatalogSource::File*, std::vector<FollowRule>>> follows;
};

// Checks each element of the genre's "streams" and records its label in `seen`, where later genre
// files and the blocklist check find it. `id` is the genre's own id, already validated by
// genreIssues.
void streamIssues(const CatalogSource::File& file, const std::string& id, Seen& seen, std::vector<LintIssue>& issues)
{
    const OrderedJSON* streams = file.json["streams"];
    if (!streams)
        return;
    const auto* elements = streams->elements();
    if (!elements) {
        issues.emplace_back(Rule::schema, file.name, "streams must be a list");
        return;
    }
    for (std::size_t i = 0; i < elements->size(); ++i) {
        const OrderedJSON& element = (*elements)[i];
        // The index counts from zero, so the first element is named "streams[0]" in messages.
        const std::string position = "streams[" + core::Numbers::format(static_cast<std::uint64_t>(i)) + "]";
        if (element.kind() != OrderedJSON::Kind::object) {
            issues.emplace_back(Rule::schema, file.name, position + " is not an object");
            continue;
        }
        // Messages name the stream by its id where one is given or can be made, and by its
        // position otherwise.
        const std::string label = streamID(element).value_or(position);
        for (const auto& key : element.keys())
            if (!isKnownKey(key, CatalogLayout::streamKeys))
                issues.emplace_back(Rule::schema, file.name, label + ": unknown key " + OrderedJSON::quote(key));
        // The member is optional, but if present it must be a list holding this genre's id. In
        // genre "jazz", ["ambient", "jazz"] passes and ["ambient"] is reported; a value that is
        // not a list leaves includesOwn false and is reported as well.
        if (const OrderedJSON* genres = element["genres"]) {
            const auto* list = genres->elements();
            const bool includesOwn = list && std::any_of(list->begin(), list->end(), [&](const OrderedJSON& genre) {
                                         return genre.stringValue() && TextOrder::equal(*genre.stringValue(), id);
                                     });
            if (!includesOwn)
                issues.emplace_back(Rule::schema, file.name, label + ": \"genres\" must include " + id);
        }
        // try_emplace leaves an existing entry alone, so listed->second still names the earlier
        // file when the message is built. Only then is it overwritten: for a stream in files a, b
        // and c, b is reported against a, and c against b.
        auto [listed, inserted] = seen.labels.try_emplace(TextOrder::canonical(label), file.name);
        if (!inserted) {
            issues.emplace_back(Rule::duplicate, file.name, label + " is also listed in " + listed->second);
            listed->second = file.name;
        }
    }
}

// A file that is not an object or has no valid id returns early, because the later checks need the
// id. Such a file adds nothing to `seen`, so its streams and follows take no part in the duplicate
// and blocklist checks.
void genreIssues(const CatalogSource::File& file, Seen& seen, std::vector<LintIssue>& issues)
{
    if (file.json.kind() != OrderedJSON::Kind::object) {
        issues.emplace_back(Rule::json, file.name, "not an object");
        return;
    }
    unknownKeys(file, CatalogLayout::genreFileKeys, "", issues);
    const OrderedJSON* idValue = file.json["id"];
    if (!idValue || !idValue->stringValue() || !catalog::GenreID::fromRawValue(*idValue->stringValue())) {
        issues.emplace_back(Rule::schema, file.name, "id must be lower-case words joined by hyphens");
        return;
    }
    const std::string& id = *idValue->stringValue();
    // Works like the stream labels: the message names the previous file with this id, then the
    // entry moves on to the current one. The remaining checks still run for a duplicate genre.
    auto [defined, inserted] = seen.genres.try_emplace(id, file.name);
    if (!inserted) {
        issues.emplace_back(Rule::duplicate, file.name, "genre " + id + " is also defined in " + defined->second);
        defined->second = file.name;
    }
    // An exact comparison with the path relative to the source folder: id "jazz" expects
    // "genres/jazz.json". A mismatch is only a warning.
    if (file.name != "genres/" + id + ".json")
        issues.emplace_back(Rule::schema, file.name, "name the file genres/" + id + ".json", Severity::warning);
    const OrderedJSON* name = file.json["name"];
    // A name that is a string still counts as missing when cleanText returns nothing for it.
    if (!name || !name->stringValue() || !catalog::FeedDecoder::cleanText(*name->stringValue()))
        issues.emplace_back(Rule::schema, file.name, "missing name");
    // Order, surprise and season are optional, so each is checked only when the member is present.
    if (const OrderedJSON* order = file.json["order"]; order && !order->intLiteral())
        issues.emplace_back(Rule::schema, file.name, "order must be an integer");
    if (const OrderedJSON* surprise = file.json["surprise"]; surprise && !surprise->boolValue())
        issues.emplace_back(Rule::schema, file.name, "surprise must be true or false");
    if (const OrderedJSON* season = file.json["season"])
        if (auto problem = seasonProblem(*season))
            issues.emplace_back(Rule::schema, file.name, std::move(*problem));
    if (const OrderedJSON* follow = file.json["follow"]) {
        if (!follow->elements())
            issues.emplace_back(Rule::schema, file.name, "follow must be a list");
        // The result carries the errors and the valid rules side by side, so one bad entry does
        // not keep the others from being checked.
        auto follows = FollowRule::rules(file);
        for (const auto& problem : follows.errors)
            issues.emplace_back(Rule::schema, file.name,
                                "follow[" + core::Numbers::format(static_cast<std::uint64_t>(problem.index))
                                    + "]: " + problem.error.message);
        // A repeated rule is reported but stays in follows.rules, so the blocklist check sees it
        // as well.
        for (const auto& rule : follows.rules)
            if (!seen.followKeys.insert(rule.key()).second)
                issues.emplace_back(Rule::duplicate, file.name,
                                    "two follows of " + std::string(toString(rule.source)) + " " + rule.account
                                        + " with the same match and exclude");
        // The stored pointer refers to an element of source.genres, which outlives `seen` and is
        // not changed during the lint. The rules are moved out, so this must stay their last use.
        seen.follows.emplace_back(&file, std::move(follows.rules));
    }
    // Two layers: an empty outer value passes silently, and an inner value holding an error is
    // reported.
    if (auto discover = DiscoverRule::rule(file); discover && !*discover)
        issues.emplace_back(Rule::schema, file.name, discover->error().message);
    streamIssues(file, id, seen, issues);
}

// Compares the blocklist with what genreIssues gathered in `seen`, so it must run after the last
// genre file. A blocked stream is reported against the blocklist, a blocked account against the
// genre file that follows it.
void blockedIssues(const CatalogSource::File& file, const Seen& seen, std::vector<LintIssue>& issues)
{
    auto blocklist = Blocklist::fromFile(file);
    // A blocklist that cannot be parsed gives one issue and ends here, since there is nothing to
    // compare.
    if (!blocklist) {
        issues.emplace_back(Rule::schema, file.name, blocklist.error().message);
        return;
    }
    // The lookup must canonicalise the id exactly as streamIssues did when inserting the label, or
    // matches would be missed. For a stream listed in several genres the message names the last
    // file.
    for (const auto& [id, reason] : blocklist->streams)
        if (auto listed = seen.labels.find(TextOrder::canonical(id)); listed != seen.labels.end())
            issues.emplace_back(Rule::policy, file.name, id + " is blocked but curated in " + listed->second);
    for (const auto& [genre, rules] : seen.follows)
        for (const auto& rule : rules)
            if (blocklist->accounts.contains(Blocklist::accountKey(rule.source, rule.account)))
                issues.emplace_back(Rule::policy, genre->name,
                                    "follows " + std::string(toString(rule.source)) + " " + rule.account + ", which "
                                        + file.name + " blocks (it picks nothing)",
                                    Severity::warning);
}

} // namespace

// An "id" string wins over source and ref and is returned unchecked, even if they would give
// another id.
std::optional<std::string> streamID(const OrderedJSON& stream)
{
    if (stream.kind() != OrderedJSON::Kind::object)
        return std::nullopt;
    if (const OrderedJSON* id = stream["id"]; id && id->stringValue())
        return *id->stringValue();
    const OrderedJSON* source = stream["source"];
    const OrderedJSON* ref = stream["ref"];
    const auto kind =
        source && source->stringValue() ? catalog::sourceKindFromString(*source->stringValue()) : std::nullopt;
    // Both parts are needed to make an id, and this test also guards the dereferences that follow.
    if (!kind || !ref || !ref->stringValue())
        return std::nullopt;
    auto made = catalog::StreamID::make(*kind, *ref->stringValue());
    return made ? std::optional<std::string>(made->rawValue()) : std::nullopt;
}

// The genre files go before the blocklist because blockedIssues reads the `seen` they fill.
std::vector<LintIssue> lintSourceFiles(const CatalogSource& source)
{
    std::vector<LintIssue> issues;
    releaseFileIssues(source.release, issues);
    engineFileIssues(source.engine, issues);
    Seen seen;
    for (const auto& genre : source.genres)
        genreIssues(genre, seen, issues);
    if (source.genres.empty())
        issues.emplace_back(Rule::schema, CatalogSource::genresDirectory, "no genre files");
    if (source.blocked)
        blockedIssues(*source.blocked, seen, issues);
    return issues;
}

std::vector<LintIssue> lint(const CatalogSource& source, const std::optional<std::string>& existingFeed,
                            const catalog::CoverageRule& rule, core::Date now)
{
    auto issues = lintSourceFiles(source);
    // The build is tried even when the source files have issues, so its own problem is reported in
    // the same run.
    auto built = CatalogBuilder::build(source);
    if (!built) {
        const auto& error = built.error();
        // A missing pin is told apart from other build errors so that the issue can point at the
        // pin lock and say how to fill it.
        if (const auto* missing = std::get_if<CatalogBuildError::MissingPin>(&error.value))
            issues.emplace_back(Rule::engine, CatalogSource::pinsFile,
                                "no SHA-256 for pinned yt-dlp " + missing->version + "; run `catalog-tool build`");
        else
            issues.emplace_back(Rule::json, "build", error.description());
        // With no built feed there is nothing to lint or to compare with the stored one.
        return issues;
    }
    auto feedIssues = lint(*built, "feed.json (built)", rule, now);
    issues.insert(issues.end(), std::make_move_iterator(feedIssues.begin()), std::make_move_iterator(feedIssues.end()));
    // No stored feed means no stale issue.
    if (existingFeed && *existingFeed != *built)
        issues.emplace_back(Rule::stale, CatalogSource::feedFile,
                            "differs from a fresh build; run `catalog-tool build`");
    return issues;
}

} // namespace curation::CatalogLint
