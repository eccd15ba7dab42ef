// Discovery selection: rank, entries from verdicts, the picks and pool of one genre, and the
// reserve re-checks.
#include "Catalog/Curation/Discovery.hpp"

#include "DiscoveryTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace curation;
using namespace curationtest;

namespace {

using std::chrono::hours;
using std::chrono::seconds;

// Tests how judged streams become the picks of a genre. A stream gets a rank, an approved verdict
// becomes an entry, and select then drops picks that no longer qualify, trims to the allowance,
// fills open places from the pool and may swap old picks for better ones. Entries that are not
// picked stay in the pool, whose best are checked again from time to time. The tests mostly use
// one genre, and many turn rotation off so that a single step shows in the result.
DiscoverRule selectionRule(int keep = 4)
{
    return DiscoverRule{genre("house"), "About.", {"deep house"},
                        keep,           45,       {FollowRule::Source::youtube, FollowRule::Source::mixcloud}};
}

std::vector<std::string> selectionIDs(const std::vector<DiscoveredStream>& streams)
{
    std::vector<std::string> ids;
    for (const auto& s : streams)
        ids.push_back(s.id);
    return ids;
}

std::string yt(std::string tag)
{
    return "yt:" + videoID(std::move(tag));
}

DiscoveredStream pickedAt(DiscoveredStream stream, std::chrono::sys_seconds when)
{
    stream.pickedAt = when;
    return stream;
}

// The defaults describe a quiet run with nothing failing, blocked or taken elsewhere, so each test
// passes only what it changes. Note that keep is 4 here.
Discovery::Selection selectWith(const DiscoveryState& state, DiscoveryPolicy policy = {}, int keep = 4,
                                std::int64_t extraSlots = 0, const std::map<std::string, std::string>& failing = {},
                                const std::set<std::string>& unavailable = {}, const Blocklist& blocked = {})
{
    return Discovery::select(selectionRule(keep), state, unavailable, failing, blocked, extraSlots, policy,
                             discoveryNow);
}

// Without swaps, a change in the picks can come only from removing, trimming or filling.
DiscoveryPolicy noRotation()
{
    DiscoveryPolicy policy;
    policy.rotatePerRun = 0;
    return policy;
}

} // namespace

