// What the stream resolver keeps across launches in "resolver.json": the tier memory, the end of
// the YouTube pause and the token bucket as of its last spend. Dates are seconds since 1970.
//
//   {
//     "bucket": {"anchor": 1740852245.5, "tokens": 2},
//     "tier": {"rescuedFailures": 0},
//     "version": 1,
//     "youtubeBlockedUntil": 1740852245.5
//   }
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "Core/TimeSource.hpp"
#include "Resolver/Resolution/TierAdaptation.hpp"
#include "Resolver/Resolution/TokenBucket.hpp"

namespace resolver {

struct ResolverState {
    static constexpr std::int64_t currentVersion = 1;

    std::int64_t version = currentVersion;
    TierAdaptation tier;
    std::optional<core::Date> youtubeBlockedUntil;
    std::optional<TokenBucket> bucket;

    nlohmann::json encode() const;
    // Nothing when "version" or "tier" is missing or any known key is malformed.
    static std::optional<ResolverState> decode(const nlohmann::json& json);

    // The file's text: indented, keys sorted.
    std::expected<std::string, std::string> fileText() const;
    // The stored state, or the default one for a missing, unreadable, undecodable or newer file.
    static ResolverState load(const std::filesystem::path& file);
    // Creates the folder and replaces the file whole; the error text on failure.
    std::expected<void, std::string> save(const std::filesystem::path& file) const;

    bool operator==(const ResolverState&) const = default;
};

} // namespace resolver
