#include "Core/TimeSource.hpp"

#include <cmath>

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

Date dateFromSeconds(double s)
{
    if (!std::isfinite(s))
        return Date{};
    const double whole = std::floor(s);
    const auto ns = static_cast<long long>(whole) * 1'000'000'000LL + std::llround((s - whole) * 1e9);
    return Date(duration_cast<system_clock::duration>(nanoseconds(ns)));
}

Date addSeconds(Date date, double seconds)
{
    if (!std::isfinite(seconds))
        return date;
    return date + duration_cast<system_clock::duration>(duration<double>(seconds));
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
