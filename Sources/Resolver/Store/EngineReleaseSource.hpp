// Where engine releases come from: the latest tag, recent tags, the update spec, a release's
// checksum list and its signature, and resumable asset downloads.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <qcoro/qcorotask.h>

#include "Core/Cancellation.hpp"
#include "Core/Download.hpp"

namespace resolver {

struct EngineReleaseError {
    enum class Kind {
        // The latest-release request was redirected, but the target holds no version tag.
        unparsableTag,
        // The latest-release request did not come back as a redirect with a usable target.
        noLatestRedirect,
    };

    Kind kind = Kind::noLatestRedirect;
    // unparsableTag: the redirect target's absolute text.
    std::string url;

    static EngineReleaseError unparsableTag(std::string url) { return {Kind::unparsableTag, std::move(url)}; }
    static EngineReleaseError noLatestRedirect() { return {Kind::noLatestRedirect, {}}; }

    // For logs only: "no latest-release redirect", "no version tag in <url>".
    std::string description() const;

    bool operator==(const EngineReleaseError&) const = default;
};

// What a release-source operation fails with: the downloader's failure or the source's own.
struct EngineReleaseFailure {
    std::variant<core::HTTPFailure, EngineReleaseError> reason;

    EngineReleaseFailure(core::HTTPFailure failure)
        : reason(std::move(failure))
    {
    }
    EngineReleaseFailure(EngineReleaseError error)
        : reason(std::move(error))
    {
    }

    const core::HTTPFailure* httpFailure() const { return std::get_if<core::HTTPFailure>(&reason); }
    const EngineReleaseError* releaseError() const { return std::get_if<EngineReleaseError>(&reason); }
    // The transport error when this is one (connection refused, host not found, time-out...).
    const core::HTTPTransportError* transportError() const
    {
        const auto* failure = httpFailure();
        return failure ? failure->transportError() : nullptr;
    }

    std::string description() const;

    bool operator==(const EngineReleaseFailure&) const = default;
};

class EngineReleaseSource {
public:
    template <typename T>
    using Result = std::expected<T, EngineReleaseFailure>;
    // (bytes in the file so far, expected total); may be called from any thread.
    using Progress = core::HTTPDownloader::Progress;

    virtual ~EngineReleaseSource() = default;

    // For a code-host source, the repository path.
    virtual std::string name() const = 0;
    virtual QCoro::Task<Result<std::string>> latestVersion() const = 0;
    // Newest first.
    virtual QCoro::Task<Result<std::vector<std::string>>> recentVersions() const = 0;
    // The newest release's "_update_spec", none when it has none.
    virtual QCoro::Task<Result<std::optional<std::string>>> updateSpec() const = 0;
    // The release's "SHA2-256SUMS".
    virtual QCoro::Task<Result<std::string>> checksums(std::string version) const = 0;
    // The release's detached signature of its checksum list ("SHA2-256SUMS.sig"), none when it has none.
    virtual QCoro::Task<Result<std::optional<std::string>>> checksumSignature(std::string version) const = 0;
    // Continues a partial file with a range request.
    virtual QCoro::Task<Result<core::DownloadOutcome>> download(std::string asset, std::string version,
                                                                std::filesystem::path destination,
                                                                Progress progress = {},
                                                                core::CancellationToken token = {}) const = 0;
};

} // namespace resolver
