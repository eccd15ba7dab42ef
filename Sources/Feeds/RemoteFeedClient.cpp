/*
 * Fetches a feed and its detached signature over HTTP and hands back both as raw bytes, or reports
 * that the feed is unchanged. create() admits only addresses that pass the URL policy, and fetch()
 * copies the settings into fetchFrom(), which runs get() for the feed and then, if a body came,
 * for the signature. Each get() loops over redirect hops: receive() streams an answer under a size
 * limit and a deadline, and answerStatus() turns its end into a status or an error. The signature
 * is not verified here.
 */
#include "Feeds/RemoteFeedClient.hpp"

#include "Core/NoCookies.hpp"

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cstdint>

#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QTimer>

#include "Core/HTTPReply.hpp"
#include "Core/Numbers.hpp"
#include "Core/URLSplitter.hpp"
#include "Feeds/FeedEndpoint.hpp"

namespace feeds {

namespace FeedURLPolicy {

namespace {
std::string lower(std::string text)
{
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char above 127 can be.
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}
} // namespace

bool isAllowed(std::string_view url, bool allowLoopbackHTTP)
{
    const auto parts = core::URLSplitter::split(url);
    if (!parts || !parts->scheme)
        return false;
    const std::string scheme = lower(*parts->scheme);
    if (!parts->host || parts->host->empty())
        return false;
    const std::string host = lower(*parts->host);
    // Any userinfo, even an empty one, could carry credentials.
    if (parts->userinfo)
        return false;
    if (scheme == "https")
        return true;
    // The IPv6 loopback is matched with and without brackets, so the result does not depend on
    // which form the splitter returns.
    if (scheme == "http" && allowLoopbackHTTP)
        return host == "127.0.0.1" || host == "::1" || host == "[::1]" || host == "localhost";
    return false;
}

} // namespace FeedURLPolicy

namespace {

// Redirects are followed by hand so that each target passes the URL policy.
constexpr int maxRedirects = 16;

QString urlText(const QUrl& url)
{
    return url.toString(QUrl::FullyEncoded);
}

// One answer as it came in, before its status is read.
struct Received {
    core::HTTPReplyEnd end = core::HTTPReplyEnd::finished;
    // Set when the body was refused while it streamed in.
    std::optional<RemoteFeedError> failure;
    std::string body;
    // Set before the abort, since the deadline's abort and a plain one both end as `aborted`.
    bool deadlinePassed = false;
};

struct GetResult {
    // None for a 304 answer.
    std::optional<std::string> body;
    std::optional<std::string> etag;
};

} // namespace

// Settings that running fetches share with the client; shared ownership keeps them alive if the
// client goes first.
struct RemoteFeedClient::Session {
    std::string userAgent;
    // In seconds, and per document: the signature's get() starts a fresh one, so a whole fetch may
    // take about twice this.
    double timeout = 0;
    bool allowLoopbackHTTP = false;
};

namespace {

using GetOutcome = std::expected<GetResult, RemoteFeedError>;

std::optional<std::int64_t> announcedLength(QNetworkReply* reply)
{
    if (!reply->hasRawHeader("Content-Length"))
        return std::nullopt;
    const auto value = core::Numbers::parseUnsigned(reply->rawHeader("Content-Length").trimmed().toStdString());
    if (!value)
        return std::nullopt;
    // Clamped before the cast: 2^63 would otherwise turn negative and slip under the limit check
    // in receive().
    return static_cast<std::int64_t>(std::min<std::uint64_t>(*value, INT64_MAX));
}

// One hop's request: from the network only, with no cookies, no stored credentials and
// redirects left to the caller.
QNetworkRequest requestFor(const QUrl& url, const std::string& userAgent, const std::optional<std::string>& ifNoneMatch)
{
    QNetworkRequest request = core::plainRequest(url, userAgent);
    request.setRawHeader("Accept", "*/*");
    request.setRawHeader("Accept-Language", "*");
    if (ifNoneMatch)
        request.setRawHeader("If-None-Match", QByteArray::fromStdString(*ifNoneMatch));
    return request;
}

// Streams one answer in: the body of a 200 answer up to `limit`, dropped for any other.
// `remaining` bounds the whole transfer as well as each idle stretch.
QCoro::Task<Received> receive(core::HTTPReply& reply, QNetworkReply* network, std::chrono::milliseconds remaining,
                              std::int64_t limit)
{
    Received received;
    // The whole transfer, not only each idle stretch, is bounded.
    QTimer whole;
    whole.setSingleShot(true);
    QObject::connect(&whole, &QTimer::timeout, network, [&] {
        received.deadlinePassed = true;
        reply.abort();
    });
    whole.start(remaining);

    // Asked again at each signal, because the status is not known until the headers have arrived.
    auto isOK = [network] { return network->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200; };
    auto fail = [&](RemoteFeedError error) {
        // Only the first error is kept; the abort that follows may raise further signals, which
        // the handlers then ignore.
        if (!received.failure)
            received.failure = std::move(error);
        reply.abort();
    };
    const auto head = QObject::connect(network, &QNetworkReply::metaDataChanged, network, [&] {
        if (received.failure || !isOK())
            return;
        // An announced size over the limit is refused before the body is read. The header may be
        // missing or wrong, so drain() counts the real bytes as well.
        const auto announced = announcedLength(network);
        if (announced && *announced > limit)
            return fail(RemoteFeedError::tooLarge(limit));
        // The capacity is capped at the limit, and a missing length reserves nothing.
        received.body.reserve(static_cast<std::size_t>(std::min(announced.value_or(0), limit)));
    });
    auto drain = [&] {
        // An aborted reply is closed and can no longer be read.
        if (received.failure || !network->isOpen())
            return;
        const QByteArray chunk = network->readAll();
        if (!isOK())
            return; // bodies of other answers are dropped
        // Checked before appending, so the body never exceeds the limit: with a limit of 100 and
        // 90 bytes held, a chunk of 10 fits and one of 11 fails.
        if (static_cast<std::int64_t>(received.body.size()) + chunk.size() > limit)
            return fail(RemoteFeedError::tooLarge(limit));
        received.body.append(chunk.constData(), static_cast<std::size_t>(chunk.size()));
    };
    const auto data = QObject::connect(network, &QNetworkReply::readyRead, network, drain);

    received.end = co_await reply.finished();
    whole.stop();
    // Picks up bytes still buffered when the reply finished.
    drain();
    // The handlers refer to locals of this coroutine, while the reply lives on in the caller; left
    // connected, a later signal would reach destroyed variables.
    QObject::disconnect(head);
    QObject::disconnect(data);
    co_return received;
}

// The answer's HTTP status, or why there is none: a refused body, a cancel, the deadline,
// a transport failure or an answer that is not HTTP.
std::expected<int, RemoteFeedError> answerStatus(const Received& received, const core::HTTPReply& reply)
{
    // Comes first because fail() aborts the reply, so a refused body would otherwise be reported
    // as a cancel.
    if (received.failure)
        return std::unexpected(*received.failure);
    switch (received.end) {
    case core::HTTPReplyEnd::cancelled:
        return std::unexpected(RemoteFeedError::transport("cancelled"));
    case core::HTTPReplyEnd::timedOut:
        return std::unexpected(RemoteFeedError::timedOut());
    case core::HTTPReplyEnd::aborted:
        if (received.deadlinePassed)
            return std::unexpected(RemoteFeedError::timedOut());
        return std::unexpected(RemoteFeedError::transport("cancelled"));
    case core::HTTPReplyEnd::redirectRefused:
    case core::HTTPReplyEnd::finished:
        break;
    }
    // Timeouts noticed by the transport are folded into the same error as the deadline, so callers
    // see one kind.
    if (const auto transport = reply.transportError(received.end)) {
        if (transport->kind == core::HTTPTransportError::Kind::timedOut
            || transport->code == QNetworkReply::TimeoutError)
            return std::unexpected(RemoteFeedError::timedOut());
        return std::unexpected(RemoteFeedError::transport(transport->kind == core::HTTPTransportError::Kind::network
                                                              ? transport->message
                                                              : transport->description()));
    }
    const auto status = reply.status();
    if (!status)
        return std::unexpected(RemoteFeedError::notHTTP());
    return *status;
}

// Where a redirect leads, when it is one and its target passes the URL policy.
std::optional<QUrl> redirectTarget(int status, const core::HTTPReply& reply, const QUrl& responseURL,
                                   bool allowLoopbackHTTP)
{
    // Other 3xx answers, 304 among them, are not redirects here.
    const bool isRedirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    if (!isRedirect)
        return std::nullopt;
    const auto location = reply.header("Location");
    if (!location)
        return std::nullopt;
    // A relative Location is resolved against the address that answered, so "/b/feed.json" stays
    // on that host. The policy is applied to the resolved address, which stops an https feed from
    // being led to plain http elsewhere.
    const QUrl target = responseURL.resolved(QUrl(QString::fromStdString(*location), QUrl::StrictMode));
    if (!target.isValid() || !FeedURLPolicy::isAllowed(urlText(target).toStdString(), allowLoopbackHTTP))
        return std::nullopt;
    return target;
}

using Manager = std::unique_ptr<QNetworkAccessManager, core::DeleteLater>;

// A manager for one refresh, gone with it: between refreshes (a day apart) nothing of Qt's
// network stack is kept, its connection, its request thread and their memory included.
Manager makeManager()
{
    Manager manager(new QNetworkAccessManager());
    manager->setCookieJar(new core::NoCookies());
    manager->setCache(nullptr);
    // Keeps Qt from following a redirect itself, which would bypass redirectTarget().
    manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // Replies are still read after they finish, by the last drain() and by answerStatus(), so the
    // manager must not delete them.
    manager->setAutoDeleteReplies(false);
    return manager;
}

// One document by GET, following allowed redirects by hand, all within the session's
// timeout.
QCoro::Task<GetOutcome> get(QNetworkAccessManager& manager, std::shared_ptr<RemoteFeedClient::Session> session,
                            std::string url, std::optional<std::string> ifNoneMatch, std::int64_t limit,
                            core::CancellationToken token)
{
    using namespace std::chrono;
    // A zero or negative timeout becomes 1 ms, so the budget stays positive; 2.5 seconds gives
    // 2500 ms.
    const auto budget = duration_cast<milliseconds>(duration<double>(std::max(session->timeout, 0.001)));
    const auto deadline = steady_clock::now() + budget;
    QUrl current(QString::fromStdString(url), QUrl::StrictMode);

    for (int hop = 0;; ++hop) {
        if (token.isCancelled())
            co_return std::unexpected(RemoteFeedError::transport("cancelled"));
        // Each hop gets only what is left: with a 10-second budget, a redirect that took 4 seconds
        // leaves 6 for the next request. Less than a whole millisecond rounds down to zero and
        // counts as timed out.
        const auto remaining = duration_cast<milliseconds>(deadline - steady_clock::now());
        if (remaining <= milliseconds(0))
            co_return std::unexpected(RemoteFeedError::timedOut());

        // The validator is sent on each hop, because a redirect's target may be the one that
        // answers 304.
        QNetworkReply* network = manager.get(requestFor(current, session->userAgent, ifNoneMatch));
        core::HTTPReply reply(network, token, {.idleTimeout = remaining});

        Received received = co_await receive(reply, network, remaining, limit);

        const auto status = answerStatus(received, reply);
        if (!status)
            co_return std::unexpected(status.error());
        const QUrl responseURL = reply.url().isEmpty() ? current : reply.url();

        if (*status == 304)
            co_return GetResult{std::nullopt, reply.header("ETag") ? reply.header("ETag") : ifNoneMatch};
        if (*status == 200)
            co_return GetResult{std::move(received.body), reply.header("ETag")};

        // Hops 0 to 15 may redirect, so at most 17 requests are made. A redirect beyond that, or
        // one whose target is refused, falls through and is reported with its own status, such as
        // 302.
        if (hop < maxRedirects) {
            if (auto target = redirectTarget(*status, reply, responseURL, session->allowLoopbackHTTP)) {
                current = *target;
                continue;
            }
        }
        co_return std::unexpected(RemoteFeedError::httpStatus(*status, urlText(responseURL).toStdString()));
    }
}

QCoro::Task<RemoteFeedFetching::Result> fetchFrom(std::shared_ptr<RemoteFeedClient::Session> session,
                                                  std::string feedURL, std::string signatureURL, std::int64_t maxBytes,
                                                  std::optional<std::string> ifNoneMatch, core::CancellationToken token)
{
    // Recorded before ifNoneMatch is moved into get(); a 304 is acceptable only when a validator
    // was sent.
    const bool conditional = ifNoneMatch.has_value();
    // The feed and its signature share one manager, so the second request can reuse the connection.
    const Manager manager = makeManager();
    // The manager is passed by reference, which holds because this coroutine's frame owns it until
    // both requests are done.
    auto feed = co_await get(*manager, session, feedURL, std::move(ifNoneMatch), maxBytes, token);
    if (!feed)
        co_return std::unexpected(feed.error());
    if (!feed->body) {
        if (conditional)
            co_return RemoteFeedFetchResult::notModified();
        co_return std::unexpected(RemoteFeedError::unexpectedNotModified());
    }
    // Requested only once a new feed body is in, with its own smaller limit and no validator, so a
    // 304 here is an error. If this request fails, the feed body is discarded with it.
    auto signature =
        co_await get(*manager, session, signatureURL, std::nullopt, RemoteFeedClient::signatureMaxBytes, token);
    if (!signature)
        co_return std::unexpected(signature.error());
    if (!signature->body)
        co_return std::unexpected(RemoteFeedError::unexpectedNotModified());
    co_return RemoteFeedFetchResult::fetched({std::move(*feed->body), std::move(*signature->body), feed->etag});
}

} // namespace

std::expected<std::shared_ptr<RemoteFeedClient>, RemoteFeedError>
RemoteFeedClient::create(std::string feedURL, std::optional<std::string> signatureURL, std::string userAgent,
                         double timeout, std::int64_t maxBytes, bool allowLoopbackHTTP)
{
    if (!FeedURLPolicy::isAllowed(feedURL, allowLoopbackHTTP))
        return std::unexpected(RemoteFeedError::insecureURL(feedURL));
    // An explicit signature address wins over the one derived from the feed's. Either must pass
    // the policy on its own; a refused derived one is reported as the feed address plus ".sig".
    std::optional<std::string> signature = signatureURL ? signatureURL : FeedEndpoint::signatureURL(feedURL);
    if (!signature || !FeedURLPolicy::isAllowed(*signature, allowLoopbackHTTP))
        return std::unexpected(RemoteFeedError::insecureURL(signatureURL ? *signatureURL : feedURL + ".sig"));
    return std::shared_ptr<RemoteFeedClient>(new RemoteFeedClient(
        std::move(feedURL), std::move(*signature), std::move(userAgent), maxBytes, timeout, allowLoopbackHTTP));
}

RemoteFeedClient::RemoteFeedClient(std::string feedURL, std::string signatureURL, std::string userAgent,
                                   std::int64_t maxBytes, double timeout, bool allowLoopbackHTTP)
    : feedURL_(std::move(feedURL))
    , signatureURL_(std::move(signatureURL))
    , userAgent_(std::move(userAgent))
    , maxBytes_(maxBytes)
    , timeout_(timeout)
    , session_(std::make_shared<Session>())
{
    session_->userAgent = userAgent_;
    session_->timeout = timeout;
    session_->allowLoopbackHTTP = allowLoopbackHTTP;
}

// Running fetches hold the session and their own managers.
RemoteFeedClient::~RemoteFeedClient() = default;

// Not a coroutine itself: everything is copied or moved into fetchFrom(), so the running task
// never touches `this` and may outlive the client.
QCoro::Task<RemoteFeedFetching::Result> RemoteFeedClient::fetch(std::optional<std::string> ifNoneMatch,
                                                                core::CancellationToken token) const
{
    return fetchFrom(session_, feedURL_, signatureURL_, maxBytes_, std::move(ifNoneMatch), std::move(token));
}

} // namespace feeds
