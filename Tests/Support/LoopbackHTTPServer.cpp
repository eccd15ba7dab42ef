/*
 * Reads one request per connection, finds its route, turns the route's answer into a head and a
 * sending plan, and sends the body piece by piece. Control runs from accept() through onReadable()
 * and respond() to sendPieces(), which returns whenever it has to wait and is called again by a
 * timer or by the socket's bytesWritten signal. The plan and its progress live in a Connection
 * shared by the signal handlers and the server's list. That list keeps closed connections too, so
 * byte counts outlive the sockets.
 */
#include "Support/LoopbackHTTPServer.hpp"

#include <algorithm>
#include <charconv>

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace testsupport {

namespace {

// Changes ASCII letters only, whatever the locale, which is enough for header names.
std::string lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The result points into `text`, so the caller's string must outlive it.
std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// Accepts digits only, over the whole text: "", "-1", "12x" and a value too large for 64 bits all
// give nullopt.
std::optional<std::uint64_t> parseNumber(std::string_view text)
{
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

const char* reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 416:
        return "Range Not Satisfiable";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        // Keeps the status line complete for codes not listed: 429 becomes "429 Status".
        return "Status";
    }
}

// Only the stored names are lowered here, so `lowerName` must already be in lower case.
bool hasHeader(const std::vector<std::pair<std::string, std::string>>& headers, std::string_view lowerName)
{
    return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return lower(h.first) == lowerName; });
}

} // namespace

std::optional<std::string> LoopbackHTTPServer::Request::header(std::string_view lowerCaseName) const
{
    // The lookup is exact and onReadable() stores names in lower case, so "Range" would find
    // nothing where "range" does.
    auto it = headers.find(std::string(lowerCaseName));
    if (it == headers.end())
        return std::nullopt;
    return it->second;
}

LoopbackHTTPServer::Response LoopbackHTTPServer::Response::redirect(int status, std::string location)
{
    Response response;
    response.status = status;
    response.headers.emplace_back("Location", std::move(location));
    return response;
}

LoopbackHTTPServer::Response LoopbackHTTPServer::Response::withStatus(int status, std::string body)
{
    Response response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

namespace {

// The server writes more only while less than this waits in a socket.
constexpr qint64 sendHighWater = 64 * 1024;

} // namespace

// One accepted socket with its unparsed input and the state of its answer. While sending, `sent`
// <= `limit` <= `length` holds: `length` is the full body with padding, `limit` is where sending
// stops.
struct LoopbackHTTPServer::Connection {
    // Becomes null once the socket has deleted itself after a disconnect, so code that may run
    // later tests it first.
    QPointer<QTcpSocket> socket;
    QByteArray input;
    bool answered = false;
    std::string path;
    // Counts all bytes the socket reports as written, head and chunk framing included, while
    // `sent` counts body bytes only.
    std::uint64_t written = 0;
    // Waiting for the socket to take what it holds before more is written.
    bool draining = false;
    // What is still to be sent of the body (`body`, then zeros up to `length`), and how.
    std::string body;
    std::size_t length = 0;
    std::size_t sent = 0;
    std::size_t limit = 0;
    bool chunked = false;
    // On reaching `limit`, keep the connection open instead of closing it.
    bool stall = false;
    std::size_t pieceSize = 0;
    std::chrono::milliseconds pieceDelay{0};
    std::size_t burst = 0;
    std::optional<std::size_t> slowAfter;
    std::chrono::milliseconds slowPieceDelay{0};

    // The wait before the next piece, once `sent` bytes are out.
    std::chrono::milliseconds delayAfter(std::size_t sentSoFar) const
    {
        // The burst is tested first, so it wins where it overlaps the slow part. With burst 65536,
        // slowAfter 200000 and delays of 100 ms and 1000 ms, the wait is 0 after 1600 bytes, 100
        // ms after 65536 and 1000 ms after 200000.
        if (sentSoFar < burst)
            return std::chrono::milliseconds(0);
        if (slowAfter && sentSoFar >= *slowAfter)
            return slowPieceDelay;
        return pieceDelay;
    }
};

LoopbackHTTPServer::LoopbackHTTPServer()
{
    // Port 0 lets the system pick a free port, which port() then reports.
    server_.listen(QHostAddress(QHostAddress::LocalHost), 0);
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] { accept(); });
}

