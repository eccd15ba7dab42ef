// The player and a sound server of the test's own (PrivatePulse) inside a network namespace with
// the test station (StationNamespace): the server goes away under a playing station and comes
// back, a pick made while it is away waits for it, the sound follows the default sink and
// outlives the removal of the sink it plays on, a stop releases the stream, and quits never wait
// for the server (at the first window, or while it hangs); a launch while it hangs waits for it;
// with no server at launch SDL plays.
// Needs root; the outer tests make the
// namespace and run the inner ones in it.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Core/Paths.hpp"
#include "PrivatePulse.hpp"
#include "StationNamespace.hpp"
#include "Support/Bus/PrivateBus.hpp"
#include "Support/LoopbackHTTPServer.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestFiles.hpp"
#include "Support/X11/XDisplay.hpp"
#include "VardleProcess.hpp"

namespace fs = std::filesystem;
namespace Station = testsupport::StationNamespace;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* restartInsideVariable = "VARDLE_SOUND_SERVER_RESTART_INSIDE";
constexpr const char* quitInsideVariable = "VARDLE_SOUND_SERVER_QUIT_INSIDE";
constexpr const char* pickInsideVariable = "VARDLE_SOUND_SERVER_PICK_INSIDE";
constexpr const char* sinksInsideVariable = "VARDLE_SOUND_SERVER_SINKS_INSIDE";
constexpr const char* stoppedInsideVariable = "VARDLE_SOUND_SERVER_STOPPED_INSIDE";
constexpr const char* sdlInsideVariable = "VARDLE_SOUND_SERVER_SDL_INSIDE";
constexpr const char* hungLaunchInsideVariable = "VARDLE_SOUND_SERVER_HUNG_LAUNCH_INSIDE";
const std::string soundServerGenre = "e2e";
// Only ends a hung test: a player started beside other tests can be slow.
constexpr int deadlineMs = 60000;

nlohmann::json readState(const fs::path& file)
{
    auto parsed = nlohmann::json::parse(testsupport::readFile(file), nullptr, false);
    return parsed.is_object() ? parsed : nlohmann::json::object();
}

std::string stateWord(const fs::path& file)
{
    return readState(file).value("state", "");
}

std::vector<std::string> metricNames(const fs::path& file)
{
    std::vector<std::string> names;
    std::istringstream lines(testsupport::readFile(file));
    for (std::string line; std::getline(lines, line);) {
        const auto parsed = nlohmann::json::parse(line, nullptr, false);
        if (parsed.is_object())
            names.push_back(parsed.value("event", ""));
    }
    return names;
}

long long msSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The outer half of each test: a namespace, and in it the inner test of the same name.
void runInsideNamespace(const char* variable, const std::vector<std::string>& tools)
{
    if (const auto missing = testsupport::PrivatePulse::missingTools())
        GTEST_SKIP() << *missing;
    if (const auto refused = Station::refusal(tools))
        GTEST_SKIP() << *refused;
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const auto inside = Station::runInside(variable, QString::fromStdString("SoundServerInside." + test));
    ASSERT_TRUE(inside.passed) << inside.details;
    std::cout << inside.details;
}

// The station, a private sound server and the player's environment for both inner tests.
struct SoundServerRig {
    SoundServerRig()
        : pulse(temp / "pulse")
    {
        entered = Station::enter(temp.path());
        proxy.route(
            Station::stationURL,
            {.headers = {{"Content-Type", "audio/wav"}}, .body = Station::sineWav(120), .supportsRanges = true});
        testsupport::writeFile(feed, Station::feed(soundServerGenre));
        env = testsupport::VardleProcess::isolatedEnvironment(temp / "home");
        for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY",
                                 "HTTP_PROXY", "SDL_AUDIODRIVER", "VARDLE_MUTE"})
            env.remove(name);
        env.insert("http_proxy", QString::fromStdString(proxy.url("")));
        env.insert("VARDLE_ENGINE_MODE", "disabled");
        env.insert("PULSE_SERVER", pulse.server());
    }

    std::vector<std::string> arguments(const fs::path& profile, std::vector<std::string> extra) const
    {
        std::vector<std::string> all = {"--feed", feed.string(), "--profile", profile.string()};
        all.insert(all.end(), extra.begin(), extra.end());
        return all;
    }

    testsupport::TempDir temp;
    std::string entered;
    testsupport::LoopbackHTTPServer proxy;
    testsupport::PrivatePulse pulse;
    fs::path feed = temp / "feed.json";
    QProcessEnvironment env;
};

