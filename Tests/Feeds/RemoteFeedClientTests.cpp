#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>
#include <sodium.h>

#include <QCoreApplication>
#include <QEvent>

#include "Feeds/FeedPublicKey.hpp"
#include "Feeds/FeedSignature.hpp"
#include "Feeds/FeedTrust.hpp"
#include "Feeds/RemoteFeedClient.hpp"
#include "Support/LoopbackHTTPServer.hpp"
#include "Support/TestSupport.hpp"

using namespace feeds;
using namespace std::chrono_literals;
using testsupport::LoopbackHTTPServer;
using Response = LoopbackHTTPServer::Response;

namespace {

const std::string feedBody = R"({"schema":1,"revision":7})";
const std::string signatureBody(64, 's');

std::shared_ptr<RemoteFeedClient> clientFor(const LoopbackHTTPServer& server, double timeout = 5,
                                            std::int64_t maxBytes = RemoteFeedClient::defaultMaxBytes)
{
    auto client =
        RemoteFeedClient::create(server.url("/feed.json"), std::nullopt, "Quillbox/test", timeout, maxBytes, true);
    EXPECT_TRUE(client.has_value());
    return *client;
}

RemoteFeedFetching::Result fetch(const RemoteFeedClient& client, std::optional<std::string> etag = std::nullopt)
{
    return testsupport::run(client.fetch(std::move(etag)));
}

// Whether no thread of this process is a network manager's request thread, once the objects
// let go of have been deleted.
bool networkThreadsGone()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name.starts_with("QNetworkAccess"))
            return false;
    }
    return true;
}

} // namespace

TEST(FeedURLPolicy, Table)
{
    struct Case {
        const char* url;
        bool loopback;
        bool allowed;
    };
    const Case cases[] = {
        {"https://feed.example.org/feed.json", false, true},
        {"HTTPS://Feed.Example.org/feed.json", false, true},
        {"http://feed.example.org/feed.json", false, false},
        {"http://feed.example.org/feed.json", true, false},
        {"http://127.0.0.1:8080/feed.json", false, false},
        {"http://127.0.0.1:8080/feed.json", true, true},
        {"http://LOCALHOST/feed.json", true, true},
        {"http://[::1]:80/feed.json", true, true},
        {"http://127.0.0.2/feed.json", true, false},
        {"http://localhost.example.org/feed.json", true, false},
        {"https://user@feed.example.org/feed.json", false, false},
        {"https://user:secret@feed.example.org/feed.json", false, false},
        {"https://@feed.example.org/feed.json", false, false},
        {"https:///feed.json", false, false},
        {"https:feed.json", false, false},
        {"//feed.example.org/feed.json", false, false},
        {"ftp://feed.example.org/feed.json", true, false},
        {"file:///etc/passwd", true, false},
        {"https://feed example.org/", false, false},
        {"", false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FeedURLPolicy::isAllowed(c.url, c.loopback), c.allowed) << c.url << " loopback " << c.loopback;
}

TEST(RemoteFeedClient, ConstructionRefusesInsecureURLs)
{
    auto plain = RemoteFeedClient::create("http://feed.example.org/feed.json", std::nullopt, "ua", 20, 10, false);
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error(), RemoteFeedError::insecureURL("http://feed.example.org/feed.json"));
    EXPECT_EQ(plain.error().description(), "refused URL http://feed.example.org/feed.json (HTTPS only)");

    EXPECT_FALSE(RemoteFeedClient::create("http://127.0.0.1/feed.json", std::nullopt, "ua", 20, 10, false));
    EXPECT_TRUE(RemoteFeedClient::create("http://127.0.0.1/feed.json", std::nullopt, "ua", 20, 10, true));

    auto badSignature = RemoteFeedClient::create("https://feed.example.org/feed.json", "http://feed.example.org/x.sig",
                                                 "ua", 20, 10, false);
    ASSERT_FALSE(badSignature);
    EXPECT_EQ(badSignature.error(), RemoteFeedError::insecureURL("http://feed.example.org/x.sig"));

    // No path to derive the signature from.
    auto noPath = RemoteFeedClient::create("https://feed.example.org/", std::nullopt, "ua", 20, 10, false);
    ASSERT_FALSE(noPath);
    EXPECT_EQ(noPath.error(), RemoteFeedError::insecureURL("https://feed.example.org/.sig"));

    auto good = RemoteFeedClient::create("https://feed.example.org/feed.json?x=1", std::nullopt, "ua", 20, 10, false);
    ASSERT_TRUE(good);
    EXPECT_EQ((*good)->signatureURL(), "https://feed.example.org/feed.json.sig");
}