LoopbackHTTPServer::~LoopbackHTTPServer()
{
    server_.close();
    for (auto& connection : connections_) {
        if (connection->socket) {
            // Must come before abort(), which emits disconnected: no handler may run while the
            // server is being torn down. This also removes the deleteLater() handler, so the
            // sockets are deleted with their parent, `server_`.
            QObject::disconnect(connection->socket, nullptr, nullptr, nullptr);
            connection->socket->abort();
        }
    }
}

quint16 LoopbackHTTPServer::port() const
{
    return server_.serverPort();
}

std::string LoopbackHTTPServer::url(std::string_view path) const
{
    return "http://127.0.0.1:" + std::to_string(port()) + std::string(path);
}

void LoopbackHTTPServer::route(std::string path, Response response)
{
    // Wraps the fixed answer in a handler that returns a copy each time, so respond() treats both
    // kinds of route alike. A second route for the same path replaces the first.
    routes_[std::move(path)] = [response = std::move(response)](const Request&) { return response; };
}

void LoopbackHTTPServer::route(std::string path, Handler handler)
{
    routes_[std::move(path)] = std::move(handler);
}

std::vector<LoopbackHTTPServer::Request> LoopbackHTTPServer::requestsFor(std::string_view path) const
{
    std::vector<Request> out;
    for (const auto& request : requests_) {
        if (request.path == path)
            out.push_back(request);
    }
    return out;
}

std::uint64_t LoopbackHTTPServer::bytesSent(std::string_view path) const
{
    std::uint64_t total = 0;
    // Closed connections are still in the list, so their bytes keep counting.
    for (const auto& connection : connections_) {
        if (connection->answered && connection->path == path)
            total += connection->written;
    }
    return total;
}

std::size_t LoopbackHTTPServer::openConnections() const
{
    return static_cast<std::size_t>(std::count_if(connections_.begin(), connections_.end(), [](const auto& c) {
        // A socket that is closing but not yet gone is not counted.
        return c->socket && c->socket->state() == QAbstractSocket::ConnectedState;
    }));
}

void LoopbackHTTPServer::accept()
{
    // Takes all pending connections, so one signal may serve several of them.
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        auto connection = std::make_shared<Connection>();
        connection->socket = socket;
        socket->setParent(&server_);
        connections_.push_back(connection);
        // The handlers own the Connection, while the Connection only watches its socket, so there
        // is no ownership cycle. Deleting the socket drops the handlers and their shares.
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, connection] { onReadable(connection); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [socket] { socket->deleteLater(); });
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [this, connection, socket](qint64 bytes) {
            connection->written += static_cast<std::uint64_t>(bytes);
            // Resumes only a sender that stopped because the socket was full. During a timed pause
            // `draining` is false, so this cannot start a second sender beside the timer. The flag
            // is cleared first because sendPieces() may set it again.
            if (connection->draining && socket->bytesToWrite() < sendHighWater) {
                connection->draining = false;
                sendPieces(connection);
            }
        });
    }
}

