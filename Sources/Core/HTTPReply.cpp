#include "Core/HTTPReply.hpp"

#include <QMetaObject>
#include <QVariant>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <qcoro/qcoronetworkreply.h>

#include <fmt/format.h>

#include <utility>

namespace core {

std::string HTTPTransportError::description() const
{
    switch (kind) {
    case Kind::network:
        return fmt::format("network error {}: {}", code, message);
    case Kind::timedOut:
        return "timed out";
    case Kind::redirectRefused:
        return "redirect refused: " + message;
    }
    return "network error";
}

// Lives on the reply's thread; the cancellation callback only posts to it.
struct HTTPReply::State {
    std::optional<HTTPReplyEnd> end;
    std::string refusal;
    // The abort has been posted; a reply is aborted once at most.
    bool abortPosted = false;
    // An error answer whose body is being dropped instead of aborted.
    bool dropping = false;
};

namespace {

bool stillRunning(const QNetworkReply* reply);

// First cause wins; the abort itself runs from the event loop, once per reply.
void abortLater(QNetworkReply* reply, const std::shared_ptr<HTTPReply::State>& state, HTTPReplyEnd cause);

} // namespace

HTTPReply::HTTPReply(QNetworkReply* reply, CancellationToken token, Options options)
    : reply_(reply)
    , state_(std::make_shared<State>())
{
    auto state = state_;
    auto* idle = new QTimer(reply);
    idle->setSingleShot(true);
    idle->setInterval(std::max<std::chrono::milliseconds>(options.idleTimeout, std::chrono::milliseconds(1)));
    auto touch = [idle] { idle->start(); };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, idle, touch);
    QObject::connect(reply, &QNetworkReply::readyRead, idle, touch);
    QObject::connect(reply, &QNetworkReply::downloadProgress, idle, touch);
    QObject::connect(reply, &QNetworkReply::uploadProgress, idle, touch);
    QObject::connect(reply, &QNetworkReply::finished, idle, [idle] { idle->stop(); });
    QObject::connect(idle, &QTimer::timeout, reply,
                     [reply, state] { abortLater(reply, state, HTTPReplyEnd::timedOut); });

    const bool userVerified = reply->request().attribute(QNetworkRequest::RedirectPolicyAttribute).toInt()
                              == QNetworkRequest::UserVerifiedRedirectPolicy;
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, state, userVerified, idle](const QUrl& target) {
        idle->start();
        const QUrl from = reply->url();
        const QUrl to = from.resolved(target);
        if (redirectAllowed(from, to)) {
            if (userVerified)
                emit reply->redirectAllowed();
            return;
        }
        if (state->refusal.empty())
            state->refusal = from.scheme().toLower().toStdString() + " to " + to.scheme().toLower().toStdString();
        abortLater(reply, state, HTTPReplyEnd::redirectRefused);
    });

    if (!reply->isFinished())
        idle->start();

    // Runs on the cancelling thread; the reply outlives it because the registration is dropped
    // (waiting for a running callback) before the reply is scheduled for deletion.
    registration_ = token.onCancel([reply, state] {
        QMetaObject::invokeMethod(
            reply, [reply, state] { abortLater(reply, state, HTTPReplyEnd::cancelled); }, Qt::QueuedConnection);
    });
}

HTTPReply::~HTTPReply()
{
    registration_.reset();
    if (!reply_)
        return;
    // Qt's own connections stay: the reply tells its network thread to let go of the connection
    // through them, possibly after this frame has already resumed inside abort().
    if (stillRunning(reply_))
        reply_->abort();
    reply_->deleteLater();
}

namespace {

// A reply that has failed by itself (a 4xx head, a lost connection) is already on its way to
// finished; aborting it then makes Qt report a second error, which it refuses with a warning.
bool stillRunning(const QNetworkReply* reply)
{
    return !reply->isFinished() && reply->error() == QNetworkReply::NoError;
}

// Qt 6.4 reports an error of its own when the body of a 4xx or 5xx answer has come. An abort
// before that is a first error, and Qt then warns about the second one; so an owner that gives
// up on such an answer lets a short body run out unread. Past this many bytes it is aborted.
constexpr qint64 dropLimit = 64 * 1024;

bool isErrorAnswer(const QNetworkReply* reply)
{
    const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return code.isValid() && code.toInt() >= 400;
}

void postAbort(QNetworkReply* reply, HTTPReply::State& state)
{
    if (std::exchange(state.abortPosted, true))
        return;
    QMetaObject::invokeMethod(
        reply,
        [reply] {
            if (stillRunning(reply))
                reply->abort();
        },
        Qt::QueuedConnection);
}

void abortLater(QNetworkReply* reply, const std::shared_ptr<HTTPReply::State>& state, HTTPReplyEnd cause)
{
    if (!stillRunning(reply) || state->abortPosted)
        return;
    if (!state->end)
        state->end = cause;
    if (cause != HTTPReplyEnd::aborted || !isErrorAnswer(reply)) {
        postAbort(reply, *state);
        return;
    }
    if (std::exchange(state->dropping, true))
        return;
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply] { reply->skip(reply->bytesAvailable()); });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, state](qint64 received, qint64) {
        if (received > dropLimit)
            postAbort(reply, *state);
    });
    reply->skip(reply->bytesAvailable());
}

} // namespace

QCoro::Task<HTTPReplyEnd> HTTPReply::finished()
{
    auto state = state_;
    co_await reply_;
    co_return state->end.value_or(HTTPReplyEnd::finished);
}

void HTTPReply::abort()
{
    abortLater(reply_, state_, HTTPReplyEnd::aborted);
}

std::optional<int> HTTPReply::status() const
{
    const QVariant code = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!code.isValid())
        return std::nullopt;
    return code.toInt();
}

std::optional<std::string> HTTPReply::header(const char* name) const
{
    if (!reply_->hasRawHeader(name))
        return std::nullopt;
    return reply_->rawHeader(name).toStdString();
}

QUrl HTTPReply::url() const
{
    return reply_->url();
}

std::optional<HTTPTransportError> HTTPReply::transportError(HTTPReplyEnd end) const
{
    switch (end) {
    case HTTPReplyEnd::timedOut:
        return HTTPTransportError::timedOut();
    case HTTPReplyEnd::redirectRefused:
        return HTTPTransportError::redirectRefused(state_->refusal);
    case HTTPReplyEnd::cancelled:
    case HTTPReplyEnd::aborted:
        return std::nullopt;
    case HTTPReplyEnd::finished:
        break;
    }
    const auto error = reply_->error();
    if (error == QNetworkReply::NoError)
        return std::nullopt;
    // Qt turns 4xx and 5xx statuses into errors of its own; those are answers.
    if (const auto code = status(); code && *code >= 400)
        return std::nullopt;
    return HTTPTransportError::network(static_cast<std::int32_t>(error), reply_->errorString().toStdString());
}

bool HTTPReply::redirectAllowed(const QUrl& from, const QUrl& to)
{
    if (!to.isValid())
        return false;
    const QString target = to.scheme().toLower();
    if (target != QLatin1String("http") && target != QLatin1String("https"))
        return false;
    return !(from.scheme().toLower() == QLatin1String("https") && target == QLatin1String("http"));
}

} // namespace core
