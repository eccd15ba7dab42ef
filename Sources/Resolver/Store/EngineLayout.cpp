/*
 * Derives the engine's folders from the profile's paths, creates them and hands the same locations
 * to child processes as environment variables. createDirectories() should succeed before a child
 * relies on HOME, TMPDIR or the XDG folders, because environment() only formats paths and checks
 * nothing.
 */
#include "Resolver/Store/EngineLayout.hpp"

namespace resolver {

EngineLayout::EngineLayout(const core::Paths& paths)
    : enginesRoot(paths.appSupport / "engines" / "yt-dlp")
    , home(paths.appSupport / "engine-home")
    , xdgCache(paths.caches / "xdg")
    , tmp(paths.caches / "tmp")
    , cacheDir(paths.caches / "yt-dlp")
    , canaryCacheDir(paths.caches / "yt-dlp-canary")
{
}

std::expected<void, core::FileSystemError> EngineLayout::createDirectories() const
{
    for (const auto& folder : {enginesRoot, home, xdgConfig(), xdgCache, tmp, cacheDir}) {
        std::error_code error;
        // A folder that already exists is not an error, so repeated calls are harmless; after a
        // failure, folders created earlier in the loop stay.
        std::filesystem::create_directories(folder, error);
        if (error) {
            return std::unexpected(core::FileSystemError{"create folder", folder, error.value()});
        }
    }
    return {};
}

core::Environment EngineLayout::environment() const
{
    // C.UTF-8 exists on every Debian system; en_US.UTF-8 only where it was generated.
    return {
        {"HOME", home.string()},
        {"XDG_CONFIG_HOME", xdgConfig().string()},
        {"XDG_CACHE_HOME", xdgCache.string()},
        {"TMPDIR", tmp.string()},
        {"PATH", "/usr/bin:/bin"},
        {"LANG", "C.UTF-8"},
        {"YTDLP_NO_PLUGINS", "1"},
    };
}

} // namespace resolver
