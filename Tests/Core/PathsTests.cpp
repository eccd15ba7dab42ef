/*
 * Pins how the data, cache and log folders are chosen, created and moved from their former name. A
 * file manager with a made-up home, user and environment drives the choice, so most path checks
 * need nothing on disk. The migration tests instead build real trees under a temporary home, run
 * the move and then look at both the returned list and the files. A few tests go to the shared
 * system file manager to pin the behaviour that the others build on.
 */
#include "Core/Paths.hpp"

#include "Support/TempDir.hpp"
#include "Support/TestFiles.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>

namespace fs = std::filesystem;
using core::Paths;

namespace {

// The real file system with a chosen home folder, users and environment.
class TestFileManager : public core::SystemFileManager {
public:
    explicit TestFileManager(fs::path home, std::map<std::string, std::string> environment = {})
        : home_(std::move(home))
        , environment_(std::move(environment))
    {
    }

    fs::path homeDirectory() const override { return home_; }
    std::optional<fs::path> homeDirectory(const std::string& user) const override
    {
        // One known user is enough: "~alice/p" expands, and a tilde with another name takes the
        // unknown-user path.
        if (user == "alice")
            return fs::path("/home/alice");
        return std::nullopt;
    }
    std::optional<std::string> environmentValue(const std::string& name) const override
    {
        if (auto it = environment_.find(name); it != environment_.end())
            return it->second;
        return std::nullopt;
    }

