/*
 * Tests the player's command line at two levels: mode choice and desktop URL conversion are called
 * directly, and the rest is seen from outside, by starting the built binary and comparing its exit
 * status, output and files. The process tests share a fixture that sets up a home and a work
 * folder path under a temporary one. Its launch() runs a command to its end, while tests that
 * watch or signal a live player drive testsupport::VardleProcess themselves. Where the profile
 * must be in use, a LockHolder child takes it first; the launch under test then runs into that
 * lock, and the lines the child prints show what was forwarded. A test that stops the holder has
 * to do so before its launch.
 */
#include "Shell/App/VardleApp.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>

#include <QElapsedTimer>
#include <QProcess>
#include <gtest/gtest.h>

#include "Core/InstanceChannel.hpp"
#include "Core/LaunchArguments.hpp"
#include "Core/Paths.hpp"
#include "Support/TempDir.hpp"
#include "VardleProcess.hpp"

using shell::VardleApp::Mode;
using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

TEST(VardleApp, ModeDispatchOrder)
{
    // One command line and the mode it must select.
    struct Case {
        Strings arguments;
        Mode mode;
    };
    // The rows with several flags fix the precedence: --engine-check together with --selftest
    // wins, then --skin-preview, then --modern-preview, then --selftest. Position does not decide:
    // --modern-preview before --skin-preview still gives skinPreview. --engine-check without
    // --selftest changes nothing and leaves the player mode.
    const Case cases[] = {
        {{"vardle"}, Mode::player},
        {{"vardle", "--plain"}, Mode::player},
        {{"vardle", "--selftest"}, Mode::selfTest},
        {{"vardle", "--selftest", "--json"}, Mode::selfTest},
        {{"vardle", "--engine-check"}, Mode::player},
        {{"vardle", "--engine-check", "--selftest"}, Mode::engineSelfTest},
        {{"vardle", "--selftest", "--skin-preview"}, Mode::skinPreview},
        {{"vardle", "--selftest", "--modern-preview"}, Mode::modernPreview},
        {{"vardle", "--modern-preview", "--skin-preview"}, Mode::skinPreview},
        {{"vardle", "--selftest", "--engine-check", "--skin-preview"}, Mode::engineSelfTest},
        // Whole arguments only, case-sensitive; the program path counts too.
        {{"vardle", "--selftest=1"}, Mode::player},
        {{"vardle", "--SELFTEST"}, Mode::player},
        {{"--selftest"}, Mode::selfTest},
        {{}, Mode::player},
    };
    for (const auto& c : cases) {
        std::string joined;
        // Labels a failure with its row, as the table has no names; the row without arguments
        // shows as an empty label.
        for (const auto& a : c.arguments)
            joined += a + " ";
        EXPECT_EQ(shell::VardleApp::mode(c.arguments), c.mode) << joined;
    }
}

namespace {

// What one finished launch left behind. The -1 is also what finish() gives for a crash, so a
// default result cannot pass for a successful exit.
struct Launch {
    int exitCode = -1;
    std::string out;
    std::string err;
    qint64 pid = 0;
    double seconds = 0;
};

// The real binary, with a home folder and XDG folders of the test's own, so nothing reaches the
// user's profile.
class VardleProcess : public ::testing::Test {
protected:
    // GTEST_SKIP returns from SetUp and gtest then leaves out the test body, so no test runs with
    // home and work still empty. Just work is created, because processes are started in it; home
    // is no more than a path here.
    void SetUp() override
    {
        if (!testsupport::VardleProcess::built())
            GTEST_SKIP() << "vardle is not built in " << VARDLE_BINARY_DIR;
        home = temp / "home";
        work = temp / "work";
        fs::create_directories(work);
    }

    QProcessEnvironment environment() const { return testsupport::VardleProcess::isolatedEnvironment(home); }

    // Runs the binary to its end, with 30 seconds for it to finish. A failed start is reported
    // with EXPECT and not ASSERT, since ASSERT needs a function that returns void; callers
    // therefore get a Launch even then.
    Launch launch(const Strings& arguments)
    {
        testsupport::VardleProcess process;
        QElapsedTimer timer;
        timer.start();
        EXPECT_TRUE(process.start(arguments, environment(), work));
        Launch result;
        // Read before finish(), because a QProcess has no process id once its child has ended.
        // Forwarding tests compare this pid with the one in the message.
        result.pid = process.pid();
        result.exitCode = process.finish(30000);
        EXPECT_FALSE(process.running());
        // Counts from before the start, so process startup is included and the value is slightly
        // more than the time the player itself spent.
        result.seconds = static_cast<double>(timer.elapsed()) / 1000.0;
        result.out = process.process().readAllStandardOutput().toStdString();
        result.err = process.standardError();
        return result;
    }

