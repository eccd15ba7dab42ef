/*
 * Drives the feed service from fetch to cache and checks the refresh result, the active feed, the
 * files on disk and the logged metrics. Fixture supplies the shared state: a fake clock, a manual
 * sleeper, a temporary folder and a signer whose key the service trusts. Feeds arrive either
 * through a real HTTP client and a loopback server, or through SlowClient, whose delayed answers
 * come when a test advances the sleeper. Tests of overlapping calls or sleeps spin the event loop
 * until the expected sleeps are registered and then advance, since a sleep registered late would
 * get a later deadline.
 */
#include <gtest/gtest.h>

#include <chrono>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <sodium.h>

#include "Catalog/EngineConfig.hpp"
#include "Core/Iso8601.hpp"
#include "Core/MetricsLog.hpp"
#include "Core/Sleeper.hpp"
#include "Feeds/BundledFeed.hpp"
#include "Feeds/FeedService.hpp"
#include "Feeds/FeedTrust.hpp"
#include "FeedsTestSupport.hpp"
#include "Support/LoopbackHTTPServer.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestSupport.hpp"

using namespace feeds;
using namespace std::chrono_literals;
using testsupport::LoopbackHTTPServer;
using Response = LoopbackHTTPServer::Response;

namespace {

// Fake time begins here, so expected timestamps can be written as exact offsets.
const core::Date start = *core::Iso8601::parse("2026-03-01T00:00:00Z");

// A throwaway Ed25519 key pair. Two instances hold different keys, which is how a feed from an
// untrusted publisher is made.
struct Signer {
    std::string secret; // set by make(), so it comes first
    FeedPublicKey key;

    // Members are initialised in declaration order, so secret is already an empty string when
    // make() fills it. With key declared first, make() would write to a string that does not exist
    // yet.
    Signer()
        : key(make())
    {
    }

    FeedPublicKey make()
    {
        // sodium_init() returns 0 the first time, 1 when the library is already initialised and -1
        // on failure, so several signers in one process pass.
        EXPECT_GE(sodium_init(), 0);
        unsigned char pk[crypto_sign_PUBLICKEYBYTES];
        unsigned char sk[crypto_sign_SECRETKEYBYTES];
        crypto_sign_keypair(pk, sk);
        // The key is binary and may contain zero bytes, so its length is passed explicitly.
        secret.assign(reinterpret_cast<char*>(sk), sizeof sk);
        return *FeedPublicKey::fromRaw(std::string(reinterpret_cast<char*>(pk), sizeof pk));
    }

    // Returns the raw 64-byte signature over the exact bytes of data. The length pointer is null
    // because Ed25519 signatures have a fixed size.
    std::string sign(const std::string& data) const
    {
        std::string signature(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                             reinterpret_cast<const unsigned char*>(secret.data()));
        return signature;
    }
};

// The text depends on the arguments alone, so feedJSON(5) gives identical bytes on each call and
// an older signature still fits. Doubled braces are literal braces for fmt. The second placeholder
// takes a whole expiresAt member with its trailing comma, or nothing, which keeps the JSON well
// formed either way.
std::string feedJSON(std::int64_t revision, std::optional<std::string> expiresAt = std::nullopt)
{
    return fmt::format(R"({{"schema":1,"revision":{},"generatedAt":"2026-01-01T00:00:00Z",{}
      "catalog":{{"genres":[{{"id":"jazz","name":"Jazz","order":1}}],"streams":[
        {{"source":"radio","ref":"https://ice1.somafm.com/sonicuniverse-128-mp3","title":"Sonic Universe",
         "genres":["jazz"],"homepage":"https://somafm.com/sonicuniverse/"}}]}}}})",
                       revision, expiresAt ? "\"expiresAt\":\"" + *expiresAt + "\"," : "");
}

// Builds the feed that the service falls back to when the cache offers nothing it accepts.
LoadedFeed bundledFeed(std::int64_t revision)
{
    auto loaded = BundledFeed::load(feedJSON(revision), "file:///shipped/feed.json", FeedOrigin::bundled,
                                    catalog::EngineConfig::defaults());
    EXPECT_TRUE(loaded) << loaded.error().description();
    return *loaded;
}

