// Pictures of a window and its popover: their own renderings composed over the union of both
// frames, no screen picture where there is no screen to read, and none for a window that is not on
// screen.
#include "ModernUI/Window/WindowCapture.hpp"

#include <QGuiApplication>
#include <QImage>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace modernui;

namespace {

struct CaptureWindow {
    CaptureWindow(QRect frame, QColor color)
    {
        widget.setWindowFlag(Qt::FramelessWindowHint);
        widget.setAutoFillBackground(true);
        QPalette palette;
        palette.setColor(QPalette::Window, color);
        widget.setPalette(palette);
        widget.setGeometry(frame);
    }
    bool show()
    {
        widget.show();
        return QTest::qWaitForWindowExposed(&widget);
    }
    QWidget widget;
};

QColor capturePixel(const QImage& image, QPoint point)
{
    const qreal ratio = image.devicePixelRatio();
    return image.pixelColor(QPointF(QPointF(point) * ratio).toPoint());
}

} // namespace

TEST(WindowCapture, ComposesThePopoverOverTheWindowAtItsOffset)
{
    CaptureWindow window(QRect(100, 100, 200, 120), Qt::red);
    CaptureWindow popover(QRect(160, 190, 100, 60), Qt::blue);
    EXPECT_FALSE(WindowCapture::image(window.widget, false)); // never shown
    ASSERT_TRUE(window.show());

    const auto alone = WindowCapture::image(window.widget, false);
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->deviceIndependentSize().toSize(), QSize(200, 120));
    // A popover that is not on screen is left out.
    const auto hiddenPopover = WindowCapture::image(window.widget, false, &popover.widget);
    ASSERT_TRUE(hiddenPopover);
    EXPECT_EQ(hiddenPopover->deviceIndependentSize().toSize(), QSize(200, 120));

    ASSERT_TRUE(popover.show());
    const auto both = WindowCapture::image(window.widget, false, &popover.widget);
    ASSERT_TRUE(both);
    EXPECT_EQ(both->deviceIndependentSize().toSize(), QSize(200, 150)); // to the popover's bottom at 250
    EXPECT_EQ(capturePixel(*both, QPoint(10, 10)), QColor(Qt::red));
    EXPECT_EQ(capturePixel(*both, QPoint(70, 100)), QColor(Qt::blue)); // popover over the window
    EXPECT_EQ(capturePixel(*both, QPoint(70, 140)), QColor(Qt::blue)); // popover below it
    EXPECT_EQ(capturePixel(*both, QPoint(10, 140)).alpha(), 0);        // neither
    if (const char* folder = std::getenv("VARDLE_WINDOWCAPTURE_PNG"))
        both->save(QString::fromUtf8(folder) + "/window-capture.png");

    // The offscreen platform has no screen to read: no picture of the desktop without the window.
    if (QGuiApplication::platformName() == "offscreen") {
        const auto screen = WindowCapture::image(window.widget, true);
        ASSERT_FALSE(screen);
        EXPECT_EQ(screen.error(),
                  "what the screen shows cannot be read without an X display (the platform is offscreen)");
    }

    window.widget.hide();
    EXPECT_FALSE(WindowCapture::image(window.widget, false, &popover.widget));
    EXPECT_FALSE(WindowCapture::image(window.widget, true));
}
