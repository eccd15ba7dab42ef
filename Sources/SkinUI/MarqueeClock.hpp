// Clock time -> the marquee step of the scrolling title, and the pause blink of the time display.
// Plain values fed with the view's own clock; neither holds a timer.
//
//   MarqueeClock clock;
//   clock.setTitle("A", 10);
//   clock.step(10.5);  // 2
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace skinui {

struct MarqueeClock {
    std::int64_t baseStep = 0;
    // Steps accrue from here; absent while frozen.
    std::optional<double> runningSince;
    std::optional<std::string> title;

    // A new title restarts at step 0; the same title changes nothing.
    void setTitle(const std::string& newTitle, double now);
    std::int64_t step(double at) const;
    void freeze(double now);
    // Only a frozen clock starts again.
    void unfreeze(double now);
    // Stands still for one second, then goes on from the step it shows now.
    void resume(double now);
    bool isRunning() const { return runningSince.has_value(); }

    bool operator==(const MarqueeClock&) const = default;
};

namespace PauseBlink {

// Lit for the first two seconds, then off in even seconds and on in odd ones.
bool isVisible(double secondsPaused);

} // namespace PauseBlink
} // namespace skinui
