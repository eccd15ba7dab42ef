/*
 * Checks where a profile's engine folders lie, how they are created, which environment the engine
 * is given and which release names fit the machine. The path and environment tests compare values
 * for the made-up profile /p and touch no disk, while the creation tests work in a temporary
 * folder. The environment test changes variables of the whole process and puts PATH back at its
 * end.
 */
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "Resolver/Store/EngineAsset.hpp"
#include "Resolver/Store/EngineLayout.hpp"
#include "Support/TempDir.hpp"

namespace fs = std::filesystem;
using resolver::EngineLayout;

TEST(EngineLayout, ProfileFolders)
{
    const auto layout = EngineLayout(core::Paths::profile("/p"));
    EXPECT_EQ(layout.enginesRoot, fs::path("/p/engines/yt-dlp"));
    EXPECT_EQ(layout.xdgCache, fs::path("/p/Caches/xdg"));
    EXPECT_EQ(layout.home, fs::path("/p/engine-home"));
    EXPECT_EQ(layout.canaryCacheDir, fs::path("/p/Caches/yt-dlp-canary"));
    EXPECT_EQ(layout.partialDirectory("2025.01.02"), fs::path("/p/engines/yt-dlp/2025.01.02.partial"));
    EXPECT_EQ(layout.versionDirectory("2025.01.02"), fs::path("/p/engines/yt-dlp/2025.01.02"));
    EXPECT_EQ(layout.currentFile(), fs::path("/p/engines/yt-dlp/current.json"));
    EXPECT_EQ(layout.updatesFile(), fs::path("/p/engines/yt-dlp/updates.json"));
}

// Creation can be repeated without error. The canary cache is part of the layout but is left for
// others to create.
TEST(EngineLayout, CreatesFoldersButNotTheCanaryCache)
{
    testsupport::TempDir dir;
    const auto layout = EngineLayout(core::Paths::profile(dir.path()));
    ASSERT_TRUE(layout.createDirectories());
    ASSERT_TRUE(layout.createDirectories()) << "existing folders are accepted";
    for (const auto* rel : {"engines/yt-dlp", "engine-home/.config", "Caches/xdg", "Caches/tmp", "Caches/yt-dlp"})
        EXPECT_TRUE(fs::is_directory(dir / rel)) << rel;
    EXPECT_FALSE(fs::exists(dir / "Caches/yt-dlp-canary"));
}

// A regular file used as a parent folder makes creation fail with ENOTDIR. The error names
// enginesRoot, the folder that was wanted, and not the file in its way.
TEST(EngineLayout, CreateFailureNamesTheFolder)
{
    testsupport::TempDir dir;
    // A file where the application-support folder should be.
    std::FILE* file = std::fopen((dir / "file").c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    const auto layout = EngineLayout(core::Paths::profile(dir / "file"));
    const auto result = layout.createDirectories();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().path, layout.enginesRoot);
    EXPECT_EQ(result.error().errorNumber, ENOTDIR);
}

// The engine's environment is built from the layout alone, so a changed search path, preload or
// locale in this process must not show up in it.
TEST(EngineLayout, EnvironmentIsFixedWhateverOursHolds)
{
    // Copied into a string because setenv may invalidate the pointer that getenv returned.
    const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", "/opt/evil/bin:/usr/bin", 1);
    ::setenv("LD_PRELOAD", "/tmp/x.so", 1);
    ::setenv("LC_ALL", "de_DE.UTF-8", 1);
    const auto layout = EngineLayout(core::Paths::profile("/p"));
    const core::Environment expected{
        {"HOME", "/p/engine-home"},          {"XDG_CONFIG_HOME", "/p/engine-home/.config"},
        {"XDG_CACHE_HOME", "/p/Caches/xdg"}, {"TMPDIR", "/p/Caches/tmp"},
        {"PATH", "/usr/bin:/bin"},           {"LANG", "C.UTF-8"},
        {"YTDLP_NO_PLUGINS", "1"},
    };
    // Compares the whole map, so an additional variable fails the test just as a wrong value does.
    EXPECT_EQ(layout.environment(), expected);
    ::unsetenv("LD_PRELOAD");
    ::unsetenv("LC_ALL");
    ::setenv("PATH", savedPath.c_str(), 1);
}

// The names are fixed when compiling, so a build checks just the branch for its own architecture.
TEST(EngineAsset, NamesFollowTheMachine)
{
#if defined(__aarch64__)
    EXPECT_EQ(resolver::EngineAsset::asset, "yt-dlp_linux_aarch64.zip");
#else
    EXPECT_EQ(resolver::EngineAsset::asset, "yt-dlp_linux.zip");
    EXPECT_EQ(resolver::EngineAsset::executableName, "yt-dlp_linux");
#endif
    EXPECT_EQ(resolver::EngineAsset::checksumsAsset, "SHA2-256SUMS");
}
