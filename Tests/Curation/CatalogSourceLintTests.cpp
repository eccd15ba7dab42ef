// The source-file lint and the complete lint: each file's checks with their lines, the duplicate
// and blocklist checks across files, and how the build and the stored feed join in.
#include "Catalog/Curation/CatalogBuilder.hpp"
#include "Catalog/Curation/CatalogLint.hpp"

#include "Core/Iso8601.hpp"
#include "Support/TestSupport.hpp"

#include "CurationTestJSON.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace curation;
using curationtest::json;
using Lines = std::vector<std::string>;

namespace {

// Stored by lintSource as the digest for version 2026.10.22, the one version its pin lock knows.
constexpr const char* sourceDigest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
// The smallest release file that gives no issue: both dates may be absent and 0 is the lowest
// revision accepted.
constexpr const char* okRelease = R"({"schema": 1, "revision": 0})";

// Builds a source tree in memory from JSON texts, so each test can spoil one file and keep the
// rest plain. Genres are pairs of path and text, and their order is kept because duplicate
// messages name an earlier file. Leaving out the blocklist means that there is no such file, which
// differs from passing an empty one.
CatalogSource lintSource(std::string_view release, std::string_view engine,
                         std::vector<std::pair<std::string, std::string>> genres,
                         std::optional<std::string> blocked = {})
{
    std::vector<CatalogSource::File> files;
    for (const auto& [name, text] : genres)
        files.push_back({name, json(text)});
    PinLock pins;
    // A pin to any other version has no digest here, which is how a test can make the build fail.
    pins.sha256.emplace("2026.10.22", sourceDigest);
    std::optional<CatalogSource::File> blockedFile;
    if (blocked)
        blockedFile = CatalogSource::File{"blocked.json", json(*blocked)};
    return CatalogSource({"release.json", json(release)}, {"engine.json", json(engine)}, std::move(pins),
                         std::move(files), std::move(blockedFile));
}

// Runs the per-file and cross-file checks alone: no build takes place and no clock is needed. The
// lines keep the lint's order.
Lines sourceLines(const CatalogSource& s)
{
    Lines lines;
    for (const auto& issue : CatalogLint::lintSourceFiles(s))
        lines.push_back(issue.description());
    return lines;
}

// Its id matches its file name and it has no streams, so it adds no line of its own when another
// file is under test.
const std::pair<std::string, std::string> plainGenreFile{"genres/g.json", R"({"id": "g", "name": "G"})"};

// A fixed clock, so that expiry results do not depend on the day the tests run.
core::Date lintNow()
{
    return *core::Iso8601::parse("2026-12-13T10:00:00Z");
}

} // namespace

TEST(CatalogLintSources, ReleaseFile)
{
    // A release file that is not an object still goes through the field checks, so the two
    // required fields are reported as well.
    EXPECT_EQ(sourceLines(lintSource("[1]", "{}", {plainGenreFile})),
              (Lines{"error: release.json: [json] not an object", "error: release.json: [schema] schema must be 1",
                     "error: release.json: [schema] revision must be an integer ≥ 0"}));
    // The schema must be the integer 1, so 1.0 and "1" both fail. A date may be absent, but null
    // counts as a wrong value. Fractions of a second are accepted. Date errors come out with
    // generatedAt first, whatever the order in the file.
    const std::vector<std::pair<const char*, Lines>> cases = {
        {R"({"schema": 1, "revision": 0, "generatedAt": "2026-12-01T00:00:00Z", "expiresAt": "2027-01-01T00:00:00.5Z"})",
         {}},
        {R"({"schema": 1.0, "revision": 0})", {"error: release.json: [schema] schema must be 1"}},
        {R"({"schema": "1", "revision": 0})", {"error: release.json: [schema] schema must be 1"}},
        {R"({"schema": 1, "revision": -1})", {"error: release.json: [schema] revision must be an integer ≥ 0"}},
        {R"({"schema": 1, "revision": 0, "expiresAt": null, "generatedAt": "tomorrow"})",
         {"error: release.json: [schema] generatedAt must be an ISO 8601 date",
          "error: release.json: [schema] expiresAt must be an ISO 8601 date"}},
        {R"({"note": 1, "schema": 1, "revision": 0})", {"error: release.json: [schema] unknown key \"note\""}},
    };
    for (const auto& [release, expected] : cases)
        EXPECT_EQ(sourceLines(lintSource(release, "{}", {plainGenreFile})), expected) << release;
}

