// Whole automation runs of the real binary: an isolated home, offscreen, muted, the engine
// disabled, the tests' feed, the plain window.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

#include <filesystem>
#include <functional>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "Core/InstanceLock.hpp"
#include "Core/Paths.hpp"
#include "Support/TempDir.hpp"
#include "VardleProcess.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// What one finished process left behind. The status of -1 stands until finish() gives the real
// one.
struct AutomationRun {
    int status = -1;
    std::string out;
    std::vector<std::string> lines; // standard error
};

// Splits without filtering: a blank or unrelated line on standard error is kept too and upsets the
// line counts in the tests. A final line feed does not add an empty line.
std::vector<std::string> automationLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Each test gets its own temporary directory with a home, a profile and a working directory. run()
// writes the script, starts the binary, waits for its end and collects both output streams; the
// tests then compare the progress lines with the JSON document.
class AutomationRunProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp() also keeps the test's body from running, so a build without the binary
        // does not count as a failure.
        if (!testsupport::VardleProcess::built())
            GTEST_SKIP() << "vardle is not built in " << VARDLE_BINARY_DIR;
        fs::create_directories(work);
    }

    // `during` runs once the run has started, with the player still going.
    AutomationRun run(const std::string& script, const std::vector<std::string>& extra = {}, int limitMs = 60000,
                      const std::function<void(testsupport::VardleProcess&)>& during = {})
    {
        // The temporary stream is closed at the end of this statement, so the script is complete
        // on disk before the process starts. Truncating lets one test call run() twice.
        std::ofstream(work / "s.json", std::ios::trunc) << script;
        std::vector<std::string> arguments = {"--plain",
                                              "--profile",
                                              profile.string(),
                                              "--feed",
                                              (fs::path(VARDLE_FIXTURES_DIR) / "feed.json").string(),
                                              "--automation",
                                              "s.json"};
        // The extra arguments come after "s.json", so options such as --skips follow the script
        // they extend.
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        testsupport::VardleProcess process;
        // EXPECT and not ASSERT, since an ASSERT needs a function that returns void.
        EXPECT_TRUE(process.start(
            arguments, testsupport::VardleProcess::quietPlayerEnvironment(temp / "home", temp / "no-bus"), work));
        if (during)
            during(process);
        AutomationRun result;
        // Wait for the end first: the streams read below are complete only once the process has
        // finished.
        result.status = process.finish(limitMs);
        result.out = process.process().readAllStandardOutput().toStdString();
        result.lines = automationLines(process.standardError());
        // After every run the profile is free for the next one.
        EXPECT_TRUE(core::InstanceLock::acquire(paths().instanceLock()).has_value());
        return result;
    }

    // Resolved from the same --profile argument the process gets, so the lock and the state file
    // looked at here are the ones the run used.
    core::Paths paths() const { return core::Paths::resolve({"--profile", profile.string()}, {}); }

    // Must stay above work and profile: members are initialized in the order of their declaration,
    // and both are built from it.
    testsupport::TempDir temp;
    fs::path work = temp / "work";
    fs::path profile = temp / "P";
};

// The line's duration in ms, or -1 when it does not have the expected shape.
long long lineMs(const std::string& line, const std::string& prefix)
{
    // The prefix has to reach right up to the duration. For "X" the line "X [12 ms]" gives 12,
    // while "X (note) [12 ms]" gives -1, so an unexpected note fails the caller's check for a
    // value of at least 0.
    if (!line.starts_with(prefix))
        return -1;
    std::smatch match;
    // Anchored at the end, so brackets earlier in the line, for example around a window's name,
    // are not taken for the duration.
    static const std::regex duration(R"( \[(\d+) ms\]$)");
    if (!std::regex_search(line, match, duration) || match.position(0) != static_cast<long>(prefix.size()))
        return -1;
    return std::stoll(match[1].str());
}

// Whether a thread of the process has that name.
bool hasThread(qint64 pid, const std::string& name)
{
    // With the error code, a process that is already gone gives an empty listing and the answer
    // false instead of an exception on opening the directory.
    std::error_code error;
    for (const auto& task : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task", error)) {
        std::string comm;
        // Linux keeps at most 15 characters of a thread's name in comm. "vardle.mpv.make" has
        // exactly 15; a longer name would never compare equal here.
        std::getline(std::ifstream(task.path() / "comm"), comm);
        if (comm == name)
            return true;
    }
    return false;
}

