// A display link: calls its handler with the media time (MediaClock::shared()) at a preferred
// rate, from a precise QTimer on the thread that made it. Qt's timers keep firing inside nested
// event loops (menus, dialogs), so frames keep coming while a menu is open. It starts paused.
//
// Clocks whose rate divides 60 (60, 30, 20, 15, ...) fire on one shared 60 Hz beat, so that
// clocks running together (the visualiser's link, the animation driver) fire in the same pass of
// the event loop and their repaints reach the screen in one flush, not one each. Other rates
// keep a timer of their own.
//
// Thread: made, used and destroyed on the main thread. The handler runs there too.
#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

namespace modernui {

class FrameClock final : public QObject {
    Q_OBJECT
public:
    explicit FrameClock(std::function<void(double mediaTime)> onFrame, QObject* parent = nullptr);
    ~FrameClock() override;

    // Frames a second, 1...240 (others are held to it); 60 by default. Takes effect at once.
    void setPreferredFramesPerSecond(int framesPerSecond);
    int preferredFramesPerSecond() const { return framesPerSecond_; }

    void setPaused(bool paused);
    bool isPaused() const { return !running_; }

    // One frame now, whether paused or not: what tests use in place of the timer.
    void fire();

    // The shared beat's rate; a clock whose rate divides it fires on every (beat / rate)-th beat.
    static constexpr int beatRate = 60;

private:
    friend class FrameBeat;
    bool onBeat() const { return beatRate % framesPerSecond_ == 0; }
    void attach();
    void detach();

    std::function<void(double)> onFrame_;
    QTimer timer_; // for rates off the beat
    int framesPerSecond_ = 60;
    bool running_ = false;
};

} // namespace modernui