TEST(CatalogLintSources, EngineFile)
{
    // A null pin is accepted like no pin at all, and a version may carry a fourth number. The
    // digest text "x" gives no line at this stage. A pin written as a plain string gets the
    // version error, since it holds no version member. Unlike the release file, an engine file
    // that is not an object gives just one line.
    const std::vector<std::pair<const char*, Lines>> cases = {
        {R"({"pin": null})", {}},
        {R"({"pin": {"version": "2026.10.22.1", "sha256": "x"}})", {}},
        {"[]", {"error: engine.json: [json] not an object"}},
        {R"({"pins": 1})", {"error: engine.json: [schema] unknown key \"pins\""}},
        {R"({"pin": {"version": "2026.10.22", "note": 1}})", {"error: engine.json: [schema] unknown pin key \"note\""}},
        {R"({"pin": {"version": "26.10.22"}})",
         {"error: engine.json: [engine] pin.version must be a YYYY.MM.DD yt-dlp version"}},
        {R"({"pin": "2026.10.22"})", {"error: engine.json: [engine] pin.version must be a YYYY.MM.DD yt-dlp version"}},
    };
    for (const auto& [engine, expected] : cases)
        EXPECT_EQ(sourceLines(lintSource(okRelease, engine, {plainGenreFile})), expected) << engine;
}

TEST(CatalogLintSources, GenreFileFields)
{
    // A name made of spaces and a zero-width space counts as missing. With the id "Jazz" neither
    // the numeric name nor the file name is reported. A stream may leave "genres" out, but if
    // present it must be a list holding the file's own genre, at any position: ["h", "g"] passes,
    // while the string "g" does not.
    const std::vector<std::pair<std::string, Lines>> cases = {
        {"[]", {"error: genres/g.json: [json] not an object"}},
        {R"({"id": "Jazz", "name": 5, "x": 1})",
         {"error: genres/g.json: [schema] unknown key \"x\"",
          "error: genres/g.json: [schema] id must be lower-case words joined by hyphens"}},
        {R"({"id": "jazz", "name": "Jazz"})", {"warning: genres/g.json: [schema] name the file genres/jazz.json"}},
        {R"({"id": "g", "name": " \u200b ", "order": 1.5, "surprise": "no", "season": {"from": "13-01", "until": "01-01"}})",
         {"error: genres/g.json: [schema] missing name", "error: genres/g.json: [schema] order must be an integer",
          "error: genres/g.json: [schema] surprise must be true or false",
          R"(error: genres/g.json: [schema] season from must be a day as "MM-DD" (e.g. "11-15"), not "13-01")"}},
        {R"({"id": "g", "name": "G", "follow": {}})", {"error: genres/g.json: [schema] follow must be a list"}},
        {R"({"id": "g", "name": "G", "streams": {}})", {"error: genres/g.json: [schema] streams must be a list"}},
        {R"({"id": "g", "name": "G", "streams": [1, {"source": "youtube", "ref": "AbC_dEf-123", "genres": ["h"], "z": 0},
             {"id": "yt:x", "genres": "g"}, {"source": "radio", "genres": ["h", "g"]}]})",
         {"error: genres/g.json: [schema] streams[0] is not an object",
          "error: genres/g.json: [schema] yt:AbC_dEf-123: unknown key \"z\"",
          "error: genres/g.json: [schema] yt:AbC_dEf-123: \"genres\" must include g",
          "error: genres/g.json: [schema] yt:x: \"genres\" must include g"}},
        {R"({"id": "g", "name": "G", "streams": [{"id": "yt:x"}, {"id": "yt:y"}, {"id": "yt:x"}]})",
         {"error: genres/g.json: [duplicate] yt:x is also listed in genres/g.json"}},
    };
    // The path is the same in each case, so an id other than g, such as jazz, brings the file-name
    // warning.
    for (const auto& [genre, expected] : cases)
        EXPECT_EQ(sourceLines(lintSource(okRelease, "{}", {{"genres/g.json", genre}})), expected) << genre;
}

