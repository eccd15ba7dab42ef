/*
 * Checks how streams are dealt from a bag per genre, how saved state is restored and updated, and
 * how failures, surprise draws and the JSON form behave, using small catalogues built inside the
 * tests. A scripted generator supplies exact random words, so a test can tell both the resulting
 * order and the number of draws taken; an empty script turns any draw into a test failure. Where a
 * distribution is tested, a seeded generator and a tolerance take its place. A Picker carries its
 * state from call to call, so the order of next, update and recordFailure within a test matters.
 */
#include "Picker/Picker.hpp"

#include "PickerTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "Picker/Eligibility.hpp"

using namespace picker;
using namespace pickertest;
using std::chrono::seconds;

namespace {

// Builds the baseline that tests copy and narrow: the clock reads march1, the engine is ready and
// no stream is banned. Tests also pass march1 to recordFailure, so a back-off begun there is still
// running when this context is used.
PickContext context()
{
    return PickContext{march1, {}, catalog::EngineConfig{}, {}, true, 10, {}, 1};
}

// The default declares only jazz, the genre that stream() also gives by default, so a test that
// names neither gets streams it can deal.
catalog::FeedCatalog catalogOf(std::vector<StreamRef> streams, std::vector<catalog::Genre> genres = {genre("jazz")})
{
    return catalog::FeedCatalog(std::move(genres), std::move(streams));
}

// These four share source, genre and weight, so an expected order comes from the draws or the
// restored bag and not from differences between the streams.
const auto a = stream(SourceKind::soundcloud, "a");
const auto b = stream(SourceKind::soundcloud, "b");
const auto c = stream(SourceKind::soundcloud, "c");
const auto d = stream(SourceKind::soundcloud, "d");

// Nothing here compares cursor or recent with order, which lets a test hand in inconsistent saved
// bags. Entries before the cursor count as dealt: cursor 1 in {a, b} makes b the next one.
ShuffleBag bagOf(std::vector<StreamID> order, std::int64_t cursor = 0, std::vector<StreamID> recent = {})
{
    return ShuffleBag{std::move(order), cursor, std::move(recent)};
}

} // namespace

TEST(Picker, ModuleName)
{
    EXPECT_STREQ(PickerModule::name, "Picker");
}

// An undeclared genre has no streams to count, so even the reason is empty, and asking for it must
// not leave an empty bag behind in the state.
TEST(Picker, GenreMissingFromTheCatalogueGivesNothingAndNoBag)
{
    ScriptedBits none;
    Picker picker(catalogOf({a}), 1, std::nullopt, none);
    EXPECT_FALSE(picker.next(gid("rock"), context(), false, none));
    EXPECT_TRUE(picker.state().bags.empty());
    EXPECT_EQ(picker.eligibleCount(gid("rock"), context()), 0);
    EXPECT_FALSE(picker.unavailableReason(gid("rock"), context()));
}

TEST(Picker, FirstPickFavoursTheHeavierStreamByItsWeight)
{
    const auto light = stream(SourceKind::soundcloud, "light", {gid("jazz")}, 1);
    const auto heavy = stream(SourceKind::soundcloud, "heavy", {gid("jazz")}, 100);
    const auto cat = catalogOf({light, heavy});
    core::SeededRandom random(2024);
    int lightFirst = 0;
    const int trials = 50500;
    for (int i = 0; i < trials; ++i) {
        // A new Picker in each trial forces a new shuffle, while the one generator runs on across
        // trials. Seeding it again inside the loop would repeat the same first pick.
        Picker picker(cat, 1, std::nullopt, random);
        const auto first = picker.next(gid("jazz"), context(), false, random);
        ASSERT_TRUE(first);
        if (first->id() == light.id())
            ++lightFirst;
        // One trial is enough to show that the whole cycle is laid out at once and that dealing
        // moves the cursor: 2 entries, cursor 1.
        if (i == 0) {
            const auto& bag = picker.state().bags.at(gid("jazz"));
            EXPECT_EQ(bag.order.size(), 2u);
            EXPECT_EQ(bag.cursor, 1);
        }
    }
    // Expected 500 (1 in 101); 100 is about 4.5 standard deviations.
    EXPECT_NEAR(lightFirst, 500, 100);
}

