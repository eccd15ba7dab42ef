// Stream health: the drop rule, the run's health steps and the choice of streams to probe.
#include "Catalog/Curation/FeedRefresh.hpp"

#include "DiscoveryTestSupport.hpp"

#include <gtest/gtest.h>

using namespace curation;
using namespace curationtest;

namespace {

using std::chrono::seconds;

// The tag is padded to the 11 characters of a YouTube video id: j0 becomes j0_________, as the
// canary entry further down spells out.
std::string healthYT(std::string tag)
{
    return "yt:" + videoID(std::move(tag));
}

// The last check is always discoveryNow, and failingForSeconds places the start of the streak that
// far before it. Tests can thus hit the exact second of a limit.
HealthRecord failingRecord(std::int64_t failures, bool definitive, std::int64_t failingForSeconds,
                           std::string reason = "gone")
{
    return HealthRecord{discoveryNow - seconds{failingForSeconds}, discoveryNow, failures, definitive,
                        std::move(reason)};
}

// A genre file listing `count` youtube streams tagged "<prefix><n>".
std::string genreFile(std::string id, int count, std::string prefix)
{
    // The entries carry no id of their own, so code reading the file has to build one from the
    // source and the ref.
    std::string streams;
    for (int i = 0; i < count; ++i)
        streams += std::string(i ? ", " : "") + R"({"source": "youtube", "ref": ")"
                   + videoID(prefix + std::to_string(i)) + R"("})";
    return R"({"id": ")" + id + R"(", "streams": [)" + streams + "]}";
}

// Keeps order and repeats, so a comparison also reveals a wrong sequence or a stream listed twice.
std::vector<std::string> targetIDs(const std::vector<HealthTarget>& targets)
{
    std::vector<std::string> ids;
    for (const auto& t : targets)
        ids.push_back(t.id);
    return ids;
}

} // namespace

// A drop needs both three failures and enough time: 172800 seconds, or 2 days, for definitive
// failures and 604800 seconds, or 7 days, for others. Both limits are inclusive, and with only two
// failures even 1,000,000 seconds do not suffice.
TEST(StreamHealthPolicy, IsDropped)
{
    const HealthPolicy policy;
    EXPECT_TRUE(policy.isDropped(failingRecord(3, true, 172800), discoveryNow));
    EXPECT_FALSE(policy.isDropped(failingRecord(3, true, 172799), discoveryNow));
    EXPECT_FALSE(policy.isDropped(failingRecord(2, true, 1'000'000), discoveryNow));
    EXPECT_FALSE(policy.isDropped(failingRecord(3, false, 604799), discoveryNow));
    EXPECT_TRUE(policy.isDropped(failingRecord(3, false, 604800), discoveryNow));
}

// When a large share of one source's checks fails in a single run, the checking is blamed and not
// the streams. The failing verdicts become unknown, which later adds nothing to the health
// records.
TEST(StreamHealthSteps, CheckingFaults)
{
    const HealthPolicy policy;
    // The ytl id counts as youtube, and so does the unknown verdict, though not as a failure: 2 of
    // 5, or 40 percent, have failed. Mixcloud failed 1 of 1 but is too small a group to judge, so
    // its verdict stays.
    FeedRefresh::Verdicts five{{healthYT("a"), HealthVerdict::unreachable("timeout")},
                               {"ytl:@channel", HealthVerdict::unreachable("timeout")},
                               {healthYT("c"), HealthVerdict::ok()},
                               {healthYT("d"), HealthVerdict::ok()},
                               {healthYT("e"), HealthVerdict::unknown("?")},
                               {"mc:a/b", HealthVerdict::gone("removed")}};
    const auto checked = FeedRefresh::discountCheckingFaults(five, policy);
    EXPECT_EQ(checked.warnings, (std::vector<std::string>{
                                    "youtube: 2 of 5 health checks failed in one run; ignored as a checking fault"}));
    EXPECT_EQ(checked.verdicts.at(healthYT("a")), HealthVerdict::unknown("youtube checks failed wholesale"));
    EXPECT_EQ(checked.verdicts.at("ytl:@channel"), HealthVerdict::unknown("youtube checks failed wholesale"));
    EXPECT_EQ(checked.verdicts.at(healthYT("c")), HealthVerdict::ok());
    EXPECT_EQ(checked.verdicts.at("mc:a/b"), HealthVerdict::gone("removed"));

    // With one failure fewer the share is 1 in 5, or 20 percent, which is accepted as real.
    FeedRefresh::Verdicts oneInFive = five;
    oneInFive["ytl:@channel"] = HealthVerdict::ok();
    EXPECT_TRUE(FeedRefresh::discountCheckingFaults(oneInFive, policy).warnings.empty());

    // Even 4 failures of 4 are left as they are, because the rule needs a larger group than that
    // before it acts.
    FeedRefresh::Verdicts fourOfFour;
    for (const auto* tag : {"a", "b", "c", "d"})
        fourOfFour[healthYT(tag)] = HealthVerdict::gone("g");
    EXPECT_EQ(FeedRefresh::discountCheckingFaults(fourOfFour, policy).verdicts, fourOfFour);

    // Ids that do not parse, a known prefix with a bad ref included, form "?".
    FeedRefresh::Verdicts unknownIDs{{"yt:short", HealthVerdict::gone("g")},
                                     {"zz:1", HealthVerdict::gone("g")},
                                     {"nocolon", HealthVerdict::gone("g")},
                                     {"sc:Bad/Ref", HealthVerdict::gone("g")},
                                     {"radio:Bad Slug", HealthVerdict::gone("g")}};
    const auto grouped = FeedRefresh::discountCheckingFaults(unknownIDs, policy);
    EXPECT_EQ(grouped.warnings,
              (std::vector<std::string>{"?: 5 of 5 health checks failed in one run; ignored as a checking fault"}));
    EXPECT_EQ(grouped.verdicts.at("zz:1"), HealthVerdict::unknown("? checks failed wholesale"));
}

