// One self-contained picture of the player for automation and diagnosis, written as
// "debug/state.json": the snapshot plus what it leaves out (resolver, prefetch, network, counters,
// recent first-audio times, player diagnostics, the shell's reports, library and breakers).
//
// The file is indented with sorted keys and "/" unescaped; dates are seconds since 1970 with
// fractions; non-finite doubles are the texts "nan", "inf" and "-inf". Absent optionals have no
// key; a missing or mistyped required key fails the whole record.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Catalog/Identifiers.hpp"
#include "Catalog/SourceKind.hpp"
#include "Core/NetworkPath.hpp"
#include "Core/TimeSource.hpp"
#include "Picker/BreakerSummary.hpp"
#include "Playback/AppPresenceDebugInfo.hpp"
#include "Playback/AppSkinDebugInfo.hpp"
#include "Playback/AppUIDebugInfo.hpp"
#include "Playback/JsonReader.hpp"
#include "Playback/NowPlayingInfo.hpp"
#include "Playback/PlaybackModels.hpp"
#include "Playback/PlayerEngine.hpp"
#include "Resolver/Resolution/ResolverStatus.hpp"
#include "Resolver/Store/EngineRecords.hpp"
#include "Resolver/Updates/EngineUpdateOutcome.hpp"

namespace playback {

// A summary of the picker's library.
struct LibraryDebugInfo {
    std::vector<catalog::StreamID> favourites; // stored order
    std::vector<catalog::StreamID> banned;     // stored order
    std::int64_t historyCount = 0;

    nlohmann::json encode() const;
    static std::expected<LibraryDebugInfo, DecodingError> decode(const nlohmann::json& json, const JsonCoding& coding);

    bool operator==(const LibraryDebugInfo&) const = default;
};

struct PlaybackDebugState {
    // Event counts over the controller's life; the controller increments its own copy in place.
    struct Counters {
        std::int64_t streamsStarted = 0;
        std::int64_t failures = 0;
        std::int64_t deferrals = 0;
        std::int64_t liveReloads = 0;
        std::int64_t prefetches = 0;
        std::int64_t unhandledErrors = 0;
        std::int64_t recoveries = 0;
        std::int64_t refreshes = 0;
        std::int64_t breakerTrips = 0;
        std::int64_t updateChecks = 0;
        std::int64_t offlineEpisodes = 0;

        nlohmann::json encode() const;
        static std::expected<Counters, DecodingError> decode(const nlohmann::json& json, const JsonCoding& coding);

        bool operator==(const Counters&) const = default;
    };

    // How many first-audio records the state carries at most.
    static constexpr std::size_t recentTTFALimit = 50;

    std::string state; // "shutdown", "audioEngineError" or the phase's name
    std::optional<catalog::GenreID> genre;
    std::optional<catalog::SourceKind> source;
    std::optional<double> ttfaMs;
    std::optional<StreamInfo> stream;
    EngineStatus engine;
    std::optional<PlaybackErrorInfo> lastError;
    bool resumed = false;
    std::optional<std::string> resumePlan;
    std::optional<NowPlayingInfo> nowPlaying;
    PlayerSnapshot snapshot;
    resolver::ResolverStatus resolver;
    std::optional<catalog::StreamID> prefetched;
    std::optional<core::NetworkPathStatus> network;
    std::optional<std::string> proxy;
    Counters counters;
    std::vector<TTFAInfo> recentTTFA; // oldest first
    PlayerDiagnostics player;
    std::int32_t pid = 0;
    core::Date updatedAt;
    std::optional<AppSkinDebugInfo> skin;
    std::optional<AppUIDebugInfo> ui;
    std::optional<LibraryDebugInfo> library;
    std::optional<std::map<std::string, picker::BreakerSummary>> breakers; // by source-kind name
    std::optional<resolver::EngineUpdateOutcome> engineUpdate;
    std::optional<resolver::EngineWarmUp> engineWarmUp;
    std::optional<AppPresenceDebugInfo> presence;

    // This process's identifier.
    static std::int32_t currentPID();

    // The tree with dates in seconds and non-finite doubles still numbers.
    nlohmann::json encode() const;
    // The file's bytes: indented, sorted keys, non-finite doubles as texts. Never fails.
    std::string encoded() const;

    static std::expected<PlaybackDebugState, DecodingError> decode(const nlohmann::json& json);
    // The file's bytes back; fails as decode does, and on bytes that are no JSON.
    static std::expected<PlaybackDebugState, DecodingError> parse(std::string_view bytes);

    bool operator==(const PlaybackDebugState&) const = default;
};

} // namespace playback