// A player on the rig's station, with a session bus of its own, and what the inner tests read of it.
struct PlayingSession {
    explicit PlayingSession(SoundServerRig& rig)
        : rig(rig)
    {
        env = rig.env;
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
    }

    bool start()
    {
        return player.start(rig.arguments(profile, {"--plain", "quillbox://genre/" + soundServerGenre}), env,
                            rig.temp.path());
    }
    std::string log()
    {
        return "state.json: " + testsupport::readFile(paths.debugState()) + "\nplayer stderr:\n"
               + player.standardError() + "\nserver:\n" + rig.pulse.log();
    }
    std::string state() const { return stateWord(paths.debugState()); }
    std::string mpris() { return bus.run("playerctl", {"-p", "quillbox", "status"}).out.trimmed().toStdString(); }
    bool ourSound() const { return rig.pulse.streamsOf("vardle") > 0 && rig.pulse.audible(); }
    // Playing and heard at the server, by a player still running.
    bool playsAndIsHeard()
    {
        return testsupport::pumpUntil([&] { return (state() == "playing" && ourSound()) || !player.running(); },
                                      deadlineMs)
               && player.running();
    }
    // Runs another copy with the command, which hands it to the running player.
    void command(const std::string& url)
    {
        testsupport::VardleProcess forwarder;
        ASSERT_TRUE(forwarder.start(rig.arguments(profile, {"--plain", url}), env, rig.temp.path()));
        EXPECT_EQ(forwarder.finish(), 0) << url << ": " << forwarder.standardError();
    }
    int failuresRecorded() const
    {
        const auto names = metricNames(paths.metricsFile());
        return static_cast<int>(std::count(names.begin(), names.end(), "failure"));
    }
    // No failure recorded, no error kept: the station was never blamed.
    void expectNothingBlamed() const
    {
        EXPECT_EQ(failuresRecorded(), 0) << testsupport::readFile(paths.metricsFile());
        const auto last = readState(paths.debugState());
        EXPECT_FALSE(last.contains("snapshot") && last["snapshot"].contains("lastError")) << last.dump(2);
        EXPECT_EQ(last["snapshot"].value("failuresInARow", -1), 0) << last.dump(2);
    }

    SoundServerRig& rig;
    testsupport::PrivateBus bus;
    fs::path profile = rig.temp / "profile";
    core::Paths paths = core::Paths::resolve({"--profile", profile.string()}, {});
    QProcessEnvironment env;
    testsupport::VardleProcess player;
};

} // namespace

TEST(SoundServerEndToEnd, SoundComesBackWhenTheServerRestarts)
{
    runInsideNamespace(restartInsideVariable, {"unshare", "ip", "dbus-daemon", "playerctl"});
}

