/*
 * Checks that a lock file has one holder at a time and that its text names that holder. The lock
 * itself is an flock on the open file; the pid in the text only serves the error message, so it
 * can be stale, empty or wrong without changing who holds the lock. A lock lasts from acquire
 * until release or destruction, and the file stays behind. The last test sets flock(1) against it
 * in both directions to show that the lock holds between processes.
 */
#include "Core/InstanceLock.hpp"
#include "Core/Subprocess.hpp"

#include "Support/TempDir.hpp"
#include "Support/TestSupport.hpp"
#include "Support/TestFiles.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <unistd.h>

using namespace core;

namespace {

// The exact text that acquire leaves in the file.
std::string ownPIDLine()
{
    return std::to_string(::getpid()) + "\n";
}

} // namespace

TEST(InstanceLock, AcquireCreatesTheFolderAndReplacesAStalePidText)
{
    testsupport::TempDir dir;
    // The "profile" folder does not exist yet, so acquire has to create it.
    const Paths paths = Paths::profile(dir / "profile");
    {
        // Freed at the end of this block; otherwise the acquire further down would be refused.
        auto lock = InstanceLock::acquire(paths);
        ASSERT_TRUE(lock) << lock.error().description();
        EXPECT_TRUE((*lock)->isHeld());
        EXPECT_EQ((*lock)->url(), paths.instanceLock());
        EXPECT_EQ(testsupport::readFile(paths.instanceLock()), ownPIDLine());
    }
    // A crashed holder's longer text is replaced, not overwritten in place.
    testsupport::writeFile(paths.instanceLock(), "987654321\nleft over\n");
    auto again = InstanceLock::acquire(paths.instanceLock());
    ASSERT_TRUE(again);
    // The whole file is compared, so any rest of the longer old text would show.
    EXPECT_EQ(testsupport::readFile(paths.instanceLock()), ownPIDLine());
}

TEST(InstanceLock, SecondAcquireOfAHeldFileReportsTheHolderFromTheFile)
{
    testsupport::TempDir dir;
    const auto url = dir / "instance.lock";
    auto held = InstanceLock::acquire(url);
    ASSERT_TRUE(held);

    // flock belongs to the open file, so the same process is refused too.
    auto own = InstanceLock::acquire(url);
    ASSERT_FALSE(own);
    // The pid is our own because the first acquire wrote it there.
    EXPECT_EQ(own.error(), InstanceLockError::inUse(url.string(), ::getpid()));

    struct Case {
        std::string contents;
        std::string description;
    };
    // flock is advisory, so the text can be changed while the lock is held. The refusal does not
    // depend on it: without a readable pid only the "by pid" part is missing.
    for (const Case& c : std::vector<Case>{
             {"4242\n", "profile in use (" + url.string() + " is locked by pid 4242)"},
             {"", "profile in use (" + url.string() + " is locked)"},
             {"not a pid\n", "profile in use (" + url.string() + " is locked)"},
         }) {
        testsupport::writeFile(url, c.contents);
        auto second = InstanceLock::acquire(url);
        ASSERT_FALSE(second);
        EXPECT_EQ(second.error().kind, InstanceLockError::Kind::inUse);
        EXPECT_EQ(second.error().description(), c.description);
        // Nothing is written by the refused attempt.
        EXPECT_EQ(testsupport::readFile(url), c.contents);
    }
}

TEST(InstanceLock, HolderPIDReadsOnlyASigned32BitDecimal)
{
    testsupport::TempDir dir;
    const auto url = dir / "instance.lock";
    struct Case {
        std::string contents;
        std::optional<std::int32_t> holder;
    };
    // White space around the number is ignored and one sign is allowed, but nothing else may
    // follow. 2147483647 is the largest value taken and 2147483648 is already refused. The last
    // literal is split in two because "\xff1" would be read as one hex escape.
    for (const Case& c : std::vector<Case>{
             {"812\n", 812},
             {"  \n\t 123 \n\n", 123},
             {"+7", 7},
             {"-5\n", -5},
             {"2147483647", 2147483647},
             {"12a", std::nullopt},
             {"99999999999", std::nullopt},
             {"2147483648", std::nullopt},
             {"", std::nullopt},
             {" \n", std::nullopt},
             {"+-5", std::nullopt},
             {"-", std::nullopt},
             {"1 2", std::nullopt},
             {"\xff"
              "1",
              std::nullopt},
         }) {
        testsupport::writeFile(url, c.contents);
        EXPECT_EQ(InstanceLock::holderPID(url), c.holder) << c.contents;
    }
    // A file that is not there gives no holder, not an error.
    EXPECT_EQ(InstanceLock::holderPID(dir / "missing.lock"), std::nullopt);
}

