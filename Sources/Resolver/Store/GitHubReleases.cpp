/*
 * Turns each release operation into one downloader request and its answer into a typed result.
 * URLs are the base, the repository and a fixed release path joined as text; the coroutines await
 * the downloader and wrap its errors in EngineReleaseFailure. Redirect targets and the feed go on
 * to the static parsers tag() and tags(), which decide what counts as a version, while other text
 * is decoded and handed over unparsed.
 */
#include "Resolver/Store/GitHubReleases.hpp"

#include "Resolver/Store/EngineText.hpp"

namespace resolver {

std::string EngineReleaseError::description() const
{
    switch (kind) {
    case Kind::unparsableTag:
        return "no version tag in " + url;
    case Kind::noLatestRedirect:
        return "no latest-release redirect";
    }
    // Reached only when kind matches neither case.
    return {};
}

std::string EngineReleaseFailure::description() const
{
    // The release error is dereferenced without a check, so a failure without an HTTP failure must
    // hold a release error.
    if (const auto* failure = httpFailure())
        return failure->description();
    return releaseError()->description();
}

GitHubReleases::GitHubReleases(std::string repo, std::shared_ptr<const core::HTTPDownloader> downloader,
                               std::string baseURL)
    : repo_(std::move(repo))
    , downloader_(std::move(downloader))
    , baseURL_(std::move(baseURL))
{
}

std::string GitHubReleases::releasesBase() const
{
    // No separator is added between the two members: the slash that ends baseURL_ is what keeps
    // host and repository apart.
    return baseURL_ + repo_ + "/releases";
}

std::string GitHubReleases::assetURL(std::string_view asset, std::string_view version) const
{
    return releasesBase() + "/download/" + std::string(version) + "/" + std::string(asset);
}

QCoro::Task<EngineReleaseSource::Result<std::string>> GitHubReleases::latestVersion() const
{
    auto location = co_await downloader_->redirectLocation(releasesBase() + "/latest");
    if (!location)
        co_return std::unexpected(EngineReleaseFailure(location.error()));
    // The answer has two levels: the outer one fails when the request did, the inner one is empty
    // when the request worked but gave no redirect.
    if (!*location)
        co_return std::unexpected(EngineReleaseFailure(EngineReleaseError::noLatestRedirect()));
    // A target path ending in "/releases/tag/2025.01.02" yields "2025.01.02"; a target without a
    // valid version is reported along with its URL.
    auto found = tag(**location);
    if (!found)
        co_return std::unexpected(EngineReleaseFailure(EngineReleaseError::unparsableTag(**location)));
    co_return *found;
}

QCoro::Task<EngineReleaseSource::Result<std::vector<std::string>>> GitHubReleases::recentVersions() const
{
    auto body = co_await downloader_->data(baseURL_ + repo_ + "/releases.atom");
    if (!body)
        co_return std::unexpected(EngineReleaseFailure(body.error()));
    // A feed without a valid tag gives an empty list, which is a success and not an error.
    co_return tags(EngineText::lossyUtf8(*body));
}

QCoro::Task<EngineReleaseSource::Result<std::optional<std::string>>> GitHubReleases::updateSpec() const
{
    auto body = co_await downloader_->optionalData(releasesBase() + "/latest/download/_update_spec");
    if (!body)
        co_return std::unexpected(EngineReleaseFailure(body.error()));
    // An absent file is a success holding an empty optional, so callers can tell it from a failed
    // request.
    if (!*body)
        co_return std::optional<std::string>();
    co_return std::optional<std::string>(EngineText::lossyUtf8(**body));
}

QCoro::Task<EngineReleaseSource::Result<std::string>> GitHubReleases::checksums(std::string version) const
{
    auto body = co_await downloader_->data(assetURL("SHA2-256SUMS", version));
    if (!body)
        co_return std::unexpected(EngineReleaseFailure(body.error()));
    co_return EngineText::lossyUtf8(*body);
}

QCoro::Task<EngineReleaseSource::Result<std::optional<std::string>>>
GitHubReleases::checksumSignature(std::string version) const
{
    // A binary detached signature: its bytes are kept as they are.
    auto body = co_await downloader_->optionalData(assetURL("SHA2-256SUMS.sig", version));
    if (!body)
        co_return std::unexpected(EngineReleaseFailure(body.error()));
    // The inner optional is passed on as it came, so an empty one still means that there is no
    // signature.
    co_return std::move(*body);
}

QCoro::Task<EngineReleaseSource::Result<core::DownloadOutcome>>
GitHubReleases::download(std::string asset, std::string version, std::filesystem::path destination, Progress progress,
                         core::CancellationToken token) const
{
    auto outcome = co_await downloader_->download(assetURL(asset, version), std::move(destination), std::move(progress),
                                                  std::move(token));
    if (!outcome)
        co_return std::unexpected(EngineReleaseFailure(outcome.error()));
    co_return *outcome;
}

} // namespace resolver