TEST(SoundServerInside, SoundComesBackWhenTheServerRestarts)
{
    if (qgetenv(restartInsideVariable) != "1")
        GTEST_SKIP() << "runs only in the namespace SoundServerEndToEnd makes";
    SoundServerRig rig;
    ASSERT_EQ(rig.entered, "");
    ASSERT_TRUE(rig.pulse.start()) << rig.pulse.log();
    PlayingSession session(rig);
    ASSERT_TRUE(session.bus.ok()) << session.bus.skipReason().toStdString();
    ASSERT_TRUE(session.start());
    const auto log = [&] { return session.log(); };
    const auto state = [&] { return session.state(); };
    const auto mpris = [&] { return session.mpris(); };
    const auto ourSound = [&] { return session.ourSound(); };
    const auto command = [&](const std::string& url) { session.command(url); };
    const auto& paths = session.paths;
    auto& player = session.player;

    ASSERT_TRUE(session.playsAndIsHeard()) << log();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return mpris() == "Playing"; }, deadlineMs)) << mpris() << "\n" << log();

    // Away for more than ten seconds: neither the state nor MPRIS says it plays.
    rig.pulse.kill();
    const auto lost = Clock::now();
    EXPECT_TRUE(testsupport::pumpUntil([&] { return state() == "audioEngineError"; }, deadlineMs)) << log();
    EXPECT_TRUE(testsupport::pumpUntil([&] { return mpris() == "Stopped"; }, deadlineMs)) << mpris();
    testsupport::pumpUntil([&] { return msSince(lost) >= 10000; }, deadlineMs);
    EXPECT_EQ(state(), "audioEngineError") << log();
    EXPECT_NE(mpris(), "Playing");
    const std::string lostState = testsupport::readFile(paths.debugState());

    // Back: the sound returns with no command.
    ASSERT_TRUE(rig.pulse.start()) << rig.pulse.log();
    const auto back = Clock::now();
    EXPECT_TRUE(testsupport::pumpUntil([&] { return ourSound() || !player.running(); }, deadlineMs) && player.running())
        << log();
    const long long backMs = msSince(back);
    EXPECT_TRUE(testsupport::pumpUntil([&] { return state() == "playing"; }, deadlineMs)) << log();
    EXPECT_TRUE(testsupport::pumpUntil([&] { return mpris() == "Playing"; }, deadlineMs)) << mpris();
    std::cout << "sound back at the server " << backMs << " ms after it answered again\n";

    // A pick after the return plays.
    command("quillbox://stop");
    EXPECT_TRUE(testsupport::pumpUntil([&] { return state() == "idle"; }, deadlineMs)) << log();
    command("quillbox://genre/" + soundServerGenre);
    EXPECT_TRUE(testsupport::pumpUntil([&] { return state() == "playing" && ourSound(); }, deadlineMs)) << log();

    // The station was never blamed.
    session.expectNothingBlamed();
    std::cout << "while the server was away:\n" << lostState << "\n";

    EXPECT_EQ(player.terminate(), 0) << log();
}

TEST(SoundServerEndToEnd, APickWhileTheServerIsAwayPlaysWhenItReturns)
{
    runInsideNamespace(pickInsideVariable, {"unshare", "ip", "dbus-daemon", "playerctl"});
}

