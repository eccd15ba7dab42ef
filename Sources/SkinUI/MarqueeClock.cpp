/*
 * Counts title steps as a stored base plus those accrued since a start time, so pausing and
 * delaying only rewrite these two values.
 */
#include "SkinUI/MarqueeClock.hpp"

#include <cmath>

#include "SkinKit/Text/MarqueeModel.hpp"

namespace skinui {

void MarqueeClock::setTitle(const std::string& newTitle, double now)
{
    if (title && *title == newTitle)
        return;
    title = newTitle;
    baseStep = 0;
    runningSince = now;
}

std::int64_t MarqueeClock::step(double at) const
{
    // A start still in the future yields the base step, which is how resume gets its standstill.
    if (runningSince && at > *runningSince)
        return baseStep + skinkit::MarqueeModel::step(at - *runningSince);
    return baseStep;
}

void MarqueeClock::freeze(double now)
{
    baseStep = step(now);
    runningSince.reset();
}

void MarqueeClock::unfreeze(double now)
{
    if (!runningSince)
        runningSince = now;
}

void MarqueeClock::resume(double now)
{
    baseStep = step(now);
    runningSince = now + skinkit::MarqueeModel::resumeDelay;
}

namespace PauseBlink {

bool isVisible(double secondsPaused)
{
    if (!std::isfinite(secondsPaused) || secondsPaused < 2)
        return true;
    // 2.5 seconds floors to 2 and is dark; 3.2 floors to 3 and is lit.
    return std::fmod(std::floor(secondsPaused), 2.0) != 0;
}

} // namespace PauseBlink
} // namespace skinui
