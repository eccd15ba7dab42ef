// The refresh run: revisions and expiry, follow rules, the publish decision, the state it hands
// back, failures, and the published genre files.
#include "Catalog/Curation/FeedRefresh.hpp"

#include "Catalog/Curation/CatalogBuilder.hpp"

#include "DiscoveryTestSupport.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace curation;
using namespace curationtest;

namespace {

using std::chrono::hours;
using std::chrono::seconds;

// Drives FeedRefresh with a fixture catalogue from disk, in many tests extended by a generated
// "house" genre, and checks the feed text, the publish decision, the next state and the report.
// Helpers build the source, the earlier state and the uploads; a test puts them in a
// FeedRefreshInput, adds listings, search results, verdicts or health checks, and calls run. Tests
// of a second run pass the first output's state and feed back in. Times are offsets from this
// fixed instant, so revisions and expiry dates can be written out as literals.
const std::chrono::sys_seconds runNow = *core::Iso8601::parseSeconds("2026-12-13T10:00:00Z");

// Reads the fixture folder from disk on each call and returns it by value, so a test can add or
// change genre files without affecting another.
CatalogSource runFixture(std::string_view name = "release-ok")
{
    auto loaded = CatalogSource::load(std::string(VARDLE_FIXTURES_DIR) + "/Catalog/" + std::string(name));
    // error() may be called only when loading failed, hence the conditional in the message.
    EXPECT_TRUE(loaded) << (loaded ? "" : loaded.error().description());
    return *loaded;
}

// Runs with no listings, search results, verdicts or health checks. Tests that need those build a
// FeedRefreshInput themselves and fill the fields before calling run. Leaving out previous stands
// for having no published feed yet.
FeedRefreshOutput runOnce(const CatalogSource& source, const RefreshState& state = {},
                          std::optional<std::string> previous = std::nullopt, std::chrono::sys_seconds now = runNow)
{
    FeedRefreshInput input(source, state, std::move(previous), {}, {}, now);
    return FeedRefresh::run(input);
}

// Joins the report's errors into one text, so that a failed expectation shows why the run did not
// publish.
std::string runErrors(const FeedRefreshOutput& output)
{
    std::string text;
    for (const auto& error : output.report.errors)
        text += error + "\n";
    return text;
}

} // namespace

TEST(FeedRefreshRevision, DayStampsAndExpiry)
{
    // A revision is the date followed by two digits: with no earlier revision, 2026-12-13 gives
    // 20261213 and then 00.
    EXPECT_EQ(FeedRefresh::revision(0, runNow), 2026121300);
    // The earlier revision plus one wins when it exceeds today's stamp. After 99 the sum carries
    // into the day digits: 2026121399 becomes 2026121400, which keeps revisions rising although it
    // reads like the next day.
    EXPECT_EQ(FeedRefresh::revision(2026121399, runNow), 2026121400);
    EXPECT_EQ(FeedRefresh::revision(2026121399, *core::Iso8601::parseSeconds("2026-12-13T23:59:59Z")), 2026121400);
    // A revision from the day before is below today's stamp, so the result jumps to 2026121300
    // instead of counting on to 2026121201.
    EXPECT_EQ(FeedRefresh::revision(2026121200, runNow), 2026121300);
    // At the largest 64-bit value adding one would overflow, so the revision stays where it is.
    EXPECT_EQ(FeedRefresh::revision(std::numeric_limits<std::int64_t>::max(), runNow),
              std::numeric_limits<std::int64_t>::max());
    // Days are counted from the start of the day: 2026-12-13 plus 182 days is midnight on
    // 2027-06-13, and the 23:30 is discarded.
    EXPECT_EQ(FeedRefresh::expiry(*core::Iso8601::parseSeconds("2026-12-13T23:30:00Z"), 182),
              *core::Iso8601::parseSeconds("2027-06-13T00:00:00Z"));
}

