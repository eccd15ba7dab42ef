// A genre start carried through to audible playback with the real libmpv player engine (SDL's
// dummy driver): stations reached through the loopback server acting as an HTTP proxy, so that
// neither the redirect fetcher nor libmpv ever looks their names up, and a site stream whose
// resolution is a loopback media URL.
#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include "ControllerAccess.hpp"
#include "ControllerTestSupport.hpp"
#include "MPV/RampFixture.hpp"
#include "Playback/MPVPlayerEngine.hpp"
#include "Playback/RedirectFetcher.hpp"
#include "Support/LoopbackHTTPServer.hpp"
#include "Support/TestSupport.hpp"

namespace {

using namespace std::chrono_literals;
using namespace playback;
using namespace playbacktest;
using picker::PlaybackPhase;
using Access = playback::ControllerAccess;
using testsupport::LoopbackHTTPServer;

// The ID is fixed at "radio:e2e", which the tests look up in the metrics and in the controller's
// hop map; only the URL differs from test to test.
catalog::StreamRef station(const std::string& url)
{
    return stream(catalog::SourceKind::radio, "radio:e2e", url, catalog::StreamKind::station, {"jazz"}, "Night Owl",
                  "Radio E2E", std::nullopt, std::nullopt);
}

// Real WAV data, because libmpv has to decode it before the controller can report first audio. The
// bytes are copied into a string, as the response body is one.
LoopbackHTTPServer::Response audio()
{
    const std::vector<std::uint8_t> wav = mpv::RampFixture::wavData(mpv::RampFixture::sampleRate, 3);
    return LoopbackHTTPServer::Response{.headers = {{"Content-Type", "audio/wav"}},
                                        .body = std::string(wav.begin(), wav.end()),
                                        .supportsRanges = true};
}

// A test first sets its routes, then useProxy() if it plays a station, then the feed, and calls
// make() last, since the controller is built from what the harness and the fetcher hold at that
// moment. Only after that can start() be called.
class ControllerEndToEnd : public ::testing::Test {
protected:
    // The last argument 0 keeps a driver that the environment already names. It runs once, before
    // SetUp() creates the first engine.
    static void SetUpTestSuite() { setenv("SDL_AUDIODRIVER", "dummy", 0); }

    void SetUp() override
    {
        // A failed creation ends SetUp() at the assertion, so the test body is skipped and engine
        // stays null, which TearDown() allows for.
        auto created = MPVPlayerEngine::create(80, false, "warn", false);
        ASSERT_TRUE(created) << created.error().description();
        engine = *created;
        // Both names get a public address so that they pass the controller's host check. Nothing
        // connects to that address: the requests go to the proxy, which is the loopback server.
        h.hosts->map("radio.quillbox-e2e.net", {"93.184.216.34"});
        h.hosts->map("edge.quillbox-e2e.net", {"93.184.216.34"});
    }

    void TearDown() override
    {
        // The controller's shutdown is a coroutine and is waited for here, before the members are
        // destroyed. The engine is shut down directly only when make() never built a controller.
        if (controller)
            QCoro::waitFor(controller->shutdown());
        else if (engine)
            engine->shutdown();
    }

    // Stations go through the loopback proxy; the redirect fetcher takes the same way.
    void useProxy()
    {
        h.proxy = core::ProxyResolution{server.url(""), core::ProxyResolution::Origin::system, std::nullopt};
        // The closure holds its own copy, so the fetcher does not refer back into the harness.
        const core::ProxyResolution proxy = h.proxy;
        fetcher = std::make_shared<RedirectFetcher>(4.0, [proxy] { return proxy; });
    }

    void make()
    {
        // The harness supplies the dependencies, and the real engine replaces its player. The
        // redirect fetcher is replaced only if useProxy() ran before; the site stream test keeps
        // the harness's own.
        auto dependencies = h.dependencies();
        dependencies.player = engine;
        if (fetcher)
            dependencies.redirects = fetcher;
        controller = std::make_unique<PlaybackController>(h.configuration, std::move(dependencies));
        QCoro::waitFor(controller->prepare());
    }

    bool reachesPlaying()
    {
        // A failure line ends the wait as well, so a start that breaks is reported at once instead
        // of after 20 seconds.
        const bool playing = testsupport::spinUntil(
            [&] { return controller->phase() == PlaybackPhase::playing || !h.metrics("failure").empty(); }, 20s);
        for (const auto& failure : h.metrics("failure"))
            ADD_FAILURE() << failure.dump();
        // The phase is checked again because the wait also succeeds on a failure line: a load that
        // fails while buffering gives true for the wait and false here.
        return playing && controller->phase() == PlaybackPhase::playing;
    }

