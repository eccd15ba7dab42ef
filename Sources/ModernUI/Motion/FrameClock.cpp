#include "ModernUI/Motion/FrameClock.hpp"

#include "ModernUI/Motion/MediaClock.hpp"

#include <QSocketNotifier>

#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <memory>
#include <utility>
#include <vector>

namespace modernui {

// The shared 60 Hz beat, running while any clock on it runs. It wakes on the next 1/60 s step of
// the steady clock that some clock fires on, so it does not drift. It is a timerfd, armed at the
// steps and, while the fastest clock's steps hold every other clock's, repeating on them: nothing
// is re-armed per beat. Without timerfd, a single-shot precise QTimer armed for each beat.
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
        changed();
    }

    void remove(FrameClock* clock)
    {
        if (std::erase(clocks_, clock) > 0)
            changed();
    }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr auto period = std::chrono::nanoseconds(std::chrono::seconds(1)) / FrameClock::beatRate;

    FrameBeat()
    {
        fd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        if (fd_ >= 0) {
            notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
            connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
                std::uint64_t expirations = 0;
                if (::read(fd_, &expirations, sizeof expirations) == sizeof expirations)
                    beat();
            });
        } else {
            timer_.setTimerType(Qt::PreciseTimer);
            timer_.setSingleShot(true);
            connect(&timer_, &QTimer::timeout, this, &FrameBeat::beat);
        }
    }

    std::int64_t beatNow() const { return (Clock::now() - epoch_) / period; }
    static std::int64_t every(const FrameClock* clock) { return FrameClock::beatRate / clock->framesPerSecond_; }

    // The next beat that some clock fires on: clocks all at 30 Hz leave the odd beats asleep.
    std::int64_t nextBeat() const
    {
        const std::int64_t now = beatNow();
        std::int64_t index = now + FrameClock::beatRate;
        for (const FrameClock* clock : clocks_)
            index = std::min(index, (now / every(clock) + 1) * every(clock));
        return index;
    }

    // The beats between wakes while they repeat: the fastest clock's, when every other clock's
    // beats are among them; else 0 (each wake is armed on its own).
    std::int64_t repeatingStep() const
    {
        std::int64_t step = FrameClock::beatRate;
        for (const FrameClock* clock : clocks_)
            step = std::min(step, every(clock));
        for (const FrameClock* clock : clocks_) {
            if (every(clock) % step != 0)
                return 0;
        }
        return step;
    }

    static timespec monotonic(Clock::duration sinceEpoch)
    {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch).count();
        return {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    }

    void arm()
    {
        if (clocks_.empty()) {
            if (fd_ >= 0) {
                const itimerspec off{};
                ::timerfd_settime(fd_, 0, &off, nullptr);
            } else {
                timer_.stop();
            }
            step_ = 0;
            return;
        }
        armedBeat_ = nextBeat();
        const auto next = epoch_ + armedBeat_ * period;
        if (fd_ >= 0) {
            step_ = repeatingStep();
            const itimerspec when{monotonic(step_ * period), monotonic(next.time_since_epoch())};
            ::timerfd_settime(fd_, TFD_TIMER_ABSTIME, &when, nullptr);
            return;
        }
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now());
        timer_.start(std::max<std::int64_t>(1, wait.count()));
    }

    // Clocks came or went, or changed rate: armed afresh, once the beat under way is over.
    void changed()
    {
        if (beating_ > 0)
            rearm_ = true;
        else
            arm();
    }

    void beat()
    {
        std::int64_t index = beatNow();
        if (index > armedBeat_ && lastBeat_ < armedBeat_)
            index = armedBeat_;                // a late wake still fires the beat it was armed for
        const bool fires = index != lastBeat_; // a wake before the step waits for it
        // The next wake first, so that a handler's nested loop (a menu) goes on beating.
        if (clocks_.empty())
            return;
        if (step_ > 0) {
            // The repeating timer is already on its way to the next step.
            const std::int64_t now = beatNow();
            if (armedBeat_ <= now)
                armedBeat_ += ((now - armedBeat_) / step_ + 1) * step_;
        } else {
            arm();
        }
        if (!fires)
            return;
        lastBeat_ = index;
        // A handler may pause, start or destroy clocks: only those still on the beat fire. The
        // beat's copy of the list keeps its room (a beat inside a handler's nested loop has its own).
        std::vector<FrameClock*> nested;
        std::vector<FrameClock*>& firing = beating_ == 0 ? firing_ : nested;
        firing.assign(clocks_.begin(), clocks_.end());
        ++beating_;
        for (FrameClock* clock : firing) {
            if (std::find(clocks_.begin(), clocks_.end(), clock) == clocks_.end())
                continue;
            if (index % every(clock) == 0)
                clock->fire();
        }
        --beating_;
        firing.clear();
        if (std::exchange(rearm_, false))
            arm();
    }

    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    QTimer timer_; // without timerfd
    std::vector<FrameClock*> clocks_;
    std::vector<FrameClock*> firing_;
    Clock::time_point epoch_ = Clock::now();
    std::int64_t lastBeat_ = -1;
    std::int64_t armedBeat_ = 0;
    std::int64_t step_ = 0; // beats between the timerfd's repeats, 0 while it is armed per wake
    int beating_ = 0;       // beats under way (a handler's nested loop may beat again)
    bool rearm_ = false;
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
