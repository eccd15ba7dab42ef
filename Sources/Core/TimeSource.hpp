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

// Seconds since 1970 as a double, and back, and a date moved by seconds. Results past the clock's
// range (about the years 1678 to 2262) are held at its first or last date. addSeconds does not move
// for NaN; dateFromSeconds gives 1970 for NaN and the infinities.
double secondsSince1970(Date date);
Date dateFromSeconds(double secondsSince1970);
Date addSeconds(Date date, double seconds);
// The end of a wait of `timeout` seconds from `start`, for every time-out a caller or script may
// name: NaN and negative time-outs end at `start`, huge and infinite ones at the last date.
Date deadlineAfter(Date start, double timeout);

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
