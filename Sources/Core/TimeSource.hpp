// The injected wall clock: SystemTimeSource (real, with an offset) and FakeTimeSource (settable).
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace core {

using Date = std::chrono::system_clock::time_point;
using Environment = std::map<std::string, std::string>;

// Seconds since 1970 as a double, and back.
double secondsSince1970(Date date);
Date dateFromSeconds(double secondsSince1970);
Date addSeconds(Date date, double seconds);

class TimeSource {
public:
    virtual ~TimeSource() = default;
    // Safe to call from any thread.
    virtual Date now() const = 0;
};

class SystemTimeSource final : public TimeSource {
public:
    explicit SystemTimeSource(const Environment& environment = {});
    Date now() const override;

    double offset = 0;
};

class FakeTimeSource final : public TimeSource {
public:
    explicit FakeTimeSource(Date start);
    Date now() const override;
    void advance(double seconds);
    void set(Date date);

private:
    mutable std::mutex mutex_;
    Date current_;
};

} // namespace core
