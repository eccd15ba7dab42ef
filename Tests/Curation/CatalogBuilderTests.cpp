// The catalogue builder: the feed text's layout, its checks in order, the genre order, the engine
// pin, and the split of a feed back into source files.
#include "Catalog/Curation/CatalogBuilder.hpp"
#include "Catalog/Curation/CatalogSource.hpp"

#include "Support/TestSupport.hpp"

#include "CurationTestJSON.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace curation;
using curationtest::json;

namespace {

// 64 lower-case hex digits, the written length of a SHA-256. Tests below rely on the letter case.
constexpr const char* builderDigest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Makes a source tree in memory from JSON texts. The fixed names release.json and engine.json, and
// the genre names passed in, are the ones that reappear at the start of the expected error texts.
// The lock is empty unless a test passes one.
CatalogSource buildSource(std::string_view release, std::string_view engine,
                          std::vector<std::pair<std::string, std::string>> genres = {}, PinLock pins = {})
{
    std::vector<CatalogSource::File> files;
    for (const auto& [name, text] : genres)
        files.push_back({name, json(text)});
    return CatalogSource({"release.json", json(release)}, {"engine.json", json(engine)}, std::move(pins),
                         std::move(files));
}

// Locks the one version 2026.10.21; another version counts as unlocked in the tests that use this.
PinLock builderLock()
{
    PinLock pins;
    pins.sha256.emplace("2026.10.21", builderDigest);
    return pins;
}

std::string builtText(const CatalogSource& s)
{
    auto text = CatalogBuilder::buildText(s);
    // EXPECT is used because ASSERT needs a function returning void. The error is read only when
    // the check fails, as the streamed part is not evaluated otherwise. A failed build then
    // returns an empty text.
    EXPECT_TRUE(text) << text.error().description();
    return text ? *text : std::string();
}

// Gives "built" on success, which is no error text, so a case that wrongly passes shows up as a
// mismatch.
std::string builderError(const CatalogSource& s)
{
    auto text = CatalogBuilder::buildText(s);
    return text ? std::string("built") : text.error().description();
}

std::string splitError(std::string_view feed)
{
    auto tree = CatalogBuilder::split(feed);
    return tree ? std::string("split") : tree.error().description();
}

// The lines of the text between the given markers.
std::string lineAfter(const std::string& text, std::string_view start)
{
    const auto at = text.find(start);
    if (at == std::string::npos)
        return {};
    // The newline is left out. On a last line without one, find() gives npos and substr() simply
    // runs to the end.
    return text.substr(at, text.find('\n', at) - at);
}

} // namespace

TEST(CatalogBuilder, ReleaseWithEmptyCatalogueBuildsThirteenLines)
{
    // The note is for the source file only: it is missing from the text below, while the null pin
    // is carried over as written.
    const auto s = buildSource(R"({"schema": 1, "revision": 5, "generatedAt": "2026-12-01T00:00:00Z",
                              "expiresAt": "2027-03-01T00:00:00Z", "note": "for the editors"})",
                               R"({"pin": null})");
    EXPECT_EQ(builtText(s), "{\n"
                            "  \"schema\": 1,\n"
                            "  \"revision\": 5,\n"
                            "  \"generatedAt\": \"2026-12-01T00:00:00Z\",\n"
                            "  \"expiresAt\": \"2027-03-01T00:00:00Z\",\n"
                            "  \"catalog\": {\n"
                            "    \"genres\": [],\n"
                            "    \"streams\": []\n"
                            "  },\n"
                            "  \"engine\": {\n"
                            "    \"pin\": null\n"
                            "  }\n"
                            "}\n");
    // Both entry points must give the same text for a valid source.
    EXPECT_EQ(CatalogBuilder::build(s), CatalogBuilder::buildText(s));
}

