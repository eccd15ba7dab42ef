// A genre of two stations whose playing one stops sending without closing: the real player, in a
// network namespace of its own with a loopback proxy for both stations (see NamespaceEndToEnd),
// leaves it for the other station within half a minute, does not tell MPRIS it plays through the
// silence, and records the failure in the stalled station's health. The stalled station answers
// its reload with 404, as an Icecast server does once the mount's source has gone, or swallows it,
// as a dead route or a hung host does.
#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Core/Paths.hpp"
#include "StationNamespace.hpp"
#include "Support/Bus/PrivateBus.hpp"
#include "Support/LoopbackHTTPServer.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestFiles.hpp"
#include "Support/TestSupport.hpp"
#include "VardleProcess.hpp"

namespace fs = std::filesystem;
namespace Station = testsupport::StationNamespace;
using namespace std::chrono_literals;
using Response = testsupport::LoopbackHTTPServer::Response;

namespace {

constexpr const char* stallInsideVariable = "VARDLE_STALL_INSIDE";
const std::string stallGenre = "stall";
constexpr std::size_t stallBytesPerSecond = 16000;
constexpr std::size_t stallBurst = 64 * 1024;

struct StallStation {
    std::string id;
    std::string path;
};
const StallStation stallStations[] = {{"radio:stall-a", "/stall-a"}, {"radio:stall-b", "/stall-b"}};

std::string stallURL(const StallStation& station)
{
    return "http://" + Station::stationHost + station.path;
}

// The one-station feed with both stations in the genre.
std::string stallFeed()
{
    nlohmann::json document = nlohmann::json::parse(Station::feed(stallGenre));
    nlohmann::json streams = nlohmann::json::array();
    for (const auto& station : stallStations) {
        nlohmann::json stream = document["catalog"]["streams"][0];
        stream["id"] = station.id;
        stream["ref"] = stallURL(station);
        stream["title"] = "Station " + station.path.substr(1);
        streams.push_back(stream);
    }
    document["catalog"]["streams"] = streams;
    return document.dump(2);
}

Response stallMount(double seconds, std::optional<std::size_t> stallAfter)
{
    const std::string mp3 = testsupport::readFile(testsupport::fixture("Audio/tone-128k-44100.mp3"));
    std::string body;
    while (!mp3.empty() && body.size() < static_cast<std::size_t>(seconds * stallBytesPerSecond))
        body += mp3;
    const std::size_t size = body.size();
    return {.headers = {{"Content-Type", "audio/mpeg"}, {"icy-name", "Stall FM"}},
            .body = std::move(body),
            .chunked = true,
            .pieceSize = stallBytesPerSecond / 10,
            .pieceDelay = 100ms,
            .burst = stallBurst,
            .stallAfter = stallAfter.value_or(size)};
}

nlohmann::json stallJson(const fs::path& file)
{
    auto parsed = nlohmann::json::parse(testsupport::readFile(file), nullptr, false);
    return parsed.is_discarded() ? nlohmann::json() : parsed;
}

// What the stalled station does with the player's reload.
enum class Reload { noMount, swallowed };

void playTheOtherStationAfterAStall(Reload reload)
{
    testsupport::TempDir temp;
    ASSERT_EQ(Station::enter(temp.path()), "");

    // Whichever station is asked for first plays 8 s past its burst and then stalls; its reload
    // finds no mount, or is never answered. The other plays on.
    testsupport::LoopbackHTTPServer proxy;
    auto first = std::make_shared<std::optional<std::string>>();
    for (const auto& station : stallStations) {
        const std::string path = station.path;
        proxy.route(stallURL(station), [first, path, reload](const testsupport::LoopbackHTTPServer::Request&) {
            if (!*first) {
                *first = path;
                return stallMount(60, stallBurst + 8 * stallBytesPerSecond);
            }
            if (**first == path && reload == Reload::noMount)
                return Response::withStatus(404, "no such mount");
            if (**first == path) {
                Response silent = Response::withStatus(200);
                silent.delay = 600s;
                return silent;
            }
            return stallMount(300, std::nullopt);
        });
    }

    testsupport::PrivateBus bus;
    ASSERT_TRUE(bus.ok()) << bus.skipReason().toStdString();

    const fs::path feed = temp / "feed.json";
    testsupport::writeFile(feed, stallFeed());
    const fs::path profile = temp / "profile";
    const auto paths = core::Paths::resolve({"--profile", profile.string()}, {});

    auto env = testsupport::VardleProcess::isolatedEnvironment(temp / "home");
    for (const char* name :
         {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY", "HTTP_PROXY"})
        env.remove(name);
    env.insert("http_proxy", QString::fromStdString(proxy.url("")));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("SDL_AUDIODRIVER", "disk");
    env.insert("SDL_DISKAUDIOFILE", QString::fromStdString((temp / "capture.raw").string()));
    env.insert("VARDLE_ENGINE_MODE", "disabled");
    env.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());

    testsupport::VardleProcess player;
    ASSERT_TRUE(player.start(
        {"--plain", "--feed", feed.string(), "--profile", profile.string(), "quillbox://genre/" + stallGenre}, env,
        temp.path()));
    const auto log = [&] {
        return "state.json: " + testsupport::readFile(paths.debugState()) + "\nplayer stderr:\n"
               + player.standardError();
    };
    const auto playingStream = [&]() -> std::string {
        const auto state = stallJson(paths.debugState());
        if (!state.is_object() || state.value("state", "") != "playing" || !state.contains("snapshot"))
            return {};
        const auto& snapshot = state["snapshot"];
        if (!snapshot.contains("stream") || !snapshot["stream"].contains("id"))
            return {};
        return snapshot["stream"]["id"].get<std::string>();
    };

    ASSERT_TRUE(testsupport::pumpUntil([&] { return !playingStream().empty() || !player.running(); }, 30000)) << log();
    ASSERT_TRUE(first->has_value()) << log();
    const StallStation& stalled = **first == stallStations[0].path ? stallStations[0] : stallStations[1];
    const StallStation& other = &stalled == &stallStations[0] ? stallStations[1] : stallStations[0];

    // From now on: when the stalled station sent its last byte, when MPRIS said Playing, and when
    // the other station played.
    const QStringList selectPlayer = {"-p", "quillbox", "status"};
    QElapsedTimer clock;
    clock.start();
    std::uint64_t sent = 0;
    double lastByte = 0;
    std::vector<std::pair<double, bool>> polls;
    std::optional<double> otherPlays;
    testsupport::pumpUntil(
        [&] {
            const double now = clock.elapsed() / 1000.0;
            // Until its reload, whose answer is not the station's sound.
            if (const auto bytes = proxy.bytesSent(stalled.path);
                bytes != sent && proxy.requestsFor(stalled.path).size() == 1) {
                sent = bytes;
                lastByte = now;
            }
            const bool playing = bus.run("playerctl", selectPlayer, 5000).out.trimmed() == "Playing";
            polls.emplace_back(now, playing);
            if (std::getenv("VARDLE_STALL_TRACE"))
                std::cout << "t=" << now << " sent=" << sent << " mpris=" << playing
                          << " state=" << stallJson(paths.debugState()).value("state", "") << "\n";
            if (playingStream() == other.id)
                otherPlays = now;
            return otherPlays.has_value() || !player.running();
        },
        90000);
    ASSERT_TRUE(otherPlays) << log();
    // MPRIS's Playing between the last byte and the other station's sound.
    double playingAfterStall = 0;
    for (std::size_t i = 1; i < polls.size(); ++i) {
        if (polls[i].second && polls[i].first > lastByte)
            playingAfterStall += polls[i].first - std::max(polls[i - 1].first, lastByte);
    }
    const double toOther = *otherPlays - lastByte;
    std::cout << "stall: last byte of " << stalled.id << " at " << lastByte << " s, " << other.id << " plays "
              << toOther << " s later; MPRIS said Playing for " << playingAfterStall << " s after the last byte\n";
    EXPECT_LE(toOther, 30) << log();
    // The stalled station's buffer (its 64 KiB burst, 4 s) plays after its last byte; then at most 3 s.
    EXPECT_LE(playingAfterStall, 4.0 + 3.0) << log();

    // The failure is in the stalled station's health, as the session file keeps it.
    EXPECT_TRUE(testsupport::pumpUntil(
        [&] {
            const auto session = stallJson(paths.sessionFile());
            return session.is_object() && session.contains("picker") && session["picker"].contains("health")
                   && session["picker"]["health"].contains(stalled.id);
        },
        20000))
        << "session.json: " << testsupport::readFile(paths.sessionFile()) << "\n"
        << log();

    EXPECT_EQ(player.terminate(), 0) << log();
}

} // namespace

TEST(StallEndToEnd, TheOtherStationPlaysWithinHalfAMinuteOfAStall)
{
    if (const auto refused = Station::refusal({"unshare", "ip", "dbus-daemon", "playerctl"}))
        GTEST_SKIP() << *refused;
    for (const char* filter : {"StallInside.TheReloadFindsNoMount", "StallInside.TheReloadIsNeverAnswered"}) {
        SCOPED_TRACE(filter);
        const auto inside = Station::runInside(stallInsideVariable, filter);
        EXPECT_TRUE(inside.passed) << inside.details;
        std::cout << inside.details;
    }
}

TEST(StallInside, TheReloadFindsNoMount)
{
    if (qgetenv(stallInsideVariable) != "1")
        GTEST_SKIP() << "runs only in the namespace StallEndToEnd makes";
    playTheOtherStationAfterAStall(Reload::noMount);
}

TEST(StallInside, TheReloadIsNeverAnswered)
{
    if (qgetenv(stallInsideVariable) != "1")
        GTEST_SKIP() << "runs only in the namespace StallEndToEnd makes";
    playTheOtherStationAfterAStall(Reload::swallowed);
}
