#include "Resolver/Updates/EngineUpdateTrigger.hpp"

#include <nlohmann/json.hpp>

namespace resolver {

std::string_view toString(EngineUpdateTrigger trigger)
{
    switch (trigger) {
    case EngineUpdateTrigger::afterPinInstall:
        return "afterPinInstall";
    case EngineUpdateTrigger::launch:
        return "launch";
    case EngineUpdateTrigger::daily:
        return "daily";
    case EngineUpdateTrigger::engineFailures:
        return "engineFailures";
    case EngineUpdateTrigger::manual:
        break;
    }
    return "manual";
}

std::optional<EngineUpdateTrigger> triggerFromString(std::string_view text)
{
    for (const auto trigger : allEngineUpdateTriggers)
        if (toString(trigger) == text)
            return trigger;
    return std::nullopt;
}

void to_json(nlohmann::json& json, EngineUpdateTrigger trigger)
{
    json = std::string(toString(trigger));
}

void from_json(const nlohmann::json& json, EngineUpdateTrigger& trigger)
{
    const auto parsed = triggerFromString(json.get<std::string>());
    if (!parsed)
        throw nlohmann::json::other_error::create(501, "unknown engine update trigger", &json);
    trigger = *parsed;
}

} // namespace resolver
