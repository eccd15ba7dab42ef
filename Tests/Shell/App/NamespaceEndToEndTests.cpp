// The player end to end with no way out: inside a network namespace of its own (only loopback, with
// a default route over it so the network path reads satisfied), a private /etc/hosts gives the test
// station a public address, a loopback proxy serves it, the real binary plays it through SDL's disk
// driver, and playerctl controls it over a private session bus. Needs root; the outer test makes
// the namespace and runs the inner one in it.
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <numbers>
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
#include "Support/TestFiles.hpp"
#include "VardleProcess.hpp"

namespace fs = std::filesystem;

namespace {

constexpr const char* namespaceInsideVariable = "VARDLE_NAMESPACE_INSIDE";
const std::string namespaceStationHost = "radio.quillbox-e2e.net";
const std::string namespaceStationURL = "http://" + namespaceStationHost + "/live";
// Any public address: the radio host check refuses private ones, and nothing can reach it from here.
const std::string namespaceStationAddress = "93.184.215.14";
const std::string namespaceGenre = "e2e";

// A 16-bit stereo WAV of a sine, long enough that the stream does not end during the test.
std::string namespaceSineWav(int seconds)
{
    constexpr std::uint32_t rate = 44100;
    constexpr std::uint16_t channels = 2;
    const std::uint32_t frames = rate * static_cast<std::uint32_t>(seconds);
    const std::uint32_t dataBytes = frames * channels * 2;
    std::string wav;
    const auto put = [&wav](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            wav.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    };
    wav += "RIFF";
    put(36 + dataBytes, 4);
    wav += "WAVEfmt ";
    put(16, 4);
    put(1, 2); // PCM
    put(channels, 2);
    put(rate, 4);
    put(rate * channels * 2, 4);
    put(channels * 2, 2);
    put(16, 2);
    wav += "data";
    put(dataBytes, 4);
    for (std::uint32_t frame = 0; frame < frames; ++frame) {
        const double phase = 2.0 * std::numbers::pi * 440.0 * frame / rate;
        const auto sample = static_cast<std::int16_t>(std::lround(0.3 * 32767.0 * std::sin(phase)));
        for (int c = 0; c < channels; ++c)
            put(static_cast<std::uint16_t>(sample), 2);
    }
    return wav;
}

// One genre with one radio station.
std::string namespaceFeed()
{
    const nlohmann::json feed = {
        {"schema", 1},
        {"revision", 1},
        {"generatedAt", "2025-11-20T09:00:00Z"},
        {"expiresAt", nullptr},
        {"catalog",
         {{"genres", {{{"id", namespaceGenre}, {"name", "End to End"}, {"order", 10}}}},
          {"streams",
           {{{"id", "radio:e2e-station"},
             {"source", "radio"},
             {"ref", namespaceStationURL},
             {"title", "End to End Station"},
             {"creator", "Quillbox Tests"},
             {"homepage", "https://" + namespaceStationHost + "/"},
             {"genres", {namespaceGenre}}}}}}},
        {"engine",
         {{"minAppVersion", "0.1.0"},
          {"block", nlohmann::json::array()},
          {"sources", {{"youtube", true}, {"soundcloud", true}, {"mixcloud", true}, {"radio", true}}},
          {"nightlyEscalation", true},
          {"fastStartRank", {"radio", "soundcloud", "mixcloud", "youtube"}},
          {"canary", nlohmann::json::array()}}}};
    return feed.dump(2);
}

int namespaceRun(const QString& program, const QStringList& arguments, std::string& output)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(5000) || !process.waitForFinished(10000))
        return -1;
    output = process.readAll().toStdString();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

