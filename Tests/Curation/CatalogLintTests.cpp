// The feed lint: each check with its exact line, the early ends, the dropped-item classes and the
// season problems.
#include "Catalog/Curation/CatalogLint.hpp"

#include "Core/Iso8601.hpp"

#include "CurationTestJSON.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

using namespace curation;
using curationtest::json;
using Lines = std::vector<std::string>;

namespace {

// 64 hexadecimal digits, the length of a SHA-256 digest. Only the shape matters here, since
// nothing is downloaded or hashed.
constexpr const char* feedDigest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// The parse result is dereferenced without a check, so the text must be a date that strict mode
// accepts.
core::Date strictDate(const char* text)
{
    return *core::Iso8601::parse(text, core::Iso8601::ParseMode::strict);
}

// Counts in blocks of 24 hours: 61 days before 2027-02-10T00:00:00Z is 2026-12-11T00:00:00Z.
core::Date daysBefore(const char* text, int days)
{
    return strictDate(text) - std::chrono::hours(24 * days);
}

// A feed that is clean under a zero coverage rule, 61 days before it expires on 2027-02-10.
struct Feed {
    // Raw JSON members placed just before "catalog". When not empty it has to end with its own
    // comma, because text() adds none after it.
    std::string topLevel;
    // Takes no trailing comma, as text() writes one after it.
    std::string dates = R"("generatedAt": "2026-12-01T00:00:00Z", "expiresAt": "2027-02-10T00:00:00Z")";
    std::string genres = R"({"id": "g", "name": "G"})";
    // Raw JSON objects appended after the two built-in streams, so the first one here is
    // streams[2] in the feed and in the lint's messages.
    std::vector<std::string> streams;
    // Ends with a comma because "canary" follows in the same object. Clearing the string gives a
    // feed without a pin, and appending adds further engine keys.
    std::string engine = fmt::format(R"("pin": {{"version": "2026.10.22", "sha256": "{}"}}, )", feedDigest);

    std::string text() const
    {
        // Neither item has an "id", yet the lint accepts both. Their refs return in the canary
        // list below as yt:AbC_dEf-123 and sc:artist/set, so change them together. 3600 seconds
        // keeps both above the 2400-second mix minimum.
        std::string list =
            R"({"source": "youtube", "ref": "AbC_dEf-123", "title": "T", "creator": "C", "genres": ["g"], "durationSec": 3600},
            {"source": "soundcloud", "ref": "artist/set", "title": "S", "creator": "A", "genres": ["g"], "durationSec": 3600})";
        for (const auto& stream : streams)
            list += ",\n" + stream;
        // Doubled braces are literal braces to fmt. The single pairs are filled in order by dates,
        // topLevel, genres, the stream list and engine.
        return fmt::format(R"({{"schema": 1, "revision": 1, {}, {} "catalog": {{"genres": [{}], "streams": [{}]}},
            "engine": {{{} "canary": ["yt:AbC_dEf-123", "sc:artist/set"]}}}})",
                           dates, topLevel, genres, list, engine);
    }
};

// Turns each issue into its text form, so that one comparison covers severity, file, rule, message
// and order. The default coverage rule lets a feed this small pass, and the default clock sits one
// day outside the 60-day expiry warning.
Lines feedLint(std::string_view bytes, core::Date now = daysBefore("2027-02-10T00:00:00Z", 61))
{
    Lines lines;
    for (const auto& issue : CatalogLint::lint(bytes, "feed.json", catalog::CoverageRule{}, now))
        lines.push_back(issue.description());
    return lines;
}

// The id is also used as the creator, so stations made here differ in creator as well as in id.
// The homepage is the same for all of them.
std::string radioStream(std::string_view id, std::string_view url)
{
    return fmt::format(
        R"({{"id": "{}", "source": "radio", "ref": "{}", "title": "R", "creator": "{}", "genres": ["g"], "homepage": "https://quietwaves.net/"}})",
        id, url, id);
}

} // namespace