TEST(DiscoverySelection, Rank)
{
    DiscoveryPolicy policy;
    policy.minPlays = {{catalog::SourceKind::youtube, 1000}};
    // With a fit of 0 only the popularity part remains: the base-10 logarithm of plays over the
    // minimum, held between 0 and 3. 10,000 over 1000 gives 1, while 5,000,000 would give about
    // 3.7 and is cut to 3.
    const auto popularity = [&](std::int64_t plays) {
        return Discovery::rank(discovered("a", 0, plays), policy, discoveryNow);
    };
    EXPECT_DOUBLE_EQ(popularity(10'000), 1.0);
    EXPECT_DOUBLE_EQ(popularity(5'000'000), 3.0);
    EXPECT_DOUBLE_EQ(popularity(500), 0.0);
    // Without a minimum the plays are divided by 1. A count of 0 must still give 0, as its
    // logarithm has no finite value.
    policy.minPlays.clear();
    EXPECT_DOUBLE_EQ(popularity(0), 0.0);
    EXPECT_DOUBLE_EQ(popularity(1), 0.0);
    EXPECT_DOUBLE_EQ(popularity(100), 2.0);

    auto stream = discovered("a", 4, 1);
    stream.verified = true;
    stream.publishedAt = discoveryNow - seconds{31'535'999};
    // Three times the fit of 4 is 12, one play adds 0, and verified and recent add 0.5 each.
    // Recent means younger than 365 days, so at exactly 31,536,000 seconds the second half point
    // is gone.
    EXPECT_DOUBLE_EQ(Discovery::rank(stream, policy, discoveryNow), 13.0);
    stream.publishedAt = discoveryNow - seconds{31'536'000};
    EXPECT_DOUBLE_EQ(Discovery::rank(stream, policy, discoveryNow), 12.5);
}

TEST(DiscoverySelection, Entry)
{
    const auto c = candidate("a");
    const JudgeVerdict approved{genre("house"), 4, "Model Title", "Model Creator", "good"};
    const auto made =
        Discovery::entry(c, "yt:" + videoID("a"), approved, selectionRule(), DiscoveryPolicy{}, discoveryNow);
    ASSERT_TRUE(made);
    // Title and creator come from the verdict, not from the candidate. The entry counts as judged
    // and checked now, but pickedAt stays empty until select takes it.
    EXPECT_EQ(*made, (DiscoveredStream{"yt:" + videoID("a"), catalog::SourceKind::youtube, videoID("a"), "Model Title",
                                       "Model Creator", 3600, "", 10'000, false, std::nullopt, 4, discoveryNow,
                                       std::nullopt, discoveryNow}));

    auto otherGenre = approved;
    otherGenre.genre = genre("jazz");
    auto noGenre = approved;
    noGenre.genre.reset();
    auto weak = approved;
    weak.fit = 2;
    auto noDuration = c;
    noDuration.durationSec.reset();
    // The ref a/b is valid for soundcloud, so this case fails only because the rule lists youtube
    // and mixcloud alone.
    auto soundcloud = c;
    soundcloud.source = catalog::SourceKind::soundcloud;
    soundcloud.ref = "a/b";
    auto notCanonical = c;
    notCanonical.ref = "not a ref";
    // Each pair breaks one condition: another genre, no genre, a fit that is too low, no duration,
    // a source outside the rule, and a ref that is not canonical.
    for (const auto& [cand, verdict] :
         std::vector<std::pair<DiscoveryCandidate, JudgeVerdict>>{{c, otherGenre},
                                                                  {c, noGenre},
                                                                  {c, weak},
                                                                  {noDuration, approved},
                                                                  {soundcloud, approved},
                                                                  {notCanonical, approved}})
        EXPECT_FALSE(Discovery::entry(cand, "id", verdict, selectionRule(), DiscoveryPolicy{}, discoveryNow));
}

TEST(DiscoverySelection, ReviewOfPicksAndPool)
{
    Blocklist blocked;
    blocked.streams.emplace(yt("p1"), "no");
    blocked.streams.emplace(yt("p2"), "no");
    // p3 is in both lists on purpose: it must stay a pick and leave the pool, or it could be
    // picked twice.
    const DiscoveryState state{{discovered("p1"), discovered("p2"), discovered("p3")},
                               {discovered("p3"), discovered("q1"), discovered("q2")}};
    // p1 is both failing and blocked and reports the failure; p2 is both blocked and unavailable
    // and reports the block. This fixes the order of the reasons. The failing q2 leaves the pool
    // without a removal entry, because only lost picks are reported.
    const auto selection =
        selectWith(state, noRotation(), 4, 0, {{yt("p1"), "gone (1 checks)"}, {yt("q2"), "x"}}, {yt("p2")}, blocked);
    EXPECT_EQ(selection.removed,
              (std::vector<Discovery::Removal>{{yt("p1"), "gone (1 checks)"}, {yt("p2"), "blocked"}}));
    EXPECT_EQ(selectionIDs(selection.state.picks), (std::vector<std::string>{yt("p3"), yt("q1")}));
    EXPECT_TRUE(selection.state.pool.empty());
    EXPECT_EQ(selection.added, (std::vector<std::string>{yt("q1")}));

    const auto unavailable = selectWith(state, noRotation(), 4, 0, {}, {yt("p3")});
    EXPECT_EQ(unavailable.removed[0], (Discovery::Removal{yt("p3"), "now curated or followed"}));
}

TEST(DiscoverySelection, AllowanceAndTrimming)
{
    DiscoveryState pool;
    for (int i = 0; i < 20; ++i)
        pool.pool.push_back(discovered("f" + std::to_string(i)));
    // Extra slots are added to keep after being held between 0 and 10: -3 gives 4, 50 gives 14 and
    // 2 gives 6. The pool of 20 is large enough that supply never sets the size.
    for (const auto& [keep, extra, allowed] :
         std::vector<std::tuple<int, std::int64_t, std::size_t>>{{4, -3, 4}, {4, 50, 14}, {4, 2, 6}}) {
        const auto selection = selectWith(pool, noRotation(), keep, extra);
        EXPECT_EQ(selection.state.picks.size(), allowed) << keep << " " << extra;
    }

    DiscoveryState six;
    for (int i = 0; i < 6; ++i)
        six.picks.push_back(pickedAt(discovered("p" + std::to_string(i), i < 2 ? 2 : 4), discoveryNow));
    six.pool.push_back(discovered("z", 5));
    const auto trimmed = selectWith(six, noRotation());
    // The lowest goes first, and between equal ranks the later id counts as lower, so p1 leaves
    // before p0.
    EXPECT_EQ(trimmed.removed, (std::vector<Discovery::Removal>{{yt("p1"), "over the genre's keep"},
                                                                {yt("p0"), "over the genre's keep"}}));
    // Trimmed picks return to the pool, which is ordered by rank. Their pickedAt is cleared, so a
    // later pick starts a new stay. The better z does not get in, since trimming leaves no open
    // place and rotation is off.
    EXPECT_EQ(selectionIDs(trimmed.state.pool), (std::vector<std::string>{yt("z"), yt("p0"), yt("p1")}));
    EXPECT_FALSE(trimmed.state.pool[1].pickedAt || trimmed.state.pool[2].pickedAt);
    EXPECT_TRUE(trimmed.added.empty());
}

TEST(DiscoverySelection, FillingFreshnessAndAccounts)
{
    DiscoveryPolicy policy = noRotation();
    const auto fresh = seconds{static_cast<std::int64_t>(policy.freshFor)};
    // An entry checked exactly freshFor ago may still be picked. One second older is too old, even
    // with the higher fit, and that entry waits in the pool instead of being dropped.
    auto exactlyFresh = discovered("a", 3);
    exactlyFresh.checkedAt = discoveryNow - fresh;
    auto stale = discovered("b", 5);
    stale.checkedAt = discoveryNow - fresh - seconds{1};
    const auto selection = selectWith(DiscoveryState{{}, {stale, exactlyFresh}}, policy);
    EXPECT_EQ(selectionIDs(selection.state.picks), (std::vector<std::string>{yt("a")}));
    ASSERT_EQ(selectionIDs(selection.state.pool), (std::vector<std::string>{yt("b")}));
    EXPECT_EQ(selection.state.picks[0].pickedAt, discoveryNow);

    // p already uses the one place of "acc", so x is passed over despite the best rank. y and z
    // both have an empty account, which is not treated as a shared one.
    policy.perAccount = 1;
    const auto accounts = selectWith(DiscoveryState{{pickedAt(discovered("p", 4, 10'000, "acc"), discoveryNow)},
                                                    {discovered("x", 5, 10'000, "acc"), discovered("y", 4, 10'000, ""),
                                                     discovered("z", 3, 10'000, "")}},
                                     policy, 3);
    EXPECT_EQ(accounts.added, (std::vector<std::string>{yt("y"), yt("z")}));
    EXPECT_EQ(selectionIDs(accounts.state.pool), (std::vector<std::string>{yt("x")}));

    // A keep of 0 leaves everything in the pool, and the size limit then keeps only the highest
    // rank, c with a fit of 5.
    policy.poolSize = 1;
    const auto cut =
        selectWith(DiscoveryState{{}, {discovered("a", 3), discovered("b", 4), discovered("c", 5)}}, policy, 0);
    EXPECT_EQ(selectionIDs(cut.state.pool), (std::vector<std::string>{yt("c")}));
}

TEST(DiscoverySelection, Rotation)
{
    DiscoveryPolicy policy;
    policy.minPlays.clear();
    policy.rotatePerRun = 2;
    // The picks have stayed exactly minStay, which is just long enough to be replaced.
    const auto old = discoveryNow - seconds{static_cast<std::int64_t>(policy.minStay)};
    // Ranks: 3 × fit + 2 for 100 plays. A fit of 3 gives 11, of 4 gives 14.
    const auto weakPick = pickedAt(discovered("w", 3, 100, "acc"), old);
    const auto strongPick = pickedAt(discovered("s", 4, 100), old);
    auto atBar = discovered("bar", 3, 100);
    atBar.verified = true;
    atBar.publishedAt = discoveryNow; // 11 + 0.5 + 0.5 = 11 + 1.0 < bar 12.5

    const auto equalToBar = [&] {
        auto entry = discovered("e", 3, 100);
        entry.verified = true; // 11.5; with a margin of 0.5 the bar is exactly 11.5
        return entry;
    }();
    auto marginPolicy = policy;
    marginPolicy.rotateMargin = 0.5;
    // Reaching the bar is not enough: 11 + 0.5 equals the 11.5 of the entry, so nothing moves. A
    // swap needs a rank above it.
    const auto none = selectWith(DiscoveryState{{weakPick, strongPick}, {equalToBar}}, marginPolicy, 2);
    EXPECT_TRUE(none.removed.empty());

    policy.perAccount = 1;
    const auto sameAccount = discovered("x", 5, 100, "acc");
    // x ranks 3 × 5 + 2 = 17 and may replace w although both use "acc", because w gives up the
    // place. Two swaps are allowed, but bar at 12 cannot beat s at 14, so only one happens.
    const auto rotated = selectWith(DiscoveryState{{weakPick, strongPick}, {atBar, sameAccount}}, policy, 2);
    EXPECT_EQ(rotated.removed, (std::vector<Discovery::Removal>{{yt("w"), "replaced by a better candidate"}}));
    EXPECT_EQ(rotated.added, (std::vector<std::string>{yt("x")}));
    EXPECT_EQ(selectionIDs(rotated.state.picks), (std::vector<std::string>{yt("s"), yt("x")}));
    // Unlike a trimmed pick, a replaced one does not return to the pool.
    EXPECT_EQ(selectionIDs(rotated.state.pool), (std::vector<std::string>{yt("bar")}));

    // Both picks rank 5 against 17, yet neither may go: one was picked ten seconds ago, and the
    // other has no pickedAt to show how long it has stayed.
    const auto young = pickedAt(discovered("y", 1, 100), discoveryNow - seconds{10});
    const auto unpicked = discovered("u", 1, 100);
    const auto tooYoung = selectWith(DiscoveryState{{young, unpicked}, {discovered("x", 5, 100)}}, policy, 2);
    EXPECT_TRUE(tooYoung.removed.empty());
}

TEST(DiscoverySelection, RotationStopsWithoutABetterFreshEntry)
{
    DiscoveryPolicy policy;
    policy.minPlays.clear();
    // Three swaps are allowed, so it is not this limit that stops the rotation.
    policy.rotatePerRun = 3;
    policy.perAccount = 1;
    const auto old = discoveryNow - hours{24 * 30};
    auto staleBest = discovered("best", 5, 100);
    staleBest.checkedAt = discoveryNow - hours{24 * 20};
    // "acc" is at its limit for the weakest pick, though it could replace the pick of its own account.
    const auto selection = selectWith(
        DiscoveryState{{pickedAt(discovered("a", 1, 100, "x"), old), pickedAt(discovered("b", 2, 100, "acc"), old)},
                       {staleBest, discovered("c", 5, 100, "acc")}},
        policy, 2);
    EXPECT_TRUE(selection.removed.empty());
    EXPECT_TRUE(selection.added.empty());
    EXPECT_EQ(selectionIDs(selection.state.pool), (std::vector<std::string>{yt("best"), yt("c")}));
}

TEST(DiscoverySelection, ReserveChecks)
{
    DiscoveryPolicy policy;
    policy.minPlays.clear();
    const auto due = discoveryNow - seconds{static_cast<std::int64_t>(policy.recheckAfter)};
    RefreshState state;
    auto& house = state.discovery["house"];
    for (int i = 0; i < 7; ++i) {
        // The fits run 5, 4, 3, 2, 1, 5, 4, and the plays rise by one each time. Equal fits are
        // therefore decided by plays, which puts h5 before h0 and h6 before h1.
        auto entry = discovered("h" + std::to_string(i), 5 - i % 5, 100 + i);
        entry.checkedAt = i == 2 ? discoveryNow : due;
        house.pool.push_back(entry);
    }
    auto& ambient = state.discovery["ambient"];
    ambient.pool.push_back(discovered("a0", 3, 100));
    ambient.pool.back().checkedAt = due;
    // A pick with the higher fit, there to show that only the pool is checked here.
    ambient.picks.push_back(discovered("a1", 5, 100));
    const auto targets = Discovery::reserveChecks(state, policy, discoveryNow);
    std::vector<std::string> ids;
    for (const auto& t : targets)
        ids.push_back(t.id);
    // House's five best are h5, h0, h6, h1, h2 (fits 5, 5, 4, 4, 3); h2 was just checked.
    EXPECT_EQ(ids, (std::vector<std::string>{yt("a0"), yt("h5"), yt("h0"), yt("h6"), yt("h1")}));
    EXPECT_EQ(targets[0], (HealthTarget{yt("a0"), catalog::SourceKind::youtube, videoID("a0")}));
}
