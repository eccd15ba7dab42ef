/*
 * Takes a picture of a window in one of two ways, chosen by `below`: by having the widgets draw
 * themselves and putting the results together, or by reading the area from the screen. image()
 * first checks that the window is showing and drops a popover that is not, so both ways start from
 * frames that are really on screen. Failures come back as a text in the unexpected value.
 */
#include "ModernUI/Window/WindowCapture.hpp"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <expected>
#include <string>

namespace modernui::WindowCapture {

namespace {

bool captureIsOnScreen(const QWidget& window)
{
    const QWindow* handle = window.windowHandle();
    return window.isVisible() && !window.isMinimized() && handle != nullptr && handle->isVisible();
}

// The screen's picture of `area` (global coordinates), windows below ours included.
std::expected<QImage, std::string> captureScreenArea(const QWidget& window, const QRect& area)
{
    // Other platforms have no screen picture to read (the offscreen one paints only the backing
    // stores it knows, which leaves the translucent window out).
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("xcb"))
        return std::unexpected("what the screen shows cannot be read without an X display (the platform is "
                               + platform.toStdString() + ")");
    // A widget without a screen falls back to the primary one, so the error below needs both to be
    // missing.
    QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr || area.isEmpty())
        return std::unexpected("the window is on no screen");
    // grabWindow() counts from the screen's own corner: on a screen that starts at x 1920, a
    // global x of 2000 becomes 80.
    const QRect onScreen = area.translated(-screen->geometry().topLeft());
    const QPixmap pixmap = screen->grabWindow(0, onScreen.x(), onScreen.y(), onScreen.width(), onScreen.height());
    if (pixmap.isNull())
        return std::unexpected("the screen's picture could not be read");
    return pixmap.toImage();
}

// The window's own rendering, and the popover's over it, on a transparent picture of the union.
std::expected<QImage, std::string> captureComposed(const QWidget& window, const QWidget* popover)
{
    const QRect windowFrame = window.geometry();
    const QRect area = popover ? windowFrame.united(popover->geometry()) : windowFrame;
    // grab() is not const because it may lay out the widget before drawing, hence the cast.
    const QPixmap windowPixmap = const_cast<QWidget&>(window).grab();
    if (windowPixmap.isNull() || area.isEmpty())
        return std::unexpected("the window could not be drawn");
    if (!popover)
        return windowPixmap.toImage();
    const QPixmap popoverPixmap = const_cast<QWidget*>(popover)->grab();
    const qreal ratio = windowPixmap.devicePixelRatio();
    // The image is sized in device pixels: an area of 400 x 300 at ratio 2 needs 800 x 600. The
    // window's ratio is used for the popover as well.
    QImage image((QSizeF(area.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return std::unexpected("the window could not be drawn");
    // Set before the painter is made, so that the offsets below can stay in logical points.
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // Offsets are taken from the union's corner, so a popover that sticks out to the left or above
    // shifts the window inwards instead of being cut off.
    painter.drawPixmap(windowFrame.topLeft() - area.topLeft(), windowPixmap);
    if (!popoverPixmap.isNull())
        painter.drawPixmap(popover->geometry().topLeft() - area.topLeft(), popoverPixmap);
    // The painter has to let go of the image before it is returned.
    painter.end();
    return image;
}

} // namespace

std::expected<QImage, std::string> image(const QWidget& window, bool below, const QWidget* popover)
{
    if (!captureIsOnScreen(window))
        return std::unexpected("the window is not on screen");
    // A hidden popover would otherwise widen the union with an empty strip.
    if (popover && !captureIsOnScreen(*popover))
        popover = nullptr;
    if (!below)
        return captureComposed(window, popover);
    const QRect area = popover ? window.geometry().united(popover->geometry()) : window.geometry();
    return captureScreenArea(window, area);
}

} // namespace modernui::WindowCapture
