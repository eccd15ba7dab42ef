// A background view that moves its window: a left press hands the drag to the window's
// WindowDragHost, with the moves and the release that follow; a window without one is moved by
// the window system (QWindow::startSystemMove). It takes the first click of an inactive window and
// never takes focus. Thread: main thread only.
#pragma once

#include "ModernUI/Components/Layers/FlippedView.hpp"

namespace modernui {

class WindowDragHost;

class DragSurface : public FlippedView {
    Q_OBJECT
public:
    explicit DragSurface(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    WindowDragHost* host() const;
    void begin(QMouseEvent* event, int clickCount);

    bool dragging_ = false;
};

} // namespace modernui
