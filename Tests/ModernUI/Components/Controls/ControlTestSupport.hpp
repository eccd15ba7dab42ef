// Shared pieces of the control tests: a manual media clock for the layers, a Reduce Motion
// override that is undone, and mouse, hover and wheel events sent straight to a control, at
// points in the control's frame space (the widget less its overhang).
#pragma once

#include "ModernUI/Components/Layers/LayerHost.hpp"
#include "ModernUI/Motion/MediaClock.hpp"
#include "ModernUI/Motion/MotionPreference.hpp"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QSpontaneKeyEvent>
#include <QWheelEvent>

#include <optional>

namespace modernui::testcontrols {

class ControlClock {
public:
    ControlClock() { previous_ = MediaClock::replaceShared(&clock); }
    ~ControlClock() { MediaClock::replaceShared(previous_); }
    ControlClock(const ControlClock&) = delete;
    ControlClock& operator=(const ControlClock&) = delete;
    double now() const { return clock.now(); }
    ManualMediaClock clock;

private:
    MediaClock* previous_ = nullptr;
};

class ReducedMotion {
public:
    explicit ReducedMotion(bool reduce) { MotionPreference::setOverride(reduce); }
    ~ReducedMotion() { MotionPreference::setOverride(std::nullopt); }
    ReducedMotion(const ReducedMotion&) = delete;
    ReducedMotion& operator=(const ReducedMotion&) = delete;
};

// Gives the control the frame (plus its overhang) and lays it out now: a widget that was never
// shown gets its resize event only when it is shown.
inline void place(LayerHost& control, QRect frame)
{
    const QSize old = control.size();
    control.setGeometry(frame.marginsAdded(control.overhang()));
    QResizeEvent resize(control.size(), old);
    QCoreApplication::sendEvent(&control, &resize);
}

inline QPointF widgetPoint(const LayerHost& control, QPointF framePoint)
{
    return framePoint + QPointF(control.contentRect().topLeft());
}

// Answers whether the control accepted the event.
inline bool sendMouse(LayerHost& control, QEvent::Type type, QPointF framePoint,
                      Qt::MouseButton button = Qt::LeftButton)
{
    const QPointF local = widgetPoint(control, framePoint);
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, local, local, control.mapToGlobal(local), type == QEvent::MouseMove ? Qt::NoButton : button,
                      held, Qt::NoModifier);
    event.setAccepted(true);
    QCoreApplication::sendEvent(&control, &event);
    return event.isAccepted();
}

inline void sendEnter(LayerHost& control, QPointF framePoint)
{
    const QPointF local = widgetPoint(control, framePoint);
    QEnterEvent event(local, local, control.mapToGlobal(local));
    QCoreApplication::sendEvent(&control, &event);
}

inline void sendLeave(LayerHost& control)
{
    QEvent event(QEvent::Leave);
    QCoreApplication::sendEvent(&control, &event);
}

// Answers whether the event was taken (by the target or a parent).
inline bool sendWheel(QWidget& target, QPoint pixelDelta, QPoint angleDelta)
{
    const QPointF local(target.width() / 2.0, target.height() / 2.0);
    QWheelEvent event(local, target.mapToGlobal(local), pixelDelta, angleDelta, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    event.setAccepted(false);
    // As from the window system: only such wheel events climb to the parents (sendEvent would
    // clear the flag).
    QSpontaneKeyEvent::setSpontaneous(&event);
    QCoreApplication::instance()->notify(&target, &event);
    return event.isAccepted();
}

} // namespace modernui::testcontrols
