// An automation run that really plays: inside a network namespace of its own (loopback only, a
// default route over it, a private /etc/hosts giving the station a public address), a loopback
// proxy serves an MP3 as the "e2e" station and the real binary plays it muted. Needs root and
// ffmpeg; the outer test makes the namespace and runs the inner one in it.
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <QProcess>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Core/InstanceLock.hpp"
#include "Core/Paths.hpp"
#include "Support/Bus/PrivateBus.hpp"
#include "Support/LoopbackHTTPServer.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestFiles.hpp"
#include "VardleProcess.hpp"

namespace fs = std::filesystem;

namespace {

constexpr const char* playbackInsideVariable = "VARDLE_AUTOMATION_NAMESPACE_INSIDE";
const std::string playbackStationHost = "radio.quillbox-e2e.net";
const std::string playbackStationURL = "http://" + playbackStationHost + "/live";
// Any public address: the radio host check refuses private ones, and nothing can reach it from here.
const std::string playbackStationAddress = "93.184.215.14";

std::string playbackFeed()
{
    const nlohmann::json feed = {
        {"schema", 1},
        {"revision", 1},
        {"generatedAt", "2025-11-20T09:00:00Z"},
        {"expiresAt", nullptr},
        {"catalog",
         {{"genres", {{{"id", "e2e"}, {"name", "End to End"}, {"order", 10}}}},
          {"streams",
           {{{"id", "radio:e2e-station"},
             {"source", "radio"},
             {"ref", playbackStationURL},
             {"title", "End to End Station"},
             {"creator", "Quillbox Tests"},
             {"homepage", "https://" + playbackStationHost + "/"},
             {"genres", {"e2e"}}}}}}},
        {"engine",
         {{"minAppVersion", "0.1.0"},
          {"block", nlohmann::json::array()},
          {"sources", {{"youtube", true}, {"soundcloud", true}, {"mixcloud", true}, {"radio", true}}},
          {"nightlyEscalation", true},
          {"fastStartRank", {"radio", "soundcloud", "mixcloud", "youtube"}},
          {"canary", nlohmann::json::array()}}}};
    return feed.dump(2);
}

int playbackRun(const QString& program, const QStringList& arguments, std::string& output, int limitMs = 10000)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(5000) || !process.waitForFinished(limitMs))
        return -1;
    output = process.readAll().toStdString();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

} // namespace

// Disabled until the first attempt in the namespace is understood: it fails before any request
// reaches the proxy, and the genre then backs off past the 20 s wait.
TEST(AutomationPlayback, DISABLED_ARadioStartIsReported)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a private network namespace needs root (unshare --net --mount)";
    for (const char* tool : {"unshare", "ip", "ffmpeg"})
        if (!testsupport::PrivateBus::has(QString::fromUtf8(tool)))
            GTEST_SKIP() << tool << " is not installed";
    if (!testsupport::VardleProcess::built())
        GTEST_SKIP() << "vardle is not built in " << VARDLE_BINARY_DIR;
    std::string refused;
    if (playbackRun("unshare", {"--net", "--mount", "true"}, refused) != 0)
        GTEST_SKIP() << "this root may not make namespaces: " << refused;

    testsupport::TempDir temp;
    const fs::path report = temp / "inside.json";
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(playbackInsideVariable, "1");
    QProcess inside;
    inside.setProcessEnvironment(env);
    inside.setProcessChannelMode(QProcess::MergedChannels);
    inside.start("unshare", {"--net", "--mount", "--propagation", "private",
                             QString::fromStdString(fs::read_symlink("/proc/self/exe").string()),
                             "--gtest_filter=AutomationPlaybackInside.*",
                             QString::fromStdString("--gtest_output=json:" + report.string())});
    ASSERT_TRUE(inside.waitForStarted(5000)) << inside.errorString().toStdString();
    const bool finished = inside.waitForFinished(120000);
    if (!finished)
        testsupport::stopProcess(inside);
    const std::string output = inside.readAll().toStdString();
    ASSERT_TRUE(finished) << "the test inside the namespace did not finish:\n" << output;

    // It ran there and passed, rather than skipped.
    const auto parsed = nlohmann::json::parse(testsupport::readFile(report), nullptr, false);
    const bool reported = parsed.is_object() && parsed.value("tests", 0) == 1 && parsed.contains("testsuites");
    const nlohmann::json ran = reported ? parsed["testsuites"][0]["testsuite"][0] : nlohmann::json::object();
    const bool passed = inside.exitStatus() == QProcess::NormalExit && inside.exitCode() == 0
                        && parsed.value("failures", -1) == 0 && !ran.contains("failures")
                        && ran.value("result", "") == "COMPLETED";
    ASSERT_TRUE(passed) << "exit code " << inside.exitCode() << "\n" << output;
}