TEST(CatalogLintSources, FollowAndDiscoverRules)
{
    // File a repeats one follow exactly, with an unusable source between the two. File b follows
    // the same account twice but with a different match, which is allowed. Its first follow also
    // equals one in file a and gives no line, so follows are compared within one file.
    const auto lines = sourceLines(lintSource(okRelease, "{}",
                                              {{"genres/a.json", R"({"id": "a", "name": "A", "discover": {"about": 5},
            "follow": [{"source": "mixcloud", "account": "label"}, {"source": "fax"}, {"source": "mixcloud", "account": "label"}]})"},
                                               {"genres/b.json", R"({"id": "b", "name": "B",
            "follow": [{"source": "mixcloud", "account": "label"}, {"source": "mixcloud", "account": "label", "match": "x"}]})"}}));
    // Stops the test before lines[0] to lines[2] are read if fewer lines came back.
    ASSERT_EQ(lines.size(), 3u) << testing::PrintToString(lines);
    // Only the start is compared, which leaves the wording of the follow error free to change. The
    // discover error below is handled the same way.
    EXPECT_TRUE(lines[0].starts_with("error: genres/a.json: [schema] follow[1]: ")) << lines[0];
    EXPECT_EQ(lines[1],
              "error: genres/a.json: [duplicate] two follows of mixcloud label with the same match and exclude");
    EXPECT_TRUE(lines[2].starts_with("error: genres/a.json: [schema] ")) << lines[2];
}

TEST(CatalogLintSources, DuplicatesAcrossFiles)
{
    // Three files claim genre g, and each repeat names the file just before it: b points to a, and
    // genres/g.json points to b. Streams are matched by id, whether written out or derived from
    // source and ref, so the explicit id in h.json meets the derived one in g.json. Entries with
    // neither go by position, which is why streams[0] of a and b match.
    const auto lines = sourceLines(lintSource(
        okRelease, "{}",
        {{"genres/a.json", R"({"id": "g", "name": "A", "streams": [{"streams": 0}]})"},
         {"genres/b.json", R"({"id": "g", "name": "B", "streams": [{"genres": ["g"]}]})"},
         {"genres/g.json", R"({"id": "g", "name": "C", "streams": [{"source": "youtube", "ref": "AbC_dEf-123"}]})"},
         {"genres/h.json", R"({"id": "h", "name": "H", "streams": [{"id": "yt:AbC_dEf-123", "genres": ["h"]}]})"}}));
    EXPECT_EQ(lines, (Lines{
                         "warning: genres/a.json: [schema] name the file genres/g.json",
                         "error: genres/a.json: [schema] streams[0]: unknown key \"streams\"",
                         "error: genres/b.json: [duplicate] genre g is also defined in genres/a.json",
                         "warning: genres/b.json: [schema] name the file genres/g.json",
                         "error: genres/b.json: [duplicate] streams[0] is also listed in genres/a.json",
                         "error: genres/g.json: [duplicate] genre g is also defined in genres/b.json",
                         "error: genres/h.json: [duplicate] yt:AbC_dEf-123 is also listed in genres/g.json",
                     }));
}

TEST(CatalogLintSources, NoGenreFilesAndBlocklist)
{
    // The message is filed under the folder name, as there is no genre file to blame.
    EXPECT_EQ(sourceLines(lintSource(okRelease, "{}", {})), Lines{"error: genres: [schema] no genre files"});
    EXPECT_EQ(sourceLines(lintSource(okRelease, "{}", {plainGenreFile}, "[]")),
              Lines{"error: blocked.json: [schema] not an object"});
    // One blocked video is curated in both files, once by ref and once by id. The other blocked id
    // is curated nowhere and should give no line. Both files follow the blocked account, one with
    // an exclude and one with a match.
    const auto lines = sourceLines(lintSource(
        okRelease, "{}",
        {{"genres/a.json",
          R"({"id": "a", "name": "A", "follow": [{"source": "soundcloud", "account": "spammer", "exclude": "y"}],
                               "streams": [{"source": "youtube", "ref": "dQw4w9WgXcQ"}]})"},
         {"genres/b.json",
          R"({"id": "b", "name": "B", "follow": [{"source": "soundcloud", "account": "spammer", "match": "x"}],
                               "streams": [{"id": "yt:dQw4w9WgXcQ", "genres": ["b"]}]})"}},
        R"({"streams": {"yt:dQw4w9WgXcQ": "not a mix", "yt:AbC_dEf-123": "gone"}, "accounts": {"soundcloud:spammer": "reuploads"}})"));
    // The blocked stream is reported once, under the last file that lists it. Blocked follows are
    // reported for each file, whatever their filters, and only as warnings because such a follow
    // picks nothing.
    EXPECT_EQ(lines, (Lines{
                         "error: genres/b.json: [duplicate] yt:dQw4w9WgXcQ is also listed in genres/a.json",
                         "error: blocked.json: [policy] yt:dQw4w9WgXcQ is blocked but curated in genres/b.json",
                         "warning: genres/a.json: [policy] follows soundcloud spammer, which blocked.json blocks (it "
                         "picks nothing)",
                         "warning: genres/b.json: [policy] follows soundcloud spammer, which blocked.json blocks (it "
                         "picks nothing)",
                     }));
}

