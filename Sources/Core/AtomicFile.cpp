#include "Core/AtomicFile.hpp"

#include <cerrno>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace core::AtomicFile {
namespace {

std::error_code lastError()
{
    return {errno, std::system_category()};
}

bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Makes the rename itself durable; a folder that cannot be synced is no failure of the write.
void syncFolder(const std::filesystem::path& folder)
{
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

std::string temporaryPrefix(const std::filesystem::path& path)
{
    return "." + path.filename().string() + ".tmp-";
}

std::string randomSuffix()
{
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937_64 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
    std::string suffix(6, 'x');
    for (auto& c : suffix)
        c = letters[pick(generator)];
    return suffix;
}

// The file being written: an unnamed file (O_TMPFILE) until it is linked, or a named one where
// the file system has no unnamed files. The writer holds an flock on it all along, so that
// cleanUp() of another writer never takes a busy file for a leftover.
struct Temporary {
    int fd = -1;
    std::string name;
    bool named = false;

    ~Temporary()
    {
        if (named)
            ::unlink(name.c_str());
        if (fd >= 0)
            ::close(fd);
    }
};

std::expected<void, std::error_code> openTemporary(const std::filesystem::path& path, Temporary& temporary)
{
    const std::filesystem::path folder = path.parent_path();
    const std::string folderText = folder.empty() ? std::string(".") : folder.string();
    temporary.fd = ::open(folderText.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (temporary.fd >= 0) {
        ::flock(temporary.fd, LOCK_EX);
        return {};
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string pattern = (folder / (temporaryPrefix(path) + "XXXXXX")).string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        const int fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0)
            return std::unexpected(lastError());
        ::flock(fd, LOCK_EX);
        // Between mkostemp and the lock another writer's cleanUp() may have taken the file for a
        // leftover; only a name that still leads to this file is ours.
        struct stat mine {
        }, named{};
        if (::fstat(fd, &mine) == 0 && ::stat(name.data(), &named) == 0 && mine.st_ino == named.st_ino
            && mine.st_dev == named.st_dev) {
            temporary.fd = fd;
            temporary.name = name.data();
            temporary.named = true;
            return {};
        }
        ::close(fd);
    }
    return std::unexpected(std::error_code(EEXIST, std::system_category()));
}

// Gives the unnamed file a temporary name beside the target, for the rename.
std::expected<void, std::error_code> linkTemporary(const std::filesystem::path& path, Temporary& temporary)
{
    if (temporary.named)
        return {};
    const std::string source = "/proc/self/fd/" + std::to_string(temporary.fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = (path.parent_path() / (temporaryPrefix(path) + randomSuffix())).string();
        int linked = ::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
        // Without /proc, the descriptor itself (which needs CAP_DAC_READ_SEARCH).
        if (linked != 0 && errno == ENOENT)
            linked = ::linkat(temporary.fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
        if (linked == 0) {
            temporary.name = name;
            temporary.named = true;
            return {};
        }
        if (errno != EEXIST)
            return std::unexpected(lastError());
    }
    return std::unexpected(std::error_code(EEXIST, std::system_category()));
}

} // namespace

void cleanUp(const std::filesystem::path& path)
{
    const std::filesystem::path folder = path.parent_path();
    const std::string prefix = temporaryPrefix(path);
    DIR* directory = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!directory)
        return;
    const int folderFD = ::dirfd(directory);
    while (const dirent* entry = ::readdir(directory)) {
        const std::string_view name = entry->d_name;
        // mkostemp and linkTemporary both add six characters.
        if (name.size() != prefix.size() + 6 || !name.starts_with(prefix))
            continue;
        const int fd = ::openat(folderFD, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat info { };
        const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
        // A writer still busy with its file holds the lock.
        if (regular && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            struct stat current { };
            // Only the file that was checked, not one that took its name meanwhile.
            if (::fstatat(folderFD, entry->d_name, &current, AT_SYMLINK_NOFOLLOW) == 0 && current.st_ino == info.st_ino
                && current.st_dev == info.st_dev)
                ::unlinkat(folderFD, entry->d_name, 0);
        }
        ::close(fd);
    }
    ::closedir(directory);
}

std::expected<void, std::error_code> write(const std::filesystem::path& path, std::string_view bytes, mode_t mode,
                                           Durability durability)
{
    const bool synced = durability == Durability::synced;
    Temporary temporary;
    if (auto opened = openTemporary(path, temporary); !opened)
        return opened;
    if (::fchmod(temporary.fd, mode) != 0 || !writeAll(temporary.fd, bytes) || (synced && ::fsync(temporary.fd) != 0))
        return std::unexpected(lastError());
    if (auto linked = linkTemporary(path, temporary); !linked)
        return linked;
    if (::rename(temporary.name.c_str(), path.c_str()) != 0)
        return std::unexpected(lastError());
    temporary.named = false;
    // The bytes are on disk already (or, cached, in the page cache readers see); closing releases
    // the lock.
    ::close(std::exchange(temporary.fd, -1));
    if (synced)
        syncFolder(path.parent_path());
    cleanUp(path);
    return {};
}

} // namespace core::AtomicFile