// Reads the file afresh on each call, so a test sees events written since its last look. The log
// holds one JSON object per line; parse() throws on a malformed line, which fails the test.
std::vector<nlohmann::json> metricLines(const std::filesystem::path& file)
{
    std::vector<nlohmann::json> lines;
    std::istringstream in(feedtests::readFile(file));
    for (std::string line; std::getline(in, line);)
        lines.push_back(nlohmann::json::parse(line));
    return lines;
}

// Keeps file order, so index 0 is the earliest event of that name.
std::vector<nlohmann::json> events(const std::filesystem::path& file, const std::string& name)
{
    std::vector<nlohmann::json> found;
    for (auto& line : metricLines(file))
        if (line["event"] == name)
            found.push_back(line);
    return found;
}

// Answers after `delay` seconds on the manual sleeper.
class SlowClient final : public RemoteFeedFetching {
public:
    SlowClient(std::shared_ptr<core::ManualSleeper> sleeper, double delay, Result result)
        : sleeper_(std::move(sleeper))
        , delay_(delay)
        , result_(std::move(result))
    {
    }
    const std::string& feedURL() const override { return url_; }
    // Ignores the ETag and the cancellation token: once started, a fetch runs until its delay has
    // passed, which lets a test see what happens to an answer that comes after the budget.
    QCoro::Task<Result> fetch(std::optional<std::string>, core::CancellationToken) const override
    {
        ++*calls;
        // These copies live in the coroutine frame, so nothing is read through this after the
        // sleep.
        auto sleeper = sleeper_;
        auto result = result_;
        // A zero delay answers without suspending and adds nothing to the sleeper's pending count.
        if (delay_ > 0)
            co_await sleeper->sleep(delay_);
        co_return result;
    }
    // fetch() is const but has to count, hence the pointer. The count goes up before the sleep, so
    // it includes fetches still in flight.
    std::shared_ptr<int> calls = std::make_shared<int>(0);

private:
    std::shared_ptr<core::ManualSleeper> sleeper_;
    double delay_;
    Result result_;
    std::string url_ = "https://feed.example.org/feed.json";
};

// Declaration order matters: sleeper and metrics are built from time, and metrics and cache from
// dir. As dir comes first, it is also destroyed last.
struct Fixture {
    testsupport::TempDir dir;
    std::shared_ptr<core::FakeTimeSource> time = std::make_shared<core::FakeTimeSource>(start);
    std::shared_ptr<core::ManualSleeper> sleeper = std::make_shared<core::ManualSleeper>(time);
    std::shared_ptr<core::MetricsLog> metrics = std::make_shared<core::MetricsLog>(dir / "metrics.jsonl", time);
    Signer signer;
    FeedCache cache{dir / "feed"};

    FeedServiceConfiguration configuration(bool withCache = true) const
    {
        return {"0.1.0-dev", FeedTrust({signer.key}), withCache ? std::optional(cache) : std::nullopt,
                FeedSchedule::production()};
    }

    // The closing lambda is the clock for durations. Reading the sleeper's elapsed time makes ms
    // values exact, such as 5000 after advancing 5 s. The shipped revision defaults to 1, below
    // the revisions the tests serve, so the bundled feed does not outrank them.
    std::shared_ptr<FeedService> service(std::shared_ptr<const RemoteFeedFetching> client, std::int64_t shipped = 1)
    {
        auto s = sleeper;
        return FeedService::create(bundledFeed(shipped), configuration(), std::move(client), time, metrics, sleeper,
                                   [s] { return s->elapsed(); });
    }

    // The leading :: is needed because the plain name would find this member, which hides the free
    // function.
    std::vector<nlohmann::json> events(const std::string& name) const { return ::events(dir / "metrics.jsonl", name); }
};

std::shared_ptr<RemoteFeedClient> loopbackClient(const LoopbackHTTPServer& server)
{
    auto client = RemoteFeedClient::create(server.url("/feed.json"), std::nullopt, "Quillbox/test", 5,
                                           RemoteFeedClient::defaultMaxBytes, true);
    EXPECT_TRUE(client);
    return *client;
}

