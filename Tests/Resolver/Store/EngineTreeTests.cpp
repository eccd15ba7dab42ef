/*
 * Checks the manifest of an engine folder: scanning a tree, encoding and decoding the result, and
 * verifying a folder against it later. It also checks the search for quarantine attributes. Most
 * cases start from one small tree, scan it, change one thing and compare the differences reported.
 * Folders are not entries themselves, links are recorded but not followed, and the manifest at the
 * root is left out. The attribute test skips itself where the tool or the file system lacks
 * support.
 */
#include <cerrno>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include "Core/FileDigest.hpp"
#include "Core/Subprocess.hpp"
#include "Resolver/Store/EngineTree.hpp"
#include "Resolver/Store/Quarantine.hpp"
#include "ResolverTestSupport.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestSupport.hpp"

namespace fs = std::filesystem;
using resolver::EngineTree;
using resolver::TreeVerification;
using resolvertest::writeWithMode;

namespace {

// An engine-like tree: executable, support file, link, hidden file, nested "tree.json", and the
// root's own manifest.
void makeTree(const fs::path& root)
{
    // The contents are short so that sizes can be counted by hand: 10 + 8 = 18 bytes here, then 7,
    // 1 and 2 for the entries below.
    writeWithMode(root / "yt-dlp_linux", "#!/bin/sh\necho hi\n", 0755);
    writeWithMode(root / "_internal/lib.so", "library", 0644);
    writeWithMode(root / "_internal/.hidden", "h", 0644);
    writeWithMode(root / "_internal/sub/tree.json", "{}", 0644);
    writeWithMode(root / "tree.json", "{}", 0644);
    fs::create_symlink("lib.so", root / "_internal/link.so");
    // An empty folder must leave no trace in the manifest.
    fs::create_directories(root / "_internal/empty");
}

const core::Date now = core::dateFromSeconds(1'700'000'000.25);

TreeVerification lists(std::vector<std::string> missing, std::vector<std::string> modified,
                       std::vector<std::string> modeChanged, std::vector<std::string> unexpected)
{
    // The count and the time are zero because the comparing test resets both before it checks for
    // equality.
    return {0, std::move(missing), std::move(modified), std::move(modeChanged), std::move(unexpected), 0};
}

} // namespace

TEST(EngineTree, ScanListsEntriesSortedByPath)
{
    testsupport::TempDir dir;
    makeTree(dir.path());
    const auto tree = EngineTree::scan(dir.path(), "2025.01.02", now);
    ASSERT_TRUE(tree) << tree.error().description();
    EXPECT_EQ(tree->version, "2025.01.02");
    EXPECT_DOUBLE_EQ(tree->createdAt, 1'700'000'000.25);

    std::vector<std::string> paths;
    for (const auto& e : tree->entries)
        paths.push_back(e.path);
    // Sorted by bytes: "." comes before letters, "lib.so" before "link.so", and "_" before "y".
    // The nested tree.json is listed, the one at the root is not.
    EXPECT_EQ(paths, (std::vector<std::string>{"_internal/.hidden", "_internal/lib.so", "_internal/link.so",
                                               "_internal/sub/tree.json", "yt-dlp_linux"}));
    const auto& exe = tree->entries[4];
    EXPECT_EQ(exe.mode, "0755");
    EXPECT_EQ(exe.size, 18);
    EXPECT_EQ(exe.sha256, core::FileDigest::sha256("#!/bin/sh\necho hi\n"));
    EXPECT_FALSE(exe.link);
    EXPECT_EQ(tree->entries[1].mode, "0644");
    const auto& link = tree->entries[2];
    EXPECT_EQ(link.link, "lib.so");
    // A link is described by its target text alone, without the size or digest of the file it
    // leads to.
    EXPECT_FALSE(link.size);
    EXPECT_FALSE(link.sha256);
    EXPECT_EQ(tree->fileCount(), 5);
    // The link counts as a file but adds no bytes, so five entries make 28 bytes.
    EXPECT_EQ(tree->totalBytes(), 18 + 7 + 1 + 2);

    const auto again = EngineTree::decode(tree->encoded());
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *tree);
    EXPECT_NE(tree->encoded().find("\n  \"entries\": ["), std::string::npos) << tree->encoded();
    // Values that are not set, such as the size of a link, are left out when encoding.
    EXPECT_EQ(tree->encoded().find("null"), std::string::npos);
}

TEST(EngineTree, MissingRootFailsWithItsPath)
{
    testsupport::TempDir dir;
    const auto root = dir / "gone";
    // Listing, scanning and verifying must report a missing root alike, with the root as the path.
    // Verify is tried with an empty manifest, so having nothing to check does not hide the missing
    // folder.
    for (const auto& error : {EngineTree::relativePaths(root).error(), EngineTree::scan(root, "v", now).error(),
                              EngineTree{}.verify(root).error()}) {
        EXPECT_EQ(error.errorNumber, ENOENT);
        EXPECT_EQ(error.path, root);
    }
    // The quarantine search has no error result here: a missing root looks like one with no marks.
    EXPECT_TRUE(resolver::Quarantine::scan(root).empty());
}

TEST(EngineTree, EmptyRootVerifiesOK)
{
    testsupport::TempDir dir;
    const auto tree = EngineTree::scan(dir.path(), "v", now);
    ASSERT_TRUE(tree);
    EXPECT_TRUE(tree->entries.empty());
    const auto check = tree->verify(dir.path());
    ASSERT_TRUE(check);
    // An empty manifest and an empty folder agree, so the check passes without having checked a
    // file.
    EXPECT_TRUE(check->ok());
    EXPECT_EQ(check->checked, 0);
}

TEST(EngineTree, VerifyFindsEachKindOfChange)
{
    struct Case {
        const char* name;
        // A plain function pointer is enough, as the lambdas in the table capture nothing.
        void (*change)(const fs::path&);
        TreeVerification expected;
    };
    // An entry lands in one list at most: when bytes and mode both differ, it is reported as
    // modified alone. "librarx" has the 7 bytes of "library", so the size cannot give the change
    // away. Added folders without files and a changed root manifest count as no difference.
    const std::vector<Case> cases = {
        {"untouched", [](const fs::path&) {}, {}},
        {"chmod", [](const fs::path& r) { ::chmod((r / "yt-dlp_linux").c_str(), 0644); },
         lists({}, {}, {"yt-dlp_linux"}, {})},
        {"byte", [](const fs::path& r) { writeWithMode(r / "_internal/lib.so", "librarx"); },
         lists({}, {"_internal/lib.so"}, {}, {})},
        {"byte and chmod", [](const fs::path& r) { writeWithMode(r / "yt-dlp_linux", "#!/bin/sh\necho ho\n", 0700); },
         lists({}, {"yt-dlp_linux"}, {}, {})},
        {"file becomes folder",
         [](const fs::path& r) {
             // One change gives two findings: the recorded file is missing, and the file inside
             // the new folder is unexpected.
             fs::remove(r / "_internal/lib.so");
             writeWithMode(r / "_internal/lib.so/inner", "x");
         },
         lists({"_internal/lib.so"}, {}, {}, {"_internal/lib.so/inner"})},
        {"hidden file added", [](const fs::path& r) { writeWithMode(r / ".added", ""); },
         lists({}, {}, {}, {".added"})},
        {"empty folder added", [](const fs::path& r) { fs::create_directories(r / "newdir/deeper"); }, {}},
        {"link retargeted",
         [](const fs::path& r) {
             fs::remove(r / "_internal/link.so");
             // The new target exists too, so the difference lies in the recorded target text and
             // not in a broken link.
             fs::create_symlink(".hidden", r / "_internal/link.so");
         },
         lists({}, {"_internal/link.so"}, {}, {})},
        {"link becomes file",
         [](const fs::path& r) {
             fs::remove(r / "_internal/link.so");
             // The file has the same bytes the link led to, so reading through the path would show
             // no change. The kind of the entry has to be compared.
             writeWithMode(r / "_internal/link.so", "library");
         },
         lists({}, {"_internal/link.so"}, {}, {})},
        {"root manifest changed", [](const fs::path& r) { writeWithMode(r / "tree.json", "[1]"); }, {}},
        {"nested manifest changed", [](const fs::path& r) { writeWithMode(r / "_internal/sub/tree.json", "[1]"); },
         lists({}, {"_internal/sub/tree.json"}, {}, {})},
        {"deleted", [](const fs::path& r) { fs::remove(r / "_internal/.hidden"); },
         lists({"_internal/.hidden"}, {}, {}, {})},
    };
    for (const auto& c : cases) {
        testsupport::TempDir dir;
        makeTree(dir.path());
        // The scan has to come before the change, or the manifest would describe the altered tree.
        const auto tree = EngineTree::scan(dir.path(), "v", now);
        ASSERT_TRUE(tree);
        c.change(dir.path());
        auto check = tree->verify(dir.path());
        ASSERT_TRUE(check) << c.name;
        // This counts paths in the manifest, not files found, so it stays five when a file is
        // deleted or added.
        EXPECT_EQ(check->checked, 5) << c.name;
        EXPECT_GE(check->elapsedMs, 0) << c.name;
        // Cleared so that the whole result can be compared with the expected lists; the elapsed
        // time differs from run to run.
        check->checked = 0;
        check->elapsedMs = 0;
        EXPECT_EQ(*check, c.expected) << c.name << ": " << check->description();
        EXPECT_EQ(check->ok(), c.expected.ok()) << c.name;
    }
}

TEST(EngineTree, DuplicatePathInManifestFailsTheCheck)
{
    testsupport::TempDir dir;
    writeWithMode(dir / "a", "x");
    auto tree = *EngineTree::scan(dir.path(), "v", now);
    // The file itself is untouched. The path counts once but is reported as modified, so a
    // manifest with a repeated entry cannot pass.
    tree.entries.push_back(tree.entries.front());
    const auto check = tree.verify(dir.path());
    ASSERT_TRUE(check);
    EXPECT_EQ(check->checked, 1);
    EXPECT_EQ(check->modified, std::vector<std::string>{"a"});
}

TEST(EngineTree, VerificationText)
{
    // The quotes inside the name must come out escaped, which keeps the printed list unambiguous.
    const TreeVerification v{2, {"a \"q\""}, {}, {"m"}, {}, 0.5};
    EXPECT_EQ(v.description(), "TreeVerification(checked: 2, missing: [\"a \\\"q\\\"\"], modified: [], "
                               "modeChanged: [\"m\"], unexpected: [], elapsedMs: 0.5)");
}

TEST(EngineTree, DecodeIsStrictAboutRequiredKeys)
{
    // A null size is read like an absent one.
    EXPECT_TRUE(
        EngineTree::decode(R"({"version":"v","createdAt":1,"entries":[{"path":"a","mode":"0644","size":null}]})"));
    EXPECT_FALSE(EngineTree::decode(R"({"version":"v","entries":[]})"));
    // Here the mode is missing. The next input has all keys, but its date is a string where a
    // number is needed.
    EXPECT_FALSE(EngineTree::decode(R"({"version":"v","createdAt":1,"entries":[{"path":"a"}]})"));
    EXPECT_FALSE(EngineTree::decode(R"({"version":"v","createdAt":"1","entries":[]})"));
    EXPECT_FALSE(EngineTree::decode("not json"));
    EXPECT_FALSE(EngineTree::decode("[]"));
}

namespace {

// False when the file system refuses user extended attributes.
bool userAttributesSupported(const fs::path& path)
{
    const auto name = std::string(resolver::Quarantine::attribute);
    // Tries the attribute for real and takes it off again. Errors other than ENOTSUP return true,
    // so the test goes on and fails visibly instead of being skipped.
    if (::lsetxattr(path.c_str(), name.c_str(), "1", 1, 0) != 0)
        return errno != ENOTSUP;
    ::lremovexattr(path.c_str(), name.c_str());
    return true;
}

// Sets the quarantine attribute with the real tool.
bool mark(const fs::path& path)
{
    // With -h the tool marks a link itself and not its target. The arguments go in as a list, so
    // the semicolon in the value needs no quoting.
    const auto result = testsupport::run(core::Subprocess::run(
        "/usr/bin/setfattr", {"-h", "-n", std::string(resolver::Quarantine::attribute), "-v", "0081;x", path.string()},
        {{"PATH", "/usr/bin:/bin"}}));
    return result && result->succeeded();
}

} // namespace

TEST(EngineQuarantine, ScanFindsMarkedItemsRootFirst)
{
    if (!fs::exists("/usr/bin/setfattr"))
        GTEST_SKIP() << "setfattr is not installed (package attr)";
    testsupport::TempDir dir;
    makeTree(dir.path());
    // Rules out marks that were there before the test sets its own.
    EXPECT_TRUE(resolver::Quarantine::scan(dir.path()).empty());
    if (!userAttributesSupported(dir.path()))
        GTEST_SKIP() << "the file system of " << dir.path() << " has no user extended attributes (ENOTSUP)";
    ASSERT_TRUE(mark(dir.path()));
    ASSERT_TRUE(mark(dir / "_internal/sub"));
    ASSERT_TRUE(mark(dir / "_internal/lib.so"));
    const auto found = resolver::Quarantine::scan(dir.path());
    ASSERT_FALSE(found.empty());
    // The root is reported as "." and comes first. The other two are searched for, as their order
    // is not fixed here.
    EXPECT_EQ(found.front(), ".");
    EXPECT_EQ(found.size(), 3U);
    EXPECT_NE(std::find(found.begin(), found.end(), "_internal/sub"), found.end());
    EXPECT_NE(std::find(found.begin(), found.end(), "_internal/lib.so"), found.end());
    EXPECT_TRUE(resolver::Quarantine::has(dir.path()));
    // The link leads to lib.so, which is marked, so a lookup that followed links would wrongly say
    // yes.
    EXPECT_FALSE(resolver::Quarantine::has(dir / "_internal/link.so")) << "the link itself is not marked";
    // A path that does not exist counts as not marked.
    EXPECT_FALSE(resolver::Quarantine::has(dir / "nothing"));
}
