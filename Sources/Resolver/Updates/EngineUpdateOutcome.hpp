// The result of one engine update check: what happened, the versions before and after, the
// candidate tried, the channel switched to, why, every canary run and the check's duration.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Resolver/Updates/CanaryResult.hpp"
#include "Resolver/Updates/EngineUpdateTrigger.hpp"

namespace resolver {

struct EngineUpdateOutcome {
    enum class Result { notDue, upToDate, switched, canaryFailed, failed };

    EngineUpdateTrigger trigger = EngineUpdateTrigger::manual;
    Result result = Result::notDue;
    std::optional<std::string> from;
    std::optional<std::string> current;
    std::optional<std::string> candidate;
    // "stable" or "nightly"; set only on a switch.
    std::optional<std::string> channel;
    std::optional<std::string> reason;
    std::vector<CanaryResult> canary;
    // Whole milliseconds.
    double ms = 0;

    EngineUpdateOutcome() = default;
    EngineUpdateOutcome(EngineUpdateTrigger trigger, Result result, std::optional<std::string> from = std::nullopt,
                        std::optional<std::string> current = std::nullopt,
                        std::optional<std::string> candidate = std::nullopt,
                        std::optional<std::string> channel = std::nullopt,
                        std::optional<std::string> reason = std::nullopt);

    // Compact JSON; none for bytes that are not an outcome.
    std::string encoded() const;
    static std::optional<EngineUpdateOutcome> decode(std::string_view bytes);

    bool operator==(const EngineUpdateOutcome&) const = default;
};

// The raw values equal the case names.
std::string_view toString(EngineUpdateOutcome::Result result);
std::optional<EngineUpdateOutcome::Result> resultFromString(std::string_view text);

// Optional fields are left out when absent; from_json throws nlohmann errors.
void to_json(nlohmann::json& json, EngineUpdateOutcome::Result result);
void from_json(const nlohmann::json& json, EngineUpdateOutcome::Result& result);
void to_json(nlohmann::json& json, const EngineUpdateOutcome& outcome);
void from_json(const nlohmann::json& json, EngineUpdateOutcome& outcome);

} // namespace resolver
