// The catalogue source tree: load, write, the pin lock, the genre-file layout and the writer's
// refusal of names that leave the folder.
#include "Catalog/Curation/CatalogLayout.hpp"
#include "Catalog/Curation/CatalogSource.hpp"

#include "Support/TempDir.hpp"
#include "Support/TestFiles.hpp"
#include "Support/TestSupport.hpp"

#include "CurationTestJSON.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>

using namespace curation;
using curationtest::json;
namespace fs = std::filesystem;

namespace {

// Checks reading and writing of a catalogue folder, the pin lock and the text layout of genre
// files. Most tests build a folder with writeTree or take the fixture folder, load it, and compare
// the loaded value, the written bytes or one error text. loadError and pinsError turn a result
// into a single string, so success and each failure can be compared the same way. Temporary
// folders are shared within a test, so its later steps depend on the files that earlier steps left
// or removed.
fs::path basicTree()
{
    return testsupport::fixture("Catalog/basic");
}

// A minimal valid tree in `dir`, with the given genre files.
void writeTree(const fs::path& dir, std::initializer_list<std::pair<std::string, std::string>> genres = {})
{
    testsupport::writeFile(dir / "release.json", "{\"schema\": 1}\n");
    testsupport::writeFile(dir / "engine.json", "{}\n");
    testsupport::writeFile(dir / "pins.json", "{\"asset\": \"yt-dlp_linux.zip\", \"sha256\": {}}\n");
    // The folder is made even with no genre files, because load refuses a tree whose genres folder
    // is missing.
    fs::create_directories(dir / "genres");
    for (const auto& [name, text] : genres)
        testsupport::writeFile(dir / "genres" / name, text);
}

// Gives "loaded" on success, so a tree that loads by mistake shows up as a plain text mismatch.
std::string loadError(const fs::path& dir)
{
    auto source = CatalogSource::load(dir);
    return source ? std::string("loaded") : source.error().description();
}

// Feeds the pin lock directly, without a folder. The text must still be valid JSON, since json()
// fails the test otherwise; only the shape of the value is under test.
std::string pinsError(std::string_view text)
{
    auto lock = PinLock::fromFile(CatalogSource::File{"pins.json", json(text)});
    return lock ? std::string("valid") : lock.error().description();
}

} // namespace

TEST(CatalogSource, BasicTreeLoadsWritesAndLoadsEqual)
{
    auto source = CatalogSource::load(basicTree());
    ASSERT_TRUE(source) << source.error().description();
    ASSERT_EQ(source->genres.size(), 3u);
    EXPECT_EQ(source->genres[0].name, "genres/deep-house.json");
    EXPECT_EQ(source->pins.sha256.size(), 2u);
    ASSERT_TRUE(source->blocked);

    testsupport::TempDir out;
    ASSERT_TRUE(source->write(out.path()));
    auto again = CatalogSource::load(out.path());
    ASSERT_TRUE(again) << again.error().description();
    EXPECT_EQ(*again, *source);
    // Equal values would not reveal a change of spacing or key order, so the written files are
    // also compared byte for byte with the fixture.
    for (const char* name : {"release.json", "engine.json", "pins.json", "blocked.json", "genres/deep-house.json",
                             "genres/lofi.json", "genres/winter-lounge.json"})
        EXPECT_EQ(testsupport::readFile(out / name), testsupport::readFile(basicTree() / name)) << name;
}

