// What the playback controller is built with: profile folders, every duration and limit, how the
// resolver engine is managed, feature switches, the first volume, a fixed seed and fault switches.
// Plain values; the controller keeps its copy unchanged for its whole life.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string_view>

#include "Catalog/SourceKind.hpp"
#include "Core/Paths.hpp"
#include "Core/TimeSource.hpp"

namespace playback {

enum class EngineMode {
    automatic, // engine managed; a missing engine is installed only when something asks for it
    install,   // as automatic, and the start-up check installs a missing engine at once
    disabled,  // no engine services; every engine operation returns at once
};

std::string_view toString(EngineMode mode);
// Exact raw values only: "Install" gives nothing.
std::optional<EngineMode> engineModeFromString(std::string_view rawValue);

// Seconds unless said otherwise.
struct PlaybackTimings {
    double resolveTimeout = 15;
    double firstAudioTimeout = 20;
    double prefetchDelay = 10;
    double persistDebounce = 2;
    double liveReloadAfter = 30;
    double suspendOutputAfter = 30;
    double debugStateDebounce = 0.25;
    double debugStateProgressInterval = 5;
    double positionRefresh = 1;
    double flashDuration = 2;
    double offlineDebounce = 2;
    double offlineDebouncePlaying = 10;
    double refreshBeforeExpiry = 600;
    double refreshRetry = 60;
    std::int64_t refreshAttempts = 3;
    double recoveryMinimumPlay = 5;
    std::int64_t recoveryLimit = 3;
    double recoveryWindow = 600;
    // The first-audio wait of a reload after the stream's sound stopped coming: the listener has
    // already waited through the silence, and a host that answers gives sound within a few seconds.
    double stalledReloadTimeout = 10;
    double prematureEndMargin = 30;
    double launchUpdateDelay = 30;
    double dailyUpdateInterval = 86400;

    bool operator==(const PlaybackTimings&) const = default;
};

// Switches with which automated runs make the pipeline simulate failures. Nothing reads them from
// the environment; only injection sets them.
struct PlaybackFaults {
    bool streamExpire = false;
    double expireRefreshAfter = 15;
    double expireFailAfter = 25;

    PlaybackFaults() = default;
    PlaybackFaults(bool streamExpire, double refreshAfter, double failAfter)
        : streamExpire(streamExpire)
        , expireRefreshAfter(refreshAfter)
        , expireFailAfter(failAfter)
    {
    }

    static PlaybackFaults none() { return {}; }
    // Always none: no variable is read.
    static PlaybackFaults from(const core::Environment& environment);
    // The fault text form: comma-separated pieces; "stream:expire" or "stream:expire=<a>/<b>"
    // with 0 < a < b < 3600 sets the fault (and its two delays); other pieces are ignored.
    static PlaybackFaults parse(std::string_view text);

    bool operator==(const PlaybackFaults&) const = default;
};

struct PlaybackConfiguration {
    core::Paths paths;
    PlaybackTimings timings;
    EngineMode engineMode = EngineMode::automatic;
    bool prefetchEnabled = true;
    // Absent: every source the feed enables.
    std::optional<std::set<catalog::SourceKind>> allowedSources;
    bool writeDebugState = true;
    bool persistState = true;
    bool assertOnGuardFailure = false; // carried, never read
    double volume = 100;               // percent; the controller clamps it
    std::int64_t maxDeferralsInARow = 8;
    std::optional<std::uint64_t> randomSeed;
    PlaybackFaults faults;
    bool engineUpdates = true;
    bool radioRedirectCheck = true;

    explicit PlaybackConfiguration(core::Paths paths)
        : paths(std::move(paths))
    {
    }

    bool operator==(const PlaybackConfiguration&) const = default;
};

} // namespace playback
