#include "Core/Download.hpp"
#include "Core/ASCII.hpp"

#include "Core/NoCookies.hpp"

#include "Core/Numbers.hpp"
#include "Core/URLSplitter.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <limits>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <fmt/format.h>

namespace core {

// MARK: - Errors

std::string DownloadError::description() const
{
    switch (kind) {
    case Kind::httpStatus:
        return fmt::format("HTTP status {} ({})", status, url);
    case Kind::unexpectedRange:
        return fmt::format("unexpected Content-Range \"{}\"", text);
    case Kind::io:
        return "I/O error: " + text;
    case Kind::notHTTP:
        return "not an HTTP response";
    case Kind::tooLarge:
        return fmt::format("body larger than {} bytes", text);
    }
    return "download failed";
}

DownloadError DownloadError::tooLarge(std::int64_t limit)
{
    return {Kind::tooLarge, 0, {}, fmt::format("{}", limit)};
}

std::string HTTPFailure::description() const
{
    return std::visit([](const auto& error) { return error.description(); }, reason);
}

// MARK: - Content-Range

namespace {

bool startsWithLowered(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (ASCII::lower(text[i]) != prefix[i])
            return false;
    }
    return true;
}

// Splits at the first separator that follows a non-empty piece; empty pieces are omitted.
std::vector<std::string_view> splitOnce(std::string_view text, char separator)
{
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != separator) {
            ++i;
            continue;
        }
        const bool appended = i != start;
        if (appended)
            pieces.push_back(text.substr(start, i - start));
        start = ++i;
        if (appended)
            break;
    }
    if (start != text.size())
        pieces.push_back(text.substr(start));
    return pieces;
}

} // namespace

std::optional<ContentRange> ContentRange::parse(std::string_view header)
{
    const std::string_view trimmed = ASCII::trimSpacesAndTabs(header);
    if (!startsWithLowered(trimmed, "bytes "))
        return std::nullopt;
    const auto halves = splitOnce(trimmed.substr(6), '/');
    if (halves.size() != 2)
        return std::nullopt;
    const auto bounds = splitOnce(halves[0], '-');
    if (bounds.size() != 2)
        return std::nullopt;
    const auto start = Numbers::parseSignedInteger(bounds[0]);
    const auto end = Numbers::parseSignedInteger(bounds[1]);
    if (!start || !end || *end < *start)
        return std::nullopt;
    ContentRange range{*start, *end, std::nullopt};
    if (halves[1] != "*")
        range.total = Numbers::parseSignedInteger(halves[1]);
    return range;
}

std::optional<std::int64_t> ContentRange::unsatisfiedTotal(std::string_view header)
{
    const std::string_view trimmed = ASCII::trimSpacesAndTabs(header);
    if (!startsWithLowered(trimmed, "bytes */"))
        return std::nullopt;
    return Numbers::parseSignedInteger(trimmed.substr(8));
}

// MARK: - Disk space

std::optional<std::int64_t> DiskSpace::available(const std::filesystem::path& path)
{
    std::filesystem::path probe = path;
    std::error_code ec;
    while (!std::filesystem::exists(probe, ec) && std::distance(probe.begin(), probe.end()) >= 2)
        probe = probe.parent_path();
    struct statvfs stats { };
    if (::statvfs(probe.c_str(), &stats) != 0)
        return std::nullopt;
    // Linux has one figure: what an unprivileged writer may still use.
    const unsigned long long unit = stats.f_frsize != 0 ? stats.f_frsize : stats.f_bsize;
    const unsigned long long blocks = stats.f_bavail;
    constexpr auto limit = static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max());
    if (unit != 0 && blocks > limit / unit)
        return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(blocks * unit);
}

// MARK: - Downloader

namespace {

QNetworkProxy proxyFor(const std::optional<std::string>& proxy)
{
    if (!proxy)
        return QNetworkProxy(QNetworkProxy::NoProxy);
    const QUrl url(QString::fromStdString(*proxy), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || url.port() < 1)
        return QNetworkProxy(QNetworkProxy::NoProxy);
    return QNetworkProxy(QNetworkProxy::HttpProxy, url.host(), static_cast<quint16>(url.port()));
}

} // namespace

