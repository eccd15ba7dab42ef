/*
 * Checks how a bag deals stream ids in shuffled cycles. A rebuild races the members by random draw
 * and weight, next deals from the cursor on, and merge fits a changed member list into a running
 * cycle. Randomness is mostly scripted, so the expected orders can be worked out by hand. Many
 * tests set the order, the cursor that splits dealt from undealt entries and the recent list
 * directly, to start in the middle of a cycle.
 */
#include "Picker/ShuffleBag.hpp"

#include "PickerTestSupport.hpp"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

using namespace picker;
using namespace pickertest;

namespace {

StreamID s(const std::string& name)
{
    return sid("sc:" + name + "/mix");
}

std::vector<StreamID> ids(const std::string& names)
{
    std::vector<StreamID> out;
    std::istringstream in(names);
    for (std::string n; in >> n;)
        out.push_back(s(n));
    return out;
}

std::vector<BagMember> members(const std::string& names, double weight = 1.0)
{
    std::vector<BagMember> out;
    for (auto& id : ids(names))
        out.push_back({id, weight});
    return out;
}

const auto always = [](const StreamID&) { return true; };

// u values for a rebuild: smaller u, key nearer 0, earlier place (at equal weights).
ScriptedBits units(std::initializer_list<double> us)
{
    ScriptedBits bits;
    for (double u : us)
        bits.words.push_back(unitWord(u));
    return bits;
}

} // namespace

TEST(ShuffleBag, RebuildRacesOnWeightsAndBreaksTiesById)
{
    ShuffleBag bag;
    // a draws 0.5, b 0.25 and c 0.75, which sorts to b a c; no words left afterwards means one
    // draw per member.
    auto bits = units({0.5, 0.25, 0.75});
    bag.rebuild(members("a b c"), bits);
    EXPECT_EQ(bag.order, ids("b a c"));
    EXPECT_EQ(bag.cursor, 0);
    EXPECT_EQ(bits.left(), 0u);

    // Equal keys (u == 0) order by id; duplicates keep their first weight and take no draw.
    auto zeros = units({0.0, 0.0, 0.5});
    // Four entries but three words: the second z takes none, so x gets 0.5. z and y both land on
    // key 0 despite their weights, and the id puts y first.
    bag.rebuild({{s("z"), 1.0}, {s("y"), 50.0}, {s("z"), 99.0}, {s("x"), 1.0}}, zeros);
    EXPECT_EQ(bag.order, ids("y z x"));
    EXPECT_EQ(zeros.left(), 0u);

    // Weight 0 (or less) counts as the smallest normal double: last, unless its u is exactly 0.
    auto heavy = units({0.000001, 0.999, 0.999});
    bag.rebuild({{s("zero"), 0.0}, {s("light"), 0.001}, {s("neg"), -3.0}}, heavy);
    EXPECT_EQ(bag.order.front(), s("light"));
    auto lucky = units({0.0, 0.999});
    bag.rebuild({{s("zero"), 0.0}, {s("light"), 0.001}}, lucky);
    EXPECT_EQ(bag.order, ids("zero light"));
}

TEST(ShuffleBag, ThreeMembersDealEachOncePerCycle)
{
    core::SeededRandom random(7);
    ShuffleBag bag;
    const auto m = members("a b c");
    for (int cycle = 0; cycle < 20; ++cycle) {
        std::map<StreamID, int> seen;
        // Three deals use up one cycle exactly, so the next round's first call finds the cursor at
        // the end and rebuilds. A repeat within a cycle would leave fewer than three keys in the
        // map.
        for (int i = 0; i < 3; ++i)
            ++seen[*bag.next(m, random, always)];
        EXPECT_EQ(seen.size(), 3u) << cycle;
    }
}

