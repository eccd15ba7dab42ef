/*
 * Reduces recorded samples to a Chromaprint fingerprint and posts it as a form to a lookup
 * service. recognize drives the whole path: it checks the settings, runs fingerprint on a pool
 * thread, builds the body, waits for the reply under a deadline and passes status and body to
 * classify. Bad settings end as "unavailable", while trouble with the audio, the library or the
 * network ends as "failed".
 */
#include "Shell/SongID/ChromaprintRecognizer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <fmt/format.h>
#include <qcoro/qcorofuture.h>

#include "Core/Cancellation.hpp"
#include "Core/HTTPReply.hpp"
#include "Core/URLSplitter.hpp"
#include "Shell/SongID/ChromaprintLibrary.hpp"
#include "Shell/SongID/SongLookupAnswer.hpp"

namespace shell {

namespace {

// Qt's own error strings name the URL; these texts reach the log and the metrics.
std::string networkErrorText(std::int32_t code)
{
    switch (static_cast<QNetworkReply::NetworkError>(code)) {
    case QNetworkReply::ConnectionRefusedError:
        return "network error: connection refused";
    case QNetworkReply::RemoteHostClosedError:
        return "network error: connection closed";
    case QNetworkReply::HostNotFoundError:
        return "network error: host not found";
    case QNetworkReply::TimeoutError:
    // Qt ends a request with this code when its transfer timeout runs out, so it is worded as a
    // timeout.
    case QNetworkReply::OperationCanceledError:
        return "network error: timed out";
    case QNetworkReply::SslHandshakeFailedError:
        return "network error: TLS handshake failed";
    default:
        return fmt::format("network error: code {}", code);
    }
}

} // namespace

SongLookupSettings SongLookupSettings::fromEnvironment(const core::Environment& environment)
{
    SongLookupSettings settings;
    // An empty URL variable counts as unset and keeps the default. The key is taken even when
    // empty, and recognize then answers unavailable.
    if (auto url = environment.find("VARDLE_SONGID_URL"); url != environment.end() && !url->second.empty())
        settings.url = url->second;
    if (auto key = environment.find("VARDLE_SONGID_KEY"); key != environment.end())
        settings.key = key->second;
    return settings;
}

ChromaprintRecognizer::ChromaprintRecognizer(SongLookupSettings settings)
    : settings_(std::move(settings))
{
}

std::expected<std::string, std::string> ChromaprintRecognizer::fingerprint(const std::vector<float>& samples,
                                                                           double sampleRate)
{
    if (samples.empty())
        return std::unexpected(std::string("no audio"));
    // Written as a negated range so that NaN is refused too, since every comparison with NaN is
    // false.
    if (!(sampleRate >= 8000 && sampleRate <= 192000))
        return std::unexpected(fmt::format("unsupported sample rate {}", sampleRate));
    std::vector<std::int16_t> pcm(samples.size());
    std::ranges::transform(samples, pcm.begin(), [](float sample) {
        // NaN and infinities become silence, because lround has no defined result for them. The
        // clamp keeps the product within 16 bits: 0.5 becomes 16384, and 3.0 becomes 32767 instead
        // of overflowing.
        const float clamped = std::isfinite(sample) ? std::clamp(sample, -1.0f, 1.0f) : 0.0f;
        return static_cast<std::int16_t>(std::lround(clamped * 32767.0f));
    });

    const auto& library = ChromaprintLibrary::shared();
    if (!library)
        return std::unexpected(library.error());
    const ChromaprintLibrary::Functions& chromaprint = *library;
    // The deleter frees the context on each early return below.
    std::unique_ptr<ChromaprintContext, void (*)(ChromaprintContext*)> context(
        chromaprint.create(CHROMAPRINT_ALGORITHM_DEFAULT), chromaprint.destroy);
    if (!context)
        return std::unexpected(std::string("fingerprint: no context"));
    // One channel, so the counts given to feed are plain sample counts.
    if (!chromaprint.start(context.get(), static_cast<int>(std::lround(sampleRate)), 1))
        return std::unexpected(std::string("fingerprint: start failed"));
    // Fed in pieces: the library takes an int count.
    constexpr std::size_t piece = 1 << 16;
    for (std::size_t at = 0; at < pcm.size(); at += piece) {
        // With 150000 samples the pieces are 65536, 65536 and 18928.
        const auto n = static_cast<int>(std::min(piece, pcm.size() - at));
        if (!chromaprint.feed(context.get(), pcm.data() + at, n))
            return std::unexpected(std::string("fingerprint: feed failed"));
    }
    // Has to come after the last feed and before the fingerprint is read, because it processes
    // what the library still buffers.
    if (!chromaprint.finish(context.get()))
        return std::unexpected(std::string("fingerprint: finish failed"));
    char* text = nullptr;
    if (!chromaprint.fingerprint(context.get(), &text) || !text)
        return std::unexpected(std::string("fingerprint: none"));
    // The library allocated the text, so it is copied and then handed back to the library's own
    // dealloc, not to free or delete.
    std::string result(text);
    chromaprint.dealloc(text);
    if (result.empty())
        return std::unexpected(std::string("fingerprint: too little audio"));
    return result;
}

SongRecognition ChromaprintRecognizer::classify(int status, const std::string& body)
{
    return SongLookupAnswer::classify(status, body);
}

QCoro::Task<SongRecognition> ChromaprintRecognizer::recognize(std::vector<float> samples, double sampleRate)
{
    // The only read of this object. Everything after it uses locals and static methods, so the
    // recogniser may go away while the coroutine waits.
    const SongLookupSettings settings = settings_;
    if (settings.key.empty())
        co_return SongRecognition::unavailable("no song lookup key is configured");
    // A text without a scheme can still parse as a valid relative URL, hence the separate scheme
    // test.
    const QUrl url(QString::fromStdString(settings.url));
    if (!url.isValid() || (url.scheme() != "https" && url.scheme() != "http"))
        co_return SongRecognition::unavailable("the song lookup URL is not valid");

    const double seconds = static_cast<double>(samples.size()) / sampleRate;
    // Shared, not moved into the lambda: GCC 12 frees a moved init-capture twice inside co_await.
    const auto audio = std::make_shared<const std::vector<float>>(std::move(samples));
    // Fingerprinting is heavy computation and would block the calling thread. The lambda holds its
    // own share of the samples, so they last as long as the pool thread needs them.
    QFuture<std::expected<std::string, std::string>> future =
        QtConcurrent::run([audio, sampleRate] { return fingerprint(*audio, sampleRate); });
    auto print = co_await future;
    if (!print)
        co_return SongRecognition::failed(print.error());

    // The duration is cut to whole seconds but is at least 1: 12.9 gives 12 and 0.4 gives 1. A
    // zero or NaN rate does not get this far, since fingerprint has refused it. Key and
    // fingerprint are percent-encoded so that an "&" or "=" in them cannot split the form.
    const std::string body =
        fmt::format("client={}&duration={}&fingerprint={}&meta=recordings&format=json",
                    core::URLSplitter::percentEncode(settings.key), std::max(1L, static_cast<long>(seconds)),
                    core::URLSplitter::percentEncode(*print));
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    // A redirect comes back as an ordinary reply with its 3xx status, so the body with the key is
    // not sent on to another address.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    const auto limit = std::chrono::milliseconds(static_cast<int>(settings.timeoutSeconds * 1000));
    request.setTransferTimeout(static_cast<int>(limit.count()));

    // Released through the event loop, after the reply's own deferred deletion and signals.
    const std::unique_ptr<QNetworkAccessManager, void (*)(QNetworkAccessManager*)> manager(
        new QNetworkAccessManager, [](QNetworkAccessManager* m) { m->deleteLater(); });
    // Qt's transfer timeout restarts when bytes move, so a slow trickle could outlast it; this
    // deadline bounds the whole exchange. It is declared before the timer, whose lambda refers to
    // it, and is therefore destroyed after it.
    core::CancellationSource deadline;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&deadline] { deadline.cancel(); });
    core::HTTPReply reply(manager->post(request, QByteArray::fromStdString(body)), deadline.token(),
                          core::HTTPReply::Options{limit});
    timer.start(limit);
    const auto end = co_await reply.finished();
    timer.stop();

    if (end == core::HTTPReplyEnd::cancelled || end == core::HTTPReplyEnd::timedOut)
        co_return SongRecognition::failed("network error: timed out");
    if (const auto error = reply.transportError(end)) {
        if (error->kind == core::HTTPTransportError::Kind::network)
            co_return SongRecognition::failed(networkErrorText(error->code));
        co_return SongRecognition::failed("network error: " + error->description());
    }
    // A reply without a status is classified as 0, which is no HTTP status.
    const int status = reply.status().value_or(0);
    // The answer is small; more than this is no answer of the service.
    const QByteArray answer = reply.reply()->read(1 << 20);
    co_return classify(status, answer.toStdString());
}

} // namespace shell
