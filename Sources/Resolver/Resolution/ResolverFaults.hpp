// Switches that make engine runs fail on demand (or successful runs slow), for exercising the
// resolver's failure handling. The player itself always runs with every switch off.
//
//   auto faults = ResolverFaults::parse("youtube:botcheck, resolve:delay=2.5");
//   faults.injectedFailure({SourceKind::youtube, url}, ResolveTier::jsless)  -> botCheck/notABot
#pragma once

#include <optional>
#include <string_view>

#include "Core/TimeSource.hpp"
#include "Resolver/Resolution/ResolveFailure.hpp"
#include "Resolver/Resolution/ResolveRequest.hpp"

namespace resolver {

struct ResolverFaults {
    bool jslessFail = false;                           // "youtube:jsless-fail"
    bool youtube403 = false;                           // "youtube:403"
    bool youtubeBotCheck = false;                      // "youtube:botcheck"
    bool youtubeTimeout = false;                       // "youtube:timeout"
    bool mixcloudRepeatPlay = false;                   // "mixcloud:repeat_play"
    std::optional<double> resolveDelay = std::nullopt; // "resolve:delay=<seconds>", above 0 and at most 120

    static ResolverFaults none() { return {}; }
    // Always none: the player never takes switches from its environment.
    static ResolverFaults from(const core::Environment& environment);
    // A comma-separated switch text; what is not recognised is ignored.
    static ResolverFaults parse(std::string_view text);

    bool isActive() const
    {
        return jslessFail || youtube403 || youtubeBotCheck || youtubeTimeout || mixcloudRepeatPlay || resolveDelay;
    }

    // The failure to report instead of running the engine, or none.
    std::optional<ResolveFailure> injectedFailure(const ResolveRequest& request, ResolveTier tier) const;

    bool operator==(const ResolverFaults&) const = default;
};

} // namespace resolver
