#include "Core/AtomicFile.hpp"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace core::AtomicFile {
namespace {

std::error_code lastError() { return {errno, std::system_category()}; }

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

} // namespace

std::expected<void, std::error_code> write(const std::filesystem::path& path, std::string_view bytes, mode_t mode)
{
    const std::filesystem::path folder = path.parent_path();
    std::string pattern = (folder / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');

    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(lastError());

    auto fail = [&](std::error_code error) -> std::expected<void, std::error_code> {
        if (fd >= 0)
            ::close(fd);
        ::unlink(name.data());
        return std::unexpected(error);
    };

    if (::fchmod(fd, mode) != 0 || !writeAll(fd, bytes) || ::fsync(fd) != 0)
        return fail(lastError());
    if (::close(fd) != 0) {
        fd = -1;
        return fail(lastError());
    }
    fd = -1;
    if (::rename(name.data(), path.c_str()) != 0)
        return fail(lastError());
    syncFolder(folder);
    return {};
}

} // namespace core::AtomicFile