// The task is taken by value, so this coroutine's frame owns it until the result is there.
QCoro::Task<std::optional<FeedRefreshResult>> wrap(QCoro::Task<FeedRefreshResult> task)
{
    co_return co_await std::move(task);
}

// The event loop helper needs a default-constructible value.
FeedRefreshResult finish(QCoro::Task<FeedRefreshResult>&& task)
{
    // wrap() returns a value on its single path, so the optional is filled once the task has
    // finished normally.
    return *testsupport::run(wrap(std::move(task)));
}

// The budget is timed on the manual sleeper, so a slow loopback exchange does not use it up while
// the test leaves the sleeper alone.
FeedRefreshResult refresh(FeedService& service)
{
    return finish(service.refresh(60s));
}

} // namespace

// Follows one feed through its first download, a conditional request answered with 304, and a
// restart from the cache.
TEST(FeedService, FetchesOverLoopbackThenNotModified)
{
    Fixture f;
    LoopbackHTTPServer server;
    const std::string body = feedJSON(5);
    server.route("/feed.json", [&](const LoopbackHTTPServer::Request& request) {
        // Without a matching If-None-Match the full body is sent, so a 304 in the second round
        // shows that the stored ETag was sent back.
        if (request.header("if-none-match") == "\"r5\"")
            return Response{.status = 304};
        return Response{.headers = {{"ETag", "\"r5\""}}, .body = body};
    });
    // The signature is served beside the feed, under the same path with .sig added, and covers
    // exactly the bytes of body.
    server.route("/feed.json.sig", Response{.body = f.signer.sign(body)});
    auto service = f.service(loopbackClient(server));
    int changes = 0;
    service->setOnChange([&](const LoadedFeed& feed) {
        ++changes;
        EXPECT_EQ(feed.document.revision, 5);
    });

    auto first = refresh(*service);
    ASSERT_EQ(first.outcome, FeedRefreshOutcome::updated(5)) << first.outcome.description();
    EXPECT_TRUE(first.changed);
    EXPECT_EQ(first.active.origin, FeedOrigin::fetched);
    EXPECT_EQ(changes, 1);
    ASSERT_TRUE(f.cache.read());
    EXPECT_EQ(f.cache.read()->body, body);
    EXPECT_EQ(f.cache.readMeta()->etag, "\"r5\"");
    // The highest accepted revision is kept in a file of its own beside the cached feed; the
    // rollback test relies on it.
    EXPECT_EQ(feedtests::readFile(f.dir / "feed" / FeedService::floorFileName), "{\"revision\":5}\n");

    auto fetched = f.events("feed.fetched");
    ASSERT_EQ(fetched.size(), 1u);
    EXPECT_EQ(fetched[0]["status"], 200);
    EXPECT_EQ(fetched[0]["revision"], 5);
    // Counts the feed body alone, without the signature.
    EXPECT_EQ(fetched[0]["bytes"], body.size());
    EXPECT_EQ(fetched[0]["keyID"], f.signer.key.keyID());
    EXPECT_EQ(fetched[0]["etag"], true);
    EXPECT_EQ(fetched[0]["url"], server.url("/feed.json"));
    EXPECT_TRUE(fetched[0].contains("ms"));
    EXPECT_TRUE(fetched[0].contains("warnings"));

    // Moves the clock so that a rewritten fetchedAt can be told from the one stored by the first
    // refresh.
    f.time->advance(100);
    auto second = refresh(*service);
    EXPECT_EQ(second.outcome, FeedRefreshOutcome::notModified());
    EXPECT_FALSE(second.changed);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(server.requestsFor("/feed.json").back().header("if-none-match"), "\"r5\"");
    // A 304 renews the fetch time although the body stays the same. The next refresh is counted
    // from it: 43200 s, or 12 hours, later.
    EXPECT_EQ(f.cache.readMeta()->fetchedAt, f.time->now());
    EXPECT_EQ(f.cache.readMeta()->etag, "\"r5\"");
    EXPECT_EQ(service->nextRefresh(), f.time->now() + 43200s);

    fetched = f.events("feed.fetched");
    ASSERT_EQ(fetched.size(), 2u);
    EXPECT_EQ(fetched[1]["status"], 304);
    EXPECT_EQ(fetched[1]["bytes"], 0);
    // A 304 carries no body, so bytes is 0, while the revision is that of the feed still in use.
    EXPECT_EQ(fetched[1]["revision"], 5);

    auto status = f.events("feed.status");
    ASSERT_EQ(status.size(), 2u);
    EXPECT_EQ(status[0]["outcome"], "updated");
    EXPECT_EQ(status[0]["status"], 200);
    EXPECT_EQ(status[0]["changed"], true);
    EXPECT_EQ(status[0]["activeRevision"], 5);
    EXPECT_EQ(status[0]["activeOrigin"], "fetched");
    EXPECT_EQ(status[1]["outcome"], "notModified");
    EXPECT_EQ(status[1]["status"], 304);
    EXPECT_EQ(status[1]["changed"], false);

    // A new service over the same folder starts from the cache.
    auto restarted = f.service(loopbackClient(server));
    // The origin changes from fetched to cached because the feed now comes from disk, before any
    // refresh has run.
    EXPECT_EQ(restarted->active().origin, FeedOrigin::cached);
    EXPECT_EQ(restarted->active().document.revision, 5);
}

