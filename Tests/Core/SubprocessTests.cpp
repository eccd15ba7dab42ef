/*
 * Runs real Linux programs through Subprocess and checks what the child is given, what is read
 * back and how it ends. Specs come from makeSpec or shell, and runSync or runOK waits for the
 * outcome while timers on the test thread go on firing, which the cancel tests depend on. A child
 * that started and ended is a result, whatever its exit status or signal; a refused spawn or a
 * cancel in time is an error. Scripts print or write their process ids, and the helpers use these
 * to see whether the processes are really gone.
 */
#include "Core/Subprocess.hpp"

#include "Support/TempDir.hpp"
#include "Support/TestSupport.hpp"
#include "Support/TestFiles.hpp"

#include <gtest/gtest.h>

#include <QTimer>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

using namespace core;
using namespace std::chrono_literals;

namespace {

// The default for children, so that their environment does not depend on the one the tests were
// started in.
const Environment pathOnly{{"PATH", "/usr/bin:/bin"}};

SubprocessSpec makeSpec(std::string executable, std::vector<std::string> arguments, Environment environment = pathOnly,
                        std::optional<std::chrono::nanoseconds> timeout = std::nullopt,
                        std::int64_t outputLimit = Subprocess::defaultOutputLimit)
{
    return SubprocessSpec{
        .executable = std::move(executable),
        .arguments = std::move(arguments),
        .environment = std::move(environment),
        .workingDirectory = std::nullopt,
        .timeout = timeout,
        .outputLimit = outputLimit,
    };
}

// The script's $$ is the pid of the spawned shell itself, and it stays the same when the script
// ends in exec.
SubprocessSpec shell(const std::string& script, std::optional<std::chrono::nanoseconds> timeout = std::nullopt)
{
    return makeSpec("/bin/sh", {"-c", script}, pathOnly, timeout);
}

SubprocessOutcome runSync(SubprocessSpec spec, CancellationToken token = {})
{
    return testsupport::run(Subprocess::run(std::move(spec), std::move(token)));
}

// gtest's ASSERT macros need a void function, so a failed run is recorded here and an empty result
// returned; the caller's checks then still run.
SubprocessResult runOK(SubprocessSpec spec)
{
    auto outcome = runSync(std::move(spec));
    if (!outcome) {
        ADD_FAILURE() << outcome.error().description();
        return {};
    }
    return *outcome;
}

// Gone, or dead and waiting for a reaper that may not exist in a container.
bool processGone(pid_t pid)
{
    // Signal 0 only probes. Any error but ESRCH, such as EPERM, still means that the process
    // exists.
    if (::kill(pid, 0) != 0 && errno == ESRCH)
        return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The command name stands in parentheses and may itself hold spaces or a closing one, so the
    // last one is searched for. In "12 (a) b) Z 1" the state Z is two characters after it.
    const auto close = line.rfind(')');
    // An empty line, as when the process went away between the probe and the open, counts as gone.
    return close == std::string::npos || close + 2 >= line.size() || line[close + 2] == 'Z' || line[close + 2] == 'X';
}

// A kill takes effect a little later than the call, so this polls for up to two seconds. An empty
// list is gone at once, which is why callers check the number of pids first.
bool allGone(const std::vector<pid_t>& pids)
{
    return testsupport::spinUntil(
        [&] {
            for (pid_t pid : pids)
                if (!processGone(pid))
                    return false;
            return true;
        },
        2s);
}

std::vector<pid_t> pidsIn(const std::string& text)
{
    std::vector<pid_t> pids;
    std::istringstream in(text);
    long value;
    // Reading stops at the first thing that is not a number, and empty text gives an empty list,
    // so a poller can call this before the pid has been written.
    while (in >> value)
        pids.push_back(static_cast<pid_t>(value));
    return pids;
}

} // namespace

TEST(Subprocess, DescriptionsNameTheCaseAndTheNumber)
{
    EXPECT_EQ(Termination::exited(0).description(), "exit 0");
    EXPECT_EQ(Termination::signaled(9).description(), "signal 9");
    EXPECT_NE(SubprocessError::spawnFailed(ENOENT).description().find("spawn failed"), std::string::npos);
    EXPECT_NE(SubprocessError::pipeFailed(EMFILE).description().find("errno 24"), std::string::npos);
    EXPECT_EQ(SubprocessError::cancelled().description(), "cancelled");
}

