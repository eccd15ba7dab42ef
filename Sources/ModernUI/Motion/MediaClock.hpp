// Media time: seconds on a clock that only moves forward, the counterpart of CACurrentMediaTime.
// Animations begin and are presented in it. The process shares one clock, the system's unless a
// test put a ManualMediaClock in its place.
//
// Thread: the shared clock is read and replaced on the main thread; a clock's now() itself may be
// called from any thread.
#pragma once

namespace modernui {

class MediaClock {
public:
    virtual ~MediaClock() = default;
    virtual double now() const = 0;

    // The clock in use; never null.
    static MediaClock& shared();
    // Puts `clock` in place of the shared one (nullptr restores the system clock) and answers the
    // one it replaced. The caller keeps `clock` alive while it is shared.
    static MediaClock* replaceShared(MediaClock* clock);
};

// core::monotonicNanos() in seconds: it does not count suspend and ignores clock changes.
class SystemMediaClock final : public MediaClock {
public:
    double now() const override;
};

// A clock that moves only when told, for tests.
class ManualMediaClock final : public MediaClock {
public:
    explicit ManualMediaClock(double start = 1000)
        : now_(start)
    {
    }
    double now() const override { return now_; }
    void set(double seconds) { now_ = seconds; }
    void advance(double seconds) { now_ += seconds; }

private:
    double now_;
};

} // namespace modernui
