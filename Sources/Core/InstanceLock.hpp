// One running player per profile: an exclusive flock on "instance.lock", holding the pid as text.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Core/Paths.hpp"

namespace core {

struct InstanceLockError {
    enum class Kind {
        // Another open file holds the lock (in this process or another).
        inUse,
        // The file cannot be opened, or locking failed for another reason.
        cannotOpen,
    };

    Kind kind = Kind::cannotOpen;
    std::string path;
    // inUse: the pid read from the file, when it could be read.
    std::optional<std::int32_t> holder;
    // cannotOpen: the system error number.
    std::int32_t errorNumber = 0;

    static InstanceLockError inUse(std::string path, std::optional<std::int32_t> holder)
    {
        return {Kind::inUse, std::move(path), holder, 0};
    }
    static InstanceLockError cannotOpen(std::string path, std::int32_t error)
    {
        return {Kind::cannotOpen, std::move(path), std::nullopt, error};
    }

    // "profile in use (<path> is locked by pid 812)", "cannot open <path>: <system text>".
    std::string description() const;

    bool operator==(const InstanceLockError&) const = default;
};

class InstanceLock final {
public:
    // The lock at paths.appSupport / "instance.lock".
    static std::expected<std::unique_ptr<InstanceLock>, InstanceLockError> acquire(const Paths& paths);
    // Never waits: a held lock is reported as inUse at once.
    static std::expected<std::unique_ptr<InstanceLock>, InstanceLockError> acquire(const std::filesystem::path& url);
    // The pid stored in a lock file, or none when it cannot be read as a 32-bit decimal.
    static std::optional<std::int32_t> holderPID(const std::filesystem::path& url);

    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Gives the lock up; any number of times, from any thread. The file and its pid text stay.
    void release();
    bool isHeld() const;
    const std::filesystem::path& url() const { return url_; }

private:
    InstanceLock(std::filesystem::path url, int descriptor);

    const std::filesystem::path url_;
    mutable std::mutex mutex_;
    int descriptor_;
};

} // namespace core