// An HTTP error leaves the bundled feed active and brings the next attempt forward to one hour,
// against 12 hours after a successful check.
TEST(FeedService, FetchFailures)
{
    for (int code : {404, 500}) {
        // A fresh fixture per status code starts an empty metrics file, so the count of one below
        // holds in both rounds.
        Fixture f;
        LoopbackHTTPServer server;
        server.route("/feed.json", Response::withStatus(code));
        auto service = f.service(loopbackClient(server));
        auto result = refresh(*service);
        EXPECT_EQ(result.outcome,
                  FeedRefreshOutcome::failed(RemoteFeedError::httpStatus(code, server.url("/feed.json"))));
        EXPECT_FALSE(result.changed);
        EXPECT_EQ(result.active.origin, FeedOrigin::bundled);
        EXPECT_EQ(service->nextRefresh(), f.time->now() + 3600s);
        auto status = f.events("feed.status");
        ASSERT_EQ(status.size(), 1u);
        EXPECT_EQ(status[0]["status"], code);
        EXPECT_EQ(status[0]["outcome"], "failed");
        EXPECT_EQ(status[0]["error"], fmt::format("HTTP {} from {}", code, server.url("/feed.json")));
    }
}

// The signature is correct for the body but made with a key outside the trust list. Revision 9 is
// above the shipped 1, so age cannot be the reason for the refusal.
TEST(FeedService, RejectsFeedSignedByUntrustedKey)
{
    Fixture f;
    Signer stranger;
    LoopbackHTTPServer server;
    const std::string body = feedJSON(9);
    server.route("/feed.json", Response{.body = body});
    server.route("/feed.json.sig", Response{.body = stranger.sign(body)});
    auto service = f.service(loopbackClient(server));

    auto result = refresh(*service);
    EXPECT_EQ(result.outcome, FeedRefreshOutcome::rejected(FeedRejection::signature()));
    EXPECT_EQ(result.active.origin, FeedOrigin::bundled);
    EXPECT_FALSE(service->cached());
    EXPECT_FALSE(f.cache.read());
    auto rejected = f.events("feed.rejected");
    ASSERT_EQ(rejected.size(), 1u);
    EXPECT_EQ(rejected[0]["reason"], "signature");
    EXPECT_EQ(rejected[0]["status"], 200);
    EXPECT_EQ(rejected[0]["bytes"], body.size());
    // The revision is logged even though the signature failed, so it comes from an unverified body
    // and serves as a diagnostic.
    EXPECT_EQ(rejected[0]["revision"], 9);
    EXPECT_EQ(rejected[0]["url"], server.url("/feed.json"));
    EXPECT_EQ(f.events("feed.status").at(0)["reason"], "signature");
}

