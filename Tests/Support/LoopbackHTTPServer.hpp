// A small scriptable HTTP/1.1 server on 127.0.0.1 for tests, on QTcpServer in the test's event loop.
//
//   testsupport::LoopbackHTTPServer server;                  // listens on a free port
//   server.route("/feed.json", {.body = bytes});             // fixed answer for a path
//   server.route("/moved", LoopbackHTTPServer::Response::redirect(302, "/feed.json"));
//   server.route("/archive", {.body = data, .supportsRanges = true});   // 206 and 416 from `body`
//   server.route("/short", {.headers = {{"Content-Length", "5000"}}, .body = first3000});  // early close
//   server.route("/slow", {.body = data, .pieceSize = 1024, .pieceDelay = 20ms});
//   server.route("/stuck", {.body = data, .stallAfter = 0});  // head, then nothing
//   server.route("/live", {.body = mp3, .pieceSize = 1600, .pieceDelay = 100ms, .burst = 64 * 1024,
//                          .slowAfter = 200'000, .slowPieceDelay = 1000ms});  // a station that starts to trickle
//   server.route("/huge", {.body = head, .padding = 60'000'000});  // head + 60 MB of zeros, made as sent
//   server.route("/dynamic", [](const Request& r) { return Response{...}; });
//   co_await downloader.data(server.url("/feed.json"));
//
// Every answer carries "Connection: close" and the connection is closed after the body, so each
// request uses its own connection. "Content-Length" is added unless the response sets it (or is
// chunked); a set value larger than the body makes an early close. As an HTTP proxy (a request
// with an absolute target) it answers a route named by the whole URL, "http://host/path"
// (scheme http whatever was asked, a default port ":80"/":443" left out), before a route of the
// bare path. The server writes no faster than the connection takes the bytes (at most 64 KiB wait
// in its socket), so bytesSent() tells how much a client let through. HEAD answers carry the heads
// of the GET answer and no body. Paths are matched without their query; unknown paths get 404.
// Everything runs on the thread that created the server, which must run its event loop while
// clients talk to it (QNetworkAccessManager does its I/O on a thread of its own).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QTcpServer>

class QTcpSocket;

namespace testsupport {

class LoopbackHTTPServer {
public:
    struct Request {
        std::string method;
        // As sent, query included.
        std::string target;
        // Without the query (and, for a proxy request, without scheme and host).
        std::string path;
        // A proxy request (absolute target): its "host[:port]".
        std::optional<std::string> authority;
        // Names in lower case.
        std::map<std::string, std::string> headers;
        std::string body;

        std::optional<std::string> header(std::string_view lowerCaseName) const;
    };

    struct Response {
        int status = 200;
        // In order; names as given. "Content-Length" here replaces the computed one.
        std::vector<std::pair<std::string, std::string>> headers = {};
        std::string body = {};
        // Answers "Range: bytes=N-" or "bytes=N-M" with 206 and a "Content-Range" cut from
        // `body`, or 416 with "bytes */<size>" when N is at or past the end. Without a Range
        // header the whole body is sent with 200 (or `status`).
        bool supportsRanges = false;
        // Sent with "Transfer-Encoding: chunked", one chunk per piece, then the last chunk.
        bool chunked = false;
        // Waits this long before the head.
        std::chrono::milliseconds delay{0};
        // The body goes out in pieces of this size, with `pieceDelay` between pieces.
        std::size_t pieceSize = 64 * 1024;
        std::chrono::milliseconds pieceDelay{0};
        // The first this many body bytes go out at once, without `pieceDelay` (a station's burst).
        std::size_t burst = 0;
        // From this many body bytes on, the pieces are `slowPieceDelay` apart instead.
        std::optional<std::size_t> slowAfter = {};
        std::chrono::milliseconds slowPieceDelay{0};
        // After this many body bytes nothing more is sent and the connection stays open until the
        // client leaves or the server goes.
        std::optional<std::size_t> stallAfter = {};
        // After this many body bytes the connection is closed (an early close when less than announced).
        std::optional<std::size_t> closeAfter = {};
        // `body` is followed by this many zero bytes, made piece by piece as they are sent, so a
        // huge body costs no memory; the socket's system buffer is kept small, so bytesSent()
        // stays close to what the client took. Not with `supportsRanges`.
        std::size_t padding = 0;

        static Response redirect(int status, std::string location);
        static Response withStatus(int status, std::string body = {});
    };

    using Handler = std::function<Response(const Request&)>;

    LoopbackHTTPServer();
    ~LoopbackHTTPServer();
    LoopbackHTTPServer(const LoopbackHTTPServer&) = delete;
    LoopbackHTTPServer& operator=(const LoopbackHTTPServer&) = delete;

    quint16 port() const;
    // "http://127.0.0.1:<port>" + path.
    std::string url(std::string_view path) const;

    void route(std::string path, Response response);
    void route(std::string path, Handler handler);

    // Every request received so far, in order of arrival.
    const std::vector<Request>& requests() const { return requests_; }
    // Requests for `path` (query ignored).
    std::vector<Request> requestsFor(std::string_view path) const;
    // Connections still open on the server side.
    std::size_t openConnections() const;
    // Bytes of the answers to requests for `path` (head, framing and body) that the sockets have
    // handed to the system so far.
    std::uint64_t bytesSent(std::string_view path) const;

private:
    struct Connection;
    void accept();
    void onReadable(const std::shared_ptr<Connection>& connection);
    void respond(const std::shared_ptr<Connection>& connection, const Request& request);
    void sendPieces(const std::shared_ptr<Connection>& connection);

    QTcpServer server_;
    std::map<std::string, Handler> routes_;
    std::vector<Request> requests_;
    std::vector<std::shared_ptr<Connection>> connections_;
};

} // namespace testsupport