    // Joins the same constants the program is built with, so comparisons against it check that the
    // full text is printed, not how it is worded. UsageTextEndsWithTheShellLines spells out the
    // last lines literally.
    static std::string usage()
    {
        return core::LaunchArgumentsError::usage + "\n" + shell::VardleApp::usageLines + "\n";
    }

    testsupport::TempDir temp;
    fs::path home;
    fs::path work;
};

// A running player stand-in that holds the lock of one profile.
class LockHolder {
public:
    // Returns once the child has printed its ready line, so that a launch made afterwards finds
    // the profile taken. Output may arrive in pieces, hence the search over everything gathered so
    // far. A child that exits or stays silent for 30 seconds ends the wait.
    explicit LockHolder(const fs::path& profile)
    {
        process_.start(QString::fromUtf8(VARDLE_LOCK_HOLDER), {QString::fromStdString(profile.string())});
        started_ = process_.waitForStarted(30000);
        while (started_ && !buffer_.contains("ready\n") && process_.waitForReadyRead(30000))
            buffer_ += process_.readAllStandardOutput();
        // Drops the ready line, so that the first nextLine() gives a message and not the greeting.
        buffer_.clear();
    }
    ~LockHolder()
    {
        // A child that has ended has process id 0, and kill() with 0 would signal the test's own
        // process group.
        if (process_.state() == QProcess::NotRunning)
            return;
        ::kill(static_cast<pid_t>(process_.processId()), SIGCONT);
        // A stopped process cannot notice that its input was closed, which is why SIGCONT goes
        // first; it does no harm to one that runs. The child then has five seconds to leave by
        // itself.
        process_.closeWriteChannel();
        if (!process_.waitForFinished(5000)) {
            // The last resort for a child that ignored the end of its input. The second wait reaps
            // it before process_ is destroyed.
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    // False as well for a child that started and has exited since, for instance because it could
    // not take the lock.
    bool ready() const { return started_ && process_.state() == QProcess::Running; }
    qint64 pid() const { return process_.processId(); }

    // Stops the holder as a hung player. kill() returns before every thread has stopped, and the
    // server thread could still answer a launch; the stop is whole once the child reports it.
    bool stop()
    {
        const auto child = static_cast<pid_t>(process_.processId());
        if (::kill(child, SIGSTOP) != 0)
            return false;
        // WNOWAIT leaves the report (and the exit, should it die instead) to QProcess.
        siginfo_t info{};
        // Waits for the exit as well as for the stop, so that a child that dies instead cannot
        // leave the test hanging here.
        while (::waitid(P_PID, static_cast<id_t>(child), &info, WSTOPPED | WEXITED | WNOWAIT) != 0) {
            // A signal handled by the test process interrupts waitid() without any news of the
            // child, so the wait is simply repeated.
            if (errno != EINTR)
                return false;
        }
        // The wait also succeeds for a child that ended; its code is then another one, such as
        // CLD_EXITED or CLD_KILLED, and the caller's ASSERT fails.
        return info.si_code == CLD_STOPPED;
    }

    // The next message line the holder accepted.
    std::optional<std::string> nextLine()
    {
        // Reads until a whole line is there. One read may bring half a line or several lines, so
        // what follows the newline stays for the next call: from "a\nb" this returns "a" and keeps
        // "b" until its own newline arrives.
        while (!buffer_.contains('\n')) {
            // No new output for 30 seconds, or a child that has ended: the caller gets no line
            // instead of a partial one.
            if (!process_.waitForReadyRead(30000))
                return std::nullopt;
            buffer_ += process_.readAllStandardOutput();
        }
        const auto end = buffer_.indexOf('\n');
        std::string line = buffer_.left(end).toStdString();
        buffer_.remove(0, end + 1);
        return line;
    }

private:
    QProcess process_;
    QByteArray buffer_;
    bool started_ = false;
};

// Resolves the profile through core::Paths from the same --profile argument the launches get, so
// the tests need not spell out where the socket lies.
core::Paths profilePaths(const fs::path& profile)
{
    return core::Paths::resolve({"--profile", profile.string()}, {});
}

} // namespace

TEST(VardleApp, DesktopFileURLsBecomePathsAndNothingElseChanges)
{
    struct Case {
        std::string argument;
        std::string expected;
    };
    // Three spellings are converted: an empty host, localhost, and the scheme in capitals, with
    // %20 decoded to a space. Another host names a file elsewhere and stays as it is, and so does
    // a file: URL without an absolute path.
    const Case cases[] = {
        {"file:///home/a/My%20Skin.wsz", "/home/a/My Skin.wsz"},
        {"FILE:///tmp/b.zip", "/tmp/b.zip"},
        {"file://localhost/tmp/c.wsz", "/tmp/c.wsz"},
        {"file://otherhost/tmp/c.wsz", "file://otherhost/tmp/c.wsz"},
        {"quillbox://toggle", "quillbox://toggle"},
        {"https://example.invalid/x.wsz", "https://example.invalid/x.wsz"},
        {"/already/a/path.wsz", "/already/a/path.wsz"},
        {"--plain", "--plain"},
        {"file:", "file:"},
        {"file:relative.wsz", "file:relative.wsz"},
    };
    for (const auto& c : cases) {
        // The program path is itself a URL that would be converted, so an unchanged first element
        // proves that it is skipped.
        const auto result = shell::VardleApp::desktopArguments({"file:///program", c.argument});
        // ASSERT, because the next lines index both elements.
        ASSERT_EQ(result.size(), 2u);
        EXPECT_EQ(result[0], "file:///program"); // the program path is never touched
        EXPECT_EQ(result[1], c.expected) << c.argument;
    }
}

TEST_F(VardleProcess, UsageErrorsExit64WithTheFullUsageAndLeaveTheProfileAlone)
{
    const auto profile = temp / "untouched";
    struct Case {
        Strings arguments;
        std::string first;
        bool withUsage;
    };
    // The last row is the one whose error line stands alone, without the usage text after it.
    const Case cases[] = {
        {{"--states", "a.json"}, "vardle: --states needs --snapshot <dir>\n", true},
        {{"--scale", "1.25"}, "vardle: bad value for --scale: 1.25\n", true},
        {{"--scale"}, "vardle: --scale needs a value\n", true},
        {{"--style", "Modern"}, "vardle: bad value for --style: Modern\n", true},
        {{"--skips", "3"}, "vardle: --skips needs --automation <script.json>\n", true},
        {{"--snapshot", "d"}, "vardle: --snapshot needs --states <state.json> \xE2\x80\xA6\n", false},
    };
    for (const auto& c : cases) {
        // Each launch names the same profile, which nothing creates beforehand, so a single look
        // after the loop covers every row.
        Strings arguments = {"--profile", profile.string()};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const auto result = launch(arguments);
        EXPECT_EQ(result.exitCode, 64) << c.first;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.withUsage ? c.first + usage() : c.first);
    }
    EXPECT_FALSE(fs::exists(profile));
}

TEST_F(VardleProcess, UsageTextEndsWithTheShellLines)
{
    // 7 is not among the accepted scales, so the launch fails and prints the usage text.
    const auto result = launch({"--scale", "7"});
    EXPECT_TRUE(result.err.ends_with(
        "\n  skinned player: vardle [<skin.wsz>] [--scale 1|1.2|1.5|2|2.5|3] [--no-region] [--ignore-occlusion] "
        "(default; --plain for M2's window)\n  snapshots:      vardle --snapshot <dir> --states <state.json> "
        "\xE2\x80\xA6\n"))
        << result.err;
}

TEST_F(VardleProcess, AutomationScriptErrorsQuoteThePathAsTyped)
{
    // No shell is involved, so the player itself receives the tilde. The message must hold both
    // forms: the path as typed, then the one expanded with the test's home folder.
    auto result = launch({"--automation", "~/nope.json"});
    EXPECT_EQ(result.exitCode, 64);
    EXPECT_EQ(result.err, "vardle: ~/nope.json: cannot read " + (home / "nope.json").string() + "\n");

    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the launch reads it. The script is named relative to work, where the process
    // starts.
    std::ofstream(work / "bad.json") << "{\"steps\": [\"fly\"]}";
    result = launch({"--automation", "bad.json"});
    EXPECT_EQ(result.exitCode, 64);
    EXPECT_TRUE(result.err.starts_with("vardle: bad.json: ")) << result.err;
    // Pins the path at the start and the name of the bad step, and leaves the wording between them
    // free.
    EXPECT_NE(result.err.find("fly"), std::string::npos) << result.err;
}

TEST_F(VardleProcess, UnknownArgumentsAreNamedAndTheEntryGoesOn)
{
    const auto profile = temp / "p";
    const auto paths = profilePaths(profile);
    auto env = testsupport::VardleProcess::quietPlayerEnvironment(home, temp / "no-bus");
    testsupport::VardleProcess player;
    // Started directly and not through launch(), which would wait for an exit that does not come
    // until the signal below.
    ASSERT_TRUE(player.start({"--profile", profile.string(), "--frobnicate", "--plain", "x.txt", "--feed",
                              (fs::path(VARDLE_FIXTURES_DIR) / "feed.json").string()},
                             env, work));
    QProcess& process = player.process();
    // The player runs until it is asked to quit; its socket shows it took the lock and launched.
    QElapsedTimer timer;
    timer.start();
    // Ends when the socket appears, when the time is up or when the player exits. The 50 ms wait
    // in the body is both the pause between looks and what lets QProcess notice an exit, as no
    // event loop runs here.
    while (!fs::exists(paths.instanceSocket()) && timer.elapsed() < 30000 && process.state() == QProcess::Running)
        process.waitForFinished(50);
    ASSERT_TRUE(fs::exists(paths.instanceSocket())) << process.readAllStandardError().toStdString();
    // The entry took the lock: the file holds the pid that runs.
    std::ifstream lock(profile / "instance.lock");
    std::string pid;
    lock >> pid;
    EXPECT_EQ(pid, std::to_string(process.processId()));
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(30000));
    // Status 0 shows that the player handled SIGTERM as a request to quit.
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_EQ(process.readAllStandardOutput().toStdString(), "");
    // The unknown arguments are named in command line order. --plain and the path after --feed
    // must not appear, so the comparison is with the whole text.
    EXPECT_EQ(process.readAllStandardError().toStdString(),
              "vardle: ignoring unknown argument --frobnicate\nvardle: ignoring unknown argument x.txt\n");
}

