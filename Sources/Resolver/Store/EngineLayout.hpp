// Every folder and file of the resolver engine in the profile, and the fixed environment of every
// engine child process.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "Core/FileSystemError.hpp"
#include "Core/Paths.hpp"
#include "Core/TimeSource.hpp"

namespace resolver {

struct EngineLayout {
    std::filesystem::path enginesRoot;
    std::filesystem::path home;
    std::filesystem::path xdgCache;
    std::filesystem::path tmp;
    std::filesystem::path cacheDir;
    std::filesystem::path canaryCacheDir;

    EngineLayout() = default;
    explicit EngineLayout(const core::Paths& paths);

    bool operator==(const EngineLayout&) const = default;

    std::filesystem::path xdgConfig() const { return home / ".config"; }
    std::filesystem::path versionDirectory(const std::string& version) const { return enginesRoot / version; }
    std::filesystem::path partialDirectory(const std::string& version) const
    {
        return enginesRoot / (version + ".partial");
    }
    std::filesystem::path currentFile() const { return enginesRoot / "current.json"; }
    std::filesystem::path updatesFile() const { return enginesRoot / "updates.json"; }

    // Creates enginesRoot, home, home/.config, xdgCache, tmp and cacheDir in this order (never the
    // canary cache); the first failure stops and is returned.
    std::expected<void, core::FileSystemError> createDirectories() const;

    // The complete environment of an engine child: these seven variables and nothing inherited.
    core::Environment environment() const;
};

} // namespace resolver
