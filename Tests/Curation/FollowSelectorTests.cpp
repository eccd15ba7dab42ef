// Follow selection: the worked example, rendering, every skip reason, ordering and stability.
#include "Catalog/Curation/FollowSelector.hpp"

#include "CurationTestJSON.hpp"

#include <gtest/gtest.h>

using namespace curation;
using curationtest::json;

namespace {

// A fixed clock makes ages and firstSeen values exact and repeatable.
const std::chrono::sys_seconds followNow{std::chrono::seconds{1'800'000'000}};

// ADD_FAILURE records the failure without returning, which is needed here because the ASSERT
// macros work only in functions that return void.
FollowRule followRule(std::string_view entry)
{
    auto rule = FollowRule::parseEntry(json(entry), *catalog::GenreID::fromRawValue("house"));
    if (!rule)
        ADD_FAILURE() << entry << ": " << rule.error().message;
    return rule.value();
}

// The default of 3600 seconds is 60 minutes and clears the default minimum of 50, so a test about
// something else is not tripped by duration. ageSeconds counts back from followNow: a negative
// value gives a date in the future, and leaving it out gives an upload without a date.
FollowUpload followUpload(std::string ref, std::string name, std::optional<std::int64_t> seconds = 3600,
                          std::optional<std::int64_t> ageSeconds = std::nullopt)
{
    FollowUpload u{std::move(ref), std::move(name), "Some Label", seconds, std::nullopt, std::nullopt};
    if (ageSeconds)
        u.publishedAt = followNow - std::chrono::seconds{*ageSeconds};
    return u;
}

// The bare {name} template adds no text of its own, so the result shows just the cleaning done by
// render.
std::optional<std::string> renderName(std::string name)
{
    return FollowSelector::render("{name}", {{"name", std::move(name)}});
}

// Keeps the order of the picks, so comparing the result checks the ranking as well as the choice.
std::vector<std::string> pickedRefs(const FollowSelector::Selection& selection)
{
    std::vector<std::string> refs;
    for (const auto& stream : selection.picked)
        refs.push_back(stream.ref);
    return refs;
}

} // namespace

TEST(FollowSelector, WorkedExample)
{
    const auto rule = followRule(
        R"({"source": "mixcloud", "account": "somelabel", "parse": "^(?<show>.+?) \u2013 (?<creator>.+)$", "title": "{show}"})");
    const auto selection =
        FollowSelector::select(rule,
                               {followUpload("somelabel/a", "Night Drive 12 \u2013 DJ Example\U0001F525"),
                                followUpload("somelabel/b", "Special broadcast")},
                               {}, {}, false, followNow);
    ASSERT_EQ(selection.picked.size(), 2u);
    EXPECT_TRUE(selection.skipped.empty());
    // The named group show fills the template. The creator comes from the group of that name
    // although the rule has no creator template, and its trailing emoji is removed.
    EXPECT_EQ(selection.picked[0].title, "Night Drive 12");
    EXPECT_EQ(selection.picked[0].creator, "DJ Example");
    EXPECT_EQ(selection.picked[0].id, "mc:somelabel/a");
    EXPECT_EQ(selection.picked[0].source, catalog::SourceKind::mixcloud);
    // There is no previous stream for this id, so it counts as first seen now.
    EXPECT_EQ(selection.picked[0].firstSeen, followNow);
    // This name has no dash, so parse finds nothing and {show} cannot be filled. The title falls
    // back to the whole name and the creator to the uploader's label.
    EXPECT_EQ(selection.picked[1].title, "Special broadcast");
    EXPECT_EQ(selection.picked[1].creator, "Some Label");
}

TEST(FollowSelector, Render)
{
    // The emoji goes first and the separator left hanging at the end is trimmed together with its
    // spaces.
    EXPECT_EQ(renderName("\U0001F525 Live Set | "), "Live Set");
    EXPECT_EQ(renderName("  Deep   \nHouse  "), "Deep House");
    // When nothing but separators is left the answer is nullopt, not an empty string, so a caller
    // can tell that there is no usable text.
    EXPECT_EQ(renderName("- \u00B7 -- \u00B7"), std::nullopt);
    EXPECT_EQ(renderName("Keep #1 \u00A9 \u2122 *"), "Keep #1 \u00A9 \u2122 *");
    // Joiner, variation selector, keycap mark, tag character and sun sign vanish without leaving a
    // space behind.
    EXPECT_EQ(renderName("A\u200D\uFE0F\u20E3\U000E0041\u2600B"), "AB");
    EXPECT_EQ(renderName("\xff ok"), "\uFFFD ok");
    EXPECT_EQ(FollowSelector::render("{missing}", {}), std::nullopt);
    // Substitution is a single pass: {a} becomes the text "{b1}", which is not expanded again,
    // while the real {b1} becomes x. A malformed placeholder and a lone brace stay as they are.
    EXPECT_EQ(FollowSelector::render("{a} {b1} {1x} {", {{"a", "{b1}"}, {"b1", "x"}}), "{b1} x {1x} {");
    EXPECT_EQ(renderName(std::string(250, 'x')), std::string(200, 'x'));
}

TEST(FollowSelector, SkipReasons)
{
    constexpr std::int64_t days30 = 30 * 86400;
    // Limits are tried on both sides. 2999 seconds is 49 min 59 s, reported as 49 in whole
    // minutes, while 3000 seconds is exactly 50 and passes. An age of exactly 30 days passes, one
    // second more does not, and a date in the future is accepted. The "studio" row is also in the
    // taken set, yet the name is the reason given, so the match is tested before the catalog. The
    // taken set holds prefixed ids such as "mc:a/x", not bare refs.
    const struct {
        std::string rule;
        FollowUpload upload;
        std::unordered_set<std::string> taken;
        std::string reason; // empty: picked
    } cases[] = {
        {R"({"source": "mixcloud", "account": "a", "minMinutes": 50})",
         followUpload("a/x", "n", 2999),
         {},
         "49 min (under 50)"},
        {R"({"source": "mixcloud", "account": "a", "minMinutes": 50})", followUpload("a/x", "n", 3000), {}, ""},
        {R"({"source": "mixcloud", "account": "a"})", followUpload("a/x", "n", std::nullopt), {}, "no duration"},
        {R"({"source": "mixcloud", "account": "a", "maxAgeDays": 30})",
         followUpload("a/x", "n", 3600, days30 + 1),
         {},
         "older than 30 days"},
        {R"({"source": "mixcloud", "account": "a", "maxAgeDays": 30})", followUpload("a/x", "n", 3600, days30), {}, ""},
        {R"({"source": "mixcloud", "account": "a", "maxAgeDays": 30})",
         followUpload("a/x", "n", 3600, -days30),
         {},
         ""},
        {R"({"source": "soundcloud", "account": "a"})", followUpload("a/Track", "n"), {}, "ref is not canonical"},
        {R"({"source": "youtube", "account": "@abc"})",
         followUpload("https://youtu.be/dQw4w9WgXcQ", "n"),
         {},
         "ref is not canonical"},
        {R"({"source": "mixcloud", "account": "a", "match": "live"})",
         followUpload("a/x", "studio"),
         {"mc:a/x"},
         "name does not match"},
        {R"({"source": "mixcloud", "account": "a", "exclude": "(?i)REPLAY"})",
         followUpload("a/x", "a replay"),
         {},
         "name matches exclude"},
        {R"({"source": "mixcloud", "account": "a"})", followUpload("a/x", "n"), {"mc:a/x"}, "already in the catalog"},
    };
    for (const auto& c : cases) {
        const auto selection = FollowSelector::select(followRule(c.rule), {c.upload}, c.taken, {}, false, followNow);
        if (c.reason.empty()) {
            EXPECT_EQ(selection.picked.size(), 1u) << c.rule;
            // The streamed message is evaluated only when the check fails, so front() is not
            // called on an empty list.
            EXPECT_TRUE(selection.skipped.empty()) << c.rule << " " << selection.skipped.front().reason;
        } else {
            EXPECT_TRUE(selection.picked.empty()) << c.rule;
            // Comparing the whole list also proves that one upload yields exactly one skip.
            EXPECT_EQ(selection.skipped, (std::vector<FollowSelector::Skip>{{c.upload.ref, c.reason}})) << c.rule;
        }
    }
    auto refused = followUpload("a/x", "n");
    // A refusal set on the upload becomes the skip reason word for word.
    refused.refusal = "private";
    const auto selection = FollowSelector::select(followRule(R"({"source": "mixcloud", "account": "a"})"), {refused},
                                                  {}, {}, false, followNow);
    EXPECT_EQ(selection.skipped, (std::vector<FollowSelector::Skip>{{"a/x", "private"}}));

    // The rule check refuses such a template; the selection must still cope with one.
    auto unchecked = followRule(R"({"source": "mixcloud", "account": "a"})");
    // Changing the field after parsing gets past the check in parseEntry, which would reject this
    // placeholder.
    unchecked.title = "{missing}";
    EXPECT_EQ(FollowSelector::select(unchecked, {followUpload("a/x", "n")}, {}, {}, false, followNow).skipped,
              (std::vector<FollowSelector::Skip>{{"a/x", "empty title or creator"}}));
    // The title is cleared first, or the upload would still be skipped for its template and the
    // broken patterns would not be seen.
    unchecked.title.reset();
    // Neither pattern compiles. A match that cannot compile filters nothing and a parse that
    // cannot compile supplies no groups, so the upload is picked under its plain name.
    unchecked.match = "(";
    unchecked.parse = "(";
    const auto broken = FollowSelector::select(unchecked, {followUpload("a/x", "n")}, {}, {}, false, followNow);
    ASSERT_EQ(broken.picked.size(), 1u);
    EXPECT_EQ(broken.picked[0].title, "n");
}

TEST(FollowSelector, CraftedNameDoesNotStall)
{
    // The nested repeats can split a run of 40 letters in 2^39 ways, and the final "!" makes each
    // of them fail at the end anchor.
    const auto rule = followRule(R"({"source": "mixcloud", "account": "a", "match": "(a+)+$"})");
    // A backtracking match of this name would not end: that the answer comes at all is the check.
    const auto selection =
        FollowSelector::select(rule, {followUpload("a/x", std::string(40, 'a') + "!")}, {}, {}, false, followNow);
    EXPECT_EQ(selection.skipped, (std::vector<FollowSelector::Skip>{{"a/x", "name does not match"}}));
}

TEST(FollowSelector, Order)
{
    const auto rule = followRule(R"({"source": "mixcloud", "account": "a", "keep": 2})");
    std::vector<FollowUpload> dated;
    // Ages run from 1000 seconds for u0 down to 600 for u4, so the listing is oldest first and the
    // selection has to reorder it.
    for (int i = 0; i < 5; ++i)
        dated.push_back(followUpload("a/u" + std::to_string(i), "n", 3600, 1000 - i * 100));
    const auto newest = FollowSelector::select(rule, dated, {}, {}, false, followNow);
    EXPECT_EQ(pickedRefs(newest), (std::vector<std::string>{"a/u4", "a/u3"}));
    // Uploads beyond keep are left out silently; they are not skips.
    EXPECT_TRUE(newest.skipped.empty());

    // Same time: listing order.
    dated[0].publishedAt = dated[4].publishedAt;
    EXPECT_EQ(pickedRefs(FollowSelector::select(rule, dated, {}, {}, false, followNow)),
              (std::vector<std::string>{"a/u0", "a/u4"}));

    // One missing date switches the whole list to listing order. Sorting the dated ones by time
    // would have given u0 and u4, both 600 seconds old, but the answer is u0 and u1.
    dated[2].publishedAt.reset();
    EXPECT_EQ(pickedRefs(FollowSelector::select(rule, dated, {}, {}, false, followNow)),
              (std::vector<std::string>{"a/u0", "a/u1"}));

    // The same ref twice: one decision, even when the first was skipped.
    const auto twice =
        FollowSelector::select(rule, {followUpload("a/x", "n", 10), followUpload("a/x", "n"), followUpload("a/x", "n")},
                               {}, {}, false, followNow);
    // The first copy lasts 10 seconds and is skipped as too short; the two good copies after it
    // get no second chance.
    EXPECT_TRUE(twice.picked.empty());
    EXPECT_EQ(twice.skipped.size(), 1u);
    const auto twicePicked =
        FollowSelector::select(rule, {followUpload("a/x", "n"), followUpload("a/x", "m")}, {}, {}, false, followNow);
    EXPECT_EQ(twicePicked.picked.size(), 1u);
    // The dropped copy is not reported as a skip either.
    EXPECT_TRUE(twicePicked.skipped.empty());
}

TEST(FollowSelector, KeepWordingAndFirstSeen)
{
    const auto rule = followRule(R"({"source": "mixcloud", "account": "a"})");
    const auto earlier = followNow - std::chrono::seconds{86400};
    // Two earlier records share one id with different wording and times, to show that the first of
    // them is used.
    const std::vector<FollowedStream> previous{
        {"mc:a/x", catalog::SourceKind::mixcloud, "a/x", "Old title", "Old creator", 3600, 1.0, std::nullopt, earlier},
        {"mc:a/x", catalog::SourceKind::mixcloud, "a/x", "Second", "Second", 3600, 1.0, std::nullopt, followNow},
    };
    const std::vector<FollowUpload> uploads{followUpload("a/x", "New name"), followUpload("a/y", "Fresh")};
    // The flag set to true keeps the title and creator of the earlier record instead of rendering
    // the new name.
    const auto kept = FollowSelector::select(rule, uploads, {}, previous, true, followNow);
    ASSERT_EQ(kept.picked.size(), 2u);
    EXPECT_EQ(kept.picked[0].title, "Old title");
    EXPECT_EQ(kept.picked[0].creator, "Old creator");
    EXPECT_EQ(kept.picked[0].firstSeen, earlier);
    EXPECT_EQ(kept.picked[1].firstSeen, followNow);
    const auto fresh = FollowSelector::select(rule, uploads, {}, previous, false, followNow);
    EXPECT_EQ(fresh.picked[0].title, "New name");
    EXPECT_EQ(fresh.picked[0].creator, "Some Label");
    // The flag governs wording alone: firstSeen is carried over from the earlier record even when
    // the title is rendered afresh.
    EXPECT_EQ(fresh.picked[0].firstSeen, earlier);
}

TEST(FollowedStream, FeedObjectAndJSON)
{
    FollowedStream stream{
        "yt:dQw4w9WgXcQ", catalog::SourceKind::youtube, "dQw4w9WgXcQ", "T", "C", 3600, 1.0, std::nullopt, followNow};
    // The feed object has a fixed key order and writes the weight as 1.0, not 1. firstSeen is set
    // on the stream but does not appear here; it belongs to the stored form made by encode.
    EXPECT_EQ(stream.json().compact(), R"({"id": "yt:dQw4w9WgXcQ", "source": "youtube", "ref": "dQw4w9WgXcQ", )"
                                       R"("kind": "mix", "title": "T", "creator": "C", "durationSec": 3600, )"
                                       R"("weight": 1.0})");
    // An absent duration drops its key altogether instead of writing null.
    stream.durationSec.reset();
    stream.weight = 0.25;
    EXPECT_EQ(stream.json().keys(),
              (std::vector<std::string>{"id", "source", "ref", "kind", "title", "creator", "weight"}));
    EXPECT_EQ(*stream.json()["weight"]->numberText(), "0.25");

    const auto bare = stream.encode();
    EXPECT_FALSE(bare.contains("durationSec"));
    EXPECT_FALSE(bare.contains("publishedAt"));
    // The optional fields may be missing and come back empty, so a stream without them survives
    // the round trip. firstSeen is required, as the removal below shows.
    EXPECT_EQ(FollowedStream::decode(bare).value(), stream);
    stream.durationSec = 60;
    stream.publishedAt = followNow - std::chrono::seconds{5};
    EXPECT_EQ(FollowedStream::decode(stream.encode()).value(), stream);
    auto missing = bare;
    missing.erase("firstSeen");
    EXPECT_FALSE(FollowedStream::decode(missing));
    auto badSource = bare;
    badSource["source"] = "Vimeo";
    EXPECT_FALSE(FollowedStream::decode(badSource));
}

TEST(FollowedStream, FirstFaultInFieldOrder)
{
    const FollowedStream stream{
        "yt:dQw4w9WgXcQ", catalog::SourceKind::youtube, "dQw4w9WgXcQ", "T", "C", 3600, 1.0, std::nullopt, followNow};
    // Each row breaks two fields and expects the message for the earlier one, which fixes the
    // checking order as durationSec, weight, publishedAt, firstSeen. nlohmann::json turns a braced
    // list of string-and-value pairs into an object.
    const std::pair<nlohmann::json, std::string> cases[] = {
        {{{"durationSec", 1.5}, {"weight", "1"}}, R"("durationSec" must be a whole number)"},
        {{{"weight", "1"}, {"publishedAt", 5}}, R"("weight" must be a number)"},
        {{{"publishedAt", 5}, {"firstSeen", "now"}}, R"("publishedAt" must be an ISO 8601 date)"},
    };
    for (const auto& [changes, message] : cases) {
        auto bad = stream.encode();
        // update overwrites the named fields and adds those that are missing, such as publishedAt,
        // which encode left out for this stream.
        bad.update(changes);
        auto decoded = FollowedStream::decode(bad);
        ASSERT_FALSE(decoded) << changes.dump();
        EXPECT_EQ(decoded.error().message, message);
    }
}
