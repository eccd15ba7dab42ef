/*
 * Runs one refresh of the feed: the stages work in turn on a shared RunWork, then the run picks a
 * revision, builds the feed text, lints it and decides whether to publish. The stage order
 * matters, because later stages read id sets and state that earlier ones fill in. A failed build,
 * or an error found afterwards, hands back the previous feed and the state as it came in, so the
 * stages' changes to the state are lost on purpose. The revision, expiry and rule-gathering
 * functions also sit here, and the feed check uses two of them.
 */
#include "Catalog/Curation/FeedRefresh_p.hpp"

#include "Catalog/Coverage.hpp"
#include "Catalog/Curation/CatalogBuilder.hpp"
#include "Catalog/Curation/CatalogLint.hpp"
#include "Catalog/FeedDecoder.hpp"
#include "Core/Iso8601.hpp"
#include "Core/Numbers.hpp"

#include <algorithm>
#include <limits>

namespace curation::FeedRefresh {

namespace {

// Fills the id sets the stages test against, so it must run before followStage, which goes on
// adding followed ids to taken and held. Elements without a stream id are left out. A stream that
// is both curated and blocked ends up in both taken and held.
void collectIDs(RunWork& work)
{
    work.canaries = canaryIDs(work.input.source);
    for (const auto& file : work.input.source.genres)
        for (const auto& element : genreFileStreams(file))
            if (auto id = CatalogLint::streamID(element))
                work.curated.insert(std::move(*id));
    for (const auto& [id, reason] : work.input.blocked.streams)
        work.blockedIDs.insert(id);
    work.taken = work.curated;
    work.held.insert(work.blockedIDs.begin(), work.blockedIDs.end());
    work.held.insert(work.taken.begin(), work.taken.end());
}

std::int64_t unknownVerdicts(const Verdicts& health)
{
    return std::count_if(health.begin(), health.end(),
                         [](const auto& entry) { return entry.second.kind == HealthVerdict::Kind::unknown; });
}

// Empty both when there is no revision and when it is not an integer literal; the run then counts
// it as 0.
std::optional<std::int64_t> revisionMember(const OrderedJSON& json)
{
    const auto* revision = json["revision"];
    return revision ? revision->intLiteral() : std::nullopt;
}

// Replaces the source's release file for the build, so the revision and dates come from this run
// and not from the curated file.
CatalogSourceFile releaseHead(std::int64_t revision, std::chrono::sys_seconds now, std::int64_t days)
{
    std::vector<OrderedJSON::Member> members;
    members.emplace_back("schema", OrderedJSON::number("1"));
    members.emplace_back("revision", OrderedJSON::number(core::Numbers::format(revision)));
    members.emplace_back("generatedAt", OrderedJSON::string(core::Iso8601::format(now)));
    members.emplace_back("expiresAt", OrderedJSON::string(core::Iso8601::format(expiry(now, days))));
    return CatalogSourceFile{CatalogSource::releaseFile, OrderedJSON::object(std::move(members))};
}

// Two absent members count as the same and one absent member as a difference. A missing document
// is treated as having no members.
bool sameMember(const std::optional<OrderedJSON>& a, const std::optional<OrderedJSON>& b, std::string_view key)
{
    const auto* left = a ? (*a)[key] : nullptr;
    const auto* right = b ? (*b)[key] : nullptr;
    if (!left || !right)
        return !left && !right;
    return *left == *right;
}

// Decides whether a new feed is worth publishing. The revision and generatedAt are left out of the
// comparison, since they can differ from run to run while the content stays the same. Apart from
// the content, an expiry date that is close or unreadable also asks for a new feed.
bool feedChanged(const std::optional<OrderedJSON>& previous, const std::optional<OrderedJSON>& fresh,
                 const FeedRefreshInput& input)
{
    if (!previous || !fresh || !sameMember(previous, fresh, "catalog") || !sameMember(previous, fresh, "engine"))
        return true;
    const auto* expires = (*previous)["expiresAt"];
    const auto* text = expires ? expires->stringValue() : nullptr;
    const auto date = text ? catalog::FeedDecoder::parseDate(*text) : std::nullopt;
    if (!date)
        return true;
    const auto left = std::chrono::duration<double>(*date - std::chrono::system_clock::time_point(input.now)).count();
    // Both sides are seconds. With republishWithin at 172800, a feed with three days left (259200)
    // is left alone, while one with exactly two days left, or already expired, is published again.
    return !(left > input.republishWithin);
}

// Absent and undecodable bytes both give an empty result. The run hands the documents to the
// report alone, so a failure here does not stop a publish.
std::optional<catalog::FeedDocument> feedDocument(const std::optional<std::string>& bytes)
{
    if (!bytes)
        return std::nullopt;
    auto decoded = catalog::FeedDecoder::decode(*bytes, catalog::EngineConfig::defaults());
    if (!decoded)
        return std::nullopt;
    return std::move(decoded->document);
}

// The result when the catalogue does not build: the previous feed, or an empty one if there was
// none, with the state as it came in. The report still carries what the stages found, so it must
// be made from work and not from the input alone.
FeedRefreshOutput buildFailure(RunWork& work, const CatalogBuildError& error,
                               std::optional<std::int64_t> previousRevision)
{
    const auto& input = work.input;
    FeedRefreshOutput output;
    output.feed = input.previous.value_or("");
    output.state = input.state;
    output.issues.emplace_back(LintIssue::Rule::json, "build", error.description());
    output.report = report(previousRevision.value_or(0), previousRevision, false, std::nullopt, std::nullopt,
                           work.dropped, work.state, work.follows, work.follow.invalid,
                           static_cast<std::int64_t>(input.health.size()), {}, {"build: " + error.description()});
    output.report.unknown = unknownVerdicts(input.health);
    output.report.invalidDiscover = work.discover.invalid;
    return output;
}

} // namespace

// Gathers the follow rules of the genre files in file order. Bad entries become text naming the
// file and the index, which run later turns into errors, while the good rules are still returned.
FollowRules rules(const CatalogSource& source)
{
    FollowRules result;
    std::set<std::string> keys;
    for (const auto& file : source.genres) {
        auto list = FollowRule::rules(file);
        for (const auto& problem : list.errors)
            result.invalid.push_back(file.name + " follow["
                                     + core::Numbers::format(static_cast<std::uint64_t>(problem.index))
                                     + "]: " + problem.error.message);
        for (auto& rule : list.rules) {
            // The key holds genre, source, account, match and exclude. Two rules that differ in
            // keep or weight alone therefore collide, and the first one stays; the same account
            // followed in two genres does not collide.
            if (keys.insert(rule.key()).second) {
                result.rules.push_back(std::move(rule));
                continue;
            }
            result.invalid.push_back(file.name + ": two follows of " + std::string(toString(rule.source)) + " "
                                     + rule.account + " with the same match and exclude");
        }
    }
    return result;
}

// Gives the date stamp with two spare digits, or one more than above if that is higher. On 5 March
// 2000 the stamp is 2000030500: an above of 2000022803 gives 2000030500, and an above of
// 2000030500 gives 2000030501.
std::int64_t revision(std::int64_t above, std::chrono::sys_seconds now)
{
    const std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(now)};
    const std::int64_t stamp = (static_cast<std::int64_t>(static_cast<int>(day.year())) * 10000
                                + static_cast<std::int64_t>(static_cast<unsigned>(day.month())) * 100
                                + static_cast<std::int64_t>(static_cast<unsigned>(day.day())))
                               * 100;
    // A file's revision can hold anything; one above the maximum stays at the maximum.
    const auto next = above < std::numeric_limits<std::int64_t>::max() ? above + 1 : above;
    return std::max(stamp, next);
}

