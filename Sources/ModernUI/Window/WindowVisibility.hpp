// Whether the modern window can be seen, asked of the X server instead of trusting the
// compositor's exposure report: which windows lie above ours and how opaque they are, which
// window is under a point, whether ours is on the current desktop, and whether the screen is
// locked. The window list is a small interface so tests can stand in for the server; off X11 the
// null list knows no windows (nothing counts as uncovered, nothing is above).
//
// Rectangles from the list are in Qt's global y-down coordinates (X root pixels over the device
// pixel ratio); areas handed in are y-up screen rectangles (core::ScreenFlip over the primary
// screen's height). Thread: main thread only.
#pragma once

#include <QRectF>
#include <QtGui/qwindowdefs.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace modernui {

class WindowList {
public:
    struct Entry {
        std::uint32_t id = 0; // an X window, a child of the root
        QRectF bounds;        // y-down
        // _NET_WM_WINDOW_OPACITY / 0xFFFFFFFF; none: the property is absent (opaque).
        std::optional<double> alpha;
    };

    virtual ~WindowList() = default;

    // The root child that is `window`'s top-level or the window manager's frame holding it; none
    // when the server does not know it.
    virtual std::optional<std::uint32_t> frameOf(WId window) const = 0;
    // Whether that root child is viewable.
    virtual bool isOnScreen(WId window) const = 0;
    // The viewable root children stacked above it, bottom to top.
    virtual std::vector<Entry> above(WId window) const = 0;
    // The topmost viewable root child whose geometry holds the y-down point.
    virtual std::optional<std::uint32_t> windowAt(QPointF point) const = 0;
    // Our _NET_WM_DESKTOP equals _NET_CURRENT_DESKTOP, is 0xFFFFFFFF, or either is missing.
    virtual bool isOnActiveDesktop(WId window) const = 0;

    // xcb under the xcb platform, else the null list.
    static std::unique_ptr<WindowList> platform();
    static std::unique_ptr<WindowList> null();
};

namespace WindowVisibility {

// org.freedesktop.ScreenSaver's Active on the session bus: one asynchronous GetActive at first
// use, then ActiveChanged. False without a bus or an answer; never blocks.
bool screenIsLocked();

// Whether some sample point of some area is covered by no window above `window`. False when the
// list does not know the window or it is not viewable. Windows with an alpha of 0.01 or less
// cover nothing.
bool isUncovered(const WindowList& list, WId window, const std::vector<QRectF>& areas);

// A 5 x 5 grid of sample points per area of positive size, all in one coordinate space: true as
// soon as one lies in none of `above`.
bool uncovered(const std::vector<QRectF>& areas, const std::vector<QRectF>& above);

} // namespace WindowVisibility

} // namespace modernui