TEST(Picker, AllBannedStartsAndKeepsAFreshCycle)
{
    // One word per stream. With equal weights, draws of 0.5 and 0.25 lay the bag out as b, a.
    ScriptedBits bits{{unitWord(0.5), unitWord(0.25)}};
    Picker picker(catalogOf({a, b}), 1, std::nullopt, bits);
    auto ctx = context();
    ctx.banned = {a.id(), b.id()};
    EXPECT_FALSE(picker.next(gid("jazz"), ctx, false, bits));
    // The pick fails, yet the shuffled bag stays with its cursor at 0: banned streams keep their
    // places in the cycle and do not count as dealt.
    const auto& bag = picker.state().bags.at(gid("jazz"));
    EXPECT_EQ(bag.order, (std::vector{b.id(), a.id()}));
    EXPECT_EQ(bag.cursor, 0);
    EXPECT_EQ(picker.eligibleCount(gid("jazz"), ctx), 0);
    EXPECT_EQ(picker.unavailableReason(gid("jazz"), ctx), Ineligibility::banned);
}

TEST(Picker, UnavailableReasonTakesTheCommonestAndBreaksTiesByText)
{
    ScriptedBits none;
    Picker picker(catalogOf({a, b, c, d}), 1, std::nullopt, none);
    picker.recordFailure(c.id(), FailureClass::transient, march1);
    picker.recordFailure(d.id(), FailureClass::unavailable, march1);
    auto ctx = context();
    // Two banned and two backing off make a tie; backingOff wins because its text sorts before
    // banned, c coming before n.
    ctx.banned = {a.id(), b.id()};
    EXPECT_EQ(picker.unavailableReason(gid("jazz"), ctx), Ineligibility::backingOff);
    EXPECT_EQ(picker.eligibleCount(gid("jazz"), ctx), 0);

    // b is no longer banned but needs the engine. c and d need it too, yet they still count as
    // backing off, so a back-off is reported ahead of an engine that is not ready.
    ctx.banned = {a.id()};
    ctx.engineReady = false;
    // banned 1, backingOff 2, engineNotReady 1 (b)
    EXPECT_EQ(picker.unavailableReason(gid("jazz"), ctx), Ineligibility::backingOff);

    Picker withOneMore(catalogOf({a, b, c, d, stream(SourceKind::radio, "jazz-fm")}), 1, std::nullopt, none);
    withOneMore.recordFailure(c.id(), FailureClass::transient, march1);
    withOneMore.recordFailure(d.id(), FailureClass::transient, march1);
    // A reason is given only when nothing is eligible. The one radio station is enough to empty
    // it, although the other four streams are blocked.
    ctx = context();
    ctx.banned = {a.id(), b.id()};
    EXPECT_FALSE(withOneMore.unavailableReason(gid("jazz"), ctx));
    EXPECT_EQ(withOneMore.eligibleCount(gid("jazz"), ctx), 1);
}