TEST(RemoteFeedClient, FetchesFeedAndSignatureWithHeaders)
{
    LoopbackHTTPServer server;
    server.route("/feed.json", Response{.headers = {{"ETag", "\"v7\""}, {"Set-Cookie", "id=1"}}, .body = feedBody});
    server.route("/feed.json.sig", Response{.body = signatureBody});
    auto client = clientFor(server);

    auto first = fetch(*client);
    ASSERT_TRUE(first) << first.error().description();
    EXPECT_EQ(*first, RemoteFeedFetchResult::fetched({feedBody, signatureBody, "\"v7\""}));
    auto second = fetch(*client);
    ASSERT_TRUE(second);

    const auto& requests = server.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].path, "/feed.json");
    EXPECT_EQ(requests[1].path, "/feed.json.sig");
    for (const auto& request : requests) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.header("user-agent"), "Quillbox/test");
        EXPECT_EQ(request.header("accept"), "*/*");
        EXPECT_EQ(request.header("accept-language"), "*");
        EXPECT_EQ(request.header("if-none-match"), std::nullopt);
        // The cookie the feed answer set is never sent back.
        EXPECT_EQ(request.header("cookie"), std::nullopt);
    }
}

TEST(RemoteFeedClient, KeepsNoConnectionBetweenRefreshes)
{
    LoopbackHTTPServer server;
    server.route("/feed.json", Response{.headers = {{"ETag", "\"v7\""}}, .body = feedBody});
    server.route("/feed.json.sig", Response{.body = signatureBody});
    auto client = clientFor(server);

    ASSERT_TRUE(fetch(*client));
    // Refreshes are a day apart: the finished one lets Qt's request thread (and with it its
    // connections) go.
    ASSERT_TRUE(testsupport::spinUntil([] { return networkThreadsGone(); }));

    // The next one, on a connection of its own, works as the first did.
    auto second = fetch(*client, "\"v7\"");
    ASSERT_TRUE(second) << second.error().description();
    EXPECT_EQ(*second, RemoteFeedFetchResult::fetched({feedBody, signatureBody, "\"v7\""}));
    ASSERT_EQ(server.requests().size(), 4u);
    EXPECT_EQ(server.requests()[2].header("if-none-match"), "\"v7\"");
    EXPECT_TRUE(testsupport::spinUntil([] { return networkThreadsGone(); }));
}

TEST(RemoteFeedClient, NotModified)
{
    struct Case {
        const char* name;
        std::optional<std::string> sent;
        std::vector<std::pair<std::string, std::string>> headers;
        RemoteFeedFetching::Result expected;
    };
    const std::vector<Case> cases = {
        {"with ETag, answer carries it", "\"v7\"", {{"ETag", "\"v7\""}}, RemoteFeedFetchResult::notModified()},
        {"with ETag, answer without one", "\"v7\"", {}, RemoteFeedFetchResult::notModified()},
        {"without ETag", std::nullopt, {}, std::unexpected(RemoteFeedError::unexpectedNotModified())},
    };
    for (const auto& c : cases) {
        LoopbackHTTPServer server;
        server.route("/feed.json", Response{.status = 304, .headers = c.headers});
        server.route("/feed.json.sig", Response{.body = signatureBody});
        auto client = clientFor(server);
        EXPECT_EQ(fetch(*client, c.sent), c.expected) << c.name;
        ASSERT_EQ(server.requests().size(), 1u) << c.name;
        EXPECT_EQ(server.requests()[0].header("if-none-match"), c.sent) << c.name;
    }

    // A 304 for the signature is never expected.
    LoopbackHTTPServer server;
    server.route("/feed.json", Response{.body = feedBody});
    server.route("/feed.json.sig", Response{.status = 304});
    auto client = clientFor(server);
    EXPECT_EQ(fetch(*client, "\"v7\""), std::unexpected(RemoteFeedError::unexpectedNotModified()));
}

