// The running player end to end: the real binary, offscreen, with a temporary profile, the test
// feed (no fetch), the engine disabled (no download) and no session bus, so nothing leaves the
// machine and nothing touches the user's home.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QElapsedTimer>
#include <QProcess>

#include <nlohmann/json.hpp>

#include "Core/InstanceLock.hpp"
#include "Core/Paths.hpp"
#include "Support/Bus/PrivateBus.hpp"
#include "Support/TempDir.hpp"
#include "VardleProcess.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

namespace {

const fs::path testFeed = fs::path(VARDLE_FIXTURES_DIR) / "feed.json";

// A missing file gives an empty string, not an error. The polling helpers rely on that, because
// they start reading before the player has written its first metrics line.
std::string readFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Each test gets its own temporary folder, and with it its own profile, lock, socket and metrics
// file. A test starts a player, waits until it is up, acts on it from outside, waits for its exit
// and then judges it by its exit code, its output and the files it left behind.
class PlayerProcess : public ::testing::Test {
protected:
    // A skip here also skips the test body. TearDown still runs and finds no processes to end.
    void SetUp() override
    {
        if (!testsupport::VardleProcess::built())
            GTEST_SKIP() << "vardle is not built in " << VARDLE_BINARY_DIR;
        home = temp / "home";
        profile = temp / "profile";
        // Resolved from the same --profile value that the player gets, so the test looks at the
        // very files the player writes.
        paths = core::Paths::resolve({"--profile", profile.string()}, {});
    }

    // A failed ASSERT leaves the test body at once, often with a player still running. It is
    // killed here, before the members are destroyed, so it can't outlive its profile folder. The
    // wait is bounded, so a stuck process delays the suite by 5 s at most.
    void TearDown() override
    {
        for (auto& player : processes) {
            if (player->running()) {
                player->process().kill();
                player->process().waitForFinished(5000);
            }
        }
    }

    QProcessEnvironment environment() const
    {
        return testsupport::VardleProcess::quietPlayerEnvironment(home, temp / "no-bus");
    }