TEST(LintIssue, TextFormAndRawValues)
{
    const LintIssue issue(LintIssue::Rule::radioURL, "feed.json", "x: bad", LintIssue::Severity::warning);
    EXPECT_EQ(issue.description(), "warning: feed.json: [radioURL] x: bad");
    // Each rule's text must lead back to the same rule, so a rule added to allRules without a
    // matching name fails here.
    for (auto rule : LintIssue::allRules)
        EXPECT_EQ(LintIssue::ruleFromString(toString(rule)), rule);
    // Lookup is exact and case-sensitive: "radioURL" is a rule and "radioUrl" is not. The same
    // holds for severities, where "Error" is refused.
    EXPECT_EQ(LintIssue::ruleFromString("radioUrl"), std::nullopt);
    EXPECT_EQ(LintIssue::severityFromString("warning"), LintIssue::Severity::warning);
    EXPECT_EQ(LintIssue::severityFromString("Error"), std::nullopt);
    EXPECT_EQ(CatalogLint::minMixSeconds, 2400);
    // 60 days of 86,400 seconds each make 5,184,000.
    EXPECT_EQ(CatalogLint::expiryWarning, 5'184'000.0);
}

TEST(CatalogLintFeed, CleanFeedHasNoIssuesUntilItsExpiryNears)
{
    const Feed feed;
    EXPECT_EQ(feedLint(feed.text()), Lines{});
    // 59 days is inside the warning window, while the 61 days of the default clock are outside it.
    EXPECT_EQ(feedLint(feed.text(), daysBefore("2027-02-10T00:00:00Z", 59)),
              Lines{"warning: feed.json: [expiry] expires within 60 days (2027-02-10T00:00:00Z)"});
    // A feed counts as expired at the very instant of expiresAt, and the error then replaces the
    // warning.
    EXPECT_EQ(feedLint(feed.text(), strictDate("2027-02-10T00:00:00Z")),
              Lines{"error: feed.json: [expiry] expired at 2027-02-10T00:00:00Z"});
}

TEST(CatalogLintFeed, EarlyEndsGiveOneIssue)
{
    // The text is 13 bytes long, so byte 13 is its end, where a key should follow the comma.
    EXPECT_EQ(feedLint("{\"schema\": 1,"), Lines{"error: feed.json: [json] JSON error at byte 13: expected a key"});
    EXPECT_EQ(feedLint("\xff"), Lines{"error: feed.json: [json] JSON error at byte 0: invalid value"});
    Feed feed;
    auto text = feed.text();
    // 11 is the length of the text being replaced. Only the schema number changes, and the rest of
    // the feed stays valid.
    text.replace(text.find("\"schema\": 1"), 11, "\"schema\": 2");
    EXPECT_EQ(feedLint(text), Lines{"error: feed.json: [schema] unsupported schema 2 (this build reads 1)"});
}

TEST(CatalogLintFeed, ExpiryAndPin)
{
    Feed feed;
    feed.dates = R"("generatedAt": "2026-12-01T00:00:00Z")";
    feed.engine.clear();
    // Without expiresAt there is one "missing" error and no "expired" line, however late the clock
    // is.
    EXPECT_EQ(feedLint(feed.text(), strictDate("2030-01-01T00:00:00Z")),
              (Lines{"warning: feed.json: [engine] no engine.pin: first installs take upstream's latest",
                     "error: feed.json: [expiry] missing expiresAt (an unexpiring signed document could be replayed "
                     "forever)"}));
    // Equal dates fail, as expiresAt has to be later than generatedAt. The expired check still
    // runs afterwards, so both errors appear.
    feed.dates = R"("generatedAt": "2026-12-01T00:00:00Z", "expiresAt": "2026-12-01T00:00:00Z")";
    EXPECT_EQ(feedLint(feed.text(), strictDate("2030-01-01T00:00:00Z")),
              (Lines{"warning: feed.json: [engine] no engine.pin: first installs take upstream's latest",
                     "error: feed.json: [expiry] expiresAt is not after generatedAt",
                     "error: feed.json: [expiry] expired at 2026-12-01T00:00:00Z"}));
}