TEST(Subprocess, ChildGetsExactlyTheGivenEnvironmentSortedByName)
{
    // The parent must have a PATH, or the empty case below could not tell a withheld environment
    // from one that had nothing to pass on.
    ASSERT_NE(::getenv("PATH"), nullptr);
    struct Case {
        Environment environment;
        std::string expected;
    };
    for (const Case& c : std::vector<Case>{
             {{}, ""},
             {{{"b", "2"}, {"A", "x=y"}, {"EMPTY", ""}}, "A=x=y\nEMPTY=\nb=2\n"},
         }) {
        // Names sort by byte, so the capitals A and EMPTY come before b. A value may hold an
        // equals sign or be empty.
        const auto result = runOK(makeSpec("/usr/bin/env", {}, c.environment));
        EXPECT_TRUE(result.succeeded());
        EXPECT_EQ(result.stdout, c.expected);
    }
}

// The sh row has a PATH that contains /bin and is refused all the same. The plain text file exists
// but has no execute permission, hence EACCES. A NUL in an argument and an equals sign in a
// variable name both give EINVAL.
TEST(Subprocess, RefusedSpawnsAreSpawnFailuresWithTheErrorNumber)
{
    testsupport::TempDir dir;
    std::ofstream(dir / "plain.txt") << "not a program\n";
    auto badFolder = makeSpec("/bin/true", {});
    // The program exists and only the folder does not, yet the run fails with the same ENOENT as a
    // missing program.
    badFolder.workingDirectory = dir / "missing";
    struct Case {
        SubprocessSpec spec;
        int error;
    };
    for (const Case& c : std::vector<Case>{
             // A bare name is never looked up in PATH.
             {makeSpec("vardle-no-such-tool", {}), ENOENT},
             {makeSpec("sh", {"-c", "true"}), ENOENT},
             {makeSpec((dir / "plain.txt").string(), {}), EACCES},
             {badFolder, ENOENT},
             // exec would cut the argument short at the NUL.
             {makeSpec("/bin/echo", {std::string("a\0b", 3)}), EINVAL},
             {makeSpec("/usr/bin/env", {}, {{"A=B", "C"}}), EINVAL},
         }) {
        const auto outcome = runSync(c.spec);
        ASSERT_FALSE(outcome) << c.spec.executable;
        EXPECT_EQ(outcome.error(), SubprocessError::spawnFailed(c.error)) << c.spec.executable;
    }
}

TEST(Subprocess, StartsInItsOwnGroupWithDevNullStdinAndNoInheritedDescriptors)
{
    // A descriptor of ours without close-on-exec must not reach the child.
    const int leaked = ::open("/dev/null", O_RDONLY);
    // Below 3 the number would be one of the standard streams, and a leak would not show as an
    // extra entry in the listing.
    ASSERT_GE(leaked, 3);
    // cat ends at once only because stdin is /dev/null. The listing names the shell's own
    // descriptors through $$, not those that ls opens.
    const auto result = runOK(shell("cat; ls /proc/$$/fd; readlink /proc/$$/fd/0"));
    ::close(leaked);
    EXPECT_EQ(result.termination, Termination::exited(0));
    EXPECT_EQ(result.stdout, "0\n1\n2\n/dev/null\n");

    const auto stat = runOK(makeSpec("/bin/cat", {"/proc/self/stat"}));
    // After the closing parenthesis and a space come state, parent and process group. A group
    // equal to the pid means the child leads its own group.
    std::istringstream fields(stat.stdout.substr(stat.stdout.rfind(')') + 2));
    std::string state;
    long parent = 0, group = 0;
    fields >> state >> parent >> group;
    EXPECT_EQ(group, stat.pid);
    EXPECT_EQ(parent, ::getpid());
}