TEST(ShuffleBag, NewCycleKeepsTheLastDealtOffTheFront)
{
    // 9 members: the first 3 of a new cycle exclude the last 3 dealt, even when the race puts them first.
    ShuffleBag bag;
    bag.order = ids("a b c d e f g h i");
    bag.cursor = 9;
    bag.recent = ids("g h i");
    auto bits = units({0.9, 0.8, 0.7, 0.6, 0.5, 0.4, 0.3, 0.2, 0.1}); // race order i h g f e d c b a
    const auto dealt = bag.next(members("a b c d e f g h i"), bits, always);
    // f, e and d are the first in race order not among g h i, so they move to the front; the
    // others follow in race order, i h g c b a.
    EXPECT_EQ(bag.order, ids("f e d i h g c b a"));
    EXPECT_EQ(dealt, s("f"));

    // 3 members: only the last dealt stays off the first place.
    ShuffleBag three;
    three.recent = ids("a b c");
    auto bits3 = units({0.0, 0.1, 0.2}); // race order c b a
    three.rebuild(members("c b a"), bits3);
    // c wins the race but was dealt last, so b takes the first place and c follows. a and b are
    // recent too, yet do not count here.
    EXPECT_EQ(three.order, ids("b c a"));

    // 2 members: nothing is avoided.
    ShuffleBag two;
    two.recent = ids("a");
    auto bits2 = units({0.0, 0.5});
    two.rebuild(members("a b"), bits2);
    EXPECT_EQ(two.order, ids("a b"));
}

TEST(ShuffleBag, SkipsIneligibleEntriesWithoutConsumingThem)
{
    ShuffleBag bag;
    bag.order = ids("x y z");
    ScriptedBits none;
    const auto notX = [](const StreamID& id) { return id != s("x"); };
    EXPECT_EQ(bag.next(members("x y z"), none, notX), s("y"));
    // y is moved up to the cursor before the cursor steps past it. That keeps everything before
    // the cursor dealt, and x stays next in line.
    EXPECT_EQ(bag.order, ids("y x z"));
    EXPECT_EQ(bag.cursor, 1);
    EXPECT_EQ(bag.upcoming(), ids("x z"));
}

TEST(ShuffleBag, FastStartDealsTheChosenCandidateAndKeepsThePassedOver)
{
    ShuffleBag bag;
    bag.order = ids("a b c d e");
    bag.cursor = 1;
    ScriptedBits none;
    const auto notC = [](const StreamID& id) { return id != s("c"); };
    std::vector<StreamID> offered;
    // Cursor 1 leaves b c d e undealt; c is ineligible, so the callback sees b d e. Its answer
    // indexes that list, not the order: 2 means e, which moves to place 1 while b c d slide back.
    const auto dealt = bag.next(members("a b c d e"), 3, none, notC, [&](const std::vector<StreamID>& candidates) {
        offered = candidates;
        return std::int64_t{2};
    });
    EXPECT_EQ(offered, ids("b d e"));
    EXPECT_EQ(dealt, s("e"));
    EXPECT_EQ(bag.order, ids("a e b c d"));
    EXPECT_EQ(bag.cursor, 2);

    // Candidates 0 behaves as 1, and answers outside the list are clamped.
    ShuffleBag zero;
    zero.order = ids("a b");
    std::size_t count = 0;
    EXPECT_EQ(zero.next(members("a b"), 0, none, always,
                        [&](const auto& c) {
                            count = c.size();
                            return std::int64_t{9};
                        }),
              s("a"));
    EXPECT_EQ(count, 1u);
    ShuffleBag clamp;
    clamp.order = ids("a b c");
    // -4 clamps to index 0 and deals a. The next call then has b and c to offer, and 40 clamps to
    // the last of them.
    EXPECT_EQ(clamp.next(members("a b c"), 3, none, always, [](const auto&) { return std::int64_t{-4}; }), s("a"));
    EXPECT_EQ(clamp.next(members("a b c"), 3, none, always, [](const auto&) { return std::int64_t{40}; }), s("c"));
}

TEST(ShuffleBag, NothingEligibleKeepsTheRebuiltCycle)
{
    ShuffleBag bag;
    bag.order = ids("a b");
    bag.cursor = 2;
    bag.recent = ids("a b");
    // The words cover a single rebuild. b was dealt last but may still lead, as two members avoid
    // nothing; recent stays as it was because no entry is dealt.
    auto bits = units({0.5, 0.1});
    EXPECT_FALSE(bag.next(members("a b"), bits, [](const StreamID&) { return false; }));
    EXPECT_EQ(bag.order, ids("b a"));
    EXPECT_EQ(bag.cursor, 0);
    EXPECT_EQ(bag.recent, ids("a b"));

    ShuffleBag empty;
    ScriptedBits none;
    EXPECT_FALSE(empty.next({}, none, always));
}