TEST(Picker, FastStartPrefersReadyThenRankedSources)
{
    const auto yt = stream(SourceKind::youtube, "video");
    const auto sc = stream(SourceKind::soundcloud, "cached");
    const auto radio = stream(SourceKind::radio, "jazz-fm");
    PickerState restored;
    // The bag already holds all three streams in a set order, so the constructor has nothing to
    // insert and takes no words.
    restored.bags.emplace(gid("jazz"), bagOf({yt.id(), sc.id(), radio.id()}));
    auto ctx = context();
    // Only sc has a cached resolution, which is why the unranked case passes over yt although yt
    // stands first in the bag.
    ctx.cachedResolutions = {sc.id()};

    struct Case {
        const char* name;
        std::vector<catalog::SourceKind> rank;
        StreamID expected;
        std::vector<StreamID> order;
    };
    // The chosen entry moves to the front of the undealt part and the others keep their order:
    // taking radio out of yt, sc, radio gives radio, yt, sc.
    const Case cases[] = {
        {"ranked radio first", {SourceKind::radio, SourceKind::soundcloud}, radio.id(), {radio.id(), yt.id(), sc.id()}},
        {"no ranking: earlier ready", {}, sc.id(), {sc.id(), yt.id(), radio.id()}},
    };
    for (const auto& c : cases) {
        ScriptedBits none;
        Picker picker(catalogOf({yt, sc, radio}), 1, restored, none);
        ctx.engine.fastStartRank = c.rank;
        EXPECT_EQ(picker.next(gid("jazz"), ctx, true, none)->id(), c.expected) << c.name;
        EXPECT_EQ(picker.state().bags.at(gid("jazz")).order, c.order) << c.name;

        // Without fast start the first eligible entry is dealt.
        Picker plain(catalogOf({yt, sc, radio}), 1, restored, none);
        EXPECT_EQ(plain.next(gid("jazz"), ctx, false, none)->id(), yt.id()) << c.name;
    }

    // Only one eligible entry: that one.
    ScriptedBits none;
    Picker picker(catalogOf({yt, sc, radio}), 1, restored, none);
    // With the other two banned, yt is dealt although it has no cached resolution and no rank.
    // Fast start expresses a preference and does not refuse what is left.
    ctx.banned = {sc.id(), radio.id()};
    EXPECT_EQ(picker.next(gid("jazz"), ctx, true, none)->id(), yt.id());
}

TEST(Picker, UpdateDropsLostStreamsFromBagsAndHealth)
{
    PickerState restored;
    // b lies before the cursor in both the jazz and the soul bag, so its later removal has to
    // shift both cursors.
    restored.bags.emplace(gid("jazz"), bagOf({a.id(), b.id(), c.id(), d.id()}, 3, {a.id(), b.id(), c.id()}));
    restored.bags.emplace(gid("soul"), bagOf({b.id(), d.id()}, 1));
    restored.health.emplace(b.id(), StreamHealth{1, march1, 0, march1 + seconds{86400}, std::nullopt});
    restored.health.emplace(a.id(), StreamHealth{});                                               // fresh: never kept
    restored.health.emplace(sid("sc:gone/mix"), StreamHealth{1, march1, 0, march1, std::nullopt}); // not listed
    // The catalogue below does not declare this genre, so the bag must go even though stream a is
    // still listed.
    restored.bags.emplace(gid("gone"), bagOf({a.id()}));
    const std::vector<catalog::Genre> genres{genre("jazz"), genre("soul")};
    auto inBoth = [](const char* name) { return stream(SourceKind::soundcloud, name, {gid("jazz"), gid("soul")}); };
    const auto all = catalogOf({inBoth("a"), inBoth("b"), inBoth("c"), inBoth("d")}, genres);

    // a and c are new to "soul": one draw each, placed after the dealt b.
    ScriptedBits bits{{rangeWord(1, 2), rangeWord(2, 3)}};
    // New entries go in at or after the cursor. In b, d with cursor 1, a may take position 1 or 2
    // and offset 1 gives 2; c may then take 1, 2 or 3 and offset 2 gives 3.
    Picker picker(all, 4, restored, bits);
    EXPECT_EQ(bits.left(), 0u);
    EXPECT_EQ(picker.state().bags.at(gid("soul")).order, (std::vector{b.id(), d.id(), a.id(), c.id()}));
    EXPECT_EQ(picker.state().bags.size(), 2u);
    EXPECT_EQ(picker.state().health.size(), 1u);
    EXPECT_EQ(picker.state().revision, 4);

    ScriptedBits none;
    // Losing the already dealt b takes one off each cursor, 3 to 2 in jazz and 1 to 0 in soul, so
    // d stays next in both. Removal needs no random words.
    picker.update(catalogOf({inBoth("a"), inBoth("c"), inBoth("d")}, genres), 5, none);
    const auto& jazz = picker.state().bags.at(gid("jazz"));
    EXPECT_EQ(jazz.order, (std::vector{a.id(), c.id(), d.id()}));
    EXPECT_EQ(jazz.cursor, 2);
    EXPECT_EQ(jazz.recent, (std::vector{a.id(), c.id()}));
    const auto& soul = picker.state().bags.at(gid("soul"));
    EXPECT_EQ(soul.order, (std::vector{d.id(), a.id(), c.id()}));
    EXPECT_EQ(soul.cursor, 0);
    EXPECT_TRUE(picker.state().health.empty());
    EXPECT_EQ(picker.state().revision, 5);
    EXPECT_EQ(none.taken, 0u);
}

