// Moves the media clock and the views' delayed steps together, for the views' timing tests.
#pragma once

#include "Core/Sleeper.hpp"
#include "ModernUI/Components/Layers/DelayedStep.hpp"
#include "ModernUI/Motion/MediaClock.hpp"

#include <QCoreApplication>

namespace modernui::viewtime {

class ViewTime {
public:
    ViewTime()
    {
        previousClock_ = MediaClock::replaceShared(&clock);
        previousSleeper_ = DelayedStep::replaceSleeper(&sleeper);
    }
    // Declare it before the views: their cancelled sleeps leave the sleeper on the next turn of
    // the event loop, which must come while the sleeper lives.
    ~ViewTime()
    {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        DelayedStep::replaceSleeper(previousSleeper_);
        MediaClock::replaceShared(previousClock_);
    }
    ViewTime(const ViewTime&) = delete;
    ViewTime& operator=(const ViewTime&) = delete;

    double now() const { return clock.now(); }
    // In steps of at most 0.05 s, so that steps fire near their time.
    void advance(double seconds)
    {
        while (seconds > 1e-12) {
            const double step = std::min(seconds, 0.05);
            clock.advance(step);
            sleeper.advance(step);
            QCoreApplication::processEvents();
            seconds -= step;
        }
    }

    ManualMediaClock clock;
    core::ManualSleeper sleeper;

private:
    MediaClock* previousClock_ = nullptr;
    core::Sleeper* previousSleeper_ = nullptr;
};

} // namespace modernui::viewtime
