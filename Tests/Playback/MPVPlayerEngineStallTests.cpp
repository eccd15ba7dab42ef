// Stations of the tests' own that stop sending, trickle or send bytes that do not decode, played
// by the real engine (libmpv, the render core on SDL's dummy driver) over loopback HTTP. Each
// station sends a burst and then keeps to its rate, as a live mount does, so that libmpv holds
// only a few seconds ahead.
#include "Playback/MPVPlayerEngine.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "AudioRender/qb_render.hpp"
#include "Playback/LoadPlan.hpp"
#include "Support/LoopbackHTTPServer.hpp"
#include "Support/TestFiles.hpp"
#include "Support/TestSupport.hpp"

using namespace std::chrono_literals;
using namespace playback;
using Response = testsupport::LoopbackHTTPServer::Response;

namespace {

// The fixture is 128 kb/s: 16,000 bytes a second.
constexpr std::size_t bytesPerSecond = 16000;
constexpr std::size_t burst = 64 * 1024;

// The fixture over and over, at least `seconds` long.
std::string stationAudio(double seconds)
{
    const std::string mp3 = testsupport::readFile(testsupport::fixture("Audio/tone-128k-44100.mp3"));
    std::string out;
    while (!mp3.empty() && out.size() < static_cast<std::size_t>(seconds * bytesPerSecond))
        out += mp3;
    return out;
}

// A mount that sends its burst, then a tenth of a second's bytes every tenth of a second.
Response mount(std::string body)
{
    return {.headers = {{"Content-Type", "audio/mpeg"}, {"icy-name", "Loopback FM"}},
            .body = std::move(body),
            .chunked = true,
            .pieceSize = bytesPerSecond / 10,
            .pieceDelay = 100ms,
            .burst = burst};
}

QCoro::Task<> collect(std::shared_ptr<PlayerEngine> engine, std::shared_ptr<std::vector<PlayerEvent>> out)
{
    while (auto event = co_await engine->events().next())
        out->push_back(*event);
}

class MPVPlayerEngineStallTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setenv("SDL_AUDIODRIVER", "dummy", 0); }

    void SetUp() override
    {
        auto created = MPVPlayerEngine::create(80, false, "warn", false);
        ASSERT_TRUE(created) << created.error().description();
        engine = *created;
        collect(engine, events);
    }
    void TearDown() override
    {
        if (engine)
            engine->shutdown();
    }

    // Plays the mount; false when it gives no first audio.
    bool play(Response response)
    {
        server.route("/live", std::move(response));
        auto id = engine->load({server.url("/live"), LoadPlan::radio(std::nullopt, std::nullopt)});
        if (!id)
            return false;
        load = *id;
        return testsupport::spinUntil(
            [&] {
                for (const auto& event : *events) {
                    if (event.asFirstAudio())
                        return true;
                }
                return false;
            },
            30s);
    }

    std::optional<PlayerEndReason> end() const
    {
        for (const auto& event : *events) {
            if (const auto* ended = event.asEnded(); ended && ended->load == load)
                return ended->reason;
        }
        return std::nullopt;
    }

    std::uint64_t delivered() { return audio::qb_render_delivered_frames(engine->renderBridge()->render()); }

    // Spins until the load ends or `limit` passes, noting when the server last sent a byte and when
    // it had sent `mark` bytes.
    struct Run {
        std::optional<double> lastByte;
        std::optional<double> marked;
        std::optional<double> ended;
    };
    Run runUntilEnd(std::chrono::seconds limit, std::uint64_t mark = 0)
    {
        Run run;
        const auto start = std::chrono::steady_clock::now();
        std::uint64_t sent = 0;
        testsupport::spinUntil(
            [&] {
                const std::uint64_t now = server.bytesSent("/live");
                if (now != sent) {
                    sent = now;
                    run.lastByte = testsupport::secondsSince(start);
                }
                if (mark > 0 && !run.marked && now >= mark)
                    run.marked = testsupport::secondsSince(start);
                if (end()) {
                    run.ended = testsupport::secondsSince(start);
                    return true;
                }
                return false;
            },
            limit);
        return run;
    }

    testsupport::LoopbackHTTPServer server;
    std::shared_ptr<MPVPlayerEngine> engine;
    std::shared_ptr<std::vector<PlayerEvent>> events = std::make_shared<std::vector<PlayerEvent>>();
    PlayerLoadID load;
};

} // namespace