struct HTTPDownloader::Session {
    std::unique_ptr<QNetworkAccessManager, core::DeleteLater> manager;
    std::chrono::milliseconds timeout;
    std::string userAgent;
};

HTTPDownloader::HTTPDownloader(Configuration configuration, std::string userAgent)
    : session_(std::make_shared<Session>())
    , userAgent_(std::move(userAgent))
{
    session_->manager.reset(new QNetworkAccessManager());
    // No response cache is installed, and requests opt out of cookies and credential reuse.
    session_->manager->setProxy(proxyFor(configuration.proxy));
    // Redirects are followed by hand, hop by hop (exchange() below).
    session_->manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    session_->manager->setStrictTransportSecurityEnabled(false);
    session_->timeout = configuration.timeout;
    session_->userAgent = userAgent_;
}

// Running operations hold the session; it goes when the last of them has finished.
HTTPDownloader::~HTTPDownloader() = default;

namespace {

// Redirect hops followed before a chain counts as a loop.
constexpr int maxRedirects = 16;

// The one request prologue of every operation.
// Only http and https go out; other schemes (file, data, qrc) would not reach the network at all.
std::expected<QUrl, HTTPFailure> httpURL(const std::string& text)
{
    QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return std::unexpected(HTTPTransportError::network(QNetworkReply::ProtocolUnknownError, "invalid URL"));
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::unexpected(DownloadError::notHTTP());
    return url;
}

// The plain request with the caller's own headers on top.
QNetworkRequest requestWith(const QUrl& target, const std::string& userAgent,
                            const std::vector<std::pair<std::string, std::string>>& headers)
{
    QNetworkRequest request = plainRequest(target, userAgent);
    for (const auto& [name, value] : headers)
        request.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
    return request;
}

std::string absoluteText(const QUrl& url)
{
    return url.toString(QUrl::FullyEncoded).toStdString();
}

std::string errorText(int error)
{
    return std::system_category().message(error);
}

// MARK: Redirect targets

// Drops the last segment of `output` and the "/" before it.
void dropLastSegment(std::string& output)
{
    const auto slash = output.rfind('/');
    output.resize(slash == std::string::npos ? 0 : slash);
}

// RFC 3986 section 5.2.4.
std::string removeDotSegments(std::string_view input)
{
    std::string output;
    while (!input.empty()) {
        if (input.starts_with("../")) {
            input.remove_prefix(3);
        } else if (input.starts_with("./") || input.starts_with("/./")) {
            input.remove_prefix(2);
        } else if (input == "/.") {
            input = "/";
        } else if (input.starts_with("/../")) {
            input.remove_prefix(3);
            dropLastSegment(output);
        } else if (input == "/..") {
            input = "/";
            dropLastSegment(output);
        } else if (input == "." || input == "..") {
            input = {};
        } else {
            const std::size_t end = input.find('/', input.front() == '/' ? 1 : 0);
            const std::size_t length = end == std::string_view::npos ? input.size() : end;
            output.append(input.substr(0, length));
            input.remove_prefix(length);
        }
    }
    return output;
}

// RFC 3986 section 5.2.2, without the fragment (it is never sent).
URLParts resolveReference(const URLParts& base, const URLParts& reference)
{
    URLParts target;
    if (reference.scheme) {
        target = reference;
        target.path = removeDotSegments(reference.path);
    } else {
        target.scheme = base.scheme;
        const URLParts& authority = reference.hasAuthority() ? reference : base;
        target.userinfo = authority.userinfo;
        target.host = authority.host;
        target.hostKind = authority.hostKind;
        target.port = authority.port;
        if (reference.hasAuthority() || reference.path.starts_with('/')) {
            target.path = removeDotSegments(reference.path);
            target.query = reference.query;
        } else if (reference.path.empty()) {
            target.path = base.path;
            target.query = reference.query ? reference.query : base.query;
        } else {
            std::string merged;
            if (base.hasAuthority() && base.path.empty())
                merged = "/";
            else if (const auto slash = base.path.rfind('/'); slash != std::string::npos)
                merged = base.path.substr(0, slash + 1);
            target.path = removeDotSegments(merged + reference.path);
            target.query = reference.query;
        }
    }
    target.fragment.reset();
    return target;
}

// Where a "Location" value leads from `from`: an absolute URL with a host, or none when the
// value is not a valid reference.
std::optional<QUrl> redirectTarget(const QUrl& from, std::string_view location)
{
    const auto base = URLSplitter::split(absoluteText(from));
    const auto reference = URLSplitter::split(ASCII::trimSpacesAndTabs(location));
    if (!base || !reference)
        return std::nullopt;
    const URLParts target = resolveReference(*base, *reference);
    if (!target.scheme || !target.host || target.host->empty())
        return std::nullopt;
    QUrl url(QString::fromStdString(target.text()), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    return url;
}

// A redirect answer that is followed rather than taken as the response.
bool isFollowable(const HTTPReply& reply)
{
    const auto status = reply.status();
    if (!status)
        return false;
    const bool redirect = *status == 301 || *status == 302 || *status == 303 || *status == 307 || *status == 308;
    return redirect && reply.header("Location");
}

// MARK: Exchanges

enum class Method { get, head, post };

// The reply that ended a chain of hops, and how it ended.
struct Exchange {
    std::unique_ptr<HTTPReply> reply;
    HTTPReplyEnd end = HTTPReplyEnd::finished;
};

// Called with each hop's reply before the event loop runs again.
using Watch = std::function<void(HTTPReply&)>;

// Sends the request and, when `follow` holds, follows redirect answers by hand: at most
// maxRedirects hops, each target through the scheme guard, the method and every header (a
// "Range" included) kept. The last reply is the response, or a failure below HTTP.
QCoro::Task<std::expected<Exchange, HTTPFailure>> exchange(QNetworkAccessManager* manager,
                                                           std::chrono::milliseconds timeout, QNetworkRequest request,
                                                           Method method, bool follow, CancellationToken token,
                                                           Watch watch, QByteArray payload = {})
{
    for (int hop = 0;; ++hop) {
        if (token.isCancelled())
            co_return std::unexpected(CancellationError{});
        QNetworkReply* network = method == Method::head   ? manager->head(request)
                                 : method == Method::post ? manager->post(request, payload)
                                                          : manager->get(request);
        auto reply = std::make_unique<HTTPReply>(network, token, HTTPReply::Options{timeout});
        if (watch)
            watch(*reply);
        const HTTPReplyEnd end = co_await reply->finished();
        if (!follow || end != HTTPReplyEnd::finished || !isFollowable(*reply))
            co_return Exchange{std::move(reply), end};
        if (hop == maxRedirects)
            co_return std::unexpected(
                HTTPTransportError::network(QNetworkReply::TooManyRedirectsError, "too many redirects"));
        const QUrl from = request.url();
        const auto to = redirectTarget(from, *reply->header("Location"));
        if (!to)
            co_return std::unexpected(HTTPTransportError::redirectRefused("invalid Location"));
        if (!HTTPReply::redirectAllowed(from, *to))
            co_return std::unexpected(HTTPTransportError::redirectRefused(from.scheme().toLower().toStdString() + " to "
                                                                          + to->scheme().toLower().toStdString()));
        request.setUrl(*to);
    }
}

// Cancellation, a time-out or a failure below HTTP; none for a response of any status.
std::optional<HTTPFailure> endFailure(const HTTPReply& reply, HTTPReplyEnd end)
{
    if (end == HTTPReplyEnd::cancelled)
        return CancellationError{};
    if (auto transport = reply.transportError(end))
        return *transport;
    return std::nullopt;
}

// The status of the exchange's response, or why there is none: cancellation, a failure below
// HTTP, or an answer that is not HTTP.
std::expected<int, HTTPFailure> answeredStatus(const Exchange& exchanged)
{
    if (auto failure = endFailure(*exchanged.reply, exchanged.end))
        return std::unexpected(*failure);
    const auto status = exchanged.reply->status();
    if (!status)
        return std::unexpected(HTTPFailure(DownloadError::notHTTP()));
    return *status;
}

HTTPTransportError invalidLength()
{
    return HTTPTransportError::network(QNetworkReply::ProtocolFailure, "invalid Content-Length");
}

// The announced body length. A header that is present must be a plain decimal count of at most
// 2^53 bytes; anything else is a broken answer, not an unknown length.
std::expected<std::optional<std::int64_t>, HTTPTransportError> announcedLength(const HTTPReply& reply)
{
    const auto header = reply.header("Content-Length");
    if (!header)
        return std::nullopt;
    const std::string_view text = ASCII::trimSpacesAndTabs(*header);
    constexpr std::uint64_t limit = std::uint64_t{1} << 53;
    const bool digits = !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
    const auto value = digits ? Numbers::parseUnsigned(text) : std::nullopt;
    if (!value || *value > limit)
        return std::unexpected(invalidLength());
    return static_cast<std::int64_t>(*value);
}

} // namespace

namespace {

// Qt stops reading the socket while this much of a reply waits to be read, so a body never piles
// up in memory faster than it is taken.
constexpr qint64 replyReadBuffer = 1024 * 1024;

// What data() has taken of the current hop's body; shared with the reply's signal handlers.
struct BodyBuffer {
    std::string body;
    std::optional<std::int64_t> cap;
    bool overflowed = false;
};

void overflow(BodyBuffer& buffer, HTTPReply& hop)
{
    buffer.overflowed = true;
    std::string().swap(buffer.body);
    hop.abort();
}

// A head that announces more than the cap ends the reply before any body byte is taken.
void checkAnnounced(BodyBuffer& buffer, HTTPReply& hop)
{
    if (buffer.overflowed || !buffer.cap || !hop.status() || isFollowable(hop))
        return;
    if (const auto length = announcedLength(hop); length && *length && **length > *buffer.cap)
        overflow(buffer, hop);
}

// Moves what the reply holds into the buffer; one byte past the cap ends the reply. The body of a
// redirect being followed is dropped.
void takeBody(BodyBuffer& buffer, HTTPReply& hop)
{
    QNetworkReply* network = hop.reply();
    if (buffer.overflowed)
        return;
    if (isFollowable(hop)) {
        network->skip(network->bytesAvailable());
        return;
    }
    constexpr qint64 piece = 256 * 1024;
    while (network->bytesAvailable() > 0) {
        const std::int64_t size = static_cast<std::int64_t>(buffer.body.size());
        const qint64 wanted = buffer.cap ? std::min<qint64>(piece, *buffer.cap - size + 1) : piece;
        const QByteArray chunk = network->read(wanted);
        if (chunk.isEmpty())
            break;
        buffer.body.append(chunk.constData(), static_cast<std::size_t>(chunk.size()));
        if (buffer.cap && static_cast<std::int64_t>(buffer.body.size()) > *buffer.cap)
            return overflow(buffer, hop);
    }
}

// The body of the answer to `request` (a GET with redirects followed, or a POST of `payload`
// that follows none), taken as it comes: a body past the cap ends the reply as soon as it is
// announced or received, and Qt never holds more than its bounded read buffer. The caller keeps
// the manager alive.
QCoro::Task<HTTPDownloader::Result<std::string>>
boundedBody(QNetworkAccessManager* manager, std::chrono::milliseconds timeout, QUrl target, QNetworkRequest request,
            Method method, QByteArray payload, std::optional<std::int64_t> maxBytes, CancellationToken token)
{
    auto buffer = std::make_shared<BodyBuffer>();
    if (maxBytes)
        buffer->cap = std::max<std::int64_t>(*maxBytes, 0);
    QObject context;
    Watch watch = [buffer, &context](HTTPReply& hop) {
        QNetworkReply* network = hop.reply();
        network->setReadBufferSize(replyReadBuffer);
        // A request with a body starts on the network thread later, and Qt 6.4 may then lose a bound
        // set before: set again once it is under way, before any answer can come.
        const auto bound = [network] { network->setReadBufferSize(replyReadBuffer); };
        QObject::connect(network, &QNetworkReply::socketStartedConnecting, &context, bound);
        QObject::connect(network, &QNetworkReply::requestSent, &context, bound);
        buffer->body.clear();
        QObject::connect(network, &QNetworkReply::metaDataChanged, &context,
                         [buffer, &hop] { checkAnnounced(*buffer, hop); });
        QObject::connect(network, &QNetworkReply::readyRead, &context, [buffer, &hop] { takeBody(*buffer, hop); });
    };
    const bool follow = method == Method::get;
    auto exchanging = exchange(manager, timeout, std::move(request), method, follow, token, watch, std::move(payload));
    auto exchanged = co_await std::move(exchanging);
    if (exchanged) {
        HTTPReply& reply = *exchanged->reply;
        QObject::disconnect(reply.reply(), nullptr, &context, nullptr);
        if (!reply.transportError(exchanged->end))
            takeBody(*buffer, reply);
    }
    if (buffer->overflowed)
        co_return std::unexpected(DownloadError::tooLarge(*maxBytes));
    if (!exchanged)
        co_return std::unexpected(exchanged.error());
    const HTTPReply& reply = *exchanged->reply;
    const auto status = answeredStatus(*exchanged);
    if (!status)
        co_return std::unexpected(status.error());
    if (*status < 200 || *status > 299)
        co_return std::unexpected(DownloadError::httpStatus(*status, absoluteText(target)));
    if (const auto length = announcedLength(reply); !length)
        co_return std::unexpected(length.error());
    co_return std::move(buffer->body);
}

} // namespace

QCoro::Task<HTTPDownloader::Result<std::string>> HTTPDownloader::data(std::string url, CancellationToken token,
                                                                      std::optional<std::int64_t> maxBytes) const
{
    auto session = session_;
    auto target = httpURL(url);
    if (!target)
        co_return std::unexpected(target.error());
    auto request = requestWith(*target, session->userAgent, {});
    auto fetching = boundedBody(session->manager.get(), session->timeout, *target, std::move(request), Method::get, {},
                                maxBytes, std::move(token));
    auto result = co_await std::move(fetching);
    co_return result;
}

QCoro::Task<HTTPDownloader::Result<std::string>>
HTTPDownloader::post(std::string url, std::vector<std::pair<std::string, std::string>> headers, std::string body,
                     std::int64_t maxBytes, CancellationToken token) const
{
    auto session = session_;
    auto target = httpURL(url);
    if (!target)
        co_return std::unexpected(target.error());
    QNetworkRequest request = requestWith(*target, session->userAgent, headers);
    auto sending = boundedBody(session->manager.get(), session->timeout, *target, std::move(request), Method::post,
                               QByteArray::fromStdString(body), maxBytes, std::move(token));
    auto result = co_await std::move(sending);
    co_return result;
}

std::optional<std::string> HTTPDownloader::Peek::header(std::string_view name) const
{
    const std::string wanted = ASCII::lower(name);
    for (const auto& [key, value] : headers)
        if (ASCII::lower(key) == wanted)
            return value;
    return std::nullopt;
}

namespace {

// What a peek has gathered of the current hop; shared with the reply's signal handlers.
struct PeekBuffer {
    std::string body;
    std::int64_t cap = 0;
    bool full = false;
    bool late = false;
};

void peekRead(PeekBuffer& buffer, QNetworkReply* network)
{
    const std::int64_t room = buffer.cap - static_cast<std::int64_t>(buffer.body.size());
    if (room > 0)
        buffer.body += network->read(room).toStdString();
    if (!buffer.full && static_cast<std::int64_t>(buffer.body.size()) >= buffer.cap) {
        buffer.full = true;
        QMetaObject::invokeMethod(network, &QNetworkReply::abort, Qt::QueuedConnection);
    }
}

std::vector<std::pair<std::string, std::string>> peekHeaders(const HTTPReply& reply)
{
    std::vector<std::pair<std::string, std::string>> headers;
    for (const auto& [name, value] : reply.reply()->rawHeaderPairs())
        headers.emplace_back(name.toStdString(), value.toStdString());
    return headers;
}

} // namespace

QCoro::Task<HTTPDownloader::Result<HTTPDownloader::Peek>>
HTTPDownloader::peek(std::string url, std::vector<std::pair<std::string, std::string>> headers, std::int64_t maxBytes,
                     std::chrono::milliseconds deadline, CancellationToken token) const
{
    auto session = session_;
    auto target = httpURL(url);
    if (!target)
        co_return std::unexpected(target.error());
    QNetworkRequest request = requestWith(*target, session->userAgent, headers);

    auto buffer = std::make_shared<PeekBuffer>();
    buffer->cap = std::max<std::int64_t>(maxBytes, 0);
    const auto started = std::chrono::steady_clock::now();
    Watch watch = [buffer, deadline, started](HTTPReply& hop) {
        QNetworkReply* network = hop.reply();
        buffer->body.clear();
        QObject::connect(network, &QNetworkReply::readyRead, network, [buffer, network] {
            const auto status = network->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            const int code = status.isValid() ? status.toInt() : 0;
            // A redirect's own body is not the stream.
            if (code >= 300 && code < 400 && network->hasRawHeader("Location"))
                return;
            peekRead(*buffer, network);
        });
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - (std::chrono::steady_clock::now() - started));
        QTimer::singleShot(std::max(left, std::chrono::milliseconds(0)), network, [buffer, network] {
            if (buffer->full || network->isFinished())
                return;
            buffer->late = true;
            network->abort();
        });
    };
    auto exchanged =
        co_await exchange(session->manager.get(), session->timeout, request, Method::get, true, token, watch);
    if (!exchanged)
        co_return std::unexpected(exchanged.error());
    const HTTPReply& reply = *exchanged->reply;
    if (exchanged->end == HTTPReplyEnd::cancelled)
        co_return std::unexpected(CancellationError{});
    if (buffer->late && buffer->body.empty())
        co_return std::unexpected(HTTPTransportError::timedOut());
    if (!buffer->full && !buffer->late) {
        if (auto failure = endFailure(reply, exchanged->end))
            co_return std::unexpected(*failure);
    }
    const auto status = reply.status();
    if (!status)
        co_return std::unexpected(HTTPFailure(DownloadError::notHTTP()));
    if (!buffer->full && !buffer->late)
        peekRead(*buffer, reply.reply());
    Peek peeked{*status, peekHeaders(reply), std::move(buffer->body)};
    co_return peeked;
}

