/*
 * Checks how a station's HTTP redirects are followed, first in the walk alone and then in the
 * controller's loads. The walk tests use the real fetcher against a loopback server acting as
 * proxy, with host names answered by a fake; a single step is also tried with a fake fetcher. The
 * controller tests put a session into buffering by hand, call performLoad() and read the outcome
 * from the fake player's call log and the metrics. There, hops learned earlier are walked before
 * the load, while an unexpected redirect shows up as a load error and costs one retry per hop. The
 * last tests cover when the player is readied and when work queued behind a load runs.
 */
#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include "ControllerAccess.hpp"
#include "ControllerTestSupport.hpp"
#include "Playback/RadioRedirects.hpp"
#include "Playback/RedirectFetcher.hpp"
#include "Support/LoopbackHTTPServer.hpp"

namespace {

using namespace playback;
using namespace playbacktest;
using picker::PlaybackPhase;
using Access = playback::ControllerAccess;
using testsupport::LoopbackHTTPServer;

// Both the default start of walk() and the route that the walk tests set, so the two have to stay
// the same string.
const std::string stationURL = "http://radio.quillbox-e2e.net/live";

// A fetcher that reaches every host through the loopback server acting as a proxy.
RedirectFetcher proxiedFetcher(const LoopbackHTTPServer& server)
{
    // The URL is copied into the closure, so the fetcher keeps no reference to the server object;
    // the server must still be running when a walk fetches.
    const std::string proxy = server.url("");
    return RedirectFetcher(4.0, [proxy] {
        return core::ProxyResolution{proxy, core::ProxyResolution::Origin::system, std::nullopt};
    });
}

// Runs one walk to its end and hands back its result or error unchanged. The budget is the number
// of hops the caller allows, which the walk may cut further.
std::expected<RadioRedirects::Walk, RadioRedirects::WalkError>
walk(catalog::HostResolving& hosts, RedirectFetching& fetch, std::int64_t budget, std::string from = stationURL)
{
    // The lambda captures nothing and gets everything as parameters: a coroutine's captures live
    // in the lambda object, which is gone after this statement, while its parameters are kept in
    // the coroutine frame. The two references stay valid because waitFor() finishes before this
    // function returns.
    auto task = [](catalog::HostResolving& hosts, RedirectFetching& fetch, std::int64_t budget,
                   std::string from) -> QCoro::Task<std::expected<RadioRedirects::Walk, RadioRedirects::WalkError>> {
        auto walking = RadioRedirects::walk(from, hosts, fetch, budget);
        auto result = co_await std::move(walking);
        co_return result;
    }(hosts, fetch, budget, from);
    return QCoro::waitFor(std::move(task));
}

// The names resolve through the fake hosts and the requests go to the loopback server, so a host's
// address decides only whether a hop is allowed, not where the request ends up.
struct ProxiedStation : ::testing::Test {
    LoopbackHTTPServer server;
    FakeHosts hosts;

    void SetUp() override
    {
        for (const char* name : {"radio.quillbox-e2e.net", "edge.quillbox-e2e.net"})
            hosts.map(name, {"93.184.216.34"});
        hosts.map("private.quillbox-e2e.net", {"10.0.0.1"});
    }
    void hop(const std::string& from, const std::string& to)
    {
        server.route(from, LoopbackHTTPServer::Response::redirect(302, to));
    }
    void audio(const std::string& url)
    {
        server.route(url, LoopbackHTTPServer::Response{.headers = {{"Content-Type", "audio/mpeg"}},
                                                       .body = std::string(4096, 'x')});
    }
};

// An answer that is no redirect ends the walk at the start URL: no hops, and complete, because the
// end of the chain was seen.
TEST_F(ProxiedStation, AnswerWithoutRedirect)
{
    audio(stationURL);
    auto fetcher = proxiedFetcher(server);
    const auto result = walk(hosts, fetcher, 3);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->url, stationURL);
    EXPECT_EQ(result->hops, 0);
    EXPECT_TRUE(result->complete);
    ASSERT_FALSE(server.requests().empty());
    EXPECT_EQ(server.requests()[0].authority, "radio.quillbox-e2e.net");
    // With this header a client asks a radio server for in-stream metadata. The fetcher sends it
    // itself; libmpv has no part in this test.
    EXPECT_EQ(server.requests()[0].header("icy-metadata"), "1");
}