TEST(FeedRefreshRules, DuplicateKeysAndInvalidEntries)
{
    // Entry 1 repeats entry 0 apart from keep, which does not make a follow distinct, so it counts
    // as a duplicate. Entry 2 has a source that is not accepted. The same account in y.json is
    // fine, because it belongs to another genre. That leaves two rules, one for each file.
    const auto src = source({
        {"genres/x.json", R"({"id": "x", "follow": [{"source": "soundcloud", "account": "acc"},
                                                     {"source": "soundcloud", "account": "acc", "keep": 2},
                                                     {"source": "tv", "account": "acc"}]})"},
        {"genres/y.json", R"({"id": "y", "follow": [{"source": "soundcloud", "account": "acc"}]})"},
    });
    const auto rules = FeedRefresh::rules(src);
    ASSERT_EQ(rules.rules.size(), 2u);
    ASSERT_EQ(rules.invalid.size(), 2u);
    // The entry with the bad source is reported before the duplicate although it stands later in
    // the list, so this order is not the file's order.
    EXPECT_TRUE(rules.invalid[0].starts_with("genres/x.json follow[2]: ")) << rules.invalid[0];
    EXPECT_EQ(rules.invalid[1], "genres/x.json: two follows of soundcloud acc with the same match and exclude");
}

TEST(FeedRefreshRun, FirstRunPublishes)
{
    const auto output = runOnce(runFixture());
    EXPECT_TRUE(output.publish) << runErrors(output);
    EXPECT_EQ(output.report.revision, 2026121300);
    EXPECT_NE(output.feed.find(R"("expiresAt": "2027-06-13T00:00:00Z")"), std::string::npos)
        << output.feed.substr(0, 300);
    // Publishing writes the new revision and the run's time into the state, and a later run starts
    // from them.
    EXPECT_EQ(output.state.revision, 2026121300);
    EXPECT_EQ(output.state.publishedAt, runNow);
    EXPECT_TRUE(output.report.markdown().starts_with("## Feed r2026121300: ")) << output.report.markdown();
}

namespace {

// The fixture catalogue plus a "house" genre file.
CatalogSource withHouse(const std::string& houseJSON)
{
    auto src = runFixture();
    src.genres.push_back({"genres/house.json", json(houseJSON)});
    return src;
}

// `count` curated youtube streams "h0", "h1", …
std::string houseStreams(int count)
{
    // Ids are padded to 11 characters, so "h1_________" is not found inside "h17________" and a
    // text search of the feed is exact.
    std::string streams;
    for (int i = 0; i < count; ++i)
        streams += std::string(i ? ", " : "") + R"({"source": "youtube", "ref": ")" + videoID("h" + std::to_string(i))
                   + R"(", "title": "House set )" + std::to_string(i) + R"(", "creator": "DJ )" + std::to_string(i)
                   + R"(", "durationSec": 3600})";
    return streams;
}

// extra is pasted between two members, so unless it is empty it has to end with a comma, as
// houseFollow does.
std::string houseFile(int count, std::string extra = "")
{
    return R"({"id": "house", "name": "House", "order": 30, )" + extra + R"("streams": [)" + houseStreams(count) + "]}";
}

// The limit of 30 days is what makes the 31-day-old item lapse in EarlierPicksAndTakenStreams.
const char* const houseFollow = R"("follow": [{"source": "mixcloud", "account": "somelabel", "maxAgeDays": 30}], )";

// Listings and follow state are stored under the rule's key, so tests take it from the parsed
// rules instead of spelling it out. The source must contain a follow; with none the test is marked
// as failed and the early return avoids indexing an empty list.
std::string followKey(const CatalogSource& src)
{
    const auto rules = FeedRefresh::rules(src);
    EXPECT_FALSE(rules.rules.empty());
    return rules.rules.empty() ? "" : rules.rules[0].key();
}

// An item as an earlier run would have stored it. The id is "mc:" plus the reference, so tag "a"
// gives "mc:somelabel/a"; published fills both time fields.
FollowedStream followItem(std::string tag, std::chrono::sys_seconds published)
{
    return FollowedStream{"mc:somelabel/" + tag,
                          catalog::SourceKind::mixcloud,
                          "somelabel/" + tag,
                          "Night " + tag,
                          "Some Label",
                          3600,
                          1.0,
                          published,
                          published};
}

// A raw listing entry, dated two hours before runNow. It uses the same reference as followItem, so
// the stream picked from upload("new") has the id "mc:somelabel/new".
FollowUpload upload(std::string tag)
{
    return FollowUpload{"somelabel/" + tag, "Night " + tag, "somelabel", 3600, runNow - hours{2}, std::nullopt};
}

