// The daily rotation: keys, day numbers, the passes of choose, due and the stored state.
#include "Catalog/Curation/Rotation.hpp"

#include <gtest/gtest.h>

using namespace curation;
using Rotation::Candidate;
using Rotation::Origin;

namespace {

// This is 2026-12-13 counted in days from the epoch, as the JSON test at the end of the file
// shows.
constexpr std::int64_t rotationDay = 20800;

// The default falls one hour after midnight UTC, which leaves room for a later run on the same
// day.
std::chrono::sys_seconds rotationAt(std::int64_t day, std::int64_t second = 3600)
{
    return std::chrono::sys_seconds{std::chrono::seconds{day * 86400 + second}};
}

// Builds a curated stream that is not a radio and has no creator or groups, so only its genres,
// tier and display history can affect its place.
Candidate rotationMix(std::string id, std::vector<std::string> genres = {"house"}, std::int64_t tier = 0)
{
    return Candidate{std::move(id), std::move(genres), Origin::curated, false, "", {}, tier};
}

Candidate rotationRadio(std::string id, std::string creator, std::int64_t tier = 0)
{
    return Candidate{std::move(id), {"house"}, Origin::curated, true, std::move(creator), {}, tier};
}

// A genre without a list gives an empty vector, so tests can compare or count without checking for
// the key first. Calling front() on the result still needs a size check.
std::vector<std::string> rotationList(const Rotation::Choice& choice, const std::string& genre)
{
    const auto it = choice.lists.find(genre);
    return it == choice.lists.end() ? std::vector<std::string>{} : it->second;
}

} // namespace

