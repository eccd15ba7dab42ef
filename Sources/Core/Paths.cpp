/*
 * Decides which folders hold the program's data, caches and logs, and prepares them on disk. A
 * profile given by argument or environment puts all three under one root; otherwise they follow
 * the XDG base folders, which fall back to places under the home folder. Path decisions ask a
 * FileManager for home folders and XDG variables, and SystemFileManager answers from the real
 * system. Legacy folders have to be migrated before the new ones are created, because an existing
 * destination blocks the move.
 */
#include "Core/Paths.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace core {

namespace {

// Looks up a home folder in the user database, by name or, when `name` is null, for the real user
// ID of the process.
std::optional<fs::path> passwdHome(const char* name)
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when it has no suggested size, so 16384 bytes are the starting point
    // then.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    for (;;) {
        const int rc = name ? getpwnam_r(name, &entry, buffer.data(), buffer.size(), &result)
                            : getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result);
        // ERANGE means the entry did not fit. The buffer doubles until it holds at least 1 MiB; a
        // further ERANGE then falls through to the failure below.
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // An unknown user can come back as rc 0 with a null result, so both are checked.
        if (rc != 0 || !result || !result->pw_dir || !*result->pw_dir)
            return std::nullopt;
        return fs::path(result->pw_dir);
    }
}

// An XDG base folder: the variable when it holds an absolute path (relative ones are invalid
// by the XDG rules and ignored), else the default under the home folder.
fs::path xdgBase(const FileManager& fileManager, const char* variable, const fs::path& homeRelative)
{
    if (auto value = fileManager.environmentValue(variable); value && !value->empty()) {
        fs::path p(*value);
        if (p.is_absolute())
            return p;
    }
    return fileManager.homeDirectory() / homeRelative;
}

fs::path absoluteFolder(const fs::path& p)
{
    // The path need not exist, as it is only joined to the current directory. If that fails, the
    // path is kept as given.
    std::error_code ec;
    auto result = fs::absolute(p, ec);
    return ec ? p : result;
}

} // namespace

// MARK: SystemFileManager

SystemFileManager& SystemFileManager::shared()
{
    static SystemFileManager instance;
    return instance;
}

fs::path SystemFileManager::homeDirectory() const
{
    // A relative or empty HOME is skipped in favour of the user database. The temporary folder is
    // the last resort, so the caller gets some path in every case.
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return fs::path(home);
    if (auto home = passwdHome(nullptr))
        return *home;
    std::error_code ec;
    auto tmp = fs::temp_directory_path(ec);
    return ec ? fs::path("/tmp") : tmp;
}

std::optional<fs::path> SystemFileManager::homeDirectory(const std::string& user) const
{
    if (user.empty())
        return homeDirectory();
    return passwdHome(user.c_str());
}

std::optional<std::string> SystemFileManager::environmentValue(const std::string& name) const
{
    if (const char* value = std::getenv(name.c_str()))
        return std::string(value);
    return std::nullopt;
}

bool SystemFileManager::exists(const fs::path& path, bool* isDirectory) const
{
    std::error_code ec;
    // symlink_status does not follow a final link, so a dangling one counts as present. The folder
    // test below does follow it, so a link to a folder reports a folder.
    const bool present = fs::exists(fs::symlink_status(path, ec));
    if (isDirectory)
        *isDirectory = present && fs::is_directory(path, ec);
    return present;
}

std::expected<void, std::error_code> SystemFileManager::createDirectories(const fs::path& path)
{
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec)
        return std::unexpected(ec);
    // create_directories reports success when a file already stands at the path.
    if (!fs::is_directory(path, ec))
        return std::unexpected(ec ? ec : std::make_error_code(std::errc::not_a_directory));
    return {};
}

std::expected<void, std::error_code> SystemFileManager::move(const fs::path& from, const fs::path& to)
{
    // Never replace what appeared at the destination after the caller looked.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return {};
    // errno is saved at once, before another call can overwrite it.
    const int err = errno;
    // EINVAL and ENOSYS can mean that the flag or the call is not supported, and lead to the
    // fallback. Other errors, such as EEXIST for a taken destination, go to the caller. A move to
    // another file system fails as well, since nothing here copies data.
    if (err != EINVAL && err != ENOSYS)
        return std::unexpected(std::error_code(err, std::generic_category()));
    // File systems without RENAME_NOREPLACE.
    if (exists(to))
        return std::unexpected(std::make_error_code(std::errc::file_exists));
    std::error_code ec;
    fs::rename(from, to, ec);
    if (ec)
        return std::unexpected(ec);
    return {};
}

// MARK: UserLibrary