// Gives each id a record that has been failing for 72 hours over 3 checks. Those figures come back
// in the drop report as failingSince and "gone (3 checks)".
RefreshState failingState(const std::vector<std::string>& ids)
{
    RefreshState state;
    for (const auto& id : ids)
        state.health[id] = HealthRecord{runNow - hours{72}, runNow - hours{1}, 3, true, "gone"};
    return state;
}

} // namespace

TEST(FeedRefreshRun, SecondRunOfTheDay)
{
    const auto src = runFixture();
    const auto first = runOnce(src);
    ASSERT_TRUE(first.publish);
    // An hour later the catalogue is the same and the expiry is still far off, so the earlier feed
    // comes back verbatim and the revision stays at 2026121300.
    const auto again = runOnce(src, first.state, first.feed, runNow + hours{1});
    EXPECT_FALSE(again.publish) << runErrors(again);
    EXPECT_EQ(again.feed, first.feed);
    EXPECT_TRUE(again.report.markdown().starts_with("## Feed unchanged (r2026121300)\n\n")) << again.report.markdown();
    EXPECT_EQ(again.state.revision, 2026121300);

    auto expiring = first.feed;
    const std::string expires = R"("expiresAt": "2027-06-13T00:00:00Z")";
    // An expiry of 2027-04-01 is 109 days off, where a fresh feed gets 182. That alone is enough
    // to publish again, with the next revision, 2026121301. The search has to hit, since replace
    // throws when given npos.
    expiring.replace(expiring.find(expires), expires.size(), R"("expiresAt": "2027-04-01T00:00:00Z")");
    const auto republished = runOnce(src, first.state, expiring, runNow + hours{1});
    EXPECT_TRUE(republished.publish);
    EXPECT_EQ(republished.report.revision, 2026121301);
    EXPECT_EQ(republished.report.previousRevision, 2026121300);
}

TEST(FeedRefreshRun, CatalogMemberOrderCounts)
{
    const auto src = runFixture();
    const auto first = runOnce(src);
    auto previous = *OrderedJSON::parse(first.feed);
    const auto* catalog = previous["catalog"];
    ASSERT_TRUE(catalog && catalog->members());
    // catalog points into previous, so the members are copied out before previous is reassigned.
    auto members = *catalog->members();
    // Same members and values in another order. The comparison is sensitive to order, so a mere
    // reordering still leads to a publish.
    std::reverse(members.begin(), members.end());
    previous = previous.setting("catalog", OrderedJSON::object(members));
    const auto again = runOnce(src, first.state, previous.pretty(0), runNow + hours{1});
    EXPECT_TRUE(again.publish);
}

TEST(FeedRefreshRun, ErrorsKeepTheInputState)
{
    // Revision 7 and the judged entry are markers: a failed run has to hand them back untouched,
    // so that nothing is recorded for a feed that did not go out.
    RefreshState state;
    state.revision = 7;
    state.judged["yt:x"] = runNow;
    // The two follows differ in keep alone, so the second is a duplicate. It surfaces as an error
    // in the report, and one error is enough to block publishing.
    const auto src = withHouse(R"({"id": "house", "name": "House", "order": 30, "follow": [
        {"source": "soundcloud", "account": "acc"}, {"source": "soundcloud", "account": "acc", "keep": 2}],
        "streams": [)" + houseStreams(2)
                               + "]}");
    const auto output = runOnce(src, state);
    EXPECT_FALSE(output.publish);
    EXPECT_EQ(output.state, state);
    EXPECT_TRUE(output.feed.empty());
    const auto markdown = output.report.markdown();
    EXPECT_NE(
        markdown.find("**Not published: 1 lint error(s).**\n\n- invalid follow: genres/house.json: two follows of "
                      "soundcloud acc with the same match and exclude\n"),
        std::string::npos)
        << markdown;
}