// The station leads to /a and /a to /b, which answers with audio. That makes two hops, and the
// walk is complete with budget to spare.
TEST_F(ProxiedStation, TwoHopsThenAudio)
{
    hop(stationURL, "http://edge.quillbox-e2e.net/a");
    hop("http://edge.quillbox-e2e.net/a", "http://edge.quillbox-e2e.net/b");
    audio("http://edge.quillbox-e2e.net/b");
    auto fetcher = proxiedFetcher(server);
    const auto result = walk(hosts, fetcher, 5);
    ASSERT_TRUE(result) << result.error().description();
    EXPECT_EQ(result->url, "http://edge.quillbox-e2e.net/b");
    EXPECT_EQ(result->hops, 2);
    EXPECT_TRUE(result->complete);
}

TEST_F(ProxiedStation, HopLimit)
{
    hop(stationURL, "http://edge.quillbox-e2e.net/1");
    // The chain is longer than any walk may go: the station leads to /1, and the loop adds /1 to
    // /2 up to /5 to /6.
    for (int i = 1; i < 6; ++i)
        hop("http://edge.quillbox-e2e.net/" + std::to_string(i),
            "http://edge.quillbox-e2e.net/" + std::to_string(i + 1));
    auto fetcher = proxiedFetcher(server);
    // Five hops end at /5, which itself redirects, so the walk returns that URL but marks it as
    // not complete. Running out of budget is a result, not an error.
    const auto five = walk(hosts, fetcher, 5);
    ASSERT_TRUE(five) << five.error().description();
    EXPECT_EQ(five->url, "http://edge.quillbox-e2e.net/5");
    EXPECT_EQ(five->hops, 5);
    EXPECT_FALSE(five->complete);
    // A larger budget does not help: nine is cut to the walk's own limit of five.
    const auto nine = walk(hosts, fetcher, 9);
    ASSERT_TRUE(nine);
    EXPECT_EQ(nine->hops, 5);
    // Without any budget the start URL comes back as it was, and incomplete, since nothing is
    // known about where it leads.
    const auto none = walk(hosts, fetcher, 0);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->url, stationURL);
    EXPECT_FALSE(none->complete);
}

// A Location without scheme and host is resolved against the URL that sent it, so "/other" becomes
// a path on the station's own host.
TEST_F(ProxiedStation, RelativeLocationKeepsSchemeAndHost)
{
    hop(stationURL, "/other");
    audio("http://radio.quillbox-e2e.net/other");
    auto fetcher = proxiedFetcher(server);
    const auto result = walk(hosts, fetcher, 5);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->url, "http://radio.quillbox-e2e.net/other");
    EXPECT_EQ(result->hops, 1);
}

// A hop to a private address fails the whole walk instead of returning the last good URL, and the
// error carries the refused target.
TEST_F(ProxiedStation, PrivateTargetIsRejected)
{
    hop(stationURL, "http://private.quillbox-e2e.net/x");
    auto fetcher = proxiedFetcher(server);
    const auto result = walk(hosts, fetcher, 5);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, RadioRedirects::WalkError::Kind::rejectedHop);
    EXPECT_EQ(result.error().target, "http://private.quillbox-e2e.net/x");
}

// A 302 without a Location names no next hop, so it counts as the end of the chain: no hops,
// complete, and no error.
TEST_F(ProxiedStation, NoLocationOr304GivesNone)
{
    server.route(stationURL, LoopbackHTTPServer::Response::withStatus(302));
    auto fetcher = proxiedFetcher(server);
    const auto result = walk(hosts, fetcher, 5);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->hops, 0);
    EXPECT_TRUE(result->complete);
}

