// Which engine version to install: the feed's pin when allowed, else the newest allowed tag of the
// latest release, the update-spec lock and the recent releases.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Resolver/Store/EngineInstallPolicy.hpp"

namespace resolver {

struct EngineChoice {
    enum class Reason { pin, latest, newestNonBlocked, updateSpecLock };

    std::string version;
    Reason reason = Reason::latest;
    // Set only for a pin: the digest the archive must have.
    std::optional<std::string> expectedSHA256;

    bool operator==(const EngineChoice&) const = default;
};

std::string_view toString(EngineChoice::Reason reason);
std::optional<EngineChoice::Reason> reasonFromString(std::string_view text);

// from_json throws nlohmann errors, also for an unknown reason text.
void to_json(nlohmann::json& json, const EngineChoice& choice);
void from_json(const nlohmann::json& json, EngineChoice& choice);

namespace EngineChooser {

// `latest`: the source's latest tag when known; `recent`: recent tags in the source's order;
// `lockedTag`: the update spec's lock for this machine. None when nothing may be installed.
std::optional<EngineChoice> choose(const EngineInstallPolicy& config, const std::optional<std::string>& latest,
                                   const std::vector<std::string>& recent, const std::optional<std::string>& lockedTag);

} // namespace EngineChooser
} // namespace resolver