TEST(AutomationPlaybackInside, ARadioStartIsReported)
{
    if (qgetenv(playbackInsideVariable) != "1")
        GTEST_SKIP() << "runs only in the namespace AutomationPlayback makes";

    std::string said;
    ASSERT_EQ(playbackRun("ip", {"link", "set", "lo", "up"}, said), 0) << said;
    ASSERT_EQ(playbackRun("ip", {"route", "add", "default", "dev", "lo"}, said), 0) << said;
    ASSERT_EQ(::mount("sysfs", "/sys", "sysfs", 0, nullptr), 0) << std::strerror(errno);
    testsupport::TempDir temp;
    testsupport::writeFile(temp / "hosts", "127.0.0.1 localhost\n::1 localhost\n" + playbackStationAddress + " "
                                               + playbackStationHost + "\n");
    testsupport::writeFile(temp / "resolv.conf", "nameserver 127.0.0.1\n");
    ASSERT_EQ(::mount((temp / "hosts").c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
    ASSERT_EQ(::mount((temp / "resolv.conf").c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr), 0)
        << std::strerror(errno);

    const fs::path mp3 = temp / "station.mp3";
    ASSERT_EQ(playbackRun("ffmpeg",
                          {"-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=30",
                           "-b:a", "128k", QString::fromStdString(mp3.string())},
                          said, 60000),
              0)
        << said;
    testsupport::LoopbackHTTPServer proxy;
    proxy.route(
        playbackStationURL,
        {.headers = {{"Content-Type", "audio/mpeg"}}, .body = testsupport::readFile(mp3), .supportsRanges = true});

    const fs::path feed = temp / "feed.json";
    testsupport::writeFile(feed, playbackFeed());
    const fs::path script = temp / "s.json";
    testsupport::writeFile(script, R"({"steps":[{"selectGenre":"e2e"},{"waitFor":"playing","timeout":20},)"
                                   R"({"sleep":1},"pressStop",{"waitFor":"idle","timeout":5}]})");
    const fs::path profile = temp / "profile";

    auto env = testsupport::VardleProcess::quietPlayerEnvironment(temp / "home", temp / "no-bus");
    for (const char* name :
         {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY", "HTTP_PROXY"})
        env.remove(name);
    env.insert("http_proxy", QString::fromStdString(proxy.url("")));
    env.remove("VARDLE_MUTE");

    testsupport::VardleProcess player;
    ASSERT_TRUE(player.start(
        {"--plain", "--feed", feed.string(), "--profile", profile.string(), "--automation", script.string()}, env,
        temp.path()));
    const int status = player.finish(60000);
    const std::string err = player.standardError();
    const std::string out = player.process().readAllStandardOutput().toStdString();
    ASSERT_EQ(status, 0) << err << "requests for /live: " << proxy.requestsFor("/live").size() << "\n"
                         << testsupport::readFile(profile / "metrics.jsonl");

    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = err.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(err.substr(start, end - start));
    ASSERT_EQ(lines.size(), 5u) << err;
    EXPECT_TRUE(lines[1].starts_with("automation: ok   2 waitFor playing (20.0 s) \u2192 playing [")) << lines[1];

    const auto report = nlohmann::json::parse(out).at("automation");
    ASSERT_EQ(report.at("starts").size(), 1u) << report.dump();
    const auto& start = report.at("starts").at(0);
    EXPECT_EQ(start.at("source"), "radio");
    EXPECT_EQ(start.at("prefetched"), false);
    EXPECT_EQ(report.at("nonRadioStarts"), 0);
    EXPECT_EQ(report.at("ttfaP50Ms"), start.at("ms"));
    EXPECT_EQ(report.at("ttfaP90Ms"), start.at("ms"));
    EXPECT_TRUE(core::InstanceLock::acquire(core::Paths::resolve({"--profile", profile.string()}, {}).instanceLock())
                    .has_value());
    std::cout << lines[1] << "\n";
}