TEST(Rotation, ShuffleKeyAndDays)
{
    // Fixed values pin the key function itself: a changed hash would reorder the lists of every
    // day, which a comparison between two calls could not reveal.
    EXPECT_EQ(Rotation::shuffleKey("yt:dQw4w9WgXcQ", 0), 224026841348335118ULL);
    EXPECT_EQ(Rotation::shuffleKey("yt:dQw4w9WgXcQ", 20800), 16980801428602811444ULL);
    EXPECT_NE(Rotation::shuffleKey("a", -1), Rotation::shuffleKey("a", 1));
    // Days are rounded down, not towards zero: one second before the epoch belongs to day -1,
    // where plain integer division would give 0.
    EXPECT_EQ(Rotation::dayNumber(std::chrono::sys_seconds{std::chrono::seconds{-1}}), -1);
    EXPECT_EQ(Rotation::dayNumber(std::chrono::sys_seconds{std::chrono::seconds{86399}}), 0);
    EXPECT_EQ(Rotation::dayNumber(std::chrono::sys_seconds{std::chrono::seconds{86400}}), 1);
    RotationState state;
    // A stream never shown gets the smallest possible day, so it sorts before anything shown,
    // whatever the date.
    EXPECT_EQ(Rotation::lastShown("yt:x", state), std::numeric_limits<std::int64_t>::min());
    state.shown["yt:x"] = rotationAt(5, 86399);
    EXPECT_EQ(Rotation::lastShown("yt:x", state), 5);
    EXPECT_EQ(RotationPolicy::everything().perGenre, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(RotationPolicy::everything().radio, 2);
}

// Six tier 0 and four tier 1 streams compete for three places. Passing the returned state back in
// is what lets a second run on the same day repeat its choice.
TEST(Rotation, SameDayKeepsTierZeroPicks)
{
    std::vector<Candidate> candidates;
    for (int i = 0; i < 6; ++i)
        candidates.push_back(rotationMix("mc:a/t0-" + std::to_string(i)));
    for (int i = 0; i < 4; ++i)
        candidates.push_back(rotationMix("mc:a/t1-" + std::to_string(i), {"house"}, 1));
    RotationPolicy policy;
    policy.perGenre = 3;
    const auto first = Rotation::choose({"house"}, candidates, {}, {}, policy, rotationAt(rotationDay));
    const auto firstList = rotationList(first, "house");
    ASSERT_EQ(firstList.size(), 3u);
    EXPECT_EQ(first.state.day, rotationDay);

    // A repeated pick gets the time of the later run as its shown date, although the list itself
    // stays the same.
    const auto later = rotationAt(rotationDay, 7200);
    const auto second = Rotation::choose({"house"}, candidates, {}, first.state, policy, later);
    EXPECT_EQ(rotationList(second, "house"), firstList);
    EXPECT_EQ(second.state.day, rotationDay);
    for (const auto& id : firstList)
        EXPECT_EQ(second.state.shown.at(id), later);

    // The next day the never-shown streams come first.
    const auto next = Rotation::choose({"house"}, candidates, {}, first.state, policy, rotationAt(rotationDay + 1));
    // Three of the six tier 0 streams have not been shown yet, exactly enough to fill the cap of 3
    // without repeating any.
    for (const auto& id : rotationList(next, "house"))
        EXPECT_EQ(std::ranges::count(firstList, id), 0) << id;

    // Tier 1 picks of the same day are not preferred.
    policy.perGenre = 2;
    std::vector<Candidate> tierOne;
    for (int i = 0; i < 6; ++i)
        tierOne.push_back(rotationMix("mc:b/t1-" + std::to_string(i), {"house"}, 1));
    // Two of six are taken first, which leaves four never shown. The second run on the same day
    // therefore picks two different ones, unlike the tier 0 case above.
    const auto one = Rotation::choose({"house"}, tierOne, {}, {}, policy, rotationAt(rotationDay));
    const auto two = Rotation::choose({"house"}, tierOne, {}, one.state, policy, rotationAt(rotationDay, 7200));
    for (const auto& id : rotationList(two, "house"))
        EXPECT_EQ(std::ranges::count(rotationList(one, "house"), id), 0) << id;
}

// The id mc:a/y appears twice, first in tier 2 with two genres and then in tier 0 with one. The
// first entry counts: forcing lists it in techno too, and without force it stays out.
TEST(Rotation, ForcedBeyondCapAndTierTwo)
{
    RotationPolicy policy;
    policy.perGenre = 1;
    const std::vector<Candidate> candidates{rotationMix("mc:a/x"), rotationMix("mc:a/y", {"house", "techno"}, 2),
                                            rotationMix("mc:a/z", {}, 2), rotationMix("mc:a/y", {"house"}, 0)};
    // The forced mc:a/y uses up the single house place, so mc:a/x is left out. The forced
    // mc:a/ghost matches no candidate and is ignored.
    const auto choice = Rotation::choose({"house", "techno"}, candidates, {"mc:a/y", "mc:a/ghost"}, {}, policy,
                                         rotationAt(rotationDay));
    EXPECT_EQ(rotationList(choice, "house"), (std::vector<std::string>{"mc:a/y"}));
    EXPECT_EQ(rotationList(choice, "techno"), (std::vector<std::string>{"mc:a/y"}));

    // With room to spare the forced stream still comes first, ahead of the tier 0 stream. The
    // candidate without genres appears nowhere.
    policy.perGenre = 16;
    const auto more = Rotation::choose({"house"}, candidates, {"mc:a/y"}, {}, policy, rotationAt(rotationDay));
    EXPECT_EQ(rotationList(more, "house"), (std::vector<std::string>{"mc:a/y", "mc:a/x"}));
    // Tier 2 without force is never listed.
    const auto unforced = Rotation::choose({"house"}, candidates, {}, {}, policy, rotationAt(rotationDay));
    EXPECT_EQ(rotationList(unforced, "house"), (std::vector<std::string>{"mc:a/x"}));
}

// Radios fill their places in two passes, first one station per creator and then a further station
// of a creator already used. Only after that come the other streams, and last the radios left
// over.
TEST(Rotation, RadioPasses)
{
    RotationPolicy policy;
    policy.perGenre = 2;
    const std::vector<Candidate> sameCreator{rotationRadio("radio:a", "C"), rotationRadio("radio:b", "C"),
                                             rotationRadio("radio:c", "C"), rotationMix("mc:a/x")};
    // All stations share creator C, so the first pass yields one and the second pass another.
    // Those two fill the cap of 2 and the mix gets no place.
    const auto choice = Rotation::choose({"house"}, sameCreator, {}, {}, policy, rotationAt(rotationDay));
    const auto list = rotationList(choice, "house");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_TRUE(std::ranges::all_of(list, [](const std::string& id) { return id.starts_with("radio:"); }));
    // Uncapped: the second radio pass takes the next station of C, the third waits for the others.
    policy.perGenre = 16;
    const auto uncapped =
        rotationList(Rotation::choose({"house"}, sameCreator, {}, {}, policy, rotationAt(rotationDay)), "house");
    ASSERT_EQ(uncapped.size(), 4u);
    EXPECT_TRUE(uncapped[0].starts_with("radio:") && uncapped[1].starts_with("radio:"));
    EXPECT_EQ(uncapped[2], "mc:a/x");

    // Another creator's station wins the first pass over the second station of C.
    const std::vector<Candidate> mixed{rotationRadio("radio:a", "C"), rotationRadio("radio:b", "C"),
                                       rotationRadio("radio:d", "D"), rotationMix("mc:a/x")};
    policy.perGenre = 16;
    auto withOther = rotationList(Rotation::choose({"house"}, mixed, {}, {}, policy, rotationAt(rotationDay)), "house");
    ASSERT_EQ(withOther.size(), 4u);
    // The day's order decides which of the two radios comes first, so both are sorted before the
    // check. One is a station of C, and radio:d sorts after either of them.
    std::ranges::sort(withOther.begin(), withOther.begin() + 2);
    EXPECT_EQ(withOther[1], "radio:d");
    EXPECT_EQ(withOther[2], "mc:a/x"); // the others before the third radio

    // radio 0: no radio pass, but radios fill what the others leave.
    policy.radio = 0;
    const auto none =
        rotationList(Rotation::choose({"house"}, mixed, {}, {}, policy, rotationAt(rotationDay)), "house");
    EXPECT_EQ(none.front(), "mc:a/x");
    EXPECT_EQ(none.size(), 4u);

    // A tier-1 radio takes a radio place before tier-0 others.
    policy = RotationPolicy{};
    const auto tierOne =
        rotationList(Rotation::choose({"house"}, {rotationMix("mc:a/x"), rotationRadio("radio:r", "R", 1)}, {}, {},
                                      policy, rotationAt(rotationDay)),
                     "house");
    EXPECT_EQ(tierOne, (std::vector<std::string>{"radio:r", "mc:a/x"}));
}

// Streams of the same group are held back in an early pass so that one label cannot crowd out the
// rest.
TEST(Rotation, GroupsWaitForUngroupedPass)
{
    std::vector<Candidate> candidates;
    for (const char* id : {"mc:g/1", "mc:g/2", "mc:g/3"}) {
        candidates.push_back(rotationMix(id));
        candidates.back().groups = {"label", "label"};
    }
    candidates.push_back(rotationMix("mc:o/1"));
    // The order within a pass depends on the day, so the checks only ask that the ungrouped stream
    // is among the first three and that a grouped one is last.
    const auto list = rotationList(
        Rotation::choose({"house"}, candidates, {}, {}, RotationPolicy{}, rotationAt(rotationDay)), "house");
    ASSERT_EQ(list.size(), 4u);
    // The grouped pass takes two of the group and the ungrouped stream; the third waits.
    EXPECT_EQ(std::ranges::count(std::vector<std::string>(list.begin(), list.begin() + 3), std::string("mc:o/1")), 1);
    EXPECT_TRUE(list.back().starts_with("mc:g/"));
}

// A stream with two genres needs a free place in both. With a cap of 1, whichever candidate comes
// first decides: the shared stream fills both lists at once, or a single-genre stream blocks it
// from both.
TEST(Rotation, TwoGenresCountInBoth)
{
    RotationPolicy policy;
    policy.perGenre = 1;
    // The shared stream is listed in both genres or in neither.
    const std::vector<Candidate> candidates{rotationMix("mc:a/both", {"house", "techno", "house"}),
                                            rotationMix("mc:a/t", {"techno"}), rotationMix("mc:a/h", {"house"})};
    const auto choice = Rotation::choose({"techno", "house"}, candidates, {}, {}, policy, rotationAt(rotationDay));
    EXPECT_EQ(rotationList(choice, "house").size(), 1u);
    EXPECT_EQ(rotationList(choice, "techno").size(), 1u);
    const bool bothListed = rotationList(choice, "house").front() == "mc:a/both";
    EXPECT_EQ(rotationList(choice, "techno").front() == "mc:a/both", bothListed);

    // Techno already full through a forced stream: the shared candidate may not enter house.
    const auto full =
        Rotation::choose({"techno", "house"}, candidates, {"mc:a/t"}, {}, policy, rotationAt(rotationDay));
    EXPECT_EQ(rotationList(full, "techno"), (std::vector<std::string>{"mc:a/t"}));
    EXPECT_EQ(rotationList(full, "house"), (std::vector<std::string>{"mc:a/h"}));
    EXPECT_FALSE(full.lists.contains("jazz"));
}

// A follow never shown before takes the first place, and an ordinary stream never shown takes the
// second. The follow shown nine days ago has no such advantage and is left out with mc:a/old.
TEST(Rotation, NewFollowsAndShown)
{
    RotationState state;
    state.shown["mc:a/old"] = rotationAt(rotationDay - 3);
    state.shown["mc:a/gone"] = rotationAt(rotationDay - 3);
    state.shown["mc:a/f-old"] = rotationAt(rotationDay - 9);
    auto followNew = rotationMix("mc:a/f-new");
    followNew.origin = Origin::follow;
    auto followOld = rotationMix("mc:a/f-old");
    followOld.origin = Origin::follow;
    RotationPolicy policy;
    policy.perGenre = 2;
    const auto choice = Rotation::choose(
        {"house"},
        {rotationMix("mc:a/old"), followOld, rotationMix("mc:a/never"), followNew, rotationMix("mc:a/other", {"jazz"})},
        {}, state, policy, rotationAt(rotationDay));
    EXPECT_EQ(rotationList(choice, "house"), (std::vector<std::string>{"mc:a/f-new", "mc:a/never"}));
    EXPECT_FALSE(choice.lists.contains("jazz"));
    // Shown dates of ids that are no longer candidates are removed, which keeps the state from
    // growing without end.
    EXPECT_FALSE(choice.state.shown.contains("mc:a/gone"));
    // A candidate that was not listed keeps its old date, so its waiting time goes on counting.
    EXPECT_EQ(choice.state.shown.at("mc:a/old"), state.shown.at("mc:a/old"));
    EXPECT_EQ(choice.state.shown.at("mc:a/never"), rotationAt(rotationDay));
    // The four are the two listed streams plus mc:a/old and mc:a/f-old. The jazz stream was not
    // listed and gets no date.
    EXPECT_EQ(choice.state.shown.size(), 4u);
}

TEST(Rotation, Due)
{
    RotationState state;
    std::vector<DiscoveredStream> streams(5);
    for (int i = 0; i < 5; ++i)
        streams[static_cast<std::size_t>(i)].id = "yt:stream" + std::to_string(i) + "xxx";
    state.shown[streams[0].id] = rotationAt(rotationDay - 1);
    state.shown[streams[1].id] = rotationAt(rotationDay - 5);
    RotationPolicy policy;
    const auto all = Rotation::due(streams, state, policy, rotationAt(rotationDay));
    ASSERT_EQ(all.size(), 5u);
    // The three never-shown streams come first in the day's order, so only their absence from the
    // state is checked. After them the one shown five days ago precedes yesterday's.
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_FALSE(state.shown.contains(all[i].id));
    EXPECT_EQ(all[3].id, streams[1].id);
    EXPECT_EQ(all[4].id, streams[0].id);
    policy.checkAhead = 2;
    EXPECT_EQ(Rotation::due(streams, state, policy, rotationAt(rotationDay)).size(), 2u);
    // A negative limit behaves like zero and must not turn into a huge unsigned count.
    policy.checkAhead = -1;
    EXPECT_TRUE(Rotation::due(streams, state, policy, rotationAt(rotationDay)).empty());
}

// An unset day is left out while empty lists and shown are written, and unknown keys are ignored
// on reading. Wrong types, a date without a time and a top-level array are refused.
TEST(RotationState, JSON)
{
    EXPECT_EQ(RotationState{}.encode().dump(), R"({"lists":{},"shown":{}})");
    EXPECT_EQ(RotationState::decode(nlohmann::json::object()).value(), RotationState{});
    RotationState state{rotationDay, {{"house", {"yt:a", "yt:b"}}}, {{"yt:a", rotationAt(rotationDay, 0)}}};
    const auto json = state.encode();
    EXPECT_EQ(json.dump(),
              R"({"day":20800,"lists":{"house":["yt:a","yt:b"]},"shown":{"yt:a":"2026-12-13T00:00:00Z"}})");
    auto withExtra = json;
    withExtra["other"] = 1;
    EXPECT_EQ(RotationState::decode(withExtra).value(), state);
    for (const char* bad :
         {R"({"day": "1"})", R"({"lists": []})", R"({"lists": {"h": [1]}})", R"({"shown": {"a": "2026-12-14"}})", "[]"})
        EXPECT_FALSE(RotationState::decode(nlohmann::json::parse(bad))) << bad;
}