QCoro::Task<HTTPDownloader::Result<std::optional<std::string>>>
HTTPDownloader::optionalData(std::string url, CancellationToken token) const
{
    auto result = co_await data(std::move(url), std::move(token));
    if (result)
        co_return std::optional<std::string>(std::move(*result));
    if (const auto* error = result.error().downloadError();
        error && error->kind == DownloadError::Kind::httpStatus && error->status == 404)
        co_return std::optional<std::string>();
    co_return std::unexpected(result.error());
}

QCoro::Task<HTTPDownloader::Result<std::optional<std::string>>>
HTTPDownloader::redirectLocation(std::string url, CancellationToken token) const
{
    auto session = session_;
    auto target = httpURL(url);
    if (!target)
        co_return std::unexpected(target.error());

    auto exchanged = co_await exchange(session->manager.get(), session->timeout,
                                       plainRequest(*target, session->userAgent), Method::head, false, token, {});
    if (!exchanged)
        co_return std::unexpected(exchanged.error());
    const HTTPReply& reply = *exchanged->reply;
    const auto status = answeredStatus(*exchanged);
    if (!status)
        co_return std::unexpected(status.error());
    const auto location = reply.header("Location");
    if (*status < 300 || *status > 399 || !location || location->empty())
        co_return std::optional<std::string>();
    const auto resolved = redirectTarget(*target, *location);
    // A target we would refuse to follow is no target.
    if (!resolved || !HTTPReply::redirectAllowed(*target, *resolved))
        co_return std::optional<std::string>();
    co_return absoluteText(*resolved);
}

