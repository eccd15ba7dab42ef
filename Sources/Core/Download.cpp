#include "Core/Download.hpp"

#include "Core/Numbers.hpp"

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
    }
    return "download failed";
}

std::string HTTPFailure::description() const
{
    return std::visit([](const auto& error) { return error.description(); }, reason);
}

// MARK: - Content-Range

namespace {

std::string_view trimSpacesAndTabs(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

bool startsWithLowered(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

// A signed decimal: optional "+" or "-", then digits only; none on overflow.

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
    const std::string_view trimmed = trimSpacesAndTabs(header);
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
    const std::string_view trimmed = trimSpacesAndTabs(header);
    if (!startsWithLowered(trimmed, "bytes */"))
        return std::nullopt;
    return Numbers::parseSignedInteger(trimmed.substr(8));
}

// MARK: - Disk space

std::optional<std::int64_t> DiskSpace::available(const std::filesystem::path& path)
{
    std::filesystem::path probe = path;
    std::error_code ec;
    while (!std::filesystem::exists(probe, ec)
           && std::distance(probe.begin(), probe.end()) >= 2)
        probe = probe.parent_path();
    struct statvfs stats {};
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

struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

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
    std::unique_ptr<QNetworkAccessManager, DeleteLater> manager;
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
    session_->manager->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
    session_->manager->setStrictTransportSecurityEnabled(false);
    session_->timeout = configuration.timeout;
    session_->userAgent = userAgent_;
}

// Running operations hold the session; it goes when the last of them has finished.
HTTPDownloader::~HTTPDownloader() = default;

namespace {

enum class Redirects { follow, refuse };

QNetworkRequest makeRequest(const QUrl& url, const std::string& userAgent, Redirects redirects)
{
    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", QByteArray::fromStdString(userAgent));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         redirects == Redirects::follow ? QNetworkRequest::UserVerifiedRedirectPolicy
                                                        : QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    return request;
}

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

std::string absoluteText(const QUrl& url)
{
    return url.toString(QUrl::FullyEncoded).toStdString();
}

std::string errorText(int error)
{
    return std::system_category().message(error);
}

} // namespace

QCoro::Task<HTTPDownloader::Result<std::string>> HTTPDownloader::data(std::string url, CancellationToken token) const
{
    auto session = session_;
    auto target = httpURL(url);
    if (!target)
        co_return std::unexpected(target.error());
    if (token.isCancelled())
        co_return std::unexpected(CancellationError{});

    HTTPReply reply(session->manager->get(makeRequest(*target, session->userAgent, Redirects::follow)), token,
                    {session->timeout});
    const HTTPReplyEnd end = co_await reply.finished();
    if (end == HTTPReplyEnd::cancelled)
        co_return std::unexpected(CancellationError{});
    if (auto transport = reply.transportError(end))
        co_return std::unexpected(*transport);
    const auto status = reply.status();
    if (!status)
        co_return std::unexpected(DownloadError::notHTTP());
    if (*status < 200 || *status > 299)
        co_return std::unexpected(DownloadError::httpStatus(*status, absoluteText(*target)));
    co_return reply.reply()->readAll().toStdString();
}

QCoro::Task<HTTPDownloader::Result<std::optional<std::string>>> HTTPDownloader::optionalData(std::string url,
                                                                                           CancellationToken token) const
{
    auto result = co_await data(std::move(url), std::move(token));
    if (result)
        co_return std::optional<std::string>(std::move(*result));
    if (const auto* error = result.error().downloadError();
        error && error->kind == DownloadError::Kind::httpStatus && error->status == 404)
        co_return std::optional<std::string>();
    co_return std::unexpected(result.error());
}

QCoro::Task<HTTPDownloader::Result<std::optional<std::string>>> HTTPDownloader::redirectLocation(std::string url,
                                                                                                CancellationToken token) const
{
    auto session = session_;
    auto target = httpURL(url);
    if (!target)
        co_return std::unexpected(target.error());
    if (token.isCancelled())
        co_return std::unexpected(CancellationError{});

    HTTPReply reply(session->manager->head(makeRequest(*target, session->userAgent, Redirects::refuse)), token,
                    {session->timeout});
    const HTTPReplyEnd end = co_await reply.finished();
    if (end == HTTPReplyEnd::cancelled)
        co_return std::unexpected(CancellationError{});
    if (auto transport = reply.transportError(end))
        co_return std::unexpected(*transport);
    const auto status = reply.status();
    if (!status)
        co_return std::unexpected(DownloadError::notHTTP());
    if (*status < 300 || *status > 399)
        co_return std::optional<std::string>();
    const QByteArray location = reply.reply()->rawHeader("Location");
    if (location.isEmpty())
        co_return std::optional<std::string>();
    const QUrl reference = QUrl::fromEncoded(location, QUrl::StrictMode);
    if (!reference.isValid())
        co_return std::optional<std::string>();
    const QUrl resolved = target->resolved(reference);
    // A target we would refuse to follow is no target.
    if (!HTTPReply::redirectAllowed(*target, resolved))
        co_return std::optional<std::string>();
    co_return absoluteText(resolved);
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

// The response head: decides whether the body is written, and where.
void onHead(StreamToFile& stream, HTTPReply& reply)
{
    stream.headSeen = true;
    const auto status = reply.status();
    if (!status) {
        stream.failure = DownloadError::notHTTP();
        reply.abort();
        return;
    }
    stream.outcome.httpStatus = *status;
    const std::int64_t existing = stream.outcome.bytesOnDisk;
    const std::string responseURL = reply.url().isEmpty() ? std::string() : absoluteText(reply.url());

    switch (*status) {
    case 200: {
        stream.expected = std::nullopt;
        if (auto length = reply.header("Content-Length")) {
            if (auto value = Numbers::parseSignedInteger(trimSpacesAndTabs(*length)); value && *value >= 0)
                stream.expected = *value;
        }
        const int fd = ::open(stream.file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
            stream.failure = FileSystemError{"open", stream.file, errno};
            reply.abort();
            return;
        }
        stream.handle = fd;
        stream.outcome.bytesOnDisk = 0;
        stream.outcome.resumedFrom = 0;
        return;
    }
    case 206: {
        const std::string header = reply.header("Content-Range").value_or(std::string());
        const auto range = ContentRange::parse(header);
        if (!range || range->start != existing) {
            stream.failure = DownloadError::unexpectedRange(header);
            reply.abort();
            return;
        }
        stream.expected = range->total;
        stream.outcome.resumedFrom = existing;
        const int fd = ::open(stream.file.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) {
            stream.failure = FileSystemError{"open", stream.file, errno};
            reply.abort();
            return;
        }
        if (::lseek(fd, 0, SEEK_END) < 0) {
            stream.failure = FileSystemError{"seek", stream.file, errno};
            ::close(fd);
            reply.abort();
            return;
        }
        stream.handle = fd;
        return;
    }
    case 416: {
        const auto total = ContentRange::unsatisfiedTotal(reply.header("Content-Range").value_or(std::string()));
        if (total && *total == existing) {
            stream.alreadyComplete = true;
            stream.outcome.resumedFrom = existing;
        } else {
            std::error_code ignored;
            std::filesystem::remove(stream.file, ignored);
            stream.failure = DownloadError::httpStatus(416, responseURL);
        }
        reply.abort();
        return;
    }
    default:
        stream.failure = DownloadError::httpStatus(*status, responseURL);
        reply.abort();
        return;
    }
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

// Moves what the reply has buffered into the file; nothing is kept in memory.
void onBody(StreamToFile& stream, HTTPReply& reply)
{
    QNetworkReply* network = reply.reply();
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
            stream.failure = DownloadError::io(errorText(error));
            reply.abort();
            continue;
        }
        stream.outcome.bytesOnDisk += chunk.size();
        stream.outcome.bytesReceived += chunk.size();
        if (stream.progress)
            stream.progress(stream.outcome.bytesOnDisk, stream.expected);
    }
}

std::string shortRead(std::int64_t onDisk, std::int64_t expected)
{
    return fmt::format("short read: {} of {} bytes", onDisk, expected);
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

    std::error_code ec;
    if (const auto folder = destination.parent_path(); !folder.empty()) {
        std::filesystem::create_directories(folder, ec);
        if (ec)
            co_return std::unexpected(FileSystemError{"create folder", folder, ec.value()});
    }
    if (!std::filesystem::exists(destination, ec)) {
        // A failure here shows up when the body is written.
        const int fd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0)
            ::close(fd);
    }
    std::int64_t existing = 0;
    if (struct stat info {}; ::stat(destination.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        existing = info.st_size;

    if (token.isCancelled())
        co_return std::unexpected(CancellationError{});

    QNetworkRequest request = makeRequest(*target, session->userAgent, Redirects::follow);
    // Byte counts and ranges must refer to the bytes of the file.
    request.setRawHeader("Accept-Encoding", "identity");
    if (existing > 0)
        request.setRawHeader("Range", QByteArray::fromStdString(fmt::format("bytes={}-", existing)));

    StreamToFile stream;
    stream.file = destination;
    stream.progress = std::move(progress);
    stream.outcome.bytesOnDisk = existing;
    stream.outcome.sentRange = existing > 0;

    HTTPReply reply(session->manager->get(request), token, {session->timeout});
    QNetworkReply* network = reply.reply();
    // Qt stops reading the socket while this much is waiting, so a slow disk never piles up memory.
    network->setReadBufferSize(1024 * 1024);
    const auto headConnection = QObject::connect(network, &QNetworkReply::metaDataChanged, network, [&stream, &reply, network] {
        if (stream.headSeen || network->isFinished())
            return;
        const auto status = reply.status();
        if (!status)
            return;
        // A redirect being followed is not the response.
        if (*status >= 300 && *status <= 399 && network->hasRawHeader("Location"))
            return;
        onHead(stream, reply);
    });
    const auto bodyConnection = QObject::connect(network, &QNetworkReply::readyRead, network,
                                                 [&stream, &reply] { onBody(stream, reply); });

    const HTTPReplyEnd end = co_await reply.finished();
    // The frame outlives the reply's signals from here on.
    QObject::disconnect(headConnection);
    QObject::disconnect(bodyConnection);
    const auto transport = reply.transportError(end);
    // A reply that failed below HTTP (a refused redirect, say) may still carry the head of a
    // redirect; that is no response to write.
    if (end == HTTPReplyEnd::finished && !transport && !stream.headSeen && reply.status())
        onHead(stream, reply);
    if (!transport || stream.headSeen)
        onBody(stream, reply);

    if (stream.handle >= 0) {
        const int fd = std::exchange(stream.handle, -1);
        // Flushing to disk can take a while; errors of both calls are ignored.
        co_await QtConcurrent::run([fd] {
            ::fsync(fd);
            ::close(fd);
        });
    }

    if (stream.failure)
        co_return std::unexpected(*stream.failure);
    if (stream.outcome.httpStatus == 416 && stream.alreadyComplete)
        co_return stream.outcome;
    if (end == HTTPReplyEnd::cancelled)
        co_return std::unexpected(CancellationError{});
    if (transport) {
        // A server that closes the connection early ends the body cleanly; the length check below
        // tells whether it was complete. Without a known length the close is a failure.
        const bool closedEarly = transport->kind == HTTPTransportError::Kind::network
            && transport->code == QNetworkReply::RemoteHostClosedError && stream.headSeen && stream.expected;
        if (!closedEarly)
            co_return std::unexpected(*transport);
    }
    if (!stream.headSeen)
        co_return std::unexpected(DownloadError::notHTTP());
    if (stream.expected && *stream.expected != stream.outcome.bytesOnDisk)
        co_return std::unexpected(DownloadError::io(shortRead(stream.outcome.bytesOnDisk, *stream.expected)));
    co_return stream.outcome;
}

} // namespace core
