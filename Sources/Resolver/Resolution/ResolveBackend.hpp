// What one successful engine run gives, the errors a run can end with, and the interface through
// which the stream resolver drives engine runs (the resolver service, or a fake in tests).
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <qcoro/qcorotask.h>

#include "Core/Cancellation.hpp"
#include "Core/FileSystemError.hpp"
#include "Core/Subprocess.hpp"
#include "Resolver/Resolution/ResolvedStream.hpp"
#include "Resolver/Resolution/ResolveFailure.hpp"
#include "Resolver/Resolution/ResolveRequest.hpp"
#include "Resolver/Resolution/ResolverError.hpp"
#include "Resolver/Resolution/ResolverSettings.hpp"
#include "Resolver/Store/EngineRecords.hpp"

namespace resolver {

struct ResolveOutcome {
    ResolvedStream stream;
    double elapsedMs = 0; // not rounded
    std::vector<std::string> warnings;

    bool operator==(const ResolveOutcome&) const = default;
};

// A refusal, a classified engine failure, the caller's cancellation, a folder that could not be
// made, or a child that could not be started.
using ResolveError =
    std::variant<ResolverError, ResolveFailure, core::CancellationError, core::FileSystemError, core::SubprocessError>;

std::string description(const ResolveError& error);
inline bool isCancellation(const ResolveError& error)
{
    return std::holds_alternative<core::CancellationError>(error)
           || (std::holds_alternative<core::SubprocessError>(error)
               && std::get<core::SubprocessError>(error).isCancellation());
}

using ResolveResult = std::expected<ResolveOutcome, ResolveError>;

class ResolveBackend {
public:
    virtual ~ResolveBackend() = default;

    // One engine run; `token` is the caller's cancellation.
    virtual QCoro::Task<ResolveResult> resolve(ResolveRequest request, ResolveTier tier, ResolvePriority priority,
                                               core::CancellationToken token = {}) = 0;
    virtual void setEngine(std::optional<std::filesystem::path> engine) = 0;
    virtual void setProxy(std::optional<std::string> proxy) = 0;
    virtual bool hasQuickJS() const = 0;
    // The rejected values.
    virtual std::vector<std::string> setSettings(const ResolverSettings&) { return {}; }
    virtual QCoro::Task<std::optional<EngineWarmUp>> warmUp(std::optional<std::string> version,
                                                            core::CancellationToken token = {});
};

} // namespace resolver