// One set of verdicts feeds two separate steps: recordVerdicts updates the failure records, while
// applyVerdicts updates the discovered streams.
TEST(StreamHealthSteps, RecordingAndDiscoveredStreams)
{
    const FeedRefresh::Verdicts verdicts{{healthYT("p"), HealthVerdict::ok()},
                                         {healthYT("q"), HealthVerdict::gone("removed")},
                                         {healthYT("r"), HealthVerdict::ok()},
                                         {healthYT("s"), HealthVerdict::unreachable("timeout")}};
    FeedRefresh::HealthRecords health{{healthYT("p"), failingRecord(2, false, 10)}};
    // The ok for p erases its record with two failures, while q and s begin new ones dated
    // discoveryNow.
    health = FeedRefresh::recordVerdicts(health, verdicts, discoveryNow);
    EXPECT_FALSE(health.contains(healthYT("p")));
    EXPECT_EQ(health.at(healthYT("q")), (HealthRecord{discoveryNow, discoveryNow, 1, true, "removed"}));
    EXPECT_EQ(health.at(healthYT("s")).definitive, false);

    std::map<std::string, DiscoveryState> discovery{
        {"house",
         DiscoveryState{{discovered("p"), discovered("q")}, {discovered("q"), discovered("r"), discovered("s")}}}};
    // The stream q is both a pick and in the pool. Its gone verdict removes it from the pool only;
    // as a pick it stays, without a checkedAt.
    discovery = FeedRefresh::applyVerdicts(discovery, verdicts, discoveryNow);
    const auto& house = discovery.at("house");
    EXPECT_EQ(house.picks.size(), 2u);
    EXPECT_EQ(house.picks[0].checkedAt, discoveryNow);
    EXPECT_FALSE(house.picks[1].checkedAt);
    // The pool goes from three streams to two. An ok stamps r with the time of the check, while
    // the unreachable s stays unstamped, so it does not pass for recently checked.
    ASSERT_EQ(house.pool.size(), 2u);
    EXPECT_EQ(house.pool[0].id, healthYT("r"));
    EXPECT_EQ(house.pool[0].checkedAt, discoveryNow);
    EXPECT_FALSE(house.pool[1].checkedAt);
}