TEST(FeedService, OldSignedFeedAfterClearedCacheIsRollback)
{
    Fixture f;
    LoopbackHTTPServer server;
    // Both handlers capture body by reference and sign on request, so assigning a new text later
    // changes the feed and its signature together.
    std::string body = feedJSON(5);
    server.route("/feed.json", [&](const LoopbackHTTPServer::Request&) { return Response{.body = body}; });
    server.route("/feed.json.sig",
                 [&](const LoopbackHTTPServer::Request&) { return Response{.body = f.signer.sign(body)}; });
    {
        auto service = f.service(loopbackClient(server));
        EXPECT_EQ(refresh(*service).outcome, FeedRefreshOutcome::updated(5));
    }

    // The cache is gone (or unreadable); the endpoint replays an older feed that is validly signed.
    f.cache.clear();
    body = feedJSON(3);
    auto service = f.service(loopbackClient(server));
    EXPECT_EQ(service->active().origin, FeedOrigin::bundled);
    auto result = refresh(*service);
    // Revision 3 is newer than the bundled 1, yet it is refused because the stored floor of 5
    // outlives clear(). The arguments are the offered revision and the floor.
    EXPECT_EQ(result.outcome, FeedRefreshOutcome::rejected(FeedRejection::rollback(3, 5)));
    EXPECT_EQ(result.active.origin, FeedOrigin::bundled);
    EXPECT_FALSE(f.cache.read());

    // An older feed put straight into the cache is not made active either.
    ASSERT_TRUE(f.cache.store(body, f.signer.sign(body), {std::nullopt, start, 3}));
    auto restarted = f.service(loopbackClient(server));
    EXPECT_EQ(restarted->active().origin, FeedOrigin::bundled);

    // The same revision again is fine.
    body = feedJSON(5);
    // The floor refuses lower revisions, not equal ones; otherwise a lost cache could not be
    // filled again until the publisher raised the revision.
    EXPECT_EQ(refresh(*restarted).outcome, FeedRefreshOutcome::updated(5));
    EXPECT_EQ(restarted->active().document.revision, 5);
}

// Launch callers share one fetch and one deadline, counted from the first call. The fetch takes 10
// s against a budget of 5 s, so both callers time out while it carries on.
TEST(FeedService, TwoLaunchRefreshesShareOneBudget)
{
    Fixture f;
    Signer& signer = f.signer;
    const std::string body = feedJSON(7);
    auto client = std::make_shared<SlowClient>(f.sleeper, 10,
                                               RemoteFeedFetchResult::fetched({body, signer.sign(body), std::nullopt}));
    auto service = f.service(client);
    int changes = 0;
    service->setOnChange([&](const LoadedFeed&) { ++changes; });

    auto first = service->launchRefresh(5s);
    f.sleeper->advance(1);
    auto second = service->launchRefresh(5s);
    // The three sleeps are the client's 10 s delay and one budget wait for each caller. Advancing
    // before they exist would shift their deadlines.
    ASSERT_TRUE(testsupport::spinUntil([&] { return f.sleeper->pendingCount() == 3; }));
    // Time is now 1 + 4 = 5 s. A budget of its own would let the second caller wait until 6 s, but
    // it ends here too and also reports 5000 ms.
    f.sleeper->advance(4);
    auto firstResult = finish(std::move(first));
    auto secondResult = finish(std::move(second));
    EXPECT_EQ(firstResult.outcome, FeedRefreshOutcome::timedOut());
    EXPECT_EQ(firstResult.ms, 5000);
    EXPECT_EQ(secondResult.outcome, FeedRefreshOutcome::timedOut());
    EXPECT_EQ(secondResult.ms, 5000);
    auto status = f.events("feed.status");
    // Two callers timed out, but the shared launch logs a single status. Its HTTP status is 0
    // because no response had arrived.
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0]["outcome"], "timedOut");
    EXPECT_EQ(status[0]["status"], 0);
    EXPECT_EQ(status[0]["budgetMs"], 5000);
    EXPECT_EQ(status[0]["ms"], 5000);
    EXPECT_EQ(status[0]["activeRevision"], 1);
    EXPECT_EQ(status[0]["activeOrigin"], "bundled");

    // At 5 + 5 = 10 s the client answers. The late feed is still applied, with a second status
    // event and one change callback.
    f.sleeper->advance(5);
    ASSERT_TRUE(testsupport::spinUntil([&] { return f.events("feed.status").size() == 2; }));
    EXPECT_EQ(changes, 1);
    auto third = finish(service->launchRefresh(5s));
    EXPECT_EQ(third.outcome, FeedRefreshOutcome::updated(7));
    EXPECT_TRUE(third.changed);
    // A call after the end gets the stored result, whose duration is that of the whole fetch and
    // not of this call.
    EXPECT_EQ(third.ms, 10000);
    // Every later caller gets the same launch result, whole.
    auto fourth = finish(service->launchRefresh(5s));
    EXPECT_EQ(fourth.active, third.active);
    EXPECT_EQ(fourth.active.url, third.active.url);
    EXPECT_FALSE(fourth.active.url.empty());
    EXPECT_EQ(*client->calls, 1);
    status = f.events("feed.status");
    EXPECT_EQ(status[1]["outcome"], "updated");
    EXPECT_EQ(status[1]["changed"], true);
    EXPECT_EQ(status[1]["activeRevision"], 7);
}

