/*
 * Turns left presses into window drags through one routine shared by single and double clicks. If
 * the top-level window implements the host interface, `dragging_` goes up and later moves and the
 * release are forwarded in y-up screen points; otherwise the window system takes over and the flag
 * stays down.
 */
#include "ModernUI/Components/Chrome/DragSurface.hpp"

#include "ModernUI/Components/Controls/MenuAnchor.hpp"
#include "ModernUI/Components/Chrome/WindowDragHost.hpp"

#include <QMouseEvent>
#include <QWindow>

namespace modernui {

DragSurface::DragSurface(QWidget* parent)
    : FlippedView(parent)
{
}

WindowDragHost* DragSurface::host() const
{
    return dynamic_cast<WindowDragHost*>(window());
}

void DragSurface::begin(QMouseEvent* event, int clickCount)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    if (WindowDragHost* dragHost = host()) {
        // Set only on the host path, so after a system move later events go to the base class.
        dragging_ = true;
        dragHost->windowDragBegan(screenPointYUp(event->globalPosition()), clickCount);
        return;
    }
    if (QWindow* handle = window()->windowHandle())
        handle->startSystemMove();
}

void DragSurface::mousePressEvent(QMouseEvent* event)
{
    begin(event, 1);
}

void DragSurface::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt sends a double-click event in place of the second press, so the drag must begin here too.
    begin(event, 2);
}

void DragSurface::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragging_)
        return FlippedView::mouseMoveEvent(event);
    if (WindowDragHost* dragHost = host())
        dragHost->windowDragMoved(screenPointYUp(event->globalPosition()));
}

void DragSurface::mouseReleaseEvent(QMouseEvent* event)
{
    if (!dragging_ || event->button() != Qt::LeftButton)
        return FlippedView::mouseReleaseEvent(event);
    // Cleared before the host is told, so a move arriving during that call is not forwarded.
    dragging_ = false;
    if (WindowDragHost* dragHost = host())
        dragHost->windowDragEnded(screenPointYUp(event->globalPosition()));
}

} // namespace modernui
