#include "ModernUI/Motion/FrameClock.hpp"

#include "ModernUI/Motion/MediaClock.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

namespace modernui {

// The shared 60 Hz beat: a single-shot precise timer armed for the next 1/60 s step of the steady
// clock, so it does not drift, running while any clock on it runs.
class FrameBeat final : public QObject {
public:
    static FrameBeat& shared()
    {
        static FrameBeat* beat = new FrameBeat; // lives as long as the process: clocks outlive statics
        return *beat;
    }

    void add(FrameClock* clock)
    {
        if (std::find(clocks_.begin(), clocks_.end(), clock) == clocks_.end())
            clocks_.push_back(clock);
        // A faster clock may want an earlier beat than the one armed; the armed one still fires.
        if (!timer_.isActive() || nextBeat() < armedBeat_)
            arm();
    }

    void remove(FrameClock* clock)
    {
        std::erase(clocks_, clock);
        if (clocks_.empty())
            timer_.stop();
    }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr auto period = std::chrono::nanoseconds(std::chrono::seconds(1)) / FrameClock::beatRate;

    FrameBeat()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, &FrameBeat::beat);
    }

    std::int64_t beatNow() const { return (Clock::now() - epoch_) / period; }

    // The next beat that some clock fires on: clocks all at 30 Hz leave the odd beats asleep.
    std::int64_t nextBeat() const
    {
        const std::int64_t now = beatNow();
        std::int64_t index = now + FrameClock::beatRate;
        for (const FrameClock* clock : clocks_) {
            const std::int64_t every = FrameClock::beatRate / clock->framesPerSecond_;
            index = std::min(index, (now / every + 1) * every);
        }
        return index;
    }

    void arm()
    {
        armedBeat_ = nextBeat();
        const auto next = epoch_ + armedBeat_ * period;
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now());
        timer_.start(std::max<std::int64_t>(1, wait.count()));
    }

    void beat()
    {
        std::int64_t index = beatNow();
        if (index > armedBeat_ && lastBeat_ < armedBeat_)
            index = armedBeat_;   // a late timer still fires the beat it was armed for
        if (index != lastBeat_) { // a timer that wakes early waits for the step
            lastBeat_ = index;
            // A handler may pause, start or destroy clocks: only those still on the beat fire.
            const std::vector<FrameClock*> clocks = clocks_;
            for (FrameClock* clock : clocks) {
                if (std::find(clocks_.begin(), clocks_.end(), clock) == clocks_.end())
                    continue;
                if (index % (FrameClock::beatRate / clock->framesPerSecond_) == 0)
                    clock->fire();
            }
        }
        if (!clocks_.empty())
            arm();
    }

    QTimer timer_;
    std::vector<FrameClock*> clocks_;
    Clock::time_point epoch_ = Clock::now();
    std::int64_t lastBeat_ = -1;
    std::int64_t armedBeat_ = 0;
};

FrameClock::FrameClock(std::function<void(double mediaTime)> onFrame, QObject* parent)
    : QObject(parent)
    , onFrame_(std::move(onFrame))
{
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(static_cast<int>(std::lround(1000.0 / framesPerSecond_)));
    connect(&timer_, &QTimer::timeout, this, &FrameClock::fire);
}

FrameClock::~FrameClock()
{
    detach();
}

void FrameClock::setPreferredFramesPerSecond(int framesPerSecond)
{
    const int rate = std::clamp(framesPerSecond, 1, 240);
    if (rate == framesPerSecond_)
        return;
    detach();
    framesPerSecond_ = rate;
    timer_.setInterval(static_cast<int>(std::lround(1000.0 / framesPerSecond_)));
    if (running_)
        attach();
}

void FrameClock::setPaused(bool paused)
{
    if (paused == !running_)
        return;
    running_ = !paused;
    if (running_)
        attach();
    else
        detach();
}

void FrameClock::attach()
{
    if (onBeat())
        FrameBeat::shared().add(this);
    else
        timer_.start();
}

void FrameClock::detach()
{
    FrameBeat::shared().remove(this);
    timer_.stop();
}

void FrameClock::fire()
{
    if (onFrame_)
        onFrame_(MediaClock::shared().now());
}

} // namespace modernui