TEST(FeedRefreshRun, TheReportCountsTheChecksThatEndedUnknown)
{
    FeedRefreshInput input(runFixture(), {}, std::nullopt, {}, {}, runNow);
    // Two of the four verdicts are unknown. They count as checked yet leave no health record, so
    // an engine that could not start does not make a stream look as if it were failing.
    input.health = {{"yt:a", HealthVerdict::unknown("the engine could not start")},
                    {"yt:b", HealthVerdict::unknown("no page URL for b")},
                    {"yt:c", HealthVerdict::gone("removed")},
                    {"radio:d", HealthVerdict::ok()}};
    const auto output = FeedRefresh::run(input);
    EXPECT_EQ(output.report.checked, 4);
    EXPECT_EQ(output.report.unknown, 2);
    EXPECT_NE(output.report.markdown().find("\n\n2 health check(s) ended unknown and changed nothing.\n\n"),
              std::string::npos)
        << output.report.markdown();
    EXPECT_FALSE(output.state.health.contains("yt:a"));
}

TEST(FeedRefreshRun, BuildFailure)
{
    const auto src = withHouse(R"({"id": "house", "name": "House", "order": 30, "streams": 5})");
    const auto output = runOnce(src, {}, std::nullopt);
    ASSERT_EQ(output.issues.size(), 1u);
    // The issue text carries the "[json]" kind; the report's line for the same failure leaves it
    // out.
    EXPECT_EQ(output.issues[0].description(), "error: build: [json] genres/house.json: \"streams\" is not a list");
    EXPECT_EQ(output.report.errors, (std::vector<std::string>{"build: genres/house.json: \"streams\" is not a list"}));
    // No revision is assigned when the build fails, so the report shows 0.
    EXPECT_EQ(output.report.revision, 0);
    EXPECT_TRUE(output.report.warnings.empty());
    EXPECT_FALSE(output.publish);
}

