/*
 * Checks how an automation run's report is built and turned into the bytes a run prints. Small
 * helpers make fixed first-audio records, a fixed player state and a fixed report; the tests
 * change single fields of these and pass them through setStarts(), encode(), encoder() or
 * document(). The first tests take the numbers and records on their own, the later ones the whole
 * document: where the report sits in it, how the front end's entries merge, the layout, ill-formed
 * text and the fallbacks. No test shares state with another, so their order does not matter.
 */
#include "Shell/Harness/AutomationRunner.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "CatalogIDs.hpp"
#include "RecordsTestSupport.hpp"

using nlohmann::json;
using shell::AutomationRunner;

namespace {

// The date is fixed, so nothing here depends on the wall clock. ms and attemptMs get the same
// value, so these tests cannot tell which of the two a Start takes.
playback::TTFAInfo firstAudio(double ms, catalog::SourceKind source, const std::string& id,
                              const std::string& trigger = "user")
{
    return playback::TTFAInfo{.ms = ms,
                              .attemptMs = ms,
                              .source = source,
                              .streamId = shelltest::streamID(id),
                              .tier = std::nullopt,
                              .prefetched = false,
                              .fromCache = false,
                              .trigger = trigger,
                              .at = core::dateFromSeconds(1700000000)};
}

// A state with as little in it as possible. The slash in resumePlan is there for the escaping
// check, and .25 is exact in binary, so updatedAt can be compared with == after a round trip
// through text.
playback::PlaybackDebugState cannedState()
{
    // Designated initializers must follow the order in which the struct declares its members; a
    // member moved there has to move here too.
    return playback::PlaybackDebugState{.state = "idle",
                                        .genre = {},
                                        .source = {},
                                        .ttfaMs = {},
                                        .stream = {},
                                        .engine = recordstest::engine(),
                                        .lastError = {},
                                        .resumed = false,
                                        .resumePlan = "a/b",
                                        .nowPlaying = {},
                                        .snapshot = recordstest::snapshot(picker::PlaybackPhase::idle),
                                        .resolver = {},
                                        .prefetched = {},
                                        .network = {},
                                        .proxy = {},
                                        .counters = {},
                                        .recentTTFA = {},
                                        .player = {},
                                        .pid = 42,
                                        .updatedAt = core::dateFromSeconds(1700000000.25),
                                        .skin = {},
                                        .ui = {},
                                        .library = {},
                                        .breakers = {},
                                        .engineUpdate = {},
                                        .engineWarmUp = {},
                                        .presence = {}};
}

// The first step has no note and the second has one, so a single report shows both the absent and
// the present optional. Other tests rely on these two steps by index.
AutomationRunner::Report cannedReport()
{
    AutomationRunner::Report report;
    report.name = "smoke";
    report.ok = true;
    report.steps = {{1, "dumpState", true, 3, "idle", std::nullopt},
                    {2, "openURL quillbox://genre/jazz", true, 12, "tuning", "note a/b"}};
    report.elapsedMs = 1500;
    report.muted = true;
    return report;
}

// json::parse throws on malformed text, so every test that goes through here also checks that the
// bytes are valid JSON.
json parsed(const AutomationRunner::Document& document)
{
    return json::parse(document.bytes);
}

} // namespace

TEST(AutomationReport, PercentileIsTheNearestRank)
{
    // Unsorted on purpose: the rank counts in sorted order. With ten values the 50th percentile is
    // rank ceil(0.5 * 10) = 5, which is 500, and the 90th is rank 9, which is 900. Nothing is
    // interpolated.
    std::vector<double> tens = {700, 100, 1000, 300, 200, 900, 400, 600, 500, 800};
    EXPECT_EQ(AutomationRunner::percentile(tens, 50), 500);
    EXPECT_EQ(AutomationRunner::percentile(tens, 90), 900);
    // Three values round the rank up: ceil(1.5) = 2 gives 200, and ceil(2.7) = 3 gives 300.
    EXPECT_EQ(AutomationRunner::percentile({300, 100, 200}, 50), 200);
    EXPECT_EQ(AutomationRunner::percentile({300, 100, 200}, 90), 300);
    EXPECT_EQ(AutomationRunner::percentile({42.5}, 50), 42.5);
    EXPECT_EQ(AutomationRunner::percentile({42.5}, 90), 42.5);
    EXPECT_EQ(AutomationRunner::percentile({}, 50), std::nullopt);
    // Percentages out of range, and NaN below, still pick an element: 0 gives the first rank and
    // 250 the last, so the rank stays within 1 to the number of values.
    EXPECT_EQ(AutomationRunner::percentile({1, 2}, 0), 1);
    EXPECT_EQ(AutomationRunner::percentile({1, 2}, 250), 2);
    EXPECT_EQ(AutomationRunner::percentile({1, 2}, std::numeric_limits<double>::quiet_NaN()), 1);
}

