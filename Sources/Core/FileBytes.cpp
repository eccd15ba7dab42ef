/*
 * Reads regular files whole into memory with plain POSIX calls and reports failures as error
 * codes. Both reads open through one helper, which hands back a checked descriptor together with
 * its stat data, then loop until end of file and close the descriptor when done or when a read
 * fails. The bounded read can refuse from the stat size alone; otherwise it stops one byte past
 * its limit, so a growing file cannot make it read on without end.
 */
#include "Core/FileBytes.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace core::FileBytes {

namespace {

struct OpenFile {
    int fd;
    struct stat info;
};

// Opens `path` and checks it is a regular file; the caller closes the descriptor.
std::expected<OpenFile, std::error_code> openRegular(const std::filesystem::path& path, int flags)
{
    int fd = ::open(path.c_str(), flags);
    if (fd < 0)
        return std::unexpected(std::error_code(errno, std::system_category()));
    struct stat info { };
    if (::fstat(fd, &info) != 0) {
        // Saved first, since close may overwrite errno.
        int error = errno;
        ::close(fd);
        return std::unexpected(std::error_code(error, std::system_category()));
    }
    if (!S_ISREG(info.st_mode)) {
        // errno may still hold an earlier call's value here.
        int error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        return std::unexpected(std::error_code(error, std::system_category()));
    }
    return OpenFile{fd, info};
}

} // namespace

std::expected<std::string, std::error_code> read(const std::filesystem::path& path)
{
    auto opened = openRegular(path, O_RDONLY | O_CLOEXEC);
    if (!opened)
        return std::unexpected(opened.error());
    const int fd = opened->fd;
    const struct stat info = opened->info;
    std::string bytes;
    // The stat size only saves reallocations: the loop runs to end of file, so a file that has
    // grown or shrunk since fstat is read as it now stands.
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int error = errno;
            ::close(fd);
            return std::unexpected(std::error_code(error, std::system_category()));
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

std::expected<BoundedBytes, std::error_code> read(const std::filesystem::path& path, std::uint64_t maxBytes)
{
    // O_NOCTTY keeps a terminal at this path from becoming the controlling one before the helper
    // refuses it with EINVAL.
    auto opened = openRegular(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (!opened)
        return std::unexpected(opened.error());
    const int fd = opened->fd;
    const struct stat info = opened->info;
    BoundedBytes result;
    std::uint64_t statSize = info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    // Refused before anything is read or reserved.
    if (statSize > maxBytes) {
        ::close(fd);
        result.size = statSize;
        result.tooLarge = true;
        return result;
    }
    // One byte beyond the bound tells a file that grew since fstat.
    std::uint64_t want = maxBytes < UINT64_MAX ? maxBytes + 1 : maxBytes;
    result.bytes.reserve(static_cast<std::size_t>(statSize));
    char buffer[65536];
    // With a limit of 10, want is 11: a 10-byte file leaves the loop by a zero read, a longer one
    // by reaching 11.
    while (result.bytes.size() < want) {
        std::uint64_t room = want - result.bytes.size();
        ssize_t n = ::read(fd, buffer, room < sizeof buffer ? static_cast<std::size_t>(room) : sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int error = errno;
            ::close(fd);
            return std::unexpected(std::error_code(error, std::system_category()));
        }
        result.bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    result.size = result.bytes.size();
    // A file of 5 bytes at fstat that has grown to 50 ends here with size 11 under a limit of 10:
    // how far reading went, not the file's length.
    if (result.bytes.size() > maxBytes) {
        result.size = std::max<std::uint64_t>(result.size, statSize);
        result.bytes.clear();
        // clear alone may keep the capacity; this asks for the memory back.
        result.bytes.shrink_to_fit();
        result.tooLarge = true;
    }
    return result;
}

} // namespace core::FileBytes