TEST(CatalogSource, LoadErrors)
{
    testsupport::TempDir dir;
    writeTree(dir.path());
    fs::remove_all(dir / "genres");
    EXPECT_EQ(loadError(dir.path()), "genres: cannot list");

    // writeTree adds to what is there and brings back the genres folder removed above. Of the four
    // names only b.json counts: another extension, a dot file and an upper-case .JSON are passed
    // over without an error.
    writeTree(dir.path(), {{"notes.txt", "x"}, {".hidden", "x"}, {"X.JSON", "x"}, {"b.json", "{}"}});
    auto source = CatalogSource::load(dir.path());
    ASSERT_TRUE(source);
    ASSERT_EQ(source->genres.size(), 1u);
    EXPECT_EQ(source->genres[0].name, "genres/b.json");
    EXPECT_FALSE(source->blocked);

    // A folder named x.json passes the name filter and then fails on reading, so it is reported
    // rather than skipped.
    fs::create_directories(dir / "genres" / "x.json");
    EXPECT_EQ(loadError(dir.path()), "genres/x.json: cannot read");
    fs::remove(dir / "genres" / "x.json");
    // The offset counts from 0: the bytes before the closing brace are {"id": and a space, seven
    // in all, so the brace that stands where a value belongs is byte 7.
    testsupport::writeFile(dir / "genres" / "x.json", "{\"id\": }");
    EXPECT_EQ(loadError(dir.path()), "genres/x.json: JSON error at byte 7: invalid value");
    fs::remove(dir / "genres" / "x.json");

    fs::remove(dir / "release.json");
    EXPECT_EQ(loadError(dir.path()), "release.json: cannot read");
    writeTree(dir.path());
    // blocked.json may be absent, as above, but once present it must parse. The text is one byte
    // long, so its end is at byte 1.
    testsupport::writeFile(dir / "blocked.json", "[");
    EXPECT_EQ(loadError(dir.path()), "blocked.json: JSON error at byte 1: unexpected end");
}

TEST(CatalogSource, GenresSortInTextOrder)
{
    testsupport::TempDir dir;
    writeTree(dir.path(), {{"a.json", "{}"}, {"B.json", "{}"}, {"c.json", "{}"}});
    auto source = CatalogSource::load(dir.path());
    ASSERT_TRUE(source);
    // Names compare by character code: 'B' is 0x42 and 'a' is 0x61, so the capital comes first.
    // Sorting without regard to case would put a.json first.
    EXPECT_EQ(source->genres[0].name, "genres/B.json");
    EXPECT_EQ(source->genres[1].name, "genres/a.json");
}

TEST(PinLock, Entries)
{
    const std::string digest(64, 'a');
    EXPECT_EQ(pinsError(R"({"asset": "yt-dlp_linux.zip", "sha256": {}})"), "valid");
    // A version is a date with two-digit month and day, with or without a fourth number.
    for (const char* version : {"2026.10.22", "2026.10.22.1"})
        EXPECT_EQ(
            pinsError(fmt::format(R"({{"asset": "yt-dlp_linux.zip", "sha256": {{"{}": "{}"}}}})", version, digest)),
            "valid");
    // The value is raw JSON text with its own quotes, so that 1234 can go in as a number. The
    // faults are a one-digit month, upper-case hex, 63 digits instead of 64, and a value that is
    // no string.
    const struct {
        std::string key;
        std::string value;
    } bad[] = {
        {"2026.1.22", "\"" + digest + "\""},
        {"2026.10.22", "\"" + std::string(64, 'A') + "\""},
        {"2026.10.22", "\"" + std::string(63, 'a') + "\""},
        {"2026.10.22", "1234"},
    };
    for (const auto& entry : bad)
        EXPECT_EQ(pinsError(fmt::format(R"({{"asset": "yt-dlp_linux.zip", "sha256": {{"{}": {}}}}})", entry.key,
                                        entry.value)),
                  "pins.json: invalid entry " + entry.key);
    const std::string assetMessage =
        R"(pins.json: needs {"asset": "yt-dlp_linux.zip", "sha256": {"<version>": "<hex>"}})";
    // A wrong or missing asset, a list in place of the digests and a top level that is no object
    // share one message, which shows the whole expected shape.
    for (const char* text : {R"({"asset": "yt-dlp_macos.zip", "sha256": {}})", R"({"sha256": {}})",
                             R"({"asset": "yt-dlp_linux.zip", "sha256": []})", "[]"})
        EXPECT_EQ(pinsError(text), assetMessage) << text;

    PinLock lock;
    // The later version is given first and must be written last, so the output does not depend on
    // the order of insertion.
    lock.sha256 = {{"2027.02.01", digest}, {"2026.12.01", digest}};
    EXPECT_EQ(lock.json().compact(), R"({"asset": "yt-dlp_linux.zip", "sha256": {"2026.12.01": ")" + digest
                                         + R"(", "2027.02.01": ")" + digest + R"("}})");
}

