/*
 * Turns the report into JSON by building the engine part first, nesting it in the whole, and
 * handing that to HarnessJson for the text.
 */
#include "Shell/Harness/SelfTestReport.hpp"

#include "Shell/Harness/HarnessJson.hpp"

namespace shell {

nlohmann::json SelfTestReport::Engine::toJson() const
{
    nlohmann::json json{
        {"mode", mode},
        {"source", source},
        {"secondsPlayed", HarnessJson::number(secondsPlayed)},
        {"audioRendered", audioRendered},
        {"callbacks", callbacks},
        {"nonSilentCallbacks", nonSilentCallbacks},
        {"shortReads", shortReads},
        {"optionsRejected", optionsRejected},
        {"guardFailures", guardFailures},
        {"errors", errors},
    };
    // Optional fields are added after the fixed ones, so an unset one leaves no key at all rather
    // than a null.
    if (ttfaMs)
        json["ttfaMs"] = HarnessJson::number(*ttfaMs);
    if (mediaTitle)
        json["mediaTitle"] = *mediaTitle;
    if (icyTitle)
        json["icyTitle"] = *icyTitle;
    return json;
}

nlohmann::json SelfTestReport::toJson() const
{
    // nlohmann reads a braced list as an object only when each element is a pair that starts with
    // a string; "resources" relies on this too, and one element of another shape would turn the
    // object into an array.
    nlohmann::json json{
        {"version", version},           {"resources", {{"ok", resources.ok}, {"detail", resources.detail}}},
        {"mpvClientAPI", mpvClientAPI}, {"aoDescription", aoDescription},
        {"aoInitCount", aoInitCount},   {"aoErrorCount", aoErrorCount},
        {"engine", engine.toJson()},    {"ok", ok},
    };
    if (mpvVersion)
        json["mpvVersion"] = *mpvVersion;
    if (audioOutParams)
        json["audioOutParams"] = audioOutParams->toJson();
    return json;
}

std::string SelfTestReport::json(bool pretty) const
{
    return HarnessJson::write(toJson(), pretty);
}

} // namespace shell