TEST(AutomationReport, StartsLeaveOutLiveReloads)
{
    using catalog::SourceKind;
    AutomationRunner::Report report;
    // The 999 ms live reload must vanish from the list, from the count of non-radio starts and
    // from the percentiles. Left in, it would make the 90th percentile 999 and the median 200.
    report.setStarts({firstAudio(300, SourceKind::radio, "radio:jazz-fm"),
                      firstAudio(50, SourceKind::radio, "radio:lofi-fm"),
                      firstAudio(999, SourceKind::youtubeLive, "yt:jfKfPfyJRdk", "liveReload"),
                      firstAudio(100, SourceKind::youtube, "yt:jfKfPfyJRdk", "skip"),
                      firstAudio(200, SourceKind::radio, "radio:chill-fm")});
    ASSERT_EQ(report.starts.size(), 4u);
    // Index 2, not 3: the kept starts close the gap and stay in the order they were given, not
    // sorted by time.
    EXPECT_EQ(report.starts[2], (AutomationRunner::Start{100, "youtube", "yt:jfKfPfyJRdk", "skip", false}));
    EXPECT_EQ(report.nonRadioStarts, 1);
    // Sorted, the four kept values are 50, 100, 200 and 300. Rank ceil(0.5 * 4) = 2 gives 100 and
    // rank ceil(0.9 * 4) = 4 gives 300.
    EXPECT_EQ(report.ttfaP50Ms, 100);
    EXPECT_EQ(report.ttfaP90Ms, 300);

    // A second call replaces the earlier starts and also clears the percentiles computed from
    // them. The list and the count are still written when empty, while the percentiles have no
    // value and are left out.
    report.setStarts({firstAudio(999, SourceKind::youtubeLive, "yt:jfKfPfyJRdk", "liveReload")});
    EXPECT_TRUE(report.starts.empty());
    const json encoded = report.encode();
    EXPECT_EQ(encoded.at("starts"), json::array());
    EXPECT_EQ(encoded.at("nonRadioStarts"), 0);
    EXPECT_FALSE(encoded.contains("ttfaP50Ms"));
    EXPECT_FALSE(encoded.contains("ttfaP90Ms"));
}

