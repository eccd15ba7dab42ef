/*
 * Turns the feed's engine rules into a policy and moves that policy to and from JSON. Construction
 * copies the feed's values unchecked; validated() then builds a second policy from the entries
 * that pass and leaves the original untouched. Decoding checks JSON shape only, so a decoded
 * policy needs validated() just as much.
 */
#include "Resolver/Store/EngineInstallPolicy.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Core/FileDigest.hpp"
#include "Resolver/Store/EngineVersion.hpp"

namespace resolver {

EngineInstallPolicy::EngineInstallPolicy(const catalog::EngineConfig& feed)
    : block(feed.block)
{
    if (feed.pin)
        pin = Pin{feed.pin->version, feed.pin->sha256};
}

EngineInstallPolicy::Validated EngineInstallPolicy::validated() const
{
    Validated result;
    // A pin is kept or dropped whole: a well-formed version with a malformed digest leaves
    // config.pin empty, and the rejection text still names just the version.
    if (pin) {
        if (EngineVersion::isValid(pin->version) && core::FileDigest::isSHA256Hex(pin->sha256))
            result.config.pin = pin;
        else
            result.rejected.push_back("pin " + pin->version);
    }
    for (const auto& entry : block) {
        if (EngineVersion::isValid(entry))
            result.config.block.push_back(entry);
        else
            result.rejected.push_back("block " + entry);
    }
    return result;
}

bool EngineInstallPolicy::isBlocked(const std::string& version) const
{
    return std::find(block.begin(), block.end(), version) != block.end();
}

void to_json(nlohmann::json& json, const EngineInstallPolicy::Pin& pin)
{
    json = nlohmann::json{{"version", pin.version}, {"sha256", pin.sha256}};
}

void from_json(const nlohmann::json& json, EngineInstallPolicy::Pin& pin)
{
    json.at("version").get_to(pin.version);
    json.at("sha256").get_to(pin.sha256);
}

void to_json(nlohmann::json& json, const EngineInstallPolicy& policy)
{
    json = nlohmann::json{{"block", policy.block}};
    if (policy.pin)
        json["pin"] = *policy.pin;
}

void from_json(const nlohmann::json& json, EngineInstallPolicy& policy)
{
    EngineInstallPolicy decoded;
    json.at("block").get_to(decoded.block);
    // A missing key and an explicit null both mean no pin, while a pin lacking version or sha256
    // throws.
    if (const auto it = json.find("pin"); it != json.end() && !it->is_null())
        decoded.pin = it->get<EngineInstallPolicy::Pin>();
    // Assigned last, so a throw above leaves the caller's policy unchanged.
    policy = std::move(decoded);
}

} // namespace resolver