    // The extra arguments go last, so a URL passed in follows the options and their values.
    Strings playerArguments(const Strings& extra) const
    {
        Strings arguments = {"--profile", profile.string(), "--feed", testFeed.string(), "--plain"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return arguments;
    }

    // Without an environment of its own the player gets the quiet one. A failed start is only an
    // EXPECT, since ASSERT can't be used in a function that returns a value; the caller's next
    // wait then fails as well.
    QProcess& start(const Strings& arguments, std::optional<QProcessEnvironment> env = std::nullopt)
    {
        processes.push_back(std::make_unique<testsupport::VardleProcess>());
        // The vector holds pointers, so this reference and the QProcess returned below stay valid
        // when a second start makes the vector grow.
        auto& player = *processes.back();
        EXPECT_TRUE(player.start(arguments, env ? *env : environment(), temp.path()));
        return player.process();
    }

    // The metrics events, in order.
    std::vector<nlohmann::json> events() const
    {
        std::vector<nlohmann::json> found;
        std::istringstream lines(readFile(paths.metricsFile()));
        for (std::string line; std::getline(lines, line);) {
            // Parsing without exceptions matters because the player may be in the middle of
            // writing. A half-written last line such as {"event":"app.qu becomes a discarded
            // value, is skipped here, and is picked up whole by a later call.
            auto parsed = nlohmann::json::parse(line, nullptr, false);
            if (parsed.is_object())
                found.push_back(std::move(parsed));
        }
        return found;
    }

    // Reads the whole file again on each call, so the result is a snapshot. A count that has to be
    // final must be taken after the player has exited.
    std::vector<nlohmann::json> eventsNamed(std::string_view name) const
    {
        std::vector<nlohmann::json> found;
        for (const auto& event : events())
            if (event.value("event", "") == name)
                found.push_back(event);
        return found;
    }

    // Waits until the event has been written (the player is up once launch has finished).
    bool waitForEvent(std::string_view name, std::chrono::milliseconds limit = 30s) const
    {
        // The steady clock keeps the limit right even if the system time is changed during the
        // wait.
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            // Checked before the first sleep, so an event already in the file costs no delay. The
            // first event of that name is enough; a test that needs a particular one among several
            // has to look for it itself.
            if (!eventsNamed(name).empty())
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    // Both signs must be there in the same pass: the socket, which a second launch needs in order
    // to reach this player, and the app.launch event. Tests call this before they send a signal or
    // start a second process.
    bool waitForSocket(std::chrono::milliseconds limit = 30s) const
    {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            if (fs::exists(paths.instanceSocket()) && !eventsNamed("app.launch").empty())
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    // A process ended by a signal gives -1, so an expected 0 also proves that the player handled
    // the signal: the default action of SIGTERM would give -1. Call it once per process, because
    // waitForFinished returns false for a process already known to have finished, and that fails
    // the test.
    static int finish(QProcess& process, int limitMs = 30000)
    {
        EXPECT_TRUE(process.waitForFinished(limitMs));
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    // The process must be running. processId() is 0 otherwise, and kill with 0 addresses the
    // test's own process group. QProcess has no call for SIGINT, hence the direct kill.
    static void signal(QProcess& process, int number) { ::kill(static_cast<pid_t>(process.processId()), number); }

    // Declared first and so destroyed last: the folder is still there while the process objects
    // below are taken down.
    testsupport::TempDir temp;
    fs::path home;
    fs::path profile;
    core::Paths paths;
    std::vector<std::unique_ptr<testsupport::VardleProcess>> processes;
};

// Gives one name per event in file order, with an empty one where the key is missing, so positions
// in the result can be compared to tell which event came first.
std::vector<std::string> names(const std::vector<nlohmann::json>& events)
{
    std::vector<std::string> found;
    for (const auto& event : events)
        found.push_back(event.value("event", ""));
    return found;
}

} // namespace

TEST_F(PlayerProcess, SIGTERMRunsTheQuitPathAndLeavesTheProfileClean)
{
    auto& player = start(playerArguments({}));
    ASSERT_TRUE(waitForSocket()) << player.readAllStandardError().toStdString();
    signal(player, SIGTERM);
    EXPECT_EQ(finish(player), 0) << player.readAllStandardError().toStdString();

    const auto requested = eventsNamed("app.quitRequested");
    // An ASSERT, because the next line indexes the first element.
    ASSERT_EQ(requested.size(), 1u);
    EXPECT_EQ(requested[0].value("reason", ""), "SIGTERM");
    const auto all = names(events());
    const auto asked = std::find(all.begin(), all.end(), "app.quitRequested");
    const auto quit = std::find(all.begin(), all.end(), "app.quit");
    // Must come before the comparison. With no app.quit event, quit would be the end of the list,
    // and any position of the request would count as earlier. For the names app.launch,
    // app.quitRequested, app.quit the comparison is position 1 against 2.
    ASSERT_NE(quit, all.end());
    EXPECT_LT(asked, quit);

    const auto state = nlohmann::json::parse(readFile(paths.debugState()), nullptr, false);
    ASSERT_TRUE(state.is_object()) << readFile(paths.debugState());
    // The file outlives the player, so the state read here is the last one it wrote.
    EXPECT_EQ(state.value("state", ""), "shutdown");
    // The lock is free again.
    EXPECT_TRUE(core::InstanceLock::acquire(paths.instanceLock()).has_value());
}

// Signals of one kind don't queue up: the second may merge with the first while that is pending,
// or arrive on its own. The count has to be one either way.
TEST_F(PlayerProcess, SIGINTTwiceIsOneQuitRequest)
{
    auto& player = start(playerArguments({}));
    ASSERT_TRUE(waitForSocket()) << player.readAllStandardError().toStdString();
    signal(player, SIGINT);
    signal(player, SIGINT);
    EXPECT_EQ(finish(player), 0);
    const auto requested = eventsNamed("app.quitRequested");
    ASSERT_EQ(requested.size(), 1u);
    EXPECT_EQ(requested[0].value("reason", ""), "SIGINT");
    EXPECT_EQ(eventsNamed("app.quit").size(), 1u);
}

TEST_F(PlayerProcess, ASecondLaunchIsForwardedToTheRunningPlayer)
{
    auto& player = start(playerArguments({}));
    ASSERT_TRUE(waitForSocket()) << player.readAllStandardError().toStdString();
    // The shared profile is what leads this launch to the running player. It needs neither feed
    // nor --plain, as it hands over its URL and exits.
    auto& second = start({"--profile", profile.string(), "quillbox://next"});
    EXPECT_EQ(finish(second), 0) << second.readAllStandardError().toStdString();

    ASSERT_TRUE(waitForEvent("instance.forwarded"));
    const auto forwarded = eventsNamed("instance.forwarded");
    // The null default makes a missing key fail the comparison instead of throwing.
    EXPECT_EQ(forwarded[0].value("urls", nlohmann::json()), nlohmann::json::array({"quillbox://next"}));
    EXPECT_TRUE(forwarded[0].contains("pid"));
    EXPECT_TRUE(forwarded[0].contains("arguments"));
    EXPECT_TRUE(forwarded[0].contains("skins"));
    ASSERT_TRUE(waitForEvent("command"));
    bool found = false;
    // The wait above ends at the first command of whatever kind, so the list is searched for the
    // one with both the right URL and the right origin.
    for (const auto& command : eventsNamed("command"))
        found =
            found || (command.value("command", "") == "quillbox://next" && command.value("origin", "") == "forwarded");
    EXPECT_TRUE(found) << readFile(paths.metricsFile());

    signal(player, SIGTERM);
    EXPECT_EQ(finish(player), 0);
}

// The URL is the player's own argument here, so its origin must read "launch", where the same kind
// of URL from a second process reads "forwarded".
TEST_F(PlayerProcess, ACommandURLOnTheCommandLineRunsAtTheEndOfLaunch)
{
    auto& player = start(playerArguments({"quillbox://stop"}));
    ASSERT_TRUE(waitForEvent("command")) << player.readAllStandardError().toStdString();
    const auto commands = eventsNamed("command");
    EXPECT_EQ(commands[0].value("command", ""), "quillbox://stop");
    EXPECT_EQ(commands[0].value("origin", ""), "launch");
    signal(player, SIGTERM);
    EXPECT_EQ(finish(player), 0);
}

TEST_F(PlayerProcess, AQuitCommandEndsThePlayerThroughTheQuitPath)
{
    auto& player = start(playerArguments({}));
    ASSERT_TRUE(waitForSocket()) << player.readAllStandardError().toStdString();
    auto& second = start({"--profile", profile.string(), "quillbox://quit"});
    EXPECT_EQ(finish(second), 0);
    // No signal is sent in this test. The player has to end by itself once the forwarded command
    // arrives, which may be after the second process has gone.
    EXPECT_EQ(finish(player), 0);
    EXPECT_EQ(eventsNamed("app.quitRequested").size(), 1u);
    EXPECT_EQ(eventsNamed("app.quit").size(), 1u);
}

TEST_F(PlayerProcess, AStartFailureUnderAutomationExits1WithoutAnAlert)
{
    const auto badFeed = temp / "bad-feed.json";
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the player starts.
    std::ofstream(badFeed) << "{not json";
    const auto script = temp / "script.json";
    // The script is well formed, so the broken feed is what the run has to fail on.
    std::ofstream(script) << "{\"steps\": [\"pressStop\"]}";
    auto& player = start({"--profile", profile.string(), "--feed", badFeed.string(), "--automation", script.string()});
    // An alert would wait for a click nobody makes, and finish would run into its time limit.
    EXPECT_EQ(finish(player), 1);
    const auto err = player.readAllStandardError().toStdString();
    // The message must be the very first thing on standard error. Standard output has to stay
    // empty, since that is where a successful run puts its report.
    EXPECT_TRUE(err.starts_with("vardle: Quillbox can't read its station list")) << err;
    EXPECT_EQ(player.readAllStandardOutput().toStdString(), "");
}

TEST_F(PlayerProcess, AnAutomationRunReportsOnStandardOutputAndFreesTheLock)
{
    const auto script = temp / "script.json";
    std::ofstream(script) << "{\"steps\": [\"pressStop\"]}";
    auto& player = start({"--profile", profile.string(), "--feed", testFeed.string(), "--automation", script.string()});
    EXPECT_EQ(finish(player, 30000), 0);
    const auto err = player.readAllStandardError().toStdString();
    // The comparison stops at the bracket, so what follows it may differ between runs. The
    // script's "pressStop" is reported as "press stop", numbered from 1.
    EXPECT_TRUE(err.starts_with("automation: ok   1 press stop \u2192 idle [")) << err;
    // Standard output as a whole has to be one JSON document. Any stray text around it would make
    // the parse fail and stop the test at the next line.
    const auto report = nlohmann::json::parse(player.readAllStandardOutput().toStdString(), nullptr, false);
    ASSERT_TRUE(report.is_object());
    EXPECT_EQ(report["automation"]["ok"], true);
    // The composition root was shut down: the lock is free.
    EXPECT_TRUE(core::InstanceLock::acquire(paths.instanceLock()).has_value());
}

TEST_F(PlayerProcess, ADesktopOpenedCommandURLReachesTheRunningPlayerAsForwarded)
{
    if (!fs::exists("/usr/bin/xdg-open") || !fs::exists("/usr/bin/xdg-mime"))
        GTEST_SKIP() << "xdg-utils is not installed";
    // The desktop entry in the temporary home, its "vardle" found on PATH, the profile in VARDLE_HOME
    // so that the launch the desktop makes uses the same one.
    auto env = environment();
    const auto applications = home / "data" / "applications";
    fs::create_directories(applications);
    // A copy under the temporary home, which XDG_DATA_DIRS names first, so this entry is found
    // ahead of one installed under /usr/share.
    fs::copy_file(fs::path(VARDLE_SOURCE_DIR) / "Resources" / "quillbox.desktop", applications / "quillbox.desktop");
    // xdg-mime records the default handler under this folder, so the change stays in the temporary
    // home.
    env.insert("XDG_CONFIG_HOME", QString::fromStdString((home / "config").string()));
    env.insert("XDG_DATA_DIRS", QString::fromStdString((home / "data").string()) + ":/usr/share");
    // The folder of the built binary comes first, so the entry starts this build even where
    // another vardle is installed.
    env.insert("PATH",
               QString::fromStdString(testsupport::VardleProcess::binary().parent_path().string()) + ":/usr/bin:/bin");
    env.insert("VARDLE_HOME", QString::fromStdString(profile.string()));
    // Never a browser, should the handler not be found.
    env.insert("BROWSER", "/bin/false");
    // With no desktop named, the xdg tools are steered to their generic handling instead of a
    // desktop's own opener.
    env.remove("XDG_CURRENT_DESKTOP");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");

    // Started without --profile, so it depends on VARDLE_HOME. The wait below reads the paths
    // resolved from --profile and succeeds only if both name the same profile.
    auto& player = start({"--feed", testFeed.string(), "--plain"}, env);
    ASSERT_TRUE(waitForSocket()) << player.readAllStandardError().toStdString();

    QProcess mime;
    // The same settings as for xdg-open below, or the handler registered here would not be found
    // there.
    mime.setProcessEnvironment(env);
    mime.start("/usr/bin/xdg-mime", {"default", "quillbox.desktop", "x-scheme-handler/quillbox"});
    ASSERT_TRUE(mime.waitForFinished(30000));
    EXPECT_EQ(mime.exitCode(), 0) << mime.readAllStandardError().toStdString();

    // xdg-open asks for scheme handlers only on a display; the forwarding launch never opens it.
    auto openEnv = env;
    openEnv.insert("DISPLAY", ":vardle-test");
    QProcess open;
    open.setProcessEnvironment(openEnv);
    open.start("/usr/bin/xdg-open", {"quillbox://pause"});
    ASSERT_TRUE(open.waitForFinished(30000));
    EXPECT_EQ(open.exitCode(), 0) << open.readAllStandardError().toStdString();

    ASSERT_TRUE(waitForEvent("instance.forwarded")) << readFile(paths.metricsFile());
    bool found = false;
    const auto until = std::chrono::steady_clock::now() + 30s;
    // xdg-open returning doesn't mean that the command has been recorded yet, so the metrics are
    // polled for this exact command and origin.
    while (!found && std::chrono::steady_clock::now() < until) {
        for (const auto& command : eventsNamed("command"))
            found =
                found
                || (command.value("command", "") == "quillbox://pause" && command.value("origin", "") == "forwarded");
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(found) << readFile(paths.metricsFile());
    signal(player, SIGTERM);
    EXPECT_EQ(finish(player), 0);
}

TEST_F(PlayerProcess, PlayerctlFindsAndDrivesTheRunningPlayer)
{
    if (!testsupport::PrivateBus::has("playerctl"))
        GTEST_SKIP() << "playerctl is not installed";
    // A bus of its own keeps the user's other players out of the list and this player out of the
    // user's session.
    testsupport::PrivateBus bus;
    if (!bus.ok())
        GTEST_SKIP() << bus.skipReason().toStdString();
    auto env = environment();
    // Replaces whatever bus address environment() put there, so this player does have a bus to
    // appear on.
    env.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
    auto& player = start(playerArguments({}), env);
    ASSERT_TRUE(waitForSocket()) << player.readAllStandardError().toStdString();

    // The name appears once launch has set up Now Playing.
    testsupport::PrivateBus::Result listed;
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < until) {
        listed = bus.run("playerctl", {"-l"});
        // A partial match is enough to stop polling; the check after the loop wants a whole line.
        // Output of "quillbox" and "other" on two lines splits into those two and an empty string,
        // and passes.
        if (listed.out.contains("quillbox"))
            break;
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(listed.out.split('\n').contains("quillbox")) << listed.out.toStdString();
    const auto status = bus.run("playerctl", {"-p", "quillbox", "status"});
    EXPECT_EQ(status.out.trimmed(), "Stopped");

    // The volume is the player's (80 % by default), and desktop widgets may set it.
    const auto volume = [&] { return bus.run("playerctl", {"-p", "quillbox", "volume"}).out.trimmed(); };
    // The bus counts volume from 0 to 1 and playerctl prints six decimals, so 80 % reads as
    // 0.800000.
    EXPECT_EQ(volume(), "0.800000");
    bus.run("playerctl", {"-p", "quillbox", "volume", "0.3"});
    bool moved = false;
    const auto volumeUntil = std::chrono::steady_clock::now() + 30s;
    while (!moved && std::chrono::steady_clock::now() < volumeUntil) {
        // The change may take a moment to show, so the volume is read back until it matches, in
        // the same six-decimal form.
        moved = volume() == "0.300000";
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(moved) << volume().toStdString();

    bus.run("playerctl", {"-p", "quillbox", "play-pause"});
    ASSERT_TRUE(waitForEvent("command"));
    bool toggled = false;
    const auto commandUntil = std::chrono::steady_clock::now() + 30s;
    // The first command event need not be the toggle, so the wait above is not enough and the list
    // is searched until the toggle with the origin "mediaKey" turns up.
    while (!toggled && std::chrono::steady_clock::now() < commandUntil) {
        for (const auto& command : eventsNamed("command"))
            toggled =
                toggled
                || (command.value("command", "") == "quillbox://toggle" && command.value("origin", "") == "mediaKey");
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(toggled) << readFile(paths.metricsFile());

    // Quit over the bus goes through the quit path too.
    bus.run("playerctl", {"-p", "quillbox", "stop"});
    signal(player, SIGTERM);
    EXPECT_EQ(finish(player), 0);
    EXPECT_EQ(eventsNamed("app.quit").size(), 1u);
    // The volume set over the bus was saved as the slider's would be.
    const auto settings = nlohmann::json::parse(readFile(paths.appSupport / "settings.json"), nullptr, false);
    // Settings keep the volume from 0 to 100, so 0.3 on the bus is stored as 30. The default of -1
    // lies outside that range, so a missing key can't pass. The file is read after the exit, when
    // no save can still be on its way.
    EXPECT_EQ(settings.value("volume", -1.0), 30.0) << settings.dump();
}