TEST(RemoteFeedClient, HTTPStatusFailures)
{
    for (int status : {404, 500}) {
        LoopbackHTTPServer server;
        server.route("/feed.json", Response::withStatus(status, "nope"));
        auto client = clientFor(server);
        auto result = fetch(*client);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), RemoteFeedError::httpStatus(status, server.url("/feed.json")));
        EXPECT_EQ(result.error().httpStatusCode(), status);
        EXPECT_EQ(result.error().description(), fmt::format("HTTP {} from {}", status, server.url("/feed.json")));
        // The signature is not asked for after a failed feed request.
        EXPECT_EQ(server.requests().size(), 1u);
    }

    LoopbackHTTPServer server;
    server.route("/feed.json", Response{.body = feedBody});
    auto client = clientFor(server);
    EXPECT_EQ(fetch(*client), std::unexpected(RemoteFeedError::httpStatus(404, server.url("/feed.json.sig"))));
}

TEST(RemoteFeedClient, SizeLimits)
{
    const std::int64_t limit = RemoteFeedClient::defaultMaxBytes;
    struct Case {
        const char* name;
        Response feed;
        Response signature;
        std::optional<RemoteFeedError> error;
    };
    const std::string atLimit(static_cast<std::size_t>(limit), 'a');
    const std::string overLimit(static_cast<std::size_t>(limit) + 1, 'a');
    const std::vector<Case> cases = {
        {"feed of exactly the limit", {.body = atLimit}, {.body = std::string(1024, 's')}, std::nullopt},
        {"feed one byte over", {.body = overLimit}, {.body = signatureBody}, RemoteFeedError::tooLarge(limit)},
        {"feed over, chunked without a length",
         {.body = overLimit, .chunked = true},
         {.body = signatureBody},
         RemoteFeedError::tooLarge(limit)},
        // The head announces too much and no body byte is ever sent.
        {"announced length over",
         {.headers = {{"Content-Length", std::to_string(limit + 1)}}, .body = "", .stallAfter = 0},
         {.body = signatureBody},
         RemoteFeedError::tooLarge(limit)},
        {"signature of 1,025 bytes",
         {.body = feedBody},
         {.body = std::string(1025, 's')},
         RemoteFeedError::tooLarge(1024)},
    };
    for (const auto& c : cases) {
        LoopbackHTTPServer server;
        server.route("/feed.json", c.feed);
        server.route("/feed.json.sig", c.signature);
        auto client = clientFor(server);
        auto result = fetch(*client);
        if (c.error) {
            ASSERT_FALSE(result) << c.name;
            EXPECT_EQ(result.error(), *c.error) << c.name;
        } else {
            ASSERT_TRUE(result) << c.name << ": " << result.error().description();
            EXPECT_EQ(result->response->body.size(), atLimit.size()) << c.name;
        }
    }
    EXPECT_EQ(RemoteFeedError::tooLarge(limit).description(), "response larger than 2097152 bytes");
}

TEST(RemoteFeedClient, TimesOut)
{
    struct Case {
        const char* name;
        Response feed;
    };
    // Under the default 5 s limit the first and last would succeed: the error is the 0.3 s limit's.
    const std::vector<Case> cases = {
        {"no head at all", {.body = feedBody, .delay = 2s}},
        {"head then a stall", {.body = feedBody, .stallAfter = 3}},
        // Bytes keep coming but the whole transfer takes too long.
        {"slow trickle", {.body = std::string(64, 'a'), .pieceSize = 1, .pieceDelay = 20ms}},
    };
    for (const auto& c : cases) {
        LoopbackHTTPServer server;
        server.route("/feed.json", c.feed);
        auto client = clientFor(server, 0.3);
        auto result = fetch(*client);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error(), RemoteFeedError::timedOut()) << c.name;
        EXPECT_EQ(result.error().description(), "timed out");
    }
}

