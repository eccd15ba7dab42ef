/*
 * Asks one URL where it redirects to, with a GET that is aborted as soon as the status is known.
 * The URL is validated, a fresh network manager is set up with the proxy of the moment, and the
 * coroutine waits for the reply to end. The status then decides the outcome: none is an error, a
 * redirect with a usable Location gives an absolute URL, and anything else gives an empty result.
 */
#include "Playback/RedirectFetcher.hpp"

#include <chrono>
#include <memory>

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QUrl>

#include "Core/BuildInfo.hpp"
#include "Core/HTTPReply.hpp"
#include "Core/NoCookies.hpp"
#include "Playback/PlaybackDependencies.hpp"

namespace playback {

namespace {

QNetworkProxy proxyFor(const core::ProxyResolution& resolution)
{
    if (!resolution.url)
        return QNetworkProxy(QNetworkProxy::NoProxy);
    const QUrl url(QString::fromStdString(*resolution.url), QUrl::StrictMode);
    // QUrl::port() is -1 when the URL names no port, so such a proxy URL leads to a direct
    // connection, as an invalid one does.
    if (!url.isValid() || url.host().isEmpty() || url.port() < 1)
        return QNetworkProxy(QNetworkProxy::NoProxy);
    return QNetworkProxy(QNetworkProxy::HttpProxy, url.host(), static_cast<quint16>(url.port()));
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

RedirectFetcher::RedirectFetcher(double timeoutSeconds, ProxyLookup proxy)
    : timeout_(timeoutSeconds)
    , proxy_(proxy ? std::move(proxy) : PlaybackDependencies::systemProxy())
{
}

QCoro::Task<std::expected<std::optional<std::string>, RedirectFetchError>>
RedirectFetcher::redirectTarget(std::string url)
{
    const QUrl requested(QString::fromStdString(url), QUrl::StrictMode);
    if (!requested.isValid() || requested.isRelative())
        co_return std::unexpected(RedirectFetchError{"invalid URL"});

    // Declared before the reply, so that the reply is destroyed first when the coroutine ends.
    std::unique_ptr<QNetworkAccessManager, core::DeleteLater> manager(new QNetworkAccessManager());
    manager->setCookieJar(new core::NoCookies());
    manager->setProxy(proxyFor(proxy_()));
    // Qt would otherwise follow the redirect itself, and the target would be requested before the
    // caller could check it.
    manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    manager->setStrictTransportSecurityEnabled(false);

    QNetworkRequest request = core::plainRequest(requested, core::BuildInfo::userAgent);
    request.setRawHeader("Icy-MetaData", "1");
    // 4.0 seconds become 4000 ms; a fraction of a millisecond is cut off. The same limit goes to
    // the request and to HTTPReply.
    const auto timeout = std::chrono::milliseconds(static_cast<std::int64_t>(timeout_ * 1000));
    request.setTransferTimeout(static_cast<int>(timeout.count()));

    core::HTTPReply reply(manager->get(request), {}, core::HTTPReply::Options{timeout});
    // The body of a station is an endless stream: only the head is wanted.
    const QMetaObject::Connection headArrived =
        QObject::connect(reply.reply(), &QNetworkReply::metaDataChanged, reply.reply(), [&reply] {
            // Aborting before the status is there would lose the answer, so a signal without one
            // is ignored.
            if (reply.status())
                reply.abort();
        });
    const core::HTTPReplyEnd end = co_await reply.finished();
    QObject::disconnect(headArrived);
    // The abort above also ends the reply early, so the status is looked at first and the way it
    // ended matters only when there is none.
    const std::optional<int> status = reply.status();
    if (!status) {
        const auto failure = reply.transportError(end);
        co_return std::unexpected(RedirectFetchError{failure ? failure->description() : std::string("no response")});
    }
    // An error status such as 404 also counts as an answer without a redirect.
    if (!isRedirect(*status))
        co_return std::optional<std::string>{};
    const std::optional<std::string> location = reply.header("Location");
    if (!location)
        co_return std::optional<std::string>{};
    const QUrl target(QString::fromStdString(*location));
    if (!target.isValid())
        co_return std::optional<std::string>{};
    // Location may be relative: for a request path of /a/stream, "live" resolves to /a/live on the
    // same host.
    const QUrl absolute = requested.resolved(target);
    if (!absolute.isValid() || absolute.isRelative())
        co_return std::optional<std::string>{};
    // Fully encoded, so that the text can be passed back in as the next hop's URL, which is parsed
    // strictly.
    co_return absolute.toString(QUrl::FullyEncoded).toStdString();
}

} // namespace playback