TEST(FeedRefreshStages, GenreFileWithoutIDReachesTheBuilderAsWritten)
{
    auto src = runFixture();
    // The file has follow and discover members but no id, and its streams value is not a list.
    src.genres.push_back({"genres/y.json", json(R"({"name": "Y", "follow": [{"source": "mixcloud", "account": "a"}],
                                                    "discover": {"about": "Y."}, "streams": 5})")});
    // The builder's own message for the same source is the yardstick, so the run must not alter
    // the file in a way that changes which fault is reported.
    const auto expected = CatalogBuilder::buildText(src);
    ASSERT_FALSE(expected);
    const auto output = runOnce(src);
    ASSERT_EQ(output.issues.size(), 1u);
    EXPECT_EQ(output.issues[0].message, expected.error().description());
}

TEST(FeedRefreshStages, ListingErrorKeepsEarlierItems)
{
    // Twelve curated streams keep the genre above the floor of 10 that
    // CoverageFloorAndDroppedStreams pins down.
    const auto src = withHouse(houseFile(12, houseFollow));
    const auto key = followKey(src);
    RefreshState state;
    state.follows[key].items = {followItem("a", runNow - hours{24}), followItem("b", runNow - hours{48}),
                                followItem("c", runNow - hours{72})};
    FeedRefreshInput input(src, state, std::nullopt, {}, {}, runNow);
    // A failed listing is not treated as an empty one: the three stored items stay, and the
    // failure is recorded beside them.
    input.listings.emplace(key, std::unexpected(FollowListError{"HTTP 503"}));
    const auto output = FeedRefresh::run(input);
    ASSERT_TRUE(output.report.errors.empty()) << runErrors(output);
    const auto& follow = output.state.follows.at(key);
    EXPECT_EQ(follow.items.size(), 3u);
    EXPECT_EQ(follow.failingSince, runNow);
    EXPECT_EQ(follow.lastError, "HTTP 503");
    ASSERT_EQ(output.report.follows.size(), 1u);
    EXPECT_FALSE(output.report.follows[0].listed);
    EXPECT_EQ(output.report.follows[0].error, "HTTP 503");

    // A second failure a day later, starting from the first output's state and feed. failingSince
    // must keep the time of the first failure, or the length of the outage would be lost.
    FeedRefreshInput later(src, output.state, output.feed, {}, {}, runNow + hours{24});
    later.listings.emplace(key, std::unexpected(FollowListError{"HTTP 500"}));
    EXPECT_EQ(FeedRefresh::run(later).state.follows.at(key).failingSince, runNow);
}

TEST(FeedRefreshStages, EarlierPicksAndTakenStreams)
{
    const auto src = withHouse(houseFile(12, houseFollow));
    const auto key = followKey(src);
    RefreshState state;
    // The follow allows 30 days: "old" at 31 days drops out, while "recent" at one day stays even
    // though the new listing does not contain it.
    state.follows[key].items = {followItem("recent", runNow - hours{24}), followItem("old", runNow - hours{24 * 31})};
    FeedRefreshInput input(src, state, std::nullopt, {}, {}, runNow);
    input.listings.emplace(key, std::vector<FollowUpload>{upload("new")});
    const auto output = FeedRefresh::run(input);
    ASSERT_TRUE(output.report.errors.empty()) << runErrors(output);
    std::vector<std::string> ids;
    for (const auto& item : output.state.follows.at(key).items)
        ids.push_back(item.id);
    // The fresh upload comes before the stored item. The stored one is also counted in skipped
    // under its own reason, although it is still in the list.
    EXPECT_EQ(ids, (std::vector<std::string>{"mc:somelabel/new", "mc:somelabel/recent"}));
    EXPECT_EQ(output.report.follows[0].skipped.at("kept from an earlier listing"), 1);
    EXPECT_TRUE(output.report.follows[0].listed);
}

TEST(FeedRefreshStages, FirstRuleAndCuratedStreamsWin)
{
    const auto src = withHouse(R"({"id": "house", "name": "House", "order": 30, "follow": [
        {"source": "mixcloud", "account": "somelabel"}, {"source": "mixcloud", "account": "otherlabel"}],
        "streams": [)" + houseStreams(12)
                               + R"(, {"source": "mixcloud", "ref": "somelabel/curated", "title": "C",
        "creator": "Some Label", "durationSec": 3600}]})");
    const auto rules = FeedRefresh::rules(src);
    ASSERT_EQ(rules.rules.size(), 2u);
    FeedRefreshInput input(src, {}, std::nullopt, {}, {}, runNow);
    // Both listings offer "shared", and "curated" is already among the genre's streams. Rule order
    // settles the first: rule 0 takes it and rule 1 ends up with nothing. The curated entry wins
    // over the follow, so rule 0 does not pick it.
    input.listings.emplace(rules.rules[0].key(), std::vector<FollowUpload>{upload("shared"), upload("curated")});
    input.listings.emplace(rules.rules[1].key(), std::vector<FollowUpload>{upload("shared")});
    const auto output = FeedRefresh::run(input);
    ASSERT_TRUE(output.report.errors.empty()) << runErrors(output);
    ASSERT_EQ(output.report.follows.size(), 2u);
    EXPECT_EQ(output.report.follows[0].picked, (std::vector<std::string>{"mc:somelabel/shared"}));
    EXPECT_TRUE(output.report.follows[1].picked.empty());
}

TEST(FeedRefreshStages, FirstSearchResultMakesThePoolEntry)
{
    const auto src = withHouse(houseFile(12, R"("discover": {"about": "House.", "queries": ["house mix"]}, )"));
    auto first = candidate("found");
    first.durationSec = 3600;
    // The copy keeps the reference, so both results stand for one stream id; the differing
    // duration tells which of them was used.
    auto second = first;
    second.durationSec = 7200;
    FeedRefreshInput input(src, {}, std::nullopt, {}, {}, runNow);
    input.found = {first, second};
    const auto id = "yt:" + videoID("found");
    // Verdicts are keyed by the full stream id, with the "yt:" prefix, and not by the bare
    // reference.
    input.verdicts[id] = JudgeVerdict{genre("house"), 4, "Found Set", "DJ Found", "fine"};
    const auto output = FeedRefresh::run(input);
    ASSERT_TRUE(output.report.errors.empty()) << runErrors(output);
    const auto& house = output.state.discovery.at("house");
    ASSERT_EQ(house.picks.size(), 1u);
    EXPECT_EQ(house.picks[0].id, id);
    EXPECT_EQ(house.picks[0].durationSec, 3600);
    // The time of judging is kept in the state by id, apart from the pick itself.
    EXPECT_EQ(output.state.judged.at(id), runNow);
    ASSERT_EQ(output.report.discovery.size(), 1u);
    EXPECT_EQ(output.report.discovery[0].added, (std::vector<std::string>{id}));
}

