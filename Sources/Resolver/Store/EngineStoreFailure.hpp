// Everything an engine-store operation fails with: the store's own errors, or the downloader's,
// the file system's, the child-process runner's and the release source's, passed through.
#pragma once

#include <string>
#include <variant>

#include "Core/Download.hpp"
#include "Core/FileSystemError.hpp"
#include "Core/Subprocess.hpp"
#include "Resolver/Store/EngineReleaseSource.hpp"
#include "Resolver/Store/EngineStoreError.hpp"

namespace resolver {

struct EngineStoreFailure {
    std::variant<EngineStoreError, core::HTTPFailure, core::FileSystemError, core::SubprocessError, EngineReleaseError>
        reason;

    EngineStoreFailure(EngineStoreError error)
        : reason(std::move(error))
    {
    }
    EngineStoreFailure(core::HTTPFailure failure)
        : reason(std::move(failure))
    {
    }
    EngineStoreFailure(core::FileSystemError error)
        : reason(std::move(error))
    {
    }
    EngineStoreFailure(core::SubprocessError error)
        : reason(error)
    {
    }
    EngineStoreFailure(EngineReleaseError error)
        : reason(std::move(error))
    {
    }

    const EngineStoreError* storeError() const { return std::get_if<EngineStoreError>(&reason); }
    const core::HTTPFailure* httpFailure() const { return std::get_if<core::HTTPFailure>(&reason); }
    const core::FileSystemError* fileSystemError() const { return std::get_if<core::FileSystemError>(&reason); }
    const core::SubprocessError* subprocessError() const { return std::get_if<core::SubprocessError>(&reason); }
    const EngineReleaseError* releaseError() const { return std::get_if<EngineReleaseError>(&reason); }

    std::string description() const
    {
        return std::visit([](const auto& error) { return error.description(); }, reason);
    }

    bool operator==(const EngineStoreFailure&) const = default;
};

// Transport failures mean the host could not be reached; everything else passes through.
inline EngineStoreFailure fromRelease(const EngineReleaseFailure& failure)
{
    if (const auto* transport = failure.transportError())
        return EngineStoreError::unreachable(transport->description());
    if (const auto* http = failure.httpFailure())
        return *http;
    return *failure.releaseError();
}

} // namespace resolver