TEST(SoundServerInside, APickWhileTheServerIsAwayPlaysWhenItReturns)
{
    if (qgetenv(pickInsideVariable) != "1")
        GTEST_SKIP() << "runs only in the namespace SoundServerEndToEnd makes";
    SoundServerRig rig;
    ASSERT_EQ(rig.entered, "");
    ASSERT_TRUE(rig.pulse.start()) << rig.pulse.log();
    PlayingSession session(rig);
    ASSERT_TRUE(session.bus.ok()) << session.bus.skipReason().toStdString();
    ASSERT_TRUE(session.start());
    const auto log = [&] { return session.log(); };
    const auto state = [&] { return session.state(); };
    const auto command = [&](const std::string& url) { session.command(url); };
    const auto& paths = session.paths;
    auto& player = session.player;
    const auto outputError = [&] {
        const auto json = readState(paths.debugState());
        return json.contains("snapshot") ? json["snapshot"].value("audioEngineError", "") : std::string();
    };
    const auto mpris = [&] { return session.mpris(); };

    ASSERT_TRUE(session.playsAndIsHeard()) << log();

    rig.pulse.kill();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return state() == "audioEngineError"; }, deadlineMs)) << log();
    command("quillbox://stop");
    ASSERT_TRUE(testsupport::pumpUntil([&] { return state() == "idle"; }, deadlineMs)) << log();

    // The pick cannot open the output: the player says so, and waits past the first-audio wait
    // it would otherwise fail the station for.
    command("quillbox://genre/" + soundServerGenre);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return state() == "audioEngineError"; }, deadlineMs)) << log();
    const auto picked = Clock::now();
    testsupport::pumpUntil([&] { return msSince(picked) >= 25000; }, deadlineMs);
    EXPECT_EQ(state(), "audioEngineError") << log();
    EXPECT_NE(outputError(), "");
    EXPECT_NE(mpris(), "Playing");
    EXPECT_EQ(session.failuresRecorded(), 0) << testsupport::readFile(paths.metricsFile());
    const std::string waitingState = testsupport::readFile(paths.debugState());

    // Back: the pick plays with no command.
    ASSERT_TRUE(rig.pulse.start()) << rig.pulse.log();
    EXPECT_TRUE(session.playsAndIsHeard()) << log();
    EXPECT_TRUE(testsupport::pumpUntil([&] { return mpris() == "Playing"; }, deadlineMs)) << mpris();

    session.expectNothingBlamed();
    std::cout << "while the pick waited:\n" << waitingState << "\n";

    EXPECT_EQ(player.terminate(), 0) << log();
}

TEST(SoundServerEndToEnd, QuitsAtTheFirstWindowEndWithoutWaitingForTheServer)
{
    runInsideNamespace(quitInsideVariable, {"unshare", "ip", "Xvfb", "xdotool"});
}

TEST(SoundServerInside, QuitsAtTheFirstWindowEndWithoutWaitingForTheServer)
{
    if (qgetenv(quitInsideVariable) != "1")
        GTEST_SKIP() << "runs only in the namespace SoundServerEndToEnd makes";
    SoundServerRig rig;
    ASSERT_EQ(rig.entered, "");
    ASSERT_TRUE(rig.pulse.start()) << rig.pulse.log();
    // No window manager: a window maps as soon as it is shown, which is the moment the quit is for.
    testsupport::XDisplay x(testsupport::XDisplay::Options{.screen = {1280, 900}, .tools = {"xdotool"}});
    ASSERT_TRUE(x.ok()) << x.skipReason().toStdString();
    auto env = x.environment(rig.env);
    env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString("unix:path=" + (rig.temp / "no-bus").string()));

    // Each launch plays, each on a fresh profile, the two styles in turn; the quit comes as the
    // window shows, while the station loads and the server takes the new stream.
    constexpr int launches = 20;
    for (int launch = 0; launch < launches; ++launch) {
        const fs::path profile = rig.temp / ("profile-" + std::to_string(launch));
        const auto paths = core::Paths::resolve({"--profile", profile.string()}, {});
        const std::string style = launch % 2 == 0 ? "classic" : "modern";
        testsupport::VardleProcess player;
        ASSERT_TRUE(player.start(rig.arguments(profile, {"--style", style, "quillbox://genre/" + soundServerGenre}),
                                 env, rig.temp.path()));
        ASSERT_TRUE(x.waitForWindow("^Quillbox$", deadlineMs))
            << "launch " << launch << " (" << style << "): no window\n"
            << player.standardError();
        const int status = player.terminate();
        const auto names = metricNames(paths.metricsFile());
        EXPECT_EQ(status, 0) << "launch " << launch << " (" << style << ")\n" << player.standardError();
        EXPECT_EQ(std::count(names.begin(), names.end(), "app.quit"), 1)
            << "launch " << launch << " (" << style << ")\n"
            << testsupport::readFile(paths.metricsFile());
        if (HasFailure())
            break;
    }
}