// Overlapping refresh() calls join the fetch in flight, so a failure reaches both with the same
// error and duration.
TEST(FeedService, ConcurrentRefreshesShareOneFetch)
{
    Fixture f;
    auto client = std::make_shared<SlowClient>(f.sleeper, 2, std::unexpected(RemoteFeedError::timedOut()));
    auto service = f.service(client);
    auto a = service->refresh(60s);
    auto b = service->refresh(60s);
    // The client's 2 s delay is the earliest deadline; the 60 s budgets lie behind it.
    ASSERT_TRUE(testsupport::spinUntil([&] { return f.sleeper->nextDeadline() == 2.0; }));
    f.sleeper->advance(2);
    auto ra = finish(std::move(a));
    auto rb = finish(std::move(b));
    EXPECT_EQ(ra.outcome, FeedRefreshOutcome::failed(RemoteFeedError::timedOut()));
    EXPECT_EQ(ra.outcome, rb.outcome);
    EXPECT_EQ(ra.ms, rb.ms);
    EXPECT_EQ(*client->calls, 1);
}

// A missing key and a missing client each switch fetching off with a reason of their own. The
// first service has a working client, so its empty trust list alone disables it.
TEST(FeedService, DisabledWithoutKeyOrClient)
{
    Fixture f;
    auto noKey = FeedService::create(
        bundledFeed(1), {"0.1.0-dev", FeedTrust(), std::nullopt, FeedSchedule::production()},
        std::make_shared<SlowClient>(f.sleeper, 0, RemoteFeedFetchResult::notModified()), f.time, f.metrics, f.sleeper);
    EXPECT_FALSE(noKey->isFetching());
    EXPECT_EQ(refresh(*noKey).outcome, FeedRefreshOutcome::disabled("no trusted feed key in this build"));

    auto noClient = f.service(nullptr);
    EXPECT_EQ(refresh(*noClient).outcome, FeedRefreshOutcome::disabled("no feed URL"));
    // Nobody advances the sleeper here, so a loop that slept would hang the test. It logs no
    // status either: the two counted below come from the refresh() calls.
    testsupport::run(noClient->runPeriodicRefresh(60s, 900)); // returns at once
    auto status = f.events("feed.status");
    ASSERT_EQ(status.size(), 2u);
    EXPECT_EQ(status[0]["status"], 0);
    EXPECT_EQ(status[0]["reason"], "no trusted feed key in this build");
}

