/*
 * Checks a finished feed against the catalogue it claims to come from and returns the problems as
 * text, with an empty list when none were found. The catalogue is built afresh from the source:
 * engine and genres must match it, and a stream must either equal its curated entry or look like
 * something a run adds. Revision, dates and, if given, the state are then held against the
 * previous feed and the present time. An unreadable feed or a failed build ends the check at once,
 * while later problems pile up so one call reports them together.
 */
#include "Catalog/Curation/FeedRefresh.hpp"

#include "Catalog/Coverage.hpp"
#include "Catalog/Curation/Blocklist.hpp"
#include "Catalog/Curation/CatalogBuilder.hpp"
#include "Catalog/Curation/CatalogLint.hpp"
#include "Catalog/FeedDecoder.hpp"
#include "Core/Iso8601.hpp"
#include "Core/Numbers.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace curation::FeedRefresh {

namespace {

// Passes null through, so a lookup below a missing section gives null and needs no test of its
// own.
const OrderedJSON* vetMember(const OrderedJSON* value, std::string_view key)
{
    return value ? (*value)[key] : nullptr;
}

// Absent on both sides counts as equal, absent on one side as a difference.
bool sameVetMember(const OrderedJSON* a, const OrderedJSON* b)
{
    if (!a || !b)
        return !a && !b;
    return *a == *b;
}

// Gives a shared empty list for anything that is not an array, so callers can loop without a test.
// The list is static because a reference to it is returned.
const std::vector<OrderedJSON>& vetElements(const OrderedJSON* value)
{
    static const std::vector<OrderedJSON> none;
    const auto* elements = value ? value->elements() : nullptr;
    return elements ? *elements : none;
}

std::string vetText(const OrderedJSON* value)
{
    const auto* text = value ? value->stringValue() : nullptr;
    return text ? *text : std::string();
}

double vetSeconds(std::chrono::system_clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

// What following and discovery write: one genre of the catalogue, a mix from a site, no homepage,
// a weight the follow rules allow.
bool isAddedShape(const OrderedJSON& element, const std::set<std::string>& genres, double weightCap)
{
    if (element.kind() != OrderedJSON::Kind::object || vetText(element["kind"]) != "mix")
        return false;
    const auto source = vetText(element["source"]);
    if (source != "youtube" && source != "soundcloud" && source != "mixcloud")
        return false;
    if (element["homepage"])
        return false;
    std::vector<std::string> streamGenres;
    for (const auto& genre : vetElements(element["genres"]))
        if (const auto* text = genre.stringValue())
            streamGenres.push_back(*text);
    // Exactly one genre, and it must be among those of the fresh build rather than those the feed
    // itself lists.
    if (streamGenres.size() != 1 || !genres.contains(streamGenres[0]))
        return false;
    // A missing or unreadable weight counts as 1, the same value a follow rule has when it names
    // none.
    double weight = 1;
    if (const auto* member = element["weight"]; member && member->numberText())
        weight = core::Numbers::parseDouble(*member->numberText()).value_or(1);
    // The cap itself is allowed: with follows weighted 1 and 2.5 the cap is 2.5, so 2.5 passes and
    // 3 does not.
    return !(weight > weightCap);
}

// Sorts the feed's streams into curated and added ones by id and applies a different test to each.
// The loop walks the feed, so a curated stream that is absent from it is not reported here.
void vetStreams(std::vector<std::string>& problems, const OrderedJSON& feed, const OrderedJSON& build,
                const CatalogSource& source)
{
    // The pointers refer to elements inside build, which must outlive this map.
    std::map<std::string, const OrderedJSON*> curated;
    for (const auto& element : vetElements(vetMember(build["catalog"], "streams")))
        if (element.kind() == OrderedJSON::Kind::object)
            if (auto id = CatalogLint::streamID(element))
                curated[*id] = &element;
    std::set<std::string> genres;
    for (const auto& genre : vetElements(vetMember(build["catalog"], "genres")))
        if (const auto* id = genre["id"]; id && id->stringValue())
            genres.insert(*id->stringValue());
    // Starts at 1, so streams of ordinary weight pass even when there are no follows or all of
    // them weigh less.
    double weightCap = 1;
    for (const auto& rule : rules(source).rules)
        weightCap = std::max(weightCap, rule.weight);
    const auto blocklist = source.blocklist();

    for (const auto& element : vetElements(vetMember(feed["catalog"], "streams"))) {
        // An element without a readable id is reported under a question mark.
        const auto id = CatalogLint::streamID(element).value_or("?");
        if (const auto entry = curated.find(id); entry != curated.end()) {
            // The whole element is compared, so a changed title or weight is enough to be
            // reported. The shape and block tests below are for added streams.
            if (!(element == *entry->second))
                problems.push_back(id + ": differs from its curated entry");
            continue;
        }
        if (!isAddedShape(element, genres, weightCap))
            problems.push_back(id
                               + ": only single-genre mixes from YouTube, SoundCloud or Mixcloud may be added, as "
                                 "a follow or discovery writes them");
        // No run adds a stream the editors blocked.
        if (blocklist && blocklist->blocksID(id))
            problems.push_back(id + ": is blocked in blocked.json");
    }
    // Reported once after the loop, since without the list the block test above was skipped for
    // all streams.
    if (!blocklist)
        problems.push_back(std::string("blocked.json: ") + blocklist.error().message);
}

// Keeps the revision between two bounds: above the published one and no higher than a run today
// could reach. The upper bound matters because a run goes one above the highest revision it knows,
// so one huge number would push later ones past their date stamps for good.
void vetRevision(std::vector<std::string>& problems, std::int64_t revision, const std::optional<std::string>& previous,
                 std::chrono::sys_seconds now)
{
    // Stays empty when there is no previous feed or it holds no readable revision; the upper bound
    // then applies alone.
    std::optional<std::int64_t> published;
    if (previous)
        if (auto parsed = OrderedJSON::parse(*previous))
            if (const auto* member = (*parsed)["revision"])
                published = member->intLiteral();
    const auto text = core::Numbers::format(revision);
    if (published && *published >= revision)
        problems.push_back("revision " + text + " is not above the published " + core::Numbers::format(*published));
    const auto base = published.value_or(0);
    const auto above = base < std::numeric_limits<std::int64_t>::max() ? base + 1 : base;
    // Today's stamp plus its two spare digits, or one above the published revision if that is
    // higher. On 5 March 2000 the limit is 2000030599; if 2000030599 is already published, it
    // becomes 2000030600.
    const auto limit = std::max(above, FeedRefresh::revision(0, now) + 99);
    if (revision > limit)
        problems.push_back("revision " + text + " is above what a run today could make (" + core::Numbers::format(limit)
                           + ")");
}

void vetDates(std::vector<std::string>& problems, const OrderedJSON& feed, std::chrono::sys_seconds now,
              std::int64_t maxExpiryDays)
{
    const std::chrono::system_clock::time_point at(now);
    // An absent or unreadable date gives an empty result, and the tests below pass over it.
    const auto date = [&](std::string_view key) -> std::optional<core::Date> {
        const auto* member = feed[key];
        const auto* text = member ? member->stringValue() : nullptr;
        return text ? catalog::FeedDecoder::parseDate(*text) : std::nullopt;
    };
    // 129600 seconds is 36 hours, and the absolute value applies it to the past and the future
    // alike.
    if (const auto generated = date("generatedAt"); generated && std::abs(vetSeconds(*generated - at)) > 129600)
        problems.push_back("generatedAt " + core::Iso8601::format(*generated) + " is not about now");
    // An upper bound alone: with maxExpiryDays at 14, anything beyond 1209600 seconds from now is
    // reported.
    if (const auto expires = date("expiresAt");
        expires && vetSeconds(*expires - at) > static_cast<double>(maxExpiryDays) * 86400)
        problems.push_back("expiresAt " + core::Iso8601::format(*expires) + " is more than "
                           + core::Numbers::format(maxExpiryDays) + " days away");
}

// Checks the stored state, because the next run builds on it. A state that cannot be decoded gives
// one problem and ends this part.
void vetState(std::vector<std::string>& problems, std::string_view bytes, std::int64_t revision,
              std::chrono::sys_seconds now)
{
    const auto state = RefreshState::decode(bytes);
    if (!state) {
        problems.push_back("state.json: " + state.error().description());
        return;
    }
    // The next run takes its base from the state as well as the feed, so a state that is ahead
    // would make the revision jump.
    if (state->revision > revision)
        problems.push_back("state.json's revision " + core::Numbers::format(state->revision) + " is above the feed's "
                           + core::Numbers::format(revision));
    // One day of leeway for the dates below: an hour ahead passes, two days ahead is reported.
    const auto limit = now + std::chrono::days{1};
    if (state->publishedAt && *state->publishedAt > limit)
        problems.push_back("state.json's publishedAt is in the future");
    // A judgement is forgotten by its age, so a date far ahead would keep its stream marked as
    // judged long past the usual time.
    if (std::any_of(state->judged.begin(), state->judged.end(), [&](const auto& e) { return e.second > limit; }))
        problems.push_back("state.json has judged dates in the future");
    if (std::any_of(state->health.begin(), state->health.end(),
                    [&](const auto& e) { return e.second.failingSince > limit || e.second.lastChecked > limit; }))
        problems.push_back("state.json has health dates in the future");
    const auto& shown = state->rotation.shown;
    if (std::any_of(shown.begin(), shown.end(), [&](const auto& e) { return e.second > limit; }))
        problems.push_back("state.json has rotation dates in the future");
}

} // namespace

std::vector<std::string> vet(std::string_view feedBytes, const CatalogSource& source,
                             const std::optional<std::string>& previous, const std::optional<std::string>& state,
                             std::chrono::sys_seconds now, std::int64_t maxExpiryDays)
{
    const auto feed = OrderedJSON::parse(feedBytes);
    if (!feed)
        return {"feed.json is not JSON"};
    const auto text = CatalogBuilder::buildText(source);
    if (!text)
        return {"the catalog doesn't build: " + text.error().description()};
    const auto build = OrderedJSON::parse(*text);
    if (!build)
        return {"the catalog doesn't build: " + build.error().description()};

    std::vector<std::string> problems;
    // Coverage errors are left out, in line with the run, which turns them into warnings and
    // publishes all the same.
    for (const auto& issue : CatalogLint::lint(feedBytes, "feed.json", catalog::CoverageRule::release(),
                                               std::chrono::system_clock::time_point(now)))
        if (issue.isError() && issue.rule != LintIssue::Rule::coverage)
            problems.push_back(issue.description());
    if (!sameVetMember((*feed)["engine"], (*build)["engine"]))
        problems.push_back("the engine section differs from the catalog's");
    if (!sameVetMember(vetMember((*feed)["catalog"], "genres"), vetMember((*build)["catalog"], "genres")))
        problems.push_back("the genres differ from the catalog's");
    vetStreams(problems, *feed, *build, source);

    const auto* revisionValue = (*feed)["revision"];
    // A missing or non-integer revision is taken as 0, which is then reported as not above the
    // published one whenever that is 0 or more.
    const auto revision = revisionValue ? revisionValue->intLiteral().value_or(0) : 0;
    vetRevision(problems, revision, previous, now);
    vetDates(problems, *feed, now, maxExpiryDays);
    if (state)
        vetState(problems, *state, revision, now);
    return problems;
}

} // namespace curation::FeedRefresh