TEST(CatalogLintFeed, MixLengths)
{
    Feed feed;
    // The first two sit on either side of the 2400-second limit. The last two are live, one
    // through "kind" and one through its source, so they need no duration.
    feed.streams = {
        R"({"id": "yt:ShortMix001", "source": "youtube", "ref": "ShortMix001", "title": "T", "creator": "C", "genres": ["g"], "durationSec": 2399})",
        R"({"id": "yt:LongMix0001", "source": "youtube", "ref": "LongMix0001", "title": "T", "creator": "C", "genres": ["g"], "durationSec": 2400})",
        R"({"id": "yt:NoLength001", "source": "youtube", "ref": "NoLength001", "title": "T", "creator": "C", "genres": ["g"]})",
        R"({"id": "yt:LiveVideo01", "source": "youtube", "ref": "LiveVideo01", "kind": "live", "title": "T", "creator": "C", "genres": ["g"]})",
        R"({"id": "ytl:@channel", "source": "youtube-live", "ref": "@channel", "title": "T", "creator": "C", "genres": ["g"]})",
    };
    // Minutes are rounded down for the message: 2399 / 60 is 39.98 and prints as 39.
    EXPECT_EQ(feedLint(feed.text()),
              (Lines{"warning: feed.json: [policy] yt:ShortMix001: 39 min is short for a mix (≥ 40)",
                     "warning: feed.json: [policy] yt:NoLength001: mix without durationSec"}));
}

TEST(CatalogLintFeed, RadioURLs)
{
    Feed feed;
    // The SomaFM rule matches somafm.com and its subdomains, such as ice2.somafm.com. The
    // notsomafm.com entry makes sure that a host which merely ends in the same letters is left
    // alone.
    feed.streams = {radioStream("radio:a", "https://stream.quietwaves.net/x"),
                    radioStream("radio:b", "https://stream.quietwaves.net/x"),
                    radioStream("radio:c", "https://stream.quietwaves.net/x"),
                    radioStream("radio:plain", "http://stream.quietwaves.net/y"),
                    radioStream("radio:soma", "http://ice2.somafm.com/z"),
                    radioStream("radio:soma-root", "https://somafm.com/w"),
                    radioStream("radio:not-soma", "https://notsomafm.com/v")};
    // Each repeat names the station just before it with that URL, so radio:c points to radio:b and
    // not to radio:a. One station can break two rules: radio:soma gets the permission error and
    // then the HTTPS warning.
    EXPECT_EQ(
        feedLint(feed.text()),
        (Lines{"error: feed.json: [duplicate] radio:b: same stream URL as radio:a",
               "error: feed.json: [duplicate] radio:c: same stream URL as radio:b",
               "warning: feed.json: [policy] radio:plain: prefer an HTTPS stream",
               "error: feed.json: [policy] radio:soma: SomaFM stations need SomaFM's permission first (DESIGN §7.3)",
               "warning: feed.json: [policy] radio:soma: prefer an HTTPS stream",
               "error: feed.json: [policy] radio:soma-root: SomaFM stations need SomaFM's permission first (DESIGN "
               "§7.3)"}));
}

TEST(CatalogLintFeed, KeysGenresRefsAndDroppedItems)
{
    Feed feed;
    feed.topLevel = R"("extra": 1,)";
    feed.engine += R"("frob": true, )";
    // Genre g stays in the feed despite its incomplete season. Genre h is dropped for its empty
    // name, which makes it unknown to the stream that lists it below.
    feed.genres = R"({"id": "g", "name": "G", "season": {"from": "12-01"}}, {"id": "h", "name": ""})";
    // These five take feed positions 2 to 6. The repeated id is therefore reported at streams[3],
    // and the entry without a ref at streams[5].
    feed.streams = {
        R"({"id": "yt:Canonical01", "source": "youtube", "ref": "Canonical01", "title": "T", "creator": "C", "genres": ["g", "h", "zz", 5], "durationSec": 3600, "x": 1})",
        R"({"id": "yt:Canonical01", "source": "youtube", "ref": "Canonical01", "title": "T", "creator": "C", "genres": ["g"], "durationSec": 3600})",
        R"({"id": "radio:bad", "source": "radio", "ref": "http://localhost/x", "title": "R", "creator": "R", "genres": ["g"], "homepage": "https://quietwaves.net/"})",
        R"({"source": "youtube", "title": "T", "creator": "C", "genres": ["g"], "y": 2})",
        radioStream("radio:upper", "https://Stream.QuietWaves.net/x"),
    };
    // The order is part of the check: unknown keys, seasons, dropped items, then the streams' own
    // keys, genres and refs. An item without an id shows as "?" among the dropped items but by
    // position in the key check. The number 5 in the genre list gives no line.
    const Lines expected = {
        "error: feed.json: [schema] unknown top-level key \"extra\"",
        "error: feed.json: [schema] unknown engine key \"frob\"",
        "error: feed.json: [schema] g: season needs \"until\" (\"MM-DD\")",
        "error: feed.json genres[1]: [schema] h: invalid or missing name",
        "error: feed.json streams[3]: [duplicate] yt:Canonical01: duplicate id",
        "error: feed.json streams[4]: [radioURL] radio:bad: forbidden host 'localhost'",
        "error: feed.json streams[5]: [schema] ?: missing ref",
        "error: feed.json: [schema] yt:Canonical01: unknown key \"x\"",
        "warning: feed.json: [schema] yt:Canonical01: unknown genre \"h\" ignored",
        "warning: feed.json: [schema] yt:Canonical01: unknown genre \"zz\" ignored",
        "error: feed.json: [schema] streams[5]: unknown key \"y\"",
        "error: feed.json: [canonical] radio:upper: write the ref as https://stream.quietwaves.net/x",
    };
    EXPECT_EQ(feedLint(feed.text()), expected);
}

