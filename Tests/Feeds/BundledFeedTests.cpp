/*
 * Checks where a shipped feed.json is looked for and what happens when it is loaded. The path runs
 * from an executable's location to its data folders, from there to the catalog folders and
 * candidate files, and ends with a loaded feed or an error that names the places tried. Most
 * loading tests build a small install tree in a temporary folder, so they do not touch a real
 * installation. The last test instead loads the copy in the build tree and holds it to the
 * coverage rules.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "Catalog/Coverage.hpp"
#include "Catalog/FeedDecoder.hpp"
#include "Feeds/BundledFeed.hpp"
#include "FeedsTestSupport.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestSupport.hpp"

using namespace feeds;
using feedtests::readFile;
using feedtests::writeFile;
namespace fs = std::filesystem;

namespace {

// An install tree: <prefix>/bin/vardle and <prefix>/share/quillbox/catalog/feed.json.
struct Install {
    // Members are initialised in declaration order and each path is built from the ones above it,
    // so dir has to stay first and prefix has to come before feed and package.
    testsupport::TempDir dir;
    fs::path prefix = dir / "usr";
    fs::path feed = prefix / "share" / "quillbox" / "catalog" / "feed.json";
    ApplicationPackage package{prefix / "bin" / "vardle", std::nullopt};

    // Only a placeholder binary is written. The feed file is left out on purpose of the tree, so
    // each test decides whether it exists and what it holds.
    Install() { writeFile(prefix / "bin" / "vardle", "#!"); }
};

// Changes the working directory for one test.
struct WorkingDirectory {
    // This initialiser runs before the constructor body changes folder, so it captures the folder
    // to go back to. The working directory belongs to the whole process, and without the
    // destructor later tests would inherit the change.
    fs::path previous = fs::current_path();
    explicit WorkingDirectory(const fs::path& path) { fs::current_path(path); }
    ~WorkingDirectory() { fs::current_path(previous); }
};

} // namespace

TEST(ApplicationPackage, ResourceFolders)
{
    // For a binary in a folder named bin, the share folder is found beside bin: /opt/q/bin/vardle
    // leads to /opt/q/share. The build tree is not offered, because the binary lies outside it.
    ApplicationPackage installed{"/opt/q/bin/vardle", "/home/dev/q/build"};
    EXPECT_EQ(installed.resourceFolders(), std::vector<fs::path>{"/opt/q/share/quillbox/catalog"});

    // Inside the build tree the depth of the binary does not matter; the folder is taken from the
    // build root, not from the binary's own folder.
    ApplicationPackage built{"/home/dev/q/build/Sources/vardle/vardle", "/home/dev/q/build"};
    EXPECT_EQ(built.resourceFolders(), std::vector<fs::path>{"/home/dev/q/build/Resources/catalog"});

    ApplicationPackage elsewhere{"/tmp/vardle", "/home/dev/q/build"};
    EXPECT_TRUE(elsewhere.resourceFolders().empty());
    // A sibling folder whose name merely starts with the build folder's is not inside it.
    ApplicationPackage sibling{"/home/dev/q/build2/vardle", "/home/dev/q/build"};
    EXPECT_TRUE(sibling.resourceFolders().empty());
    EXPECT_TRUE(ApplicationPackage{}.resourceFolders().empty());

    // The running test binary is itself built in this tree, so its build folder must match the
    // path compiled in.
    auto current = ApplicationPackage::current();
    ASSERT_TRUE(current.executable);
    EXPECT_EQ(current.buildTree, fs::path(VARDLE_BINARY_DIR));
}

TEST(ApplicationPackage, DataFoldersSayWhichKindTheyAre)
{
    using Kind = ApplicationPackage::DataFolder::Kind;
    using Folders = std::vector<ApplicationPackage::DataFolder>;
    EXPECT_EQ((ApplicationPackage{"/opt/q/bin/vardle", "/home/dev/q/build"}.dataFolders()),
              (Folders{{Kind::installed, "/opt/q/share/quillbox"}}));
    // The "./" and the trailing slash must not defeat the check that the binary is inside the
    // build tree, nor show up in the resulting folder.
    EXPECT_EQ((ApplicationPackage{"/home/dev/q/build/./vardle", "/home/dev/q/build/"}.dataFolders()),
              (Folders{{Kind::buildTree, "/home/dev/q/build/Resources"}}));
    // A binary under a "bin" of its build tree has both, the install's first, as the feed looks.
    const ApplicationPackage both{"/b/bin/vardle", "/b"};
    EXPECT_EQ(both.dataFolders(), (Folders{{Kind::installed, "/b/share/quillbox"}, {Kind::buildTree, "/b/Resources"}}));
    EXPECT_EQ(both.resourceFolders(), (std::vector<fs::path>{"/b/share/quillbox/catalog", "/b/Resources/catalog"}));
    // A binary directly under the root has no bin folder above it, and with no build tree given
    // nothing is left to offer.
    EXPECT_TRUE((ApplicationPackage{"/vardle", std::nullopt}.dataFolders().empty()));
    EXPECT_TRUE(ApplicationPackage{}.dataFolders().empty());
}

TEST(BundledFeed, CandidatesAreOverrideThenResourcesWithoutRepeats)
{
    // "/a/./catalog" and "/a/catalog" name the same place, so three folders and one override give
    // three files, not four.
    auto list = BundledFeed::candidates(fs::path("/x/feed.json"), {"/a/catalog", "/a/./catalog", "/b"});
    EXPECT_EQ(list, (std::vector<fs::path>{"/x/feed.json", "/a/catalog/feed.json", "/b/feed.json"}));
    EXPECT_EQ(BundledFeed::candidates(std::nullopt, {}), std::vector<fs::path>{});
}

TEST(BundledFeed, NeverLooksInTheWorkingDirectory)
{
    testsupport::TempDir dir;
    const auto fixture = readFile(testsupport::fixture("feed.json"));
    // Valid feeds are placed two levels above the working directory, both directly and under
    // catalog, so a search that climbed from there would find one and fail the test.
    writeFile(dir / "catalog" / "feed.json", fixture);
    writeFile(dir / "feed.json", fixture);
    fs::create_directories(dir / "deep" / "er");
    // Declared after the temporary folder, so it is destroyed first and the process has left the
    // folder before it is removed.
    WorkingDirectory cwd(dir / "deep" / "er");

    ApplicationPackage package{dir / "deep" / "vardle", std::nullopt};
    EXPECT_EQ(BundledFeed::locate(std::nullopt, package), std::nullopt);
    auto loaded = BundledFeed::loadDefault(std::nullopt, package);
    ASSERT_FALSE(loaded);
    // The binary is neither under bin nor in a build tree, so there was no place to try; that is
    // why the list in the message is empty.
    EXPECT_EQ(loaded.error(), FeedLoadError::notFound({}));
    EXPECT_EQ(loaded.error().description(), "no feed.json found (looked in )");
}

TEST(BundledFeed, FindsTheInstalledCopy)
{
    Install install;
    writeFile(install.feed, readFile(testsupport::fixture("feed.json")));
    EXPECT_EQ(BundledFeed::locate(std::nullopt, install.package), install.feed);
    auto loaded = BundledFeed::loadDefault(std::nullopt, install.package);
    ASSERT_TRUE(loaded) << loaded.error().description();
    EXPECT_EQ(loaded->origin, FeedOrigin::bundled);
    EXPECT_EQ(loaded->url, fileURL(install.feed));
    // Revision 7 is the fixture's own, which shows that the content was decoded and not just
    // located.
    EXPECT_EQ(loaded->document.revision, 7);
}

#ifdef VARDLE_DEBUG_BUILD
// Built only when VARDLE_DEBUG_BUILD is defined, so the handling of an override is checked in
// debug builds alone.
TEST(BundledFeed, OverrideComesFirstAndIsSkippedWhenUnreadable)
{
    Install install;
    const auto fixture = readFile(testsupport::fixture("feed.json"));
    writeFile(install.feed, fixture);
    const auto override = install.dir / "mine.json";
    std::string newer = fixture;
    // The 13 characters replaced are exactly the text searched for. If the fixture's spacing or
    // revision changes, find returns npos and replace throws std::out_of_range. The new revision 8
    // tells the override apart from the installed 7.
    newer.replace(newer.find("\"revision\": 7"), 13, "\"revision\": 8");
    writeFile(override, newer);

    EXPECT_EQ(BundledFeed::locate(override, install.package), override);
    EXPECT_EQ(BundledFeed::loadDefault(override, install.package)->document.revision, 8);

    // A missing override and a folder in its place are both passed over.
    EXPECT_EQ(BundledFeed::locate(install.dir / "missing.json", install.package), install.feed);
    EXPECT_EQ(BundledFeed::locate(install.dir.path(), install.package), install.feed);
}

TEST(BundledFeed, NotFoundNamesEveryPlaceInOrder)
{
    Install install;
    const auto override = install.dir / "missing.json";
    // Neither file exists here, so the message has to list both, with the override ahead of the
    // installed path.
    auto loaded = BundledFeed::loadDefault(override, install.package);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().description(),
              "no feed.json found (looked in " + override.string() + ", " + install.feed.string() + ")");
}
#endif

TEST(BundledFeed, InvalidJSONNamesThePath)
{
    Install install;
    writeFile(install.feed, "{ not json");
    auto loaded = BundledFeed::loadDefault(std::nullopt, install.package);
    ASSERT_FALSE(loaded);
    // A file that exists but does not parse is reported with its path and the decoding error, not
    // as a missing feed.
    EXPECT_EQ(loaded.error(), FeedLoadError::invalid(install.feed.string(), catalog::FeedError::invalidJSON()));
    EXPECT_EQ(loaded.error().description(), install.feed.string() + ": not valid JSON");
}

TEST(BundledFeed, LoadFileAndBytes)
{
    testsupport::TempDir dir;
    auto unreadable = BundledFeed::load(dir / "none.json", FeedOrigin::cached, catalog::EngineConfig::defaults());
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().description(), "cannot read " + (dir / "none.json").string());
    // A folder given as the file yields the same unreadable error as a missing file.
    auto folder = BundledFeed::load(dir.path(), FeedOrigin::cached, catalog::EngineConfig::defaults());
    EXPECT_EQ(folder.error(), FeedLoadError::unreadable(dir.path().string()));

    auto bytes = readFile(testsupport::fixture("feed.json"));
    // For bytes already in memory the given URL is kept as the feed's URL, and in the failing case
    // below it takes the place of the path in the message.
    auto fetched = BundledFeed::load(bytes, "https://feeds.example.org/feed.json", FeedOrigin::fetched,
                                     catalog::EngineConfig::defaults());
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched->origin, FeedOrigin::fetched);
    EXPECT_EQ(fetched->url, "https://feeds.example.org/feed.json");
    auto bad = BundledFeed::load(std::string_view(R"({"schema":2})"), "https://feeds.example.org/feed.json",
                                 FeedOrigin::fetched, catalog::EngineConfig::defaults());
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().description().starts_with("https://feeds.example.org/feed.json: unsupported schema 2"));
}

TEST(BundledFeed, CoverageShortfallLoadsWithWarnings)
{
    Install install;
    // One genre, two radio stations from one broadcaster: below every minimum of the rule.
    writeFile(install.feed, R"({"schema":1,"revision":3,"generatedAt":"2026-01-01T00:00:00Z",
      "catalog":{"genres":[{"id":"jazz","name":"Jazz","order":1}],"streams":[
        {"source":"radio","ref":"https://ice1.somafm.com/sonicuniverse-128-mp3","title":"Sonic Universe",
         "genres":["jazz"],"homepage":"https://somafm.com/sonicuniverse/"},
        {"source":"radio","ref":"https://ice1.somafm.com/secretagent-128-mp3","title":"Secret Agent",
         "genres":["jazz"],"homepage":"https://somafm.com/secretagent/"}]}})");
    auto loaded = BundledFeed::loadDefault(std::nullopt, install.package);
    ASSERT_TRUE(loaded) << loaded.error().description();
    EXPECT_FALSE(loaded->coverage.empty());
    // Warnings merge three lists with coverage last, so the last warning is the last coverage
    // entry. The check above that coverage is not empty keeps both back() calls valid.
    EXPECT_EQ(loaded->warnings().size(),
              loaded->dropped.size() + loaded->engineIssues.size() + loaded->coverage.size());
    EXPECT_EQ(loaded->warnings().back(), loaded->coverage.back().description());
}

// The copy the build places in its own tree is what a binary of this tree ships with.
TEST(BundledFeed, ShippedFeedMeetsCoverage)
{
    const fs::path copy = fs::path(VARDLE_BINARY_DIR) / "Resources" / "catalog" / "feed.json";
    // Compares the contents byte for byte, so a copy left behind after the source feed was edited
    // fails here.
    EXPECT_EQ(readFile(copy), readFile(fs::path(VARDLE_SOURCE_DIR) / "Resources" / "catalog" / "feed.json"));
    // No package is passed, so the default one is used; the URL check below shows that it leads to
    // the build tree's copy.
    auto loaded = BundledFeed::loadDefault(std::nullopt);
    ASSERT_TRUE(loaded) << loaded.error().description();
    EXPECT_EQ(loaded->url, fileURL(copy));
    // The streamed message is evaluated only when the check fails, and then the list has a first
    // element, so front() is valid.
    EXPECT_TRUE(loaded->warnings().empty()) << loaded->warnings().front();
    EXPECT_FALSE(loaded->document.catalog.genres().empty());
    EXPECT_EQ(catalog::CoverageValidator::lint(loaded->document), std::vector<std::string>{});
}
