/*
 * Holds a per-profile lock by keeping a file descriptor open under flock, and stores the owner's
 * pid in the same file. acquire opens the file, tries the lock without waiting, then writes the
 * pid and hands the descriptor to a new InstanceLock. When the lock is taken, holderPID reads the
 * text back to enrich the error. The lock itself is the authority; the pid is only a hint for the
 * message.
 */
#include "Core/InstanceLock.hpp"

#include "Core/Numbers.hpp"
#include "Core/Utf8.hpp"

#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>
#include <limits>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace core {

std::string InstanceLockError::description() const
{
    if (kind == Kind::inUse) {
        std::string text = "profile in use (" + path + " is locked";
        if (holder)
            text += " by pid " + Numbers::format(static_cast<std::int64_t>(*holder));
        return text + ")";
    }
    return "cannot open " + path + ": " + std::generic_category().message(errorNumber);
}

InstanceLock::InstanceLock(std::filesystem::path url, int descriptor)
    : url_(std::move(url))
    , descriptor_(descriptor)
{
}

InstanceLock::~InstanceLock()
{
    release();
}

std::expected<std::unique_ptr<InstanceLock>, InstanceLockError> InstanceLock::acquire(const Paths& paths)
{
    return acquire(paths.appSupport / "instance.lock");
}

std::expected<std::unique_ptr<InstanceLock>, InstanceLockError> InstanceLock::acquire(const std::filesystem::path& url)
{
    const std::string path = url.native();
    if (url.has_parent_path()) {
        // A failure here needs no report of its own, because the open below then fails and
        // supplies the error number.
        std::error_code ignored;
        std::filesystem::create_directories(url.parent_path(), ignored);
    }
    // There is no O_TRUNC, since the lock is not ours yet and truncating would erase the holder's
    // pid. O_CLOEXEC keeps programs started later from inheriting the descriptor and with it the
    // lock.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return std::unexpected(InstanceLockError::cannotOpen(path, errno));

    int locked;
    while ((locked = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (locked != 0) {
        // Saved before close, which may overwrite errno.
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            return std::unexpected(InstanceLockError::inUse(path, holderPID(url)));
        return std::unexpected(InstanceLockError::cannotOpen(path, error));
    }

    // A missing pid text does not make the lock any less held, so write failures are ignored.
    const std::string text = Numbers::format(static_cast<std::int64_t>(::getpid())) + "\n";
    // Emptied first so that no old digits survive: "812\n" written over "12345\n" would otherwise
    // leave "812\n5\n", which holderPID refuses.
    if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] const ssize_t written = ::pwrite(fd, text.data(), text.size(), 0);
    }
    return std::unique_ptr<InstanceLock>(new InstanceLock(url, fd));
}

std::optional<std::int32_t> InstanceLock::holderPID(const std::filesystem::path& url)
{
    std::ifstream file(url, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad() || !Utf8::isValid(text))
        return std::nullopt;

    constexpr std::string_view blanks = " \t\n\r\v\f";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::nullopt;
    std::string_view number = std::string_view(text).substr(first, text.find_last_not_of(blanks) - first + 1);

    // One optional sign, then decimal digits only.
    const bool plus = number.starts_with('+');
    if (plus)
        number.remove_prefix(1);
    // After a plus the minus is not stripped, so "+-5" fails the digit test.
    const std::string_view digits = !plus && number.starts_with('-') ? number.substr(1) : number;
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    // Digits alone do not ensure a fit: 2147483648 is out of range for 32 bits and yields no pid.
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc() || end != number.data() + number.size())
        return std::nullopt;
    return value;
}

void InstanceLock::release()
{
    // The mutex and the -1 mark make one caller close the descriptor; later calls return early, so
    // a reused descriptor number is never closed by mistake.
    std::lock_guard lock(mutex_);
    if (descriptor_ < 0)
        return;
    ::flock(descriptor_, LOCK_UN);
    ::close(descriptor_);
    descriptor_ = -1;
}

bool InstanceLock::isHeld() const
{
    std::lock_guard lock(mutex_);
    return descriptor_ >= 0;
}

} // namespace core