TEST(StreamHealthSteps, PruningDropsAndCanaries)
{
    // Canary entries that are not strings, such as the number and the object, are skipped without
    // losing the valid one.
    const auto src =
        source({{"genres/jazz.json", genreFile("jazz", 2, "j")}}, R"({"canary": ["yt:j0_________", 5, {"id": "x"}]})");
    const auto catalogue = FeedRefresh::catalogueIDs(src, {"mc:a/b"});
    EXPECT_EQ(catalogue, (std::set<std::string>{healthYT("j0"), healthYT("j1"), "mc:a/b"}));
    const std::map<std::string, DiscoveryState> discovery{
        {"jazz", DiscoveryState{{discovered("p")}, {discovered("q")}}}};
    const auto picks = FeedRefresh::pickIDs(discovery);
    const auto record = failingRecord(3, true, 200'000);
    const FeedRefresh::HealthRecords health{{healthYT("j0"), record}, {healthYT("j1"), record}, {"mc:a/b", record},
                                            {healthYT("p"), record},  {healthYT("q"), record},  {"yt:gone", record}};
    // Records survive for catalogue streams and picks: j0, j1, mc:a/b and p. The stream q is only
    // in the pool and yt:gone is nowhere, so both records go.
    const auto pruned = FeedRefresh::pruneHealth(health, catalogue, picks);
    EXPECT_EQ(pruned.size(), 4u);
    EXPECT_FALSE(pruned.contains(healthYT("q")) || pruned.contains("yt:gone"));

    EXPECT_EQ(FeedRefresh::canaryIDs(src), (std::set<std::string>{healthYT("j0")}));
    // All records here are past the limit, with three definitive failures over 200,000 seconds.
    // Still, j0 is spared as a canary, and p is not in the catalogue, so only two are dropped.
    const auto dropped =
        FeedRefresh::droppedStreams(pruned, catalogue, FeedRefresh::canaryIDs(src), HealthPolicy{}, discoveryNow);
    EXPECT_EQ(dropped, (std::set<std::string>{healthYT("j1"), "mc:a/b"}));
}

TEST(StreamHealthSteps, FailingPicksAndExtraSlots)
{
    FeedRefresh::HealthRecords health;
    // The returned records go into the second call, so the failures of "twice" add up to 2 over
    // two runs a minute apart.
    health = FeedRefresh::recordVerdicts(health,
                                         {{healthYT("gone"), HealthVerdict::gone("removed")},
                                          {healthYT("once"), HealthVerdict::unreachable("timeout")},
                                          {healthYT("twice"), HealthVerdict::unreachable("timeout")}},
                                         discoveryNow - seconds{60});
    health =
        FeedRefresh::recordVerdicts(health, {{healthYT("twice"), HealthVerdict::unreachable("timeout")}}, discoveryNow);
    // One definitive failure is enough to count a pick as failing, while an unreachable one needs
    // a second failure. A pick without a record is fine.
    const auto failing =
        FeedRefresh::failingPicks(health, {healthYT("gone"), healthYT("once"), healthYT("twice"), healthYT("none")});
    EXPECT_EQ(failing, (std::map<std::string, std::string>{{healthYT("gone"), "removed (1 checks)"},
                                                           {healthYT("twice"), "timeout (2 checks)"}}));

    // The source keeps its files in name order: the jazz file comes first.
    const auto src = source({{"genres/b-house.json", genreFile("house", 2, "j")},
                             {"genres/a-jazz.json", genreFile("jazz", 2, "j")},
                             {"genres/noid.json", R"({"streams": [{"source": "youtube", "ref": "dQw4w9WgXcQ"}]})"}});
    auto rule = FollowRule::parseEntry(json(R"({"source": "mixcloud", "account": "acc"})"), genre("house"));
    ASSERT_TRUE(rule);
    std::map<std::string, FollowState> follows;
    // The items are stored under the rule's own key, which is what ties a followed stream to the
    // genre of its rule.
    follows[rule->key()].items = {FollowedStream{"mc:acc/x", catalog::SourceKind::mixcloud, "acc/x", "T", "C",
                                                 std::nullopt, 1.0, std::nullopt, discoveryNow}};
    // Both genre files list j0 and j1, and the first file in name order decides, hence jazz. The
    // file without an id contributes no genre.
    const auto genres = FeedRefresh::streamGenres(src, {*rule}, follows);
    EXPECT_EQ(genres, (std::map<std::string, std::string>{
                          {healthYT("j0"), "jazz"}, {healthYT("j1"), "jazz"}, {"mc:acc/x", "house"}}));
    // Slots are counted per genre of the given streams: two for jazz and one for house. An id
    // without a known genre adds none.
    EXPECT_EQ(FeedRefresh::extraSlots({healthYT("j0"), healthYT("j1"), "mc:acc/x", "yt:unknown"}, genres),
              (std::map<std::string, std::int64_t>{{"jazz", 2}, {"house", 1}}));
}

// A genre must keep at least 10 streams. With 12, dropping three would leave 9, so all three stay
// and a warning is given; with 13, exactly 10 remain and the drop goes ahead.
TEST(StreamHealthSteps, GenreMinimum)
{
    const HealthPolicy policy;
    for (const auto& [count, kept] : {std::pair{12, true}, std::pair{13, false}}) {
        const auto src = source({{"genres/jazz.json", genreFile("jazz", count, "j")}});
        const std::set<std::string> dropped{healthYT("j0"), healthYT("j1"), healthYT("j2")};
        const auto floor = FeedRefresh::keepGenreMinimum(src, {}, {}, {}, dropped, policy);
        if (kept) {
            EXPECT_TRUE(floor.dropped.empty());
            EXPECT_EQ(floor.warnings,
                      (std::vector<std::string>{"jazz: 3 failing stream(s) kept, or it would have under 10"}));
        } else {
            EXPECT_EQ(floor.dropped, dropped);
            EXPECT_TRUE(floor.warnings.empty());
        }
    }
    // Picks count towards the minimum.
    const auto src = source({{"genres/jazz.json", genreFile("jazz", 12, "j")}});
    const std::map<std::string, DiscoveryState> discovery{{"jazz", DiscoveryState{{discovered("p")}, {}}}};
    // Twelve streams and one pick make 13, so three can go. The id yt:other belongs to no genre
    // and stays in the dropped set, which makes four.
    const auto floor = FeedRefresh::keepGenreMinimum(
        src, {}, {}, discovery, {healthYT("j0"), healthYT("j1"), healthYT("j2"), "yt:other"}, policy);
    EXPECT_EQ(floor.dropped.size(), 4u);
}

TEST(StreamHealthTargets, StreamsToCheck)
{
    // The entry with an unknown source, the one with a bad ref and the bare number are skipped.
    // The video listed in both files is checked once, as is mc:acc/x, which is also followed.
    const auto src = source({
        {"genres/a.json",
         R"({"id": "a", "streams": [{"source": "youtube", "ref": "dQw4w9WgXcQ"},
             {"id": "radio:x", "source": "radio", "ref": "https://radio.example/x"},
             {"id": "yt:unknownsrc", "source": "tv", "ref": "x"},
             {"source": "youtube", "ref": "bad"}, 7]})"},
        {"genres/b.json", R"({"id": "b", "streams": [{"source": "youtube", "ref": "dQw4w9WgXcQ", "title": "again"},
             {"source": "mixcloud", "ref": "acc/x"}]})"},
    });
    RefreshState state;
    state.follows["z"].items = {FollowedStream{"mc:acc/y", catalog::SourceKind::mixcloud, "acc/y", "T", "C",
                                               std::nullopt, 1.0, std::nullopt, discoveryNow}};
    state.follows["a"].items = {FollowedStream{"mc:acc/x", catalog::SourceKind::mixcloud, "acc/x", "T", "C",
                                               std::nullopt, 1.0, std::nullopt, discoveryNow}};
    state.discovery["house"].picks = {discovered("p1"), discovered("p2")};
    // Last checked four days ago, this pool stream is old enough to be checked again.
    auto stale = discovered("r");
    stale.checkedAt = discoveryNow - std::chrono::hours{24 * 4};
    state.discovery["house"].pool = {stale};

    RotationPolicy rotation;
    // The targets come in a fixed order: genre file streams, followed streams, due picks and then
    // pool streams. The first source to name an id decides its place.
    const auto targets = FeedRefresh::streamsToCheck(src, state, discoveryNow, rotation);
    auto ids = targetIDs(targets);
    ASSERT_EQ(ids.size(), 7u);
    // The due picks come in the rotation's order of the day.
    std::sort(ids.begin() + 4, ids.begin() + 6);
    EXPECT_EQ(ids, (std::vector<std::string>{"yt:dQw4w9WgXcQ", "radio:x", "mc:acc/x", "mc:acc/y", healthYT("p1"),
                                             healthYT("p2"), healthYT("r")}));
    // Radios are probed by their address, so the target carries the ref from the file and not
    // something derived from the id.
    EXPECT_EQ(targets[1], (HealthTarget{"radio:x", catalog::SourceKind::radio, "https://radio.example/x"}));

    // The limit applies to picks only: with zero ahead both picks disappear, while the stale pool
    // stream and the catalogue are still checked.
    rotation.checkAhead = 0;
    EXPECT_EQ(targetIDs(FeedRefresh::streamsToCheck(src, state, discoveryNow, rotation)),
              (std::vector<std::string>{"yt:dQw4w9WgXcQ", "radio:x", "mc:acc/x", "mc:acc/y", healthYT("r")}));
}
