// The engine store's plain records: the active installation ("current.json"), the update
// bookkeeping ("updates.json"), and the warm-up and smoke-test results.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Core/TimeSource.hpp"
#include "Resolver/Store/EngineLayout.hpp"

namespace resolver {

struct EngineInstallation {
    std::string version;
    // The folder's name under the engines root.
    std::string directory;
    // The executable's file name inside that folder.
    std::string executable;
    std::string zipSHA256;
    // Seconds since 1970.
    double installedAt = 0;
    std::optional<std::string> previous;
    std::optional<std::string> previousZipSHA256;

    std::filesystem::path directoryURL(const EngineLayout& layout) const { return layout.enginesRoot / directory; }
    std::filesystem::path executableURL(const EngineLayout& layout) const
    {
        return layout.enginesRoot / directory / executable;
    }

    // Indented, sorted keys.
    std::string encoded() const;
    // None for bytes that are not a valid record (a required key missing or mistyped included).
    static std::optional<EngineInstallation> decode(std::string_view bytes);

    bool operator==(const EngineInstallation&) const = default;
};

struct EngineUpdateState {
    std::optional<core::Date> lastCheckAt;
    std::optional<core::Date> lastFailureCheckAt;
    std::optional<core::Date> lastSwitchAt;
    std::optional<std::string> switchedFrom;
    std::optional<std::string> switchedTo;
    // Version to the time until which it is refused.
    std::map<std::string, core::Date> rejected;
    std::optional<std::string> identifier;

    // Versions still refused at `now` (strictly later), in text order.
    std::vector<std::string> rejectedVersions(core::Date now) const;

    std::string encoded() const;
    // The empty state for bytes that do not decode.
    static EngineUpdateState decode(std::string_view bytes);

    bool operator==(const EngineUpdateState&) const = default;
};

struct EngineWarmUp {
    std::string version;
    double versionMs = 0;
    bool ok = false;
    std::optional<std::string> identifier;
    std::optional<double> identifierMs;

    bool operator==(const EngineWarmUp&) const = default;
};

struct EngineSmokeTest {
    std::string output;
    double coldMs = 0;
    std::vector<double> warmMs;

    // The element at n / 2 of the sorted warm runs (the upper middle for an even count); 0 when none.
    double warmMedianMs() const;

    bool operator==(const EngineSmokeTest&) const = default;
};

// from_json throws nlohmann errors.
void to_json(nlohmann::json& json, const EngineInstallation& installation);
void from_json(const nlohmann::json& json, EngineInstallation& installation);
void to_json(nlohmann::json& json, const EngineUpdateState& state);
void from_json(const nlohmann::json& json, EngineUpdateState& state);
void to_json(nlohmann::json& json, const EngineWarmUp& warmUp);
void from_json(const nlohmann::json& json, EngineWarmUp& warmUp);
void to_json(nlohmann::json& json, const EngineSmokeTest& smoke);
void from_json(const nlohmann::json& json, EngineSmokeTest& smoke);

} // namespace resolver
