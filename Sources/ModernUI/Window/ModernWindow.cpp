/*
 * Runs a frameless top-level window that does its own placing, dragging and close handling.
 * Positions go in and out as y-up points of the bottom-left corner and are converted to Qt's
 * y-down top-left ones with the main screen's height. A drag starts by storing the frame origin
 * and the pointer; later points go through dragTo(), which works out a new origin, caps it and
 * hands it to setFrameOrigin(). A filter on the native window catches the first left press, and
 * resizes are passed on to the content view.
 */
#include "ModernUI/Window/ModernWindow.hpp"

#include "Core/ScreenFlip.hpp"
#include "Core/Windowing/WindowLevel.hpp"
#include "ModernUI/Model/ModernGeometry.hpp"

#include <QCloseEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QShowEvent>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <utility>

namespace modernui {

namespace {

const QString modernWindowTitle = QStringLiteral("Quillbox");

double modernMainScreenHeight()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? static_cast<double>(screen->geometry().height()) : 0.0;
}

} // namespace

ModernWindow::ModernWindow(QSizeF size)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(modernWindowTitle);
    setAccessibleName(modernWindowTitle);
    setFixedFrameSize(QSize(static_cast<int>(std::lround(size.width())), static_cast<int>(std::lround(size.height()))));
    // The press reaches the window before any view: that is where the first one is seen.
    winId();
    if (QWindow* handle = windowHandle())
        handle->installEventFilter(this);
}

ModernWindow::~ModernWindow() = default;

void ModernWindow::setContentView(QWidget* view)
{
    // The old view is released, not deleted: without this parent, the window no longer destroys
    // it.
    if (content_ && content_ != view)
        content_->setParent(nullptr);
    content_ = view;
    if (!view)
        return;
    view->setParent(this);
    view->setGeometry(rect());
    // Giving a widget a new parent hides it, so it has to be shown again.
    view->show();
}

void ModernWindow::setFixedFrameSize(QSize size)
{
    if (minimumSize() != size || maximumSize() != size)
        setFixedSize(size);
}

void ModernWindow::liftOntoScreen()
{
    const QScreen* on = screen();
    if (!on)
        return;
    const QRect area = on->availableGeometry();
    const QRect frame = geometry();
    const int highest = area.top() - static_cast<int>(ModernGeometry::cardInset);
    // With an area from 0 to 1000 and a frame 900 high at y 200, this gives 100. A frame 1100 high
    // would need -100 but stops at `highest`, so its top stays reachable and its bottom hangs
    // over.
    const int y = std::max(highest, area.y() + area.height() - frame.height());
    if (y < frame.y())
        move(frame.x(), y);
}

void ModernWindow::performClose()
{
    if (onClose) {
        onClose();
        return;
    }
    hide();
}

void ModernWindow::performMiniaturize()
{
    showMinimized();
}

QPointF ModernWindow::frameOrigin() const
{
    const QRect frame = geometry();
    return {static_cast<double>(frame.x()),
            core::ScreenFlip::bottomYUp(frame.y(), frame.height(), modernMainScreenHeight())};
}

void ModernWindow::setFrameOrigin(QPointF origin)
{
    const double x = std::round(origin.x());
    const double bottom = std::round(origin.y());
    const double top = core::ScreenFlip::topYDown(bottom, height(), modernMainScreenHeight());
    const QPoint target(static_cast<int>(x), static_cast<int>(std::lround(top)));
    if (pos() != target)
        move(target);
}

void ModernWindow::windowDragBegan(QPointF screenPoint, int clickCount)
{
    // A drag whose release never came is dropped first. A double click without a handler falls
    // through and starts an ordinary drag.
    drag_.reset();
    if (clickCount == 2 && onDoubleClick) {
        onDoubleClick();
        return;
    }
    drag_ = Drag{frameOrigin(), screenPoint};
}

void ModernWindow::windowDragMoved(QPointF screenPoint)
{
    if (drag_)
        dragTo(screenPoint);
}

void ModernWindow::windowDragEnded(QPointF screenPoint)
{
    if (!drag_)
        return;
    dragTo(screenPoint);
    drag_.reset();
}

// Needs a running drag, as drag_ is read unchecked; both callers test it. The origin is worked out
// from the press, not from the previous step, so rounding does not add up over many moves.
void ModernWindow::dragTo(QPointF m)
{
    const double mainHeight = modernMainScreenHeight();
    const QPointF qtPoint(m.x(), core::ScreenFlip::yDown(m.y(), mainHeight));
    // Floor, not truncation: on a screen left of the main one, -0.5 must become -1, as 0 would
    // already be the main screen.
    const QScreen* screen = QGuiApplication::screenAt(
        QPoint(static_cast<int>(std::floor(qtPoint.x())), static_cast<int>(std::floor(qtPoint.y()))));
    const double x = std::round(drag_->origin.x() + m.x() - drag_->pointer.x());
    double y = std::round(drag_->origin.y() + m.y() - drag_->pointer.y());
    if (screen) {
        const double visibleTop = core::ScreenFlip::yUp(screen->availableGeometry().top(), mainHeight);
        // y is the bottom edge, so the height comes off: with the visible top at 1000, an inset of
        // 40 and a height of 600, it stops at 440. Over no screen there is no cap.
        y = std::min(y, std::floor(visibleTop + ModernGeometry::cardInset - height()));
    }
    setFrameOrigin({x, y});
}

bool ModernWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == windowHandle() && event->type() == QEvent::MouseButtonPress && onFirstMouseDown) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            // The member is emptied before the call, so the handler can set a new one without it
            // being wiped afterwards. The press itself still travels on to the views.
            const std::function<void()> handler = std::exchange(onFirstMouseDown, nullptr);
            handler();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ModernWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        const Qt::WindowStates state = windowState();
        // Setting the state sends another change event; by then both flags are gone, which ends
        // the recursion. A minimised flag is kept.
        if (state & (Qt::WindowMaximized | Qt::WindowFullScreen))
            setWindowState(state & ~(Qt::WindowMaximized | Qt::WindowFullScreen));
    }
}

void ModernWindow::closeEvent(QCloseEvent* event)
{
    // A close request from the window manager goes the same way as one from the window lights.
    if (onClose) {
        // Ignoring the event keeps the window open; whether it goes away is then up to the
        // callback.
        event->ignore();
        onClose();
        return;
    }
    QWidget::closeEvent(event);
}

void ModernWindow::showEvent(QShowEvent* event)
{
    // Sent before the window is mapped; a spontaneous one comes after a restore, still mapped.
    if (!event->spontaneous())
        core::WindowLevel::forPlatform().windowWillShow(*this);
    QWidget::showEvent(event);
}

void ModernWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (content_)
        content_->setGeometry(rect());
}

} // namespace modernui
