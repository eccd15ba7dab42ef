// The one driver of layer animations: while any widget has animations running it repaints each
// such widget at 60 Hz, after letting it drop its finished animations, and it stops its frame
// clock as soon as none runs. LayerHost registers itself when a layer of its tree gets an
// animation; nothing else needs to.
//
// Thread: main thread only. The driver holds widgets weakly (a destroyed widget drops out).
#pragma once

#include "ModernUI/Motion/FrameClock.hpp"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace modernui {

class AnimationDriver final {
public:
    static AnimationDriver& shared();

    // Repaints `widget` on every frame while `step(now)` answers true; `step` prunes the widget's
    // finished animations and says whether any still run. A widget already driven gets the new
    // step. The last repaint follows the frame on which step answered false.
    // `repaint` replaces the whole-widget update() after each step, for widgets that know the
    // smaller area their animations touch; it answers whether it repainted anything. Hidden
    // widgets are stepped but not repainted. While no driven widget repaints on its frames (a
    // display link repaints them, or none is shown), the frames only prune, every half second, and
    // the clock runs at 10 Hz; any repaint, or a new drive(), brings it back to 60 Hz.
    // `nextFrame(now)` answers the media time of the next frame the widget needs (`now`: every
    // frame), for slow animations that change what is shown only now and then. While no visible
    // driven widget needs a frame before a later time, the clock sleeps until then.
    void drive(QWidget* widget, std::function<bool(double now)> step, std::function<bool()> repaint = {},
               std::function<double(double now)> nextFrame = {});
    bool isDriving(const QWidget* widget) const;
    // Moves whenever the list of driven widgets changes: an answer of isDriving() for a widget that
    // lives on holds while this stays the same.
    std::uint64_t changes() const { return changes_; }
    // Frames a second of the clock: 60, or 10 while no driven widget repaints on its frames.
    int framesPerSecond() const { return clock_.preferredFramesPerSecond(); }
    // Whether the frame clock runs. It rests while none of the driven widgets is visible (a
    // hidden or never shown window) and runs again when one of them is shown.
    bool isRunning() const { return !clock_.isPaused(); }
    // Whether the clock sleeps until the next frame a driven widget asked for.
    bool isSleeping() const { return sleep_.isActive(); }

    // The clock behind the driver; tests call fire() on it.
    FrameClock& frameClock() { return clock_; }

private:
    AnimationDriver();
    void frame(double now);
    void restUntilShown();
    void wake();
    void sleepUntil(double now, double wanted);
    void indexDriven();

    struct Driven {
        QPointer<QWidget> widget;
        std::function<bool(double)> step;
        std::function<bool()> repaint;
        std::function<double(double)> nextFrame;
    };
    // Shared, so a frame's copy of the list copies no callbacks.
    std::vector<std::shared_ptr<const Driven>> driven_;
    std::vector<std::shared_ptr<const Driven>> current_; // the frame's copy, its room kept
    // driven_'s widgets in its order (null for one gone when indexed), so that isDriving(), asked
    // by every host on every tick, reads one small array and an entry only where the address matches.
    std::vector<const QWidget*> addresses_;
    std::uint64_t changes_ = 1;
    int prunesToSkip_ = 0; // frames left that only ask for repaints, while a link draws
    FrameClock clock_;
    QTimer sleep_;                       // ends a sleep of the clock until a widget's next frame
    std::unique_ptr<QObject> showWatch_; // filters the driven widgets' show events while resting
};

} // namespace modernui
