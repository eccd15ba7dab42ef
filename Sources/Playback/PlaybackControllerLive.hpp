// The live wiring: builds a playback controller with every real service (metrics log, resolver
// stack, libmpv player engine and, unless the engine is disabled, the engine store, canary,
// updater and service with their release sources).
//
//   PlaybackConfiguration configuration(paths);
//   configuration.engineMode = EngineMode::install;
//   LivePlaybackOptions options(muted, PlaybackLive::defaultQuickJS());
//   auto controller = PlaybackLive::live(configuration, feed, options);
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Catalog/HostResolving.hpp"
#include "Core/NetworkFaults.hpp"
#include "Core/Paths.hpp"
#include "Core/TimeSource.hpp"
#include "Feeds/LoadedFeed.hpp"
#include "Playback/PlaybackConfiguration.hpp"
#include "Playback/PlaybackController.hpp"
#include "Playback/PlaybackDependencies.hpp"
#include "Playback/PlayerAudioStart.hpp"
#include "Resolver/Resolution/ResolverFaults.hpp"
#include "Resolver/Resolution/StreamResolver.hpp"
#include "Resolver/Store/EngineFaults.hpp"
#include "Resolver/Store/EngineReleaseSource.hpp"

namespace playback {

struct LivePlaybackOptions {
    bool silent = false;
    std::optional<std::filesystem::path> quickJS;
    std::string mpvLogLevel = "warn";
    resolver::ResolverFaults faults = resolver::ResolverFaults::from(core::Environment{});
    resolver::EngineFaults engineFaults = resolver::EngineFaults::from(core::Environment{});
    core::NetworkFaults networkFaults = core::NetworkFaults::from(core::Environment{});
    PlaybackFaults playbackFaults = PlaybackFaults::from(core::Environment{});
    // A media probe for the stream resolver and the canary.
    bool rangeProbe = true;
    // The player engine's audio when the launch started it early; made during the wiring when
    // there is none or it was started with other settings than the wiring's.
    std::shared_ptr<PlayerAudioStart> audio;

    LivePlaybackOptions() = default;
    LivePlaybackOptions(bool silent, std::optional<std::filesystem::path> quickJS)
        : silent(silent)
        , quickJS(std::move(quickJS))
    {
    }
};

// Why the wiring could not build a controller: the profile folders or the player engine.
struct LiveWiringError {
    std::string message;

    const std::string& description() const { return message; }
    bool operator==(const LiveWiringError&) const = default;
};

namespace PlaybackLive {

inline constexpr const char* stableRepository = "yt-dlp/yt-dlp";
inline constexpr double mediaProbeTimeout = 8;
inline constexpr double canaryTokenWait = 90;
inline constexpr const char* quickJSOverrideVariable = "VARDLE_QJS";

// The settings of the player engine's audio that the wiring makes for this volume and silence.
PlayerAudioStart::Settings audioSettings(double volume, bool silent);

// "<appSupport>/resolver.json".
std::filesystem::path resolverStateFile(const core::Paths& paths);

// The QuickJS executable: the install's "<prefix>/libexec/quillbox/qjs" (prefix = the folder above
// the executable's), else VARDLE_QJS when non-empty (relative to the current folder, no tilde),
// else, in debug builds only, "$XDG_CACHE_HOME/vardle-dev/qjs-v0.17.0/qjs-linux-<machine>".
// The first that is an executable file; none otherwise.
std::optional<std::filesystem::path> defaultQuickJS(const std::filesystem::path& executable,
                                                    const core::Environment& environment);
// The same for this process (/proc/self/exe) and its environment.
std::optional<std::filesystem::path> defaultQuickJS();
// The "faults" metric's fields when any switch is set, else none.
std::optional<nlohmann::json> faultsReport(const LivePlaybackOptions& options);

// What tests reach besides the program's form: the release host and the host resolver.
struct Seams {
    std::string releaseBaseURL = "https://github.com/";
    std::shared_ptr<catalog::HostResolving> hosts;
};

// Everything the controller is built from, before it is built.
struct Parts {
    PlaybackConfiguration configuration;
    PlaybackDependencies dependencies;
    std::shared_ptr<resolver::StreamResolver> streamResolver;
    // The store's, then the updater's stable and nightly sources; empty with the engine disabled.
    std::vector<std::shared_ptr<const resolver::EngineReleaseSource>> releaseSources;
};

std::expected<Parts, LiveWiringError> parts(const PlaybackConfiguration& configuration, const feeds::LoadedFeed& feed,
                                            const LivePlaybackOptions& options, const Seams& seams);

// Main thread, after the application object exists.
std::expected<std::unique_ptr<PlaybackController>, LiveWiringError>
live(const PlaybackConfiguration& configuration, const feeds::LoadedFeed& feed, const LivePlaybackOptions& options);
std::expected<std::unique_ptr<PlaybackController>, LiveWiringError> live(const PlaybackConfiguration& configuration,
                                                                         const feeds::LoadedFeed& feed,
                                                                         const LivePlaybackOptions& options,
                                                                         const Seams& seams);

} // namespace PlaybackLive
} // namespace playback
