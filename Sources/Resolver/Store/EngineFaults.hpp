// Switches that make the engine store's failure paths happen on demand: an unreachable release
// host, a download broken off part-way, a full disk, a damaged engine file, a bad update. Nothing in
// the product turns them on; only parse() and the fields give active switches.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Core/TimeSource.hpp"
#include "Resolver/Store/EngineLayout.hpp"
#include "Resolver/Store/EngineRecords.hpp"
#include "Resolver/Store/EngineReleaseSource.hpp"
#include "Resolver/Store/EngineStore.hpp"

namespace resolver {

struct EngineFaults {
    bool unreachable = false;
    // 1 to 99.
    std::optional<int> abortAtPercent;
    bool diskFull = false;
    bool corrupt = false;
    bool badUpdate = false;

    static EngineFaults none() { return {}; }
    bool isActive() const { return unreachable || abortAtPercent || diskFull || corrupt || badUpdate; }

    // Always none: no switch comes from the environment.
    static EngineFaults from(const core::Environment& environment);
    // "engine:unreachable", "engine:abort-at=<1-99>", "disk:full", "engine:corrupt", "engine:bad-update",
    // separated by commas; anything else is ignored.
    static EngineFaults parse(std::string_view text);

    // The source wrapped when a network switch is on, else the source itself.
    std::shared_ptr<const EngineReleaseSource> releases(std::shared_ptr<const EngineReleaseSource> source) const;
    // A probe answering 0 when the disk-full switch is on, else the probe itself.
    EngineStore::FreeSpace freeSpace(EngineStore::FreeSpace probe) const;
    // Complements the middle byte of the first non-empty regular "_internal/" file of the active
    // build; its relative path, or none. Blocking file work.
    std::optional<std::string> applyCorruption(const EngineLayout& layout,
                                               const std::optional<EngineInstallation>& current) const;

    bool operator==(const EngineFaults&) const = default;
};

// Carries out the network switches around another source.
class FaultInjectingReleases final : public EngineReleaseSource {
public:
    FaultInjectingReleases(std::shared_ptr<const EngineReleaseSource> base, EngineFaults faults);

    // Set once the abort switch has fired in this process; never reset.
    static std::atomic<bool> aborted;

    std::string name() const override { return base_->name(); }
    QCoro::Task<Result<std::string>> latestVersion() const override;
    QCoro::Task<Result<std::vector<std::string>>> recentVersions() const override;
    QCoro::Task<Result<std::optional<std::string>>> updateSpec() const override;
    QCoro::Task<Result<std::string>> checksums(std::string version) const override;
    QCoro::Task<Result<std::optional<std::string>>> checksumSignature(std::string version) const override;
    QCoro::Task<Result<core::DownloadOutcome>> download(std::string asset, std::string version,
                                                        std::filesystem::path destination, Progress progress = {},
                                                        core::CancellationToken token = {}) const override;

private:
    std::shared_ptr<const EngineReleaseSource> base_;
    EngineFaults faults_;
};

} // namespace resolver