TEST(ShuffleBag, RecentHoldsTheLastThreeDealt)
{
    ShuffleBag bag;
    bag.order = ids("a b c d e f");
    ScriptedBits none;
    // Five deals out of six do not reach the end, so no rebuild needs a word. recent lists the
    // oldest first and has dropped a and b.
    for (int i = 0; i < 5; ++i)
        bag.next(members("a b c d e f"), none, always);
    EXPECT_EQ(bag.recent, ids("c d e"));
}

struct MergeCase {
    const char* name;
    const char* order;
    std::int64_t cursor;
    const char* recent;
    const char* members;
    std::vector<std::uint64_t> words;
    const char* expectOrder;
    std::int64_t expectCursor;
    const char* expectRecent;
};

TEST(ShuffleBag, MergeKeepsDealtEntriesCountedAndPlacesNewOnesAhead)
{
    // A dropped entry before the cursor pulls it back: losing a takes cursor 2 to 1, while losing
    // c leaves 2. The second a in a b a c counted as dealt, so cursor 4 becomes 3. New ids go in
    // one at a time, anywhere from the cursor to the end: with a alone and cursor 0, c picks place
    // 1 of two, giving a c, then b picks place 0 of three, giving b a c.
    const MergeCase cases[] = {
        {"drop before cursor", "a b c d", 2, "a b", "b c d", {}, "b c d", 1, "b"},
        {"drop after cursor", "a b c d", 2, "a b", "a b d", {}, "a b d", 2, "a b"},
        {"negative cursor", "a b c", -5, "", "a b c", {}, "a b c", 0, ""},
        {"cursor beyond end", "a b c", 40, "", "a b c", {}, "a b c", 3, ""},
        {"duplicates dropped", "a b a c", 4, "", "a b c", {}, "a b c", 3, ""},
        // cursor 4 of 4: the range 4...4 still takes a draw; the second new one picks 4...5.
        {"append at the end",
         "a b c d",
         4,
         "",
         "a b c d e f",
         {rangeWord(0, 1), rangeWord(0, 2)},
         "a b c d f e",
         4,
         ""},
        {"second after the first",
         "a b c d",
         4,
         "",
         "a b c d e f",
         {rangeWord(0, 1), rangeWord(1, 2)},
         "a b c d e f",
         4,
         ""},
        {"new in given order", "a", 0, "", "c a b", {rangeWord(1, 2), rangeWord(0, 3)}, "b a c", 0, ""},
    };
    for (const auto& c : cases) {
        ShuffleBag bag{ids(c.order), c.cursor, ids(c.recent)};
        ScriptedBits bits{c.words};
        bag.merge(ids(c.members), bits);
        EXPECT_EQ(bag.order, ids(c.expectOrder)) << c.name;
        EXPECT_EQ(bag.cursor, c.expectCursor) << c.name;
        EXPECT_EQ(bag.recent, ids(c.expectRecent)) << c.name;
        EXPECT_EQ(bits.left(), 0u) << c.name;
    }
}

TEST(ShuffleBag, JsonNeedsAllThreeMembersAndValidIds)
{
    const ShuffleBag bag{ids("a b"), 1, ids("a")};
    const auto json = bag.encode();
    EXPECT_EQ(json, nlohmann::json::parse(R"({"order":["sc:a/mix","sc:b/mix"],"cursor":1,"recent":["sc:a/mix"]})"));
    EXPECT_EQ(ShuffleBag::decode(json), bag);
    // Taken as stored: nothing clamped.
    EXPECT_EQ(ShuffleBag::decode(nlohmann::json::parse(R"({"order":[],"cursor":-5,"recent":[],"x":1})"))->cursor, -5);
    // One bad id or type fails the whole decode instead of dropping the entry, and all three keys
    // are needed. An unknown key such as x above is ignored.
    for (const char* bad : {
             R"({"order":[],"cursor":0})",
             R"({"order":[],"recent":[]})",
             R"({"order":["sc:a/mix","nope"],"cursor":0,"recent":[]})",
             R"({"order":[],"cursor":0,"recent":["jazz-fm"]})",
             R"({"order":[],"cursor":0.5,"recent":[]})",
             R"({"order":{},"cursor":0,"recent":[]})",
         })
        EXPECT_FALSE(ShuffleBag::decode(nlohmann::json::parse(bad))) << bad;
}
