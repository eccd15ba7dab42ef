/*
 * Wires the real services into the set of dependencies a playback controller needs, then builds
 * the controller from it. Control runs from the controller's forwarding members to the free
 * functions, where one call assembles everything and reports failure as a message instead of
 * throwing its own error. A single clock, metrics log and stream resolver are shared across the
 * services, so the assembly order matters: audio and profile folders first, then the resolver, the
 * player and the optional engine updating. The remaining helpers find the QuickJS executable and
 * describe the fault switches that are set.
 */
#include "Playback/PlaybackControllerLive.hpp"
#include "Core/ProcessEnvironment.hpp"

#include <sys/utsname.h>
#include <unistd.h>

#include "Catalog/SystemHostResolver.hpp"
#include "Core/BuildInfo.hpp"
#include "Core/Download.hpp"
#include "Core/MetricsLog.hpp"
#include "Core/NetworkPath.hpp"
#include "Playback/MPVPlayerEngine.hpp"
#include "Playback/RedirectFetcher.hpp"
#include "Playback/Scheduler.hpp"
#include "Resolver/Resolution/MediaProbe.hpp"
#include "Resolver/Resolution/ResolverService.hpp"
#include "Resolver/Resolution/ResolverSettings.hpp"
#include "Resolver/Store/EngineLayout.hpp"
#include "Resolver/Store/EngineSigningKey.hpp"
#include "Resolver/Store/EngineStore.hpp"
#include "Resolver/Store/GitHubReleases.hpp"
#include "Resolver/Store/UpdateSpec.hpp"
#include "Resolver/Updates/EngineCanary.hpp"
#include "Resolver/Updates/EngineService.hpp"
#include "Resolver/Updates/EngineUpdater.hpp"