// Runs on every arrival of data and parses the collected input from the start until head and body
// are complete. Until then it stores nothing but the input, so a request that comes in several
// parts is logged once.
void LoopbackHTTPServer::onReadable(const std::shared_ptr<Connection>& connection)
{
    QTcpSocket* socket = connection->socket;
    if (!socket)
        return;
    connection->input += socket->readAll();
    // Further input on an answered connection is read but never answered.
    if (connection->answered)
        return;
    const qsizetype headEnd = connection->input.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        // Gives up on a client that sends more than 64 KiB without ending its head.
        if (connection->input.size() > 64 * 1024)
            socket->abort();
        return;
    }
    Request request;
    const std::string head = connection->input.left(headEnd).toStdString();
    // The head was cut before the blank line, so without headers this is npos, the request line is
    // the whole head and the header loop below is skipped.
    std::size_t lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    const auto firstSpace = requestLine.find(' ');
    const auto secondSpace = requestLine.find(' ', firstSpace + 1);
    // If the first search fails, `firstSpace + 1` wraps to 0 and the second search fails too, so
    // both cases end here.
    if (firstSpace == std::string::npos || secondSpace == std::string::npos) {
        socket->abort();
        return;
    }
    request.method = requestLine.substr(0, firstSpace);
    request.target = requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    request.path = request.target.substr(0, request.target.find('?'));
    // A proxy request names the whole URL: "http://host[:port]/path?query".
    if (request.target.starts_with("http://") || request.target.starts_with("https://")) {
        const std::size_t hostStart = request.target.find("//") + 2;
        const std::size_t pathStart = request.target.find_first_of("/?", hostStart);
        request.authority = request.target.substr(hostStart, pathStart == std::string::npos ? std::string::npos
                                                                                            : pathStart - hostStart);
        const std::string rest = pathStart == std::string::npos ? std::string("/") : request.target.substr(pathStart);
        request.path = rest.substr(0, rest.find('?'));
        if (request.path.empty())
            request.path = "/";
    }
    while (lineEnd != std::string::npos && lineEnd < head.size()) {
        const std::size_t start = lineEnd + 2;
        // npos marks the last header line, which runs to the end of the head and ends the loop.
        lineEnd = head.find("\r\n", start);
        const std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        request.headers[lower(trim(std::string_view(line).substr(0, colon)))] =
            std::string(trim(std::string_view(line).substr(colon + 1)));
    }
    std::size_t bodyLength = 0;
    // A missing or unreadable length counts as no body.
    if (auto length = request.header("content-length"))
        bodyLength = parseNumber(*length).value_or(0);
    const qsizetype bodyStart = headEnd + 4;
    // The body is still incomplete; the next readyRead parses everything again.
    if (connection->input.size() - bodyStart < static_cast<qsizetype>(bodyLength))
        return;
    request.body = connection->input.mid(bodyStart, static_cast<qsizetype>(bodyLength)).toStdString();
    connection->answered = true;
    connection->path = request.path;
    // Logged before respond(), so a handler already sees its own request in requests(). The local
    // copy is passed on because a reference into the vector could dangle when it grows.
    requests_.push_back(request);
    respond(connection, request);
}

// Picks the route, applies ranges, writes the head and fills in the Connection for sendPieces().
void LoopbackHTTPServer::respond(const std::shared_ptr<Connection>& connection, const Request& request)
{
    Response response;
    // Some clients (FFmpeg) name the default port: "host:80" finds the route of "host".
    std::string host = request.authority.value_or("");
    for (std::string_view port : {":80", ":443"}) {
        if (host.ends_with(port)) {
            host.resize(host.size() - port.size());
            break;
        }
    }
    const std::string absolute = request.authority ? "http://" + host + request.path : std::string();
    if (auto proxied = routes_.find(absolute); request.authority && proxied != routes_.end())
        response = proxied->second(request);
    else if (auto it = routes_.find(request.path); it != routes_.end())
        response = it->second(request);
    else
        response = Response::withStatus(404, "not found");

    std::string body = response.body;
    int status = response.status;
    auto headers = response.headers;
    if (response.supportsRanges) {
        headers.emplace_back("Accept-Ranges", "bytes");
        if (auto range = request.header("range"); range && range->rfind("bytes=", 0) == 0) {
            const std::string ranges = range->substr(6);
            const auto dash = ranges.find('-');
            // A range without a readable start, such as "bytes=-500", gives nullopt here, and the
            // whole body goes out with the route's own status.
            const auto first = parseNumber(std::string_view(ranges).substr(0, dash));
            std::optional<std::uint64_t> last;
            if (dash != std::string::npos && dash + 1 < ranges.size())
                last = parseNumber(std::string_view(ranges).substr(dash + 1));
            const std::uint64_t size = body.size();
            // An empty body always ends here, so `size - 1` below cannot wrap.
            if (first && *first >= size) {
                status = 416;
                headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
                body.clear();
            } else if (first) {
                // With a body of 10 bytes, "bytes=4-6" sends 3 bytes as "bytes 4-6/10", while
                // "bytes=4-" and "bytes=4-99" both end at 9 and send 6.
                const std::uint64_t end = std::min<std::uint64_t>(last.value_or(size - 1), size - 1);
                status = 206;
                headers.emplace_back("Content-Range", "bytes " + std::to_string(*first) + "-" + std::to_string(end)
                                                          + "/" + std::to_string(size));
                body = body.substr(*first, end - *first + 1);
            }
        }
    }

    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) + "\r\n";
    for (const auto& [name, value] : headers)
        head += name + ": " + value + "\r\n";
    // Chunks mark their own end, so no length is computed. Otherwise a length set by the route is
    // kept, even when it differs from the body's.
    if (response.chunked)
        head += "Transfer-Encoding: chunked\r\n";
    else if (!hasHeader(headers, "content-length"))
        head += "Content-Length: " + std::to_string(body.size() + response.padding) + "\r\n";
    head += "Connection: close\r\n\r\n";

    std::size_t length = body.size() + response.padding;
    // Done after the head is built, so a HEAD answer still announces the length of the GET answer.
    if (request.method == "HEAD") {
        body.clear();
        length = 0;
    }
    connection->body = std::move(body);
    connection->length = length;
    connection->sent = 0;
    connection->limit = length;
    connection->stall = false;
    if (response.closeAfter)
        connection->limit = std::min(connection->limit, *response.closeAfter);
    // Stalling counts only if it comes no later than the close. With length 5000 and closeAfter
    // 3000, stallAfter 1000 stops at 1000 and stays open, while stallAfter 4000 is ignored and the
    // connection closes at 3000.
    if (response.stallAfter && *response.stallAfter <= connection->limit) {
        connection->limit = *response.stallAfter;
        connection->stall = true;
    }
    if (response.padding > 0)
        connection->socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 128 * 1024);
    connection->chunked = response.chunked;
    // With a size of 0 the loop in sendPieces() would never advance.
    connection->pieceSize = std::max<std::size_t>(response.pieceSize, 1);
    connection->pieceDelay = response.pieceDelay;
    connection->burst = response.burst;
    connection->slowAfter = response.slowAfter;
    connection->slowPieceDelay = response.slowPieceDelay;

    auto sendHead = [this, connection, head] {
        if (!connection->socket)
            return;
        connection->socket->write(head.data(), static_cast<qint64>(head.size()));
        sendPieces(connection);
    };
    // The socket is the timer's context, so the head is not sent once the socket has been deleted
    // during the delay.
    if (response.delay.count() > 0)
        QTimer::singleShot(response.delay, connection->socket, sendHead);
    else
        sendHead();
}

