/*
 * Judges one set of engine readings and carries it to and from JSON. failures() builds one line
 * for each check that does not hold, and ok() is true exactly when that list is empty. In JSON an
 * absent optional is a missing key, and fromJson() gives a whole reading or none.
 */
#include "EngineGuards.hpp"

#include <fmt/format.h>

namespace mpv {

std::vector<std::string> EngineGuards::failures() const
{
    std::vector<std::string> lines;
    // An absent version fails as well and is shown as "nil"; "mpv 0.36.0" fails because the prefix
    // ends in "0.35.".
    if (!versionOK())
        lines.push_back("mpv-version " + mpvVersion.value_or("nil") + " does not start with "
                        + std::string(versionPrefix));
    if (aoInitCount <= 0)
        lines.emplace_back("pull AO never initialised (vardle_ao_init_count == 0)");
    if (!audioOutParams || !audioOutParams->isPullAOFormat()) {
        const std::string shown = audioOutParams ? fmt::format("{}/{}/{}", audioOutParams->format,
                                                               audioOutParams->samplerate, audioOutParams->channels)
                                                 : std::string("nil");
        lines.push_back("audio-out-params " + shown + ", expected floatp/48000/stereo");
    }
    if (aoErrorCount != 0)
        lines.push_back(fmt::format("pull AO refused {} read(s)", aoErrorCount));
    return lines;
}

nlohmann::json EngineGuards::toJson() const
{
    nlohmann::json json{{"aoErrorCount", aoErrorCount}, {"aoInitCount", aoInitCount}};
    if (mpvVersion)
        json["mpvVersion"] = *mpvVersion;
    if (audioOutParams)
        json["audioOutParams"] = audioOutParams->toJson();
    return json;
}

std::optional<EngineGuards> EngineGuards::fromJson(const nlohmann::json& json)
{
    if (!json.is_object())
        return std::nullopt;
    auto i = json.find("aoInitCount"), e = json.find("aoErrorCount");
    // Both counts are required and must be JSON integers: 1.0 is refused, not rounded.
    if (i == json.end() || e == json.end() || !i->is_number_integer() || !e->is_number_integer())
        return std::nullopt;
    EngineGuards guards;
    guards.aoInitCount = i->get<int64_t>();
    guards.aoErrorCount = e->get<int64_t>();
    // A missing key and null both mean no version, while any other type rejects the whole object.
    if (auto v = json.find("mpvVersion"); v != json.end() && !v->is_null()) {
        if (!v->is_string())
            return std::nullopt;
        guards.mpvVersion = v->get<std::string>();
    }
    if (auto p = json.find("audioOutParams"); p != json.end() && !p->is_null()) {
        guards.audioOutParams = AudioParams::fromJson(*p);
        // Present but unreadable parameters reject the reading, so they cannot pass for absent
        // ones.
        if (!guards.audioOutParams)
            return std::nullopt;
    }
    return guards;
}

} // namespace mpv