// Five steps that succeed with the engine disabled and nothing playing. They mix the object form
// with the bare string form, and a dump with a label with one without.
const std::string smokeScript =
    R"({"name":"smoke","steps":[{"waitForEngine":"disabled","timeout":5},{"dumpState":"before"},)"
    R"({"setVolume":40},{"waitFor":"idle","timeout":2},"dumpState"]})";

} // namespace

TEST_F(AutomationRunProcess, ASmokeRunReportsEveryStepAndTheFinalState)
{
    const auto result = run(smokeScript);
    EXPECT_EQ(result.status, 0);
    // Seconds and the volume are printed with one decimal, so 5 becomes "5.0 s" and 40 becomes
    // "40.0". The text after the arrow is the player's state when the step ended.
    const std::vector<std::string> prefixes = {
        "automation: ok   1 waitForEngine disabled (5.0 s) \u2192 idle",
        "automation: ok   2 dumpState before \u2192 idle",
        "automation: ok   3 setVolume 40.0 \u2192 idle",
        "automation: ok   4 waitFor idle (2.0 s) \u2192 idle",
        "automation: ok   5 dumpState \u2192 idle",
    };
    // An ASSERT, because the loop indexes lines by the size of prefixes. The exact count also
    // shows that nothing else was written to standard error.
    ASSERT_EQ(result.lines.size(), prefixes.size()) << testing::PrintToString(result.lines);
    for (std::size_t i = 0; i < prefixes.size(); ++i)
        EXPECT_GE(lineMs(result.lines[i], prefixes[i]), 0) << result.lines[i];

    // Parsing the whole of standard output fails on any stray text, so this also checks that the
    // document is the only thing printed there.
    const json document = json::parse(result.out);
    EXPECT_TRUE(result.out.ends_with("}\n"));
    // More than 20 line feeds means the indented form, the default without --json.
    EXPECT_GT(std::count(result.out.begin(), result.out.end(), '\n'), 20);
    for (const char* member : {"state", "engine", "snapshot", "counters", "updatedAt", "automation"})
        EXPECT_TRUE(document.contains(member)) << member;
    EXPECT_FALSE(document.contains("menuAutoOpened"));
    const json& report = document.at("automation");
    EXPECT_EQ(report.at("name"), "smoke");
    EXPECT_EQ(report.at("ok"), true);
    EXPECT_EQ(report.at("starts"), json::array());
    EXPECT_EQ(report.at("nonRadioStarts"), 0);
    EXPECT_EQ(report.at("muted"), true);
    // No step failed and no start was recorded, so these have no value and their keys are missing
    // rather than null.
    for (const char* absent : {"failedStep", "ttfaP50Ms", "ttfaP90Ms"})
        EXPECT_FALSE(report.contains(absent)) << absent;
    ASSERT_EQ(report.at("steps").size(), 5u);
    for (const json& step : report.at("steps"))
        EXPECT_FALSE(step.contains("note")) << step.dump();
    ASSERT_EQ(report.at("dumps").size(), 2u);
    EXPECT_EQ(report.at("dumps").at(0).at("label"), "before");
    EXPECT_FALSE(report.at("dumps").at(1).contains("label"));

    // The state file was written once more at the end, after the last dump.
    const json file = json::parse(std::ifstream(paths().debugState()));
    // Greater or equal, since the two times may fall on the same reading of the clock.
    EXPECT_GE(file.at("updatedAt").get<double>(), report.at("dumps").at(1).at("updatedAt").get<double>());
}