TEST(InstanceLock, UnopenableFileIsCannotOpenWithTheSystemText)
{
    testsupport::TempDir dir;
    testsupport::writeFile(dir / "file", "x");
    // A plain file stands where the folder should be, so the system says ENOTDIR and not ENOENT.
    const auto url = dir / "file" / "instance.lock";
    auto lock = InstanceLock::acquire(url);
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error(), InstanceLockError::cannotOpen(url.string(), ENOTDIR));
    EXPECT_EQ(lock.error().description(), "cannot open " + url.string() + ": Not a directory");
}

TEST(InstanceLock, ReleaseIsIdempotentAndKeepsTheFileAndDestructionFreesTheLock)
{
    testsupport::TempDir dir;
    const auto url = dir / "instance.lock";
    auto lock = InstanceLock::acquire(url);
    ASSERT_TRUE(lock);
    (*lock)->release();
    EXPECT_FALSE((*lock)->isHeld());
    (*lock)->release();
    EXPECT_FALSE((*lock)->isHeld());
    // The text outlives the lock, so a pid in the file is no sign that anyone still holds it.
    EXPECT_EQ(testsupport::readFile(url), ownPIDLine());

    {
        auto next = InstanceLock::acquire(url);
        ASSERT_TRUE(next);
    }
    // Succeeds only if the end of the block above freed the lock without a call to release.
    EXPECT_TRUE(InstanceLock::acquire(url));
}

TEST(InstanceLock, AnotherProcessHoldingTheFileIsReportedAndItsExitFreesTheLock)
{
    testsupport::TempDir dir;
    const auto url = dir / "instance.lock";
    const Environment environment{{"PATH", "/usr/bin:/bin"}};

    // flock(1) holds the file while its command writes a pid text and sleeps.
    CancellationSource source;
    auto holder = Subprocess::run(
        SubprocessSpec{
            .executable = "/usr/bin/flock",
            .arguments = {url.string(), "-c", "printf '4242\\n' > '" + url.string() + "'; exec sleep 30"},
            .environment = environment,
            .workingDirectory = std::nullopt,
            .timeout = std::chrono::seconds(30),
            .outputLimit = 4096,
        },
        source.token());
    // The text is written only once flock has the lock, so reading 4242 proves that the file is
    // held by then.
    ASSERT_TRUE(testsupport::spinUntil([&] { return InstanceLock::holderPID(url) == 4242; }));
    auto refused = InstanceLock::acquire(url);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), InstanceLockError::inUse(url.string(), 4242));

    source.cancel();
    // Waits for the cancelled command to end before the next acquire, which could otherwise still
    // find the file locked.
    const auto ended = testsupport::run(std::move(holder));
    ASSERT_FALSE(ended);
    auto lock = InstanceLock::acquire(url);
    ASSERT_TRUE(lock) << lock.error().description();

    // And the other way round: flock -n cannot take our lock until we release it.
    auto probe = [&] {
        // With -n, flock does not wait but exits with status 1 when the file is locked.
        auto result =
            testsupport::run(Subprocess::run("/usr/bin/flock", {"-n", url.string(), "-c", "true"}, environment));
        // A run that failed altogether becomes signal 0, which matches neither of the expected
        // exits.
        return result ? result->termination : Termination::signaled(0);
    };
    EXPECT_EQ(probe(), Termination::exited(1));
    (*lock)->release();
    EXPECT_EQ(probe(), Termination::exited(0));
}
