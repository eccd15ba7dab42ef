#include "ModernUI/Motion/FrameClock.hpp"

#include "ModernUI/Motion/MediaClock.hpp"

#include <algorithm>
#include <cmath>

namespace modernui {

FrameClock::FrameClock(std::function<void(double mediaTime)> onFrame, QObject* parent)
    : QObject(parent)
    , onFrame_(std::move(onFrame))
{
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(static_cast<int>(std::lround(1000.0 / framesPerSecond_)));
    connect(&timer_, &QTimer::timeout, this, &FrameClock::fire);
}

void FrameClock::setPreferredFramesPerSecond(int framesPerSecond)
{
    framesPerSecond_ = std::clamp(framesPerSecond, 1, 240);
    timer_.setInterval(static_cast<int>(std::lround(1000.0 / framesPerSecond_)));
}

void FrameClock::setPaused(bool paused)
{
    if (paused)
        timer_.stop();
    else if (!timer_.isActive())
        timer_.start();
}

void FrameClock::fire()
{
    if (onFrame_)
        onFrame_(MediaClock::shared().now());
}

} // namespace modernui