TEST(Picker, UpdateAddsNewStreamsToTheCurrentCycleAndForgetsLostGenres)
{
    PickerState restored;
    restored.bags.emplace(gid("jazz"), bagOf({a.id(), b.id()}, 1, {a.id()}));
    // The restored bag is complete, so the constructor leaves this word for update. There c may
    // take position 1 or 2, and offset 1 puts it at 2, behind b.
    ScriptedBits bits{{rangeWord(1, 2)}};
    Picker picker(catalogOf({a, b}), 1, restored, bits);
    picker.update(catalogOf({a, b, c}), 2, bits);
    EXPECT_EQ(picker.state().bags.at(gid("jazz")).order, (std::vector{a.id(), b.id(), c.id()}));
    ScriptedBits none;
    EXPECT_EQ(picker.next(gid("jazz"), context(), false, none)->id(), b.id());
    EXPECT_EQ(picker.next(gid("jazz"), context(), false, none)->id(), c.id());

    // Losing the genre discards its bag and with it the progress of the cycle. When jazz returns,
    // update does not build a new bag; that waits until next asks for the genre.
    picker.update(catalogOf({a, b, c}, {genre("soul")}), 3, none);
    EXPECT_TRUE(picker.state().bags.empty());
    picker.update(catalogOf({a, b, c}), 4, none);
    EXPECT_TRUE(picker.state().bags.empty());
}

TEST(Picker, RestoredCursorOutOfRangeIsNormalised)
{
    for (const std::int64_t cursor : {std::int64_t{-5}, std::int64_t{99}}) {
        PickerState restored;
        restored.bags.emplace(gid("jazz"), bagOf({a.id(), b.id()}, cursor, {a.id(), b.id(), c.id(), d.id()}));
        // One word is taken for each missing stream. The spans 3 and 4 match a cursor of 0, where
        // c may go to positions 0 to 2 and d then to 0 to 3.
        ScriptedBits bits{{rangeWord(0, 3), rangeWord(0, 4)}}; // c and d are new
        Picker picker(catalogOf({a, b, c, d}), 1, restored, bits);
        EXPECT_EQ(bits.left(), 0u);
        const auto& bag = picker.state().bags.at(gid("jazz"));
        EXPECT_GE(bag.cursor, 0);
        EXPECT_LE(bag.cursor, static_cast<std::int64_t>(bag.order.size()));
    }
}

TEST(Picker, FailuresAndSuccessKeepOnlyUnhealthyRecordsOfListedStreams)
{
    ScriptedBits none;
    Picker picker(catalogOf({a}), 3, std::nullopt, none);
    // An engine failure is not held against the stream, so no health record appears.
    picker.recordFailure(a.id(), FailureClass::engine, march1);
    EXPECT_FALSE(picker.health(a.id()));
    picker.recordFailure(sid("sc:other/mix"), FailureClass::unavailable, march1);
    EXPECT_TRUE(picker.state().health.empty());
    core::FakeTimeSource clock(march1);
    picker.recordFailure(a.id(), FailureClass::unavailable, clock);
    // The overload taking a clock records the time it reads. A first unavailable failure gives a
    // count of 1 and a second time 86400 seconds, one day, after the first.
    EXPECT_EQ(picker.health(a.id()), (StreamHealth{1, march1, 0, march1 + seconds{86400}, std::nullopt}));
    picker.recordSuccess(a.id());
    EXPECT_FALSE(picker.health(a.id()));
    EXPECT_TRUE(picker.state().health.empty());
}