std::vector<std::string> namespaceInterfaces()
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator("/sys/class/net"))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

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
    if (::geteuid() != 0)
        GTEST_SKIP() << "a private network namespace needs root (unshare --net --mount)";
    for (const char* tool : {"unshare", "ip", "dbus-daemon", "playerctl"})
        if (!testsupport::PrivateBus::has(QString::fromUtf8(tool)))
            GTEST_SKIP() << tool << " is not installed (make setup installs util-linux, iproute2, dbus and playerctl)";
    if (!testsupport::VardleProcess::built())
        GTEST_SKIP() << "vardle is not built in " << VARDLE_BINARY_DIR;

    // Root in a container may still lack the right to make namespaces.
    std::string refused;
    if (namespaceRun("unshare", {"--net", "--mount", "true"}, refused) != 0)
        GTEST_SKIP() << "this root may not make namespaces: " << refused;

    testsupport::TempDir temp;
    const fs::path report = temp / "inside.json";
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(namespaceInsideVariable, "1");
    QProcess inside;
    inside.setProcessEnvironment(env);
    inside.setProcessChannelMode(QProcess::MergedChannels);
    inside.start("unshare", {"--net", "--mount", "--propagation", "private",
                             QString::fromStdString(fs::read_symlink("/proc/self/exe").string()),
                             "--gtest_filter=NamespaceInside.*",
                             QString::fromStdString("--gtest_output=json:" + report.string())});
    ASSERT_TRUE(inside.waitForStarted(5000)) << inside.errorString().toStdString();
    const bool finished = inside.waitForFinished(120000);
    if (!finished)
        testsupport::stopProcess(inside);
    const std::string output = inside.readAll().toStdString();
    ASSERT_TRUE(finished) << "the test inside the namespace did not finish:\n" << output;

    // It ran there and passed, rather than skipped; its output is shown once if not.
    const auto parsed = nlohmann::json::parse(testsupport::readFile(report), nullptr, false);
    const bool reported = parsed.is_object() && parsed.value("tests", 0) == 1 && parsed.contains("testsuites");
    const nlohmann::json ran = reported ? parsed["testsuites"][0]["testsuite"][0] : nlohmann::json::object();
    const bool passed = inside.exitStatus() == QProcess::NormalExit && inside.exitCode() == 0
                        && parsed.value("failures", -1) == 0 && !ran.contains("failures")
                        && ran.value("name", "") == "StationPlaysAndPlayerctlControlsIt"
                        && ran.value("result", "") == "COMPLETED";
    ASSERT_TRUE(passed) << "exit code " << inside.exitCode() << ", report "
                        << (reported ? ran.dump() : std::string("missing")) << "\n"
                        << output;
    std::cout << output;
}

TEST(NamespaceInside, StationPlaysAndPlayerctlControlsIt)
{
    if (qgetenv(namespaceInsideVariable) != "1")
        GTEST_SKIP() << "runs only in the namespace NamespaceEndToEnd makes";

    // The network: loopback alone, with the default route over it.
    std::string said;
    ASSERT_EQ(namespaceRun("ip", {"link", "set", "lo", "up"}, said), 0) << said;
    ASSERT_EQ(namespaceRun("ip", {"route", "add", "default", "dev", "lo"}, said), 0) << said;
    // A sysfs of this namespace shows its own interfaces (the inherited one shows the host's).
    ASSERT_EQ(::mount("sysfs", "/sys", "sysfs", 0, nullptr), 0) << std::strerror(errno);
    ASSERT_EQ(namespaceInterfaces(), std::vector<std::string>{"lo"});

    // The station's name resolves to a public address from a hosts file of this mount namespace;
    // a name server on loopback answers nothing, so lookups past the file fail at once.
    testsupport::TempDir temp;
    testsupport::writeFile(temp / "hosts", "127.0.0.1 localhost\n::1 localhost\n" + namespaceStationAddress + " "
                                               + namespaceStationHost + "\n");
    testsupport::writeFile(temp / "resolv.conf", "nameserver 127.0.0.1\n");
    ASSERT_EQ(::mount((temp / "hosts").c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
    ASSERT_EQ(::mount((temp / "resolv.conf").c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr), 0)
        << std::strerror(errno);

    testsupport::LoopbackHTTPServer proxy;
    proxy.route(namespaceStationURL,
                {.headers = {{"Content-Type", "audio/wav"}}, .body = namespaceSineWav(60), .supportsRanges = true});

    testsupport::PrivateBus bus;
    ASSERT_TRUE(bus.ok()) << bus.skipReason().toStdString();

    const fs::path feed = temp / "feed.json";
    testsupport::writeFile(feed, namespaceFeed());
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
    EXPECT_TRUE(testsupport::pumpUntil([&] { return namespaceAudibleBytes(capture) >= audible; }, 15000))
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
    EXPECT_TRUE(testsupport::pumpUntil([&] { return status() == "Playing"; }, 5000))
        << "playerctl status: " << status().toStdString() << "\n"
        << log();

    control("pause");
    EXPECT_TRUE(testsupport::pumpUntil([&] { return status() == "Paused"; }, 5000))
        << "after pause: " << status().toStdString();
    EXPECT_TRUE(testsupport::pumpUntil([&] { return namespacePlayerState(paths.debugState()) == "paused"; }, 5000))
        << log();

    control("stop");
    EXPECT_TRUE(testsupport::pumpUntil([&] { return status() == "Stopped"; }, 5000))
        << "after stop: " << status().toStdString();
    EXPECT_TRUE(testsupport::pumpUntil([&] { return namespacePlayerState(paths.debugState()) == "idle"; }, 5000))
        << log();

    EXPECT_EQ(player.terminate(), 0) << log();
}