// The loop sleeps at most 900 s at a time, so a wait of 2000 s becomes 900 + 900 + 200.
TEST(FeedService, PeriodicLoopSleepsInSteps)
{
    Fixture f;
    auto client = std::make_shared<SlowClient>(f.sleeper, 0, RemoteFeedFetchResult::notModified());
    // A cached feed fetched 41200 s ago: the next refresh is due in 2000 s.
    const std::string body = feedJSON(4);
    ASSERT_TRUE(f.cache.store(body, f.signer.sign(body), {"\"e\"", start - 41200s, 4}));
    auto service = f.service(client);
    // The stored fetch time counts across restarts: -41200 + 43200 = 2000 s from now.
    EXPECT_EQ(service->nextRefresh(), start + 2000s);

    core::CancellationSource stop;
    auto loop = service->runPeriodicRefresh(60s, 900, stop.token());
    for (double expected : {900.0, 1800.0, 2000.0}) {
        ASSERT_TRUE(testsupport::spinUntil([&] { return f.sleeper->pendingCount() == 1; }));
        EXPECT_EQ(f.sleeper->nextDeadline(), expected);
        EXPECT_EQ(*client->calls, 0);
        // Advances exactly to the deadline: by 900, 900 and then 200 s.
        f.sleeper->advance(*f.sleeper->nextDeadline() - f.sleeper->elapsed());
    }
    ASSERT_TRUE(testsupport::spinUntil([&] { return *client->calls == 1; }));
    ASSERT_TRUE(testsupport::spinUntil([&] { return f.sleeper->pendingCount() == 1; }));
    // The 304 puts the next refresh 43200 s away, so the loop is back to a full 900 s step. A
    // pending count of one also shows that no budget wait was left behind.
    EXPECT_EQ(f.sleeper->nextDeadline(), 2000.0 + 900.0);
    stop.cancel();
    // Finishes only if cancelling wakes the loop from its sleep, as the sleeper is not advanced
    // again.
    testsupport::run(std::move(loop));
}

// peekRevision() reads the revision from a body of up to 2 MiB and gives nothing for larger input,
// for non-integers or for text that is not JSON.
TEST(FeedService, PeekRevision)
{
    const std::string tail = ",\"x\":\"";
    // Returns a JSON object of exactly size bytes. The start takes 20 bytes and the closing quote
    // and brace 2, so 2097152 needs 2097130 letters. A size below 22 would wrap the unsigned
    // subtraction.
    auto padded = [&](std::size_t size) {
        std::string body = "{\"revision\":12" + tail;
        body += std::string(size - body.size() - 2, 'a') + "\"}";
        return body;
    };
    EXPECT_EQ(peekRevision(padded(2'097'152)), 12);
    EXPECT_EQ(peekRevision(padded(2'097'153)), std::nullopt);
    EXPECT_EQ(peekRevision("{\"revision\":1.5}"), std::nullopt);
    EXPECT_EQ(peekRevision("{\"revision\":\"3\"}"), std::nullopt);
    EXPECT_EQ(peekRevision("not json"), std::nullopt);
}

// The signature matches, so the refusal comes from reading the body as a feed and not from the
// trust check.
TEST(FeedService, RejectsBodyThatIsNotAFeed)
{
    Fixture f;
    LoopbackHTTPServer server;
    const std::string body = "<html>hello</html>";
    server.route("/feed.json", Response{.body = body});
    server.route("/feed.json.sig", Response{.body = f.signer.sign(body)});
    auto service = f.service(loopbackClient(server));
    auto result = refresh(*service);
    const auto* rejected = std::get_if<FeedRefreshOutcome::Rejected>(&result.outcome.payload());
    ASSERT_TRUE(rejected) << result.outcome.description();
    ASSERT_EQ(rejected->rejection.kind(), FeedRejection::Kind::invalid);
    // The message starts from the path of the cache's feed file, not from the URL. Just this part
    // is compared, which leaves the parser's wording free to change.
    EXPECT_TRUE(rejected->rejection.description().find(f.cache.feedFile().string() + ": ") != std::string::npos)
        << rejected->rejection.description();
    auto metric = f.events("feed.rejected").at(0);
    EXPECT_EQ(metric["reason"], "invalid");
    // There is no revision to read in this body, so the field is left out instead of being written
    // as null.
    EXPECT_FALSE(metric.contains("revision"));
}