TEST(SoundServerEndToEnd, TheSoundFollowsTheDefaultSinkAndOutlivesItsRemoval)
{
    runInsideNamespace(sinksInsideVariable, {"unshare", "ip", "dbus-daemon", "playerctl"});
}

TEST(SoundServerInside, TheSoundFollowsTheDefaultSinkAndOutlivesItsRemoval)
{
    if (qgetenv(sinksInsideVariable) != "1")
        GTEST_SKIP() << "runs only in the namespace SoundServerEndToEnd makes";
    SoundServerRig rig;
    ASSERT_EQ(rig.entered, "");
    ASSERT_TRUE(rig.pulse.start()) << rig.pulse.log();
    PlayingSession session(rig);
    ASSERT_TRUE(session.bus.ok()) << session.bus.skipReason().toStdString();
    ASSERT_TRUE(session.start());
    const auto log = [&] { return session.log(); };
    auto& pulse = rig.pulse;
    const auto playsOn = [&](const std::string& sink) {
        return testsupport::pumpUntil(
                   [&] { return (pulse.sinkOf("vardle") == sink && pulse.audible(sink)) || !session.player.running(); },
                   deadlineMs)
               && session.player.running();
    };
    ASSERT_TRUE(session.playsAndIsHeard()) << log();
    EXPECT_EQ(pulse.sinkOf("vardle").value_or(""), testsupport::PrivatePulse::sink);

    // The default moves to another sink while it plays: the sound goes with it.
    const auto module = pulse.pactl({"load-module", "module-null-sink", "sink_name=other", "rate=48000",
                                     "format=float32le", "channels=2", "sink_properties=device.description=Other"});
    ASSERT_TRUE(module.has_value()) << pulse.log();
    ASSERT_TRUE(pulse.pactl({"set-default-sink", "other"}).has_value());
    EXPECT_TRUE(playsOn("other")) << pulse.pactl({"list", "sink-inputs"}).value_or("") << "\n" << log();

    // The sink it plays on goes: the sound goes on where the server puts it.
    ASSERT_TRUE(pulse.pactl({"unload-module", QString::fromStdString(*module)}).has_value());
    EXPECT_TRUE(playsOn(testsupport::PrivatePulse::sink)) << log();
    EXPECT_EQ(session.state(), "playing") << log();

    // Stopped, the stream is released once what it queued has played out.
    session.command("quillbox://stop");
    EXPECT_TRUE(testsupport::pumpUntil([&] { return pulse.streamsOf("vardle") == 0; }, deadlineMs)) << log();
    session.command("quillbox://genre/" + soundServerGenre);
    EXPECT_TRUE(session.playsAndIsHeard()) << log();

    session.expectNothingBlamed();
    EXPECT_EQ(session.player.terminate(), 0) << log();
}

TEST(SoundServerEndToEnd, AQuitWhileTheServerHangsDoesNotWaitForIt)
{
    runInsideNamespace(stoppedInsideVariable, {"unshare", "ip", "dbus-daemon", "playerctl"});
}

TEST(SoundServerInside, AQuitWhileTheServerHangsDoesNotWaitForIt)
{
    if (qgetenv(stoppedInsideVariable) != "1")
        GTEST_SKIP() << "runs only in the namespace SoundServerEndToEnd makes";
    SoundServerRig rig;
    ASSERT_EQ(rig.entered, "");
    ASSERT_TRUE(rig.pulse.start()) << rig.pulse.log();
    for (const bool picked : {false, true}) {
        PlayingSession session(rig);
        ASSERT_TRUE(session.bus.ok()) << session.bus.skipReason().toStdString();
        ASSERT_TRUE(session.start());
        ASSERT_TRUE(session.playsAndIsHeard()) << session.log();
        rig.pulse.pause();
        // A pick while it hangs asks for a new stream that nothing answers.
        if (picked)
            session.command("quillbox://genre/" + soundServerGenre);
        // The quit's watchdog would end it with another status.
        EXPECT_EQ(session.player.terminate(), 0) << (picked ? "after a pick: " : "") << session.log();
        // Both sessions write to the one profile's metrics.
        const auto names = metricNames(session.paths.metricsFile());
        EXPECT_EQ(std::count(names.begin(), names.end(), "app.quit"), picked ? 2 : 1)
            << testsupport::readFile(session.paths.metricsFile());
        rig.pulse.resume();
    }
}