    // Members are destroyed in reverse order, so the controller goes first, and the server and the
    // harness outlive it, the fetcher and the engine.
    ControllerHarness h;
    LoopbackHTTPServer server;
    std::shared_ptr<MPVPlayerEngine> engine;
    std::shared_ptr<RedirectFetcher> fetcher;
    std::unique_ptr<PlaybackController> controller;
};

TEST_F(ControllerEndToEnd, AStationBehindTheProxyPlays)
{
    const std::string url = "http://radio.quillbox-e2e.net/live";
    // The route is the absolute URL, because a client asking an HTTP proxy puts the whole URL in
    // its request line.
    server.route(url, audio());
    useProxy();
    h.feed = makeFeed({genre("jazz", "Jazz")}, {station(url)});
    make();
    controller->start(gid("jazz"));
    ASSERT_TRUE(reachesPlaying()) << (controller->snapshot().lastError ? controller->snapshot().lastError->message
                                                                       : std::string("no error"));
    const auto ttfa = h.metrics("ttfa");
    ASSERT_EQ(ttfa.size(), 1u);
    EXPECT_EQ(ttfa[0]["trigger"], "selectGenre");
    EXPECT_EQ(ttfa[0]["source"], "radio");
    EXPECT_EQ(ttfa[0]["streamId"], "radio:e2e");
    // A station has no resolver tier, so the key is missing altogether, unlike in the site
    // stream's line below.
    EXPECT_FALSE(ttfa[0].contains("tier"));
    EXPECT_TRUE(h.metrics("failure").empty());
    // libmpv asked the proxy for the station's own URL (FFmpeg names the port).
    const auto asked = server.requestsFor("/live");
    ASSERT_FALSE(asked.empty());
    ASSERT_TRUE(asked.back().authority);
    EXPECT_TRUE(asked.back().authority->starts_with("radio.quillbox-e2e.net")) << *asked.back().authority;
}

TEST_F(ControllerEndToEnd, ARedirectingStationIsFollowedByTheController)
{
    // libmpv may not follow the redirect itself ("max_redirects" 0): the load fails, the
    // controller fetches the hop, checks its host and loads the target.
    const std::string url = "http://radio.quillbox-e2e.net/live";
    const std::string edge = "http://edge.quillbox-e2e.net/stream";
    // Both hosts are reached through the same proxy, so one server plays the redirecting station
    // and the edge.
    server.route(url, LoopbackHTTPServer::Response::redirect(302, edge));
    server.route(edge, audio());
    useProxy();
    h.feed = makeFeed({genre("jazz", "Jazz")}, {station(url)});
    make();
    controller->start(gid("jazz"));
    ASSERT_TRUE(reachesPlaying()) << (controller->snapshot().lastError ? controller->snapshot().lastError->message
                                                                       : std::string("no error"));
    // One refused redirect gives one line with one hop. It is not counted as a failure, which the
    // last check confirms.
    const auto redirects = h.metrics("radio.redirects");
    ASSERT_EQ(redirects.size(), 1u);
    EXPECT_EQ(redirects[0]["hops"], 1);
    EXPECT_EQ(redirects[0]["host"], "edge.quillbox-e2e.net");
    EXPECT_EQ(redirects[0]["learned"], true);
    ASSERT_EQ(h.metrics("ttfa").size(), 1u);
    // First audio keeps the hop count for the station's next load.
    const auto id = *catalog::StreamID::fromRawValue("radio:e2e");
    ASSERT_TRUE(Access::radioHops(*controller).contains(id));
    EXPECT_EQ(Access::radioHops(*controller).at(id), 1);
    EXPECT_TRUE(h.metrics("failure").empty());
}

TEST_F(ControllerEndToEnd, ASiteStreamPlaysItsResolvedURL)
{
    server.route("/media.wav", audio());
    // The feed and the resolver's answer build the mix from the same arguments, so the resolution
    // belongs to the stream that the genre start picks.
    h.feed = makeFeed({genre("jazz", "Jazz")}, {mix("jazzmix0001", {"jazz"})});
    h.useEngines = true;
    h.engines->currentReadiness = resolver::EngineReadiness::ready("2026.01.02", "/opt/engine/2026.01.02/engine");
    h.resolver->currentStatus.youtubeTokens = 5;
    // The media URL is on the loopback server itself, so this test needs no proxy.
    h.resolver->fallback =
        FakeResolver::Answer::success(FakeResolver::resolution(mix("jazzmix0001", {"jazz"}), server.url("/media.wav")));
    make();
    controller->start(gid("jazz"));
    ASSERT_TRUE(reachesPlaying()) << (controller->snapshot().lastError ? controller->snapshot().lastError->message
                                                                       : std::string("no error"));
    const auto ttfa = h.metrics("ttfa");
    ASSERT_EQ(ttfa.size(), 1u);
    EXPECT_EQ(ttfa[0]["trigger"], "selectGenre");
    EXPECT_EQ(ttfa[0]["source"], "youtube");
    EXPECT_EQ(ttfa[0]["tier"], 1);
    // Only the resolved URL has a route here, so a request for it shows that playback used the
    // resolver's answer.
    EXPECT_FALSE(server.requestsFor("/media.wav").empty());
}

} // namespace
