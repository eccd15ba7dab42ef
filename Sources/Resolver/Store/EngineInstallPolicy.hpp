// The feed's rules for which engine may be installed: an optional pinned version with its
// archive digest, and blocked tags.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Catalog/EngineConfig.hpp"

namespace resolver {

struct EngineInstallPolicy {
    struct Pin {
        std::string version;
        // The release archive's SHA-256, 64 lower-case hexadecimal characters.
        std::string sha256;

        bool operator==(const Pin&) const = default;
    };

    struct Validated;

    std::optional<Pin> pin;
    std::vector<std::string> block;

    EngineInstallPolicy() = default;
    EngineInstallPolicy(std::optional<Pin> pin, std::vector<std::string> block)
        : pin(std::move(pin))
        , block(std::move(block))
    {
    }
    // Taken as the feed gives it; nothing is validated here.
    explicit EngineInstallPolicy(const catalog::EngineConfig& feed);

    // The policy without its bad entries, and one text per removed entry ("pin <version>" first,
    // then "block <entry>" in order).
    Validated validated() const;
    // Exact text comparison against the block list.
    bool isBlocked(const std::string& version) const;

    bool operator==(const EngineInstallPolicy&) const = default;
};

struct EngineInstallPolicy::Validated {
    EngineInstallPolicy config;
    std::vector<std::string> rejected;
};

// "pin" is left out when absent; "block" is required when decoding. from_json throws nlohmann errors.
void to_json(nlohmann::json& json, const EngineInstallPolicy::Pin& pin);
void from_json(const nlohmann::json& json, EngineInstallPolicy::Pin& pin);
void to_json(nlohmann::json& json, const EngineInstallPolicy& policy);
void from_json(const nlohmann::json& json, EngineInstallPolicy& policy);

} // namespace resolver
