// How a top-level window (the skinned windows, the modern window) floats above other programs'
// windows (always on top). The one way for every window of the program. The window's own record is
// its widget flags (Qt::WindowStaysOnTopHint); what reaches the window system depends on the
// platform:
// - xcb: the window manager's _NET_WM_STATE_ABOVE, asked for through xcb. Qt's own flag on the
//   native window would make the xcb platform destroy the X window at its next show and make a new
//   one, and whatever holds the old id (X tools, the window manager, QWidget::winId) holds a dead one.
// - elsewhere: Qt's flag on the native window.
// A window that floats calls windowWillShow from its showEvent. Main thread only (the xcb one shares
// Qt's connection).
#pragma once

class QWidget;

namespace core {

class WindowLevel {
public:
    virtual ~WindowLevel() = default;

    // Records the level on the top-level widget and hands it to the window system.
    virtual void setFloating(QWidget& window, bool on) = 0;
    // Called as a hidden window is about to be mapped again (its non-spontaneous show event): the
    // window system forgot the level while the window was withdrawn. On xcb it also clears a
    // "start minimised" left from a minimise the window manager has since undone, unless the
    // window is being shown minimised.
    virtual void windowWillShow(QWidget& window) = 0;

    // Whether the window's record says it floats.
    static bool isFloating(const QWidget& window);
    // The xcb one on the xcb platform, else Qt's flags. One for the application, made on first use.
    static WindowLevel& forPlatform();
};

} // namespace core