TEST(CatalogBuilder, ChecksFailInOrderWithTheirTexts)
{
    // The other release members are left out on purpose of reaching the later checks: the builder
    // does not demand them, so this release builds.
    const std::string release = R"({"schema": 1})";
    // The first row breaks both files, and release.json is named because it is checked first;
    // engine.json follows, then the genre files, then the pin. A pin that is a bare string gets
    // the same message as an object without a version. In the last row the digest differs from the
    // locked one only in letter case, so the comparison is exact.
    const std::vector<std::pair<CatalogSource, std::string>> cases = {
        {buildSource("[]", "[]"), "release.json: not an object"},
        {buildSource(release, "[]"), "engine.json: not an object"},
        {buildSource(release, "{}", {{"genres/x.json", R"({"name": "X"})"}}), R"(genres/x.json: missing "id")"},
        {buildSource(release, "{}", {{"genres/x.json", R"({"id": 7})"}}), R"(genres/x.json: missing "id")"},
        {buildSource(release, "{}", {{"genres/x.json", R"({"id": "x", "streams": {}})"}}),
         R"(genres/x.json: "streams" is not a list)"},
        // The genre files are checked before the engine pin.
        {buildSource(release, R"({"pin": {}})", {{"genres/x.json", "[]"}}), R"(genres/x.json: missing "id")"},
        {buildSource(release, R"({"pin": {}})"), "engine.json: pin needs a version"},
        {buildSource(release, R"({"pin": "2026.10.21"})"), "engine.json: pin needs a version"},
        {buildSource(release, R"({"pin": {"version": "2026.10.21"}})"),
         "pins.json has no SHA-256 for yt-dlp 2026.10.21 (run catalog-tool build online to fetch it)"},
        {buildSource(
             release,
             R"({"pin": {"version": "2026.10.21", "sha256": "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF"}})",
             {}, builderLock()),
         "engine.json: pin sha256 differs from pins.json for 2026.10.21"},
    };
    for (const auto& [s, expected] : cases)
        EXPECT_EQ(builderError(s), expected);
}

