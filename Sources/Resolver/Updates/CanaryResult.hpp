// The verdict of one engine canary run and its single checks. They travel inside the update
// check's outcome.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace resolver {

struct CanaryCheck {
    // The stream id; "-" for the smoke check.
    std::string streamId;
    // The source's raw value ("youtube", "youtube-live", ...); "-" for the smoke check.
    std::string source;
    // "resolve", "probe" or "smoke".
    std::string step;
    bool ok = false;
    // Failed steps only: "unavailable", "transient", "engine" or "botCheck".
    std::optional<std::string> failureClass;
    std::optional<std::string> reason;
    // Whole milliseconds.
    double ms = 0;
    // "resolve" checks that ran: 1 or 2.
    std::optional<int> tier;

    // "<streamId>/<step>=ok", or "<streamId>/<step>=<class>/<reason>".
    std::string metricText() const;

    bool operator==(const CanaryCheck&) const = default;
};

struct CanaryResult {
    std::string version;
    std::vector<CanaryCheck> checks;
    // Some checks, all ok.
    bool passed = false;
    // Some check of class "engine".
    bool engineFailure = false;
    // Some check of class "botCheck".
    bool botCheck = false;
    double ms = 0;

    CanaryResult() = default;
    // Derives passed, engineFailure and botCheck from the checks.
    CanaryResult(std::string version, std::vector<CanaryCheck> checks, double ms);

    bool operator==(const CanaryResult&) const = default;
};

// Optional fields are left out when absent; from_json throws nlohmann errors.
void to_json(nlohmann::json& json, const CanaryCheck& check);
void from_json(const nlohmann::json& json, CanaryCheck& check);
void to_json(nlohmann::json& json, const CanaryResult& result);
void from_json(const nlohmann::json& json, CanaryResult& result);

} // namespace resolver
