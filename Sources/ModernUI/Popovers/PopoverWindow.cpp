#include "ModernUI/Popovers/PopoverWindow.hpp"

#include "ModernUI/Components/Chrome/WindowShape.hpp"

#include <QGuiApplication>
#include <QHideEvent>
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
    setAttribute(Qt::WA_DeleteOnClose, false);
    if (content_) {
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
    reposition();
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
    fade_ = fade;
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void PopoverWindow::setContentSize(QSize size)
{
    const QSize wanted(std::max(size.width(), 1), std::max(size.height(), 1));
    if (content_)
        content_->resize(wanted);
    if (this->size() != wanted)
        resize(wanted);
    if (isVisible())
        reposition();
}

QRect PopoverWindow::frameBelow(const QRectF& anchor, QSize size, const QRect& available,
                                const std::optional<QRectF>& column)
{
    double left = anchor.center().x() - size.width() / 2.0;
    if (column) {
        // A popover off-centre on the card it covers looks misplaced: line it up with the card.
        if (size.width() >= column->width())
            left = column->center().x() - size.width() / 2.0;
        else
            left = std::clamp(left, column->left(), column->right() - size.width());
    }
    int x = static_cast<int>(std::lround(left));
    int y = static_cast<int>(std::lround(anchor.bottom()));
    x = std::max(std::min(x, available.x() + available.width() - size.width()), available.x());
    y = std::max(std::min(y, available.y() + available.height() - size.height()), available.y());
    return {QPoint(x, y), size};
}

QRect PopoverWindow::availableArea(QPointF point)
{
    const QScreen* screen = QGuiApplication::screenAt(point.toPoint());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen && !screen->availableGeometry().isEmpty())
        return screen->availableGeometry();
    return {0, 0, 1440, 900};
}

void PopoverWindow::reposition()
{
    const QRect frame = frameBelow(anchor_, size(), availableArea(anchor_.center()), column_);
    if (pos() != frame.topLeft())
        move(frame.topLeft());
}

void PopoverWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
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
    if (!handle || !testAttribute(Qt::WA_WState_Created))
        return;
    if (!shape_) {
        shape_ = WindowShape::forPlatform();
        shape_->watchCompositingManager(*handle, [this] { updateShape(); });
    }
    if (shape_->hasCompositingManager(*handle)) {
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
    if (event->spontaneous())
        return;
    if (const auto report = onWillClose)
        report(this);
}

} // namespace modernui