TEST(SoundServerEndToEnd, ALaunchWhileTheServerHangsStartsAndPlaysOnceItAnswers)
{
    runInsideNamespace(hungLaunchInsideVariable, {"unshare", "ip", "dbus-daemon", "playerctl"});
}

// The server takes the connection but answers nothing while the player launches: the launch goes
// on (no "can't start its audio engine"), and the station plays once the server answers again.
TEST(SoundServerInside, ALaunchWhileTheServerHangsStartsAndPlaysOnceItAnswers)
{
    if (qgetenv(hungLaunchInsideVariable) != "1")
        GTEST_SKIP() << "runs only in the namespace SoundServerEndToEnd makes";
    SoundServerRig rig;
    ASSERT_EQ(rig.entered, "");
    ASSERT_TRUE(rig.pulse.start()) << rig.pulse.log();
    rig.pulse.pause();
    PlayingSession session(rig);
    ASSERT_TRUE(session.bus.ok()) << session.bus.skipReason().toStdString();
    ASSERT_TRUE(session.start());
    // The controller's first state is written once the launch is past its audio engine.
    const bool launched = testsupport::pumpUntil(
        [&] { return fs::exists(session.paths.debugState()) || !session.player.running(); }, deadlineMs);
    const bool running = session.player.running();
    rig.pulse.resume();
    ASSERT_TRUE(launched && running) << session.log();
    EXPECT_TRUE(session.playsAndIsHeard()) << session.log();
    session.expectNothingBlamed();
    EXPECT_EQ(session.player.terminate(), 0) << session.log();
}

TEST(SoundServerEndToEnd, WithNoServerAtLaunchSDLPlays)
{
    runInsideNamespace(sdlInsideVariable, {"unshare", "ip", "dbus-daemon", "playerctl"});
}

// No server answers at launch: the player plays through SDL, here its disk driver (which SDL
// paces like a device), and the station's sound reaches the file.
TEST(SoundServerInside, WithNoServerAtLaunchSDLPlays)
{
    if (qgetenv(sdlInsideVariable) != "1")
        GTEST_SKIP() << "runs only in the namespace SoundServerEndToEnd makes";
    SoundServerRig rig;
    ASSERT_EQ(rig.entered, "");
    const fs::path written = rig.temp / "sdl-out.raw";
    PlayingSession session(rig);
    session.env.insert("SDL_AUDIODRIVER", "disk");
    session.env.insert("SDL_DISKAUDIOFILE", QString::fromStdString(written.string()));
    ASSERT_TRUE(session.bus.ok()) << session.bus.skipReason().toStdString();
    ASSERT_TRUE(session.start());
    // The first megabyte is enough: it holds the station's first second.
    const auto heard = [&] {
        std::ifstream in(written, std::ios::binary);
        std::string bytes(1 << 20, '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        bytes.resize(static_cast<size_t>(in.gcount()));
        return std::any_of(bytes.begin(), bytes.end(), [](char c) { return c != 0; });
    };
    EXPECT_TRUE(testsupport::pumpUntil(
        [&] { return (session.state() == "playing" && heard()) || !session.player.running(); }, deadlineMs))
        << session.log();
    EXPECT_TRUE(session.player.running());
    EXPECT_EQ(rig.pulse.streamsOf("vardle"), 0);
    session.expectNothingBlamed();
    EXPECT_EQ(session.player.terminate(), 0) << session.log();
}
