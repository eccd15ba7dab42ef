// Operational events appended as JSON lines to "metrics.jsonl"; never reports a failure.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Core/TimeSource.hpp"

namespace core {

class MetricsLog {
public:
    // Keeps one rotated copy ("<name>.1") once the file passes this size.
    static constexpr std::uintmax_t rotationBytes = 10 * 1024 * 1024;

    // `rotationLimit` is for tests; 0 turns rotation off.
    MetricsLog(std::filesystem::path url, std::shared_ptr<const TimeSource> time,
               std::uintmax_t rotationLimit = rotationBytes);
    ~MetricsLog();
    MetricsLog(const MetricsLog&) = delete;
    MetricsLog& operator=(const MetricsLog&) = delete;

    const std::filesystem::path& url() const { return url_; }

    // Thread-safe. Fields named "ts" or "event" replace the built-in values; a line that is
    // not valid JSON (NaN, infinity, bad UTF-8) is dropped alone.
    void record(std::string_view event, const nlohmann::json& fields = nlohmann::json::object());

private:
    void rotateLocked();
    void openLocked();

    std::filesystem::path url_;
    std::shared_ptr<const TimeSource> time_;
    std::mutex mutex_;
    int fd_ = -1;
    std::uintmax_t size_ = 0;
    std::uintmax_t rotationLimit_;
    bool reopenPending_ = false; // a rotation could not open the new file yet
};

} // namespace core
