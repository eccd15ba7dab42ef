#include "Resolver/Updates/EngineUpdateOutcome.hpp"

#include <array>

#include "Resolver/Store/EngineJson.hpp"

namespace resolver {

EngineUpdateOutcome::EngineUpdateOutcome(EngineUpdateTrigger trigger, Result result, std::optional<std::string> from,
                                         std::optional<std::string> current, std::optional<std::string> candidate,
                                         std::optional<std::string> channel, std::optional<std::string> reason)
    : trigger(trigger)
    , result(result)
    , from(std::move(from))
    , current(std::move(current))
    , candidate(std::move(candidate))
    , channel(std::move(channel))
    , reason(std::move(reason))
{
}

std::string EngineUpdateOutcome::encoded() const
{
    const auto text = core::Json::write(*this);
    return text ? *text : std::string("{}");
}

std::optional<EngineUpdateOutcome> EngineUpdateOutcome::decode(std::string_view bytes)
{
    return EngineJson::decode<EngineUpdateOutcome>(bytes);
}

std::string_view toString(EngineUpdateOutcome::Result result)
{
    using R = EngineUpdateOutcome::Result;
    switch (result) {
    case R::notDue:
        return "notDue";
    case R::upToDate:
        return "upToDate";
    case R::switched:
        return "switched";
    case R::canaryFailed:
        return "canaryFailed";
    case R::failed:
        break;
    }
    return "failed";
}

std::optional<EngineUpdateOutcome::Result> resultFromString(std::string_view text)
{
    using R = EngineUpdateOutcome::Result;
    for (const auto result : std::array{R::notDue, R::upToDate, R::switched, R::canaryFailed, R::failed})
        if (toString(result) == text)
            return result;
    return std::nullopt;
}

void to_json(nlohmann::json& json, EngineUpdateOutcome::Result result)
{
    json = std::string(toString(result));
}

void from_json(const nlohmann::json& json, EngineUpdateOutcome::Result& result)
{
    const auto parsed = resultFromString(json.get<std::string>());
    if (!parsed)
        throw nlohmann::json::other_error::create(501, "unknown engine update result", &json);
    result = *parsed;
}

void to_json(nlohmann::json& json, const EngineUpdateOutcome& o)
{
    json = nlohmann::json{{"trigger", o.trigger}, {"result", o.result}, {"canary", o.canary}, {"ms", o.ms}};
    EngineJson::put(json, "from", o.from);
    EngineJson::put(json, "current", o.current);
    EngineJson::put(json, "candidate", o.candidate);
    EngineJson::put(json, "channel", o.channel);
    EngineJson::put(json, "reason", o.reason);
}

void from_json(const nlohmann::json& json, EngineUpdateOutcome& o)
{
    o.trigger = EngineJson::required<EngineUpdateTrigger>(json, "trigger");
    o.result = EngineJson::required<EngineUpdateOutcome::Result>(json, "result");
    o.from = EngineJson::optional<std::string>(json, "from");
    o.current = EngineJson::optional<std::string>(json, "current");
    o.candidate = EngineJson::optional<std::string>(json, "candidate");
    o.channel = EngineJson::optional<std::string>(json, "channel");
    o.reason = EngineJson::optional<std::string>(json, "reason");
    o.canary = EngineJson::required<std::vector<CanaryResult>>(json, "canary");
    o.ms = EngineJson::required<double>(json, "ms");
}

} // namespace resolver