// Sends from where it last stopped. It leaves in one of three ways: the socket is full and
// bytesWritten resumes it, a pause is due and a timer resumes it, or `limit` is reached and the
// answer ends. At most one resumption is pending, so no piece goes out twice.
void LoopbackHTTPServer::sendPieces(const std::shared_ptr<Connection>& connection)
{
    QTcpSocket* socket = connection->socket;
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    while (connection->sent < connection->limit) {
        // The exact opposite of the test in the bytesWritten handler. Bytes are waiting at this
        // point, so the signal that resumes sending is still to come.
        if (socket->bytesToWrite() >= sendHighWater) {
            connection->draining = true;
            return;
        }
        std::size_t size = std::min(connection->pieceSize, connection->limit - connection->sent);
        // A piece does not cross the end of the burst or the start of the slow part.
        if (connection->sent < connection->burst)
            size = std::min(size, connection->burst - connection->sent);
        // Both cuts leave at least one byte and make `sent` land exactly on the boundary, where
        // delayAfter() changes its answer.
        if (connection->slowAfter && connection->sent < *connection->slowAfter)
            size = std::min(size, *connection->slowAfter - connection->sent);
        // Past the end of `body` the piece starts empty, as substr() would throw there, and
        // resize() adds the zeros. With a body of 10, padding of 100 and pieces of 64, the first
        // piece is 10 body bytes and 54 zeros, the second 46 zeros.
        std::string piece = connection->sent < connection->body.size() ? connection->body.substr(connection->sent, size)
                                                                       : std::string();
        piece.resize(size, '\0');
        if (connection->chunked) {
            char hex[32];
            // Chunk sizes are written in hexadecimal: 1600 becomes "640".
            auto [end, ec] = std::to_chars(hex, hex + sizeof hex, size, 16);
            (void)ec;
            piece = std::string(hex, end) + "\r\n" + piece + "\r\n";
        }
        socket->write(piece.data(), static_cast<qint64>(piece.size()));
        connection->sent += size;
        const std::chrono::milliseconds wait = connection->delayAfter(connection->sent);
        // No wait after the last piece, so the end of the answer follows at once.
        if (wait.count() > 0 && connection->sent < connection->limit) {
            QTimer::singleShot(wait, socket, [this, connection] { sendPieces(connection); });
            return;
        }
    }
    if (connection->stall)
        return;
    // The closing chunk is sent only after the whole body, so a chunked answer cut short by
    // closeAfter reaches the client as incomplete.
    if (connection->chunked && connection->limit == connection->length)
        socket->write("0\r\n\r\n");
    // Unlike abort(), this lets the socket send its waiting bytes before it closes.
    socket->disconnectFromHost();
}

} // namespace testsupport
