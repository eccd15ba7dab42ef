/*
 * Picks one engine version out of the tags a source offers and converts that choice to and from
 * JSON. choose validates the policy, drops tags that fail to parse, are blocked or exceed the
 * lock, and takes a permitted pin at once; otherwise the newest survivor wins and the reason
 * records how it got there. The JSON functions store the reason as the text from toString, which
 * reasonFromString reads back.
 */
#include "Resolver/Store/EngineChooser.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Resolver/Store/EngineVersion.hpp"

namespace resolver {

std::string_view toString(EngineChoice::Reason reason)
{
    switch (reason) {
    case EngineChoice::Reason::pin:
        return "pin";
    case EngineChoice::Reason::latest:
        return "latest";
    case EngineChoice::Reason::newestNonBlocked:
        return "newestNonBlocked";
    case EngineChoice::Reason::updateSpecLock:
        return "updateSpecLock";
    }
    return "latest";
}

std::optional<EngineChoice::Reason> reasonFromString(std::string_view text)
{
    // A new enumerator must be added here as well as in toString, or from_json would reject what
    // to_json wrote.
    for (const auto reason : {EngineChoice::Reason::pin, EngineChoice::Reason::latest,
                              EngineChoice::Reason::newestNonBlocked, EngineChoice::Reason::updateSpecLock})
        if (toString(reason) == text)
            return reason;
    return std::nullopt;
}

void to_json(nlohmann::json& json, const EngineChoice& choice)
{
    json = nlohmann::json{{"version", choice.version}, {"reason", std::string(toString(choice.reason))}};
    if (choice.expectedSHA256)
        json["expectedSHA256"] = *choice.expectedSHA256;
}

void from_json(const nlohmann::json& json, EngineChoice& choice)
{
    // Decoding into a local leaves choice untouched when a required field is missing or the reason
    // is unknown.
    EngineChoice decoded;
    json.at("version").get_to(decoded.version);
    const auto reason = reasonFromString(json.at("reason").get<std::string>());
    if (!reason)
        throw nlohmann::json::other_error::create(501, "unknown engine choice reason", &json);
    decoded.reason = *reason;
    if (const auto it = json.find("expectedSHA256"); it != json.end() && !it->is_null())
        decoded.expectedSHA256 = it->get<std::string>();
    choice = std::move(decoded);
}

std::optional<EngineChoice> EngineChooser::choose(const EngineInstallPolicy& config,
                                                  const std::optional<std::string>& latest,
                                                  const std::vector<std::string>& recent,
                                                  const std::optional<std::string>& lockedTag)
{
    const auto policy = config.validated().config;
    const auto lock = lockedTag ? EngineVersion::parse(*lockedTag) : std::nullopt;

    const auto allowed = [&](const std::string& tag) -> std::optional<EngineVersion> {
        auto version = EngineVersion::parse(tag);
        if (!version || policy.isBlocked(tag))
            return std::nullopt;
        if (lock && *lock < *version)
            return std::nullopt;
        return version;
    };

    // A pin that is blocked or above the lock is passed over, and the choice goes on as if there
    // were none.
    if (policy.pin && allowed(policy.pin->version))
        return EngineChoice{policy.pin->version, EngineChoice::Reason::pin, policy.pin->sha256};

    std::vector<std::string> tags;
    if (latest)
        tags.push_back(*latest);
    if (lockedTag)
        tags.push_back(*lockedTag);
    tags.insert(tags.end(), recent.begin(), recent.end());

    std::vector<EngineVersion> candidates;
    for (const auto& tag : tags) {
        auto version = allowed(tag);
        if (version && std::find(candidates.begin(), candidates.end(), *version) == candidates.end())
            candidates.push_back(std::move(*version));
    }
    if (candidates.empty())
        return std::nullopt;

    const EngineVersion* best = &candidates.front();
    for (const auto& candidate : candidates)
        if (*best < candidate)
            best = &candidate;

    EngineChoice choice{best->string, EngineChoice::Reason::newestNonBlocked, std::nullopt};
    if (latest && best->string == *latest) {
        choice.reason = EngineChoice::Reason::latest;
    } else if (lockedTag && best->string == *lockedTag && latest) {
        // The lock is the reason only if it held the latest release back. With tags A < B < C,
        // latest C and lock B, C is refused, B wins, and B < C gives updateSpecLock. If the lock
        // were C and C were blocked, B would win as newestNonBlocked.
        const auto latestVersion = EngineVersion::parse(*latest);
        if (latestVersion && lock && *lock < *latestVersion)
            choice.reason = EngineChoice::Reason::updateSpecLock;
    }
    return choice;
}

} // namespace resolver
