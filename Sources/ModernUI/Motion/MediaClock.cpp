/*
 * Hands out the process's one media clock: the override while one is set, else a system clock made
 * on first use.
 */
#include "ModernUI/Motion/MediaClock.hpp"

#include "Core/Monotonic.hpp"

namespace modernui {

namespace {

MediaClock* sharedMediaClockOverride = nullptr;

} // namespace

MediaClock& MediaClock::shared()
{
    static SystemMediaClock system;
    return sharedMediaClockOverride ? *sharedMediaClockOverride : system;
}

MediaClock* MediaClock::replaceShared(MediaClock* clock)
{
    // Taken before the override changes, so passing it back later restores this clock.
    MediaClock* previous = &shared();
    sharedMediaClockOverride = clock;
    return previous;
}

double SystemMediaClock::now() const
{
    return static_cast<double>(core::monotonicNanos()) / 1e9;
}

} // namespace modernui