TEST(Picker, SurpriseDrawsGenresByTheirEligibleCounts)
{
    auto in = [](const char* name, const char* genre) { return stream(SourceKind::soundcloud, name, {gid(genre)}); };
    // The season runs over the new year, from 1 December to 6 January, so xmas is out of season at
    // march1.
    const auto winter =
        catalog::GenreSeason(*catalog::GenreSeason::Day::make(12, 1), *catalog::GenreSeason::Day::make(1, 6));
    // The hidden genre is kept out by its false flag and xmas by its season, which leaves big with
    // 3 streams and small with 1.
    const auto cat = catalogOf(
        {in("a1", "big"), in("a2", "big"), in("a3", "big"), in("b1", "small"), in("c1", "xmas"), in("d1", "hidden")},
        {genre("big"), genre("small"), genre("xmas", true, winter), genre("hidden", false)});
    const auto utc = catalog::GregorianCalendar::utcOffset(0);
    ScriptedBits none;
    Picker picker(cat, 1, std::nullopt, none);

    // The one draw: 0..3 over [big x3, small x1].
    for (std::uint64_t r = 0; r < 4; ++r) {
        ScriptedBits bits{{rangeWord(r, 4)}};
        EXPECT_EQ(picker.surpriseGenre(context(), bits, utc), r < 3 ? gid("big") : gid("small")) << r;
        EXPECT_EQ(bits.left(), 0u);
    }

    core::SeededRandom random(11);
    std::map<std::string, int> counts;
    for (int i = 0; i < 40000; ++i)
        ++counts[picker.surpriseGenre(context(), random, utc)->rawValue()];
    // The size is checked first because counts["big"] would add the key if it were missing. Three
    // streams in four make 30000 of 40000 draws the expected share.
    EXPECT_EQ(counts.size(), 2u);
    EXPECT_NEAR(counts["big"], 30000, 400); // about 4.6 standard deviations

    auto ctx = context();
    // The soundcloud streams need the engine, so no genre has an eligible stream and the method
    // must return before it draws.
    ctx.engineReady = false;
    ScriptedBits untouched;
    EXPECT_FALSE(picker.surpriseGenre(ctx, untouched, utc));
    EXPECT_EQ(untouched.taken, 0u);
}

namespace {

// Counts and reasons found the slow way: every stream of the catalogue asked whether it lists the
// genre, then its eligibility.
struct NaiveAvailability {
    std::int64_t eligible = 0;
    // Stays empty while any stream is eligible, and also when no stream lists the genre.
    std::optional<Ineligibility> reason;
};

NaiveAvailability naiveAvailability(const Picker& picker, const GenreID& genre, const PickContext& ctx)
{
    NaiveAvailability result;
    std::map<Ineligibility, std::int64_t> counts;
    for (const auto& s : picker.catalog().streams()) {
        // A search counts a stream once even if its list names the genre twice, which the random
        // lists below can do.
        if (std::find(s.genres().begin(), s.genres().end(), genre) == s.genres().end())
            continue;
        const auto health = picker.health(s.id());
        const auto why = Eligibility::reason(s, health ? &*health : nullptr, ctx);
        if (!why)
            ++result.eligible;
        else
            ++counts[*why];
    }
    if (result.eligible > 0)
        return result;
    // Stored counts are at least 1, so starting from 0 lets the first reason win on count alone.
    // The reason is therefore set before the tie test reads it.
    std::int64_t best = 0;
    for (const auto& [why, count] : counts) {
        if (count > best || (count == best && toString(why) < toString(*result.reason))) {
            result.reason = why;
            best = count;
        }
    }
    return result;
}

} // namespace