    // Sources whose move is refused with permission_denied before the disk is touched, so a
    // failure can be staged without changing real permissions.
    std::set<fs::path> failMoves;
    std::expected<void, std::error_code> move(const fs::path& from, const fs::path& to) override
    {
        if (failMoves.contains(from))
            return std::unexpected(std::make_error_code(std::errc::permission_denied));
        return SystemFileManager::move(from, to);
    }

private:
    fs::path home_;
    std::map<std::string, std::string> environment_;
};

// Creates the parent folders first, because an ofstream does not create them and would fail
// silently.
void touch(const fs::path& p, const std::string& text = "x")
{
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

} // namespace

// One row of the resolve table: the command line and environment that go in, and the profile root
// that should come out.
struct ResolveCase {
    const char* name;
    std::vector<std::string> arguments;
    core::Environment environment;
    std::optional<fs::path> profileRoot; // none: the per-user layout
};

class PathsResolve : public testing::TestWithParam<ResolveCase> { };

TEST_P(PathsResolve, ChoosesTheFolders)
{
    const auto& c = GetParam();
    TestFileManager fm("/home/tester");
    const Paths got = Paths::resolve(c.arguments, c.environment, fm);
    // The expected root is compared through Paths::profile, and the two subfolders are then
    // spelled out so that a mistake shared by resolve and profile would still show. For /p/root
    // they are /p/root/Caches and /p/root/Logs.
    if (c.profileRoot) {
        EXPECT_EQ(got, Paths::profile(*c.profileRoot));
        EXPECT_EQ(got.caches, *c.profileRoot / "Caches");
        EXPECT_EQ(got.logs, *c.profileRoot / "Logs");
        EXPECT_TRUE(got.isProfile);
    } else {
        EXPECT_EQ(got, Paths::user(fm));
        EXPECT_FALSE(got.isProfile);
    }
}

const core::Environment withHome{{"VARDLE_HOME", "/env/home"}};
// Relative profile values are expected as absolute paths below the working directory, so "rel/dir"
// becomes cwd / "rel/dir".
const fs::path cwd = fs::current_path();

// The first --profile wins over later ones and over VARDLE_HOME. The argument after it is taken as
// its value even when it looks like an option, so {"--profile", "--mute"} gives cwd / "--mute".
// With nothing after it, the option counts as absent and the environment decides. An explicit
// empty value is different: it selects the per-user layout even if VARDLE_HOME is set. A tilde is
// expanded in both sources, but an unknown user's tilde stays as a literal relative name.
INSTANTIATE_TEST_SUITE_P(
    Table, PathsResolve,
    testing::Values(
        ResolveCase{"nothing", {}, {}, std::nullopt},
        ResolveCase{"separateValue", {"vardle", "--profile", "/p/root"}, withHome, fs::path("/p/root")},
        ResolveCase{"joinedValue", {"--profile=/p/root"}, withHome, fs::path("/p/root")},
        ResolveCase{"valueLooksLikeOption", {"--profile", "--mute"}, {}, cwd / "--mute"},
        ResolveCase{"lastArgumentFallsToEnvironment", {"--mute", "--profile"}, withHome, fs::path("/env/home")},
        ResolveCase{"emptyJoinedValueIgnoresEnvironment", {"--profile="}, withHome, std::nullopt},
        ResolveCase{"emptySeparateValueIgnoresEnvironment", {"--profile", ""}, withHome, std::nullopt},
        ResolveCase{"emptyEnvironment", {}, {{"VARDLE_HOME", ""}}, std::nullopt},
        ResolveCase{"environment", {"--mute"}, withHome, fs::path("/env/home")},
        ResolveCase{"otherVariablesIgnored", {}, {{"vardle_home", "/x"}, {"HOME", "/y"}}, std::nullopt},
        ResolveCase{"tildeSlash", {"--profile", "~/prof"}, {}, fs::path("/home/tester/prof")},
        ResolveCase{"loneTilde", {"--profile=~"}, {}, fs::path("/home/tester")},
        ResolveCase{"tildeInEnvironment", {}, {{"VARDLE_HOME", "~/h"}}, fs::path("/home/tester/h")},
        ResolveCase{"tildeUser", {"--profile", "~alice/p"}, {}, fs::path("/home/alice/p")},
        ResolveCase{"unknownTildeUserStaysLiteral", {"--profile", "~nobody-here/p"}, {}, cwd / "~nobody-here/p"},
        ResolveCase{"relative", {"--profile", "rel/dir"}, {}, cwd / "rel/dir"},
        ResolveCase{"firstOfTwoWins", {"--profile", "/a", "--profile", "/b"}, {}, fs::path("/a")},
        ResolveCase{"firstOfTwoFormsWins", {"--profile=/a", "--profile", "/b"}, {}, fs::path("/a")},
        ResolveCase{"caseSensitive", {"--Profile", "/p"}, {}, std::nullopt},
        ResolveCase{"noOtherForm", {"--profiles=/p", "-profile", "/q"}, {}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// With no XDG variables set, each folder falls back to its default below the home folder.
TEST(Paths, PerUserLayoutUsesXdgDefaults)
{
    TestFileManager fm("/home/tester");
    const Paths p = Paths::user(fm);
    EXPECT_EQ(p.appSupport, fs::path("/home/tester/.local/share/Quillbox"));
    EXPECT_EQ(p.caches, fs::path("/home/tester/.cache/Quillbox"));
    EXPECT_EQ(p.logs, fs::path("/home/tester/.local/state/Quillbox"));
    EXPECT_FALSE(p.isProfile);
}

// A relative or empty variable counts as unset. Here only the data folder moves, to /d/Quillbox,
// while "relative/c" and "" leave the cache and state folders at their defaults.
TEST(Paths, PerUserLayoutHonoursAbsoluteXdgVariablesOnly)
{
    TestFileManager fm("/home/tester",
                       {{"XDG_DATA_HOME", "/d"}, {"XDG_CACHE_HOME", "relative/c"}, {"XDG_STATE_HOME", ""}});
    const Paths p = Paths::user(fm);
    EXPECT_EQ(p.appSupport, fs::path("/d/Quillbox"));
    EXPECT_EQ(p.caches, fs::path("/home/tester/.cache/Quillbox"));
    EXPECT_EQ(p.logs, fs::path("/home/tester/.local/state/Quillbox"));
}

// These names are a contract with what is already on disk: changing one would leave existing
// profiles' files unread. Most sit directly in the root, but the metrics file goes under Logs and
// the debug state in its own subfolder.
TEST(Paths, DerivedLocations)
{
    const Paths p = Paths::profile("/r");
    EXPECT_EQ(p.instanceLock(), fs::path("/r/instance.lock"));
    EXPECT_EQ(p.instanceSocket(), fs::path("/r/instance.sock"));
    EXPECT_EQ(p.sessionFile(), fs::path("/r/session.json"));
    EXPECT_EQ(p.libraryFile(), fs::path("/r/library.json"));
    EXPECT_EQ(p.debugState(), fs::path("/r/debug/state.json"));
    EXPECT_EQ(p.engines(), fs::path("/r/engines"));
    EXPECT_EQ(p.engineHome(), fs::path("/r/engine-home"));
    EXPECT_EQ(p.feedDirectory(), fs::path("/r/feed"));
    EXPECT_EQ(p.skins(), fs::path("/r/Skins"));
    EXPECT_EQ(p.metricsFile(), fs::path("/r/Logs/metrics.jsonl"));
    // A per-user layout made from the profile's own three folders is still not equal to the
    // profile.
    EXPECT_NE(p, Paths::user(core::UserLibrary{"/r", "/r/Caches", "/r/Logs"}));
}

TEST(Paths, TildeOfARealUser)
{
    // getpwnam_r against the system's user database.
    auto& fm = core::SystemFileManager::shared();
    EXPECT_EQ(core::expandTilde("~root/x", fm), "/root/x");
    EXPECT_EQ(core::expandTilde("~root", fm), "/root");
    // A tilde counts only at the very start of the path.
    EXPECT_EQ(core::expandTilde("a/~root", fm), "a/~root");
}

// Members are built in declaration order, so the temporary folder has to come first: the file
// manager takes it as home and the three base folders are derived from it.
class PathsMigration : public testing::Test {
protected:
    testsupport::TempDir tmp;
    TestFileManager fm{tmp.path()};
    fs::path data = tmp / ".local/share";
    fs::path cache = tmp / ".cache";
    fs::path state = tmp / ".local/state";
};

// The result lists the new folders, not the old ones, in the order data, cache, state. Each file
// holds a different letter, so swapped folders would be noticed.
TEST_F(PathsMigration, MovesEveryLegacyFolderInOrder)
{
    touch(data / "vardle/settings.json", "s");
    touch(cache / "vardle/c.bin", "c");
    touch(state / "vardle/metrics.jsonl", "m");
    const auto moved = Paths::user(fm).migrateLegacyFolders(fm);
    EXPECT_EQ(moved, (std::vector<fs::path>{data / "Quillbox", cache / "Quillbox", state / "Quillbox"}));
    EXPECT_EQ(testsupport::readFile(data / "Quillbox/settings.json"), "s");
    EXPECT_EQ(testsupport::readFile(cache / "Quillbox/c.bin"), "c");
    EXPECT_EQ(testsupport::readFile(state / "Quillbox/metrics.jsonl"), "m");
    EXPECT_FALSE(fs::exists(data / "vardle"));
}

// Each base folder meets a different case: in data the old name is a plain file, in cache the new
// folder already exists, and only state can move. Skipping the first two must not stop the third,
// and the cache folders must not be merged.
TEST_F(PathsMigration, SkipsTakenDestinationsAndPlainFiles)
{
    touch(data / "vardle", "a plain file");
    touch(cache / "vardle/old.bin", "old");
    touch(cache / "Quillbox/new.bin", "new");
    touch(state / "vardle/metrics.jsonl", "m");
    const auto moved = Paths::user(fm).migrateLegacyFolders(fm);
    EXPECT_EQ(moved, std::vector<fs::path>{state / "Quillbox"});
    EXPECT_EQ(testsupport::readFile(data / "vardle"), "a plain file");
    EXPECT_FALSE(fs::exists(data / "Quillbox"));
    EXPECT_EQ(testsupport::readFile(cache / "vardle/old.bin"), "old");
    EXPECT_FALSE(fs::exists(cache / "Quillbox/old.bin"));
    EXPECT_EQ(testsupport::readFile(state / "Quillbox/metrics.jsonl"), "m");
}

// POSIX rename quietly replaces an empty directory, so an existing destination has to be ruled out
// explicitly, even when nothing in it would be lost.
TEST_F(PathsMigration, EmptyDestinationFolderIsNotReplaced)
{
    touch(data / "vardle/a", "a");
    fs::create_directories(data / "Quillbox");
    EXPECT_TRUE(Paths::user(fm).migrateLegacyFolders(fm).empty());
    EXPECT_TRUE(fs::exists(data / "vardle/a"));
}

// The refused data move is left out of the result and its files stay where they were, while the
// cache folder still moves.
TEST_F(PathsMigration, FailedMoveIsIgnoredAndTheNextIsTried)
{
    touch(data / "vardle/a", "a");
    touch(cache / "vardle/b", "b");
    fm.failMoves.insert(data / "vardle");
    EXPECT_EQ(Paths::user(fm).migrateLegacyFolders(fm), std::vector<fs::path>{cache / "Quillbox"});
    EXPECT_TRUE(fs::exists(data / "vardle/a"));
}

// The legacy folder lies in the home that this file manager reports, so a profile that looked
// there would move it.
TEST_F(PathsMigration, ProfileIsNeverMigrated)
{
    touch(data / "vardle/a", "a");
    EXPECT_TRUE(Paths::profile(tmp / "prof").migrateLegacyFolders(fm).empty());
    EXPECT_TRUE(fs::exists(data / "vardle/a"));
    EXPECT_FALSE(fs::exists(data / "Quillbox"));
}

TEST_F(PathsMigration, NothingToMove)
{
    EXPECT_TRUE(Paths::user(fm).migrateLegacyFolders(fm).empty());
}

// The library's folders lie outside the XDG defaults of this home, so the move can only succeed if
// the argument is used. The d and c folders do not exist, which is no error.
TEST_F(PathsMigration, StaticFormUsesTheGivenLibrary)
{
    const core::UserLibrary library{tmp / "d", tmp / "c", tmp / "s"};
    touch(tmp / "s/vardle/x", "x");
    EXPECT_EQ(Paths::migrateLegacyFolders(library, fm), std::vector<fs::path>{tmp / "s/Quillbox"});
}

// Neither a nor a/b exists yet, so the parents must be created too. The second call shows that it
// can be repeated at each start.
TEST(PathsCreate, CreatesTheThreeRootsWithParents)
{
    testsupport::TempDir tmp;
    const Paths p = Paths::profile(tmp / "a/b");
    ASSERT_TRUE(p.createDirectories(core::SystemFileManager::shared()));
    EXPECT_TRUE(fs::is_directory(p.appSupport));
    EXPECT_TRUE(fs::is_directory(p.caches));
    EXPECT_TRUE(fs::is_directory(p.logs));
    EXPECT_TRUE(p.createDirectories(core::SystemFileManager::shared())) << "existing folders are no error";
}

TEST(PathsCreate, FirstFailureStopsAndIsPassedThrough)
{
    testsupport::TempDir tmp;
    const Paths p = Paths::profile(tmp / "root");
    // Writing this file also creates the root folder, so the application folder exists whatever
    // createDirectories does. The caches folder is then the first that cannot be made.
    touch(p.caches, "a file where a folder belongs");
    const auto result = p.createDirectories(core::SystemFileManager::shared());
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error());
    EXPECT_TRUE(fs::is_directory(p.appSupport));
    // Logs come after caches, so their absence shows that the work stopped at the failure.
    EXPECT_FALSE(fs::exists(p.logs));
}

TEST(PathsFileManager, MoveNeverReplacesTheDestination)
{
    testsupport::TempDir tmp;
    fs::create_directories(tmp / "from");
    fs::create_directories(tmp / "to");
    auto& fm = core::SystemFileManager::shared();
    // Both folders are empty, the one case in which a plain rename of directories would succeed.
    EXPECT_FALSE(fm.move(tmp / "from", tmp / "to"));
    EXPECT_TRUE(fs::is_directory(tmp / "from"));
    bool isDirectory = false;
    EXPECT_TRUE(fm.exists(tmp / "to", &isDirectory));
    EXPECT_TRUE(isDirectory);
    // The link itself is what counts, not its target: a name taken by a broken link is not free as
    // a destination. The flag is still true from the check above, so the call must also reset it.
    fs::create_symlink(tmp / "missing", tmp / "dangling");
    EXPECT_TRUE(fm.exists(tmp / "dangling", &isDirectory)) << "a dangling link occupies the name";
    EXPECT_FALSE(isDirectory);
}