// The audio and skin threads start while Qt reads its variables: a variable added after they
// started could free the array under a reader, so every one is set before.
TEST_F(VardleProcess, ThePlayerSetsItsVariablesBeforeItStartsAThread)
{
    const auto profile = temp / "p";
    const auto paths = profilePaths(profile);
    auto env = testsupport::VardleProcess::quietPlayerEnvironment(home, temp / "no-bus");
    // The loader takes this library before the others, so functions it defines replace the C
    // library's functions of the same name inside the player.
    env.insert("LD_PRELOAD", VARDLE_SETENV_GUARD);
    testsupport::VardleProcess player;
    ASSERT_TRUE(player.start(
        {"--profile", profile.string(), "--feed", (fs::path(VARDLE_FIXTURES_DIR) / "feed.json").string()}, env, work));
    QProcess& process = player.process();
    QElapsedTimer timer;
    timer.start();
    while (!fs::exists(paths.instanceSocket()) && timer.elapsed() < 60000 && process.state() == QProcess::Running)
        process.waitForFinished(50);
    ASSERT_TRUE(fs::exists(paths.instanceSocket())) << process.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0);
    // The verdict rests on the exit status and on an empty error output; nothing in the test looks
    // at the variables themselves.
    EXPECT_EQ(process.readAllStandardError().toStdString(), "");
}

