/*
 * Hosts one content widget in a frameless popup, places it against an anchor and paints its
 * backdrop. popUp stores the anchor's global rectangle and the column; reposition passes both,
 * with the window's current size, to frameNear. setContentSize takes the same path while the
 * window is visible, so growing content can flip the popover from below the anchor to above it.
 * The stored rectangle is a snapshot: an anchor that moves later is not followed until the next
 * popUp. Show and resize events refresh the window's outline.
 */
#include "ModernUI/Popovers/PopoverWindow.hpp"

#include "ModernUI/Components/Chrome/WindowShape.hpp"

#include <QGuiApplication>
#include <QHideEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace modernui {

PopoverWindow::PopoverWindow(QWidget* content, QSize contentSize, QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
    , content_(content)
{
    setAttribute(Qt::WA_TranslucentBackground);
    // Closing only hides the window, so the same object can be popped up again.
    setAttribute(Qt::WA_DeleteOnClose, false);
    if (content_) {
        // setParent hides a widget, so the show() below is needed for the content to appear with
        // the window.
        content_->setParent(this);
        content_->move(0, 0);
        content_->show();
    }
    setContentSize(contentSize);
}

PopoverWindow::~PopoverWindow()
{
    // Destruction is no close the owner has to hear of.
    onWillClose = nullptr;
}

bool PopoverWindow::event(QEvent* event)
{
    // Space, Return and the arrows move through the popover even where the menu bar binds them.
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Accepting a ShortcutOverride makes Qt deliver the key as an ordinary press instead of
        // matching shortcuts. Shift and Alt combinations are claimed too.
        if (!(key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void PopoverWindow::setDark(bool dark)
{
    if (dark_ == dark)
        return;
    dark_ = dark;
    update();
}

void PopoverWindow::popUp(const QWidget& anchor, bool animated, const std::optional<QRectF>& column)
{
    const QPoint topLeft = anchor.mapToGlobal(QPoint(0, 0));
    anchor_ = QRectF(QPointF(topLeft), QSizeF(anchor.size()));
    column_ = column;
    // Placed before show(), so the window never appears at its previous position.
    reposition();
    // A fade still running would overwrite the opacity set below.
    if (fade_)
        fade_->stop();
    if (!animated) {
        setWindowOpacity(1);
        show();
        return;
    }
    setWindowOpacity(0);
    show();
    auto* fade = new QPropertyAnimation(this, "windowOpacity", this);
    fade->setDuration(static_cast<int>(std::lround(fadeSeconds * 1000)));
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    // The animation deletes itself when it stops; the QPointer then turns null, so later checks of
    // fade_ stay valid.
    fade_ = fade;
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void PopoverWindow::setContentSize(QSize size)
{
    // An empty size becomes 1 x 1.
    const QSize wanted(std::max(size.width(), 1), std::max(size.height(), 1));
    if (content_)
        content_->resize(wanted);
    if (this->size() != wanted)
        resize(wanted);
    if (isVisible())
        reposition();
}

QRect PopoverWindow::frameNear(const QRectF& anchor, QSize size, const QRect& available,
                               const std::optional<QRectF>& column)
{
    const int width = size.width();
    const int height = size.height();
    // Exclusive edges: QRect::right() and bottom() would be one pixel less.
    const int areaRight = available.x() + available.width();
    const int areaBottom = available.y() + available.height();
    // Left or top edge of a span of `length` kept inside [low, high); the low edge wins.
    const auto inside = [](int start, int length, int low, int high) {
        // With [0, 1000), start 900 and length 384 give 616; length 1200 gives -200, raised to 0.
        return std::max(std::min(start, high - length), low);
    };
    const int below = static_cast<int>(std::lround(anchor.bottom()));
    const int above = static_cast<int>(std::lround(anchor.top())) - height;
    // For an area 0 to 900 high, an anchor from 600 to 640 and height 300, below would end at 940,
    // so the popover goes above, at 300.
    if (below + height <= areaBottom || above >= available.y()) {
        double left = anchor.center().x() - width / 2.0;
        // std::clamp needs ordered bounds, which the width test guarantees.
        if (column) {
            // A popover off-centre on the card it covers looks misplaced: line it up with the card.
            if (width >= column->width())
                left = column->center().x() - width / 2.0;
            else
                left = std::clamp(left, column->left(), column->right() - width);
        }
        const int x = inside(static_cast<int>(std::lround(left)), width, available.x(), areaRight);
        return {QPoint(x, below + height <= areaBottom ? below : above), size};
    }
    // Beside the anchor, toward the room: in the column when it has room on that side, else on the
    // screen.
    const int anchorLeft = static_cast<int>(std::lround(anchor.left()));
    const int anchorRight = static_cast<int>(std::lround(anchor.right()));
    int low = available.x();
    int high = areaRight;
    if (column) {
        const int columnLeft = std::max(low, static_cast<int>(std::lround(column->left())));
        const int columnRight = std::min(high, static_cast<int>(std::lround(column->right())));
        // Column 100 to 900, anchor 300 to 340, width 384: 200 is free on the left and 560 on the
        // right, so the column is used and x becomes 340.
        if (std::max(anchorLeft - columnLeft, columnRight - anchorRight) >= width) {
            low = columnLeft;
            high = columnRight;
        }
    }
    // Equal room on both sides goes left.
    const int x = anchorLeft - low >= high - anchorRight ? anchorLeft - width : anchorRight;
    const int top = static_cast<int>(std::lround(anchor.center().y() - height / 2.0));
    return {QPoint(inside(x, width, available.x(), areaRight), inside(top, height, available.y(), areaBottom)), size};
}

QRect PopoverWindow::availableArea(QPointF point)
{
    // Null when the point lies on no screen, for instance when the anchor's centre is off the
    // desktop.
    const QScreen* screen = QGuiApplication::screenAt(point.toPoint());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen && !screen->availableGeometry().isEmpty())
        return screen->availableGeometry();
    return {0, 0, 1440, 900};
}

void PopoverWindow::reposition()
{
    const QRect frame = frameNear(anchor_, size(), availableArea(anchor_.center()), column_);
    if (pos() != frame.topLeft())
        move(frame.topLeft());
}

void PopoverWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset keeps the one-pixel outline, centred on the path, wholly inside the
    // window.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
    painter.fillPath(path, dark_ ? QColor(40, 40, 44) : QColor(246, 246, 248));
    painter.setPen(QPen(dark_ ? QColor(255, 255, 255, 40) : QColor(0, 0, 0, 30), 1));
    painter.drawPath(path);
}

void PopoverWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateShape();
}

void PopoverWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateShape();
}

void PopoverWindow::updateShape()
{
    QWindow* handle = windowHandle();
    // There is nothing to shape before the native window exists; showEvent calls again once it
    // does.
    if (!handle || !testAttribute(Qt::WA_WState_Created))
        return;
    if (!shape_) {
        shape_ = WindowShape::forPlatform();
        // Registered once, after shape_ is set, so the callback re-entering here does not register
        // another.
        shape_->watchCompositingManager(*handle, [this] { updateShape(); });
    }
    if (shape_->hasCompositingManager(*handle)) {
        // Removes a shape left from a time without a compositing manager.
        shape_->clearBoundingShape(*handle);
        return;
    }
    shape_->setBoundingShape(*handle, WindowShape::roundedRegion(QRectF(rect()), cornerRadius, devicePixelRatioF()));
}

void PopoverWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (fade_)
        fade_->stop();
    // A spontaneous hide comes from the window system rather than from a hide or close call.
    if (event->spontaneous())
        return;
    // Calls a copy, so the callback may replace or clear onWillClose while it runs.
    if (const auto report = onWillClose)
        report(this);
}

} // namespace modernui
