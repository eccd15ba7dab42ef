#include "Core/TimeSource.hpp"

#include <cmath>

namespace core {

using namespace std::chrono;

double secondsSince1970(Date date)
{
    return duration<double>(date.time_since_epoch()).count();
}

Date dateFromSeconds(double s)
{
    return Date(duration_cast<system_clock::duration>(duration<double>(s)));
}

Date addSeconds(Date date, double seconds)
{
    if (!std::isfinite(seconds))
        return date;
    return date + duration_cast<system_clock::duration>(duration<double>(seconds));
}

SystemTimeSource::SystemTimeSource(const Environment&) {}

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