TEST(AutomationReport, RecordsUseTheirFieldNamesAndLeaveAbsentOptionalsOut)
{
    auto report = cannedReport();
    auto bytes = AutomationRunner::encoder(false).encode(report);
    ASSERT_TRUE(bytes);
    // Compared as text, because the key order and the number format matter here: keys come out
    // sorted, whole numbers carry no ".0", and the first step has no "note" key at all.
    EXPECT_EQ(*bytes, R"({"elapsedMs":1500,"muted":true,"name":"smoke","nonRadioStarts":0,"ok":true,"starts":[],)"
                      R"("steps":[{"index":1,"ms":3,"ok":true,"state":"idle","step":"dumpState"},)"
                      R"({"index":2,"ms":12,"note":"note a/b","ok":true,"state":"tuning",)"
                      R"("step":"openURL quillbox://genre/jazz"}]})");
    report.ok = false;
    report.failedStep = 2;
    report.name.reset();
    // JSON has no literal for infinity, so the encoder is expected to write the string "inf"
    // rather than a number or null.
    report.steps[0].ms = std::numeric_limits<double>::infinity();
    const json back = json::parse(*AutomationRunner::encoder(false).encode(report));
    EXPECT_EQ(back.at("failedStep"), 2);
    EXPECT_FALSE(back.contains("name"));
    EXPECT_EQ(back.at("steps").at(0).at("ms"), "inf");
    EXPECT_EQ(AutomationRunner::Start({250.5, "radio", "radio:a", "user", true}).encode(),
              json::parse(R"({"ms":250.5,"source":"radio","streamId":"radio:a","trigger":"user","prefetched":true})"));
}

TEST(AutomationReport, TheDocumentIsTheStateWithTheReportUnderAutomation)
{
    const auto state = cannedState();
    const auto document = AutomationRunner::document(state, cannedReport(), {}, json::object(), false);
    EXPECT_FALSE(document.fellBack);
    const json top = parsed(document);
    // The expected tree is put together from the two parts encoded separately, so this test holds
    // whatever fields the state has, as long as document() adds just the "automation" member.
    json expected = json::parse(*AutomationRunner::encoder(false).encode(state));
    expected["automation"] = json::parse(*AutomationRunner::encoder(false).encode(cannedReport()));
    EXPECT_EQ(top, expected);
    EXPECT_FALSE(top.at("automation").contains("dumps"));
    EXPECT_FALSE(top.contains("menuAutoOpened"));
    // Dates are seconds; slashes stay as they are.
    EXPECT_EQ(top.at("updatedAt"), 1700000000.25);
    // Searched in the raw bytes: a parser turns an escaped slash back into a plain one, so the
    // parsed tree would not show the difference.
    EXPECT_NE(document.bytes.find(R"("resumePlan":"a/b")"), std::string::npos);
    EXPECT_NE(document.bytes.find(R"("note":"note a/b")"), std::string::npos);
}

TEST(AutomationReport, FrontEndEntriesAndDumpsJoinTheReport)
{
    // Three kinds of entry: menuAutoOpened is also copied to the top level, "steps" collides with
    // a member of the report and replaces it, and skinClass goes under "automation" alone.
    const json extras = {{"menuAutoOpened", true}, {"steps", "front end's"}, {"skinClass", "classic"}};
    const std::vector<json> dumps = {{{"state", "idle"}, {"label", "before"}}, {{"state", "playing"}}};
    const json top = parsed(AutomationRunner::document(cannedState(), cannedReport(), dumps, extras, false));
    const json& automation = top.at("automation");
    EXPECT_EQ(top.at("menuAutoOpened"), true);
    EXPECT_EQ(automation.at("menuAutoOpened"), true);
    EXPECT_EQ(automation.at("steps"), "front end's");
    EXPECT_EQ(automation.at("skinClass"), "classic");
    EXPECT_EQ(automation.at("dumps"), json(dumps));
    EXPECT_EQ(automation.at("name"), "smoke");
    EXPECT_FALSE(top.contains("skinClass"));
}

TEST(AutomationReport, CompactIsOneLinePrettyIsIndentedBothEndWithOneLineFeed)
{
    const auto compact = AutomationRunner::document(cannedState(), cannedReport(), {}, json::object(), false);
    const auto pretty = AutomationRunner::document(cannedState(), cannedReport(), {}, json::object(), true);
    // The single line feed is the one that ends the document, so the compact form has none inside
    // it.
    EXPECT_EQ(std::count(compact.bytes.begin(), compact.bytes.end(), '\n'), 1);
    EXPECT_TRUE(compact.bytes.ends_with("}\n"));
    EXPECT_GT(std::count(pretty.bytes.begin(), pretty.bytes.end(), '\n'), 20);
    EXPECT_TRUE(pretty.bytes.starts_with("{\n  \""));
    EXPECT_TRUE(pretty.bytes.ends_with("\n}\n"));
    // The flag changes the white space and nothing else.
    EXPECT_EQ(parsed(compact), parsed(pretty));
}

TEST(AutomationReport, IllFormedUTF8BecomesTheReplacementCharacter)
{
    auto report = cannedReport();
    // Bad bytes enter by three ways: a step's note, a field of the state and an entry of the front
    // end. 0xFF and 0xFE never occur in UTF-8, and 0xC3 is a lead byte with nothing after it. Each
    // becomes U+FFFD, the bytes EF BF BD, and the text around it survives.
    report.steps[1].note = "bad \xFF byte";
    auto state = cannedState();
    state.resumePlan = "plan \xC3";
    const json extras = {{"openedMenus", "menu \xFE"}};
    const auto document = AutomationRunner::document(state, report, {}, extras, false);
    EXPECT_FALSE(document.fellBack);
    const json top = parsed(document);
    EXPECT_EQ(top.at("automation").at("steps").at(1).at("note"), "bad \xEF\xBF\xBD byte");
    EXPECT_EQ(top.at("resumePlan"), "plan \xEF\xBF\xBD");
    EXPECT_EQ(top.at("automation").at("openedMenus"), "menu \xEF\xBF\xBD");
}

TEST(AutomationReport, WhatCannotBeEncodedFallsBackAndSaysSo)
{
    const json report = cannedReport().encode();
    const json unwritable = json::binary({1, 2, 3});
    // A binary value is refused by the encoder; an array and a string could be written, but they
    // are not objects and so have no place for an "automation" member. All three end in the same
    // fixed text, on one line even though pretty output was asked for.
    for (const json& state : {unwritable, json::array({1}), json("text")}) {
        const auto document = AutomationRunner::document(state, report, {}, json::object(), true);
        EXPECT_EQ(document.bytes, "{\"error\":\"cannot encode the automation report\"}\n") << state.dump();
        EXPECT_TRUE(document.fellBack);
    }
    const json stateTree = cannedState().encode();
    // With a good state, a report that cannot be written sets fellBack as well.
    EXPECT_TRUE(AutomationRunner::document(stateTree, unwritable, {}, json::object(), false).fellBack);
    // Only the last write fails: an empty object.
    const auto lastWrite = AutomationRunner::document(stateTree, report, {}, json{{"skinId", unwritable}}, false);
    EXPECT_EQ(lastWrite.bytes, "{}\n");
    EXPECT_TRUE(lastWrite.fellBack);
}