TEST(CatalogLayout, GenreFileText)
{
    EXPECT_EQ(CatalogLayout::genreFileText(json("{}")), "{\n\n}\n");
    // A value that is not an object is laid out like an empty one.
    EXPECT_EQ(CatalogLayout::genreFileText(json("[1]")), "{\n\n}\n");
    EXPECT_EQ(CatalogLayout::genreFileText(json(R"({"id": "a", "streams": []})")),
              "{\n  \"id\": \"a\",\n  \"streams\": []\n}\n");
    // The top-level keys keep their input order, x before id. Inside a stream and the season the
    // known keys take a fixed order, and junk and extra are dropped. Streams and the season stay
    // on one line, while the unknown x is kept and spread over several lines.
    EXPECT_EQ(
        CatalogLayout::genreFileText(json(
            R"({"x": {"k": [1]}, "streams": [{"title": "t", "junk": 1, "source": "youtube"}], "id": "a", "season": {"until": "01-06", "from": "12-01", "extra": 1}})")),
        "{\n  \"x\": {\n    \"k\": [\n      1\n    ]\n  },\n  \"streams\": [\n    {\"source\": \"youtube\", \"title\": "
        "\"t\"}\n  ],\n  \"id\": \"a\",\n  \"season\": {\"from\": \"12-01\", \"until\": \"01-06\"}\n}\n");
}

TEST(CatalogLayout, OrderedAndGenre)
{
    constexpr std::string_view keys[] = {"a", "b"};
    EXPECT_EQ(CatalogLayout::ordered(json(R"({"b": 1, "a": 2, "x": 3})"), keys).compact(), R"({"a": 2, "b": 1})");
    EXPECT_EQ(CatalogLayout::ordered(json(R"("s")"), keys).compact(), "{}");
    // Unlike the file text, this form reorders the top level too and leaves out the streams and
    // follow lists.
    EXPECT_EQ(
        CatalogLayout::genre(
            json(
                R"({"streams": [], "season": {"until": "b", "x": 1, "from": "a"}, "name": "N", "id": "i", "follow": []})"))
            .compact(),
        R"({"id": "i", "name": "N", "season": {"from": "a", "until": "b"}})");
}

TEST(CatalogSource, WriteLeavesOtherFilesAndRefusesEscapingNames)
{
    testsupport::TempDir dir;
    auto source = CatalogSource::load(basicTree());
    ASSERT_TRUE(source);
    // With no blocklist in the source, write must leave an existing blocked.json alone instead of
    // deleting or emptying it.
    source->blocked.reset();
    testsupport::writeFile(dir / "blocked.json", "keep me");
    testsupport::writeFile(dir / "feed.json", "and me");
    ASSERT_TRUE(source->write(dir.path()));
    EXPECT_EQ(testsupport::readFile(dir / "blocked.json"), "keep me");
    EXPECT_EQ(testsupport::readFile(dir / "feed.json"), "and me");

    // A genre name must be a .json file directly inside genres/. These names climb out, start at
    // the root, go a level deeper, use a backslash, miss the folder, have another extension or
    // have no file name.
    for (const char* name : {"genres/../../x.json", "/x.json", "genres/a/b.json", "genres/a\\b.json", "x.json",
                             "genres/x.txt", "genres/"}) {
        testsupport::TempDir fresh;
        auto bad = *source;
        bad.genres.push_back(CatalogSource::File{name, json("{}")});
        const auto written = bad.write(fresh / "cat");
        ASSERT_FALSE(written) << name;
        EXPECT_EQ(written.error(), std::make_error_code(std::errc::invalid_argument));
        // The target folder must not even be created, so the names have to be checked before the
        // first change on disk.
        EXPECT_FALSE(fs::exists(fresh / "cat")) << name;
        // From cat, the name genres/../../x.json would land here, beside the target folder.
        EXPECT_FALSE(fs::exists(fresh / "x.json"));
    }
    auto nul = *source;
    // The explicit length of 14 keeps the NUL and the x after the 12 characters of release.json.
    // Without it the string would end at the NUL and be the valid name.
    nul.release.name = std::string("release.json\0x", 14);
    EXPECT_FALSE(nul.write(dir / "nul"));
}
