// Profile folders (per-user XDG layout or one profile root) and every fixed state-file location.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "Core/TimeSource.hpp"

namespace core {

// The file-system operations the folders need, injectable for tests.
class FileManager {
public:
    virtual ~FileManager() = default;

    // The current user's home folder.
    virtual std::filesystem::path homeDirectory() const = 0;
    // The home folder of the named user ("~name"), or none when there is no such user.
    virtual std::optional<std::filesystem::path> homeDirectory(const std::string& user) const = 0;
    // A variable of the process environment (the XDG base folders), or none when unset.
    virtual std::optional<std::string> environmentValue(const std::string& name) const = 0;

    // Whether anything exists at the path (a dangling symbolic link counts); tells whether it is a folder.
    virtual bool exists(const std::filesystem::path& path, bool* isDirectory = nullptr) const = 0;
    // Creates the folder and all missing parents; an existing folder is no error.
    virtual std::expected<void, std::error_code> createDirectories(const std::filesystem::path& path) = 0;
    // Moves an item; fails when something already exists at the destination.
    virtual std::expected<void, std::error_code> move(const std::filesystem::path& from,
                                                      const std::filesystem::path& to) = 0;
};

// The real file system and process environment.
class SystemFileManager : public FileManager {
public:
    static SystemFileManager& shared();

    std::filesystem::path homeDirectory() const override;
    std::optional<std::filesystem::path> homeDirectory(const std::string& user) const override;
    std::optional<std::string> environmentValue(const std::string& name) const override;
    bool exists(const std::filesystem::path& path, bool* isDirectory = nullptr) const override;
    std::expected<void, std::error_code> createDirectories(const std::filesystem::path& path) override;
    std::expected<void, std::error_code> move(const std::filesystem::path& from,
                                              const std::filesystem::path& to) override;
};

// The three per-user base folders the program's folders live in ($XDG_DATA_HOME, $XDG_CACHE_HOME,
// $XDG_STATE_HOME, with their defaults under the home folder).
struct UserLibrary {
    std::filesystem::path dataHome;
    std::filesystem::path cacheHome;
    std::filesystem::path stateHome;

    static UserLibrary current(const FileManager& fileManager);

    bool operator==(const UserLibrary&) const = default;
};

struct Paths {
    static constexpr const char* folderName = "Quillbox";
    static constexpr const char* legacyFolderName = "vardle";

    std::filesystem::path appSupport;
    std::filesystem::path caches;
    std::filesystem::path logs;
    bool isProfile = false;

    bool operator==(const Paths&) const = default;

    static Paths user(const UserLibrary& library);
    static Paths user(const FileManager& fileManager);
    static Paths profile(const std::filesystem::path& root);

    // "--profile <dir>" / "--profile=<dir>", else VARDLE_HOME, else the per-user layout. Never fails.
    // The file manager supplies the home folders for "~" and the per-user layout.
    static Paths resolve(const std::vector<std::string>& arguments, const Environment& environment,
                         const FileManager& fileManager = SystemFileManager::shared());
    static std::optional<std::string> profileArgument(const std::vector<std::string>& arguments);

    // Moves "vardle" folders of earlier builds to "Quillbox" in each base folder; returns the new
    // locations that now hold moved data. A profile is never migrated.
    std::vector<std::filesystem::path> migrateLegacyFolders(FileManager& fileManager) const;
    static std::vector<std::filesystem::path> migrateLegacyFolders(const UserLibrary& library,
                                                                   FileManager& fileManager);

    // Creates appSupport, caches and logs in this order; the first failure stops and is returned.
    std::expected<void, std::error_code> createDirectories(FileManager& fileManager) const;

    std::filesystem::path instanceLock() const { return appSupport / "instance.lock"; }
    std::filesystem::path instanceSocket() const { return appSupport / "instance.sock"; }
    std::filesystem::path sessionFile() const { return appSupport / "session.json"; }
    std::filesystem::path libraryFile() const { return appSupport / "library.json"; }
    std::filesystem::path debugState() const { return appSupport / "debug" / "state.json"; }
    std::filesystem::path engines() const { return appSupport / "engines"; }
    std::filesystem::path engineHome() const { return appSupport / "engine-home"; }
    std::filesystem::path feedDirectory() const { return appSupport / "feed"; }
    std::filesystem::path skins() const { return appSupport / "Skins"; }
    std::filesystem::path metricsFile() const { return logs / "metrics.jsonl"; }
};

// Expands a leading "~" or "~name" as a shell does for user-home paths; other text is unchanged.
std::string expandTilde(const std::string& path, const FileManager& fileManager);

} // namespace core
