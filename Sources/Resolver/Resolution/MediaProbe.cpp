/*
 * Sends one ranged GET for a resolved stream and sorts the outcome into delivered, refused or
 * failed. The coroutine builds a network manager for this one request, copies the engine's headers
 * that pass two filters, and counts body bytes as they arrive. A one-shot timer cancels the token
 * given to the reply, so a slow answer ends the wait too. What is left in the reply is then
 * drained before the result is chosen.
 */
#include "Resolver/Resolution/MediaProbe.hpp"

#include "Core/NoCookies.hpp"

#include <array>
#include <memory>

#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <fmt/format.h>

#include "Core/Cancellation.hpp"
#include "Core/HTTPReply.hpp"
#include "Core/Monotonic.hpp"
#include "Core/URLSplitter.hpp"

namespace resolver {

namespace {

// Host and explicit port of an http(s) proxy URL; anything else means a direct connection.
QNetworkProxy proxyFor(const std::optional<std::string>& proxy)
{
    if (proxy) {
        const auto parts = core::URLSplitter::split(*proxy);
        if (parts && parts->host && !parts->host->empty() && parts->port && *parts->port > 0) {
            std::string host = *parts->host;
            // An IPv6 host such as "[::1]" is handed to Qt without its brackets, as "::1".
            if (host.size() > 2 && host.front() == '[' && host.back() == ']')
                host = host.substr(1, host.size() - 2);
            return QNetworkProxy(QNetworkProxy::HttpProxy, QString::fromStdString(host), *parts->port);
        }
    }
    // NoProxy is set explicitly so that an application-wide proxy does not apply.
    return QNetworkProxy(QNetworkProxy::NoProxy);
}

bool isHeaderText(std::string_view text)
{
    // The length 3 keeps the NUL in the search set; built from the literal alone, the view would
    // end before it.
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool isRange(std::string_view name)
{
    if (name.size() != 5)
        return false;
    // HTTP header names ignore case, so ASCII capitals are folded first: 'R' is 82, and 82 + 32 is
    // 'r'.
    for (std::size_t i = 0; i < 5; ++i) {
        const char c = name[i] >= 'A' && name[i] <= 'Z' ? static_cast<char>(name[i] + 32) : name[i];
        if (c != "range"[i])
            return false;
    }
    return true;
}

} // namespace

// Both parameters are taken by value, so the coroutine frame owns them across the wait.
QCoro::Task<MediaProbeResult> URLSessionMediaProbe::probe(ResolvedStream stream, std::optional<std::string> proxy)
{
    const QUrl url(QString::fromStdString(stream.url), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        co_return MediaProbeResult::failed("unsupported URL");

    // The clamp gives 1 ms to 86,400,000 ms, which fits the int below and is never zero, a value
    // Qt takes as no transfer time-out.
    const auto limit =
        std::chrono::milliseconds(static_cast<std::int64_t>(std::clamp(timeout, 0.001, 86'400.0) * 1000));
    std::unique_ptr<QNetworkAccessManager, core::DeleteLater> manager(new QNetworkAccessManager());
    manager->setCookieJar(new core::NoCookies());
    manager->setProxy(proxyFor(proxy));
    // Redirects may go from http to https but not from https to http.
    manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    manager->setStrictTransportSecurityEnabled(false);

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setTransferTimeout(static_cast<int>(limit.count()));
    for (const auto& [name, value] : stream.httpHeaders) {
        // A header that would break the request's framing is engine output we do not pass on.
        if (name.empty() || isRange(name) || !isHeaderText(name) || !isHeaderText(value))
            continue;
        request.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
    }
    // Range ends are inclusive, so 65,536 bytes are 0 to 65535.
    request.setRawHeader("Range", QByteArray::fromStdString(fmt::format("bytes=0-{}", rangeBytes - 1)));

    // The whole answer, not just each pause in it, is bounded by the time-out.
    core::CancellationSource deadline;
    // Declared after the deadline and so destroyed before it, because the time-out handler holds a
    // reference to the deadline.
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&deadline] { deadline.cancel(); });

    const auto started = core::monotonicNanos();
    core::HTTPReply reply(manager->get(request), deadline.token(), core::HTTPReply::Options{limit});
    timer.start(limit);

    // Counted and dropped, so a host that ignores the range cannot fill memory.
    std::int64_t bytes = 0;
    const auto drain = [&reply, &bytes] {
        std::array<char, 16 * 1024> buffer;
        while (reply.reply()->isOpen()) {
            const auto n = reply.reply()->read(buffer.data(), static_cast<qint64>(buffer.size()));
            if (n <= 0)
                break;
            bytes += n;
        }
    };
    const auto reading = QObject::connect(reply.reply(), &QNetworkReply::readyRead, reply.reply(), drain);

    const auto end = co_await reply.finished();
    timer.stop();
    // Bytes that no readyRead call has taken may still be in the reply and have to be counted.
    drain();
    QObject::disconnect(reading);
    const double ms = static_cast<double>(core::monotonicNanos() - started) / 1e6;

    // Only the timer cancels this token, so a cancelled end means the deadline passed.
    if (end == core::HTTPReplyEnd::cancelled)
        co_return MediaProbeResult::failed("timed out");
    if (const auto error = reply.transportError(end))
        co_return MediaProbeResult::failed(error->description());
    const int status = reply.status().value_or(0);
    // A host that ignores the range answers 200 and still counts as delivered; one that honours it
    // answers 206.
    if (status == 200 || status == 206)
        co_return MediaProbeResult::ok(status, bytes, ms);
    if (status == 403)
        co_return MediaProbeResult::forbidden(403);
    co_return MediaProbeResult::failed(fmt::format("HTTP {}", status));
}

} // namespace resolver