TEST(CatalogBuilder, PinTakesTheLockDigestAndDropsOtherMembers)
{
    // The end of the feed expected for all three engines below, with the version before the digest
    // whatever order the source has.
    const std::string pin =
        std::string("  \"engine\": {\n    \"pin\": {\n      \"version\": \"2026.10.21\",\n      \"sha256\": \"")
        + builderDigest + "\"\n    }\n  }\n}\n";
    // The digest may be absent, not a string, or equal to the locked one. A number such as 5 is
    // not compared but ignored, and the lock's digest is written in each case.
    for (
        const char* engine :
        {R"({"pin": {"version": "2026.10.21"}})", R"({"pin": {"version": "2026.10.21", "sha256": 5, "note": "x"}})",
         R"({"pin": {"sha256": "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", "version": "2026.10.21"}})"}) {
        const auto text = builtText(buildSource(R"({"schema": 1})", engine, {}, builderLock()));
        EXPECT_TRUE(text.ends_with(pin)) << text;
    }
    // Engine members outside the engine keys never reach the feed.
    const auto text =
        builtText(buildSource(R"({"schema": 1})", R"({"extra": 1, "block": ["x"], "minAppVersion": "0.1.0"})"));
    // The feed has its own key order: minAppVersion comes before block although the source lists
    // them the other way round.
    EXPECT_NE(text.find("  \"engine\": {\n    \"minAppVersion\": \"0.1.0\",\n    \"block\": [\n"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("extra"), std::string::npos);
}

TEST(CatalogBuilder, MissingPinsNamesOnlyAnUnlockedVersion)
{
    using List = std::vector<std::string>;
    EXPECT_EQ(
        CatalogBuilder::missingPins(buildSource("{}", R"({"pin": {"version": "2026.10.22"}})", {}, builderLock())),
        List{"2026.10.22"});
    // None of these is an error here. No pin, a null pin, a version that is a number and an engine
    // that is not an object simply name nothing to fetch; the last row is already locked.
    for (const char* engine :
         {"{}", R"({"pin": null})", R"({"pin": {"version": 2026}})", "[]", R"({"pin": {"version": "2026.10.21"}})"})
        EXPECT_EQ(CatalogBuilder::missingPins(buildSource("{}", engine, {}, builderLock())), List{}) << engine;
}

TEST(CatalogBuilder, GenresSortByOrderThenIdAndKeepTheirOrderText)
{
    // An absent order counts as 0, and so does 2.0, which is not written as an integer. That puts
    // "d" next to "b" and ahead of the genres with order 1, although its text 2.0 is kept in the
    // feed. Ties go by id and not by file name: "aa" from e.json follows "a".
    const auto text = builtText(buildSource(R"({"schema": 1})", "{}",
                                            {{"genres/a.json", R"({"id": "a", "name": "A", "order": 1})"},
                                             {"genres/b.json", R"({"id": "b", "name": "B"})"},
                                             {"genres/c.json", R"({"id": "c", "name": "C", "order": -1})"},
                                             {"genres/d.json", R"({"id": "d", "name": "D", "order": 2.0})"},
                                             {"genres/e.json", R"({"id": "aa", "name": "E", "order": 1})"}}));
    EXPECT_NE(text.find("    \"genres\": [\n"
                        "      {\"id\": \"c\", \"name\": \"C\", \"order\": -1},\n"
                        "      {\"id\": \"b\", \"name\": \"B\"},\n"
                        "      {\"id\": \"d\", \"name\": \"D\", \"order\": 2.0},\n"
                        "      {\"id\": \"a\", \"name\": \"A\", \"order\": 1},\n"
                        "      {\"id\": \"aa\", \"name\": \"E\", \"order\": 1}\n"
                        "    ],\n"),
              std::string::npos)
        << text;
}

TEST(CatalogBuilder, StreamsGetTheirGenreAndTheStreamKeysOnly)
{
    // Covers the three shapes of a stream entry. Without a genre list it gets the id of its file,
    // here "jazz"; with one, the list stays as it is, in its order, even though "lofi" comes
    // first. An entry that is not an object becomes an empty one and does not stop the build. The
    // follow list, the note and the season's "x" are dropped.
    const auto text = builtText(buildSource(
        R"({"schema": 1})", "{}",
        {{"genres/jazz.json",
          R"({"id": "jazz", "name": "Jazz", "season": {"until": "01-06", "from": "12-01", "x": 1}, "follow": [], "streams": [
                {"source": "youtube", "ref": "AbC_dEf-123", "title": "T", "creator": "C", "durationSec": 3600, "note": "n"},
                {"source": "mixcloud", "ref": "dj/mix", "title": "M", "creator": "D", "genres": ["lofi", "jazz"]},
                "not an object"]})"},
         {"genres/lofi.json", R"({"id": "lofi", "name": "Lofi", "order": -5})"}}));
    EXPECT_NE(text.find("      {\"id\": \"lofi\", \"name\": \"Lofi\", \"order\": -5},\n"
                        "      {\"id\": \"jazz\", \"name\": \"Jazz\", \"season\": {\"from\": \"12-01\", \"until\": "
                        "\"01-06\"}}\n"),
              std::string::npos)
        << text;
    // The added genre list stands between creator and durationSec, because members are written in
    // the feed's key order and not in that of the source.
    EXPECT_NE(
        text.find("    \"streams\": [\n"
                  "      {\"source\": \"youtube\", \"ref\": \"AbC_dEf-123\", \"title\": \"T\", \"creator\": \"C\", "
                  "\"genres\": [\"jazz\"], \"durationSec\": 3600},\n"
                  "      {\"source\": \"mixcloud\", \"ref\": \"dj/mix\", \"title\": \"M\", \"creator\": \"D\", "
                  "\"genres\": [\"lofi\", \"jazz\"]},\n"
                  "      {}\n"
                  "    ]\n"),
        std::string::npos)
        << text;
}

TEST(CatalogBuilder, EscapesComeOutInTheWritersForm)
{
    const auto text = builtText(buildSource(R"({"schema": 1, "revision": 1E+2, "generatedAt": "a\/b \u00e9"})", "{}"));
    EXPECT_EQ(lineAfter(text, "  \"revision\""), "  \"revision\": 1E+2,");
    EXPECT_EQ(lineAfter(text, "  \"generatedAt\""), "  \"generatedAt\": \"a/b é\",");
}