TEST(Picker, CountsAndReasonsMatchAWalkOverEveryStream)
{
    const std::vector<std::string> genreNames{"jazz", "lofi", "dub", "folk"};
    std::vector<GenreID> ids;
    for (const auto& name : genreNames)
        ids.push_back(gid(name));
    // Streams may list this genre but the catalogue does not declare it, so both sides must agree
    // on such a genre too.
    ids.push_back(gid("unlisted"));
    const std::vector<SourceKind> sources{SourceKind::youtube, SourceKind::youtubeLive, SourceKind::soundcloud,
                                          SourceKind::mixcloud, SourceKind::radio};
    for (std::uint32_t seed = 1; seed <= 200; ++seed) {
        // The engine gives the same words for a seed everywhere, but the distribution may map them
        // differently in another standard library, so a reported seed repeats its case only with
        // the same one. pick(n) gives 0 to n - 1 and needs n of at least 1.
        std::mt19937 random(seed);
        auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
        std::vector<StreamRef> streams;
        // Gives 0 to 13 streams, so empty catalogues are compared as well.
        const std::size_t streamCount = pick(14);
        for (std::size_t i = 0; i < streamCount; ++i) {
            std::vector<GenreID> listed;
            const std::size_t listedCount = 1 + pick(3);
            for (std::size_t k = 0; k < listedCount; ++k)
                listed.push_back(ids[pick(ids.size())]);
            // A few names repeat, so some streams share an id.
            streams.push_back(stream(sources[pick(sources.size())], "stream" + std::to_string(pick(10)), listed));
        }
        std::vector<catalog::Genre> genres;
        for (const auto& name : genreNames)
            genres.push_back(genre(name));
        ScriptedBits none;
        Picker picker(catalogOf(streams, genres), 1, std::nullopt, none);
        auto ctx = context();
        ctx.engineReady = pick(3) != 0;
        ctx.youtubeTokens = static_cast<std::int64_t>(pick(2));
        for (const auto& s : streams) {
            // Values 3 to 5 leave the stream as it is. Streams sharing an id are visited
            // separately, so one id can be both banned and failed, which also tests which reason
            // comes first.
            switch (pick(6)) {
            case 0:
                ctx.banned.insert(s.id());
                break;
            case 1:
                picker.recordFailure(s.id(), FailureClass::transient, march1);
                break;
            case 2:
                ctx.cachedResolutions.insert(s.id());
                break;
            default:
                break;
            }
        }
        if (pick(4) == 0)
            ctx.openBreakers.insert(sources[pick(sources.size())]);
        for (const auto& id : ids) {
            const auto expected = naiveAvailability(picker, id, ctx);
            EXPECT_EQ(picker.eligibleCount(id, ctx), expected.eligible) << "seed " << seed << ", " << id.rawValue();
            EXPECT_EQ(picker.unavailableReason(id, ctx), expected.reason) << "seed " << seed << ", " << id.rawValue();
        }
    }
}

TEST(PickerState, JsonRoundTripsWithExactlyItsThreeMembers)
{
    PickerState state;
    state.bags.emplace(gid("jazz"), bagOf({a.id(), b.id()}, 1, {a.id()}));
    // The optional last field is filled and the two counts differ, so a member that is lost or
    // swapped breaks the round trip.
    state.health.emplace(b.id(), StreamHealth{1, march1, 2, march1 + seconds{3600}, 4});
    state.revision = 12;
    const auto json = state.encode();
    EXPECT_EQ(json.size(), 3u);
    EXPECT_TRUE(json.contains("bags") && json.contains("health") && json.contains("revision"));
    EXPECT_EQ(PickerState::decode(json), state);
    EXPECT_EQ(PickerState::decode(nlohmann::json::parse(R"({"bags":{},"health":{},"revision":0})")), PickerState{});

    // These texts spoil a valid state by a missing member, an unusable id or a wrong JSON type.
    // decode must then return nothing and not a partly filled state.
    for (const char* bad : {
             R"({"bags":{},"health":{}})",
             R"({"bags":{"jazz":{"order":[],"cursor":0}},"health":{},"revision":0})",
             R"({"bags":{"Jazz!":{"order":[],"cursor":0,"recent":[]}},"health":{},"revision":0})",
             R"({"bags":{},"health":{"jazz-fm":{"unavailableCount":0,"transientCount":0}},"revision":0})",
             R"({"bags":{"jazz":{"order":["bogus"],"cursor":0,"recent":[]}},"health":{},"revision":0})",
             R"({"bags":{},"health":{},"revision":"0"})",
             R"({"bags":[],"health":{},"revision":0})",
         })
        EXPECT_FALSE(PickerState::decode(nlohmann::json::parse(bad))) << bad;
}