TEST(CatalogLintFeed, ClassifyDroppedItems)
{
    using Rule = LintIssue::Rule;
    using Section = catalog::DroppedItem::Section;
    const auto badRadio = json(R"({"source": "radio", "ref": "http://localhost/x"})");
    const auto goodRadio = json(R"({"source": "radio", "ref": "https://stream.quietwaves.net/x"})");
    // A null item stands for a dropped entry whose JSON is not available.
    const struct {
        Section section;
        const char* reason;
        const OrderedJSON* item;
        Rule rule;
    } cases[] = {
        {Section::genre, "duplicate id", nullptr, Rule::duplicate},
        {Section::stream, "duplicate id", &badRadio, Rule::duplicate},
        {Section::genre, "invalid ref", nullptr, Rule::schema},
        {Section::stream, "invalid ref", nullptr, Rule::schema},
        {Section::stream, "the ref is odd", &badRadio, Rule::radioURL},
        {Section::stream, "the ref is odd", &goodRadio, Rule::canonical},
        {Section::stream, "id does not match ref (expected yt:x)", &goodRadio, Rule::canonical},
        {Section::stream, "invalid ref", &goodRadio, Rule::canonical},
        {Section::stream, "radio needs an id like radio:<slug>", &goodRadio, Rule::canonical},
        {Section::stream, "missing title", &goodRadio, Rule::schema},
        {Section::stream, "reference", &goodRadio, Rule::schema},
    };
    // Section, reason and item decide the rule. "duplicate id" wins even for a bad radio URL.
    // Reasons about a stream's ref or id become radioURL when the radio URL itself is bad and
    // canonical when it is good, but schema without the item. "reference" stays schema, so "ref"
    // has to stand as a word of its own.
    for (const auto& c : cases)
        EXPECT_EQ(CatalogLint::classify({c.section, 0, std::nullopt, c.reason}, c.item), c.rule) << c.reason;
}

TEST(CatalogLintFeed, SeasonProblems)
{
    // A null expectation means no problem. A season may run over the new year, last a single day,
    // or give its keys in either order.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {R"({"from": "12-01", "until": "01-06"})", nullptr},
        {R"({"from": "03-03", "until": "03-03"})", nullptr},
        {R"({"until": "01-06", "from": "12-01"})", nullptr},
        {R"(["12-01"])", R"(season must be {"from": "MM-DD", "until": "MM-DD"})"},
        {R"({"from": 12, "to": "x"})", R"(season: unknown key "to")"},
        {R"({"until": "01-06"})", R"(season needs "from" ("MM-DD"))"},
        {R"({"from": "12-01"})", R"(season needs "until" ("MM-DD"))"},
        {R"({"from": 1201, "until": "01-06"})", R"(season from must be a day as "MM-DD" (e.g. "11-15"), not 1201)"},
        {R"({"from": "02-30", "until": "01-06"})",
         R"(season from must be a day as "MM-DD" (e.g. "11-15"), not "02-30")"},
        {R"({"from": "12-01", "until": "1-6"})", R"(season until must be a day as "MM-DD" (e.g. "11-15"), not "1-6")"},
    };
    for (const auto& [text, expected] : cases) {
        // Only one problem is returned. For {"from": 12, "to": "x"} the unknown key comes ahead of
        // the bad "from" and the absent "until". Rejected values are shown as JSON, so 1201 is
        // bare and "02-30" keeps its quotes.
        const auto problem = CatalogLint::seasonProblem(json(text));
        if (expected)
            EXPECT_EQ(problem, std::optional<std::string>(expected)) << text;
        else
            EXPECT_EQ(problem, std::nullopt) << text;
    }
}