TEST_F(VardleProcess, ASecondLaunchIsForwardedWithSkinPathsMadeAbsolute)
{
    const auto profile = temp / "P";
    // Has to be ready before the launch, which would otherwise find the profile free and become
    // the player itself.
    LockHolder holder(profile);
    ASSERT_TRUE(holder.ready());

    // None of these skin files exists, so the paths are completed from their text alone: the tilde
    // with home, the relative one with the working folder.
    const auto result = launch({"--profile", profile.string(), "~/a.wsz", "skins/b.zip", "quillbox://next"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const auto line = holder.nextLine();
    ASSERT_TRUE(line.has_value());
    auto message = core::InstanceMessage::decode(*line);
    ASSERT_TRUE(message.has_value()) << *line;
    EXPECT_EQ(message->version, 1);
    // The sender's pid, that of the short-lived launch, not the holder's.
    EXPECT_EQ(message->pid, result.pid);
    // The program name is not part of the message. The command URL passes unchanged and is listed
    // a second time among the urls.
    EXPECT_EQ(message->arguments, (Strings{"--profile", profile.string(), (home / "a.wsz").string(),
                                           (work / "skins/b.zip").string(), "quillbox://next"}));
    EXPECT_EQ(message->urls, (Strings{"quillbox://next"}));
    EXPECT_EQ(message->workingDirectory, work.string());
}

TEST_F(VardleProcess, AHungInstanceCostsThreeSecondsAndExit75)
{
    const auto profile = temp / "P";
    LockHolder holder(profile);
    ASSERT_TRUE(holder.ready());
    // A stopped process keeps its lock and its listening socket, so the launch finds the profile
    // taken but gets no answer.
    ASSERT_TRUE(holder.stop());

    const auto result = launch({"--profile", profile.string(), "quillbox://next"});
    ::kill(static_cast<pid_t>(holder.pid()), SIGCONT);
    EXPECT_EQ(result.exitCode, 75);
    const auto paths = profilePaths(profile);
    EXPECT_EQ(result.err, "vardle: profile in use (pid " + std::to_string(holder.pid()) + ") and it did not answer on "
                              + paths.instanceSocket().string() + ": timed out\n");
    // It waits out its three seconds; that it then gives up, exit 75 and "timed out" say (a launch
    // that waited on would run past the launch's limit). The budget itself is InstanceClient's.
    EXPECT_GE(result.seconds, 2.8);
}

TEST_F(VardleProcess, AutomationWithTheProfileInUseExits75WithoutForwarding)
{
    const auto profile = temp / "P";
    LockHolder holder(profile);
    ASSERT_TRUE(holder.ready());
    // A valid script, so the launch cannot fail with the status 64 that a bad script gives.
    std::ofstream(work / "script.json") << "{\"steps\": [\"pressPlay\"]}";

    // No stop() here: the holder is able to answer, so the refusal comes from --automation and not
    // from a hung instance.
    const auto result = launch({"--profile", profile.string(), "--automation", "script.json"});
    EXPECT_EQ(result.exitCode, 75);
    EXPECT_EQ(result.err, "vardle: profile in use (" + profilePaths(profile).instanceLock().string()
                              + " is locked by pid " + std::to_string(holder.pid()) + ")\n");
    // Nothing reached the running instance: the first line it prints comes from a later launch.
    const auto forwarded = launch({"--profile", profile.string(), "--plain"});
    EXPECT_EQ(forwarded.exitCode, 0) << forwarded.err;
    const auto line = holder.nextLine();
    ASSERT_TRUE(line.has_value());
    auto message = core::InstanceMessage::decode(*line);
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->pid, forwarded.pid);
}

TEST_F(VardleProcess, ALockFileThatCannotBeOpenedExits73)
{
    const auto profile = temp / "P";
    // A folder in the place of the lock file makes opening it for writing fail for every user.
    // Taking away permissions would not stop root.
    fs::create_directories(profile / "instance.lock");
    const auto result = launch({"--profile", profile.string()});
    EXPECT_EQ(result.exitCode, 73);
    EXPECT_EQ(result.err, "vardle: cannot open " + (profile / "instance.lock").string() + ": Is a directory\n");
}

TEST_F(VardleProcess, ALockRecordThatIsNoTextReportsAQuestionMark)
{
    const auto profile = temp / "P";
    LockHolder holder(profile);
    ASSERT_TRUE(holder.ready());
    // Stopped, so that the launch reaches the message that quotes the pid from the lock record.
    ASSERT_TRUE(holder.stop());
    // Same file, still locked, but its record is not UTF-8 any more.
    std::ofstream(profile / "instance.lock", std::ios::binary | std::ios::trunc) << "\xff\xfe";

    // The pid now has to come from the two bytes written above, which can start no UTF-8 text, so
    // a question mark takes its place.
    const auto result = launch({"--profile", profile.string()});
    ::kill(static_cast<pid_t>(holder.pid()), SIGCONT);
    EXPECT_EQ(result.exitCode, 75);
    EXPECT_TRUE(result.err.starts_with("vardle: profile in use (pid ?) and it did not answer on ")) << result.err;
}

TEST_F(VardleProcess, APlayerWithoutADisplaySaysSoAndExits1)
{
    // An X display number nobody serves here.
    int unused = 4900;
    // An X server is known by its socket or by its lock file, and either one rules the number out:
    // if 4900 has one of them, 4901 is tried next.
    while (fs::exists("/tmp/.X11-unix/X" + std::to_string(unused))
           || fs::exists("/tmp/.X" + std::to_string(unused) + "-lock"))
        ++unused;
    const std::string display = ":" + std::to_string(unused);
    struct Case {
        const char* platform; // QT_QPA_PLATFORM, or none
        std::string display;  // DISPLAY, or none when empty
        std::string line;
    };
    // The same unreachable display gives different lines with and without a platform named in the
    // environment, because the last message has to point to QT_QPA_PLATFORM.
    const Case cases[] = {
        {nullptr, "", "vardle: no display to show the player on (DISPLAY is not set)\n"},
        {nullptr, display, "vardle: cannot open the display " + display + "\n"},
        {"xcb", display, "vardle: cannot start the window system \"xcb\" (QT_QPA_PLATFORM)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // c refers to the array element itself, so the difference of addresses is its index: p0,
        // p1 and p2. With a copy in the loop it would be meaningless.
        const auto profile = temp / ("p" + std::to_string(&c - cases));
        auto env = testsupport::VardleProcess::quietPlayerEnvironment(home, temp / "no-bus");
        // Starts from none of the three, whatever the prepared environment holds, so that each row
        // alone decides what is set. A Wayland display left in place could give the player a
        // window system.
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(name);
        if (c.platform)
            env.insert("QT_QPA_PLATFORM", c.platform);
        if (!c.display.empty())
            env.insert("DISPLAY", QString::fromStdString(c.display));
        testsupport::VardleProcess player;
        ASSERT_TRUE(player.start({"--profile", profile.string(), "--bogus"}, env, work));
        // finish() is -1 for a crash: an abort would show here.
        EXPECT_EQ(player.finish(), 1);
        // The unknown argument comes first, which shows that the arguments are looked at before
        // the display is tried.
        EXPECT_EQ(player.standardError(), "vardle: ignoring unknown argument --bogus\n" + c.line);
        EXPECT_EQ(player.process().readAllStandardOutput().toStdString(), "");
    }
}

TEST_F(VardleProcess, AStopRequestWhileTheStartFailureAlertIsShownEndsThePlayer)
{
    // Both signals must end the player in the same way. Each gets a profile of its own, named
    // after the signal number, so the second run starts afresh.
    for (const int number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(number);
        const auto profile = temp / ("p" + std::to_string(number));
        auto env = testsupport::VardleProcess::quietPlayerEnvironment(home, temp / "no-bus");
        // SDL's disk driver into a folder that does not exist: the audio engine cannot start.
        env.insert("SDL_AUDIODRIVER", "disk");
        env.insert("SDL_DISKAUDIOFILE", QString::fromStdString((temp / "missing" / "out.raw").string()));
        env.remove("VARDLE_MUTE");
        testsupport::VardleProcess player;
        ASSERT_TRUE(player.start(
            {"--profile", profile.string(), "--feed", (fs::path(VARDLE_FIXTURES_DIR) / "feed.json").string()}, env,
            work));
        // The line comes once the stop requests are watched; the alert follows it.
        const std::string line = "vardle: Quillbox can't start its audio engine: ";
        // waitForReadyRead() answers for the current read channel, which is standard output by
        // default. The awaited line is on standard error, so without this each wait could last its
        // full 30 seconds.
        player.process().setReadChannel(QProcess::StandardError);
        while (player.standardError().find(line) == std::string::npos && player.running())
            player.process().waitForReadyRead(30000);
        // Without that line the signal could arrive before the player watches for it and kill it
        // outright, so the test stops here.
        ASSERT_NE(player.standardError().find(line), std::string::npos) << player.standardError();
        player.signal(number);
        // As pressing Quit: status 1, not killed by the signal (finish() is -1 then) and not left running.
        EXPECT_EQ(player.finish(), 1);
    }
}
