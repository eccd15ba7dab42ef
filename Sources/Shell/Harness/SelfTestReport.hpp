// The self-test's report (--selftest): what the resource check and the playback run found.
#pragma once

#include "MPV/PlaybackSnapshot.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace shell {

struct SelfTestReport {
    struct Resources {
        bool ok = false;
        std::string detail;

        bool operator==(const Resources&) const = default;
    };

    struct Engine {
        std::string mode;   // "fixture" or "play"
        std::string source; // empty when the run did not start
        double secondsPlayed = 0;
        std::optional<double> ttfaMs;
        bool audioRendered = false;
        std::uint64_t callbacks = 0;
        std::uint64_t nonSilentCallbacks = 0;
        std::uint64_t shortReads = 0;
        std::optional<std::string> mediaTitle;
        std::optional<std::string> icyTitle;
        std::vector<std::string> optionsRejected; // "name=value"
        std::vector<std::string> guardFailures;
        std::vector<std::string> errors;

        nlohmann::json toJson() const;
        bool operator==(const Engine&) const = default;
    };

    std::string version;
    Resources resources;
    std::uint64_t mpvClientAPI = 0;
    std::optional<std::string> mpvVersion;
    std::string aoDescription;
    std::int64_t aoInitCount = 0;
    std::int64_t aoErrorCount = 0;
    std::optional<mpv::AudioParams> audioOutParams;
    Engine engine;
    bool ok = false;

    // Absent fields left out, keys sorted, "/" as "\/", non-finite numbers as texts; "{}" when
    // the report cannot be written.
    nlohmann::json toJson() const;
    std::string json(bool pretty) const;
};

} // namespace shell
