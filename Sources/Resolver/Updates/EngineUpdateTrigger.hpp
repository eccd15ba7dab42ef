// Why an engine update check runs.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace resolver {

enum class EngineUpdateTrigger { afterPinInstall, launch, daily, engineFailures, manual };

inline constexpr std::array<EngineUpdateTrigger, 5> allEngineUpdateTriggers = {
    EngineUpdateTrigger::afterPinInstall, EngineUpdateTrigger::launch, EngineUpdateTrigger::daily,
    EngineUpdateTrigger::engineFailures, EngineUpdateTrigger::manual};

// The raw values equal the case names.
std::string_view toString(EngineUpdateTrigger trigger);
std::optional<EngineUpdateTrigger> triggerFromString(std::string_view text);

// from_json throws nlohmann errors, also for an unknown text.
void to_json(nlohmann::json& json, EngineUpdateTrigger trigger);
void from_json(const nlohmann::json& json, EngineUpdateTrigger& trigger);

} // namespace resolver
