/*
 * Finds or makes a directory that only the current user can reach, and reports failures as values,
 * not exceptions. Control runs from harness, which picks the place, through make, which creates
 * it, to check, which judges what is really on disk. No state is kept, so an answer holds only for
 * the moment of the call.
 */
#include "Core/PrivateFolder.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace core {

namespace {

PrivateFolderError privateFolderFailure(PrivateFolderError::Kind kind, const std::filesystem::path& path,
                                        std::string detail)
{
    return PrivateFolderError{kind, path.string(), std::move(detail)};
}

std::string privateFolderErrno(int error)
{
    return std::error_code(error, std::generic_category()).message();
}

std::string privateFolderVariable(const Environment& environment, const std::string& key)
{
    // An unset variable and an empty one give the same result, an empty string.
    const auto it = environment.find(key);
    return it == environment.end() ? std::string() : it->second;
}

} // namespace

std::string PrivateFolderError::description() const
{
    if (kind == Kind::unsafe)
        return fmt::format("folder {} is not private: {}", path, detail);
    return fmt::format("folder {}: {}", path, detail);
}

namespace PrivateFolder {

std::expected<void, PrivateFolderError> check(const std::filesystem::path& folder)
{
    using Kind = PrivateFolderError::Kind;
    struct stat info { };
    // lstat looks at the link itself; stat would follow it, and the link test below could never
    // succeed.
    if (::lstat(folder.c_str(), &info) != 0)
        return std::unexpected(privateFolderFailure(Kind::folder, folder, privateFolderErrno(errno)));
    if (S_ISLNK(info.st_mode))
        return std::unexpected(privateFolderFailure(Kind::unsafe, folder, "it is a link"));
    if (!S_ISDIR(info.st_mode))
        return std::unexpected(privateFolderFailure(Kind::unsafe, folder, "it is not a folder"));
    if (info.st_uid != ::geteuid())
        return std::unexpected(privateFolderFailure(Kind::unsafe, folder, "it belongs to another user"));
    // 077 covers read, write and search for group and others: 0750 leaves 050 and is refused, 0700
    // leaves 0 and passes.
    if ((info.st_mode & 077) != 0)
        return std::unexpected(privateFolderFailure(Kind::unsafe, folder, "others can reach it"));
    return {};
}

std::expected<std::filesystem::path, PrivateFolderError> make(const std::filesystem::path& folder)
{
    // An existing entry is no failure here, because check then decides whether it is acceptable.
    // The umask can only take bits away from 0700, so a new folder never opens to others.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(
            privateFolderFailure(PrivateFolderError::Kind::folder, folder, privateFolderErrno(errno)));
    if (auto checked = check(folder); !checked)
        return std::unexpected(checked.error());
    return folder;
}

std::expected<std::filesystem::path, PrivateFolderError> harness(const Environment& environment)
{
    const std::filesystem::path runtime = privateFolderVariable(environment, "XDG_RUNTIME_DIR");
    // An unset variable gives an empty path, which is not absolute, so it falls through to the
    // temporary folder. So does a failed check or make, whose error is dropped.
    if (runtime.is_absolute() && check(runtime)) {
        if (auto folder = make(runtime / "vardle-selftest"))
            return folder;
    }
    std::filesystem::path temp = privateFolderVariable(environment, "TMPDIR");
    if (!temp.is_absolute())
        temp = "/tmp";
    // The user id keeps users apart in a shared folder: id 1000 without TMPDIR gives
    // /tmp/vardle-selftest-1000. This is the last choice, so its error reaches the caller.
    return make(temp / fmt::format("vardle-selftest-{}", ::geteuid()));
}

} // namespace PrivateFolder

} // namespace core
