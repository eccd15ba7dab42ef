// What the playback controller needs of stream resolution. The stream resolver is the one real
// conformer; simpler ones (test doubles) may leave the last four operations at their defaults.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <qcoro/qcorotask.h>

#include "Catalog/EngineConfig.hpp"
#include "Catalog/Identifiers.hpp"
#include "Catalog/SourceKind.hpp"
#include "Catalog/StreamRef.hpp"
#include "Core/Cancellation.hpp"
#include "Core/FileSystemError.hpp"
#include "Core/Subprocess.hpp"
#include "Core/TimeSource.hpp"
#include "Resolver/Resolution/ResolvedStream.hpp"
#include "Resolver/Resolution/ResolveFailure.hpp"
#include "Resolver/Resolution/ResolverError.hpp"
#include "Resolver/Resolution/ResolverStatus.hpp"
#include "Resolver/Resolution/StreamResolution.hpp"
#include "Resolver/Resolution/StreamResolveError.hpp"
#include "Resolver/Resolution/TokenBucket.hpp"
#include "Resolver/Store/EngineRecords.hpp"

namespace resolver {

// A refusal before any run, the classified failure of the last engine run (or of a prefetch
// probe), or whatever else the run ended with (a backend refusal, cancellation, files, child).
using StreamResolveFailure = std::variant<StreamResolveError, ResolveFailure, ResolverError, core::CancellationError,
                                          core::FileSystemError, core::SubprocessError>;

std::string description(const StreamResolveFailure& failure);
bool isCancellation(const StreamResolveFailure& failure);

using StreamResolveResult = std::expected<StreamResolution, StreamResolveFailure>;

class StreamResolving {
public:
    virtual ~StreamResolving() = default;

    // `token` is the caller's cancellation: a cancelled caller leaves a shared resolution but
    // still receives its outcome.
    virtual QCoro::Task<StreamResolveResult> resolve(catalog::StreamRef ref, ResolvePurpose purpose,
                                                     core::CancellationToken token = {}) = 0;
    virtual std::optional<ResolvedStream> cached(const catalog::StreamID& id) = 0;
    // Answers at once, never behind a running resolve.
    virtual ResolverStatus status() = 0;
    // The YouTube resolutions dropped from the cache.
    virtual std::vector<catalog::StreamID> networkPathChanged() = 0;
    virtual void evict(const catalog::StreamID& id) = 0;
    virtual void clearCache() = 0;
    virtual QCoro::Task<void> setEngine(std::optional<std::filesystem::path> engine) = 0;

    virtual void setEngineConfig(const catalog::EngineConfig&) { }
    virtual void blockPlatform(catalog::SourceKind, core::Date) { }
    virtual bool spendToken(ResolvePurpose) { return true; }
    virtual QCoro::Task<std::optional<EngineWarmUp>> warmUp(std::optional<std::string> version,
                                                            core::CancellationToken token = {});
};

} // namespace resolver
