// The refresh state file: lenient top level, strict records and dates, the version rule, the
// written form, and the folding of health verdicts into records.
#include "Catalog/Curation/RefreshState.hpp"

#include "Core/Iso8601.hpp"

#include <gtest/gtest.h>

using namespace curation;

namespace {

// An unparsable date is reported as a test failure and replaced by the epoch, so the caller
// carries on with a valid value instead of reading an empty result.
std::chrono::sys_seconds stateDate(std::string_view text)
{
    auto date = core::Iso8601::parseSeconds(text);
    EXPECT_TRUE(date) << text;
    return date.value_or(std::chrono::sys_seconds{});
}

// When decoding unexpectedly succeeds the result is an empty string, which would satisfy an
// EXPECT_NE in the caller. The expectation inside this helper is what makes that case fail.
std::string stateError(std::string_view bytes)
{
    auto state = RefreshState::decode(bytes);
    EXPECT_FALSE(state) << bytes;
    return state ? std::string() : state.error().description();
}

// Gives a value to publishedAt and to the rotation day, which the encoder leaves out when they are
// unset. Nested objects are packed more tightly than the encoder writes them, so this text serves
// as decoder input and not as expected output.
const char* const fullStateFile = R"({
  "discovery": {"house": {"picks": [{"id": "yt:dQw4w9WgXcQ", "source": "youtube", "ref": "dQw4w9WgXcQ",
      "title": "T", "creator": "C", "account": "youtube:UC1", "plays": 10, "verified": true, "fit": 4,
      "judgedAt": "2026-12-01T00:00:00Z", "pickedAt": "2026-12-02T00:00:00Z"}], "pool": []}},
  "follows": {"house/mixcloud:acc": {"items": [{"id": "mc:acc/mix", "source": "mixcloud", "ref": "acc/mix",
      "title": "T", "creator": "C", "weight": 1.0, "firstSeen": "2026-11-01T00:00:00Z"}],
      "listedAt": "2026-12-10T00:00:00Z", "wording": "w"}},
  "health": {"yt:aaaaaaaaaaa": {"definitive": false, "failingSince": "2026-12-01T00:00:00Z", "failures": 2,
      "lastChecked": "2026-12-05T00:00:00Z", "reason": "timed out"}},
  "judged": {"yt:bbbbbbbbbbb": "2026-12-03T04:05:06Z"},
  "publishedAt": "2026-12-13T10:00:00Z",
  "revision": 2026121300,
  "rotation": {"day": 20800, "lists": {"house": ["yt:dQw4w9WgXcQ"]}, "shown": {}},
  "version": 3
})";

} // namespace

// A missing version counts as the current one and missing sections as empty, so decoding an empty
// object equals a default-constructed state.
TEST(RefreshStateFile, EmptyObjectIsAFirstRun)
{
    auto state = RefreshState::decode("{}");
    ASSERT_TRUE(state) << state.error().description();
    EXPECT_EQ(*state, RefreshState());
    EXPECT_EQ(state->version, 3);
}

// Empty maps and a zero revision are still written, while the unset publishedAt and rotation day
// are left out. Keys are sorted, the indent is two spaces and exactly one line feed ends the file.
TEST(RefreshStateFile, WrittenFormKeysAndLineFeed)
{
    auto state = RefreshState::decode(R"({"version": 3})");
    ASSERT_TRUE(state);
    auto bytes = state->encoded();
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, "{\n"
                      "  \"discovery\": {},\n"
                      "  \"follows\": {},\n"
                      "  \"health\": {},\n"
                      "  \"judged\": {},\n"
                      "  \"revision\": 0,\n"
                      "  \"rotation\": {\n"
                      "    \"lists\": {},\n"
                      "    \"shown\": {}\n"
                      "  },\n"
                      "  \"version\": 3\n"
                      "}\n");
}

// The byte comparison is between the first and the second encoding, not with the input text, whose
// layout differs.
TEST(RefreshStateFile, FullFileRoundTripsByteForByte)
{
    auto state = RefreshState::decode(fullStateFile);
    ASSERT_TRUE(state) << state.error().description();
    EXPECT_EQ(state->health.at("yt:aaaaaaaaaaa").failures, 2);
    EXPECT_EQ(state->judged.at("yt:bbbbbbbbbbb"), stateDate("2026-12-03T04:05:06Z"));
    EXPECT_EQ(state->follows.at("house/mixcloud:acc").wording, "w");
    EXPECT_EQ(state->discovery.at("house").picks.size(), 1u);
    const auto once = state->encoded();
    ASSERT_TRUE(once);
    EXPECT_TRUE(once->ends_with("}\n") && !once->ends_with("\n\n"));
    // Pins the place of the optional key: at the top level, directly before revision, with the
    // date written in whole seconds and a Z.
    EXPECT_NE(once->find("\"publishedAt\": \"2026-12-13T10:00:00Z\",\n  \"revision\""), std::string::npos);
    auto again = RefreshState::decode(*once);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *state);
    EXPECT_EQ(again->encoded(), once);
}

