/*
 * Cuts the queue into batches, posts them to the judge service one after another and merges
 * verdicts, usage and failures into one outcome. judge() answers a missing key or an empty queue
 * without any request, and otherwise blocks until the judgeAll coroutine ends. The queue of
 * waiting batches also takes the halves of a batch whose reply asks for a split. A batch that
 * fails adds a message to the report and the remaining ones still run.
 */
#include "CatalogTool/JudgeClient.hpp"

#include "Core/BuildInfo.hpp"
#include "Core/Download.hpp"

#include <QUrl>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <expected>
#include <set>
#include <utility>
#include <vector>

namespace catalogtool::JudgeClient {

namespace {

constexpr std::chrono::seconds judgeTime{120};

// Compares the text only, with no name lookup, so "localhost" does not count. QUrl gives an IPv6
// host without its brackets.
bool isLoopbackHost(const QUrl& url)
{
    const auto host = url.host();
    return host == QStringLiteral("127.0.0.1") || host == QStringLiteral("::1");
}

struct Posted {
    std::optional<std::string> body;
    // Set when there is no 2xx body: never a body or a header of the reply.
    std::string failure;
};

// Three kinds of download error get wording of their own; all others use the failure's
// description. The size in the first text has to match replyLimit.
std::string postFailure(const core::HTTPFailure& failure)
{
    if (const auto* download = failure.downloadError()) {
        switch (download->kind) {
        case core::DownloadError::Kind::tooLarge:
            return "the reply is larger than 8 MiB";
        case core::DownloadError::Kind::httpStatus:
            return "HTTP " + std::to_string(download->status);
        case core::DownloadError::Kind::notHTTP:
            return "the service sent no answer";
        default:
            break;
        }
    }
    return failure.description();
}

// Through the downloader's bounded read: a reply past the cap ends as soon as its length or its
// bytes pass it, and no more than the read buffer's worth is ever held beyond it.
QCoro::Task<Posted> post(const core::HTTPDownloader& http, const Settings& settings, std::string body)
{
    std::vector<std::pair<std::string, std::string>> headers{
        {"Content-Type", "application/json"}, {versionHeader, std::string(curation::DiscoveryJudge::apiVersion)}};
    if (auto beta = curation::DiscoveryJudge::betaHeader(settings.model))
        headers.emplace_back(betaHeader, *beta);
    // Read without a test: judge() returns early when the key is missing or empty, so this is
    // reached only with one set.
    headers.emplace_back(keyHeader, *settings.key);
    auto sending = http.post(settings.baseURL + std::string(curation::DiscoveryJudge::endpointPath), std::move(headers),
                             std::move(body), replyLimit);
    auto reply = co_await std::move(sending);
    if (!reply)
        co_return Posted{std::nullopt, postFailure(reply.error())};
    Posted posted{std::move(*reply), {}};
    co_return posted;
}

// The parameters are taken by value so that they live in the coroutine's frame and stay valid
// across each wait. post() may take references because this frame outlives it.
QCoro::Task<Outcome> judgeAll(Settings settings, std::vector<curation::DiscoveryCandidate> queue, std::string system,
                              std::vector<std::string> genres)
{
    Outcome outcome;
    outcome.report = curation::FeedRefreshReport::Judge(settings.model);
    const QUrl base(QString::fromStdString(settings.baseURL));
    // A loopback address reached through a proxy would mean the proxy's own machine, so the proxy
    // is left out for one.
    const core::HTTPDownloader http(
        core::HTTPDownloader::Configuration{judgeTime, isLoopbackHost(base) ? std::nullopt : settings.proxy},
        core::BuildInfo::userAgent);
    const std::set<std::string> offered(genres.begin(), genres.end());
    std::deque<std::vector<curation::DiscoveryCandidate>> batches;
    // The last batch takes what is left: with a batch size of 20, 45 candidates would give 20, 20
    // and 5.
    for (std::size_t at = 0; at < queue.size(); at += curation::DiscoveryJudge::batchSize) {
        const auto end = std::min(queue.size(), at + curation::DiscoveryJudge::batchSize);
        batches.emplace_back(queue.begin() + std::ptrdiff_t(at), queue.begin() + std::ptrdiff_t(end));
    }
    // Counted once from the queue, so sending a half again does not raise it.
    outcome.report.sent = std::int64_t(queue.size());
    while (!batches.empty()) {
        auto batch = std::move(batches.front());
        batches.pop_front();
        std::vector<std::string> ids;
        // One id per candidate, in the order of the batch. The ref stands in where no id can be
        // formed.
        for (const auto& candidate : batch)
            ids.push_back(candidate.id().value_or(candidate.ref));
        auto body = curation::DiscoveryJudge::requestBody(settings.model, system, batch, genres);
        if (!body) {
            outcome.report.failed.push_back("cannot write the judge request: " + core::description(body.error()));
            continue;
        }
        auto posting = post(http, settings, std::move(*body));
        const auto posted = co_await std::move(posting);
        if (!posted.body) {
            outcome.report.failed.push_back(posted.failure);
            continue;
        }
        auto [verdicts, usage] = curation::DiscoveryJudge::parse(*posted.body, batch, ids, offered);
        // Added before the verdicts are checked, so a reply that gives none still counts towards
        // the usage and the cost.
        outcome.report.usage = outcome.report.usage + usage;
        if (!verdicts) {
            // Five candidates split into two and three. A single candidate is never split, so the
            // halving ends, and its failure is reported below.
            if (verdicts.error().splittable && batch.size() > 1) {
                // Halves are judged in turn, first half first.
                const auto half = std::ptrdiff_t(batch.size() / 2);
                // The second half goes in first, which leaves the first half at the front, ahead
                // of the batches still waiting.
                batches.emplace_front(batch.begin() + half, batch.end());
                batches.emplace_front(batch.begin(), batch.begin() + half);
            } else {
                outcome.report.failed.push_back(verdicts.error().message);
            }
            continue;
        }
        for (auto& [id, verdict] : *verdicts) {
            ++outcome.report.verdicts;
            // Has to be read before the verdict is moved into the map below. A verdict without a
            // genre is counted but not as approved.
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
    // Strict mode refuses malformed text that QUrl's default mode would try to repair. The size is
    // passed because a string_view need not end in a null byte.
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
    // Tested before the empty queue, so a missing key is reported even on a day with nothing to
    // judge.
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
    // Runs a local event loop until the coroutine ends, so other events of this thread can be
    // handled meanwhile.
    return QCoro::waitFor(judgeAll(settings, queue, system, genres));
}

} // namespace catalogtool::JudgeClient
