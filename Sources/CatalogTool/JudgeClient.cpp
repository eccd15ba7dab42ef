#include "CatalogTool/JudgeClient.hpp"

#include "Core/HTTPReply.hpp"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <expected>
#include <set>

namespace catalogtool::JudgeClient {

namespace {

constexpr std::chrono::seconds judgeTime{120};

bool isLoopbackHost(const QUrl& url)
{
    const auto host = url.host();
    return host == QStringLiteral("127.0.0.1") || host == QStringLiteral("::1");
}

struct Posted {
    std::optional<std::string> body;
    // Set when there is no 200 body: never a body or a header of the reply.
    std::string failure;
};

QCoro::Task<Posted> post(QNetworkAccessManager& network, const Settings& settings, std::string body)
{
    QNetworkRequest request(
        QUrl(QString::fromStdString(settings.baseURL + std::string(curation::DiscoveryJudge::endpointPath))));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader(versionHeader, QByteArray::fromStdString(std::string(curation::DiscoveryJudge::apiVersion)));
    if (auto beta = curation::DiscoveryJudge::betaHeader(settings.model))
        request.setRawHeader(betaHeader, QByteArray::fromStdString(*beta));
    request.setRawHeader(keyHeader, QByteArray::fromStdString(*settings.key));
    QNetworkReply* reply = network.post(request, QByteArray::fromStdString(body));
    core::HTTPReply awaited(reply, {}, core::HTTPReply::Options{judgeTime});
    bool tooLarge = false;
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [&awaited, &tooLarge](qint64 received, qint64 total) {
                         if (!tooLarge && (received > replyLimit || total > replyLimit)) {
                             tooLarge = true;
                             awaited.abort();
                         }
                     });
    auto finishing = awaited.finished();
    const auto end = co_await std::move(finishing);
    if (tooLarge)
        co_return Posted{std::nullopt, "the reply is larger than 8 MiB"};
    if (const auto status = awaited.status(); status && *status != 200)
        co_return Posted{std::nullopt, "HTTP " + std::to_string(*status)};
    if (auto error = awaited.transportError(end))
        co_return Posted{std::nullopt, error->description()};
    if (!awaited.status())
        co_return Posted{std::nullopt, "the service sent no answer"};
    const QByteArray bytes = reply->readAll();
    if (bytes.size() > replyLimit)
        co_return Posted{std::nullopt, "the reply is larger than 8 MiB"};
    co_return Posted{bytes.toStdString(), {}};
}

QCoro::Task<Outcome> judgeAll(Settings settings, std::vector<curation::DiscoveryCandidate> queue, std::string system,
                              std::vector<std::string> genres)
{
    Outcome outcome;
    outcome.report = curation::FeedRefreshReport::Judge(settings.model);
    QNetworkAccessManager network;
    const QUrl base(QString::fromStdString(settings.baseURL));
    if (settings.proxy && !isLoopbackHost(base)) {
        const QUrl proxy(QString::fromStdString(*settings.proxy));
        network.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, proxy.host(), quint16(proxy.port(80))));
    } else {
        network.setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    }
    const std::set<std::string> offered(genres.begin(), genres.end());
    std::deque<std::vector<curation::DiscoveryCandidate>> batches;
    for (std::size_t at = 0; at < queue.size(); at += curation::DiscoveryJudge::batchSize) {
        const auto end = std::min(queue.size(), at + curation::DiscoveryJudge::batchSize);
        batches.emplace_back(queue.begin() + std::ptrdiff_t(at), queue.begin() + std::ptrdiff_t(end));
    }
    outcome.report.sent = std::int64_t(queue.size());
    while (!batches.empty()) {
        auto batch = std::move(batches.front());
        batches.pop_front();
        std::vector<std::string> ids;
        for (const auto& candidate : batch)
            ids.push_back(candidate.id().value_or(candidate.ref));
        auto body = curation::DiscoveryJudge::requestBody(settings.model, system, batch, genres);
        if (!body) {
            outcome.report.failed.push_back("cannot write the judge request: " + core::description(body.error()));
            continue;
        }
        auto posting = post(network, settings, std::move(*body));
        const auto posted = co_await std::move(posting);
        if (!posted.body) {
            outcome.report.failed.push_back(posted.failure);
            continue;
        }
        auto [verdicts, usage] = curation::DiscoveryJudge::parse(*posted.body, batch, ids, offered);
        outcome.report.usage = outcome.report.usage + usage;
        if (!verdicts) {
            if (verdicts.error().splittable && batch.size() > 1) {
                // Halves are judged in turn, first half first.
                const auto half = std::ptrdiff_t(batch.size() / 2);
                batches.emplace_front(batch.begin() + half, batch.end());
                batches.emplace_front(batch.begin(), batch.begin() + half);
            } else {
                outcome.report.failed.push_back(verdicts.error().message);
            }
            continue;
        }
        for (auto& [id, verdict] : *verdicts) {
            ++outcome.report.verdicts;
            if (verdict.genre)
                ++outcome.report.approved;
            outcome.verdicts.insert_or_assign(id, std::move(verdict));
        }
    }
    outcome.report.cost = outcome.report.usage.cost(settings.model);
    co_return outcome;
}

} // namespace

bool acceptsBaseURL(std::string_view url)
{
    const QUrl parsed(QString::fromUtf8(url.data(), qsizetype(url.size())), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty())
        return false;
    if (parsed.scheme() == QStringLiteral("https"))
        return true;
    return parsed.scheme() == QStringLiteral("http") && isLoopbackHost(parsed);
}

Outcome judge(const Settings& settings, const std::vector<curation::DiscoveryCandidate>& queue,
              const std::string& system, const std::vector<std::string>& genres)
{
    if (!settings.key || settings.key->empty()) {
        Outcome outcome;
        outcome.report = curation::FeedRefreshReport::Judge(settings.model);
        outcome.report.failed.push_back(std::string(noKey));
        return outcome;
    }
    if (queue.empty()) {
        Outcome outcome;
        outcome.report = curation::FeedRefreshReport::Judge(settings.model);
        return outcome;
    }
    return QCoro::waitFor(judgeAll(settings, queue, system, genres));
}

} // namespace catalogtool::JudgeClient