// A single step is told how many hops were taken already. At five it refuses before any fetch; at
// four it may still fetch once.
TEST(RadioRedirectsStep, TooManyRedirectsWithoutFetching)
{
    FakeHosts hosts;
    FakeRedirects redirects;
    auto task =
        [](FakeHosts& hosts, FakeRedirects& redirects,
           std::int64_t hops) -> QCoro::Task<std::expected<std::optional<std::string>, RadioRedirects::Failure>> {
        auto stepping = RadioRedirects::next(stationURL, hops, hosts, redirects);
        auto result = co_await std::move(stepping);
        co_return result;
    };
    const auto five = QCoro::waitFor(task(hosts, redirects, 5));
    ASSERT_FALSE(five);
    // The error field's own type is used to wrap the expected value, so that both sides of the
    // comparison have the same type.
    EXPECT_EQ(five.error().error, decltype(five.error().error)(RadioRedirects::WalkError::tooManyRedirects()));
    EXPECT_TRUE(redirects.fetched.empty());
    const auto four = QCoro::waitFor(task(hosts, redirects, 4));
    ASSERT_TRUE(four);
    // The step succeeded but holds no URL: the fake has no redirect for the station, so there is
    // no further hop.
    EXPECT_FALSE(*four);
    // The one fetch is from the second call, which confirms that the refused call made none.
    EXPECT_EQ(redirects.fetched.size(), 1u);
}

// ---- the controller's radio loads ----

struct RadioLoad : ::testing::Test {
    ControllerHarness h;
    std::unique_ptr<PlaybackController> controller;
    // Only a starting value, since the type needs one; SetUp() replaces it with the stream from
    // the controller's catalog.
    catalog::StreamRef stationRef = radio("nightowl", {"jazz"});

    void SetUp() override
    {
        h.hosts->map("radio.quillbox-e2e.net", {"93.184.216.34"});
        h.hosts->map("edge.quillbox-e2e.net", {"93.184.216.34"});
        controller = h.make();
        stationRef = *controller->catalog().stream(*catalog::StreamID::fromRawValue("radio:nightowl"));
        // The session is set as if the station had been picked and were buffering, so that tests
        // can call performLoad() directly without going through a genre start.
        auto& session = Access::session(*controller);
        session.phase = PlaybackPhase::buffering;
        session.genre = *catalog::GenreID::fromRawValue("jazz");
        session.current = stationRef;
    }
    // The "failure" lines of one stream (the session moves on to others afterwards).
    std::vector<nlohmann::json> failuresOf(const std::string& id) const
    {
        std::vector<nlohmann::json> lines;
        // The empty default lets lines without a stream ID be passed over, where a plain lookup
        // would fail.
        for (const auto& line : h.metrics("failure"))
            if (line.value("streamId", "") == id)
                lines.push_back(line);
        return lines;
    }
    // Keeps the load requests in the order given. A retry adds another entry, so the tests read
    // the number of attempts at loading from the size and the newest URL from the back.
    std::vector<PlayerLoadRequest> loads() const
    {
        std::vector<PlayerLoadRequest> out;
        for (const auto& call : h.player->calls())
            if (call.name == "load" && call.request)
                out.push_back(*call.request);
        return out;
    }
};

// Without learned hops the station's URL goes to the player as it is, and nothing is fetched
// beforehand. The last lavf option forbids FFmpeg to follow redirects, so an unexpected one comes
// back as a load error and its target can be checked first.
TEST_F(RadioLoad, NoLearnedHops)
{
    Access::performLoad(*controller, stationRef);
    ASSERT_TRUE(drainUntil([&] { return !loads().empty(); }));
    const auto request = loads().front();
    EXPECT_EQ(request.url, stationRef.url());
    ASSERT_FALSE(request.options.lavf.empty());
    EXPECT_EQ(request.options.lavf.back(), mpv::LavfOption("max_redirects", "0"));
    EXPECT_TRUE(h.metrics("radio.redirects").empty());
    EXPECT_TRUE(h.redirects->fetched.empty());
}

TEST_F(RadioLoad, LearnedHopsAreWalked)
{
    // The learned count makes the controller walk before loading. The chain has become shorter
    // than remembered, one hop instead of two, so the walk ends early with hops 1 and is complete,
    // and the player gets the edge URL at once.
    Access::radioHops(*controller)[stationRef.id()] = 2;
    h.redirects->redirect(stationRef.url(), "https://edge.quillbox-e2e.net/live");
    Access::performLoad(*controller, stationRef);
    ASSERT_TRUE(drainUntil([&] { return !loads().empty(); }));
    EXPECT_EQ(loads().front().url, "https://edge.quillbox-e2e.net/live");
    const auto walked = h.metrics("radio.redirects");
    ASSERT_EQ(walked.size(), 1u);
    EXPECT_EQ(walked[0]["hops"], 1);
    EXPECT_EQ(walked[0]["complete"], true);
    EXPECT_EQ(walked[0]["host"], "edge.quillbox-e2e.net");
}

