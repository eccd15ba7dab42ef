#include "ModernUI/Motion/FrameClock.hpp"

#include "ModernUI/Motion/MediaClock.hpp"

#include <QSocketNotifier>

#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

namespace modernui {

// The shared 60 Hz beat, on the steady clock's 1/60 s steps so that it does not drift, running
// while any clock on it runs. It sleeps through beats no clock fires on: clocks all at 30 Hz leave
// the odd beats asleep. Its timer is a timerfd: while every clock's beats are among the fastest
// clock's (30 and 10 Hz, say) it repeats at that span and needs nothing per beat but its read;
// otherwise it is armed for each next beat. A QTimer re-armed every beat cost its bookkeeping
// (a timer freed, made and sorted in) on every frame. Without a timerfd a single-shot precise
// QTimer is armed for each next beat.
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
        if (!armed_ || nextBeat() < armedBeat_ || (repeats_ && !repeatsAt(span())))
            arm();
    }

    void remove(FrameClock* clock)
    {
        std::erase(clocks_, clock);
        if (clocks_.empty())
            disarm();
        else if (repeats_ && !repeatsAt(span()))
            arm(); // a faster clock gone: the repeat would wake on beats nobody fires on
    }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr auto period = std::chrono::nanoseconds(std::chrono::seconds(1)) / FrameClock::beatRate;

    FrameBeat()
    {
        fd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        if (fd_ >= 0) {
            notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
            connect(notifier_, &QSocketNotifier::activated, this, &FrameBeat::expired);
            return;
        }
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, &FrameBeat::beat);
    }

    std::int64_t beatNow() const { return (Clock::now() - epoch_) / period; }
    static std::int64_t every(const FrameClock* clock) { return FrameClock::beatRate / clock->framesPerSecond_; }

    // The next beat that some clock fires on.
    std::int64_t nextBeat() const
    {
        const std::int64_t now = beatNow();
        std::int64_t index = now + FrameClock::beatRate;
        for (const FrameClock* clock : clocks_)
            index = std::min(index, (now / every(clock) + 1) * every(clock));
        return index;
    }

    // The fastest clock's beats when every clock fires only on those, else 0.
    std::int64_t span() const
    {
        std::int64_t fastest = FrameClock::beatRate;
        for (const FrameClock* clock : clocks_)
            fastest = std::min(fastest, every(clock));
        for (const FrameClock* clock : clocks_)
            if (every(clock) % fastest != 0)
                return 0;
        return fastest;
    }
    bool repeatsAt(std::int64_t beats) const { return beats != 0 && beats == span_; }

    void arm()
    {
        armed_ = true;
        if (fd_ < 0) {
            armedBeat_ = nextBeat();
            const auto next = epoch_ + armedBeat_ * period;
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now());
            timer_.start(std::max<std::int64_t>(1, wait.count()));
            return;
        }
        const std::int64_t beats = span();
        armedBeat_ = beats != 0 ? (beatNow() / beats + 1) * beats : nextBeat();
        repeats_ = beats != 0;
        span_ = beats;
        nextDue_ = armedBeat_;
        itimerspec spec{};
        spec.it_value = timespecOf((epoch_ + armedBeat_ * period).time_since_epoch());
        if (repeats_)
            spec.it_interval = timespecOf(beats * period);
        if (::timerfd_settime(fd_, TFD_TIMER_ABSTIME, &spec, nullptr) != 0)
            armed_ = false;
    }

    void disarm()
    {
        armed_ = false;
        repeats_ = false;
        span_ = 0;
        if (fd_ < 0) {
            timer_.stop();
            return;
        }
        const itimerspec off{};
        ::timerfd_settime(fd_, 0, &off, nullptr);
    }

    static timespec timespecOf(std::chrono::nanoseconds time)
    {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(time);
        return timespec{static_cast<time_t>(seconds.count()), static_cast<long>((time - seconds).count())};
    }

    void expired()
    {
        std::uint64_t expirations = 0;
        if (::read(fd_, &expirations, sizeof expirations) != sizeof expirations)
            return; // nothing due: a wake-up for a timer re-armed meanwhile
        if (repeats_) {
            // A late wake fires the last beat that came due; those before it are not made up.
            armedBeat_ = nextDue_ + static_cast<std::int64_t>(expirations - 1) * span_;
            nextDue_ = armedBeat_ + span_;
        }
        beat();
    }

    void beat()
    {
        std::int64_t index = beatNow();
        if (index > armedBeat_ && lastBeat_ < armedBeat_)
            index = armedBeat_;   // a late timer still fires the beat it was armed for
        if (index != lastBeat_) { // a timer that wakes early waits for the step
            lastBeat_ = index;
            // A handler may pause, start or destroy clocks: only those still on the beat fire.
            std::array<FrameClock*, 8> kept{};
            std::vector<FrameClock*> many;
            std::span<FrameClock* const> clocks;
            if (clocks_.size() <= kept.size()) {
                std::copy(clocks_.begin(), clocks_.end(), kept.begin());
                clocks = std::span(kept.data(), clocks_.size());
            } else {
                many = clocks_;
                clocks = many;
            }
            for (FrameClock* clock : clocks) {
                if (std::find(clocks_.begin(), clocks_.end(), clock) == clocks_.end())
                    continue;
                if (index % every(clock) == 0)
                    clock->fire();
            }
        }
        if (!clocks_.empty() && !repeats_)
            arm();
    }

    QTimer timer_; // without a timerfd
    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    std::vector<FrameClock*> clocks_;
    Clock::time_point epoch_ = Clock::now();
    std::int64_t lastBeat_ = -1;
    std::int64_t armedBeat_ = 0;
    std::int64_t span_ = 0;    // the repeat's beats while it repeats
    std::int64_t nextDue_ = 0; // the beat of the repeat's next expiry
    bool armed_ = false;
    bool repeats_ = false;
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
