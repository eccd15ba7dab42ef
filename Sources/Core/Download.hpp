// HTTPDownloader: small fetches, redirect probes and resumable downloads straight to a file.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <qcoro/qcorotask.h>

#include "Core/Cancellation.hpp"
#include "Core/FileSystemError.hpp"
#include "Core/HTTPReply.hpp"

class QNetworkAccessManager;

namespace core {

struct DownloadOutcome {
    // Size of the destination when the download ended, the resumed part included.
    std::int64_t bytesOnDisk = 0;
    // Offset at which this call continued an existing file; 0 when written from the start.
    std::int64_t resumedFrom = 0;
    // Body bytes received and written by this call.
    std::int64_t bytesReceived = 0;
    // 200, 206 or 416 for a successful call.
    std::int32_t httpStatus = 0;
    // A partial file was present and the request carried a "Range" header.
    bool sentRange = false;

    bool operator==(const DownloadOutcome&) const = default;
};

struct DownloadError {
    enum class Kind { httpStatus, unexpectedRange, io, notHTTP, tooLarge };

    Kind kind = Kind::notHTTP;
    // httpStatus: the status code.
    std::int32_t status = 0;
    // httpStatus: the requested URL (data fetches) or the response URL (downloads).
    std::string url = {};
    // unexpectedRange: the "Content-Range" value as received (empty when absent); io: the error text;
    // tooLarge: the limit in bytes, in decimal.
    std::string text = {};

    static DownloadError httpStatus(std::int32_t status, std::string url)
    {
        return {Kind::httpStatus, status, std::move(url), {}};
    }
    static DownloadError unexpectedRange(std::string header)
    {
        return {Kind::unexpectedRange, 0, {}, std::move(header)};
    }
    static DownloadError io(std::string text) { return {Kind::io, 0, {}, std::move(text)}; }
    static DownloadError notHTTP() { return {Kind::notHTTP, 0, {}, {}}; }
    static DownloadError tooLarge(std::int64_t limit);

    // "HTTP status 404 (https://…)", "unexpected Content-Range \"bytes 0-9/10\"", "I/O error: …",
    // "not an HTTP response", "body larger than 8388608 bytes".
    std::string description() const;

    bool operator==(const DownloadError&) const = default;
};

// Everything a downloader operation can fail with.
struct HTTPFailure {
    std::variant<DownloadError, HTTPTransportError, FileSystemError, CancellationError> reason;

    HTTPFailure(DownloadError error)
        : reason(std::move(error))
    {
    }
    HTTPFailure(HTTPTransportError error)
        : reason(std::move(error))
    {
    }
    HTTPFailure(FileSystemError error)
        : reason(std::move(error))
    {
    }
    HTTPFailure(CancellationError error)
        : reason(error)
    {
    }

    bool isCancellation() const { return std::holds_alternative<CancellationError>(reason); }
    const DownloadError* downloadError() const { return std::get_if<DownloadError>(&reason); }
    const HTTPTransportError* transportError() const { return std::get_if<HTTPTransportError>(&reason); }
    const FileSystemError* fileSystemError() const { return std::get_if<FileSystemError>(&reason); }

    std::string description() const;

    bool operator==(const HTTPFailure&) const = default;
};

// A parsed "Content-Range" header of a 206 response.
struct ContentRange {
    std::int64_t start = 0;
    std::int64_t end = 0;
    // Absent for an unknown length ("*") or a length that does not read.
    std::optional<std::int64_t> total = {};

    // "bytes 0-99/100" (case-insensitive unit, spaces and tabs around); none when unparsable.
    static std::optional<ContentRange> parse(std::string_view header);
    // The total of a 416 answer's "bytes */1000"; none otherwise.
    static std::optional<std::int64_t> unsatisfiedTotal(std::string_view header);