TEST(FeedRefreshStages, CoverageFloorAndDroppedStreams)
{
    const std::vector<std::string> failing{"yt:" + videoID("h0"), "yt:" + videoID("h1"), "yt:" + videoID("h2")};
    // Dropping 3 of 12 would leave 9, under the floor of 10, so the failing streams stay and a
    // warning says so.
    const auto thin = FeedRefresh::run(
        FeedRefreshInput(withHouse(houseFile(12)), failingState(failing), std::nullopt, {}, {}, runNow));
    EXPECT_TRUE(thin.report.dropped.empty());
    EXPECT_NE(std::find(thin.report.warnings.begin(), thin.report.warnings.end(),
                        "house: 3 failing stream(s) kept, or it would have under 10"),
              thin.report.warnings.end());

    // With 13 streams, dropping 3 leaves exactly 10, which is enough, so this time they go.
    const auto output = FeedRefresh::run(
        FeedRefreshInput(withHouse(houseFile(13)), failingState(failing), std::nullopt, {}, {}, runNow));
    ASSERT_EQ(output.report.dropped.size(), 3u);
    EXPECT_EQ(output.report.dropped[0].id, failing[0]);
    EXPECT_TRUE(output.report.dropped[0].curated);
    EXPECT_EQ(output.report.dropped[0].reason, "gone (3 checks)");
    EXPECT_EQ(output.report.dropped[0].failingSince, runNow - hours{72});
    EXPECT_EQ(output.feed.find(videoID("h0")), std::string::npos);
    EXPECT_NE(output.feed.find(videoID("h3")), std::string::npos);
}

TEST(FeedRefreshStages, PublishedGenreFiles)
{
    // 18 curated streams, one followed stream and one discovery pick; the rotation lists 16.
    const auto src = withHouse(
        houseFile(18, std::string(houseFollow) + R"("discover": {"about": "House.", "queries": ["house mix"]}, )"));
    const auto key = followKey(src);
    RefreshState state;
    state.follows[key].items = {followItem("f", runNow - hours{24})};
    auto pick = discovered("pick");
    pick.pickedAt = runNow - hours{24};
    pick.checkedAt = runNow - hours{1};
    state.discovery["house"].picks = {pick};
    RotationPolicy rotation;
    // 18 + 1 + 1 makes 20 streams, so a limit of 20 lets the whole genre through and the order can
    // be checked.
    rotation.perGenre = 20;
    FeedRefreshInput input(src, state, std::nullopt, {}, {}, runNow);
    input.rotation = rotation;
    const auto all = FeedRefresh::run(input);
    ASSERT_TRUE(all.publish) << runErrors(all);
    // h17 is the last curated entry in the genre file. Finding it before the follow, and the
    // follow before the pick, shows the order curated, followed, discovered.
    const auto curatedAt = all.feed.find(videoID("h17"));
    const auto followedAt = all.feed.find("mc:somelabel/f");
    const auto pickAt = all.feed.find(videoID("pick"));
    ASSERT_NE(curatedAt, std::string::npos);
    ASSERT_NE(followedAt, std::string::npos);
    ASSERT_NE(pickAt, std::string::npos);
    EXPECT_LT(curatedAt, followedAt);
    EXPECT_LT(followedAt, pickAt);
    // follow and discover are instructions for the refresh, so they must not appear in the
    // published feed.
    EXPECT_EQ(all.feed.find("\"follow\""), std::string::npos);
    EXPECT_EQ(all.feed.find("\"discover\""), std::string::npos);

    // The default limit is below 20, so some curated streams are left out. That is rotation and
    // not removal, so dropped stays empty.
    input.rotation = RotationPolicy();
    const auto rotated = FeedRefresh::run(input);
    ASSERT_TRUE(rotated.publish) << runErrors(rotated);
    int listed = 0;
    // The comparison adds 0 or 1, so listed counts the curated streams found in the feed.
    for (int i = 0; i < 18; ++i)
        listed += rotated.feed.find(videoID("h" + std::to_string(i))) != std::string::npos;
    EXPECT_LT(listed, 18);
    EXPECT_TRUE(rotated.report.dropped.empty());
}
