/*
 * Tests AtomicFile::write on real files in temporary folders: the content and mode that end up in
 * the target, and the hidden temporary names beside it. One test kills forked writers in mid-save
 * to show that a reader finds one whole version. Another plants leftovers by hand to show that a
 * lock, not age, decides which ones the next save removes. The helpers rely on the temporary files
 * being named after their target.
 */
#include "Core/AtomicFile.hpp"

#include "Support/TempDir.hpp"
#include "Support/TestFiles.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace core;

namespace {

// Finds names beside the target by prefix alone, ".session.json.tmp-" for session.json. The
// target's folder must exist, or the directory iterator throws.
std::vector<std::string> leftovers(const std::filesystem::path& target)
{
    std::vector<std::string> names;
    const std::string prefix = "." + target.filename().string() + ".tmp-";
    for (const auto& entry : std::filesystem::directory_iterator(target.parent_path()))
        if (entry.path().filename().string().starts_with(prefix))
            names.push_back(entry.path().filename().string());
    return names;
}

// Writes a file and sets its access and modification times back by the given age.
void makeFile(const std::filesystem::path& path, std::string_view bytes, std::chrono::seconds age)
{
    // The unnamed stream is closed at the end of this statement, so a late flush cannot reset the
    // times set below.
    std::ofstream(path, std::ios::binary) << bytes;
    const auto then = std::chrono::system_clock::now() - age;
    const auto since = then.time_since_epoch();
    const timespec stamp{static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count()), 0};
    const timespec times[2] = {stamp, stamp};
    // A failed ASSERT leaves this helper but not the calling test, which carries on with the
    // failure recorded.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

} // namespace

TEST(AtomicFile, ReplacesTheTargetWithTheGivenMode)
{
    for (const AtomicFile::Durability durability : {AtomicFile::Durability::synced, AtomicFile::Durability::cached}) {
        SCOPED_TRACE(durability == AtomicFile::Durability::synced ? "synced" : "cached");
        testsupport::TempDir dir;
        const auto target = dir / "session.json";
        ASSERT_TRUE(AtomicFile::write(target, "old", 0644, durability));
        // The second save brings a different mode, so the check below shows that the target takes
        // the mode of the latest write and does not keep its old 0644.
        ASSERT_TRUE(AtomicFile::write(target, "new bytes", 0600, durability));

        EXPECT_EQ(testsupport::readFile(target), "new bytes");
        struct stat info { };
        ASSERT_EQ(::stat(target.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_TRUE(leftovers(target).empty());

        // A missing parent folder makes the write fail; it is not created on the way.
        const auto missing = dir / "no-such-folder" / "file";
        EXPECT_FALSE(AtomicFile::write(missing, "x", 0644, durability));
        EXPECT_FALSE(std::filesystem::exists(missing.parent_path()));
    }
}

TEST(AtomicFile, KilledWritersLeaveAWholeFileAndTheNextSaveRemovesTheirTemporaryFiles)
{
    testsupport::TempDir dir;
    const auto target = dir / "library.json";
    constexpr std::size_t size = 2 * 1024 * 1024;
    // Each version is one letter repeated, so a file mixed from two saves would contain a second
    // letter.
    std::array<std::string, 4> versions;
    for (std::size_t v = 0; v < versions.size(); ++v)
        versions[v] = std::string(size, static_cast<char>('a' + v));
    ASSERT_TRUE(AtomicFile::write(target, versions[0]));

    // The delay before the kill grows from 3000 µs in the first round to 3000 + 397 * 49 = 22453
    // µs in the last.
    constexpr int kills = 50;
    for (int round = 0; round < kills; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child must not leave this loop, or it would go on to run the parent's test code.
        // SIGKILL is what ends it.
        if (child == 0) {
            // Both kinds of write: a cached one is whole for readers as well.
            for (std::size_t v = 1;; ++v)
                (void)AtomicFile::write(target, versions[v % versions.size()], 0644,
                                        v % 2 == 0 ? AtomicFile::Durability::synced : AtomicFile::Durability::cached);
        }
        // Lands at a different point of the save each round.
        std::this_thread::sleep_for(std::chrono::microseconds(3000 + 397 * round));
        ::kill(child, SIGKILL);
        int status = 0;
        // Waiting for the child also ensures that it is gone, and its locks with it, before the
        // next round or the final save.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
    }

    const std::string bytes = testsupport::readFile(target);
    // Stops the test on a wrong size, which also keeps front() below from being called on an empty
    // string.
    ASSERT_EQ(bytes.size(), size);
    EXPECT_EQ(bytes.find_first_not_of(bytes.front()), std::string::npos) << "a mix of two saves";
    // A kill between link and rename leaves a name behind; nothing holds its lock any more, so
    // the next save removes it, however young.
    RecordProperty("temporaryFilesAfterKills", static_cast<int>(leftovers(target).size()));
    ASSERT_TRUE(AtomicFile::write(target, versions[1]));
    EXPECT_TRUE(leftovers(target).empty());
    EXPECT_EQ(testsupport::readFile(target), versions[1]);
}

TEST(AtomicFile, ASaveRemovesOnlyUnlockedLeftoversOfItsOwnTarget)
{
    testsupport::TempDir dir;
    const auto target = dir / "state.json";
    // Two minutes old, against an age of zero for the "fresh1" file; both of these unlocked
    // leftovers are removed.
    const std::chrono::seconds old(120);
    makeFile(dir / ".state.json.tmp-AbC123", "dead writer", old);
    makeFile(dir / ".state.json.tmp-fresh1", "writer just died", std::chrono::seconds(0));
    makeFile(dir / ".state.json.tmp-busy12", "at work, slowly", old);
    makeFile(dir / ".other.json.tmp-AbC123", "another target", old);
    // The suffix has five characters, while the other names here have six.
    makeFile(dir / ".state.json.tmp-short", "not our pattern", old);
    // A writer that is still busy holds its lock.
    const int busy = ::open((dir / ".state.json.tmp-busy12").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(busy, 0);
    // An flock lock belongs to the open file, not to the process, so another open of the same file
    // within this process still finds it locked. The descriptor stays open until the save has
    // returned.
    ASSERT_EQ(::flock(busy, LOCK_EX), 0);

    ASSERT_TRUE(AtomicFile::write(target, "{}"));
    ::close(busy);

    EXPECT_FALSE(std::filesystem::exists(dir / ".state.json.tmp-AbC123"));
    EXPECT_FALSE(std::filesystem::exists(dir / ".state.json.tmp-fresh1"));
    for (const char* kept : {".state.json.tmp-busy12", ".other.json.tmp-AbC123", ".state.json.tmp-short"})
        EXPECT_TRUE(std::filesystem::exists(dir / kept)) << kept;
    EXPECT_EQ(testsupport::readFile(target), "{}");
}