UserLibrary UserLibrary::current(const FileManager& fileManager)
{
    // Each variable is judged on its own: with only XDG_CACHE_HOME set to /var/c, the caches base
    // is /var/c while the other two stay under the home folder.
    return {
        .dataHome = xdgBase(fileManager, "XDG_DATA_HOME", fs::path(".local") / "share"),
        .cacheHome = xdgBase(fileManager, "XDG_CACHE_HOME", ".cache"),
        .stateHome = xdgBase(fileManager, "XDG_STATE_HOME", fs::path(".local") / "state"),
    };
}

// MARK: Paths

Paths Paths::user(const UserLibrary& library)
{
    return {
        .appSupport = library.dataHome / folderName,
        .caches = library.cacheHome / folderName,
        .logs = library.stateHome / folderName,
        .isProfile = false,
    };
}

Paths Paths::user(const FileManager& fileManager)
{
    return user(UserLibrary::current(fileManager));
}

Paths Paths::profile(const fs::path& root)
{
    // The root itself serves as the data folder, with caches and logs nested inside it. The
    // isProfile flag later keeps migration away from these folders.
    return {
        .appSupport = root,
        .caches = root / "Caches",
        .logs = root / "Logs",
        .isProfile = true,
    };
}

std::optional<std::string> Paths::profileArgument(const std::vector<std::string>& arguments)
{
    static constexpr std::string_view option = "--profile";
    static constexpr std::string_view prefix = "--profile=";
    // The first usable option wins. "--profile" takes the next argument whatever it looks like,
    // and is passed over when it comes last; "--profile=" yields an empty string rather than none.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == option) {
            if (i + 1 < arguments.size())
                return arguments[i + 1];
            continue;
        }
        if (argument.starts_with(prefix))
            return argument.substr(prefix.size());
    }
    return std::nullopt;
}

Paths Paths::resolve(const std::vector<std::string>& arguments, const Environment& environment,
                     const FileManager& fileManager)
{
    std::optional<std::string> value = profileArgument(arguments);
    // The variable counts only when no option was found. An empty option value therefore still
    // hides VARDLE_HOME and leads to the per-user layout.
    if (!value) {
        if (auto it = environment.find("VARDLE_HOME"); it != environment.end())
            value = it->second;
    }
    if (value && !value->empty())
        return profile(absoluteFolder(fs::path(expandTilde(*value, fileManager))));
    return user(fileManager);
}

std::vector<fs::path> Paths::migrateLegacyFolders(FileManager& fileManager) const
{
    if (isProfile)
        return {};
    // The base folders are read again from the file manager, not taken from this object's paths.
    return migrateLegacyFolders(UserLibrary::current(fileManager), fileManager);
}

std::vector<fs::path> Paths::migrateLegacyFolders(const UserLibrary& library, FileManager& fileManager)
{
    std::vector<fs::path> moved;
    // Bases are handled independently. If two of them are the same folder, the second pass finds
    // the old folder already gone and skips it.
    for (const fs::path* base : {&library.dataHome, &library.cacheHome, &library.stateHome}) {
        const fs::path oldFolder = *base / legacyFolderName;
        const fs::path newFolder = *base / folderName;
        bool isDirectory = false;
        if (!fileManager.exists(oldFolder, &isDirectory) || !isDirectory)
            continue;
        // Anything at the new location, even a plain file, leaves both folders untouched, so old
        // and new data are never merged.
        if (fileManager.exists(newFolder))
            continue;
        // A failed move is merely absent from the result, and the loop goes on to the next base.
        if (fileManager.move(oldFolder, newFolder))
            moved.push_back(newFolder);
    }
    return moved;
}

std::expected<void, std::error_code> Paths::createDirectories(FileManager& fileManager) const
{
    // Folders created before a failure stay in place.
    for (const fs::path* folder : {&appSupport, &caches, &logs}) {
        if (auto result = fileManager.createDirectories(*folder); !result)
            return result;
    }
    return {};
}

std::string expandTilde(const std::string& path, const FileManager& fileManager)
{
    if (!path.starts_with('~'))
        return path;
    const auto slash = path.find('/');
    // For "~name/x" the slash is at 5, so four characters from position 1 give "name". A bare "~"
    // or "~/x" gives an empty name, meaning the current user.
    const std::string user = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    const std::optional<fs::path> home =
        user.empty() ? std::optional(fileManager.homeDirectory()) : fileManager.homeDirectory(user);
    if (!home)
        return path; // an unknown user stays literal, as in a shell
    if (slash == std::string::npos)
        return home->string();
    const std::string rest = path.substr(slash + 1);
    std::string result = home->string();
    // "~/" gives the home folder without a trailing slash.
    if (rest.empty())
        return result;
    // A home of "/" already ends in a slash, so "~/docs" becomes "/docs" and not "//docs".
    if (!result.ends_with('/'))
        result.push_back('/');
    return result + rest;
}

} // namespace core