TEST(CatalogLintSources, StreamIDs)
{
    // A string id is returned as it stands, without a check of its form. If the id is absent or
    // not a string, it is derived from source and ref, which takes a known source and a ref valid
    // for it. Anything else, including JSON that is not an object, gives no id.
    const std::vector<std::pair<const char*, std::optional<std::string>>> cases = {
        {R"({"id": "anything at all"})", "anything at all"},
        {R"({"id": 5, "source": "youtube", "ref": "AbC_dEf-123"})", "yt:AbC_dEf-123"},
        {R"({"source": "youtube", "ref": "not a video"})", std::nullopt},
        {R"({"source": "vimeo", "ref": "1"})", std::nullopt},
        {R"({"ref": "AbC_dEf-123"})", std::nullopt},
        {R"("yt:AbC_dEf-123")", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(CatalogLint::streamID(json(text)), expected) << text;
}

TEST(CatalogLintComplete, BuildFailuresEndTheLint)
{
    // The version is well formed, so the source checks pass, but the pin lock holds a digest for
    // 2026.10.22 only and the build fails.
    auto missing = lintSource(okRelease, R"({"pin": {"version": "2026.10.21"}})", {plainGenreFile});
    // The stored feed "stale" is not compared, because there is no fresh build to hold against it.
    // The engine error is therefore the only issue.
    EXPECT_EQ(CatalogLint::lint(missing, "stale", {}, lintNow()),
              std::vector<LintIssue>{LintIssue(LintIssue::Rule::engine, "pins.json",
                                               "no SHA-256 for pinned yt-dlp 2026.10.21; run `catalog-tool build`")});
    // Here the source checks already find the fault, and the build then fails on the same value.
    // Both lines are expected: the source line first, then the build's own under the label
    // "build".
    auto broken = lintSource(okRelease, "{}", {{"genres/g.json", R"({"id": "g", "name": "G", "streams": 1})"}});
    Lines lines;
    for (const auto& issue : CatalogLint::lint(broken, std::nullopt, {}, lintNow()))
        lines.push_back(issue.description());
    EXPECT_EQ(lines, (Lines{"error: genres/g.json: [schema] streams must be a list",
                            R"(error: build: [json] genres/g.json: "streams" is not a list)"}));
}

TEST(CatalogLintComplete, NoGenreFilesStillBuildsAndLintsTheFeed)
{
    Lines lines;
    // A source error does not stop the lint as long as the build succeeds. The release file has no
    // dates, so the built feed then fails its own lint on generatedAt.
    for (const auto& issue : CatalogLint::lint(lintSource(okRelease, "{}", {}), std::nullopt, {}, lintNow()))
        lines.push_back(issue.description());
    // Further feed issues may follow, so only a minimum is set. It also protects the two reads
    // below.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "error: genres: [schema] no genre files");
    EXPECT_EQ(lines[1], "error: feed.json (built): [schema] missing field 'generatedAt'");
}

TEST(CatalogLintComplete, ReleaseFixtureIsCleanUntilTheStoredFeedDiffers)
{
    auto tree = CatalogSource::load(testsupport::fixture("Catalog/release-ok"));
    ASSERT_TRUE(tree) << tree.error().description();
    // The lint makes its own build, so this text only matches if building the same tree twice
    // gives the same bytes.
    auto built = CatalogBuilder::build(*tree);
    ASSERT_TRUE(built);
    // Without a stored feed the comparison is skipped, and the built feed still has to meet the
    // full release coverage rule.
    EXPECT_EQ(CatalogLint::lint(*tree, std::nullopt, catalog::CoverageRule::release(), lintNow()),
              std::vector<LintIssue>{});
    EXPECT_EQ(CatalogLint::lint(*tree, *built, catalog::CoverageRule::release(), lintNow()), std::vector<LintIssue>{});
    // The comparison is made on the text and not on the parsed JSON: one extra newline at the end
    // is enough to make the stored feed stale.
    EXPECT_EQ(CatalogLint::lint(*tree, *built + "\n", catalog::CoverageRule::release(), lintNow()),
              std::vector<LintIssue>{LintIssue(LintIssue::Rule::stale, "feed.json",
                                               "differs from a fresh build; run `catalog-tool build`")});
}
