// What a window that moves itself offers the views that start window drags (DragSurface): the
// press, each move and the release of the drag, as y-up screen points (core::ScreenFlip). The
// modern window implements it and turns a double click into its own callback.
// Thread: main thread only.
#pragma once

#include <QPointF>

namespace modernui {

class WindowDragHost {
public:
    virtual void windowDragBegan(QPointF screenPoint, int clickCount) = 0;
    virtual void windowDragMoved(QPointF screenPoint) = 0;
    virtual void windowDragEnded(QPointF screenPoint) = 0;

protected:
    ~WindowDragHost() = default;
};

} // namespace modernui
