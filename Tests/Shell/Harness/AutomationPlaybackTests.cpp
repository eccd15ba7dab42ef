// An automation run that really plays: inside a network namespace of its own (loopback only, a
// default route over it, a private /etc/hosts giving the station a public address), a loopback
// proxy serves an MP3 as the "e2e" station and the real binary plays it muted. Needs root and
// ffmpeg; the outer test makes the namespace and runs the inner one in it.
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
#include "StationNamespace.hpp"
#include "Support/TestFiles.hpp"
#include "VardleProcess.hpp"

namespace fs = std::filesystem;
namespace Station = testsupport::StationNamespace;

namespace {

constexpr const char* playbackInsideVariable = "VARDLE_AUTOMATION_NAMESPACE_INSIDE";

} // namespace

TEST(AutomationPlayback, ARadioStartIsReported)
{
    if (const auto refused = Station::refusal({"unshare", "ip", "ffmpeg"}))
        GTEST_SKIP() << *refused;
    const auto inside = Station::runInside(playbackInsideVariable, "AutomationPlaybackInside.*");
    ASSERT_TRUE(inside.passed) << inside.details;
}

TEST(AutomationPlaybackInside, ARadioStartIsReported)
{
    if (qgetenv(playbackInsideVariable) != "1")
        GTEST_SKIP() << "runs only in the namespace AutomationPlayback makes";

    testsupport::TempDir temp;
    const std::string entered = Station::enter(temp.path());
    ASSERT_EQ(entered, "");

    std::string said;
    const fs::path mp3 = temp / "station.mp3";
    ASSERT_EQ(Station::run("ffmpeg",
                           {"-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=30",
                            "-b:a", "128k", QString::fromStdString(mp3.string())},
                           said, 60000),
              0)
        << said;
    testsupport::LoopbackHTTPServer proxy;
    proxy.route(
        Station::stationURL,
        {.headers = {{"Content-Type", "audio/mpeg"}}, .body = testsupport::readFile(mp3), .supportsRanges = true});

    const fs::path feed = temp / "feed.json";
    testsupport::writeFile(feed, Station::feed("e2e"));
    const fs::path script = temp / "s.json";
    // The script's waits only end a hung run.
    testsupport::writeFile(script, R"({"steps":[{"selectGenre":"e2e"},{"waitFor":"playing","timeout":30},)"
                                   R"({"sleep":1},"pressStop",{"waitFor":"idle","timeout":30}]})");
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
    // The proxy answers on this thread's event loop, so the wait must keep it turning.
    testsupport::pumpUntil([&] { return !player.running(); }, 100000);
    const int status = player.finish(1000);
    const std::string err = player.standardError();
    const std::string out = player.process().readAllStandardOutput().toStdString();
    ASSERT_EQ(status, 0) << err << "requests for /live: " << proxy.requestsFor("/live").size() << "\n"
                         << testsupport::readFile(profile / "metrics.jsonl");

    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = err.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(err.substr(start, end - start));
    ASSERT_EQ(lines.size(), 5u) << err;
    EXPECT_TRUE(lines[1].starts_with("automation: ok   2 waitFor playing (30.0 s) \u2192 playing [")) << lines[1];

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
