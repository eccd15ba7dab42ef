// EngineGuards: one reading of whether libmpv is the build we expect and
// whether its audio really flows through the pull driver.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "MPV/PlaybackSnapshot.hpp"

namespace mpv {

struct EngineGuards {
    // The libmpv we build is 0.35.1; its mpv-version reads "mpv 0.35.1".
    static constexpr std::string_view versionPrefix = "mpv 0.35.";

    std::optional<std::string> mpvVersion;
    int64_t aoInitCount = 0;
    int64_t aoErrorCount = 0;
    std::optional<AudioParams> audioOutParams;

    bool versionOK() const { return mpvVersion && mpvVersion->starts_with(versionPrefix); }
    bool firstFileOK() const { return aoInitCount > 0 && audioOutParams && audioOutParams->isPullAOFormat(); }
    bool readsOK() const { return aoErrorCount == 0; }
    std::vector<std::string> failures() const;
    bool ok() const { return failures().empty(); }

    nlohmann::json toJson() const;
    static std::optional<EngineGuards> fromJson(const nlohmann::json& json);

    bool operator==(const EngineGuards&) const = default;
};

} // namespace mpv
