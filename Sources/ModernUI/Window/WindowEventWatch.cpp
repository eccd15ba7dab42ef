/*
 * Filters the events of a widget and of its native window and turns them into two signals. The
 * native window may not exist yet when the watch is made, so attachWindow() is tried in the
 * constructor and again on each show or window id change.
 */
#include "ModernUI/Window/WindowEventWatch.hpp"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

namespace modernui {

WindowEventWatch::WindowEventWatch(QWidget& widget, QObject* parent)
    : QObject(parent)
    , widget_(&widget)
    , exposureTellsOcclusion_(QGuiApplication::platformName() != "xcb")
{
    widget.installEventFilter(this);
    attachWindow();
}

bool WindowEventWatch::reportsVisible() const
{
    return exposureTellsOcclusion_ && window_ && window_->isExposed();
}

// Safe to repeat: without a native window, or with the one already watched, nothing happens.
// Otherwise the filter moves from the old window to the new one.
void WindowEventWatch::attachWindow()
{
    QWindow* window = widget_ ? widget_->windowHandle() : nullptr;
    if (window == nullptr || window == window_)
        return;
    if (window_)
        window_->removeEventFilter(this);
    window_ = window;
    window->installEventFilter(this);
    connect(window, &QWindow::visibilityChanged, this, &WindowEventWatch::visibilityChanged);
}

bool WindowEventWatch::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == widget_) {
        switch (event->type()) {
        case QEvent::Move:
            // Moves made while hidden are not reported; the show that follows raises
            // visibilityChanged() instead.
            if (widget_->isVisible())
                Q_EMIT moved();
            break;
        case QEvent::Show:
        case QEvent::WinIdChange:
            attachWindow();
            Q_EMIT visibilityChanged();
            break;
        case QEvent::Hide:
        case QEvent::WindowStateChange:
            Q_EMIT visibilityChanged();
            break;
        default:
            break;
        }
    } else if (watched == window_ && event->type() == QEvent::Expose) {
        Q_EMIT visibilityChanged();
    }
    // The base class returns false, so watching never swallows an event.
    return QObject::eventFilter(watched, event);
}

} // namespace modernui
