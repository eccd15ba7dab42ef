// A left click that counts only when released inside the view, for small views that take clicks
// themselves: other buttons' presses, and releases of no tracked press, are ignored so they reach
// the parent. Main thread only.
#pragma once

#include <QRect>

class QMouseEvent;

namespace modernui {

class ClickTracking {
public:
    // Takes a left press; ignores any other.
    void press(QMouseEvent& event);
    // Whether a tracked press ended inside `area`; a release of no tracked press is ignored.
    bool release(QMouseEvent& event, const QRect& area);

private:
    bool pressed_ = false;
};

} // namespace modernui
