#include "ModernUI/Window/WindowCapture.hpp"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace modernui::WindowCapture {

namespace {

bool captureIsOnScreen(const QWidget& window)
{
    const QWindow* handle = window.windowHandle();
    return window.isVisible() && !window.isMinimized() && handle != nullptr && handle->isVisible();
}

// The screen's picture of `area` (global coordinates), windows below ours included.
std::optional<QImage> captureScreenArea(const QWidget& window, const QRect& area)
{
    QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr || area.isEmpty())
        return std::nullopt;
    const QRect onScreen = area.translated(-screen->geometry().topLeft());
    const QPixmap pixmap = screen->grabWindow(0, onScreen.x(), onScreen.y(), onScreen.width(), onScreen.height());
    if (pixmap.isNull())
        return std::nullopt;
    return pixmap.toImage();
}

// The window's own rendering, and the popover's over it, on a transparent picture of the union.
std::optional<QImage> captureComposed(const QWidget& window, const QWidget* popover)
{
    const QRect windowFrame = window.geometry();
    const QRect area = popover ? windowFrame.united(popover->geometry()) : windowFrame;
    const QPixmap windowPixmap = const_cast<QWidget&>(window).grab();
    if (windowPixmap.isNull() || area.isEmpty())
        return std::nullopt;
    if (!popover)
        return windowPixmap.toImage();
    const QPixmap popoverPixmap = const_cast<QWidget*>(popover)->grab();
    const qreal ratio = windowPixmap.devicePixelRatio();
    QImage image((QSizeF(area.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return std::nullopt;
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.drawPixmap(windowFrame.topLeft() - area.topLeft(), windowPixmap);
    if (!popoverPixmap.isNull())
        painter.drawPixmap(popover->geometry().topLeft() - area.topLeft(), popoverPixmap);
    painter.end();
    return image;
}

} // namespace

std::optional<QImage> image(const QWidget& window, bool below, const QWidget* popover)
{
    if (!captureIsOnScreen(window))
        return std::nullopt;
    if (popover && !captureIsOnScreen(*popover))
        popover = nullptr;
    if (!below)
        return captureComposed(window, popover);
    const QRect area = popover ? window.geometry().united(popover->geometry()) : window.geometry();
    return captureScreenArea(window, area);
}

} // namespace modernui::WindowCapture