TEST_F(AutomationRunProcess, WithJsonTheDocumentIsOneLine)
{
    // The same script as the smoke run, so the layout is the only thing that --json is expected to
    // change.
    const auto result = run(smokeScript, {"--json"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1);
    EXPECT_TRUE(result.out.ends_with("}\n"));
    EXPECT_EQ(json::parse(result.out).at("automation").at("ok"), true);
}

TEST_F(AutomationRunProcess, TheFirstFailureEndsTheRunWithStatus1)
{
    // A bare array is a script without a name. The three dumps after the failing wait must leave
    // no trace.
    const auto result =
        run(R"([{"dumpState":"a"},{"waitFor":"playing","timeout":1},"dumpState","dumpState","dumpState"])");
    EXPECT_EQ(result.status, 1);
    ASSERT_EQ(result.lines.size(), 2u) << testing::PrintToString(result.lines);
    // A lower bound only: the wait may not give up before its 1 s timeout, but a busy machine can
    // make it last longer.
    EXPECT_GE(lineMs(result.lines[1], "automation: FAIL 2 waitFor playing (1.0 s) \u2192 idle (timed out after 1.0 s)"),
              1000)
        << result.lines[1];
    const json report = json::parse(result.out).at("automation");
    EXPECT_EQ(report.at("ok"), false);
    EXPECT_EQ(report.at("failedStep"), 2);
    // The failed step is part of the report, so there are two entries: the dump and the wait.
    EXPECT_EQ(report.at("steps").size(), 2u);
}

TEST_F(AutomationRunProcess, FailuresCarryTheirNotes)
{
    auto result = run(R"([{"selectGenre":"no-such-genre"}])");
    EXPECT_EQ(result.status, 1);
    ASSERT_EQ(result.lines.size(), 1u);
    const auto ms = lineMs(result.lines[0], "automation: FAIL 1 selectGenre no-such-genre \u2192 idle (unknown genre)");
    // That it fails at once, without the availability wait, is checked on a fake clock in
    // AutomationRunner's own tests; here wall time says only how busy the machine was.
    EXPECT_GE(ms, 0) << result.lines[0];

    // The second run uses the same profile, which works only because the first one released it.
    // The note's "disabled/-" is the engine's state followed by its download text, with a dash
    // when there is none.
    result = run(R"([{"waitForEngine":"ready","timeout":1}])");
    EXPECT_EQ(result.status, 1);
    ASSERT_EQ(result.lines.size(), 1u);
    EXPECT_GE(lineMs(result.lines[0], "automation: FAIL 1 waitForEngine ready (1.0 s) \u2192 idle (timed out after "
                                      "1.0 s; engine disabled/-)"),
              1000)
        << result.lines[0];
}

TEST_F(AutomationRunProcess, SkipCyclesFollowTheScript)
{
    // One skip adds three steps after the script's own: a sleep for the dwell, a press of next and
    // a wait for "playing". The limit of 90 s leaves room for that wait's 30 s timeout.
    const auto result = run(R"(["pressStop"])", {"--skips", "1", "--skip-dwell", "2"}, 90000);
    ASSERT_EQ(result.lines.size(), 4u) << testing::PrintToString(result.lines);
    EXPECT_TRUE(result.lines[1].starts_with("automation: ok   2 sleep 2.0 s \u2192 ")) << result.lines[1];
    EXPECT_TRUE(result.lines[2].starts_with("automation: ok   3 press next \u2192 ")) << result.lines[2];
    // Nothing can play here: the wait for "playing" runs out.
    EXPECT_TRUE(result.lines[3].starts_with("automation: FAIL 4 waitFor playing (30.0 s) \u2192 ")) << result.lines[3];
    EXPECT_EQ(result.status, 1);
}

TEST_F(AutomationRunProcess, AQuitCommandEndsTheRunThroughItsReport)
{
    // The quit comes from inside the script. Step 2 itself succeeds, and the 5 s sleep and the
    // dump after it are not run.
    const auto result = run(R"({"name":"q","steps":[{"waitForEngine":"disabled","timeout":5},)"
                            R"({"openURL":"quillbox://quit"},{"sleep":5},"dumpState"]})",
                            {"--json"});
    // Status 1 although no step failed: the quit left steps unrun, and that makes the run not ok.
    EXPECT_EQ(result.status, 1);
    ASSERT_EQ(result.lines.size(), 2u) << testing::PrintToString(result.lines);
    EXPECT_TRUE(result.lines[1].starts_with("automation: ok   2 openURL quillbox://quit \u2192 ")) << result.lines[1];
    const json document = json::parse(result.out);
    const json& report = document.at("automation");
    EXPECT_EQ(report.at("name"), "q");
    EXPECT_EQ(report.at("ok"), false);
    EXPECT_EQ(report.at("note"), "stopped by quit: automation quit");
    EXPECT_EQ(report.at("steps").size(), 2u);
    // The one dump came after the quit, so the key is left out instead of holding an empty list.
    EXPECT_FALSE(report.contains("dumps"));
    EXPECT_TRUE(document.contains("snapshot"));
}

TEST_F(AutomationRunProcess, SIGTERMWhileTheRunWaitsForLibmpvEndsItAtOnce)
{
#ifndef VARDLE_DEBUG_BUILD
    GTEST_SKIP() << "the test delay of libmpv's open is a debug build's";
#endif
    // Before its first step the run waits for the player's client, whose open sleeps far past the
    // quit's own budget: a quit that waited for it would end by the watchdog (status 70).
    std::ofstream(work / "s.json", std::ios::trunc) << R"([{"dumpState":"a"}])";
    // Started by hand instead of through run(), which has no way to change the environment.
    auto env = testsupport::VardleProcess::quietPlayerEnvironment(temp / "home", temp / "no-bus");
    env.insert("VARDLE_TEST_LIBMPV_OPEN_DELAY_MS", "20000");
    testsupport::VardleProcess player;
    ASSERT_TRUE(player.start({"--plain", "--profile", profile.string(), "--feed",
                              (fs::path(VARDLE_FIXTURES_DIR) / "feed.json").string(), "--automation", "s.json"},
                             env, work));
    // The client's thread starts with the run's wait, after the signals are watched.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Ends in one of three ways: the thread is there, the process has exited, or 60 s have passed.
    // The second keeps a crash at startup from costing the full minute.
    while (!hasThread(player.pid(), "vardle.mpv.make") && player.running()
           && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Looks again, because the loop does not say why it ended. Without the thread the signal would
    // not test the wait.
    ASSERT_TRUE(hasThread(player.pid(), "vardle.mpv.make")) << player.standardError();
    player.signal(SIGTERM);
    // Status 1 is the ordinary end through the report. The limit here is longer than the 20 s
    // delay, so it is the status, not the limit, that tells a prompt quit from one cut short.
    EXPECT_EQ(player.finish(60000), 1) << player.standardError();
    const json report = json::parse(player.process().readAllStandardOutput().toStdString()).at("automation");
    EXPECT_EQ(report.at("ok"), false);
    EXPECT_EQ(report.at("note"), "stopped by quit: SIGTERM");
    // The signal came before step 1 began, so no step is listed, not even as failed.
    EXPECT_TRUE(report.at("steps").empty()) << report.dump();
}

TEST_F(AutomationRunProcess, SIGTERMDuringAWaitEndsTheRunThroughItsReport)
{
    // The wait's timeout of 120 s is longer than the 60 s limit on the process, so the run can
    // finish in time only through the signal.
    const auto result = run(R"([{"dumpState":"a"},{"waitFor":"playing","timeout":120},"dumpState"])", {}, 60000,
                            [](testsupport::VardleProcess& player) {
                                // Sent once the wait has begun: the first step's line is out.
                                const std::string line = "automation: ok   1 dumpState a ";
                                // waitForReadyRead() reports data on the current read channel,
                                // which is standard output by default. Without the switch it would
                                // not wake for the progress lines.
                                player.process().setReadChannel(QProcess::StandardError);
                                while (player.standardError().find(line) == std::string::npos && player.running())
                                    player.process().waitForReadyRead(30000);
                                // In a lambda this ASSERT leaves only the lambda: no signal is
                                // sent, and run() still goes on to finish() and collects the
                                // output.
                                ASSERT_NE(player.standardError().find(line), std::string::npos);
                                player.signal(SIGTERM);
                            });
    EXPECT_EQ(result.status, 1);
    ASSERT_EQ(result.lines.size(), 2u) << testing::PrintToString(result.lines);
    EXPECT_TRUE(result.lines[1].starts_with(
        "automation: FAIL 2 waitFor playing (120.0 s) \u2192 idle (stopped by quit: SIGTERM) ["))
        << result.lines[1];
    const json report = json::parse(result.out).at("automation");
    EXPECT_EQ(report.at("ok"), false);
    // The step in progress is the one that fails, so the quit's note appears twice: on the report
    // and on step 2.
    EXPECT_EQ(report.at("failedStep"), 2);
    EXPECT_EQ(report.at("note"), "stopped by quit: SIGTERM");
    EXPECT_EQ(report.at("steps").at(1).at("note"), "stopped by quit: SIGTERM");
    EXPECT_EQ(report.at("dumps").size(), 1u);
}
