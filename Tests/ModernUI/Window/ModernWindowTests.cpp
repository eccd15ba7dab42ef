// The modern window offscreen: its flags and title, close and first-press callbacks, and the drag
// loop's arithmetic (whole points, halves away from zero, the 40-point limit above the visible
// top).
#include "ModernUI/Window/ModernWindow.hpp"

#include "ModernUI/Model/ModernGeometry.hpp"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <cmath>

using namespace modernui;

// Drives the window directly, without a content view, and checks how its callbacks replace its
// default actions and where a drag leaves it. Frame origins and drag pointers use coordinates with
// y pointing up, so the origin is the bottom left corner and the top edge lies 342 above it. A
// drag goes through windowDragBegan, windowDragMoved and windowDragEnded, and the click count
// given to the first decides between a drag and a double click.
TEST(ModernWindow, IsAFramelessTranslucentWindowKeptWhenClosed)
{
    ModernWindow window(ModernGeometry::windowSize({}, false));
    // The 380 by 262 card plus a margin of 40 on each side.
    EXPECT_EQ(window.size(), QSize(460, 342));
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(window.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_FALSE(window.testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(window.windowTitle(), "Quillbox");
    EXPECT_EQ(window.accessibleName(), "Quillbox");
}

TEST(ModernWindow, CloseCallsBackOrHides)
{
    ModernWindow window(QSizeF(460, 342));
    window.show();
    int closes = 0;
    window.onClose = [&] { ++closes; };
    window.performClose();
    // close() reports false because the callback ran in place of closing; with performClose()
    // above that makes two calls.
    EXPECT_TRUE(window.close() == false);
    EXPECT_EQ(closes, 2);
    EXPECT_TRUE(window.isVisible());
    window.onClose = nullptr;
    window.performClose();
    EXPECT_FALSE(window.isVisible());
}

TEST(ModernWindow, ReportsTheFirstLeftPressOnce)
{
    ModernWindow window(QSizeF(460, 342));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    int presses = 0;
    window.onFirstMouseDown = [&] { ++presses; };
    QTest::mousePress(window.windowHandle(), Qt::RightButton, {}, QPoint(100, 100));
    QTest::mouseRelease(window.windowHandle(), Qt::RightButton, {}, QPoint(100, 100));
    EXPECT_EQ(presses, 0);
    for (int i = 0; i < 2; ++i) {
        QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, QPoint(100, 100));
        QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, QPoint(100, 100));
    }
    EXPECT_EQ(presses, 1);
    // The window drops the callback once it has fired, which is why the second left press is not
    // counted. The right press before it did not use it up.
    EXPECT_FALSE(window.onFirstMouseDown);
}

TEST(ModernWindow, DragsInWholePointsAndStopsFortyPointsAboveTheVisibleTop)
{
    ModernWindow window(QSizeF(460, 342));
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const double mainHeight = screen->geometry().height();
    // Qt measures the available area downwards from the top, so it is flipped here: with a height
    // of 800 and a 30 point panel on top, visibleTop is 770.
    const double visibleTop = mainHeight - screen->availableGeometry().top();
    // Near the bottom of the screen, so that every point of a drag lies on it.
    const QPointF pointer(300, 10);
    window.setFrameOrigin({100, 100});
    ASSERT_EQ(window.frameOrigin(), QPointF(100, 100));

    struct Case {
        QPointF delta;
        QPointF origin;
    };
    // 100 + 10.5 = 110.5 becomes 111, and 100 - 100.5 = -0.5 becomes -1. In the last case the
    // origin would reach mainHeight + 80, but the top edge may not pass visibleTop + 40, so the
    // origin stops 342 below that.
    const Case cases[] = {
        {{10.5, 0}, {111, 100}}, // half away from zero
        {{-100.5, -100.5}, {-1, -1}},
        {{0.4, 20.6}, {100, 121}},
        {{5, mainHeight - 20}, {105, std::floor(visibleTop + 40 - 342)}}, // held below the top
    };
    for (const Case& c : cases) {
        window.setFrameOrigin({100, 100});
        window.windowDragBegan(pointer, 1);
        ASSERT_TRUE(window.isDragging());
        // The halfway stop shows that movement is measured from the press: rounding 105.25 to 105
        // and adding the other 5.25 would end at 110, not 111.
        window.windowDragMoved(pointer + c.delta / 2);
        window.windowDragEnded(pointer + c.delta);
        EXPECT_FALSE(window.isDragging());
        EXPECT_EQ(window.frameOrigin(), c.origin) << c.delta.x() << "," << c.delta.y();
    }

    // Over no screen the top is not held.
    window.setFrameOrigin({100, 100});
    // Only the pointer is off every screen; the window starts where it did in the cases above.
    const QPointF nowhere(-50000, 300);
    window.windowDragBegan(nowhere, 1);
    window.windowDragEnded(nowhere + QPointF(0, 5000));
    EXPECT_EQ(window.frameOrigin(), QPointF(100, 5100));
}

TEST(ModernWindow, ADoubleClickCallsBackInsteadOfDragging)
{
    ModernWindow window(QSizeF(460, 342));
    window.setFrameOrigin({100, 100});
    window.windowDragBegan({300, 300}, 2);
    EXPECT_TRUE(window.isDragging()); // no callback: a normal drag
    window.windowDragEnded({310, 300});
    EXPECT_EQ(window.frameOrigin(), QPointF(110, 100));

    int doubleClicks = 0;
    window.onDoubleClick = [&] { ++doubleClicks; };
    window.windowDragBegan({300, 300}, 2);
    EXPECT_FALSE(window.isDragging());
    // No drag is running after the callback, so these two calls must leave the origin alone.
    window.windowDragMoved({400, 300});
    window.windowDragEnded({400, 300});
    EXPECT_EQ(doubleClicks, 1);
    EXPECT_EQ(window.frameOrigin(), QPointF(110, 100));
}