// Blocked and ignored signals survive exec, so the child would start with those set here if the
// spawn did not reset them.
TEST(Subprocess, ChildHasAnEmptySignalMaskAndDefaultDispositions)
{
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGINT);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &previous), 0);
    struct sigaction ignore {
    }, oldAction{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGUSR1, &ignore, &oldAction), 0);

    // grep is started without a shell, so /proc/self is the spawned process. runOK does not leave
    // the test on failure, so the lines that restore the signal state are reached either way.
    const auto result = runOK(makeSpec("/usr/bin/grep", {"-E", "^Sig(Blk|Ign)", "/proc/self/status"}));

    ::sigaction(SIGUSR1, &oldAction, nullptr);
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    EXPECT_EQ(result.stdout, "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
}

// Exactly the limit is not truncation: 1000 bytes at a limit of 1000 are whole, 1001 keep 1000 and
// set the flag. The 20 MiB row also needs the pipe drained beyond the cap, since head could not
// finish and exit 0 otherwise.
TEST(Subprocess, EachStreamIsCappedSeparatelyAndFlaggedOnlyWhenBytesWereDropped)
{
    struct Case {
        std::int64_t produced;
        std::int64_t limit;
        bool truncated;
    };
    for (const Case& c : std::vector<Case>{
             {1000, 1000, false},
             {1001, 1000, true},
             {0, 0, false},
             {1, 0, true},
             {20 * 1024 * 1024, 1024 * 1024, true},
         }) {
        const auto result = runOK(makeSpec("/usr/bin/head", {"-c", std::to_string(c.produced), "/dev/zero"}, pathOnly,
                                           std::nullopt, c.limit));
        EXPECT_TRUE(result.succeeded()) << c.produced;
        EXPECT_EQ(static_cast<std::int64_t>(result.stdout.size()), std::min(c.produced, c.limit)) << c.produced;
        EXPECT_EQ(result.stdoutTruncated, c.truncated) << c.produced;
        // The buffer may not grow past the cap either. The 15 is the room a libstdc++ string has
        // without allocating, which even an empty one reports.
        EXPECT_LE(static_cast<std::int64_t>(result.stdout.capacity()), std::max<std::int64_t>(c.limit, 15));
        EXPECT_FALSE(result.stderrTruncated);
    }

    // Three million bytes on stderr must neither use up the allowance of stdout nor set its flag.
    auto flood = shell("echo short; head -c 3000000 /dev/zero >&2");
    flood.outputLimit = 1000;
    const auto result = runOK(flood);
    EXPECT_EQ(result.stdout, "short\n");
    EXPECT_FALSE(result.stdoutTruncated);
    EXPECT_EQ(result.stderr.size(), 1000u);
    EXPECT_TRUE(result.stderrTruncated);
}

TEST(Subprocess, ExitStatusAndSignalsAreResultsNotFailures)
{
    struct Case {
        std::string script;
        Termination termination;
    };
    for (const Case& c : std::vector<Case>{
             {"exit 0", Termination::exited(0)},
             {"echo err >&2; exit 7", Termination::exited(7)},
             {"kill -TERM $$", Termination::signaled(SIGTERM)},
         }) {
        const auto result = runOK(shell(c.script));
        EXPECT_EQ(result.termination, c.termination) << c.script;
        // Only exit 0 counts as success; exit 7 and death by a signal still arrive as results with
        // the termination filled in.
        EXPECT_EQ(result.succeeded(), c.termination == Termination::exited(0)) << c.script;
        EXPECT_FALSE(result.timedOut);
        EXPECT_GT(result.elapsed, 0ns);
    }
}

// An ignored signal stays ignored across exec, so both sleepers ignore TERM like their shell and
// only SIGKILL ends them. A shell without job control leaves background jobs in its own group,
// where a kill of the group finds them.
TEST(Subprocess, TimeoutKillsAChildThatIgnoresTermAndItsWholeGroup)
{
    // Left alone it would run 30 s and exit 0: the kill is the timeout's, and not before it. The
    // timeout leaves a loaded machine time to start both sleepers first.
    const auto result = runOK(shell("trap '' TERM; sleep 30 & echo $!; sleep 30 & echo $!; wait", 2s));
    EXPECT_TRUE(result.timedOut);
    EXPECT_FALSE(result.succeeded());
    EXPECT_EQ(result.termination, Termination::signaled(SIGKILL));
    EXPECT_GE(result.elapsedSeconds(), 2.0);
    const auto grandchildren = pidsIn(result.stdout);
    // What was printed before the kill must still be delivered, and with fewer than two pids the
    // check below would prove too little.
    ASSERT_EQ(grandchildren.size(), 2u) << result.stdout;
    EXPECT_TRUE(allGone(grandchildren));
}

