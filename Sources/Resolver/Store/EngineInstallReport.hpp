// The record of one engine install or staging, the phases it reports while it runs, and the
// staged-but-inactive engine it produces.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Resolver/Store/EngineChooser.hpp"
#include "Resolver/Store/EngineRecords.hpp"

namespace resolver {

struct DownloadInfo {
    std::int64_t bytes = 0;
    std::int64_t resumedFrom = 0;
    bool sentRange = false;
    std::int64_t httpStatus = 0;
    double ms = 0;

    bool operator==(const DownloadInfo&) const = default;
};

struct UpdateSpecInfo {
    // The release source returned an update spec while choosing.
    bool present = false;
    std::string identifier;
    std::optional<std::string> lockedTag;

    bool operator==(const UpdateSpecInfo&) const = default;
};

struct EngineInstallReport {
    std::string version;
    EngineChoice::Reason reason = EngineChoice::Reason::latest;
    std::string origin;
    bool alreadyInstalled = false;
    std::vector<std::string> rejectedConfig;
    std::optional<UpdateSpecInfo> updateSpec;
    std::string expectedSHA256;
    // "pin" or "upstream".
    std::string verifiedAgainst;
    std::string zipSHA256;
    std::optional<std::string> upstreamSHA256;
    bool upstreamMatch = false;
    std::optional<std::int64_t> freeBytes;
    std::optional<DownloadInfo> download;
    double unpackMs = 0;
    std::vector<std::string> quarantined;
    std::int64_t files = 0;
    std::int64_t treeBytes = 0;
    double treeMs = 0;
    std::optional<EngineSmokeTest> smoke;
    std::string path;
    std::optional<std::string> previous;
    double totalMs = 0;

    EngineInstallReport() = default;
    EngineInstallReport(std::string version, EngineChoice::Reason reason, std::string origin)
        : version(std::move(version))
        , reason(reason)
        , origin(std::move(origin))
    {
    }

    // Compact JSON; none for bytes that are not a report.
    std::string encoded() const;
    static std::optional<EngineInstallReport> decode(std::string_view bytes);
};

struct EngineInstallPhase {
    enum class Kind { downloading, choosing, verifying, unpacking, recording, testing, switching };

    Kind kind = Kind::choosing;
    // downloading only: bytes of the archive so far and its total when known.
    std::int64_t onDisk = 0;
    std::optional<std::int64_t> expected;

    static EngineInstallPhase downloading(std::int64_t onDisk, std::optional<std::int64_t> expected)
    {
        return {Kind::downloading, onDisk, expected};
    }
    static EngineInstallPhase of(Kind kind) { return {kind, 0, std::nullopt}; }

    // "choosing", "downloading".
    static std::string_view name(Kind kind);
    // "choosing", "downloading(onDisk: 10, expected: 20)".
    std::string description() const;

    bool operator==(const EngineInstallPhase&) const = default;
};

// Called from any thread (download progress arrives on the downloader's); must not block.
using EngineInstallProgress = std::function<void(const EngineInstallPhase&)>;

// A downloaded, verified, unpacked and tested version that is not active yet.
struct StagedEngine {
    std::string version;
    std::filesystem::path directory;
    std::filesystem::path executable;
    std::string zipSHA256;
    EngineInstallReport report;
};

// from_json throws nlohmann errors.
void to_json(nlohmann::json& json, const DownloadInfo& info);
void from_json(const nlohmann::json& json, DownloadInfo& info);
void to_json(nlohmann::json& json, const UpdateSpecInfo& info);
void from_json(const nlohmann::json& json, UpdateSpecInfo& info);
void to_json(nlohmann::json& json, const EngineInstallReport& report);
void from_json(const nlohmann::json& json, EngineInstallReport& report);

} // namespace resolver