TEST_F(RadioLoad, PrivateStationIsUnavailable)
{
    // This replaces the public address from SetUp() and has to come before the load, whose host
    // check reads it.
    h.hosts->map("radio.quillbox-e2e.net", {"10.0.0.1"});
    Access::performLoad(*controller, stationRef);
    ASSERT_TRUE(drainUntil([&] { return !h.metrics("failure").empty(); }));
    // Lets the remaining work run, so that a second failure line for the same station would be
    // seen by the count below.
    drain();
    const auto failures = failuresOf("radio:nightowl");
    ASSERT_EQ(failures.size(), 1u);
    const auto& failure = failures.front();
    EXPECT_EQ(failure["stage"], "dns");
    EXPECT_EQ(failure["kind"], "unavailable");
    EXPECT_TRUE(failure["message"].get<std::string>().starts_with("radio host check: "));
}

TEST_F(RadioLoad, FourLoadErrorsGiveThreeRetries)
{
    std::string from = stationRef.url();
    // Builds the station to /1, /1 to /2, /2 to /3 and /3 to /4. The chain goes one hop beyond the
    // retries, so it is the retry limit that stops the loads, not the end of the redirects.
    for (int i = 1; i <= 4; ++i) {
        const std::string to = "https://edge.quillbox-e2e.net/" + std::to_string(i);
        h.redirects->redirect(from, to);
        from = to;
    }
    Access::performLoad(*controller, stationRef);
    ASSERT_TRUE(drainUntil([&] { return loads().size() == 1; }));
    // Each load error reaches the player-event handler, as the engine reports it.
    const auto loadError = [&] {
        // The attempt is read anew for each error, because the event has to carry the ID of the
        // load that is current at that time.
        const auto& attempt = Access::attempt(*controller);
        ASSERT_TRUE(attempt && attempt->loadID);
        Access::handle(*controller,
                       PlayerEvent::ended(*attempt->loadID,
                                          PlayerEndReason::error("http error 302", picker::FailureClass::transient)));
    };
    for (int retry = 1; retry <= 3; ++retry) {
        loadError();
        // The first load counts too: after retry 1 there are two loads, after retry 3 there are
        // four. No failure line may appear while retries are left.
        ASSERT_TRUE(drainUntil([&] { return loads().size() == std::size_t(retry + 1); })) << retry;
        EXPECT_TRUE(failuresOf("radio:nightowl").empty()) << retry;
    }
    // Each retry fetches exactly one hop, so hops, retries and redirect lines all stand at three,
    // and the last load went to /3.
    EXPECT_EQ(Access::attempt(*controller)->radioHops, 3);
    EXPECT_EQ(Access::attempt(*controller)->radioRetries, 3);
    EXPECT_EQ(h.metrics("radio.redirects").size(), 3u);
    EXPECT_EQ(h.metrics("radio.redirects").back()["learned"], true);
    EXPECT_EQ(loads().back().url, "https://edge.quillbox-e2e.net/3");
    // The fourth is not retried: it fails the stream, once.
    loadError();
    drain();
    // Still the first load and three retries; /4 was never loaded. The failure line has the class
    // and message of the last load error.
    EXPECT_EQ(loads().size(), 4u);
    const auto failures = failuresOf("radio:nightowl");
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0]["stage"], "load");
    EXPECT_EQ(failures[0]["kind"], "transient");
    EXPECT_EQ(failures[0]["message"], "http error 302");
}

