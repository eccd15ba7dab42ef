/*
 * Derives the verdict of a canary run from its checks and converts both to and from JSON. The
 * three flags are computed once, in the constructor, and afterwards are plain data: changing the
 * checks does not update them, and reading JSON takes the stored flags as they are.
 */
#include "Resolver/Updates/CanaryResult.hpp"

#include <algorithm>

#include "Resolver/Store/EngineJson.hpp"

namespace resolver {

std::string CanaryCheck::metricText() const
{
    std::string text = streamId + "/" + step + "=";
    if (ok)
        return text + "ok";
    // A failed step always shows the slash, even when a part is absent: class "transient" and
    // reason "noToken" end in "=transient/noToken", and a failure with neither ends in "=/".
    return text + failureClass.value_or("") + "/" + reason.value_or("");
}

CanaryResult::CanaryResult(std::string version, std::vector<CanaryCheck> checks, double ms)
    : version(std::move(version))
    , checks(std::move(checks))
    , ms(ms)
{
    const auto hasClass = [this](std::string_view name) {
        // The member must be named through this->, since the parameter of the same name has
        // already been moved from. A check without a class equals no name, so passed steps do not
        // count.
        return std::any_of(this->checks.begin(), this->checks.end(),
                           [name](const CanaryCheck& check) { return check.failureClass == name; });
    };
    // all_of() is true for an empty list, so the emptiness test is what keeps a run without checks
    // from passing.
    passed =
        !this->checks.empty()
        && std::all_of(this->checks.begin(), this->checks.end(), [](const CanaryCheck& check) { return check.ok; });
    engineFailure = hasClass("engine");
    botCheck = hasClass("botCheck");
}

void to_json(nlohmann::json& json, const CanaryCheck& c)
{
    // The optional fields are added afterwards through put(), so that an absent one gets no key.
    json = nlohmann::json{{"streamId", c.streamId}, {"source", c.source}, {"step", c.step}, {"ok", c.ok}, {"ms", c.ms}};
    EngineJson::put(json, "failureClass", c.failureClass);
    EngineJson::put(json, "reason", c.reason);
    EngineJson::put(json, "tier", c.tier);
}

void from_json(const nlohmann::json& json, CanaryCheck& c)
{
    c.streamId = EngineJson::required<std::string>(json, "streamId");
    c.source = EngineJson::required<std::string>(json, "source");
    c.step = EngineJson::required<std::string>(json, "step");
    c.ok = EngineJson::required<bool>(json, "ok");
    c.failureClass = EngineJson::optional<std::string>(json, "failureClass");
    c.reason = EngineJson::optional<std::string>(json, "reason");
    c.ms = EngineJson::required<double>(json, "ms");
    const auto tier = EngineJson::optional<std::int64_t>(json, "tier");
    c.tier = tier ? std::optional<int>(static_cast<int>(*tier)) : std::nullopt;
}

void to_json(nlohmann::json& json, const CanaryResult& r)
{
    json = nlohmann::json{{"version", r.version},   {"checks", r.checks},
                          {"passed", r.passed},     {"engineFailure", r.engineFailure},
                          {"botCheck", r.botCheck}, {"ms", r.ms}};
}

void from_json(const nlohmann::json& json, CanaryResult& r)
{
    r.version = EngineJson::required<std::string>(json, "version");
    r.checks = EngineJson::required<std::vector<CanaryCheck>>(json, "checks");
    // Read and not recomputed, so a result compares equal after a round trip even if its flags
    // were set by hand.
    r.passed = EngineJson::required<bool>(json, "passed");
    r.engineFailure = EngineJson::required<bool>(json, "engineFailure");
    r.botCheck = EngineJson::required<bool>(json, "botCheck");
    r.ms = EngineJson::required<double>(json, "ms");
}

} // namespace resolver