// The connection stays open and nothing more comes: libmpv plays what it holds, then the load ends
// as a failure of its own, long before FFmpeg's reconnects would give up.
TEST_F(MPVPlayerEngineStallTest, AStationThatStopsSendingEndsWithAFailure)
{
    Response response = mount(stationAudio(60));
    // Little beyond the burst: the silence comes well inside the trickle's 30 s window, which a
    // loaded machine that plays the held sound slowly would otherwise reach first.
    response.stallAfter = burst + 2 * bytesPerSecond;
    ASSERT_TRUE(play(std::move(response)));
    const Run run = runUntilEnd(60s);
    ASSERT_TRUE(run.ended) << "the stalled load never ended";
    ASSERT_TRUE(run.lastByte);
    const auto reason = end();
    ASSERT_TRUE(reason && reason->errorInfo()) << (reason ? reason->description() : "");
    EXPECT_EQ(reason->errorInfo()->message, "no audio for 10 s");
    EXPECT_EQ(reason->errorInfo()->cls, picker::FailureClass::transient);
    std::printf("stall: ended %.1f s after the last byte\n", *run.ended - *run.lastByte);
    EXPECT_LE(*run.ended - *run.lastByte, 25);
}

// A tenth of the rate: a second of sound every ten or so, which no single silence makes a stall.
TEST_F(MPVPlayerEngineStallTest, AStationThatTricklesEndsWithAFailure)
{
    Response response = mount(stationAudio(60));
    const std::size_t slowAfter = burst + 8 * bytesPerSecond;
    response.slowAfter = slowAfter;
    response.slowPieceDelay = 1000ms;
    ASSERT_TRUE(play(std::move(response)));
    const Run run = runUntilEnd(90s, slowAfter);
    ASSERT_TRUE(run.ended) << "the trickling load never ended";
    ASSERT_TRUE(run.marked);
    const auto reason = end();
    ASSERT_TRUE(reason && reason->errorInfo()) << (reason ? reason->description() : "");
    EXPECT_EQ(reason->errorInfo()->cls, picker::FailureClass::transient);
    std::printf("trickle: %s, %.1f s after the rate fell\n", reason->errorInfo()->message.c_str(),
                *run.ended - *run.marked);
    EXPECT_LE(*run.ended - *run.marked, 25);
}

// Thirty seconds of random bytes between valid frames: libmpv waits for its cache meanwhile and
// skips them; the load keeps waiting, and its sound comes back after them.
TEST_F(MPVPlayerEngineStallTest, BytesThatDoNotDecodeAreWaitedThrough)
{
    std::string body = stationAudio(10);
    const std::size_t junkStart = body.size();
    std::mt19937 random(155);
    std::string junk(30 * bytesPerSecond, '\0');
    for (char& byte : junk)
        byte = static_cast<char>(random());
    body += junk;
    const std::size_t junkEnd = body.size();
    body += stationAudio(40);
    ASSERT_TRUE(play(mount(std::move(body))));

    bool waited = false;
    std::uint64_t soundAfter = 0;
    std::optional<std::uint64_t> deliveredAtJunkEnd;
    const auto start = std::chrono::steady_clock::now();
    testsupport::spinUntil(
        [&] {
            const std::uint64_t sent = server.bytesSent("/live");
            if (sent > junkStart + burst && sent < junkEnd && engine->position().pausedForCache == true)
                waited = true;
            if (!deliveredAtJunkEnd && sent >= junkEnd + burst)
                deliveredAtJunkEnd = delivered();
            if (deliveredAtJunkEnd)
                soundAfter = delivered() - *deliveredAtJunkEnd;
            return end().has_value() || soundAfter >= 3 * 48000;
        },
        90s);
    std::printf("junk: %.1f s, waited %d, sound after %.1f s\n", testsupport::secondsSince(start), waited ? 1 : 0,
                static_cast<double>(soundAfter) / 48000);
    EXPECT_FALSE(end()) << end()->description();
    EXPECT_TRUE(waited) << "libmpv did not wait for its cache during the bytes that do not decode";
    EXPECT_GE(soundAfter, 3u * 48000) << "the sound did not come back after them";
}

// A station that closes and then answers with its head alone (and closes again) ends as it did
// before the watch: an end of file once FFmpeg's bounded reconnects give up, not a failure.
TEST_F(MPVPlayerEngineStallTest, AStationThatClosesStillEndsWithTheEndOfFile)
{
    const std::size_t closeAfter = burst + 8 * bytesPerSecond;
    auto requests = std::make_shared<int>(0);
    server.route("/live", [requests, closeAfter](const testsupport::LoopbackHTTPServer::Request&) {
        Response response = mount(stationAudio(30));
        if ((*requests)++ == 0)
            response.closeAfter = closeAfter;
        else
            response.closeAfter = 0;
        return response;
    });
    auto id = engine->load({server.url("/live"), LoadPlan::radio(std::nullopt, std::nullopt)});
    ASSERT_TRUE(id) << id.error().description();
    load = *id;
    const Run run = runUntilEnd(60s);
    ASSERT_TRUE(run.ended) << "the closed load never ended";
    const auto reason = end();
    ASSERT_TRUE(reason);
    EXPECT_TRUE(reason->isEndOfFile()) << reason->description();
    // FFmpeg's reconnects, 0, 1, 3 and 7 s apart, each answered and closed at once.
    std::printf("closed: ended after %zu requests\n", server.requestsFor("/live").size());
}
