// The player end to end with no way out: inside a network namespace of its own (only loopback, with
// a default route over it so the network path reads satisfied), a private /etc/hosts gives the test
// station a public address, a loopback proxy serves it, the real binary plays it through SDL's disk
// driver, and playerctl controls it over a private session bus. Needs root; the outer test makes
// the namespace and runs the inner one in it.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Core/Paths.hpp"
#include "Support/Bus/PrivateBus.hpp"
#include "Support/LoopbackHTTPServer.hpp"
#include "Support/TempDir.hpp"
#include "StationNamespace.hpp"
#include "Support/TestFiles.hpp"
#include "VardleProcess.hpp"

namespace fs = std::filesystem;
namespace Station = testsupport::StationNamespace;

namespace {

constexpr const char* namespaceInsideVariable = "VARDLE_NAMESPACE_INSIDE";
const std::string namespaceGenre = "e2e";

// The "state" of debug/state.json, or "" while there is none.
std::string namespacePlayerState(const fs::path& file)
{
    const auto parsed = nlohmann::json::parse(testsupport::readFile(file), nullptr, false);
    if (!parsed.is_object() || !parsed.contains("state") || !parsed["state"].is_string())
        return {};
    return parsed["state"].get<std::string>();
}

// Bytes of the capture that are not zero. SDL's disk driver writes the device's raw interleaved
// samples (no header) at the device's pace, so silence is nothing but zero bytes; the first
// quarter second is left out, where the device may have run before audio arrived.
std::size_t namespaceAudibleBytes(const fs::path& capture)
{
    const std::string bytes = testsupport::readFile(capture);
    constexpr std::size_t lead = 44100 * 2 * 4 / 4;
    if (bytes.size() <= lead)
        return 0;
    return static_cast<std::size_t>(std::count_if(bytes.begin() + lead, bytes.end(), [](char b) { return b != 0; }));
}

} // namespace

TEST(NamespaceEndToEnd, StationPlaysAndPlayerctlControlsIt)
{
    if (const auto refused = Station::refusal({"unshare", "ip", "dbus-daemon", "playerctl"}))
        GTEST_SKIP() << *refused;
    const auto inside = Station::runInside(namespaceInsideVariable, "NamespaceInside.*");
    ASSERT_TRUE(inside.passed) << inside.details;
    std::cout << inside.details;
}

TEST(NamespaceInside, StationPlaysAndPlayerctlControlsIt)
{
    if (qgetenv(namespaceInsideVariable) != "1")
        GTEST_SKIP() << "runs only in the namespace NamespaceEndToEnd makes";

    // The network: loopback alone, and the station's name on a public address.
    testsupport::TempDir temp;
    const std::string entered = Station::enter(temp.path());
    ASSERT_EQ(entered, "");

    testsupport::LoopbackHTTPServer proxy;
    proxy.route(Station::stationURL,
                {.headers = {{"Content-Type", "audio/wav"}}, .body = Station::sineWav(60), .supportsRanges = true});

    testsupport::PrivateBus bus;
    ASSERT_TRUE(bus.ok()) << bus.skipReason().toStdString();

    const fs::path feed = temp / "feed.json";
    testsupport::writeFile(feed, Station::feed(namespaceGenre));
    const fs::path profile = temp / "profile";
    const fs::path capture = temp / "capture.raw";
    const auto paths = core::Paths::resolve({"--profile", profile.string()}, {});

    auto env = testsupport::VardleProcess::isolatedEnvironment(temp / "home");
    for (const char* name :
         {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY", "HTTP_PROXY"})
        env.remove(name);
    env.insert("http_proxy", QString::fromStdString(proxy.url("")));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("SDL_AUDIODRIVER", "disk");
    env.insert("SDL_DISKAUDIOFILE", QString::fromStdString(capture.string()));
    env.insert("VARDLE_ENGINE_MODE", "disabled");
    env.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());

    testsupport::VardleProcess player;
    ASSERT_TRUE(player.start(
        {"--plain", "--feed", feed.string(), "--profile", profile.string(), "quillbox://genre/" + namespaceGenre}, env,
        temp.path()));
    const auto log = [&] {
        return "state.json: " + testsupport::readFile(paths.debugState()) + "\nplayer stderr:\n"
               + player.standardError();
    };

    const bool playing = testsupport::pumpUntil(
        [&] { return namespacePlayerState(paths.debugState()) == "playing" || !player.running(); }, 30000);
    ASSERT_TRUE(playing && player.running()) << log();
    EXPECT_FALSE(proxy.requestsFor("/live").empty());

    // Audio reaches the device: wait for a sizeable run of sound in the capture.
    constexpr std::size_t audible = 64 * 1024;
    EXPECT_TRUE(testsupport::pumpUntil([&] { return namespaceAudibleBytes(capture) >= audible; }, 30000))
        << "non-zero capture bytes: " << namespaceAudibleBytes(capture) << " of " << fs::file_size(capture) << "\n"
        << log();
    std::cout << "capture: " << fs::file_size(capture) << " bytes, " << namespaceAudibleBytes(capture) << " not zero\n";

    const QStringList selectPlayer = {"-p", "quillbox"};
    const auto status = [&] { return bus.run("playerctl", selectPlayer + QStringList{"status"}).out.trimmed(); };
    const auto control = [&](const char* command) {
        const auto result = bus.run("playerctl", selectPlayer + QStringList{command});
        EXPECT_EQ(result.exitCode, 0) << command << ": " << result.err.toStdString();
    };
    // The player's bus name may show a moment after playback starts.
    EXPECT_TRUE(testsupport::pumpUntil([&] { return status() == "Playing"; }, 30000))
        << "playerctl status: " << status().toStdString() << "\n"
        << log();

    control("pause");
    EXPECT_TRUE(testsupport::pumpUntil([&] { return status() == "Paused"; }, 30000))
        << "after pause: " << status().toStdString();
    EXPECT_TRUE(testsupport::pumpUntil([&] { return namespacePlayerState(paths.debugState()) == "paused"; }, 30000))
        << log();

    control("stop");
    EXPECT_TRUE(testsupport::pumpUntil([&] { return status() == "Stopped"; }, 30000))
        << "after stop: " << status().toStdString();
    EXPECT_TRUE(testsupport::pumpUntil([&] { return namespacePlayerState(paths.debugState()) == "idle"; }, 30000))
        << log();

    EXPECT_EQ(player.terminate(), 0) << log();
}
