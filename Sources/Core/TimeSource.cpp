#include "Core/TimeSource.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace core {

using namespace std::chrono;

// Whole seconds and the fraction are converted apart, so 1700000000.25 stays exact.
double secondsSince1970(Date date)
{
    const auto ns = duration_cast<nanoseconds>(date.time_since_epoch()).count();
    const auto whole = ns / 1'000'000'000;
    const auto rest = ns % 1'000'000'000;
    return static_cast<double>(whole) + static_cast<double>(rest) / 1e9;
}

namespace {

// 2^63 and -2^63, exact in a double: the first values a 64-bit tick count cannot hold.
constexpr double tickCeiling = 9223372036854775808.0;

} // namespace

Date dateFromSeconds(double s)
{
    if (!std::isfinite(s))
        return Date{};
    // Far enough out that the whole seconds alone leave the range.
    if (std::abs(s) >= 9.2e9)
        return addSeconds(Date{}, s);
    const double whole = std::floor(s);
    const auto ns = static_cast<long long>(whole) * 1'000'000'000LL + std::llround((s - whole) * 1e9);
    return Date(duration_cast<system_clock::duration>(nanoseconds(ns)));
}

Date addSeconds(Date date, double seconds)
{
    if (std::isnan(seconds))
        return date;
    using Ticks = system_clock::duration;
    using Rep = Ticks::rep;
    static_assert(sizeof(Rep) == sizeof(std::int64_t));
    constexpr double ticksPerSecond = static_cast<double>(Ticks::period::den) / static_cast<double>(Ticks::period::num);
    // Truncated toward zero, as a duration_cast would; held at the clock's ends instead of overflowing.
    const double ticks = seconds * ticksPerSecond;
    if (ticks >= tickCeiling)
        return Date::max();
    if (ticks <= -tickCeiling)
        return Date::min();
    const auto step = static_cast<Rep>(ticks);
    const Rep since = date.time_since_epoch().count();
    if (step > 0 && since > std::numeric_limits<Rep>::max() - step)
        return Date::max();
    if (step < 0 && since < std::numeric_limits<Rep>::min() - step)
        return Date::min();
    return date + Ticks(step);
}

Date deadlineAfter(Date start, double timeout)
{
    return addSeconds(start, std::isnan(timeout) ? 0.0 : std::max(0.0, timeout));
}

SystemTimeSource::SystemTimeSource(const Environment&) { }

Date SystemTimeSource::now() const
{
    return addSeconds(system_clock::now(), offset);
}

FakeTimeSource::FakeTimeSource(Date start)
    : current_(start)
{
}

Date FakeTimeSource::now() const
{
    std::lock_guard lock(mutex_);
    return current_;
}

void FakeTimeSource::advance(double seconds)
{
    std::lock_guard lock(mutex_);
    current_ = addSeconds(current_, seconds);
}

void FakeTimeSource::set(Date date)
{
    std::lock_guard lock(mutex_);
    current_ = date;
}

} // namespace core
