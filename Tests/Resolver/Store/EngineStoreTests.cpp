/*
 * Takes an engine store through its life on a real temporary folder: activating staged builds,
 * repairing, rolling back, pruning, discarding and saving the update state. The fixture writes
 * small fake builds in the layout the store expects, with a manifest made by the real tree scan.
 * Tests then compare the returned record with the files on disk. Failure cases compare the engines
 * folder before and after, because a failed step must leave the installed build as it was.
 */
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Core/FileDigest.hpp"
#include "Resolver/Store/EngineStore.hpp"
#include "Resolver/Store/EngineTree.hpp"
#include "ResolverTestSupport.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestFiles.hpp"
#include "Support/TestSupport.hpp"

namespace fs = std::filesystem;
using namespace resolver;
using resolvertest::engineDec30;
using resolvertest::engineJan02;
using resolvertest::writeWithMode;
using testsupport::readFile;

namespace {

// Looks at direct children alone, so a test can state exactly which builds and state files remain.
std::set<std::string> names(const fs::path& folder)
{
    std::set<std::string> found;
    for (const auto& item : fs::directory_iterator(folder))
        found.insert(item.path().filename().string());
    return found;
}

// Every path and its bytes below a folder.
std::map<std::string, std::string> snapshot(const fs::path& root)
{
    std::map<std::string, std::string> items;
    for (const auto& item : fs::recursive_directory_iterator(root))
        items[item.path().lexically_relative(root).string()] = item.is_regular_file() ? readFile(item.path()) : "<dir>";
    return items;
}

// The members depend on each other in the order they are declared: the layout and the metrics log
// need the folder, the log needs the clock, and the store needs the rest.
struct Store {
    testsupport::TempDir dir;
    EngineLayout layout{core::Paths::profile(dir.path())};
    // The half second shows up in installedAt, so a time cut to whole seconds would fail the
    // tests.
    std::shared_ptr<core::FakeTimeSource> time =
        std::make_shared<core::FakeTimeSource>(core::dateFromSeconds(1'700'000'000.5));
    std::shared_ptr<core::MetricsLog> metrics = std::make_shared<core::MetricsLog>(dir / "metrics.jsonl", time);
    EngineStore store{layout, nullptr, {}, time, metrics, "linux_dir test", "no key"};

    // EXPECT is used because the ASSERT macros return from the function, which a constructor does
    // not allow.
    Store() { EXPECT_TRUE(layout.createDirectories()); }

    // A staged build as staging leaves it: "<V>.partial/unpacked" with the executable and tree.json.
    StagedEngine staged(const std::string& version, const std::string& content = "abc")
    {
        const auto unpacked = layout.partialDirectory(version) / "unpacked";
        // Staging the same version twice must not mix old files into the new build.
        fs::remove_all(unpacked);
        // The version is part of the script, so two versions differ in their bytes as well as in
        // their folder names.
        writeWithMode(unpacked / std::string(EngineStore::executableName), "#!/bin/sh\necho " + version + "\n", 0755);
        writeWithMode(unpacked / "_internal/lib.so", content);
        writeWithMode(layout.partialDirectory(version) / "yt-dlp_linux.zip", "zip of " + version);
        // The manifest is scanned from the finished files and written last. It lists two entries,
        // the executable and _internal/lib.so, but not itself.
        const auto tree = EngineTree::scan(unpacked, version, time->now());
        writeWithMode(unpacked / "tree.json", tree->encoded());
        // The digest is taken from the same text that was written as the zip, so tests can work
        // out the expected value from the version alone.
        return {version,
                unpacked,
                unpacked / std::string(EngineStore::executableName),
                core::FileDigest::sha256("zip of " + version),
                {}};
    }

    // Reads the log from disk again on each call, one string per line, so the last element is the
    // newest event.
    std::vector<std::string> metricLines() const
    {
        std::vector<std::string> lines;
        std::istringstream in(readFile(dir / "metrics.jsonl"));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
};

} // namespace

TEST(EngineStore, ActivateOverAnotherVersion)
{
    Store s;
    const auto first = s.store.activate(s.staged(engineDec30));
    ASSERT_TRUE(first) << first.error().description();
    // The first installation has nothing to roll back to.
    EXPECT_FALSE(first->previous);
    s.time->advance(10);

    const auto stagedV = s.staged(engineJan02);
    const auto second = s.store.activate(stagedV);
    ASSERT_TRUE(second) << second.error().description();
    EXPECT_EQ(second->version, engineJan02);
    EXPECT_EQ(second->directory, engineJan02);
    EXPECT_EQ(second->executable, std::string(EngineStore::executableName));
    EXPECT_EQ(second->zipSHA256, stagedV.zipSHA256);
    // The start time of 1,700,000,000.5 plus the 10 seconds advanced above: the time of
    // activation, not that of the first build.
    EXPECT_DOUBLE_EQ(second->installedAt, 1'700'000'010.5);
    EXPECT_EQ(second->previous, engineDec30);
    // The old build's zip digest moves into the new record, so a rollback can restore it without
    // the zip.
    EXPECT_EQ(second->previousZipSHA256, core::FileDigest::sha256("zip of " + engineDec30));
    EXPECT_EQ(s.store.current(), second);

    const auto json = nlohmann::json::parse(readFile(s.layout.currentFile()));
    EXPECT_TRUE(json["installedAt"].is_number());
    EXPECT_EQ(json["executable"], "yt-dlp_linux");
    // Both ".partial" folders are gone, together with the zips inside them.
    EXPECT_EQ(names(s.layout.enginesRoot), (std::set<std::string>{engineDec30, engineJan02, "current.json"}));
    EXPECT_TRUE(fs::exists(s.layout.versionDirectory(engineJan02) / "tree.json"));

    const auto check = testsupport::run(s.store.verifyTree());
    ASSERT_TRUE(check) << check.error().description();
    EXPECT_TRUE(check->ok());
    // The executable and the library; the manifest at the root is not counted.
    EXPECT_EQ(check->checked, 2);
}

TEST(EngineStore, ReinstallKeepsTheRollbackTarget)
{
    Store s;
    ASSERT_TRUE(s.store.activate(s.staged(engineDec30)));
    ASSERT_TRUE(s.store.activate(s.staged(engineJan02)));
    const auto again = s.store.activate(s.staged(engineJan02, "repaired"));
    ASSERT_TRUE(again) << again.error().description();
    // If a repair recorded the replaced build as previous, the version would name itself as its
    // rollback target and 2024.12.30 would be lost.
    EXPECT_EQ(again->previous, engineDec30);
    EXPECT_EQ(readFile(s.layout.versionDirectory(engineJan02) / "_internal/lib.so"), "repaired");
    EXPECT_EQ(names(s.layout.enginesRoot), (std::set<std::string>{engineDec30, engineJan02, "current.json"}))
        << "no set-aside copy left";
}

TEST(EngineStore, RepairWhoseMoveInFailsLeavesTheOldBuild)
{
    Store s;
    ASSERT_TRUE(s.store.activate(s.staged(engineDec30)));
    ASSERT_TRUE(s.store.activate(s.staged(engineJan02)));
    const auto before = snapshot(s.layout.enginesRoot);

    auto broken = s.staged(engineJan02, "new");
    // The record still names the unpacked folder, but the folder is gone. The move into place
    // therefore fails with ENOENT while an installed build of that version exists.
    fs::remove_all(broken.directory);
    const auto result = s.store.activate(broken);
    ASSERT_FALSE(result);
    ASSERT_TRUE(result.error().fileSystemError()) << result.error().description();
    EXPECT_EQ(result.error().fileSystemError()->errorNumber, ENOENT);

    auto after = snapshot(s.layout.enginesRoot);
    // What is left of the failed staging is not part of the comparison. erase returns the next
    // element, so the iterator moves on by itself only for entries that are kept.
    for (auto it = after.begin(); it != after.end();)
        it = it->first.starts_with(engineJan02 + ".partial") ? after.erase(it) : std::next(it);
    EXPECT_EQ(after, before);
    // Verifying the tree as well shows that the old build is usable, not just present.
    const auto check = testsupport::run(s.store.verifyTree());
    ASSERT_TRUE(check && check->ok());
}

TEST(EngineStore, RollbackAndASecondRollback)
{
    Store s;
    ASSERT_TRUE(s.store.activate(s.staged(engineDec30)));
    ASSERT_TRUE(s.store.activate(s.staged(engineJan02)));
    s.time->advance(60);

    const auto back = testsupport::run(s.store.rollback());
    ASSERT_TRUE(back) << back.error().description();
    EXPECT_EQ(back->version, engineDec30);
    EXPECT_EQ(back->directory, engineDec30);
    EXPECT_EQ(back->zipSHA256, core::FileDigest::sha256("zip of " + engineDec30));
    // The record after a rollback has no previous build, which is why the second rollback below
    // must fail.
    EXPECT_FALSE(back->previous);
    EXPECT_FALSE(back->previousZipSHA256);
    EXPECT_DOUBLE_EQ(back->installedAt, 1'700'000'060.5);
    EXPECT_EQ(s.store.current(), back);
    // The build that was rolled back from is deleted, so the rollback cannot be reversed from
    // disk.
    EXPECT_EQ(names(s.layout.enginesRoot), (std::set<std::string>{engineDec30, "current.json"}));

    const auto lines = s.metricLines();
    ASSERT_FALSE(lines.empty());
    // The event and both versions are matched as one piece of text, so their order in the line
    // counts too.
    EXPECT_NE(
        lines.back().find(R"("event":"engine.rollback","from":")" + engineJan02 + R"(","to":")" + engineDec30 + "\""),
        std::string::npos)
        << lines.back();

    const auto second = testsupport::run(s.store.rollback());
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().description(), "no verified previous build to roll back to");
}

TEST(EngineStore, RollbackToADamagedBuildChangesNothing)
{
    // Two kinds of damage are tried. Changing "abc" to "abd" keeps the size, so the digest has to
    // reveal it; without a manifest there is nothing to verify against.
    for (const bool dropManifest : {false, true}) {
        Store s;
        ASSERT_TRUE(s.store.activate(s.staged(engineDec30)));
        ASSERT_TRUE(s.store.activate(s.staged(engineJan02)));
        if (dropManifest)
            fs::remove(s.layout.versionDirectory(engineDec30) / "tree.json");
        else
            writeWithMode(s.layout.versionDirectory(engineDec30) / "_internal/lib.so", "abd");
        const auto before = snapshot(s.layout.enginesRoot);
        const auto back = testsupport::run(s.store.rollback());
        ASSERT_FALSE(back);
        ASSERT_TRUE(back.error().storeError());
        EXPECT_EQ(*back.error().storeError(), EngineStoreError::noPrevious());
        // The snapshot includes current.json, so the newer build must still be the active one.
        EXPECT_EQ(snapshot(s.layout.enginesRoot), before);
    }
}

TEST(EngineStore, PruneSparesWhatIsNotAVersion)
{
    Store s;
    ASSERT_TRUE(s.store.activate(s.staged(engineJan02)));
    // Creates updates.json, so that pruning has this file to spare as well.
    s.store.saveUpdateState({});
    fs::create_directories(s.layout.enginesRoot / "notes");
    fs::create_directories(s.layout.enginesRoot / "2024.01.01");
    fs::create_directories(s.layout.enginesRoot / "2024.01.01.partial");
    fs::create_directories(s.layout.enginesRoot / (engineJan02 + ".partial"));
    fs::create_directories(s.layout.enginesRoot / "2024.1.01");
    // Removed are 2024.01.01 and both ".partial" folders, even the one of the version to keep.
    // "notes" and "2024.1.01" stay, because a one-digit month does not make a version name.
    s.store.prune({engineJan02});
    EXPECT_EQ(names(s.layout.enginesRoot),
              (std::set<std::string>{engineJan02, "current.json", "updates.json", "notes", "2024.1.01"}));
}

TEST(EngineStore, DiscardDeletesOnlyTheStaging)
{
    Store s;
    ASSERT_TRUE(s.store.activate(s.staged(engineDec30)));
    const auto staged = s.staged(engineJan02);
    // The whole ".partial" folder goes, including the zip beside the unpacked files, and the
    // active build is untouched.
    s.store.discard(staged);
    EXPECT_EQ(names(s.layout.enginesRoot), (std::set<std::string>{engineDec30, "current.json"}));
}

TEST(EngineStore, VerifyTreeWithoutInstallation)
{
    Store s;
    const auto check = testsupport::run(s.store.verifyTree());
    ASSERT_FALSE(check);
    EXPECT_EQ(check.error().description(), "no engine installed");
    // A version given by name is looked for on disk without asking for the current one, so the
    // failure is a missing path and not a missing installation.
    const auto named = testsupport::run(s.store.verifyTree(engineJan02));
    ASSERT_FALSE(named);
    ASSERT_TRUE(named.error().fileSystemError());
    EXPECT_EQ(named.error().fileSystemError()->errorNumber, ENOENT);
}

TEST(EngineStore, UpdateState)
{
    Store s;
    // With no file saved yet, the state is the default one and not an error.
    EXPECT_EQ(s.store.updateState(), EngineUpdateState{});
    EngineUpdateState state;
    state.lastCheckAt = core::dateFromSeconds(1'700'000'000);
    state.rejected["2025.01.01"] = core::dateFromSeconds(1'700'604'800.25);
    s.store.saveUpdateState(state);
    EXPECT_EQ(s.store.updateState(), state);
    const auto json = nlohmann::json::parse(readFile(s.layout.updatesFile()));
    EXPECT_EQ(json["lastCheckAt"], 1'700'000'000);
    // Dates are stored as plain numbers of seconds, and the quarter second survives.
    EXPECT_EQ(json["rejected"]["2025.01.01"], 1'700'604'800.25);

    // An engines root that cannot hold the file: logged, the caller goes on.
    fs::remove_all(s.layout.enginesRoot);
    // A regular file in place of the folder makes writing below it fail even for root, which a
    // change of permissions would not.
    writeWithMode(s.layout.enginesRoot, "a file");
    s.store.saveUpdateState(state);
    EXPECT_EQ(readFile(s.layout.enginesRoot), "a file");
}