TEST(RemoteFeedClient, Redirects)
{
    LoopbackHTTPServer server;
    server.route("/feed.json", Response::redirect(302, "/moved/feed.json"));
    server.route("/moved/feed.json", Response{.body = feedBody});
    server.route("/feed.json.sig", Response::redirect(307, server.url("/moved/feed.json.sig")));
    server.route("/moved/feed.json.sig", Response{.body = signatureBody});
    server.route("/away.json", Response::redirect(301, "http://feed.example.org/feed.json"));
    server.route("/up.json", Response::redirect(302, "https://user:pw@127.0.0.1/feed.json"));
    server.route("/loop.json", Response::redirect(302, "/loop.json"));

    auto client = clientFor(server);
    auto followed = fetch(*client);
    ASSERT_TRUE(followed) << followed.error().description();
    EXPECT_EQ(followed->response->body, feedBody);
    EXPECT_EQ(followed->response->signature, signatureBody);

    // Off loopback over plain http, or with credentials: not followed, the 3xx is the answer.
    for (auto [path, status] : {std::pair{"/away.json", 301}, std::pair{"/up.json", 302}}) {
        auto away = RemoteFeedClient::create(server.url(path), server.url("/feed.json.sig"), "ua", 5, 100, true);
        ASSERT_TRUE(away);
        auto result = fetch(**away);
        ASSERT_FALSE(result) << path;
        EXPECT_EQ(result.error(), RemoteFeedError::httpStatus(status, server.url(path)));
    }

    auto looping = RemoteFeedClient::create(server.url("/loop.json"), std::nullopt, "ua", 5, 100, true);
    ASSERT_TRUE(looping);
    auto result = fetch(**looping);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().httpStatusCode(), 302);
}

TEST(RemoteFeedClient, TransportFailureAndCancellation)
{
    std::string closedURL;
    {
        LoopbackHTTPServer gone;
        closedURL = gone.url("/feed.json");
    }
    auto client = RemoteFeedClient::create(closedURL, std::nullopt, "ua", 5, 100, true);
    ASSERT_TRUE(client);
    auto refused = fetch(**client);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(std::holds_alternative<RemoteFeedError::Transport>(refused.error().payload()))
        << refused.error().description();
    EXPECT_FALSE(refused.error().description().empty());

    LoopbackHTTPServer server;
    server.route("/feed.json", Response{.body = feedBody, .stallAfter = 0});
    auto stalled = clientFor(server);
    core::CancellationSource source;
    auto task = stalled->fetch(std::nullopt, source.token());
    ASSERT_TRUE(testsupport::spinUntil([&] { return server.requests().size() == 1; }));
    source.cancel();
    EXPECT_EQ(testsupport::run(std::move(task)), std::unexpected(RemoteFeedError::transport("cancelled")));
}

TEST(RemoteFeedClient, FeedSignedByUntrustedKeyDoesNotVerify)
{
    ASSERT_GE(sodium_init(), 0);
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(pk, sk);
    unsigned char otherPK[crypto_sign_PUBLICKEYBYTES];
    unsigned char otherSK[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(otherPK, otherSK);
    std::string signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(feedBody.data()), feedBody.size(), sk);

    LoopbackHTTPServer server;
    server.route("/feed.json", Response{.body = feedBody});
    server.route("/feed.json.sig", Response{.body = signature});
    auto client = clientFor(server);
    auto result = fetch(*client);
    ASSERT_TRUE(result);
    const auto signer = *FeedPublicKey::fromRaw(std::string(reinterpret_cast<char*>(pk), sizeof pk));
    const auto stranger = *FeedPublicKey::fromRaw(std::string(reinterpret_cast<char*>(otherPK), sizeof otherPK));
    // Bytes arrive exactly as sent, so the signer's key verifies them and no other does.
    EXPECT_EQ(FeedSignature::verify(result->response->signature, result->response->body, FeedTrust({signer})), signer);
    EXPECT_EQ(FeedSignature::verify(result->response->signature, result->response->body, FeedTrust({stranger})),
              std::nullopt);
}
