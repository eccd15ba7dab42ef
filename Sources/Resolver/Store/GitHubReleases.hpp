// Engine releases from the code host's public release pages (redirects, the release feed and
// release assets; never its programming interface). One value per repository; one request per
// operation, no caching, no retries.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Core/Download.hpp"
#include "Resolver/Store/EngineReleaseSource.hpp"

namespace resolver {

class GitHubReleases final : public EngineReleaseSource {
public:
    static constexpr std::string_view stableRepo = "yt-dlp/yt-dlp";
    static constexpr std::string_view nightlyRepo = "yt-dlp/yt-dlp-nightly-builds";
    static constexpr std::string_view defaultBaseURL = "https://github.com/";

    // `baseURL` ends in "/"; only tests pass another host (a loopback server).
    GitHubReleases(std::string repo, std::shared_ptr<const core::HTTPDownloader> downloader,
                   std::string baseURL = std::string(defaultBaseURL));

    std::string name() const override { return repo_; }
    QCoro::Task<Result<std::string>> latestVersion() const override;
    QCoro::Task<Result<std::vector<std::string>>> recentVersions() const override;
    QCoro::Task<Result<std::optional<std::string>>> updateSpec() const override;
    QCoro::Task<Result<std::string>> checksums(std::string version) const override;
    QCoro::Task<Result<std::optional<std::string>>> checksumSignature(std::string version) const override;
    QCoro::Task<Result<core::DownloadOutcome>> download(std::string asset, std::string version,
                                                        std::filesystem::path destination, Progress progress = {},
                                                        core::CancellationToken token = {}) const override;

    // <base><repo>/releases/download/<version>/<asset>
    std::string assetURL(std::string_view asset, std::string_view version) const;

    // The valid version right after the last "tag" path component, or none.
    static std::optional<std::string> tag(std::string_view releaseURL);
    // Every `/releases/tag/<version>"` of the feed, first occurrence kept, newest first (stable).
    static std::vector<std::string> tags(std::string_view atom);

private:
    std::string releasesBase() const;

    std::string repo_;
    std::shared_ptr<const core::HTTPDownloader> downloader_;
    std::string baseURL_;
};

} // namespace resolver