// Rounds down to midnight UTC, so the feed can expire up to a day sooner than asked: 14 days from
// 18:00 is 13 days and 6 hours. Runs on the same day with the same setting get the same expiry.
std::chrono::sys_seconds expiry(std::chrono::sys_seconds date, std::int64_t days)
{
    return std::chrono::floor<std::chrono::days>(date + std::chrono::days{days});
}

FeedRefreshOutput run(const FeedRefreshInput& input)
{
    RunWork work(input);
    work.follow = rules(input.source);
    work.discover = Discovery::rules(input.source);
    collectIDs(work);
    // Follows claim their streams before discovery selects any, so a followed stream is already in
    // taken when discoverySelection builds its unavailable set.
    followStage(work);
    discoveryIntake(work);
    // Needs discoveredPicks from the intake, and must come before the selection, which reads the
    // dropping and failingPicks sets made here.
    healthStage(work);
    discoverySelection(work);
    coverageFloor(work);
    rotationStage(work);
    genreFileRewrite(work);

    std::optional<OrderedJSON> previousJSON;
    if (input.previous)
        if (auto parsed = OrderedJSON::parse(*input.previous))
            previousJSON = std::move(*parsed);
    const auto previousRevision = previousJSON ? revisionMember(*previousJSON) : std::nullopt;
    // The highest of the three known revisions is the base, so a state that was reset to 0 cannot
    // bring the revision below the feed already published.
    const auto base = std::max(
        {work.state.revision, previousRevision.value_or(0), revisionMember(input.source.release.json).value_or(0)});
    const auto newRevision = revision(base, input.now);

    auto buildSource = input.source;
    buildSource.release = releaseHead(newRevision, input.now, input.expiresDays);
    buildSource.genres = work.publishedGenres;
    auto text = CatalogBuilder::buildText(buildSource);
    if (!text)
        return buildFailure(work, text.error(), previousRevision);
    std::optional<OrderedJSON> newJSON;
    if (auto parsed = OrderedJSON::parse(*text))
        newJSON = std::move(*parsed);
    const bool changed = feedChanged(previousJSON, newJSON, input);

    auto issues = CatalogLint::lint(*text, "feed.json", catalog::CoverageRule::release(),
                                    std::chrono::system_clock::time_point(input.now));
    std::vector<std::string> errors;
    std::vector<std::string> warnings = work.warnings;
    for (auto& issue : issues) {
        // Thin coverage is turned into a warning here, before the errors are collected, so it does
        // not block a publish.
        if (issue.rule == LintIssue::Rule::coverage)
            issue.severity = LintIssue::Severity::warning;
        if (issue.isError())
            errors.push_back(issue.description());
    }
    // An invalid rule blocks the publish even though the remaining rules have already been applied
    // to the work.
    for (const auto& invalid : work.follow.invalid)
        errors.push_back("invalid follow: " + invalid);
    for (const auto& invalid : work.discover.invalid)
        errors.push_back("invalid discover: " + invalid);
    for (const auto& issue : issues)
        if (!issue.isError())
            warnings.push_back(issue.description());

    const auto doc = feedDocument(std::optional<std::string>(*text));
    const auto previousDoc = feedDocument(input.previous);
    const bool publish = changed && errors.empty();
    if (publish) {
        work.state.revision = newRevision;
        work.state.publishedAt = input.now;
    } else if (errors.empty()) {
        // Nothing to publish, but the state may lag behind the feed: with 5 in the state and 8 in
        // the previous feed, it moves to 8. The new revision goes unused and publishedAt stays as
        // it was.
        work.state.revision = std::max(work.state.revision, previousRevision.value_or(0));
    }
    const auto reportRevision = publish ? newRevision : previousRevision.value_or(work.state.revision);

    FeedRefreshOutput output;
    output.report =
        report(reportRevision, previousRevision, publish, doc, previousDoc, work.dropped, work.state, work.follows,
               work.follow.invalid, static_cast<std::int64_t>(input.health.size()), std::move(warnings), errors);
    output.report.unknown = unknownVerdicts(input.health);
    output.report.discovery = std::move(work.discovered);
    output.report.lists = std::move(work.listed);
    output.report.invalidDiscover = work.discover.invalid;
    output.issues = std::move(issues);
    if (!errors.empty()) {
        output.feed = input.previous.value_or("");
        output.state = input.state;
        return output;
    }
    // Without a change the previous bytes go out untouched, so the feed keeps its old revision and
    // dates. The text is moved last, after the lint and the decoding have read it.
    output.feed = publish || !input.previous ? std::move(*text) : *input.previous;
    output.publish = publish;
    output.state = std::move(work.state);
    return output;
}

} // namespace curation::FeedRefresh
