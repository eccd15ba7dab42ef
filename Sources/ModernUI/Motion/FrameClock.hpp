// A display link: calls its handler with the media time (MediaClock::shared()) at a preferred
// rate, from a precise QTimer on the thread that made it. Qt's timers keep firing inside nested
// event loops (menus, dialogs), so frames keep coming while a menu is open. It starts paused.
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

    // Frames a second, 1...240 (others are held to it); 60 by default. Takes effect at once.
    void setPreferredFramesPerSecond(int framesPerSecond);
    int preferredFramesPerSecond() const { return framesPerSecond_; }

    void setPaused(bool paused);
    bool isPaused() const { return !timer_.isActive(); }

    // One frame now, whether paused or not: what tests use in place of the timer.
    void fire();

private:
    std::function<void(double)> onFrame_;
    QTimer timer_;
    int framesPerSecond_ = 60;
};

} // namespace modernui