namespace playback::PlaybackLive {

namespace fs = std::filesystem;

namespace {

// The file type is checked as well because folders usually carry the execute bit too. Links are
// followed, and the error-code overload turns a missing or unreadable path into false instead of
// an exception.
bool isExecutableFile(const fs::path& path)
{
    std::error_code error;
    return fs::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

// Only the debug branch of the QuickJS search calls this, so other builds would warn about an
// unused function without the attribute.
[[maybe_unused]] std::string machineName()
{
    struct utsname name { };
    if (::uname(&name) != 0)
        return "x86_64";
    return name.machine;
}

// A variable set to nothing counts as unset, so an empty override adds no candidate and an empty
// HOME gives no cache folder.
std::optional<std::string> value(const core::Environment& environment, const char* key)
{
    const auto it = environment.find(key);
    if (it == environment.end() || it->second.empty())
        return std::nullopt;
    return it->second;
}

// The canary spends the playback resolver's tokens; after the resolver is gone it gets none.
QCoro::Task<bool> spendToken(std::weak_ptr<resolver::StreamResolver> weak, resolver::ResolvePurpose purpose)
{
    // The locked pointer keeps the resolver alive until the call returns. Both parameters are
    // taken by value so that the coroutine's own frame holds them, whatever happens to the
    // caller's copies.
    auto streamResolver = weak.lock();
    co_return streamResolver && streamResolver->spendToken(purpose);
}

// Each call makes a new downloader, so the release sources built below do not share one.
std::shared_ptr<const core::HTTPDownloader> engineDownloader()
{
    return std::make_shared<const core::HTTPDownloader>(core::HTTPDownloader::Configuration{},
                                                        std::string(core::BuildInfo::userAgent));
}

} // namespace

// The wiring compares this result with the settings of audio that was started early, so an early
// start has to use equal values here to be kept.
PlayerAudioStart::Settings audioSettings(double volume, bool silent)
{
    return {.volume = volume, .silent = silent, .followDefaultOutput = true};
}

fs::path resolverStateFile(const core::Paths& paths)
{
    return paths.appSupport / "resolver.json";
}

std::optional<fs::path> defaultQuickJS(const fs::path& executable, const core::Environment& environment)
{
    std::vector<fs::path> candidates;
    // Two steps up from the executable gives the prefix: "/opt/x/bin/app" leads to
    // "/opt/x/libexec/quillbox/qjs". An empty path means the executable is unknown, and this
    // candidate is left out.
    if (!executable.empty())
        candidates.push_back(executable.parent_path().parent_path() / "libexec" / "quillbox" / "qjs");
    if (auto override = value(environment, quickJSOverrideVariable)) {
        std::error_code error;
        fs::path path(*override);
        // A relative override is fixed against the current folder at this moment, so a later
        // change of folder does not affect the result. If that fails, the path comes back empty
        // and the check below rejects it.
        candidates.push_back(path.is_absolute() ? path : fs::absolute(path, error));
    }
#ifdef VARDLE_DEBUG_BUILD
    // A runtime in the user's cache runs page JavaScript unchecked: only developers' builds look there.
    std::optional<fs::path> cache;
    // A relative XDG_CACHE_HOME is ignored and the search moves on to HOME: with "cache" and HOME
    // "/home/u" the folder is "/home/u/.cache". With neither usable, no cache candidate is added.
    if (auto xdg = value(environment, "XDG_CACHE_HOME"); xdg && xdg->starts_with('/'))
        cache = fs::path(*xdg);
    else if (auto home = value(environment, "HOME"))
        cache = fs::path(*home) / ".cache";
    if (cache)
        candidates.push_back(*cache / "vardle-dev" / "qjs-v0.17.0" / ("qjs-linux-" + machineName()));
#endif
    // Order decides: the override is reached only when the installed runtime is missing or not
    // executable, and an unusable override falls through to the next candidate without an error.
    for (const auto& candidate : candidates)
        if (isExecutableFile(candidate))
            return candidate;
    return std::nullopt;
}

std::optional<fs::path> defaultQuickJS()
{
    // If the link cannot be read, an empty path is passed on, which drops the installed candidate
    // but still lets the environment ones be tried.
    std::error_code error;
    const auto executable = fs::read_symlink("/proc/self/exe", error);
    return defaultQuickJS(error ? fs::path() : executable, core::processEnvironment());
}

std::optional<nlohmann::json> faultsReport(const LivePlaybackOptions& options)
{
    const auto& engine = options.engineFaults;
    const auto& resolve = options.faults;
    // An offline time of 0 still counts as active, because the test is whether a value is present
    // and not how large it is.
    const bool active = engine.isActive() || resolve.isActive() || options.networkFaults.offlineFor.has_value()
                        || options.playbackFaults != PlaybackFaults::none();
    if (!active)
        return std::nullopt;
    // Unset optional values are written as 0, so the record has the same fields whichever switch
    // caused it. A reader cannot tell an unset abortAtPercent from one set to 0.
    return nlohmann::json{
        {"unreachable", engine.unreachable},
        {"abortAtPercent", engine.abortAtPercent.value_or(0)},
        {"diskFull", engine.diskFull},
        {"engineCorrupt", engine.corrupt},
        {"badUpdate", engine.badUpdate},
        {"youtube403", resolve.youtube403},
        {"youtubeBotCheck", resolve.youtubeBotCheck},
        {"youtubeTimeout", resolve.youtubeTimeout},
        {"mixcloudRepeatPlay", resolve.mixcloudRepeatPlay},
        {"resolveDelay", resolve.resolveDelay.value_or(0.0)},
        {"netOffline", options.networkFaults.offlineFor.value_or(0.0)},
        {"streamExpire", options.playbackFaults.streamExpire},
    };
}

std::expected<Parts, LiveWiringError> parts(const PlaybackConfiguration& configuration, const feeds::LoadedFeed& feed,
                                            const LivePlaybackOptions& options, const Seams& seams)
{
    // Made while the rest is wired, unless the launch started it earlier.
    std::shared_ptr<PlayerAudioStart> audio = options.audio;
    // Early audio is reused only when its settings equal the wanted ones. For example, audio
    // started at volume 0.5 is replaced when the configuration asks for 0.8.
    if (const auto wanted = audioSettings(configuration.volume, options.silent);
        !audio || audio->settings() != wanted) {
        // One started with other settings gives its device back before the new one tries its own.
        if (audio)
            (void)audio->take();
        audio = PlayerAudioStart::start(wanted);
    }

    const auto& paths = configuration.paths;
    // Runs before the metrics log, engine layout and resolver are given their paths, so a failure
    // here returns before any of them exists.
    if (auto made = paths.createDirectories(core::SystemFileManager::shared()); !made)
        return std::unexpected(LiveWiringError{"cannot create the profile folders: " + made.error().message()});

    // The metrics log, resolver, engine store, canary, updater and controller all get this one
    // clock, so their times come from the same source.
    const std::shared_ptr<const core::TimeSource> clock = std::make_shared<core::SystemTimeSource>();
    auto metrics = std::make_shared<core::MetricsLog>(paths.metricsFile(), clock);
    const resolver::EngineLayout layout(paths);
    const resolver::ResolverSettings settings(feed.document.engine);

    auto service = std::make_shared<resolver::ResolverService>(resolver::ResolverService::Configuration{
        .layout = layout,
        .engine = std::nullopt,
        .qjs = options.quickJS,
        .settings = settings,
        .time = clock,
        .metrics = metrics,
    });
    // The resolver takes the service above as its backend, and with range probing off it gets a
    // null probe. Ownership is shared with the dependencies and the returned parts.
    auto streamResolver = std::make_shared<resolver::StreamResolver>(resolver::StreamResolver::Configuration{
        .backend = service,
        .time = clock,
        .stateFile = resolverStateFile(paths),
        .probe = options.rangeProbe ? std::make_shared<resolver::URLSessionMediaProbe>(mediaProbeTimeout) : nullptr,
        .metrics = metrics,
        .faults = options.faults,
    });

    // Comes after the audio choice because the engine is created on that audio. A failure ends the
    // wiring before any engine store or release source is made.
    auto player = MPVPlayerEngine::create(*audio, options.mpvLogLevel);
    if (!player)
        return std::unexpected(LiveWiringError{player.error().description()});

    // Recorded only once the player exists, so a launch that fails earlier leaves no faults entry.
    if (auto report = faultsReport(options))
        metrics->record("faults", *report);

    PlaybackDependencies deps;
    deps.feed = feed;
    std::vector<std::shared_ptr<const resolver::EngineReleaseSource>> releaseSources;
    // When the engine is disabled, this whole block is skipped: the dependencies keep their
    // default engines member and the list of sources stays empty.
    if (configuration.engineMode != EngineMode::disabled) {
        const auto& faults = options.engineFaults;
        // The store gets its own source object, separate from the updater's stable one, though
        // both name the same repository and host. Each passes through the fault switches first.
        auto storeSource = faults.releases(std::make_shared<const resolver::GitHubReleases>(
            stableRepository, engineDownloader(), seams.releaseBaseURL));
        auto freeSpace = faults.freeSpace([](const fs::path& path) { return core::DiskSpace::available(path); });
        auto store = std::make_shared<resolver::EngineStore>(layout, storeSource, freeSpace, clock, metrics,
                                                             resolver::UpdateSpec::systemIdentifier(),
                                                             std::string(resolver::EngineSigningKey::builtIn()));
        // The canary is handed to the updater, which goes to the engine service. A strong pointer
        // captured in its token callback would let that chain prolong the resolver's life.
        std::weak_ptr<resolver::StreamResolver> weakResolver = streamResolver;
        auto canary = std::make_shared<resolver::EngineCanary>(resolver::EngineCanary::Configuration{
            .layout = layout,
            .qjs = options.quickJS,
            .probe = options.rangeProbe ? std::make_shared<resolver::URLSessionMediaProbe>(mediaProbeTimeout) : nullptr,
            .tokens = [weakResolver](resolver::ResolvePurpose purpose) { return spendToken(weakResolver, purpose); },
            .faults = options.faults,
            .badUpdate = faults.badUpdate,
            .metrics = metrics,
            .tokenWait = canaryTokenWait,
            .clock = clock,
        });
        auto stable = faults.releases(std::make_shared<const resolver::GitHubReleases>(
            stableRepository, engineDownloader(), seams.releaseBaseURL));
        auto nightly = faults.releases(std::make_shared<const resolver::GitHubReleases>(
            std::string(resolver::GitHubReleases::nightlyRepo), engineDownloader(), seams.releaseBaseURL));
        // The updater and the engine service work on the same store object. The bad-update switch
        // goes to both the canary and the updater.
        auto updater =
            std::make_shared<resolver::EngineUpdater>(store, stable, nightly, canary, clock, metrics, faults.badUpdate);
        deps.engines = std::make_shared<resolver::EngineService>(store, updater, faults, metrics);
        releaseSources = {storeSource, stable, nightly};
    }

    // The caller's configuration is const, so a copy is changed. Its playback faults are
    // overwritten by those in the options, whatever the caller had put there.
    PlaybackConfiguration handedOn = configuration;
    handedOn.faults = options.playbackFaults;
    deps.resolver = streamResolver;
    deps.player = std::move(*player);
    deps.network = options.networkFaults.observer(std::make_shared<core::SystemNetworkPathMonitor>());
    deps.scheduler = std::make_shared<TaskScheduler>();
    deps.time = clock;
    deps.metrics = metrics;
    // Without a host resolver in the seams, the system one is used.
    deps.hosts = seams.hosts ? seams.hosts : std::make_shared<catalog::SystemHostResolver>();
    // Station redirect hops are probed through the same proxy the loads use.
    deps.redirects = std::make_shared<RedirectFetcher>(4.0, deps.proxy);
    return Parts{std::move(handedOn), std::move(deps), streamResolver, std::move(releaseSources)};
}

// Errors from the assembly are passed on unchanged. On success the configuration and dependencies
// are moved into the controller, and the extra resolver and source pointers in the parts are
// released on return, leaving the dependencies' own references.
std::expected<std::unique_ptr<PlaybackController>, LiveWiringError> live(const PlaybackConfiguration& configuration,
                                                                         const feeds::LoadedFeed& feed,
                                                                         const LivePlaybackOptions& options,
                                                                         const Seams& seams)
{
    auto built = parts(configuration, feed, options, seams);
    if (!built)
        return std::unexpected(built.error());
    return std::make_unique<PlaybackController>(std::move(built->configuration), std::move(built->dependencies));
}

// Default seams mean the standard release host and the system host resolver.
std::expected<std::unique_ptr<PlaybackController>, LiveWiringError>
live(const PlaybackConfiguration& configuration, const feeds::LoadedFeed& feed, const LivePlaybackOptions& options)
{
    return live(configuration, feed, options, Seams{});
}

} // namespace playback::PlaybackLive

namespace playback {

// The namespace has to be spelled out in the call: inside this member a plain "live" would find
// the member itself and recurse without end. The same holds for the forwarding members below.
std::expected<std::unique_ptr<PlaybackController>, LiveWiringError>
PlaybackController::live(const PlaybackConfiguration& configuration, const feeds::LoadedFeed& feed,
                         const LivePlaybackOptions& options)
{
    return PlaybackLive::live(configuration, feed, options);
}

std::filesystem::path PlaybackController::resolverStateFile(const core::Paths& paths)
{
    return PlaybackLive::resolverStateFile(paths);
}

std::optional<std::filesystem::path> PlaybackController::defaultQuickJS(const std::filesystem::path& executable,
                                                                        const core::Environment& environment)
{
    return PlaybackLive::defaultQuickJS(executable, environment);
}

std::optional<std::filesystem::path> PlaybackController::defaultQuickJS()
{
    return PlaybackLive::defaultQuickJS();
}

} // namespace playback