// MARK: - Streaming to a file

namespace {

// The response handler of one download; everything runs on the downloader's thread.
struct StreamToFile {
    std::filesystem::path file;
    HTTPDownloader::Progress progress;
    int handle = -1;
    DownloadOutcome outcome;
    std::optional<std::int64_t> expected;
    std::optional<HTTPFailure> failure;
    bool headSeen = false;
    bool alreadyComplete = false;
};

void fail(StreamToFile& stream, HTTPReply& reply, HTTPFailure failure)
{
    stream.failure = std::move(failure);
    reply.abort();
}

void openTruncated(StreamToFile& stream, HTTPReply& reply)
{
    const int fd = ::open(stream.file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return fail(stream, reply, FileSystemError{"open", stream.file, errno});
    stream.handle = fd;
    stream.outcome.bytesOnDisk = 0;
    stream.outcome.resumedFrom = 0;
}

void openForAppending(StreamToFile& stream, HTTPReply& reply)
{
    const int fd = ::open(stream.file.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return fail(stream, reply, FileSystemError{"open", stream.file, errno});
    if (::lseek(fd, 0, SEEK_END) < 0) {
        const int error = errno;
        ::close(fd);
        return fail(stream, reply, FileSystemError{"seek", stream.file, error});
    }
    stream.handle = fd;
}

// The response head: decides whether the body is written, and where.
void onHead(StreamToFile& stream, HTTPReply& reply)
{
    stream.headSeen = true;
    const auto status = reply.status();
    if (!status)
        return fail(stream, reply, DownloadError::notHTTP());
    stream.outcome.httpStatus = *status;
    const std::int64_t existing = stream.outcome.bytesOnDisk;
    const std::string responseURL = reply.url().isEmpty() ? std::string() : absoluteText(reply.url());

    if (*status == 200 || *status == 206) {
        const auto length = announcedLength(reply);
        if (!length)
            return fail(stream, reply, length.error());
        if (*status == 200) {
            stream.expected = *length;
            return openTruncated(stream, reply);
        }
        const std::string header = reply.header("Content-Range").value_or(std::string());
        const auto range = ContentRange::parse(header);
        if (!range || range->start != existing)
            return fail(stream, reply, DownloadError::unexpectedRange(header));
        stream.expected = range->total;
        stream.outcome.resumedFrom = existing;
        return openForAppending(stream, reply);
    }
    if (*status == 416) {
        const auto total = ContentRange::unsatisfiedTotal(reply.header("Content-Range").value_or(std::string()));
        if (total && *total == existing) {
            stream.alreadyComplete = true;
            stream.outcome.resumedFrom = existing;
            reply.abort();
            return;
        }
        std::error_code ignored;
        std::filesystem::remove(stream.file, ignored);
        return fail(stream, reply, DownloadError::httpStatus(416, responseURL));
    }
    fail(stream, reply, DownloadError::httpStatus(*status, responseURL));
}

bool writeAll(int fd, const char* data, std::size_t size, int& error)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Moves what the reply has buffered into the file; nothing is kept in memory. The body of a
// redirect being followed is dropped.
void onBody(StreamToFile& stream, HTTPReply& reply)
{
    QNetworkReply* network = reply.reply();
    if (!stream.headSeen && isFollowable(reply)) {
        network->skip(network->bytesAvailable());
        return;
    }
    if (!stream.headSeen && network->bytesAvailable() > 0)
        onHead(stream, reply);
    constexpr qint64 piece = 256 * 1024;
    while (network->bytesAvailable() > 0) {
        const QByteArray chunk = network->read(piece);
        if (chunk.isEmpty())
            break;
        if (stream.handle < 0 || stream.failure)
            continue;
        int error = 0;
        if (!writeAll(stream.handle, chunk.constData(), static_cast<std::size_t>(chunk.size()), error)) {
            fail(stream, reply, DownloadError::io(errorText(error)));
            continue;
        }
        stream.outcome.bytesOnDisk += chunk.size();
        stream.outcome.bytesReceived += chunk.size();
        if (stream.progress)
            stream.progress(stream.outcome.bytesOnDisk, stream.expected);
    }
}

// Hooks the stream to each hop's reply; the connections end with `context`.
Watch streamInto(StreamToFile& stream, QObject& context)
{
    return [&stream, &context](HTTPReply& reply) {
        QNetworkReply* network = reply.reply();
        // A slow disk never piles up memory.
        network->setReadBufferSize(replyReadBuffer);
        QObject::connect(network, &QNetworkReply::metaDataChanged, &context, [&stream, &reply, network] {
            if (stream.headSeen || network->isFinished() || !reply.status() || isFollowable(reply))
                return;
            onHead(stream, reply);
        });
        QObject::connect(network, &QNetworkReply::readyRead, &context, [&stream, &reply] { onBody(stream, reply); });
    };
}

// The existing size of the destination, which is made (empty) with its folder when missing.
std::expected<std::int64_t, HTTPFailure> prepareDestination(const std::filesystem::path& destination)
{
    std::error_code ec;
    if (const auto folder = destination.parent_path(); !folder.empty()) {
        std::filesystem::create_directories(folder, ec);
        if (ec)
            return std::unexpected(FileSystemError{"create folder", folder, ec.value()});
    }
    if (!std::filesystem::exists(destination, ec)) {
        // A failure here shows up when the body is written.
        const int fd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0)
            ::close(fd);
    }
    if (struct stat info{}; ::stat(destination.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        return static_cast<std::int64_t>(info.st_size);
    return 0;
}

QNetworkRequest downloadRequest(const QUrl& url, const std::string& userAgent, std::int64_t existing)
{
    QNetworkRequest request = plainRequest(url, userAgent);
    // Byte counts and ranges must refer to the bytes of the file.
    request.setRawHeader("Accept-Encoding", "identity");
    if (existing > 0)
        request.setRawHeader("Range", QByteArray::fromStdString(fmt::format("bytes={}-", existing)));
    return request;
}

// What the signals left over when the reply finished: a head seen only now, the last bytes.
void drainFinished(StreamToFile& stream, HTTPReply& reply, HTTPReplyEnd end)
{
    const auto transport = reply.transportError(end);
    if (end == HTTPReplyEnd::finished && !transport && !stream.headSeen && reply.status())
        onHead(stream, reply);
    if (!transport || stream.headSeen)
        onBody(stream, reply);
}

// Flushing to disk can take a while, so it runs off this thread; errors of both calls are ignored.
QCoro::Task<void> closeFile(StreamToFile& stream)
{
    if (stream.handle < 0)
        co_return;
    const int fd = std::exchange(stream.handle, -1);
    co_await QtConcurrent::run([fd] {
        ::fsync(fd);
        ::close(fd);
    });
}

std::string shortRead(std::int64_t onDisk, std::int64_t expected)
{
    return fmt::format("short read: {} of {} bytes", onDisk, expected);
}

HTTPDownloader::Result<DownloadOutcome> downloadResult(const StreamToFile& stream, const HTTPReply& reply,
                                                       HTTPReplyEnd end)
{
    if (stream.failure)
        return std::unexpected(*stream.failure);
    if (stream.outcome.httpStatus == 416 && stream.alreadyComplete)
        return stream.outcome;
    if (end == HTTPReplyEnd::cancelled)
        return std::unexpected(CancellationError{});
    if (const auto transport = reply.transportError(end)) {
        // A server that closes the connection early ends the body cleanly; the length check below
        // tells whether it was complete. Without a known length the close is a failure.
        const bool closedEarly = transport->kind == HTTPTransportError::Kind::network
                                 && transport->code == QNetworkReply::RemoteHostClosedError && stream.headSeen
                                 && stream.expected;
        if (!closedEarly)
            return std::unexpected(*transport);
    }
    if (!stream.headSeen)
        return std::unexpected(DownloadError::notHTTP());
    if (stream.expected && *stream.expected != stream.outcome.bytesOnDisk)
        return std::unexpected(DownloadError::io(shortRead(stream.outcome.bytesOnDisk, *stream.expected)));
    return stream.outcome;
}

} // namespace

QCoro::Task<HTTPDownloader::Result<DownloadOutcome>> HTTPDownloader::download(std::string url,
                                                                              std::filesystem::path destination,
                                                                              Progress progress,
                                                                              CancellationToken token) const
{
    auto session = session_;
    auto target = httpURL(url);
    if (!target)
        co_return std::unexpected(target.error());
    const auto existing = prepareDestination(destination);
    if (!existing)
        co_return std::unexpected(existing.error());

    StreamToFile stream;
    stream.file = destination;
    stream.progress = std::move(progress);
    stream.outcome.bytesOnDisk = *existing;
    stream.outcome.sentRange = *existing > 0;

    QObject context;
    auto exchanged = co_await exchange(session->manager.get(), session->timeout,
                                       downloadRequest(*target, session->userAgent, *existing), Method::get, true,
                                       token, streamInto(stream, context));
    if (!exchanged) {
        co_await closeFile(stream);
        co_return std::unexpected(exchanged.error());
    }
    HTTPReply& reply = *exchanged->reply;
    // The frame outlives the reply's signals from here on.
    QObject::disconnect(reply.reply(), nullptr, &context, nullptr);
    drainFinished(stream, reply, exchanged->end);
    co_await closeFile(stream);
    co_return downloadResult(stream, reply, exchanged->end);
}

} // namespace core