    bool operator==(const ContentRange&) const = default;
};

namespace DiskSpace {
// Free bytes for an unprivileged writer on the volume that holds (or will hold) `path`, from the
// nearest existing parent; none when it cannot be determined.
std::optional<std::int64_t> available(const std::filesystem::path& path);
} // namespace DiskSpace

// Shared by reference; every operation runs on the thread that created the downloader (the main
// thread), and several may run at once.
//
// Redirects (301, 302, 303, 307, 308) are followed hop by hop, at most 16, each target checked
// like HTTPReply::redirectAllowed(); the method and every header, "Range" included, go along. A
// "Content-Length" that is present but not a decimal count of at most 2^53 fails the request
// ("invalid Content-Length"). Qt 6.4 reports a chunked body that ends without its last chunk as
// complete, and nothing here can tell: callers guard such bodies themselves (the feed by its
// signature, the engine archive by its checksum). The platform session lives until the last running request
// has finished, even when the downloader goes first.
class HTTPDownloader {
public:
    struct Configuration {
        // Idle time-out of each request.
        std::chrono::milliseconds timeout{std::chrono::seconds(60)};
        // "http://host:port" of the proxy to use; none: direct connections.
        std::optional<std::string> proxy;
    };

    // (bytes on disk, expected final size); called on the downloader's thread.
    using Progress = std::function<void(std::int64_t, std::optional<std::int64_t>)>;

    template <typename T>
    using Result = std::expected<T, HTTPFailure>;

    // Every caller passes BuildInfo::userAgent.
    HTTPDownloader(Configuration configuration, std::string userAgent);
    ~HTTPDownloader();
    HTTPDownloader(const HTTPDownloader&) = delete;
    HTTPDownloader& operator=(const HTTPDownloader&) = delete;

    const std::string& userAgent() const { return userAgent_; }

    // GET with redirects followed; the body bytes of a 2xx answer, in memory. With `maxBytes` a
    // body (announced or received) longer than that ends the request with `tooLarge`.
    QCoro::Task<Result<std::string>> data(std::string url, CancellationToken token = {},
                                          std::optional<std::int64_t> maxBytes = std::nullopt) const;
    // POST of `body` with `headers` added, following no redirect (a 3xx is an answer like any
    // other): the body bytes of a 2xx answer, bounded as data() bounds them, so a body announced
    // or received past `maxBytes` ends the request with `tooLarge` as soon as it shows.
    QCoro::Task<Result<std::string>> post(std::string url, std::vector<std::pair<std::string, std::string>> headers,
                                          std::string body, std::int64_t maxBytes, CancellationToken token = {}) const;
    // The first bytes of a GET, with redirects followed, for probing endless bodies such as radio
    // streams: the answer of any status, its headers and at most `maxBytes` body bytes, after which
    // (or at `deadline` after the start, when some body came) the request is aborted. A deadline
    // that passes before any body byte fails as a time-out. `headers` are added to the request.
    struct Peek {
        int status = 0;
        // Names as received; look them up without regard to case.
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;

        std::optional<std::string> header(std::string_view name) const;
    };
    QCoro::Task<Result<Peek>> peek(std::string url, std::vector<std::pair<std::string, std::string>> headers,
                                   std::int64_t maxBytes, std::chrono::milliseconds deadline,
                                   CancellationToken token = {}) const;
    // As data(), with a 404 answer giving none.
    QCoro::Task<Result<std::optional<std::string>>> optionalData(std::string url, CancellationToken token = {}) const;
    // HEAD without following: the absolute target of a 3xx answer's "Location", or none for any
    // other answer or a target that is not a valid reference or would not be followed.
    QCoro::Task<Result<std::optional<std::string>>> redirectLocation(std::string url,
                                                                     CancellationToken token = {}) const;
    // GET into `destination`, continuing a partial file with a "Range" request. The body goes to
    // the file chunk by chunk; a failure or cancellation leaves the file as far as it was written.
    QCoro::Task<Result<DownloadOutcome>> download(std::string url, std::filesystem::path destination,
                                                  Progress progress = {}, CancellationToken token = {}) const;

private:
    struct Session;
    std::shared_ptr<Session> session_;
    std::string userAgent_;
};

} // namespace core