TEST(Subprocess, ZeroTimeoutKillsAtOnce)
{
    // Left alone it would sleep 30 s and exit 0.
    const auto result = runOK(makeSpec("/bin/sleep", {"30"}, pathOnly, 0ns));
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.termination, Termination::signaled(SIGKILL));
}

TEST(Subprocess, WhatTheChildLeavesInItsGroupIsKilledSoTheReaderSeesEndOfStream)
{
    // Killed with the group at the reap, the sleeper lets go of the pipe: the reader sees end of
    // stream, where a sleeper left running would hold it for the whole grace. The grace the code
    // arms is the bound, some ten times what the run takes on a busy machine.
    const auto start = std::chrono::steady_clock::now();
    const auto result = runOK(shell("sleep 30 & echo $!; exit 3"));
    // The status is the shell's own exit 3; killing the sleeper it left behind must not change it.
    EXPECT_EQ(result.termination, Termination::exited(3));
    EXPECT_LT(testsupport::secondsSince(start), std::chrono::duration<double>(Subprocess::readGrace).count());
    const auto left = pidsIn(result.stdout);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(allGone(left));
}

// setsid moves the holder into a new session and so out of the group that the timeout kills, while
// it keeps the output pipe open. Its pid file is written under another name and then moved, so the
// waiting loop never sees half of it. Both exec calls keep the pid already written.
TEST(Subprocess, OutputHeldOpenOutsideTheGroupIsReadOnlyDuringTheGraceAndLateCancelChangesNothing)
{
    testsupport::TempDir dir;
    const auto leaderFile = dir / "leader.pid";
    const auto pidFile = dir / "escaped.pid";
    // The leader sleeps only once the escaped holder is up, so the timeout kill finds it there.
    const auto spec =
        shell("echo $$ > " + leaderFile.string() + "; echo hello; setsid sh -c 'echo $$ > " + pidFile.string()
                  + ".part; mv " + pidFile.string() + ".part " + pidFile.string() + "; exec sleep 60' & while [ ! -s "
                  + pidFile.string() + " ]; do sleep 0.01; done; " + "exec sleep 30",
              1s);
    CancellationSource source;
    // After the timeout kill and the reap, while the grace still runs.
    QTimer poller;
    poller.setInterval(10);
    QObject::connect(&poller, &QTimer::timeout, [&] {
        const auto leader = pidsIn(testsupport::readFile(leaderFile));
        // A dead process still answers the probe until it is reaped, so ESRCH here means that the
        // reap is over. processGone would not do, as it also accepts a zombie. The size is tested
        // first because the file may not hold a pid yet.
        if (leader.size() == 1 && ::kill(leader[0], 0) != 0 && errno == ESRCH) {
            poller.stop();
            source.cancel();
        }
    });
    poller.start();
    const auto start = std::chrono::steady_clock::now();
    const auto outcome = runSync(spec, source.token());
    const double wall = testsupport::secondsSince(start);
    poller.stop();

    ASSERT_TRUE(outcome) << outcome.error().description();
    EXPECT_TRUE(outcome->timedOut);
    EXPECT_EQ(outcome->termination, Termination::signaled(SIGKILL));
    EXPECT_EQ(outcome->stdout, "hello\n");
    EXPECT_FALSE(outcome->stdoutTruncated);
    // Without this the test would also pass if the poller had never fired, and would say nothing
    // about a late cancel.
    EXPECT_TRUE(source.isCancelled()) << "the cancel never came";
    // The grace is the behaviour: read for its two seconds after the timeout, and not until the
    // escaped holder, which keeps the pipe for a minute, lets go (the bound only ends a hang).
    EXPECT_GE(wall, 3.0);
    EXPECT_LT(wall, 30.0);

    const auto escaped = pidsIn(testsupport::readFile(pidFile));
    ASSERT_EQ(escaped.size(), 1u);
    // The holder is outside the group, so the run must leave it alive; the test ends it itself.
    EXPECT_FALSE(processGone(escaped[0]));
    ::kill(escaped[0], SIGKILL);
}