TEST(CatalogBuilder, SplitErrors)
{
    // Only a stream's first genre decides its file, so ["b", "a"] fails although "a" is known. A
    // stream without an id, or one that is not an object, is named "?". Both catalogue lists must
    // be present and be arrays, or the feed counts as having no catalog.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "feed.json: JSON error at byte 0: unexpected end"},
        {"[]", "feed.json: missing catalog"},
        {R"({"catalog": {"genres": []}})", "feed.json: missing catalog"},
        {R"({"catalog": {"genres": {}, "streams": []}})", "feed.json: missing catalog"},
        {R"({"catalog": {"genres": [], "streams": [{"id": "yt:x", "genres": ["a"]}]}})",
         "feed.json: stream yt:x's first genre is not in the genre list"},
        {R"({"catalog": {"genres": [{"id": "a"}], "streams": [{"genres": ["b", "a"]}]}})",
         "feed.json: stream ?'s first genre is not in the genre list"},
        {R"({"catalog": {"genres": [{"id": "a"}], "streams": [5]}})",
         "feed.json: stream ?'s first genre is not in the genre list"},
        // A stream error comes before a genre without id.
        {R"({"catalog": {"genres": [{"name": "x"}], "streams": [{}]}})",
         "feed.json: stream ?'s first genre is not in the genre list"},
        {R"({"catalog": {"genres": [{"id": "a"}, {"name": "x"}], "streams": []}})", "feed.json: genre without id"},
        {R"({"catalog": {"genres": [{"id": "a"}, "b"], "streams": []}})", "feed.json: genre without id"},
        // The id names a file: "genres/../../x.json" would land outside the target.
        {R"({"catalog": {"genres": [{"id": "../../x"}], "streams": [{"genres": ["../../x"]}]}})",
         R"(feed.json: invalid genre id "../../x")"},
        {R"({"catalog": {"genres": [{"id": "Jazz"}], "streams": []}})", R"(feed.json: invalid genre id "Jazz")"},
    };
    for (const auto& [feed, expected] : cases)
        EXPECT_EQ(splitError(feed), expected) << feed;
}

TEST(CatalogBuilder, SplitMovesTheDigestToTheLockAndStreamsToTheirFirstGenre)
{
    // The sample lists genre b before a and gives each level one member that is not part of the
    // feed, to show both the sorting and the dropping.
    auto tree = CatalogBuilder::split(R"({"schema": 1, "note": 1, "revision": 2,
        "catalog": {"genres": [{"id": "b", "name": "B", "extra": 1}, {"id": "a", "name": "A"}],
                    "streams": [{"id": "yt:1", "genres": ["a"]}, {"id": "yt:2", "genres": ["a", "b"]}, {"id": "yt:3", "genres": ["b"]}]},
        "engine": {"pin": {"version": "2026.10.21", "sha256": "abc", "x": 1}, "block": []}})");
    ASSERT_TRUE(tree) << tree.error().description();
    EXPECT_EQ(tree->release.json, json(R"({"schema": 1, "revision": 2})"));
    // The digest leaves the engine file and lives only in the lock, from which a build puts it
    // back.
    EXPECT_EQ(tree->engine.json, json(R"({"pin": {"version": "2026.10.21"}, "block": []})"));
    // The digest is moved over as it stands; "abc" is not checked for length here.
    EXPECT_EQ(tree->pins.sha256.at("2026.10.21"), "abc");
    ASSERT_EQ(tree->genres.size(), 2u);
    EXPECT_EQ(tree->genres[0].name, "genres/a.json");
    // A genre list that only repeats the file's own genre is left out, as building adds it again.
    // Stream yt:2 keeps its list, or its second genre would be lost.
    EXPECT_EQ(tree->genres[0].json,
              json(R"({"id": "a", "name": "A", "streams": [{"id": "yt:1"}, {"id": "yt:2", "genres": ["a", "b"]}]})"));
    EXPECT_EQ(tree->genres[1].json, json(R"({"id": "b", "name": "B", "streams": [{"id": "yt:3"}]})"));
    // A feed carries no blocklist, so the split tree has no blocked file.
    EXPECT_FALSE(tree->blocked);

    // Without release members or an engine, the split still gives both files, as empty objects,
    // and an empty lock.
    auto bare = CatalogBuilder::split(R"({"catalog": {"genres": [], "streams": []}})");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->engine.json, json("{}"));
    EXPECT_TRUE(bare->pins.sha256.empty());
    EXPECT_EQ(bare->release.json, json("{}"));
}

TEST(CatalogBuilder, BuiltFixtureSplitsAndBuildsAgainByteForByte)
{
    for (const char* name : {"Catalog/basic", "Catalog/release-ok"}) {
        auto s = CatalogSource::load(testsupport::fixture(name));
        ASSERT_TRUE(s) << s.error().description();
        // The comparison is between two built texts and not with the source files, since building
        // drops source-only members that a split cannot bring back.
        const auto first = builtText(*s);
        auto tree = CatalogBuilder::split(first);
        ASSERT_TRUE(tree) << tree.error().description();
        // Equality needs split() and buildText() to be exact counterparts: the digest taken out
        // must return from the lock, dropped genre lists must be filled in again, and the order of
        // genres and streams must come out unchanged.
        EXPECT_EQ(builtText(*tree), first);
    }
}
