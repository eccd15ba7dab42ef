// A quit while a name lookup waits: in a network namespace whose name server takes every query and
// never answers, the player's launch lookups (the engine's release check among them) sit in Qt's
// pooled threads for the resolver's whole timeout. A quit three seconds after the launch must end
// the process with 0 as soon as the quit path is done, not once the lookups give up. Both styles;
// needs root (the namespace). The outer test makes the namespace and runs the inner one in it.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Core/Paths.hpp"
#include "StationNamespace.hpp"
#include "Support/Bus/PrivateBus.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestFiles.hpp"
#include "VardleProcess.hpp"

namespace fs = std::filesystem;
namespace Station = testsupport::StationNamespace;
using namespace std::chrono_literals;

namespace {

constexpr const char* lookupWaitsVariable = "VARDLE_QUIT_WHILE_LOOKUP_WAITS_INSIDE";
// When the quit comes, counted from the launch.
constexpr auto quitAfter = 3s;

} // namespace

TEST(QuitWhileALookupWaits, AQuitThreeSecondsInEndsWithZeroAtOnce)
{
    if (const auto refused = Station::refusal({"unshare", "ip"}))
        GTEST_SKIP() << *refused;
    const auto inside = Station::runInside(lookupWaitsVariable, "QuitWhileALookupWaitsInside.*");
    ASSERT_TRUE(inside.passed) << inside.details;
    std::cout << inside.details;
}

TEST(QuitWhileALookupWaitsInside, AQuitThreeSecondsInEndsWithZeroAtOnce)
{
    if (qgetenv(lookupWaitsVariable) != "1")
        GTEST_SKIP() << "runs only in the namespace QuitWhileALookupWaits makes";

    testsupport::TempDir temp;
    ASSERT_EQ(Station::enter(temp.path(), Station::SilentNameServer::address), "");
    Station::SilentNameServer nameServer;
    ASSERT_EQ(nameServer.error(), "");

    for (const std::string style : {"classic", "modern"}) {
        SCOPED_TRACE(style);
        const fs::path profile = temp / ("profile-" + style);
        auto env = testsupport::VardleProcess::quietPlayerEnvironment(temp / ("home-" + style), temp / "no-bus");
        // The engine's release check is one of the lookups that wait.
        env.remove("VARDLE_ENGINE_MODE");

        const int queriesBefore = nameServer.queries();
        testsupport::VardleProcess player;
        const auto launched = std::chrono::steady_clock::now();
        ASSERT_TRUE(player.start({"--profile", profile.string(), "--style", style}, env, temp.path()));
        std::this_thread::sleep_until(launched + quitAfter);
        ASSERT_TRUE(player.running()) << player.standardError();
        // A lookup is under way, and can get no answer.
        EXPECT_TRUE(testsupport::pumpUntil([&] { return nameServer.queries() > queriesBefore; }, 30000));

        const auto asked = std::chrono::steady_clock::now();
        player.signal(SIGTERM);
        const int status = player.finish();
        const auto took = std::chrono::steady_clock::now() - asked;
        const std::string metrics =
            testsupport::readFile(core::Paths::resolve({"--profile", profile.string()}, {}).metricsFile());
        // A quit that waits for the lookup ends at the quit path's watchdog, with status 70: the
        // status tells it, whatever the machine's speed (the time is printed for the record).
        EXPECT_EQ(status, 0) << player.standardError() << metrics;
        std::cout << style << ": exit " << status << " "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms after the quit, "
                  << nameServer.queries() - queriesBefore << " queries unanswered\n";
        EXPECT_NE(metrics.find("\"event\":\"app.quit\""), std::string::npos) << metrics;
    }
}
