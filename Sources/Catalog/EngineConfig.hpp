// The resolver-engine section of the feed, and its tolerant decoder.
//
//   auto [config, issues] = EngineConfig::decode(feed.member("engine"), EngineConfig::defaults());
//
// decode never fails: a valid member replaces that part of `previous`, an invalid one keeps the
// previous value and adds an EngineIssue ("engine.clients: every entry must match ..."), an
// absent one changes nothing. Map members ("sources", "formats", "extractorArgs") are merged
// entry by entry.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Catalog/Identifiers.hpp"
#include "Catalog/JSONValue.hpp"
#include "Catalog/SourceKind.hpp"

namespace catalog {

struct EnginePin {
    std::string version;
    std::string sha256;
    bool operator==(const EnginePin&) const = default;
};

void to_json(nlohmann::json& json, const EnginePin& pin);
void from_json(const nlohmann::json& json, EnginePin& pin);

struct EngineIssue {
    std::string field; // "pin", "sources.<key>", ...; empty when the section itself is at fault
    std::string reason;
    std::string description() const { return "engine." + field + ": " + reason; }
    bool operator==(const EngineIssue&) const = default;
};

struct EngineDecodeResult;

struct EngineConfig {
    std::optional<std::string> minAppVersion;
    std::optional<EnginePin> pin;
    std::vector<std::string> block;
    std::map<SourceKind, bool> sources;
    bool nightlyEscalation = true;
    std::vector<SourceKind> fastStartRank;
    std::vector<std::string> clients;
    std::map<SourceKind, std::string> formats;
    std::map<SourceKind, std::vector<std::string>> extractorArgs;
    std::vector<std::string> mediaHosts;
    std::vector<StreamID> canary;

    static const EngineConfig& defaults();

    // `value` is the feed's "engine" member, or null when the feed has none.
    static EngineDecodeResult decode(const JSONValue* value, const EngineConfig& previous);

    bool isSourceEnabled(SourceKind source) const;
    // Lower is preferred; unranked sources come after every ranked one.
    std::size_t fastStartPosition(SourceKind source) const;
    std::optional<std::string> format(SourceKind source) const;

    bool operator==(const EngineConfig&) const = default;
};

struct EngineDecodeResult {
    EngineConfig config;
    std::vector<EngineIssue> issues;
};

// Media-server domains of the three sites, the default "mediaHosts" in this order: the video
// site's media CDN, the audio site's streaming CDN, the mix site's stream domain, its main domain.
inline constexpr std::string_view defaultMediaHosts[4] = {"googlevideo.com", "sndcdn.com", "stream.mixcloud.com",
                                                          "mixcloud.com"};

namespace EngineValidation {

bool isValidAppVersion(std::string_view text);    // [0-9]{1,6}(\.[0-9]{1,6}){2}
bool isValidEngineVersion(std::string_view text); // [0-9]{4}\.[0-9]{2}\.[0-9]{2}(\.[0-9]+)?
bool isValidSHA256(std::string_view text);        // [0-9a-f]{64}
bool isValidClientList(std::string_view text);    // <= 128, [a-z_]+(,[a-z_]+)*
bool isValidFormat(std::string_view text);        // 1-256, no leading "-", selector characters
bool isValidExtractorArg(std::string_view text);  // <= 256, [a-z]+:[a-z_]+=[a-z0-9_,]+
bool isValidMediaHost(std::string_view text);     // <= 253, two or more DNS labels, lower case

} // namespace EngineValidation

} // namespace catalog