TEST(Subprocess, CancellingKillsTheChildAndFails)
{
    testsupport::TempDir dir;
    const auto pidFile = dir / "child.pid";
    CancellationSource source;
    QTimer poller;
    poller.setInterval(10);
    QObject::connect(&poller, &QTimer::timeout, [&] {
        // Cancelling waits for the pid, so that a running child is hit and not a spawn still to
        // come. The poller goes on, so cancel may be called more than once before the run returns.
        if (std::filesystem::exists(pidFile) && !testsupport::readFile(pidFile).empty())
            source.cancel();
    });
    poller.start();
    // The shell creates this file only if it is still alive after the sleep.
    const auto slept = dir / "slept";
    const auto outcome =
        runSync(shell("echo $$ > " + pidFile.string() + "; sleep 30; : > " + slept.string()), source.token());
    poller.stop();
    ASSERT_FALSE(outcome);
    EXPECT_TRUE(outcome.error().isCancellation());
    EXPECT_FALSE(std::filesystem::exists(slept)) << "the child ran its 30 s out";
    const auto child = pidsIn(testsupport::readFile(pidFile));
    ASSERT_EQ(child.size(), 1u);
    EXPECT_TRUE(allGone(child));
}

TEST(Subprocess, AlreadyCancelledStartsNothing)
{
    testsupport::TempDir dir;
    CancellationSource source;
    source.cancel();
    const auto outcome = runSync(makeSpec("/usr/bin/touch", {(dir / "marker").string()}), source.token());
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), SubprocessError::cancelled());
    // The wait has to run its full 200 ms, to give a child started by mistake the time to create
    // the marker.
    EXPECT_FALSE(testsupport::spinUntil([&] { return std::filesystem::exists(dir / "marker"); }, 200ms));
}

TEST(Subprocess, TheMainThreadKeepsRunningWhileAChildRuns)
{
    int ticks = 0;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    const auto result = runOK(makeSpec("/bin/sleep", {"0.3"}));
    EXPECT_TRUE(result.succeeded());
    // 300 ms at 20 ms a tick allow about 15; asking for 5 leaves room for a slow machine, while a
    // blocked thread would give next to none.
    EXPECT_GE(ticks, 5);
}

TEST(Subprocess, InvalidUtf8IsReplacedAndWorkingFolderIsUsed)
{
    // printf turns the octal escape into the single byte FF, which is not valid UTF-8. The raw
    // bytes keep it, and only the string form replaces it with U+FFFD.
    const auto result = runOK(makeSpec("/usr/bin/printf", {"\\377ok"}));
    EXPECT_EQ(result.stdout, "\xFFok");
    EXPECT_EQ(result.stdoutString(), "\xEF\xBF\xBDok");
    EXPECT_EQ(result.stderrString(), "");

    testsupport::TempDir dir;
    auto pwd = makeSpec("/usr/bin/pwd", {});
    pwd.workingDirectory = dir.path();
    // pwd prints the path with symbolic links resolved, so the expected path is resolved too.
    EXPECT_EQ(runOK(pwd).stdout, std::filesystem::canonical(dir.path()).string() + "\n");
}

TEST(Subprocess, ConvenienceFormAndDefaultRunner)
{
    const auto outcome = testsupport::run(Subprocess::run("/bin/echo", {"one", "two"}, {}));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->stdout, "one two\n");

    const SubprocessRunner runner = Subprocess::defaultRunner();
    const auto viaRunner = testsupport::run(runner(makeSpec("/bin/echo", {"hi"}), CancellationToken()));
    ASSERT_TRUE(viaRunner);
    EXPECT_EQ(viaRunner->stdout, "hi\n");
}
