// Downloads the feed and its detached signature from the feed endpoint: HTTPS only, conditional
// on the cached ETag, size-capped while the body streams in, without cookies, cache or credentials.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <qcoro/qcorotask.h>

#include "Core/Cancellation.hpp"
#include "Feeds/RemoteFeedError.hpp"

namespace feeds {

namespace FeedURLPolicy {
// https to any host; plain http only to a loopback host and only when allowed; never userinfo.
bool isAllowed(std::string_view url, bool allowLoopbackHTTP);
} // namespace FeedURLPolicy

struct RemoteFeedResponse {
    std::string body;
    std::string signature;
    // The feed response's ETag header.
    std::optional<std::string> etag;

    bool operator==(const RemoteFeedResponse&) const = default;
};

struct RemoteFeedFetchResult {
    enum class Kind { fetched, notModified };

    Kind kind = Kind::notModified;
    // Present exactly for `fetched`.
    std::optional<RemoteFeedResponse> response;

    static RemoteFeedFetchResult fetched(RemoteFeedResponse response) { return {Kind::fetched, std::move(response)}; }
    static RemoteFeedFetchResult notModified() { return {Kind::notModified, std::nullopt}; }

    bool operator==(const RemoteFeedFetchResult&) const = default;
};

class RemoteFeedFetching {
public:
    using Result = std::expected<RemoteFeedFetchResult, RemoteFeedError>;

    virtual ~RemoteFeedFetching() = default;
    virtual const std::string& feedURL() const = 0;
    // A cancelled token ends the fetch with transport "cancelled".
    virtual QCoro::Task<Result> fetch(std::optional<std::string> ifNoneMatch, core::CancellationToken token) const = 0;
    QCoro::Task<Result> fetch(std::optional<std::string> ifNoneMatch) const
    {
        return fetch(std::move(ifNoneMatch), {});
    }
};

// Use on the thread that created it (the main thread). Fetches hold the network session alive,
// so the client may go while one is still running.
class RemoteFeedClient final : public RemoteFeedFetching {
public:
    static constexpr std::int64_t defaultMaxBytes = 2'097'152;
    static constexpr std::int64_t signatureMaxBytes = 1'024;

    // Refuses a feed or signature URL that FeedURLPolicy does not allow. Without `signatureURL`
    // the signature is the feed URL's path plus ".sig". `timeout` bounds each request's idle time
    // and its whole transfer, redirects included.
    static std::expected<std::shared_ptr<RemoteFeedClient>, RemoteFeedError>
    create(std::string feedURL, std::optional<std::string> signatureURL, std::string userAgent, double timeout,
           std::int64_t maxBytes, bool allowLoopbackHTTP);

    ~RemoteFeedClient() override;
    RemoteFeedClient(const RemoteFeedClient&) = delete;
    RemoteFeedClient& operator=(const RemoteFeedClient&) = delete;

    const std::string& feedURL() const override { return feedURL_; }
    const std::string& signatureURL() const { return signatureURL_; }
    const std::string& userAgent() const { return userAgent_; }
    std::int64_t maxBytes() const { return maxBytes_; }
    double timeout() const { return timeout_; }

    using RemoteFeedFetching::fetch;
    QCoro::Task<Result> fetch(std::optional<std::string> ifNoneMatch, core::CancellationToken token) const override;

    struct Session;

private:
    RemoteFeedClient(std::string feedURL, std::string signatureURL, std::string userAgent, std::int64_t maxBytes,
                     double timeout, bool allowLoopbackHTTP);

    std::string feedURL_;
    std::string signatureURL_;
    std::string userAgent_;
    std::int64_t maxBytes_;
    double timeout_;
    std::shared_ptr<Session> session_;
};

} // namespace feeds