TEST(RefreshStateFile, VersionRule)
{
    EXPECT_EQ(stateError(R"({"version": 4})"), "state version 4 is newer than this tool");
    EXPECT_EQ(stateError(R"({"version": 12, "revision": 1})"), "state version 12 is newer than this tool");
    // Older numbers and a missing version are accepted and come out as 3, so the state is written
    // back in the current version.
    for (const auto* file : {R"({"version": 0})", R"({"version": 1})", R"({"version": 2})", R"({"revision": 5})"}) {
        auto state = RefreshState::decode(file);
        ASSERT_TRUE(state) << file;
        EXPECT_EQ(state->version, 3) << file;
    }
    // A newer file that does not decode reports the decode error.
    EXPECT_NE(stateError(R"({"version": 4, "health": []})"), "state version 4 is newer than this tool");
}

TEST(RefreshStateFile, RefusedFiles)
{
    // Whole numbers must be JSON integers, so 3.0 is refused although it equals 3. Dates must be
    // whole seconds in UTC: even a fraction of .000 or an offset is refused. One bad record
    // anywhere fails the whole file.
    for (const auto* file : {
             "",
             "[]",
             "not json",
             R"({"version": 3.5})",
             R"({"version": 3.0})",
             R"({"revision": "1"})",
             R"({"publishedAt": "2026-12-13T10:00:00.5Z"})",
             R"({"publishedAt": "2026-12-13T10:00:00+01:00"})",
             R"({"judged": {"yt:x": "2026-12-13T10:00:00.000Z"}})",
             R"({"health": {"yt:x": {"definitive": false, "failingSince": "2026-12-01T00:00:00.1Z", "failures": 2,
                 "lastChecked": "2026-12-05T00:00:00Z", "reason": "r"}}})",
             R"({"health": {"yt:x": {"definitive": false, "failingSince": "2026-12-01T00:00:00Z",
                 "lastChecked": "2026-12-05T00:00:00Z", "reason": "r"}}})",
             R"({"health": {"yt:x": {"definitive": false, "failingSince": "2026-12-01T00:00:00Z", "failures": 2.5,
                 "lastChecked": "2026-12-05T00:00:00Z", "reason": "r"}}})",
             R"({"follows": {"k": {"listedAt": "2026-12-10T00:00:00Z"}}})",
             R"({"follows": {"k": {"items": [], "listedAt": "2026-12-10T00:00:00.25Z"}}})",
             R"({"follows": []})",
             R"({"rotation": {"shown": {"yt:x": "2026-12-10T00:00:00.25Z"}}})",
             R"({"discovery": {"house": {"pool": [{"id": "x"}]}}})",
         })
        EXPECT_FALSE(RefreshState::decode(file)) << file;
}

// Only items is required in a follow state; listedAt and wording may be missing. The unknown
// top-level key is ignored.
TEST(RefreshStateFile, FollowStateWithOnlyItems)
{
    auto state = RefreshState::decode(R"({"follows": {"k": {"items": []}}, "other": 1})");
    ASSERT_TRUE(state) << state.error().description();
    EXPECT_EQ(state->follows.at("k"), FollowState());
}

TEST(RefreshStateHealth, RecordFoldsVerdicts)
{
    RefreshState state;
    const auto t1 = stateDate("2026-12-01T00:00:00Z");
    const auto t2 = stateDate("2026-12-02T00:00:00Z");
    const auto t3 = stateDate("2026-12-03T00:00:00Z");
    // Neither an unknown nor an ok verdict starts a record, so an id without failures takes no
    // space in the state.
    state.record(HealthVerdict::unknown("no answer"), "yt:a", t1);
    state.record(HealthVerdict::ok(), "yt:a", t1);
    EXPECT_TRUE(state.health.empty());

    // The first failure sets both dates to t1. The second moves only lastChecked to t2, raises the
    // count to 2 and replaces the reason, so failingSince still marks the start of the streak.
    state.record(HealthVerdict::unreachable("timed out"), "yt:a", t1);
    state.record(HealthVerdict::unreachable("timed out again"), "yt:a", t2);
    EXPECT_EQ(state.health.at("yt:a"), (HealthRecord{t1, t2, 2, false, "timed out again"}));
    state.record(HealthVerdict::gone("removed"), "yt:a", t3);
    EXPECT_EQ(state.health.at("yt:a"), (HealthRecord{t1, t3, 3, true, "removed"}));

    // An unknown verdict says nothing about the stream, so the record keeps t3 as its last check.
    state.record(HealthVerdict::unknown("probe failed"), "yt:a", t3 + std::chrono::hours{1});
    EXPECT_EQ(state.health.at("yt:a").lastChecked, t3);
    // The definitive flag follows the latest failing verdict: a mere unreachable clears what gone
    // had set.
    state.record(HealthVerdict::unreachable("flaky"), "yt:a", t3 + std::chrono::hours{2});
    EXPECT_FALSE(state.health.at("yt:a").definitive);

    // One ok ends the streak by erasing the record, so a later failure starts again from a count
    // of one.
    state.record(HealthVerdict::ok(), "yt:a", t3);
    EXPECT_TRUE(state.health.empty());

    // The count stays at the largest value, since adding one more would overflow a signed integer.
    state.health["yt:b"] = HealthRecord{t1, t1, std::numeric_limits<std::int64_t>::max(), false, "r"};
    state.record(HealthVerdict::gone("g"), "yt:b", t2);
    EXPECT_EQ(state.health.at("yt:b").failures, std::numeric_limits<std::int64_t>::max());
}
