/*
 * Appends each event as one line of JSON to a file and renames the file away when the next line
 * would pass the size limit. record() builds the text before taking the mutex, then opens, rotates
 * and writes under it. The descriptor, the byte count and the pending-reopen flag are shared
 * state, so the two Locked methods must be called with the mutex held.
 */
#include "Core/MetricsLog.hpp"

#include "Core/Json.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace core {

MetricsLog::MetricsLog(std::filesystem::path url, std::shared_ptr<const TimeSource> time, std::uintmax_t rotationLimit)
    : url_(std::move(url))
    , time_(time ? std::move(time) : std::make_shared<SystemTimeSource>())
    , rotationLimit_(rotationLimit)
{
    std::error_code ec;
    if (url_.has_parent_path())
        std::filesystem::create_directories(url_.parent_path(), ec);
    std::lock_guard lock(mutex_);
    openLocked();
}

MetricsLog::~MetricsLog()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void MetricsLog::openLocked()
{
    // O_CREAT makes the empty file when nothing is there; a folder at the path fails with EISDIR.
    // O_NONBLOCK keeps a FIFO without a reader from hanging the caller.
    fd_ = ::open(url_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0644);
    size_ = 0;
    if (fd_ < 0)
        return;
    // An existing file's length counts towards the limit, so rotation carries on correctly after a
    // restart.
    struct stat info { };
    if (::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode))
        size_ = static_cast<std::uintmax_t>(info.st_size);
    else
        rotationLimit_ = 0; // only a regular file is ever renamed away
}

void MetricsLog::rotateLocked()
{
    std::filesystem::path rotated = url_;
    rotated += ".1";
    // The rename replaces an older ".1" copy; the open descriptor follows the renamed file until
    // it is closed below.
    if (::rename(url_.c_str(), rotated.c_str()) != 0) {
        // Keep appending; try again after another full file's worth.
        size_ = 0;
        return;
    }
    ::close(fd_);
    openLocked();
    // Makes the next record() try the open again instead of dropping events from here on.
    reopenPending_ = fd_ < 0;
}

void MetricsLog::record(std::string_view event, const nlohmann::json& fields)
{
    if (!fields.is_object() && !fields.is_null())
        return;

    nlohmann::json object = nlohmann::json::object();
    object["ts"] = secondsSince1970(time_->now());
    object["event"] = std::string(event);
    if (fields.is_object()) {
        for (const auto& [key, value] : fields.items())
            object[key] = value;
    }
    auto text = Json::write(object, {.escapeSlash = true});
    if (!text)
        return;
    std::string line = std::move(*text);
    line.push_back('\n');

    std::lock_guard lock(mutex_);
    if (reopenPending_) {
        openLocked();
        reopenPending_ = fd_ < 0;
    }
    if (fd_ < 0)
        return;
    // With a limit of 100 and 90 bytes written, a 20-byte line rotates first. An empty file is not
    // rotated, so a line longer than the limit is still written whole.
    if (rotationLimit_ > 0 && size_ > 0 && size_ + line.size() > rotationLimit_) {
        rotateLocked();
        if (fd_ < 0)
            return;
    }
    const char* data = line.data();
    std::size_t left = line.size();
    // A write may take only part of the line, so the rest is sent from where it stopped.
    while (left > 0) {
        const ssize_t n = ::write(fd_, data, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
        size_ += static_cast<std::uintmax_t>(n);
    }
}

} // namespace core
