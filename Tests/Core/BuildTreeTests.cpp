/*
 * Checks how a program finds the build folder it runs from: folderHolding climbs from the
 * executable's path towards the root and asks a predicate about a marker file in each folder. The
 * first test answers from a fixed set of paths, while the second uses the real location of this
 * test program.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "Core/BuildTree.hpp"

namespace fs = std::filesystem;
using core::BuildTree::folderHolding;

TEST(BuildTree, TheNearestFolderAboveTheProgramWithCMakesCacheIsItsBuildTree)
{
    // The two markers are nested, so a wrong search order would show: build2 has none and falls
    // through to /home/dev.
    const std::set<fs::path> caches = {"/home/dev/q/build/CMakeCache.txt", "/home/dev/CMakeCache.txt"};
    std::vector<fs::path> looked;
    // Records each path it is asked about, which lets the end of the test check the probes and
    // their order.
    const auto isFile = [&](const fs::path& file) {
        looked.push_back(file);
        return caches.contains(file);
    };
    struct Case {
        const char* executable;
        std::optional<fs::path> tree;
    };
    const std::vector<Case> cases = {
        {"/home/dev/q/build/vardle", fs::path("/home/dev/q/build")},
        {"/home/dev/q/build/Tests/Shell/ShellTests", fs::path("/home/dev/q/build")},
        {"/home/dev/q/build/./Tests/../vardle", fs::path("/home/dev/q/build")},
        {"/home/dev/q/build2/vardle", fs::path("/home/dev")},
        {"/usr/bin/vardle", std::nullopt},
        {"vardle", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(folderHolding(c.executable, isFile), c.tree) << c.executable;

    // An installed program looks at the marker's name in the folders above it, and nowhere else.
    looked.clear();
    EXPECT_EQ(folderHolding("/opt/quillbox/bin/vardle", isFile), std::nullopt);
    EXPECT_EQ(looked, (std::vector<fs::path>{"/opt/quillbox/bin/CMakeCache.txt", "/opt/quillbox/CMakeCache.txt",
                                             "/opt/CMakeCache.txt", "/CMakeCache.txt"}));
}

TEST(BuildTree, ThisTestProgramFindsTheTreeItWasBuiltIn)
{
    const auto& tree = core::BuildTree::folder();
    ASSERT_TRUE(tree);
    // Both sides are made canonical because the same folder may be reached through a symbolic
    // link.
    EXPECT_EQ(fs::weakly_canonical(*tree), fs::weakly_canonical(VARDLE_BINARY_DIR));
    EXPECT_TRUE(fs::exists(*tree / core::BuildTree::libmpvFile));
}
