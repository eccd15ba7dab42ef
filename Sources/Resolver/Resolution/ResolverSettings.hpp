// The feed-adjustable values of the engine's command line, the accepted media hosts per source,
// and the per-tier time limits.
//
//   auto settings = ResolverSettings(feed.engine);          // the feed's values, unchecked
//   auto [checked, rejected] = settings.validated();         // bad values back to the standard ones,
//                                                            // rejected == {"socketTimeout 0", ...}
//
// Every value that reaches the command line has passed validated(); the standard settings pass it
// unchanged, and it changes nothing on its own result.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Catalog/EngineConfig.hpp"
#include "Catalog/SourceKind.hpp"
#include "Resolver/Resolution/ResolveRequest.hpp"

namespace resolver {

struct ResolverSettingsValidation;

struct ResolverSettings {
    using Duration = std::chrono::nanoseconds;

    // Player-client lists: the first for tier 1, the second for tier 2.
    std::vector<std::string> clients;
    std::map<catalog::SourceKind, std::string> formats;
    std::map<catalog::SourceKind, std::vector<std::string>> extractorArgs;
    std::map<catalog::SourceKind, std::vector<std::string>> mediaHosts;
    int socketTimeout = 10;
    Duration tier1Timeout = std::chrono::seconds(10);
    Duration tier2Timeout = std::chrono::seconds(12);

    ResolverSettings();
    ResolverSettings(std::vector<std::string> clients, std::map<catalog::SourceKind, std::string> formats,
                     std::map<catalog::SourceKind, std::vector<std::string>> extractorArgs,
                     std::map<catalog::SourceKind, std::vector<std::string>> mediaHosts, int socketTimeout,
                     Duration tier1Timeout, Duration tier2Timeout);
    // From the feed's engine section; nothing is checked here.
    explicit ResolverSettings(const catalog::EngineConfig& engine);

    static const ResolverSettings& standard();
    static const std::vector<std::string>& defaultClients();
    static const std::map<catalog::SourceKind, std::string>& defaultFormats();
    static const std::map<catalog::SourceKind, std::vector<std::string>>& defaultExtractorArgs();
    static const std::map<catalog::SourceKind, std::vector<std::string>>& defaultMediaHosts();

    // Spreads the feed's flat host list over the sources: a source keeps the standard hosts the
    // feed names (all of them when it names none), and every new valid suffix is added to all.
    static std::map<catalog::SourceKind, std::vector<std::string>>
    mediaHostsFromFeed(const std::vector<std::string>& feedHosts);

    ResolverSettingsValidation validated() const;

    Duration timeout(ResolveTier tier) const { return tier == ResolveTier::jsless ? tier1Timeout : tier2Timeout; }
    std::optional<std::string> clientList(ResolveTier tier) const;

    bool operator==(const ResolverSettings&) const = default;
};

struct ResolverSettingsValidation {
    ResolverSettings settings;
    // "clients [...]", "format[<source>] ...", "extractorArgs[<source>] [...]",
    // "mediaHosts[<source>] [...]", "socketTimeout <n>", in that order.
    std::vector<std::string> rejected;
};

// A list as the rejected texts print it: ["a", "b"].
std::string printedList(const std::vector<std::string>& items);

} // namespace resolver