TEST_F(RadioLoad, RetryAtFiveHopsFails)
{
    Access::performLoad(*controller, stationRef);
    ASSERT_TRUE(drainUntil([&] { return loads().size() == 1; }));
    // Set by hand to the hop limit while no retry has been used, so that the limit on hops is met
    // and not the one on retries.
    Access::attempt(*controller)->radioHops = 5;
    // A copy, so that the call does not work on a reference into the controller's own attempt.
    const PlaybackController::Attempt current = *Access::attempt(*controller);
    // True means only that the error was taken on as a redirect to follow. The step then refuses
    // the sixth hop, so the failure arrives later, with stage "dns" instead of "load".
    ASSERT_TRUE(Access::retryRadioRedirect(*controller, current, "http error 302", picker::FailureClass::transient));
    ASSERT_TRUE(drainUntil([&] { return !h.metrics("failure").empty(); }));
    drain();
    const auto failures = failuresOf("radio:nightowl");
    ASSERT_EQ(failures.size(), 1u);
    const auto& failure = failures.front();
    EXPECT_EQ(failure["stage"], "dns");
    EXPECT_EQ(failure["kind"], "transient");
}

TEST_F(RadioLoad, FirstAudioLearnsHops)
{
    Access::performLoad(*controller, stationRef);
    ASSERT_TRUE(drainUntil([&] { return loads().size() == 1; }));
    // Stands in for two hops followed during this attempt. First audio stores the count under the
    // station's ID, where the next performLoad() finds it and walks ahead of loading.
    Access::attempt(*controller)->radioHops = 2;
    Access::firstAudio(*controller, PlaybackController::Attempt(*Access::attempt(*controller)), 5);
    EXPECT_EQ(Access::radioHops(*controller).at(stationRef.id()), 2);
    const auto ttfa = h.metrics("ttfa");
    ASSERT_EQ(ttfa.size(), 1u);
    EXPECT_FALSE(ttfa[0].contains("tier"));
}

} // namespace

TEST_F(RadioLoad, WorkAfterALoadGivenWhileTheClientIsMadeWaitsForTheClient)
{
    // Started but not finished, this keeps the fake player's client in the making until finish()
    // is called below.
    h.player->prepared.emplace();
    h.player->prepared->start();
    const std::size_t loadsBefore = loads().size();
    int calls = 0;
    // Registered before performLoad(), because it is tied to the next load that is given.
    controller->afterNextLoadGiven([&] { ++calls; });
    Access::performLoad(*controller, stationRef);
    ASSERT_TRUE(drainUntil([&] { return loads().size() > loadsBefore; }));
    drain();
    // The load was given, but it waits for the client: so does the work.
    EXPECT_EQ(calls, 0);
    h.player->prepared->finish();
    // Finishing the client releases the waiting work. The drain afterwards gives a second call the
    // chance to show itself before the count is checked.
    ASSERT_TRUE(drainUntil([&] { return calls > 0; }));
    drain();
    EXPECT_EQ(calls, 1);
    h.player->prepared.reset();
    // The attempt is ended and drained while the counter captured by the callback is still alive.
    Access::cancelAttempt(*controller);
    drain();
}

TEST_F(RadioLoad, ThePlayerIsReadiedAtTheAttemptAndWorkAfterTheLoadRunsOnceItIsGiven)
{
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused" : "taken");
        h.player->loadResults.clear();
        // One queued error refuses the first load only; the retries that follow are taken.
        if (refused)
            h.player->loadResults.push_back(playback::PlayerEngineError{"no output"});
        // Both rounds use the same player, so calls are counted from where this round begins.
        const int preparesBefore = h.player->prepareCount();
        const std::size_t loadsBefore = loads().size();
        std::vector<std::size_t> loadsAtCall;
        // Noting the number of loads at each call checks two things at once: a single entry means
        // the work ran once, and its value 1 means that it ran after the first load and before any
        // retry.
        controller->afterNextLoadGiven([&] { loadsAtCall.push_back(loads().size() - loadsBefore); });
        Access::performLoad(*controller, stationRef);
        // Checked straight after performLoad(), without draining: the player is readied within the
        // call itself, before the load is given.
        EXPECT_EQ(h.player->prepareCount(), preparesBefore + 1);
        EXPECT_TRUE(loadsAtCall.empty());
        ASSERT_TRUE(drainUntil([&] { return loads().size() > loadsBefore; }));
        drain();
        // Once, right after the load call; later loads (the refused one's retries) do not repeat it.
        EXPECT_EQ(loadsAtCall, std::vector<std::size_t>{1});
        // Ends the round's attempt, so that its retries cannot add loads to the next round's count
        // or reach this round's captured variables.
        Access::cancelAttempt(*controller);
        drain();
    }
}
