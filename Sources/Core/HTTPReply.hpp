// Cancellable awaiting of one QNetworkReply: aborted when a token is cancelled (from any thread),
// when the transfer stays idle too long, or when a redirect would go somewhere less safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <QUrl>
#include <qcoro/qcorotask.h>

#include "Core/Cancellation.hpp"

class QNetworkReply;

namespace core {

// A failure below HTTP: connection, TLS, time-out, a refused redirect.
struct HTTPTransportError {
    enum class Kind {
        // The platform's own network error; `code` is the QNetworkReply::NetworkError.
        network,
        // Nothing arrived for the request's idle time-out.
        timedOut,
        // A redirect to a scheme other than http or https, or from https to http.
        redirectRefused,
    };

    Kind kind = Kind::network;
    std::int32_t code = 0;
    std::string message = {};

    static HTTPTransportError network(std::int32_t code, std::string message)
    {
        return {Kind::network, code, std::move(message)};
    }
    static HTTPTransportError timedOut() { return {Kind::timedOut, 0, {}}; }
    // `message` names the two schemes, never the URLs.
    static HTTPTransportError redirectRefused(std::string message)
    {
        return {Kind::redirectRefused, 0, std::move(message)};
    }

    // "network error 1: Connection refused", "timed out", "redirect refused: https to http".
    std::string description() const;

    bool operator==(const HTTPTransportError&) const = default;
};

// How an awaited reply ended.
enum class HTTPReplyEnd {
    // By itself: a response (of any status) or a network error.
    finished,
    // The caller's token was cancelled.
    cancelled,
    // Idle past the time-out.
    timedOut,
    // A redirect failed the scheme guard.
    redirectRefused,
    // Aborted through abort() by its owner.
    aborted,
};

// Owns one reply for its whole life. Create it right after the request is issued, before the
// event loop runs again, so that no signal is missed; use it on the reply's thread. The reply is
// aborted at most once, and never after it has failed by itself.
//
// Follow redirects by hand (QNetworkRequest::ManualRedirectPolicy, each target checked with
// redirectAllowed()): Qt 6.4's UserVerifiedRedirectPolicy fails on the second hop of a chain.
// A reply that Qt follows itself is still guarded: a refused redirect ends it.
class HTTPReply {
public:
    struct Options {
        // The reply is aborted when no header or body byte has come for this long.
        std::chrono::milliseconds idleTimeout{std::chrono::seconds(60)};
    };

    HTTPReply(QNetworkReply* reply, CancellationToken token, Options options);
    // Aborts a reply still running; the reply is deleted later.
    ~HTTPReply();
    HTTPReply(const HTTPReply&) = delete;
    HTTPReply& operator=(const HTTPReply&) = delete;

    QNetworkReply* reply() const { return reply_; }

    // Resumes when the reply has finished (at once if it already has). Await it once.
    QCoro::Task<HTTPReplyEnd> finished();

    // Ends the reply from the event loop, never inside the caller's frame, so it is safe from
    // the reply's own signal handlers. finished() then gives `aborted` unless another cause came first.
    // A 4xx or 5xx answer is not aborted while its body is short (64 KiB): the body is dropped and
    // the reply ends by itself, since Qt warns when such a reply is aborted before its own error.
    void abort();

    // The status code of the HTTP response, or none when no response head came.
    std::optional<int> status() const;
    // The response header's value as Latin-1 text, or none.
    std::optional<std::string> header(const char* name) const;
    // The URL of the response, after followed redirects.
    QUrl url() const;

    // After finished(): the transport failure, or none. Statuses of 400 and above are HTTP
    // answers, not transport failures; a connection the server closed after the head is
    // reported as `network` with QNetworkReply::RemoteHostClosedError.
    std::optional<HTTPTransportError> transportError(HTTPReplyEnd end) const;

    // Redirects may go to http or https only, and never from https down to http.
    static bool redirectAllowed(const QUrl& from, const QUrl& to);

    struct State;

private:
    QNetworkReply* reply_;
    std::shared_ptr<State> state_;
    CancellationRegistration registration_;
};

} // namespace core
