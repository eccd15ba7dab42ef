/*
 * Checks a cache folder that holds a feed body, its signature and a small JSON record with etag,
 * fetch time and revision. An entry can be read only while all three files are there, and the
 * tests remove, damage or block single files to show that a partial entry reads as empty. Other
 * tests fix the exact text of the record, what touch and clear may change, and how a failed store
 * is reported. The last test covers the atomic file write by itself.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace std::string_literals;

#include "Core/AtomicFile.hpp"
#include "Core/Iso8601.hpp"
#include "Feeds/FeedCache.hpp"
#include "FeedsTestSupport.hpp"
#include "Support/TempDir.hpp"

using namespace feeds;
using feedtests::readFile;
using feedtests::writeFile;
namespace fs = std::filesystem;

namespace {

// Whole seconds only, because the record's time format has no fraction and a finer value would not
// survive a round trip.
const core::Date fetched = *core::Iso8601::parse("2026-02-03T04:05:06Z");

// The etag includes its own double quotes, which is why they appear escaped in the encoded JSON.
FeedCache::Meta meta(std::optional<std::string> etag = "\"abc/1\"")
{
    return {etag, fetched, 42};
}

// Directory iteration has no defined order, so the names are sorted before they are compared.
std::vector<std::string> names(const fs::path& folder)
{
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder))
        found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace

TEST(FeedCache, StoreThenReadRoundTrips)
{
    testsupport::TempDir dir;
    FeedCache cache(dir / "a" / "b" / "feed"); // parents are created
    // The s suffix builds the string from the literal's full length, so the zero byte and the text
    // after it are kept; a plain literal would end at the zero byte.
    const std::string body = "{\"schema\":1}\n\0binary"s;
    const std::string signature(64, '\x7f');
    // Sub-second parts are not stored.
    auto stored = meta();
    stored.fetchedAt = fetched + std::chrono::milliseconds(700);
    ASSERT_TRUE(cache.store(body, signature, stored));

    auto entry = cache.read();
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->body, body);
    EXPECT_EQ(entry->signature, signature);
    // The entry equals meta() and not the stored value, because the extra 700 milliseconds were
    // dropped.
    EXPECT_EQ(entry->meta, meta());
    // The exact listing also shows that no temporary file stays behind.
    EXPECT_EQ(names(cache.directory()), (std::vector<std::string>{"feed.json", "feed.json.sig", "meta.json"}));
}

TEST(FeedCache, MetaFileFormat)
{
    // Keys are in alphabetical order with a space on both sides of the colon, and no newline
    // follows the closing brace.
    EXPECT_EQ(meta().encode(), "{\n  \"etag\" : \"\\\"abc/1\\\"\",\n  \"fetchedAt\" : \"2026-02-03T04:05:06Z\",\n"
                               "  \"revision\" : 42\n}");
    // A missing etag leaves its key out instead of writing null, though decoding accepts both
    // forms.
    EXPECT_EQ(meta(std::nullopt).encode(), "{\n  \"fetchedAt\" : \"2026-02-03T04:05:06Z\",\n  \"revision\" : 42\n}");
}

TEST(FeedCache, MetaDecodingRules)
{
    struct Case {
        const char* name;
        const char* json;
        std::optional<FeedCache::Meta> expected;
    };
    // An absent or null etag is fine, but one of the wrong type rejects the whole record. The time
    // must have whole seconds and end in Z. The revision must be an integer that fits a signed
    // 64-bit value: 18446744073709551615 is 2^64 - 1, above the limit of 2^63 - 1, so it is
    // refused and not wrapped to a negative number.
    const std::vector<Case> cases{
        {"full", R"({"etag":"W/\"x\"","fetchedAt":"2026-02-03T04:05:06Z","revision":42})",
         FeedCache::Meta{"W/\"x\"", fetched, 42}},
        {"no etag", R"({"fetchedAt":"2026-02-03T04:05:06Z","revision":42})", meta(std::nullopt)},
        {"null etag", R"({"etag":null,"fetchedAt":"2026-02-03T04:05:06Z","revision":42})", meta(std::nullopt)},
        {"other keys ignored", R"({"x":[1],"fetchedAt":"2026-02-03T04:05:06Z","revision":42})", meta(std::nullopt)},
        {"negative revision", R"({"fetchedAt":"2026-02-03T04:05:06Z","revision":-3})",
         FeedCache::Meta{std::nullopt, fetched, -3}},
        {"fractional seconds", R"({"fetchedAt":"2026-02-03T04:05:06.5Z","revision":42})", std::nullopt},
        {"offset instead of Z", R"({"fetchedAt":"2026-02-03T04:05:06+00:00","revision":42})", std::nullopt},
        {"date only", R"({"fetchedAt":"2026-02-03","revision":42})", std::nullopt},
        {"revision as string", R"({"fetchedAt":"2026-02-03T04:05:06Z","revision":"42"})", std::nullopt},
        {"revision as float", R"({"fetchedAt":"2026-02-03T04:05:06Z","revision":42.5})", std::nullopt},
        {"revision too large", R"({"fetchedAt":"2026-02-03T04:05:06Z","revision":18446744073709551615})", std::nullopt},
        {"no revision", R"({"fetchedAt":"2026-02-03T04:05:06Z"})", std::nullopt},
        {"no fetchedAt", R"({"revision":42})", std::nullopt},
        {"etag a number", R"({"etag":5,"fetchedAt":"2026-02-03T04:05:06Z","revision":42})", std::nullopt},
        {"not an object", R"([1])", std::nullopt},
        {"not JSON", "{", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FeedCache::Meta::decode(c.json), c.expected) << c.name;
}

TEST(FeedCache, IncompleteFoldersReadAsEmpty)
{
    testsupport::TempDir dir;
    FeedCache cache(dir / "feed");
    EXPECT_EQ(cache.read(), std::nullopt); // no folder
    writeFile(cache.feedFile(), "{}");
    writeFile(cache.signatureFile(), std::string(64, 's'));
    EXPECT_EQ(cache.read(), std::nullopt); // no meta.json

    writeFile(cache.metaFile(), meta().encode());
    EXPECT_TRUE(cache.read());
    fs::remove(cache.signatureFile());
    EXPECT_EQ(cache.read(), std::nullopt); // no signature
    // readMeta needs only meta.json, so it still answers after the signature is gone and read()
    // has turned empty.
    EXPECT_EQ(cache.readMeta(), meta());
}

TEST(FeedCache, TouchChangesOnlyFetchedAt)
{
    testsupport::TempDir dir;
    FeedCache cache(dir / "feed");
    EXPECT_TRUE(cache.touch(fetched)); // empty cache: nothing written, no error
    EXPECT_FALSE(fs::exists(cache.directory()));

    ASSERT_TRUE(cache.store("body", "sig", meta()));
    const auto later = core::addSeconds(fetched, 3600);
    ASSERT_TRUE(cache.touch(later));
    auto entry = cache.read();
    ASSERT_TRUE(entry);
    // The etag and revision must survive a touch; only the time moves, here by 3600 seconds.
    EXPECT_EQ(entry->meta, (FeedCache::Meta{meta().etag, later, 42}));
    EXPECT_EQ(entry->body, "body");
    EXPECT_EQ(entry->signature, "sig");

    writeFile(cache.metaFile(), "garbage");
    // A record that cannot be decoded counts as nothing to touch: the call succeeds and leaves the
    // file's bytes as they were.
    EXPECT_TRUE(cache.touch(later));
    EXPECT_EQ(readFile(cache.metaFile()), "garbage");
}

TEST(FeedCache, ClearIsSilent)
{
    testsupport::TempDir dir;
    FeedCache missing(dir / "none");
    missing.clear();
    FeedCache cache(dir / "feed");
    ASSERT_TRUE(cache.store("body", "sig", meta()));
    cache.clear();
    EXPECT_EQ(cache.read(), std::nullopt);
    // Clearing removes the files but keeps the folder. If the folder were gone, the directory
    // iterator in names() would throw.
    EXPECT_TRUE(names(cache.directory()).empty());
    cache.clear();
}

// A store that fails after the old meta.json is gone leaves an empty cache, never a body paired
// with another body's signature, and no temporary files behind.
TEST(FeedCache, FailedStoreReadsAsEmpty)
{
    testsupport::TempDir dir;
    FeedCache cache(dir / "feed");
    ASSERT_TRUE(cache.store("old body", "old sig", meta()));
    fs::remove(cache.feedFile());
    // The folder takes the place of the body file, and the file put inside keeps it from being an
    // empty folder that could simply be replaced.
    fs::create_directory(cache.feedFile()); // renaming a file over a folder fails
    writeFile(cache.feedFile() / "keep", "x");

    auto stored = cache.store("new body", "new sig", meta("\"new\""));
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error().path, cache.feedFile());
    EXPECT_TRUE(stored.error().description().starts_with("write " + cache.feedFile().string() + ": "));
    EXPECT_EQ(cache.read(), std::nullopt);
    // The feed.json listed here is the blocking folder. What makes the cache read as empty is that
    // meta.json from the first store is missing.
    EXPECT_EQ(names(cache.directory()), (std::vector<std::string>{"feed.json", "feed.json.sig"}));
}

TEST(FeedCache, StoreIntoUncreatableFolderFails)
{
    testsupport::TempDir dir;
    // A regular file stands where a parent folder is needed, so creating the cache folder fails
    // before anything is written.
    writeFile(dir / "file", "x");
    FeedCache cache(dir / "file" / "feed");
    auto stored = cache.store("b", "s", meta());
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error().operation, "create folder");
}

TEST(AtomicFile, ReplacesWholeOrNothing)
{
    testsupport::TempDir dir;
    const auto path = dir / "state.json";
    ASSERT_TRUE(core::AtomicFile::write(path, "first"));
    ASSERT_TRUE(core::AtomicFile::write(path, "second, longer"));
    EXPECT_EQ(readFile(path), "second, longer");
    EXPECT_EQ(names(dir.path()), std::vector<std::string>{"state.json"});

    // Unlike the cache's store, the plain write does not create missing parent folders; it returns
    // the system's error.
    auto missingFolder = core::AtomicFile::write(dir / "no" / "x", "y");
    ASSERT_FALSE(missingFolder);
    EXPECT_EQ(missingFolder.error(), std::errc::no_such_file_or_directory);

    fs::create_directory(dir / "busy");
    writeFile(dir / "busy" / "inside", "z");
    EXPECT_FALSE(core::AtomicFile::write(dir / "busy", "y"));
    // After the failed write the listing is just the two known names, so the temporary file was
    // cleaned up.
    EXPECT_EQ(names(dir.path()), (std::vector<std::string>{"busy", "state.json"}));
    EXPECT_EQ(readFile(path), "second, longer");
}
